// The agent's two descriptor files, read and written key by key: the installed
// descriptor (".original", written by the setup engine, updated by the agent)
// and the published descriptor (downloaded whole on every probe). Nothing is
// cached: a value written in one step is what the next read sees.
//
// The files are reached through IniStore, so the rules (defaults, the "1" rule
// of flags, 64-bit integers, the overrides) are portable and tested natively;
// the stub's store is the system's private-profile calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "setup/DescriptorKeys.h"
#include "util/UtilsDate.h"

namespace AU {

namespace DK = ::DescriptorKeys;

// One ini file: text read with a default (also for a missing or empty key),
// text write that creates the section and file.
class IniStore {
public:
    virtual ~IniStore() = default;
    virtual std::string Read(const std::string& section, const std::string& key, const std::string& dflt) = 0;
    virtual void Write(const std::string& section, const std::string& key, const std::string& value) = 0;
};

// Typed reads shared by both files.
int64_t ReadInt(IniStore& ini, const std::string& section, const std::string& key, int64_t dflt);
int32_t ReadInt32(IniStore& ini, const std::string& section, const std::string& key, int32_t dflt);
// True exactly when the text is "1" ("01", "yes" and "true" are false).
bool ReadFlag(IniStore& ini, const std::string& section, const std::string& key);

// Local time as seconds since 30 December 1899, rounded to the nearest second.
int64_t ClockSeconds(const Utils::DateTimeParts& p);
// The readable copy written beside a clock-seconds value: 08-DEC-2026 12:00:00.
std::string ClockSecondsText(int64_t seconds);

// The paths of both files come from the package record (PackageInfo).

// The eight override bytes; 255 means "no override".
class AgentOverrides {
public:
    AgentOverrides() { bytes_.fill(255); }
    uint8_t Get(int n) const { return n >= 0 && n < 8 ? bytes_[size_t(n)] : 255; }
    void Set(int n, int64_t value) {
        if (n >= 0 && n < 8) bytes_[size_t(n)] = uint8_t(value & 0xFF);
    }
    // Byte 0 has no key: the ask-before-checking switch, on only when set to 1.
    bool AskBeforeChecking() const { return bytes_[0] == 1; }
    // A flag through its byte: the descriptor's value when 255, else byte == 1.
    bool Apply(int n, bool fromFile) const { return Get(n) == 255 ? fromFile : Get(n) == 1; }
    // |b0|b1|b3|b5|b6|b7|b2|b4|
    std::string ToList() const;
    // Items that parse as integers replace their bytes; the others keep them.
    void Parse(const std::string& list);
    // The byte that wm_AgentMsg command 20..25 sets; -1 for other codes.
    static int ByteOfCommand(uintptr_t code);

private:
    std::array<uint8_t, 8> bytes_;
};

// The installed descriptor's values the agent reads, and its writes.
class InstalledDescriptor {
public:
    explicit InstalledDescriptor(IniStore& ini) : ini_(ini) {}
    int64_t ProbeSecondsInterval() { return ReadInt(ini_, DK::kOriginalSetup, DK::kProbeSecondsInterval, 0); }
    int64_t ProbeSecondsLast() { return ReadInt(ini_, DK::kOriginalSetup, DK::kProbeSecondsLast, 0); }
    int64_t ReAskSecondsInterval() { return ReadInt(ini_, DK::kOriginalSetup, DK::kReAskSecondsInterval, 0); }
    int64_t ReAskSecondsLast() { return ReadInt(ini_, DK::kOriginalSetup, DK::kReAskSecondsLast, 0); }
    int32_t VersionOriginal() { return ReadInt32(ini_, DK::kOriginalSetup, DK::kVersionOriginal, 0); }
    int32_t Stamp() { return ReadInt32(ini_, DK::kOriginalSetup, DK::kStamp, 0); }
    std::string ProgramName() { return ini_.Read(DK::kOriginalSetup, DK::kProgramName, ""); }
    std::string Directory(const std::string& key) { return ini_.Read(DK::kDirectories, key, ""); }
    std::string UnInstall(const std::string& key) { return ini_.Read(DK::kUnInstall, key, ""); }

