#include "agent/Descriptors.h"

#include <cmath>

#include "util/KSUB.h"
#include "util/UtilsText.h"

namespace AU {

int64_t ReadInt(IniStore& ini, const std::string& section, const std::string& key, int64_t dflt) {
    return Utils::StrToInt64Def(ini.Read(section, key, ""), dflt);
}

int32_t ReadInt32(IniStore& ini, const std::string& section, const std::string& key, int32_t dflt) {
    return int32_t(uint32_t(uint64_t(ReadInt(ini, section, key, dflt))));
}

bool ReadFlag(IniStore& ini, const std::string& section, const std::string& key) {
    return ini.Read(section, key, "0") == "1";
}

int64_t ClockSeconds(const Utils::DateTimeParts& p) {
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
    for (int n : kListOrder) list += std::to_string(unsigned(bytes_[size_t(n)])) + "|";
    return list;
}

void AgentOverrides::Parse(const std::string& list) {
    for (int i = 0; i < 8; ++i) {
        const std::string item = SUB::GetItem(list, i, "");
        const int64_t missing = INT64_MIN;
        const int64_t v = Utils::StrToInt64Def(item, missing);
        if (!item.empty() && v != missing) Set(kListOrder[i], v);
    }
}

int AgentOverrides::ByteOfCommand(uintptr_t code) {
    return code >= 20 && code <= 25 ? kListOrder[code - 20] : -1;
}

void InstalledDescriptor::SetProbeSecondsLast(int64_t v) {
    WriteInt("ProbeSecondsLast", v);
    ini_.Write("OriginalSetup", "__ProbeSecondsLast", ClockSecondsText(v));
}

void InstalledDescriptor::SetReAskSecondsLast(int64_t v) {
    WriteInt("ReAskSecondsLast", v);
    ini_.Write("OriginalSetup", "__ReAskSecondsLast", ClockSecondsText(v));
}

std::string InstalledDescriptor::Buttons() {
    return ini_.Read("MsgBox", "BtnText", "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|");
}

std::string InstalledDescriptor::Caption(const std::string& key) { return ini_.Read("MsgBox", key, key); }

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
    return ini_.Read("AutoUpdate", key, dflt);
}

bool TestModeHolds(const std::string& testMode, const std::string& testModeDate, const std::string& todayShortDate) {
    return testMode == "1" && testModeDate == todayShortDate;
}

}  // namespace AU
