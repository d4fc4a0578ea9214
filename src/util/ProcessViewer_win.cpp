// Finding, closing and killing programs.
#include "util/ProcessViewer_win.h"

#include "util/ExecPipe_win.h"
#include "util/Files.h"
#include "util/KDebug.h"
#include "util/Process_win.h"
#include "util/SystemSource.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"
#include "util/WideText_win.h"

namespace ProcessViewer {

using Process::OsKind;

namespace {

// The short form of the wanted path, or kNoShortPath when Files::ShortPath gives nothing, so the
// wanted short path is never empty and an empty process short path can never equal it.
std::string WantedShort(const std::string& exe) {
    const std::string s = Files::ShortPath(exe);
    return s.empty() ? Process::kNoShortPath : s;
}

// Asks EnumProcessModules for a single HMODULE (sizeof mod), which is the process's executable
// module. With full it gives the UTF-8 full path, otherwise the ANSI base name. It gives "" when
// the handle is null, the library entry is missing or no module is listed.
std::string ModuleName(HANDLE h, bool full) {
    const Process::PsAPI& ps = Process::ProcessStatus();
    HMODULE mod = nullptr;
    DWORD needed = 0;
    if (!h || !ps.EnumProcessModules || !ps.EnumProcessModules(h, &mod, sizeof mod, &needed) || needed == 0)
        return "";
    // a full path is UTF-8, as every path of the program
    if (full) {
        wchar_t wide[MAX_PATH * 2 + 1] = {};
        const DWORD n = ps.GetModuleFileNameExW ? ps.GetModuleFileNameExW(h, mod, wide, MAX_PATH * 2) : 0;
        return Utils::WideToUtf8(wide, n <= MAX_PATH * 2 ? n : 0);
    }
    char buf[MAX_PATH + 1] = {};
    DWORD n = 0;
    if (ps.GetModuleBaseNameA) n = ps.GetModuleBaseNameA(h, mod, buf, MAX_PATH);
    return std::string(buf, n <= MAX_PATH ? n : 0);
}

}  // namespace

Finder SystemFinder() {
    // The Windows version is read and classified once per run and kept in the static; later calls
    // only rebuild the Finder from it and the system folder.
    static const OsKind kind = [] {
        const Utils::VersionRecord& v = Utils::VersionInfo();
        return Process::ClassifyOsKind(v.major, v.minor);
    }();
    Finder f;
    f.kind = kind;
    // The file name is appended directly to the folder text, and a result of two characters or
    // fewer leaves tasklist empty, which makes TasklistIds return no ids.
    const std::string sys = Files::SystemFolder(true);
    // never the bare name: a tasklist.exe next to the program would run instead
    f.tasklist = sys.size() > 2 ? sys + "tasklist.exe" : "";
    return f;
}

namespace {
// The image path through the process-status library, or, where that cannot
// read the process (a 64-bit process seen from a 32-bit one, a protected
// process), through QueryFullProcessImageNameW (Vista and later). UTF-8.
std::string ImagePathByHandle(uint32_t pid) {
    std::string path;
    // These rights are what ModuleName needs; a process that refuses them leaves path empty and
    // falls through to the limited query below.
    if (HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid)) {
        path = ModuleName(h, true);
        CloseHandle(h);
    }
    if (path.empty()) {
        using QueryFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
        // Looked up once; it stays null where kernel32 lacks the export, and the empty path is
        // then returned.
        static const QueryFn query = Utils::LoadedEntryAs<QueryFn>("kernel32.dll", "QueryFullProcessImageNameW");
        if (query)
            if (HANDLE h = OpenProcess(0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION */, FALSE, pid)) {
                wchar_t buf[MAX_PATH * 2] = {};
                // n is both ways: the capacity in characters on entry, the number of characters
                // written on success.
                DWORD n = MAX_PATH * 2;
                if (query(h, 0, buf, &n)) path = Utils::WideToUtf8(buf, n);
                CloseHandle(h);
            }
    }
    return path;
}

// ProcessMatches with the process's short path made only when the cheaper
// comparisons failed and the wanted program has a short form at all.
bool MatchesProcess(const std::string& wanted, const std::string& wantedShort, const std::string& path,
                    const std::string& name) {
    // The empty procShort cannot match here because wantedShort is never empty (see WantedShort),
    // so this pass tests only full path and file name.
    if (Process::ProcessMatches(wanted, wantedShort, path, name, "")) return true;
    // No short path is made for a path without a backslash, such as the empty path of an
    // unreadable process.
    if (wantedShort == Process::kNoShortPath || path.find('\\') == std::string::npos) return false;
    return Process::ProcessMatches(wanted, wantedShort, path, name, Files::ShortPath(path));
}
}  // namespace