    void SetProbeSecondsInterval(int64_t v) { WriteInt(DK::kProbeSecondsInterval, v); }
    void SetReAskSecondsInterval(int64_t v) { WriteInt(DK::kReAskSecondsInterval, v); }
    // The number first, then its readable copy.
    void SetProbeSecondsLast(int64_t v);
    void SetReAskSecondsLast(int64_t v);
    void SetVersionOriginal(int32_t v) { WriteInt(DK::kVersionOriginal, v); }
    // This install's number for staged rollouts (0..9999; -1 before it is made)
    // and the probe's back-off, both kept with the user's state.
    int InstallNumber() { return ReadInt32(ini_, DK::kOriginalSetup, DK::kInstallNumber, -1); }
    void SetInstallNumber(int n) { WriteInt(DK::kInstallNumber, n); }
    int64_t ProbeNotBefore() { return ReadInt(ini_, DK::kOriginalSetup, DK::kProbeNotBefore, 0); }
    int32_t ProbeFailures() { return ReadInt32(ini_, DK::kOriginalSetup, DK::kProbeFailures, 0); }
    // The validators (ETag, Last-Modified) of the published copy last fetched
    // whole, for a conditional request.
    // (Kept in hex: an ini reader takes the quotes of an ETag away.)
    std::string PublishedETag() { return FromHex(ini_.Read(DK::kOriginalSetup, DK::kPublishedETagHex, "")); }
    std::string PublishedLastModified() { return FromHex(ini_.Read(DK::kOriginalSetup, DK::kPublishedLastModifiedHex, "")); }
    void SetPublishedValidators(const std::string& etag, const std::string& lastModified) {
        ini_.Write(DK::kOriginalSetup, DK::kPublishedETagHex, ToHex(etag));
        ini_.Write(DK::kOriginalSetup, DK::kPublishedLastModifiedHex, ToHex(lastModified));
    }
    void SetProbeBackOff(int64_t notBefore, int32_t failures) {
        WriteInt(DK::kProbeNotBefore, notBefore);
        WriteInt(DK::kProbeFailures, failures);
    }
    void SetStamp(int32_t v) { WriteInt(DK::kStamp, v); }

    // Section MsgBox: the look of every prompt.
    std::string Buttons();
    std::string Caption(const std::string& key);  // Error, Confirm, Attention
    int CharSet() { return ReadInt32(ini_, DK::kMsgBox, DK::kCharSet, 0); }
    std::string FontName() { return ini_.Read(DK::kMsgBox, DK::kFontName, "Tahoma"); }
    int FontSize() { return ReadInt32(ini_, DK::kMsgBox, DK::kFontSize, 8); }

    // Section AutoUpdate: the agent's texts, with their defaults.
    std::string Text(const std::string& key);

