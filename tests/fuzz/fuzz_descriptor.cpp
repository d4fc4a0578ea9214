// libFuzzer target: any bytes as a published descriptor. The snapshot parses
// them once (or refuses them), and every published key reads through it
// without a crash; what a read gives holds no line break the text did not
// have in one line, a key without a value reads as the default, and parsing
// the same text again gives the same answers.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/Descriptors.h"
#include "agent/IniSnapshot.h"

namespace {

void Require(bool holds) {
    if (!holds) std::abort();
}

// Every value the agent takes from a published descriptor.
std::string ReadAll(AU::IniStore& ini, const AU::AgentOverrides& o) {
    AU::PublishedDescriptor d(ini, o);
    std::string all;
    const auto add = [&](const std::string& v) {
        Require(v.find_first_of("\r\n") == std::string::npos);
        all += v + '\x01';
    };
    add(d.DownloadUrlUpdate());
    add(d.NameOfUpdateFile());
    add(std::to_string(d.SizeOfUpdateFile()));
    add(std::to_string(d.ConfirmBeforeDownload()) + std::to_string(d.ConfirmBeforeDownloadForce()) +
        std::to_string(d.ConfirmBeforeInstall()) + std::to_string(d.ConfirmBeforeInstallForce()) +
        std::to_string(d.BackgroundUpdate()) + std::to_string(d.InformFinish()) +
        std::to_string(d.RestartProcess()) + std::to_string(d.RemoveStartUpShortcut()) +
        std::to_string(d.RemoveCheckForNewUpdateShortcut()) + std::to_string(d.AutoInform()));
    add(d.ShutDownMethod());
    add(d.RunningProcess());
    add(d.ProgramName());
    add(std::to_string(d.VersionNew()));
    add(std::to_string(d.Stamp()));
    add(d.ValidVersions());
    add(d.DownloadUrlInform());
    add(d.NameOfInformFile());
    add(std::to_string(d.SizeOfInformFile()));
    add(std::to_string(d.AutoInformW()) + " " + std::to_string(d.AutoInformH()));
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    AU::IniSnapshot ini;
    std::string why;
    if (!ini.Parse(text, &why)) {
        Require(!why.empty());
        return 0;
    }
    AU::AgentOverrides o;
    const std::string first = ReadAll(ini, o);
    AU::IniSnapshot again;
    Require(again.Parse(text));
    Require(ReadAll(again, o) == first);
    // overrides decide the flags whatever the text says
    for (int n = 1; n <= 7; ++n) o.Set(n, 1);
    AU::PublishedDescriptor forced(ini, o);
    Require(forced.RestartProcess() && forced.BackgroundUpdate() && forced.ConfirmBeforeDownload());
    // a key without "=" (or none at all) reads as the default
    for (const char* key : {"DownloadURL_UPDATE", "NameOfUpdateFile", "SizeOfUpdateFile", "VersionNew", "Stamp"})
        if (!ini.Has("NewSetup", key)) Require(ini.Read("NewSetup", key, "\x02unset") == "\x02unset");
    // a write is read back
    ini.Write("NewSetup", "Stamp", "7");
    Require(ini.Has("NewSetup", "Stamp") && AU::PublishedDescriptor(ini, o).Stamp() == 7);
    return 0;
}