std::string ImagePathOfProcess(uint32_t pid) { return ImagePathByHandle(pid); }

// Two steps: exact case-blind text, then short forms. For example, "C:\Program Files\a.exe" and
// "C:\PROGRA~1\a.exe" fail the first step and match when ShortPath turns both into the same text.
// An image whose short form cannot be made never matches.
bool ProcessHasImage(uint32_t pid, const std::string& wantedPath) {
    if (pid == 0 || wantedPath.empty()) return false;
    const std::string image = ImagePathOfProcess(pid);
    if (image.empty()) return false;
    if (Utils::SameText(image, wantedPath)) return true;
    const std::string a = Files::ShortPath(image), b = Files::ShortPath(wantedPath);
    return !a.empty() && Utils::SameText(a, b);
}

// --- the find methods ----------------------------------------------------------------------

std::vector<uint32_t> TasklistIds(const std::string& exe, const std::string& tasklistProgram) {
    if (tasklistProgram.empty()) return {};
    // The captured standard output goes to TasklistCandidates, which compares only the file-name
    // part of the unquoted exe.
    const ExecPipe::Result r = ExecPipe::RunAndCapture(tasklistProgram, "/FO csv", SW_HIDE, 0);
    return Process::TasklistCandidates(r.out, Files::FileNamePart(Utils::Unquote(exe, false)));
}

uint32_t FindByTasklist(const std::string& exe, const std::string& tasklistProgram) {
    const std::vector<uint32_t> ids = TasklistIds(exe, tasklistProgram);
    // The first candidate, which TasklistCandidates takes from the last CSV line upward, so it is
    // the matching process listed last.
    return ids.empty() ? 0 : ids.front();
}

uint32_t FindByProcessStatus(const std::string& exe, bool findAll, bool ignoreNames) {
    const Process::PsAPI& ps = Process::ProcessStatus();
    if (!ps.EnumProcesses) return 0;
    const std::string wanted = Utils::Unquote(exe, false);
    const std::string wantedShort = WantedShort(wanted);
    std::vector<DWORD> ids;
    DWORD needed = 0;
    // EnumProcesses writes at most bytes and reports the bytes written in needed. A full buffer
    // may have cut the list, so the buffer grows by 1024 bytes and the call repeats. For example,
    // 300 processes need 1200 bytes: 1024 comes back full, then 2048 gives 1200 and the loop
    // stops. Past 16 MiB it stops with what it has.
    for (DWORD bytes = 1024;; bytes += 1024) {
        ids.assign(bytes / sizeof(DWORD), 0);
        if (!ps.EnumProcesses(ids.data(), bytes, &needed)) return 0;
        if (needed < bytes || bytes > (1u << 24)) break;
    }
    ids.resize(needed / sizeof(DWORD));
    uint32_t found = 0;
    // Walks the ids from last to first. Without findAll the first match in that order wins; with
    // findAll the walk goes on, so the match nearest the start of the list is returned.
    for (size_t i = ids.size(); i-- > 0;) {
        const std::string path = ImagePathByHandle(ids[i]);
        // With ignoreNames, or with an unreadable path, name is the placeholder that equals no
        // real file name, so only a full or short path can match.
        const std::string name = ignoreNames || path.empty() ? Process::kNoFileName : Files::FileNamePart(path);
        if (MatchesProcess(wanted, wantedShort, path, name)) {
            found = ids[i];
            if (!findAll) break;
        }
    }
    return found;
}

