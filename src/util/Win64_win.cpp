// 64-bit Windows detection through entry points looked up by name, and the
// libraries loaded when the program starts.
#include <windows.h>

#include <cstdint>

#include "util/KDebug.h"
#include "util/UtilsSysWin.h"
#include "util/Win64.h"

namespace Win64 {
namespace {

constexpr uint8_t kUnknown = 255;

// A cached yes/no: 255 until the first answer.
template <typename Probe>
bool Cached(uint8_t& cache, Probe probe) {
    if (cache == kUnknown) cache = probe() ? 1 : 0;
    return cache == 1;
}

// Entry points of modules every process has loaded: no loading, no search path.
FARPROC LoadedEntry(const char* module, const char* entry) {
    HMODULE h = GetModuleHandleA(module);
    if (!h) h = static_cast<HMODULE>(Utils::LoadSystemLibrary(module));
    return h ? GetProcAddress(h, entry) : nullptr;
}

void* LoadedEntryPtr(const char* module, const char* entry) {
    return reinterpret_cast<void*>(LoadedEntry(module, entry));
}

uint8_t gNativeInfo = kUnknown;
uint8_t gIsWow64Present = kUnknown;
uint8_t gRedirection = kUnknown;
uint8_t gWindows64 = kUnknown;
bool gStarted = false;
bool gSafeSearch = false;

using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
constexpr UINT kNoOpenFileErrorBox = 0x8000;   // SEM_NOOPENFILEERRORBOX

bool Detect64() {
    if (kProcess64) return true;  // only 64-bit Windows runs 64-bit code
    auto nativeInfo = reinterpret_cast<GetNativeSystemInfoFn>(LoadedEntryPtr("kernel32.dll", "GetNativeSystemInfo"));
    if (!nativeInfo) return false;
    SYSTEM_INFO si{};
    nativeInfo(&si);

    auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(LoadedEntryPtr("kernel32.dll", "IsWow64Process"));
    if (!isWow64) return false;
    BOOL wow = FALSE;
    if (!isWow64(GetCurrentProcess(), &wow) || !wow) return false;

    return HasWow64Redirection() && LoadedEntry("kernel32.dll", "GetSystemWow64DirectoryA") != nullptr &&
           LoadedEntry("advapi32.dll", "RegDeleteKeyExA") != nullptr;
}

// The program's libraries are bound as soon as the image starts.
struct StartUp {
    StartUp() { ModuleStart(); }
} gStartUp;

}  // namespace

void ModuleStart() {
    if (gStarted) return;
    gStarted = true;
    // Without this, LoadLibrary by bare name (ours and the system's own, made on
    // our behalf) would search the program's folder first.
    auto setDirs =
        reinterpret_cast<SetDefaultDllDirectoriesFn>(LoadedEntryPtr("kernel32.dll", "SetDefaultDllDirectories"));
    gSafeSearch = setDirs && setDirs(kSearchSystem32);
    // On systems without it, at least drop the current folder from the search
    // (bound by name too: older systems lack SetDllDirectoryA as well).
    if (!gSafeSearch) {
        using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);
        auto setDir = reinterpret_cast<SetDllDirectoryFn>(LoadedEntryPtr("kernel32.dll", "SetDllDirectoryA"));
        if (setDir) setDir("");
    }

    const UINT previous = SetErrorMode(kNoOpenFileErrorBox);
    for (const char* name : {"shell32.dll", "USP10.dll", "MSLS31.dll", "RICHED32.DLL"}) Utils::LoadSystemLibrary(name);
    SetErrorMode(previous);
}

bool SafeDllSearchActive() { return gSafeSearch; }

bool HasNativeSystemInfo() {
    return Cached(gNativeInfo, [] { return LoadedEntry("kernel32.dll", "GetNativeSystemInfo") != nullptr; });
}

bool HasIsWow64Process() {
    return Cached(gIsWow64Present, [] { return LoadedEntry("kernel32.dll", "IsWow64Process") != nullptr; });
}

bool HasWow64Redirection() {
    return Cached(gRedirection, [] {
        return LoadedEntry("kernel32.dll", "Wow64DisableWow64FsRedirection") != nullptr &&
               LoadedEntry("kernel32.dll", "Wow64RevertWow64FsRedirection") != nullptr;
    });
}

bool IsWindows64() { return Cached(gWindows64, Detect64); }

bool UnderWow64() { return !kProcess64 && IsWindows64(); }

}  // namespace Win64
