// Win32 side of the system-information toolbox: version facts of the running
// system, registry reads addressed by one path string, ini files, user and
// machine names, the switches on the process's own command line, screen
// metrics, AutoPlay suppression and run-time binding of optional entry points.
// Nothing here shows a user interface; failures give the neutral value or the
// caller's default.
#pragma once

#include <cstdint>
#include <string>

#include "util/UtilsSys.h"

namespace Utils {

// --- libraries ------------------------------------------------------------------
// Loads a system library by its file name from the system folder, never through
// the ordinary search path: the stub often runs from a Downloads or temp folder
// where a planted DLL of the same name would otherwise be loaded (elevated).
// A name that already holds a path is loaded as given. Returns the module
// handle, or nullptr.
void* LoadSystemLibrary(const std::string& name);

// Run-time binding: loads the library (system folder) and looks the entry up by
// name. The first form hands back the library handle for the caller to free
// (FreeLibrary); the second keeps the library loaded. nullptr when missing.
void* GetEntryPoint(const std::string& library, const std::string& entry, void*& module);
void* GetEntryPoint(const std::string& library, const std::string& entry);

template <typename Fn>
Fn EntryPointAs(const std::string& library, const std::string& entry) {
    return reinterpret_cast<Fn>(GetEntryPoint(library, entry));
}
// The same for a module the process may have loaded already (kernel32,
// advapi32): taken as loaded, else loaded from the system folder and kept.
void* LoadedEntryPoint(const std::string& module, const std::string& entry);
template <typename Fn>
Fn LoadedEntryAs(const std::string& module, const std::string& entry) {
    return reinterpret_cast<Fn>(LoadedEntryPoint(module, entry));
}

// --- Windows version ------------------------------------------------------------
struct VersionRecord {
    uint32_t major = 0, minor = 0, build = 0, platformId = 0;
    std::string servicePack;  // up to 128 characters
};
// Read once; on systems reporting 6.2 or later the numbers come from the
// product version of kernel32.dll (Windows reports 6.2 to programs that do not
// declare the newer versions in their manifest).
const VersionRecord& VersionInfo();
// The correction: a reported 6.2 or later takes major, minor and build from the
// system version text ("10.0.19041.1"); an unreadable text changes nothing.
VersionRecord CorrectVersion(const VersionRecord& reported, const std::string& systemVersion);
std::string VersionText();  // "6.1"
bool IsNT();
bool IsXP();  // cached
bool IsWin8OrLater();
bool IsServer();
VersionFacts SystemVersionFacts();  // version record plus 64-bit and server
OsClass SystemOsClass();

// --- registry -------------------------------------------------------------------
// The registry view setting fixed at build time (off): registry reads made for
// other modules pass it as their 64-bit-view flag.
bool RegistryView64();
// keyPath: "HKLM\Software\X", "HKEY_CURRENT_USER\...", or "Software\X" (current
// user). REG_DWORD gives unsigned decimal, REG_MULTI_SZ its strings joined by
// "<0>", everything else the text up to the first NUL, read as UTF-16 and given
// as UTF-8 (a folder value names any folder). dflt on any failure.
std::string ReadRegistryValue(const std::string& keyPath, const std::string& valueName, const std::string& dflt,
                              bool view64);

// --- ini files ------------------------------------------------------------------
// The file is a UTF-8 path; sections, keys and values are texts of the
// system's ANSI code page, as the files hold them.
// Writes refuse (false, nothing written) when file, section or key is empty.
bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);
bool WriteIniInt(const std::string& file, const std::string& section, const std::string& key, int64_t value);
// dflt when section or key is empty, or when the key is missing or empty.
std::string ReadIniString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& dflt);
int64_t ReadIniInt(const std::string& file, const std::string& section, const std::string& key, int64_t dflt);

// --- names ----------------------------------------------------------------------
std::string UserName();      // logged-on user, trimmed; empty on failure
std::string ComputerName();  // trimmed; empty on failure
std::string VersionKeyPath();  // HKLM\SOFTWARE\Microsoft\Windows[ NT]\CurrentVersion
std::string RegisteredOwner();         // the user name when missing
std::string RegisteredOrganization();  // empty when missing
std::string AccountDomain(const std::string& account);  // empty when the lookup fails
std::string CurrentAccountDomain();
std::string SysErrorMessage(uint32_t code);  // system text of an error code, trimmed
std::string SystemErrorText();               // text of GetLastError, never empty

// --- the process's own command line -------------------------------------------------
std::string ProcessCommandLine();  // the program's command line (GetCommandLineW) as UTF-8
std::string ProcessCommandTail();  // the command line without its first token
std::string GetSwitch(const std::string& name, const std::string& dflt);
int64_t GetSwitchInt(const std::string& name, int64_t dflt);
bool HasSwitch(const std::string& name);

// --- misc -----------------------------------------------------------------------
bool DeveloperMode();  // environment variable DVX is exactly "472"; cached
int ScreenResolution();  // vertical pixels per logical inch of the screen; cached
int PointsToPixels(int points);
void CentreInWorkArea(int width, int height, int& left, int& top);
void SetAutoPlaySuppression(bool on);
unsigned AutoPlayMessageId();  // 0 while suppression is off

}  // namespace Utils
