/*
 * Gives the descriptor classes typed reads and writes over an IniStore's text Read and Write, and
 * turns clock seconds into and out of Utils day counts. One list order, kListOrder, is shared by
 * ToList, Parse and ByteOfCommand, so list item k and command kSetOverrideFirst + k name the same
 * override byte. UserStateIni sends every write to the state file and reads the state first, then
 * the installed file, taking VersionOriginal and Stamp from the state only while its recorded
 * version matches the installed one.
 */
#include "agent/Descriptors.h"

#include "agent/AgentProtocol.h"

#include <zlib.h>

#include <cmath>

#include "util/DelimitedList.h"
#include "util/UtilsText.h"

namespace AU {

int64_t ReadInt(IniStore& ini, const std::string& section, const std::string& key, int64_t dflt) {
    return Utils::StrToInt64Def(ini.Read(section, key, ""), dflt);
}

int32_t ReadInt32(IniStore& ini, const std::string& section, const std::string& key, int32_t dflt) {
    // Keeps the low 32 bits through unsigned casts: 4294967295 reads as -1 and 4294967296 as 0.
    return int32_t(uint32_t(uint64_t(ReadInt(ini, section, key, dflt))));
}

bool ReadFlag(IniStore& ini, const std::string& section, const std::string& key) {
    return ini.Read(section, key, "0") == "1";
}

int64_t ClockSeconds(const Utils::DateTimeParts& p) {
    // EncodeDateTime counts days with the time of day as a fraction: 1.5 days times 86400 gives
    // 129600 seconds, rounded to the nearest second.
    return int64_t(std::llround(Utils::EncodeDateTime(p) * 86400.0));
}

std::string ClockSecondsText(int64_t seconds) {
    const Utils::DateTimeParts p = Utils::DecodeDateTime(double(seconds) / 86400.0);
    return Utils::ShortDate(p) + " " + Utils::TimeText(p, ':');
}

namespace {
// the list order of the bytes
constexpr int kListOrder[8] = {0, 1, 3, 5, 6, 7, 2, 4};
}  // namespace

std::string AgentOverrides::ToList() const {
    std::string list = "|";
    // Item k is byte kListOrder[k], so the third item is byte 3; fresh overrides give 255 in all
    // eight items.
    for (int n : kListOrder) list += std::to_string(unsigned(bytes_[size_t(n)])) + "|";
    return list;
}

void AgentOverrides::Parse(const std::string& list) {
    for (int i = 0; i < 8; ++i) {
        const std::string item = DelimitedList::GetItem(list, i, "");
        // INT64_MIN marks text that does not parse, which leaves its byte as it was; Set keeps a
        // parsed value's low 8 bits, so 256 gives 0 and -1 gives 255.
        const int64_t missing = INT64_MIN;
        const int64_t v = Utils::StrToInt64Def(item, missing);
        if (!item.empty() && v != missing) Set(kListOrder[i], v);
    }
}

int AgentOverrides::ByteOfCommand(uintptr_t code) {
    // The code's offset from kSetOverrideFirst is a list position, so kSetOverrideFirst + 2 sets
    // byte 3.
    return code >= AgentProtocol::kSetOverrideFirst && code <= AgentProtocol::kSetOverrideLast
               ? kListOrder[code - AgentProtocol::kSetOverrideFirst]
               : -1;
}

std::string InstalledDescriptor::ToHex(const std::string& s) { return Utils::HexEncode(s, false, false); }

std::string InstalledDescriptor::FromHex(const std::string& hex) {
    // An odd length or any non-hex character gives empty text, the same as no stored validator.
    if (hex.size() % 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return "";
    return Utils::HexDecode(hex);
}

void InstalledDescriptor::SetProbeSecondsLast(int64_t v) {
    WriteInt(DK::kProbeSecondsLast, v);
    ini_.Write(DK::kOriginalSetup, DK::kProbeSecondsLastText, ClockSecondsText(v));
}

void InstalledDescriptor::SetReAskSecondsLast(int64_t v) {
    WriteInt(DK::kReAskSecondsLast, v);
    ini_.Write(DK::kOriginalSetup, DK::kReAskSecondsLastText, ClockSecondsText(v));
}

std::string InstalledDescriptor::Buttons() {
    return ini_.Read(DK::kMsgBox, DK::kBtnText, "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|");
}

// A missing caption reads as its key, so Caption("Error") gives "Error".
std::string InstalledDescriptor::Caption(const std::string& key) { return ini_.Read(DK::kMsgBox, key, key); }

std::string InstalledDescriptor::Text(const std::string& key) {
    static const struct {
        const char* key;
        const char* dflt;
    } kDefaults[] = {
        {"s3", "File Download Aborted!"},    {"s4", "File not Found!"},
        {"s5", "Unable to Download File!"},  {"s31", "Downloading INFO File..."},
        {"s32", "Downloading UPDATE File..."}, {"s33", "Downloading INFORM File..."},
        {"s34", "New Version"},              {"s35", "Download"},
    };
    std::string dflt;
    for (const auto& d : kDefaults)
        if (key == d.key) dflt = d.dflt;
    return ini_.Read(DK::kAutoUpdate, key, dflt);
}

bool TestModeHolds(const std::string& testMode, const std::string& testModeDate, const std::string& todayShortDate) {
    // Both are exact text comparisons, so "01" or a date in another format does not hold.
    return testMode == "1" && testModeDate == todayShortDate;
}

namespace {
// What a state file holds beside the values: the installed version its
// VersionOriginal and Stamp were recorded against.
constexpr const char* kRecordedAgainst = "RecordedAgainstVersion";
// No value the files hold: tells a missing key from an empty one.
constexpr const char* kMissing = "\x7f<missing>\x7f";
}  // namespace

bool UserStateIni::TiedToVersion(const std::string& section, const std::string& key) const {
    return section == DK::kOriginalSetup && (key == DK::kVersionOriginal || key == DK::kStamp);
}

std::string UserStateIni::Read(const std::string& section, const std::string& key, const std::string& dflt) {
    // kMissing as the default tells a key the state lacks from one it holds empty: an empty value
    // written to the state hides the installed file's.
    const std::string mine = state_.Read(section, key, kMissing);
    if (mine == kMissing) return installed_.Read(section, key, dflt);
    // A state with no recorded version also differs here, so its tied values give way to the
    // installed file's.
    if (TiedToVersion(section, key) &&
        state_.Read(section, kRecordedAgainst, kMissing) != installed_.Read(DK::kOriginalSetup, DK::kVersionOriginal, ""))
        return installed_.Read(section, key, dflt);
    return mine;
}

void UserStateIni::Write(const std::string& section, const std::string& key, const std::string& value) {
    if (TiedToVersion(section, key)) {
        const std::string installed = installed_.Read(DK::kOriginalSetup, DK::kVersionOriginal, "");
        // Example: installed version 5, state recorded against 4, writing Stamp 7: both tied keys
        // are first reset to the installed file's values and 5 is recorded, then Stamp becomes 7,
        // so the new record is never paired with the old VersionOriginal.
        if (state_.Read(section, kRecordedAgainst, kMissing) != installed) {
            // a record of another installed version: neither of its values holds any longer
            state_.Write(section, DK::kVersionOriginal, installed_.Read(section, DK::kVersionOriginal, ""));
            state_.Write(section, DK::kStamp, installed_.Read(section, DK::kStamp, ""));
            state_.Write(section, kRecordedAgainst, installed);
        }
    }
    state_.Write(section, key, value);
}

std::string AgentHomeName(const std::string& agentName, const std::string& installedFolder) {
    std::string folder = installedFolder;
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    for (char& c : folder)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(folder.data()), uInt(folder.size()));
    std::string base = agentName;
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base + "." + Utils::Hex32(uint32_t(crc));
}

}  // namespace AU
