// System information against the real system: version facts, registry, ini
// files, names, the process command line, screen metrics, AutoPlay
// suppression and run-time binding.
#include <windows.h>

#include <cstring>
#include <vector>

#include "util/CachedFact.h"
#include "util/Files.h"
#include "util/KDebug.h"
#include "util/DelimitedList.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"
#include "util/Win64.h"
#include "util/WideText_win.h"

namespace Utils {
namespace {

// Sized in UTF-16 units. A value whose data needs more than this many units makes RegQueryValueExW
// fail with ERROR_MORE_DATA, so ReadRegistryValue gives the caller's default rather than a cut
// text.
constexpr DWORD kRegistryBuffer = 10241;
constexpr DWORD kIniBuffer = 102401;
// Used for both the user name and the computer name. A name that does not fit makes the system
// call fail, and the function then returns an empty text.
constexpr DWORD kNameBuffer = 256;

// Any backslash, slash or colon counts as a path. So "C:x.dll" or "sub/a.dll" is loaded as given,
// while "a.dll" is looked for in the system folder.
bool HasPathPart(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

// Owns one opened registry key and closes it when it leaves scope, so each early return in
// ReadRegistryValue releases the key. Copying is deleted so that two owners never close the same
// handle.
class KeyOwner {
public:
    KeyOwner() = default;
    ~KeyOwner() {
        if (key_) RegCloseKey(key_);
    }
    KeyOwner(const KeyOwner&) = delete;
    KeyOwner& operator=(const KeyOwner&) = delete;
    // For handing to RegOpenKeyExW once, on an owner that holds no key yet: a key already held
    // would be overwritten without being closed.
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// CurrentUser, and any value outside the listed cases, falls through to HKEY_CURRENT_USER.
HKEY RootKey(RegRoot root) {
    switch (root) {
        case RegRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
        case RegRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
        case RegRoot::Users: return HKEY_USERS;
        case RegRoot::CurrentConfig: return HKEY_CURRENT_CONFIG;
        case RegRoot::DynData: return HKEY_DYN_DATA;
        case RegRoot::CurrentUser: break;
    }
    return HKEY_CURRENT_USER;
}

// The value bytes as the program hands them on; `size` is what the system
// reported, so nothing past the written data is ever read.
std::string RegistryText(DWORD type, const char* data, DWORD size) {
    // Only a REG_DWORD of exactly four bytes is read as a number, unsigned, so 0xFFFFFFFF gives
    // "4294967295". Any other size falls to the last branch and comes out as its raw bytes up to
    // the first zero byte.
    if (type == REG_DWORD && size == 4) {
        uint32_t v = 0;
        std::memcpy(&v, data, 4);
        return std::to_string(v);
    }
    // The final NULs that end the list are dropped and the inner NULs become "<0>". For example
    // "a\0b\0\0" gives "a<0>b". An empty list ("\0\0", size 2) skips this branch and yields "".
    if (type == REG_MULTI_SZ && size > 2) {
        std::string text(data, size);
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return Replace(text, std::string(1, '\0'), "<0>");
    }
    // The text runs to the first NUL inside `size`, or is all `size` bytes when there is none.
    // REG_BINARY data therefore stops at its first zero byte.
    return std::string(data, strnlen(data, size));
}

}  // namespace

VersionRecord CorrectVersion(const VersionRecord& reported, const std::string& systemVersion) {
    VersionRecord r = reported;
    // Windows 8.1 and later report 6.2 to a program whose manifest does not
    // name them; kernel32's own product version tells the truth. (Asking only
    // from 6.3 on would leave Windows 10 classified as 8.)
    if (r.major > 6 || (r.major == 6 && r.minor >= 2)) {
        // For "10.0.19041.1" the record becomes major 10, minor 0, build 19041. The platform id
        // and service pack are kept from the report.
        const std::string list = "." + systemVersion + ".";
        const int64_t major = DelimitedList::GetItemInt(list, 0, 0);
        // an unreadable version resource keeps the reported numbers
        if (major >= 6) {
            r.major = static_cast<uint32_t>(major);
            r.minor = static_cast<uint32_t>(DelimitedList::GetItemInt(list, 1, 0));
            r.build = static_cast<uint32_t>(DelimitedList::GetItemInt(list, 2, 0));
        }
    }
    return r;
}

namespace {

// If GetVersionExA fails, the record stays all zero: IsNT is then false and no correction is made.
VersionRecord ReadVersion() {
    VersionRecord r;
    OSVERSIONINFOA vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    if (GetVersionExA(&vi)) {
        r.major = vi.dwMajorVersion;
        r.minor = vi.dwMinorVersion;
        r.build = vi.dwBuildNumber;
        r.platformId = vi.dwPlatformId;
        r.servicePack.assign(vi.szCSDVersion, strnlen(vi.szCSDVersion, sizeof vi.szCSDVersion));
    }
    // The kernel32 version text is fetched only under the same 6.2-or-later test that
    // CorrectVersion applies. Older systems pass an empty text and never read it.
    return CorrectVersion(r, r.major > 6 || (r.major == 6 && r.minor >= 2) ? SystemVersion() : "");
}

// Each holds a fact computed on the first Get call and reused after that.
CachedFact gIsXP;
CachedFact gDeveloperMode;
// 0 means not yet read; it also means the last read failed, and then it is read again on the next
// call.
int gScreenResolution = 0;
// The registered message id while AutoPlay suppression is on, 0 while it is off.
unsigned gAutoPlayMessage = 0;

}  // namespace

// --- libraries ------------------------------------------------------------------

void* LoadSystemLibrary(const std::string& name) {
    if (name.empty()) return nullptr;
    std::string path = name;
    if (!HasPathPart(name)) {
        const std::string dir = Files::SystemFolder(true);
        if (dir.empty()) return nullptr;  // never fall back to the search path
        path = dir + name;
    }
    // Once the default search is the system folder, it covers the library's own
    // imports; before that (or without it) they are looked for beside the library.
    const DWORD flags = Win64::SafeDllSearchActive() ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH;
    return LoadLibraryExW(Utf8ToWide(path).c_str(), nullptr, flags);
}

// When the library loads but the entry is missing, `module` still holds the loaded library. The
// caller frees it in that case too.
void* GetEntryPoint(const std::string& library, const std::string& entry, void*& module) {
    module = LoadSystemLibrary(library);
    // a handle below 33 is an old-style failure code, never a module
    if (reinterpret_cast<uintptr_t>(module) < 33) {
        module = nullptr;
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), entry.c_str()));
}

// The handle is dropped, so the library stays loaded for the life of the process. Each call adds
// one more load reference.
void* GetEntryPoint(const std::string& library, const std::string& entry) {
    void* module = nullptr;
    return GetEntryPoint(library, entry, module);
}

// GetModuleHandleA adds no reference to a module that is already loaded. A module loaded here
// through LoadSystemLibrary is never freed.
void* LoadedEntryPoint(const std::string& module, const std::string& entry) {
    HMODULE h = GetModuleHandleA(module.c_str());
    if (!h) h = static_cast<HMODULE>(LoadSystemLibrary(module));
    return h ? reinterpret_cast<void*>(GetProcAddress(h, entry.c_str())) : nullptr;
}

// --- Windows version ------------------------------------------------------------

const VersionRecord& VersionInfo() {
    // A function-local static: ReadVersion runs once, on the first call. Later calls, from any
    // thread, get the same record.
    static const VersionRecord record = ReadVersion();
    return record;
}

std::string VersionText() { return IntText(VersionInfo().major) + "." + IntText(VersionInfo().minor); }

bool IsNT() { return VersionInfo().platformId == VER_PLATFORM_WIN32_NT; }

bool IsXP() {
    return gIsXP.Get([] { return IsNT() && VersionText() == "5.1"; });
}

// The text is compared as a number: "6.1" gives false, while "6.2" and a corrected "10.0" give
// true.
bool IsWin8OrLater() { return IsNT() && FloatFromText(VersionText(), 0) >= 6.2; }

// Not cached: each call asks the system again. SM_SERVERR2 catches Server 2003 R2. Otherwise the
// product type decides, and a workstation or a failed query gives false.
bool IsServer() {
    if (GetSystemMetrics(SM_SERVERR2) != 0) return true;
    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex))) return false;
    return ex.wProductType == VER_NT_DOMAIN_CONTROLLER || ex.wProductType == VER_NT_SERVER;
}