// A program counts as running while its process exists, with or without a
// window: a product that has closed its windows may still hold its files.
bool IsRunning(const std::string& exe, const Finder& f) { return MainProcessId(exe, false, f) != 0; }

void WaitForEnd(const std::string& exe, uint32_t timeoutMs, const Finder& f) {
    // The unsigned subtraction of GetTickCount values stays right across the counter's wrap.
    // Polling every 100 ms can overrun the limit by one sleep and one search.
    const uint32_t limit = timeoutMs == 0 ? 1000 : timeoutMs;
    const DWORD start = GetTickCount();
    while (IsRunning(exe, f) && GetTickCount() - start < limit) Utils::Wait(100);
}

// --- main window ----------------------------------------------------------------------------

namespace {
// Handed to the callback through EnumWindows' LPARAM; it lives on MainWindow's stack for the
// length of the enumeration.
struct AnalizerCtx {
    uint32_t pid;
    std::vector<HWND>* out;
};

BOOL CALLBACK CollectProcessWindow(HWND w, LPARAM p) {
    auto& c = *reinterpret_cast<AnalizerCtx*>(p);
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    // Windows past kMaxAnalizedWindows are skipped, but the callback keeps returning TRUE, so the
    // enumeration still visits every top-level window.
    if (owner == c.pid && c.out->size() < Process::kMaxAnalizedWindows) c.out->push_back(w);
    return TRUE;
}
}  // namespace

MainWindowFinder::MainWindowFinder(uint32_t pid) : pid_(pid) {}

HWND MainWindowFinder::MainWindow() {
    // Cleared first so that Windows() and Scores() describe only the latest call, index for index.
    handles_.clear();
    scores_.clear();
    AnalizerCtx ctx{pid_, &handles_};
    EnumWindows(CollectProcessWindow, reinterpret_cast<LPARAM>(&ctx));
    std::vector<Process::WindowFacts> facts;
    for (HWND w : handles_) {
        Process::WindowFacts fw;
        fw.handle = reinterpret_cast<uintptr_t>(w);
        HWND top = w;
        // Climbs GW_OWNER to the window that has no owner; the 1000-step guard bounds the climb if
        // the chain does not end.
        for (int guard = 0; guard < 1000; ++guard) {
            HWND up = GetWindow(top, GW_OWNER);
            if (!up) break;
            top = up;
        }
        fw.topOwner = reinterpret_cast<uintptr_t>(top);
        fw.titled = GetWindowTextLengthA(w) > 0;
        fw.visible = IsWindowVisible(w) != 0;
        facts.push_back(fw);
    }
    scores_ = Process::ScoreWindows(facts);
    const int best = Process::ChooseMainWindow(facts);
    // facts was built in handles_ order, so the index that ChooseMainWindow returns is also valid
    // for handles_.
    return best < 0 ? nullptr : handles_[size_t(best)];
}

uint32_t MainProcessId(const std::string& exe, bool fullPath, const Finder& f) {
    const std::string wanted = Utils::Unquote(exe, false);
    switch (f.kind) {
    // tasklist compares file names only. With fullPath each candidate's image path is checked in
    // order and the first match is returned; without it the first candidate is returned.
    case OsKind::Win8Plus:
        for (uint32_t id : TasklistIds(wanted, f.tasklist))
            if (!fullPath || ProcessHasImage(id, wanted)) return id;
        return 0;
    default:
        // fullPath becomes ignoreNames here, so in full-path mode only a full or short path can
        // match.
        return FindByProcessStatus(wanted, false, fullPath);
    }
}

