// Process tools, Win32: the run-time bindings of the tool-help and
// process-status functions, and the enumeration of top-level windows.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <string>

#include "util/Process.h"

namespace Process {

// --- bindings, looked up by name on first use and kept --------------------------
// ToolHelp from the loaded kernel32.dll. A missing function makes its call fail.
struct TlHelp32 {
    HANDLE(WINAPI* CreateSnapshot)(DWORD, DWORD) = nullptr;
    BOOL(WINAPI* Process32First)(HANDLE, PROCESSENTRY32*) = nullptr;
    BOOL(WINAPI* Process32Next)(HANDLE, PROCESSENTRY32*) = nullptr;
    BOOL(WINAPI* Module32First)(HANDLE, MODULEENTRY32*) = nullptr;
    BOOL(WINAPI* Module32Next)(HANDLE, MODULEENTRY32*) = nullptr;
    BOOL(WINAPI* Thread32First)(HANDLE, THREADENTRY32*) = nullptr;
    BOOL(WINAPI* Thread32Next)(HANDLE, THREADENTRY32*) = nullptr;
    BOOL(WINAPI* Heap32ListFirst)(HANDLE, HEAPLIST32*) = nullptr;
    BOOL(WINAPI* Heap32ListNext)(HANDLE, HEAPLIST32*) = nullptr;
};
const TlHelp32& ToolHelp();

// PSAPI.dll, loaded from the system folder.
struct PsAPI {
    BOOL(WINAPI* EnumProcesses)(DWORD*, DWORD, DWORD*) = nullptr;
    BOOL(WINAPI* EnumProcessModules)(HANDLE, HMODULE*, DWORD, DWORD*) = nullptr;
    DWORD(WINAPI* GetModuleBaseNameA)(HANDLE, HMODULE, LPSTR, DWORD) = nullptr;
    DWORD(WINAPI* GetModuleFileNameExA)(HANDLE, HMODULE, LPSTR, DWORD) = nullptr;
    DWORD(WINAPI* GetModuleFileNameExW)(HANDLE, HMODULE, LPWSTR, DWORD) = nullptr;  // full paths, given as UTF-8
    DWORD(WINAPI* GetProcessImageFileNameA)(HANDLE, LPSTR, DWORD) = nullptr;
};
const PsAPI& ProcessStatus();

// Walks the process snapshot; fn(entry) returns false to stop. False when no
// snapshot could be made.
template <typename Fn>
bool WalkProcesses(Fn fn) {
    const TlHelp32& th = ToolHelp();
    if (!th.CreateSnapshot || !th.Process32First || !th.Process32Next) return false;
    HANDLE snap = th.CreateSnapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32 pe{};
    pe.dwSize = sizeof pe;
    for (BOOL more = th.Process32First(snap, &pe); more && fn(pe); more = th.Process32Next(snap, &pe)) {
    }
    CloseHandle(snap);
    return true;
}

// --- windows -----------------------------------------------------------------------
// One enumeration of top-level windows: seven parallel "|" lists. The
// executable names come from one process snapshot taken for the enumeration.
struct TProcessData {
    bool allWindows = false;
    std::string nameFilter;
    int64_t pidFilter = -1;
    std::string pids = "|", exes = "|", classes = "|", handles = "|", threads = "|", titles = "|", visible = "|";
};
// With allWindows every window is listed; otherwise one window per executable
// name, stopping at the first window whose executable equals nameFilter or whose
// process id equals pidFilter.
TProcessData EnumerateWindows(bool allWindows, const std::string& nameFilter, int64_t pidFilter);
// "|name|..." or, with ids, "|name=pid|...".
std::string WindowProcessList(bool withIds);

}  // namespace Process
