// 64-bit Windows detection through entry points looked up by name, and the
// libraries loaded when the program starts.
#include <windows.h>

#include <cstdint>

#include "util/CachedFact.h"
#include "util/KDebug.h"
#include "util/UtilsSysWin.h"
#include "util/Win64.h"

namespace Win64 {
namespace {



Utils::CachedFact gNativeInfo;
Utils::CachedFact gIsWow64Present;
Utils::CachedFact gRedirection;
Utils::CachedFact gWindows64;
bool gStarted = false;
bool gSafeSearch = false;

using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
constexpr UINT kNoOpenFileErrorBox = 0x8000;   // SEM_NOOPENFILEERRORBOX

bool Detect64() {
    if (kProcess64) return true;  // only 64-bit Windows runs 64-bit code
    auto nativeInfo = Utils::LoadedEntryAs<GetNativeSystemInfoFn>("kernel32.dll", "GetNativeSystemInfo");
    if (!nativeInfo) return false;
    SYSTEM_INFO si{};
    nativeInfo(&si);

    auto isWow64 = Utils::LoadedEntryAs<IsWow64ProcessFn>("kernel32.dll", "IsWow64Process");
    if (!isWow64) return false;
    BOOL wow = FALSE;
    if (!isWow64(GetCurrentProcess(), &wow) || !wow) return false;

    return HasWow64Redirection() && Utils::LoadedEntryPoint("kernel32.dll", "GetSystemWow64DirectoryA") != nullptr &&
           Utils::LoadedEntryPoint("advapi32.dll", "RegDeleteKeyExA") != nullptr;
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
        Utils::LoadedEntryAs<SetDefaultDllDirectoriesFn>("kernel32.dll", "SetDefaultDllDirectories");
    gSafeSearch = setDirs && setDirs(kSearchSystem32);
    // On systems without it, at least drop the current folder from the search
    // (bound by name too: older systems lack SetDllDirectoryA as well).
    if (!gSafeSearch) {
        using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);
        auto setDir = Utils::LoadedEntryAs<SetDllDirectoryFn>("kernel32.dll", "SetDllDirectoryA");
        if (setDir) setDir("");
    }

    const UINT previous = SetErrorMode(kNoOpenFileErrorBox);
    for (const char* name : {"shell32.dll", "USP10.dll", "MSLS31.dll", "RICHED32.DLL"}) Utils::LoadSystemLibrary(name);
    SetErrorMode(previous);
}

bool SafeDllSearchActive() { return gSafeSearch; }

bool HasNativeSystemInfo() {
    return gNativeInfo.Get([] { return Utils::LoadedEntryPoint("kernel32.dll", "GetNativeSystemInfo") != nullptr; });
}

bool HasIsWow64Process() {
    return gIsWow64Present.Get([] { return Utils::LoadedEntryPoint("kernel32.dll", "IsWow64Process") != nullptr; });
}

bool HasWow64Redirection() {
    return gRedirection.Get([] {
        return Utils::LoadedEntryPoint("kernel32.dll", "Wow64DisableWow64FsRedirection") != nullptr &&
               Utils::LoadedEntryPoint("kernel32.dll", "Wow64RevertWow64FsRedirection") != nullptr;
    });
}

bool IsWindows64() { return gWindows64.Get(Detect64); }

bool UnderWow64() { return !kProcess64 && IsWindows64(); }

}  // namespace Win64
