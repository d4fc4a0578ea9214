// Process tools, Win32: bindings and top-level window enumeration.
#include "util/UtilsSysWin.h"
#include "util/Process_win.h"

#include <map>

#include "util/Files.h"
#include "util/DelimitedList.h"
#include "util/UtilsText.h"
#include "util/Win64.h"

namespace Process {

// The bound functions receive the process record as the headers declare it, so its size must equal
// Win64::kProcessEntrySize; a mismatch stops the build.
static_assert(sizeof(PROCESSENTRY32) == Win64::kProcessEntrySize, "the process walk uses the system's record");

namespace {
// Sets fn to the named export of the module, or to null when the lookup fails; callers test the
// pointer before calling it.
template <typename T>
void Bind(const char* module, T& fn, const char* name) {
    fn = Utils::LoadedEntryAs<T>(module, name);
}
}  // namespace

const TlHelp32& ToolHelp() {
    // Bound once, on the first call, under C++ static initialisation; every later call returns the
    // same table.
    static const TlHelp32 th = [] {
        TlHelp32 t;
        const char* k = "kernel32.dll";
        Bind(k, t.CreateSnapshot, "CreateToolhelp32Snapshot");
        Bind(k, t.Process32First, "Process32First");
        Bind(k, t.Process32Next, "Process32Next");
        Bind(k, t.Module32First, "Module32First");
        Bind(k, t.Module32Next, "Module32Next");
        Bind(k, t.Thread32First, "Thread32First");
        Bind(k, t.Thread32Next, "Thread32Next");
        Bind(k, t.Heap32ListFirst, "Heap32ListFirst");
        Bind(k, t.Heap32ListNext, "Heap32ListNext");
        return t;
    }();
    return th;
}

const PsAPI& ProcessStatus() {
    static const PsAPI ps = [] {
        PsAPI p;
        const char* lib = "PSAPI.dll";
        Bind(lib, p.EnumProcesses, "EnumProcesses");
        Bind(lib, p.EnumProcessModules, "EnumProcessModules");
        Bind(lib, p.GetModuleBaseNameA, "GetModuleBaseNameA");
        Bind(lib, p.GetModuleFileNameExA, "GetModuleFileNameExA");
        Bind(lib, p.GetModuleFileNameExW, "GetModuleFileNameExW");
        Bind(lib, p.GetProcessImageFileNameA, "GetProcessImageFileNameA");
        return p;
    }();
    return ps;
}

namespace {
// One enumeration: the executable names of every process, from one snapshot
// taken before the windows are walked (a desktop has hundreds of windows).
struct Collection {
    TProcessData* data;
    std::map<DWORD, std::string> exeOfProcess;
};

// Called once per top-level window. A pid that is missing from the snapshot map, such as a process
// started after the snapshot, gives an empty executable name.
BOOL CALLBACK CollectWindow(HWND wnd, LPARAM param) {
    auto& c = *reinterpret_cast<Collection*>(param);
    auto& d = *c.data;
    DWORD pid = 0;
    const DWORD tid = GetWindowThreadProcessId(wnd, &pid);
    const auto known = c.exeOfProcess.find(pid);
    const std::string exe = known == c.exeOfProcess.end() ? std::string() : known->second;
    // Without allWindows a window is listed only when its executable is not yet in exes, so each
    // executable appears once, with the first of its windows in enumeration order.
    if (d.allWindows || !DelimitedList::Contains(d.exes, exe, true, true)) {
        char cls[256] = {}, title[512] = {};
        GetClassNameA(wnd, cls, sizeof cls);
        GetWindowTextA(wnd, title, sizeof title);
        // All seven lists grow together, so the nth item of each describes the same window.
        d.pids += std::to_string(pid) + "|";
        d.exes += exe + "|";
        // a "|" inside a title or class would split the item: it becomes a blank
        d.classes += Utils::ReplaceChar(cls, '|', ' ') + "|";
        d.handles += std::to_string(reinterpret_cast<uintptr_t>(wnd)) + "|";
        d.threads += std::to_string(tid) + "|";
        d.titles += Utils::ReplaceChar(title, '|', ' ') + "|";
        d.visible += std::string(IsWindowVisible(wnd) ? "1" : "0") + "|";
    }
    // The stop test comes after the listing, so the window that ends the walk is itself listed
    // when its executable was new; returning FALSE ends EnumWindows.
    if (!d.allWindows && (Utils::SameText(exe, d.nameFilter) || int64_t(pid) == d.pidFilter)) return FALSE;
    return TRUE;
}
}  // namespace

TProcessData EnumerateWindows(bool allWindows, const std::string& nameFilter, int64_t pidFilter) {
    TProcessData d;
    d.allWindows = allWindows;
    d.nameFilter = nameFilter;
    d.pidFilter = pidFilter;
    Collection c{&d, {}};
    WalkProcesses([&](const PROCESSENTRY32& pe) {
        // strnlen limits the copy to MAX_PATH characters even when szExeFile has no terminator.
        c.exeOfProcess[pe.th32ProcessID].assign(pe.szExeFile, strnlen(pe.szExeFile, MAX_PATH));
        return true;
    });
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&c));
    return d;
}

std::string WindowProcessList(bool withIds) {
    // With allWindows the filters are never tested, so "*" and -1 only fill the fields.
    const TProcessData d = EnumerateWindows(true, "*", -1);
    return withIds ? DelimitedList::JoinPairs(d.exes, d.pids, true) : d.exes;
}

}  // namespace Process