// Built anew on each call. Only the version numbers come from the cached record; the 64-bit and
// server flags are queried each time.
VersionFacts SystemVersionFacts() {
    const VersionRecord& r = VersionInfo();
    VersionFacts f;
    f.major = r.major;
    f.minor = r.minor;
    f.build = r.build;
    f.platformId = r.platformId;
    f.servicePack = r.servicePack;
    f.is64 = Win64::IsWindows64();
    f.isServer = IsServer();
    return f;
}

OsClass SystemOsClass() { return ClassifyOs(SystemVersionFacts()); }

// --- registry -------------------------------------------------------------------

bool RegistryView64() { return Win64::kRegistryView64; }

std::string ReadRegistryValue(const std::string& keyPath, const std::string& valueName, const std::string& dflt,
                              bool view64) {
    RegRoot root;
    std::string subkey;
    SplitRegistryPath(keyPath, root, subkey);
    // KEY_WOW64_64KEY lets a 32-bit process read the 64-bit view instead of the redirected one.
    const REGSAM access = KEY_READ | (view64 ? KEY_WOW64_64KEY : 0);
    KeyOwner key;
    if (RegOpenKeyExW(RootKey(root), Utf8ToWide(subkey).c_str(), 0, access, key.Out()) != ERROR_SUCCESS)
        return dflt;

    // texts come as UTF-16 and go on as UTF-8 (a folder value names any folder)
    std::vector<wchar_t> buf(kRegistryBuffer, 0);
    DWORD type = REG_NONE;
    // RegQueryValueExW works in bytes, so the count of wide characters is doubled here.
    DWORD size = kRegistryBuffer * sizeof(wchar_t);
    if (RegQueryValueExW(key.Get(), Utf8ToWide(valueName).c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(buf.data()), &size) != ERROR_SUCCESS)
        return dflt;
    // The clamp keeps every later read inside `buf` whatever size was reported.
    if (size > kRegistryBuffer * sizeof(wchar_t)) size = kRegistryBuffer * sizeof(wchar_t);
    // only texts are converted; other values (REG_DWORD, REG_BINARY) are their bytes
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
        return RegistryText(type, reinterpret_cast<const char*>(buf.data()), size);
    // size / 2 wide units, terminators included. RegistryText then stops at the first NUL, or for
    // a multi-string turns the NULs into "<0>".
    const std::string text = WideToUtf8(buf.data(), size / sizeof(wchar_t));
    return RegistryText(type, text.data(), DWORD(text.size()));
}

