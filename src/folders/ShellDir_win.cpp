// Folder resolvers. The shell's folder services are bound by name at each
// call through the system-folder loader; each resolver walks its fallbacks
// while the result so far does not name an existing folder.
#include <windows.h>

#include <initializer_list>
#include <utility>

#include "folders/ShellDir.h"
#include "util/Files.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"
#include "util/WideText_win.h"

namespace ShellDir {
namespace {

constexpr DWORD kPathBuffer = 261;
constexpr DWORD kShellBuffer = 1025;

// CSIDL values; the SHGetFolderPathW ones carry CSIDL_FLAG_CREATE (0x8000)
constexpr int kPersonal = 0x8005;
constexpr int kAppData = 0x801A;
constexpr int kLocalAppData = 0x801C;
constexpr int kCommonAppData = 0x8023;
constexpr int kCommonDocuments = 0x802E;
// The ids from here on go to SHGetSpecialFolderPathW, which is called with its create argument
// FALSE.
constexpr int kStartMenu = 11;
constexpr int kCommonStartMenu = 22;
constexpr int kPrograms = 2;
constexpr int kCommonPrograms = 23;
constexpr int kDesktopDirectory = 16;
constexpr int kCommonDesktopDirectory = 25;

const char* const kVersionKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char* const kUserShellFolders = "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

using SHGetFolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
using SHGetSpecialFolderPathFn = BOOL(WINAPI*)(HWND, LPWSTR, int, BOOL);

// Frees a library bound for one call.
class LibraryOwner {
public:
    LibraryOwner() = default;
    ~LibraryOwner() {
        if (module_) FreeLibrary(static_cast<HMODULE>(module_));
    }
    LibraryOwner(const LibraryOwner&) = delete;
    LibraryOwner& operator=(const LibraryOwner&) = delete;
    // GetEntryPoint stores the loaded module here and the destructor frees it, so a function
    // pointer bound through it must not be used after its LibraryOwner is gone.
    void*& Ref() { return module_; }

private:
    void* module_ = nullptr;
};

std::string BufferText(const wchar_t* buf, std::size_t size) { return Utils::WideToUtf8Z(buf, size); }

// Created on first use with the real shell services; SetShellServices swaps the pair, and an empty
// function makes FromFolderService or FromSpecialService give an empty string.
ShellServices& Services() {
    static ShellServices services{ShellFolderPath, ShellSpecialFolderPath};
    return services;
}

// An empty path stays empty: "\\" would make callers build "\\Profiles\\...".
std::string Normalize(const std::string& path, bool addSlash) {
    return path.empty() ? path : Files::NormalizeDirSlash(path, addSlash);
}

// A sub-folder of base; "" when base is unknown, never a relative path.
std::string Under(const std::string& base, const std::string& name) {
    // Example: base C:\Windows and name Fonts give C:\Windows\Fonts.
    return base.empty() ? base : Files::NormalizeDirSlash(base, true) + name;
}

// An empty path is rejected before any file-system call.
bool Exists(const std::string& path) { return !path.empty() && Files::DirectoryExists(path); }

std::string Parent(const std::string& path) { return Files::ParentFolder(path); }

std::string FromFolderService(int csidl) {
    const auto& f = Services().folderPath;
    return f ? f(csidl) : std::string();
}

std::string FromSpecialService(int csidl) {
    const auto& f = Services().specialFolderPath;
    return f ? f(csidl) : std::string();
}

// Tries the fallbacks in order while the result so far does not exist; the
// last one is taken as it is.
using Fallback = std::function<std::string()>;
// The fallbacks are functions so later ones run only when needed. Example for GetUserStartMenuDir:
// the shell gives an empty string, Exists fails, so Start Menu under the user folder is built; if
// that is missing too, the all-users Start Menu path is returned whether it exists or not.
std::string WithFallbacks(std::string result, std::initializer_list<Fallback> fallbacks) {
    for (const Fallback& next : fallbacks) {
        if (Exists(result)) break;
        result = next();
    }
    return result;
}

// Reads through the 64-bit registry view; a missing value gives the empty default passed here.
std::string RegistryFolder(const char* key, const char* value) {
    return Utils::ReadRegistryValue(key, value, "", Utils::RegistryView64());
}

// Caches for OriginProgram's switch value and for OriginDir; empty means not known yet.
std::string gOriginProgram;
std::string gOriginDir;

}  // namespace

// --- the shell's folder services --------------------------------------------------------

std::string ShellFolderPath(int csidl) {
    LibraryOwner lib;
    // Binds SHGetFolderPathW from SHFolder.dll into lib, which frees the library when this
    // function returns; no entry point gives an empty string.
    auto fn = reinterpret_cast<SHGetFolderPathFn>(Utils::GetEntryPoint("SHFolder.dll", "SHGetFolderPathW", lib.Ref()));
    if (!fn) return "";
    wchar_t buf[kShellBuffer] = {};
    // Only S_OK counts: any other result, S_FALSE included, gives an empty string.
    if (fn(nullptr, csidl, nullptr, 0, buf) != S_OK) return "";
    return BufferText(buf, kShellBuffer);
}

std::string ShellSpecialFolderPath(int csidl) {
    LibraryOwner lib;
    auto fn = reinterpret_cast<SHGetSpecialFolderPathFn>(
        Utils::GetEntryPoint("shell32.dll", "SHGetSpecialFolderPathW", lib.Ref()));
    if (!fn) return "";
    wchar_t buf[kShellBuffer] = {};
    // The FALSE create argument leaves a missing folder uncreated.
    if (!fn(nullptr, buf, csidl, FALSE)) return "";
    return BufferText(buf, kShellBuffer);
}

// std::exchange hands back the previous pair so a test can put it back afterwards.
ShellServices SetShellServices(ShellServices services) { return std::exchange(Services(), std::move(services)); }

// --- base folders ------------------------------------------------------------------

std::string WindowsDir(bool addSlash) { return Files::WindowsFolder(addSlash); }
std::string SystemDir(bool addSlash) { return Files::SystemFolder(addSlash); }
std::string TempDir(bool addSlash) { return Files::TempFolder(addSlash); }

std::string ProgramDir(bool addSlash) { return Files::OwnFolder(addSlash); }

// --- profile and per-user folders ---------------------------------------------------

std::string GetLegacyProfileDir(bool addSlash) {
    // Example: Windows folder C:\Windows and registered owner Owner give
    // C:\Windows\Profiles\Owner; if that folder is missing, C:\Windows itself.
    std::string dir = Under(WindowsDir(false), "Profiles\\" + Utils::RegisteredOwner());
    if (!Exists(dir)) dir = WindowsDir(false);
    return Normalize(dir, addSlash);
}

std::string GetUserDir(bool addSlash) {
    std::string dir = FromFolderService(kPersonal);
    // The parent of an existing documents folder: C:\Users\Name\Documents gives C:\Users\Name. A
    // documents path that does not exist is kept, so WithFallbacks replaces it with the legacy
    // profile folder.
    if (Exists(dir)) dir = Parent(dir);
    return Normalize(WithFallbacks(dir, {[] { return GetLegacyProfileDir(false); }}), addSlash);
}

std::string GetDocumentsAndSettingsDir(bool addSlash) {
    std::string dir = FromFolderService(kPersonal);
    // Two levels above the documents folder, each step only while the path exists: C:\Documents
    // and Settings\Name\My Documents gives C:\Documents and Settings.
    if (Exists(dir)) {
        dir = Parent(dir);
        if (Exists(dir)) dir = Parent(dir);
    }
    return Normalize(WithFallbacks(dir, {[] { return GetLegacyProfileDir(false); }}), addSlash);
}

std::string GetAllUsersDir(bool addSlash) {
    std::string dir = FromFolderService(kCommonAppData);
    // The parent of the common application-data folder; when that folder is missing, WithFallbacks
    // takes the Windows folder.
    if (Exists(dir)) dir = Parent(dir);
    return Normalize(WithFallbacks(dir, {[] { return WindowsDir(false); }}), addSlash);
}

std::string GetUserAppDataDir(bool addSlash) {
    return Normalize(WithFallbacks(FromFolderService(kAppData),
                                   {[] { return Under(GetLegacyProfileDir(false), "Application Data"); }}),
                     addSlash);
}

std::string GetUserLocalAppDataDir(bool addSlash) {
    // The fallback is the same legacy Application Data folder that GetUserAppDataDir uses.
    return Normalize(WithFallbacks(FromFolderService(kLocalAppData),
                                   {[] { return Under(GetLegacyProfileDir(false), "Application Data"); }}),
                     addSlash);
}

std::string GetAllUsersAppDataDir(bool addSlash) {
    return Normalize(
        WithFallbacks(FromFolderService(kCommonAppData), {[] { return Under(WindowsDir(false), "Application Data"); }}),
        addSlash);
}

std::string GetMyDocumentsDir(bool addSlash) {
    // When the shell gives nothing that exists, My Documents under the legacy profile is taken
    // even if it does not exist.
    return Normalize(
        WithFallbacks(FromFolderService(kPersonal), {[] { return Under(GetLegacyProfileDir(false), "My Documents"); }}),
        addSlash);
}

std::string GetAllUsersDocumentsDir(bool addSlash) {
    return Normalize(
        WithFallbacks(FromFolderService(kCommonDocuments), {[] { return Under(WindowsDir(false), "Documents"); }}),
        addSlash);
}

std::string GetUserStartMenuDir(bool addSlash) {
    // Three tries in order: the shell's Start Menu, then Start Menu under the user folder, then
    // under the all-users folder; the user program-menu and desktop resolvers below follow the
    // same order.
    return Normalize(WithFallbacks(FromSpecialService(kStartMenu),
                                   {[] { return Under(GetUserDir(false), "Start Menu"); },
                                    [] { return Under(GetAllUsersDir(false), "Start Menu"); }}),
                     addSlash);
}

std::string GetAllUsersStartMenuDir(bool addSlash) {
    return Normalize(
        WithFallbacks(FromSpecialService(kCommonStartMenu), {[] { return Under(GetAllUsersDir(false), "Start Menu"); }}),
        addSlash);
}

std::string GetUserStartProgramMenuDir(bool addSlash) {
    return Normalize(WithFallbacks(FromSpecialService(kPrograms),
                                   {[] { return Under(GetUserDir(false), "Start Menu\\Programs"); },
                                    [] { return Under(GetAllUsersDir(false), "Start Menu\\Programs"); }}),
                     addSlash);
}

std::string GetAllUsersStartProgramMenuDir(bool addSlash) {
    return Normalize(WithFallbacks(FromSpecialService(kCommonPrograms),
                                   {[] { return Under(GetAllUsersDir(false), "Start Menu\\Programs"); }}),
                     addSlash);
}

std::string GetUserDesktopDir(bool addSlash) {
    return Normalize(WithFallbacks(FromSpecialService(kDesktopDirectory),
                                   {[] { return Under(GetUserDir(false), "Desktop"); },
                                    [] { return Under(GetAllUsersDir(false), "Desktop"); }}),
                     addSlash);
}

std::string GetAllUsersDesktopDir(bool addSlash) {
    return Normalize(WithFallbacks(FromSpecialService(kCommonDesktopDirectory),
                                   {[] { return Under(GetAllUsersDir(false), "Desktop"); }}),
                     addSlash);
}

// --- registry and derived folders ------------------------------------------------------

std::string ProgramFilesDir(bool addSlash) { return Normalize(RegistryFolder(kVersionKey, "ProgramFilesDir"), addSlash); }

std::string CommonFilesDir(bool addSlash) { return Normalize(RegistryFolder(kVersionKey, "CommonFilesDir"), addSlash); }

// No existence check and no fallback: an unset registry value gives an empty string.
std::string StartMenuDir(bool addSlash) { return Normalize(RegistryFolder(kUserShellFolders, "Start Menu"), addSlash); }

std::string FontDir(bool addSlash) {
    // The registry value is kept only if that folder exists, else Fonts under the Windows folder,
    // which is not checked.
    std::string dir = RegistryFolder(kUserShellFolders, "Fonts");
    if (!Exists(dir)) dir = Under(WindowsDir(false), "Fonts");
    return Normalize(dir, addSlash);
}

std::string System16Dir(bool addSlash) {
    const std::string system = SystemDir(false);
    std::string dir = system;
    // LastPos's result is treated as 1-based with 0 for not found, so erasing two characters at at
    // - 1 drops the last "32": C:\Windows\System32 gives C:\Windows\System. If that is missing,
    // System under the Windows folder, and failing that the system folder unchanged.
    const int at = Utils::LastPos("32", system);
    if (at > 0) dir.erase(static_cast<std::size_t>(at - 1), 2);
    if (!Exists(dir)) {
        dir = Under(WindowsDir(false), "System");
        if (!Exists(dir)) dir = system;
    }
    return Normalize(dir, addSlash);
}

std::string OriginProgram() {
    // The switch is read again on each call until it gives a value; without one the program's own
    // path is returned and nothing is cached.
    if (gOriginProgram.empty()) gOriginProgram = Utils::GetSwitch("/OriginExe", "");
    return gOriginProgram.empty() ? Utils::OwnPath() : gOriginProgram;
}

std::string OriginDir(bool addSlash) {
    // Worked out once: the origin program's parent folder, or the program's own folder when that
    // is empty.
    if (gOriginDir.empty()) {
        gOriginDir = Files::ParentFolder(OriginProgram());
        if (gOriginDir.empty()) gOriginDir = ProgramDir(false);
    }
    return Normalize(gOriginDir, addSlash);
}

}  // namespace ShellDir
