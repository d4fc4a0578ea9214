// The description of a package file: its trailer and header records, with the
// accessors the stub needs and the language lookup for user-visible texts.
#pragma once

#include <cstdint>
#include <string>

#include "setup/PackageFormat.h"
#include "setup/Records.h"
#include "util/Result.h"

class PackageInfo {
public:
    explicit PackageInfo(const std::string& path);

    const Package::PackageTrailer& Trailer() const { return trailer_; }
    bool HasPackage() const { return trailer_.HasMagic(); }
    // The header blocks were read whole and (in a package with block checks)
    // match their CRC-32; when not, the records read as empty.
    bool HeadersWhole() const { return reading_.Ok(); }
    // How the reading went: success, or the file that could not be opened
    // (with the system's reason), a file without a trailer, or the header
    // block that is cut short or does not match its check.
    const Result& Reading() const { return reading_; }
    uint32_t PayloadStart() const { return trailer_.payloadStart; }
    uint32_t FilesCount() const { return trailer_.filesCount; }
    uint32_t StoredChecksum() const { return trailer_.checksum; }
    uint32_t Space(int k) const { return k >= 0 && k < 9 ? trailer_.space[k] : 0; }
    uint8_t Flags() const { return trailer_.flags; }
    bool Flag(Package::TrailerFlag f) const { return trailer_.Flag(f); }
    bool IsWebSetup() const { return trailer_.webSetup != 0; }
    bool AskBeforeDownload() const { return trailer_.askDownload != 0; }
    bool CreateAgentCopy() const { return trailer_.createAgent != 0; }
    bool IsAgent() const { return trailer_.isAgent != 0; }

    const std::string& LanguageTable() const { return languageTable_; }
    const std::string& PackageRecord() const { return packageRecord_; }
    const std::string& WebRecord() const { return webRecord_; }
    // One item by its number (Records::PackageItem, Records::WebItem).
    std::string PackageItem(int i) const;
    std::string WebItem(int i) const;
    // The records read whole (empty fields when there is none).
    Records::PackageRecord PackageFields() const { return Records::ReadPackageRecord(packageRecord_); }
    Records::WebRecord WebFields() const { return Records::ReadWebRecord(webRecord_); }

    std::string AgentName() const { return PackageItem(Records::kAgentName); }
    std::string InfoFileName() const;    // file-name part of the info file item
    std::string DescriptorName() const;  // info file name up to its first dot + ".original"
    std::string DescriptorPath(const std::string& ownFolder) const;
    // Tokens after unscrambling; *ok is false when the stored token is damaged.
    std::string UpdateToken(bool* ok = nullptr) const;
    std::string DownloadToken(bool* ok = nullptr) const;
    bool Hidden() const { return PackageItem(Records::kHidden) == "1"; }
    bool NoLocal() const { return WebItem(Records::kWebNoLocal) == "1"; }
    // The signer pin item's value as stored. It is not checked here: a
    // damaged or empty pin still counts as a pin (*present true), which then
    // matches no certificate. Empty with *present false when there is none.
    std::string SignerPin(bool* present = nullptr) const;
    // The product version the package installs; -1 when the package carries
    // none (built without --product-version) or a damaged one.
    int64_t ProductVersion() const;
    // The digest the record carries for the k-th volume file it binds (from
    // 0; see Package::kVolumeDigestsKey), empty when it carries none for it;
    // *carried tells whether the record has the item at all.
    std::string VolumeDigest(uint32_t k, bool* carried = nullptr) const;
    // The builder was told that the agent takes updates without a pin.
    bool UnpinnedUpdates() const;

    // Space the unpacked files need on a drive with the given cluster size.
    uint64_t SpaceNeed(uint32_t clusterSize) const;

    // Texts from the language section chosen once per process.
    std::string LanguageString(const std::string& key, const std::string& dflt) const;
    int Charset() const;
    int FontSize() const;
    std::string FontName() const;

    // Where the user's language name comes from (the thread locale on
    // Windows); the section choice made with it is kept for the process.
    using LanguageProvider = std::string (*)();
    static void SetUserLanguageProvider(LanguageProvider provider);
    static void ResetLanguageChoice();  // forget the choice (tests)

private:
    Result Read(const std::string& path);
    // An item "KEY=value" behind the five of the package record: the value.
    std::string OptionalItem(const std::string& key, bool* present) const;
    Package::PackageTrailer trailer_;
    std::string languageTable_, packageRecord_, webRecord_;
    Result reading_;
};

// A language section out of a table, or empty: the user's language, else the
// only section, else "English".
std::string ChooseLanguageSection(const std::string& table, const std::string& userLanguage);
// The value of key in a section: blanks before "=" are dropped first.
bool SectionValue(const std::string& section, const std::string& key, std::string& value);