// --- ini files ------------------------------------------------------------------

bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
    // Empty file, section or key returns false before any call, so nothing in the file is touched.
    if (file.empty() || section.empty() || key.empty()) return false;
    // the file is named by a UTF-8 path; its sections, keys and values stay
    // texts of the system's ANSI code page, as the file holds them
    return WritePrivateProfileStringW(AnsiToWide(section).c_str(), AnsiToWide(key).c_str(),
                                      AnsiToWide(value).c_str(), Utf8ToWide(file).c_str()) != 0;
}

bool WriteIniInt(const std::string& file, const std::string& section, const std::string& key, int64_t value) {
    return WriteIniString(file, section, key, IntText(value));
}

std::string ReadIniString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& dflt) {
    // A missing key makes the API copy `dflt` into the buffer itself. The result is then `dflt`
    // after its trip through the conversions.
    if (section.empty() || key.empty()) return dflt;
    std::vector<wchar_t> buf(kIniBuffer, 0);
    const DWORD n = GetPrivateProfileStringW(AnsiToWide(section).c_str(), AnsiToWide(key).c_str(),
                                             AnsiToWide(dflt).c_str(), buf.data(), kIniBuffer,
                                             Utf8ToWide(file).c_str());
    // a key present with an empty value gives the default as well
    if (n > 0) return Utf8ToAnsi(WideToUtf8(buf.data(), n < kIniBuffer ? n : kIniBuffer - 1), CP_ACP);
    return dflt;
}

int64_t ReadIniInt(const std::string& file, const std::string& section, const std::string& key, int64_t dflt) {
    // The default is handed over as text, so a missing key reads back as `dflt`. `dflt` is also
    // the fallback passed to StrToInt64Def.
    return StrToInt64Def(ReadIniString(file, section, key, IntText(dflt)), dflt);
}

// --- names ----------------------------------------------------------------------

// Names are UTF-8, as paths are: a user's name becomes part of folders.
std::string UserName() {
    wchar_t buf[kNameBuffer] = {};
    DWORD n = kNameBuffer;
    if (!GetUserNameW(buf, &n)) return "";
    return Trim(WideToUtf8Z(buf, kNameBuffer));
}

std::string ComputerName() {
    wchar_t buf[kNameBuffer] = {};
    DWORD n = kNameBuffer;
    if (!GetComputerNameW(buf, &n)) return "";
    return Trim(WideToUtf8Z(buf, kNameBuffer));
}