    static std::string ToHex(const std::string& s);
    static std::string FromHex(const std::string& hex);  // empty when not hex

private:
    void WriteInt(const std::string& key, int64_t v) { ini_.Write(DK::kOriginalSetup, key, std::to_string(v)); }
    IniStore& ini_;
};

// The published descriptor's values; overridable flags go through the overrides.
class PublishedDescriptor {
public:
    PublishedDescriptor(IniStore& ini, const AgentOverrides& o) : ini_(ini), o_(o) {}
    std::string DownloadUrlUpdate() { return ini_.Read(DK::kNewSetup, DK::kDownloadUrlUpdate, ""); }
    std::string NameOfUpdateFile() { return ini_.Read(DK::kNewSetup, DK::kNameOfUpdateFile, ""); }
    int64_t SizeOfUpdateFile() { return ReadInt(ini_, DK::kNewSetup, DK::kSizeOfUpdateFile, 0); }
    bool ConfirmBeforeDownload() { return o_.Apply(1, Flag(DK::kConfirmBeforeDownload)); }
    bool ConfirmBeforeDownloadForce() { return o_.Apply(2, Flag(DK::kConfirmBeforeDownloadForce)); }
    bool ConfirmBeforeInstall() { return o_.Apply(3, Flag(DK::kConfirmBeforeInstall)); }
    bool ConfirmBeforeInstallForce() { return o_.Apply(4, Flag(DK::kConfirmBeforeInstallForce)); }
    bool BackgroundUpdate() { return o_.Apply(5, Flag(DK::kBackgroundUpdate)); }
    bool InformFinish() { return o_.Apply(6, Flag(DK::kInformFinish)); }
    bool RestartProcess() { return o_.Apply(7, Flag(DK::kRestartProcess)); }
    std::string ShutDownMethod() { return ini_.Read(DK::kNewSetup, DK::kShutDownMethod, ""); }
    std::string RunningProcess() { return ini_.Read(DK::kNewSetup, DK::kRunningProcess, ""); }
    std::string ProgramName() { return ini_.Read(DK::kNewSetup, DK::kProgramName, ""); }
    int32_t VersionNew() { return ReadInt32(ini_, DK::kNewSetup, DK::kVersionNew, 0); }
    int32_t Stamp() { return ReadInt32(ini_, DK::kNewSetup, DK::kStamp, 0); }
    std::string ValidVersions() { return ini_.Read(DK::kNewSetup, DK::kValidVersions, ""); }
    bool RemoveStartUpShortcut() { return Flag(DK::kRemoveStartUpShortcut); }
    bool RemoveCheckForNewUpdateShortcut() { return Flag(DK::kRemoveCheckForNewUpdateShortcut); }
    bool AutoInform() { return ReadInt(ini_, DK::kGeneral, DK::kAutoInformOn, 0) == 1; }
    // The share of installs the update is offered to (100 when not given),
    // and whether a check the user asked for is held to it too.
    int32_t RolloutPercent() { return ReadInt32(ini_, DK::kNewSetup, DK::kRolloutPercent, 100); }
    bool RolloutIncludesManualChecks() { return ReadInt(ini_, DK::kNewSetup, DK::kRolloutIncludesManualChecks, 1) != 0; }
    std::string DownloadUrlInform() { return ini_.Read(DK::kAutoInform, DK::kDownloadUrlInform, ""); }
    std::string NameOfInformFile() { return ini_.Read(DK::kAutoInform, DK::kNameOfInformFile, ""); }
    int64_t SizeOfInformFile() { return ReadInt(ini_, DK::kAutoInform, DK::kSizeOfInformFile, 0); }
    int32_t AutoInformW() { return ReadInt32(ini_, DK::kAutoInform, DK::kAutoInformW, 360); }
    int32_t AutoInformH() { return ReadInt32(ini_, DK::kAutoInform, DK::kAutoInformH, 360); }

private:
    bool Flag(const std::string& key) { return ReadFlag(ini_, DK::kNewSetup, key); }
    IniStore& ini_;
    const AgentOverrides& o_;
};

// The installed descriptor as one user's agent sees it. The installed file
// lies in the product's folder, which only a setup (with administrator
// rights) writes; the agent runs as the user and keeps what it writes (probe
// and re-ask times, intervals set by messages, the stamp of an offer asked
// about, the version of an inform page seen) in a state file of its own.
// Every write goes to that state; a key the state holds is read from it, any
// other from the installed file. The state's VersionOriginal and Stamp hold
// only while the installed file's VersionOriginal is the one they were
// recorded against: a setup that installs another version starts afresh.
class UserStateIni : public IniStore {
public:
    UserStateIni(IniStore& installed, IniStore& state) : installed_(installed), state_(state) {}
    std::string Read(const std::string& section, const std::string& key, const std::string& dflt) override;
    void Write(const std::string& section, const std::string& key, const std::string& value) override;

private:
    bool TiedToVersion(const std::string& section, const std::string& key) const;
    IniStore& installed_;
    IniStore& state_;
};

// The name of the per-user folder of the agent of the product installed in
// installedFolder: the agent's name without its extension, a dot and the
// CRC-32 (8 lower-case hex digits) of the folder's path in capitals without a
// trailing backslash. Two products, or two installs of one, never share it.
std::string AgentHomeName(const std::string& agentName, const std::string& installedFolder);

// Test mode holds when TestMode is "1" and TestModeDate is today's short date.
bool TestModeHolds(const std::string& testMode, const std::string& testModeDate, const std::string& todayShortDate);

}  // namespace AU