HWND FindMainWindow(const std::string& exe, bool fullPath, const Finder& f) {
    const uint32_t pid = MainProcessId(exe, fullPath, f);
    if (pid == 0) return nullptr;
    MainWindowFinder a(pid);
    return a.MainWindow();
}

bool PostToMainWindow(const std::string& exe, bool fullPath, UINT msg, WPARAM wp, LPARAM lp, const Finder& f) {
    HWND w = FindMainWindow(exe, fullPath, f);
    if (!w) return false;
    PostMessageA(w, msg, wp, lp);
    return true;
}

bool CloseMainWindow(const std::string& exe, bool fullPath, uint32_t waitMs, const Finder& f) {
    // The wait runs only when the post succeeded, so a program with no main window returns at
    // once.
    const bool posted = PostToMainWindow(exe, fullPath, WM_CLOSE, 15, 255, f);
    if (posted && waitMs > 0) WaitForEnd(exe, waitMs, f);
    return posted;
}

bool QuitMainWindow(const std::string& exe, bool fullPath, const Finder& f) {
    return PostToMainWindow(exe, fullPath, WM_QUIT, 15, 255, f);
}

bool KillProcess(const std::string& exe, bool fullPath, const Finder& f) {
    const std::string wanted = Utils::Unquote(exe, false);
    const uint32_t pid = MainProcessId(wanted, fullPath, f);
    if (pid == 0) return false;
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!h) return false;
    const BOOL ok = TerminateProcess(h, 0);
    CloseHandle(h);
    return ok != 0;
}

namespace {
// The session of a process; false when it cannot be told. Systems without
// sessions put every process in session 0.
bool SessionOf(uint32_t pid, DWORD& session) {
    using SessionFn = BOOL(WINAPI*)(DWORD, DWORD*);
    static const SessionFn fn = Utils::LoadedEntryAs<SessionFn>("kernel32.dll", "ProcessIdToSessionId");
    session = 0;
    // Without ProcessIdToSessionId every process reads as session 0, so all of them count as being
    // in the caller's session.
    return !fn || fn(pid, &session);
}
}  // namespace

std::vector<uint32_t> ProcessesInOwnSession(const std::string& path) {
    std::vector<uint32_t> ids;
    const std::string wanted = Utils::Unquote(path, false);
    DWORD own = 0;
    // An empty path, or a session of its own that cannot be read, gives an empty list.
    if (wanted.empty() || !SessionOf(GetCurrentProcessId(), own)) return ids;
    Process::WalkProcesses([&](const PROCESSENTRY32& pe) {
        DWORD session = 0;
        const uint32_t pid = pe.th32ProcessID;
        // pid 0 and the caller itself are skipped, and the session is tested before the image
        // path, which costs more to read.
        if (pid != 0 && pid != GetCurrentProcessId() && SessionOf(pid, session) && session == own &&
            ProcessHasImage(pid, wanted))
            ids.push_back(pid);
        return true;
    });
    return ids;
}

bool PostToMainWindowOf(uint32_t pid, UINT msg) {
    MainWindowFinder a(pid);
    HWND w = a.MainWindow();
    // The result of PostMessageA decides, so a main window that refuses the post also gives false.
    return w && PostMessageA(w, msg, 15, 255);
}

bool TerminateProcessId(uint32_t pid) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!h) return false;
    const BOOL ok = TerminateProcess(h, 0);
    CloseHandle(h);
    return ok != 0;
}

bool WaitForWindowGone(const std::string& className, const std::string& title, uint32_t timeoutMs) {
    const int64_t start = Utils::SteadyMs();
    // Both class and title are passed to FindWindowA; the loop ends when no such window remains or
    // when timeoutMs has passed on the steady clock.
    while (FindWindowA(className.c_str(), title.c_str())) {
        if (Utils::SteadyMs() - start >= timeoutMs) return false;
        Utils::YieldX(100);
    }
    return true;
}

}  // namespace ProcessViewer