std::string VersionKeyPath() {
    const std::string path = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    // Replace swaps every "Windows", and the path holds just one. On NT it becomes
    // "...\Microsoft\Windows NT\CurrentVersion".
    return IsNT() ? Replace(path, "Windows", "Windows NT") : path;
}

std::string RegisteredOwner() {
    // The 64-bit view is used on 64-bit Windows, not RegistryView64. The user name is fetched on
    // each call, even when the value exists.
    return Trim(ReadRegistryValue(VersionKeyPath(), "RegisteredOwner", UserName(), Win64::IsWindows64()));
}

std::string RegisteredOrganization() {
    return Trim(ReadRegistryValue(VersionKeyPath(), "RegisteredOrganization", "", Win64::IsWindows64()));
}

std::string AccountDomain(const std::string& account) {
    if (account.empty()) return "";
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use;
    const std::wstring name = Utf8ToWide(account);
    // first call: sizes only
    LookupAccountNameW(nullptr, name.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    // Zero sizes mean the account was not found.
    if (sidSize == 0 || domainSize == 0) return "";
    std::vector<char> sid(sidSize, 0);
    std::vector<wchar_t> domain(domainSize + 1, 0);
    if (!LookupAccountNameW(nullptr, name.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use))
        return "";
    return WideToUtf8Z(domain.data(), domain.size());
}

std::string CurrentAccountDomain() { return AccountDomain(UserName()); }

std::string SysErrorMessage(uint32_t code) {
    char buf[1024] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                                   sizeof buf, nullptr);
    // n is 0 when FormatMessageA fails; a count that fills the whole buffer is also taken as
    // empty.
    std::string text(buf, n < sizeof buf ? n : 0);
    // the system ends its texts with a full stop and a line break
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
    return text;
}

std::string SystemErrorText() {
    const std::string text = SysErrorMessage(GetLastError());
    return text.empty() ? "Error Reading \"SysUtils.SysErrorMessage(GetLastError)\"" : text;
}

// --- the process's own command line -------------------------------------------------

std::string ProcessCommandLine() {
    // Nothing is cached: each switch query reads and splits the command line again.
    const wchar_t* line = GetCommandLineW();
    return line ? WideToUtf8(line, wcslen(line)) : std::string();
}

std::string ProcessCommandTail() { return CommandTail(ProcessCommandLine()); }

std::string GetSwitch(const std::string& name, const std::string& dflt) {
    return GetSwitch(ProcessCommandTail(), name, dflt);
}

int64_t GetSwitchInt(const std::string& name, int64_t dflt) { return GetSwitchInt(ProcessCommandTail(), name, dflt); }

bool HasSwitch(const std::string& name) { return HasSwitch(ProcessCommandTail(), name); }

// --- misc -----------------------------------------------------------------------

bool DeveloperMode() {
    return gDeveloperMode.Get([] {
        char buf[16] = {};
        // n is the length without the terminator when the value fits, or the needed size when it
        // does not. So n == 3 means exactly three characters.
        const DWORD n = GetEnvironmentVariableA("DVX", buf, sizeof buf);
        return n == 3 && std::strcmp(buf, "472") == 0;
    });
}

int ScreenResolution() {
    if (gScreenResolution == 0) {
        HDC dc = GetDC(nullptr);
        if (dc) {
            gScreenResolution = GetDeviceCaps(dc, LOGPIXELSY);
            ReleaseDC(nullptr, dc);
        }
    }
    return gScreenResolution;
}

// MulDiv rounds the result. 12 points gives 16 pixels at 96 per inch and 20 at 120. It gives 0
// while the resolution is unknown.
int PointsToPixels(int points) { return MulDiv(points, ScreenResolution(), 72); }

// For a work area of (0,0)-(1920,1040) and an 800 by 600 window, left is 560 and top is 220. A
// window larger than the area gets a position before the area's start.
void CentreInWorkArea(int width, int height, int& left, int& top) {
    RECT area{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    left = area.left + ((area.right - area.left) - width) / 2;
    top = area.top + ((area.bottom - area.top) - height) / 2;
}

// The same name always gives the same id, which a window procedure compares against
// AutoPlayMessageId. A failed registration returns 0 and so reads as off.
void SetAutoPlaySuppression(bool on) { gAutoPlayMessage = on ? RegisterWindowMessageA("QueryCancelAutoPlay") : 0; }

unsigned AutoPlayMessageId() { return gAutoPlayMessage; }

}  // namespace Utils
