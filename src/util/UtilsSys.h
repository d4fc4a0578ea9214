// Portable halves of the system-information toolbox: scrambled values, the
// command-line switch reader, the registry path split and the Windows version
// classification. The Win32 side feeds them the real command line, own path
// and version facts.
#pragma once

#include <cstdint>
#include <string>

namespace Utils {

// --- scrambled values ("Scrambled=01" + key character + XOR-ed bytes) --------
extern const char* const kScrambleMarker;  // "Scrambled=01"
enum class ScrambleDir { Scramble, Unscramble };
std::string ScrambleText(const std::string& text, ScrambleDir dir, bool hex);
// Unscramble that reports failure: false when the input is not a well-formed
// scrambled value (no marker, no key character, or a bad hex encoding: odd
// length or a character that is not a hex digit); out is then empty.
bool TryUnscramble(const std::string& text, bool hex, std::string& out);
// Scrambles with a chosen key instead of a random one (|key| mod 256 becomes
// the key character); ScrambleText draws the key from 33..122. A text that
// already carries the marker is scrambled again, which ScrambleText refuses.
std::string ScrambleWithKey(const std::string& text, int key, bool hex);

// --- command line -------------------------------------------------------------
// The process command line without its first token (the program, quoted or
// not, as argument 0 is read), trimmed.
std::string CommandTail(const std::string& cmdLine);
std::string SwitchList(const std::string& tail, char switchChar);
std::string GetSwitch(const std::string& tail, const std::string& name, const std::string& dflt);
int64_t GetSwitchInt(const std::string& tail, const std::string& name, int64_t dflt);
bool HasSwitch(const std::string& tail, const std::string& name);

// --- registry paths -----------------------------------------------------------
enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig, DynData };
RegRoot RegRootFromName(const std::string& name);
void SplitRegistryPath(const std::string& path, RegRoot& root, std::string& subkey);

// --- Windows version classification --------------------------------------------
struct VersionFacts {
    uint32_t major = 0, minor = 0, build = 0, platformId = 0;
    std::string servicePack;
    bool is64 = false;
    bool isServer = false;
};
struct OsClass {
    std::string versionText;  // "6.1"
    std::string name;         // "7", "10.64", ...
    uint32_t id = 0;
    std::string servicePack;  // trimmed
    uint32_t build = 0;
};
OsClass ClassifyOs(const VersionFacts& v);

}  // namespace Utils
