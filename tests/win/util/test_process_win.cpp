// Process tools against real processes: copies of ktestapp are started from
// folders of their own, found by path, their main windows chosen, closed,
// quit, killed and waited for; run and capture reads their output.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/ExecPipe_win.h"
#include "util/Files.h"
#include "util/DelimitedList.h"
#include "util/ProcessViewer_win.h"
#include "util/Process_win.h"
#include "util/SystemSource.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"

namespace {

using Process::OsKind;
using ProcessViewer::Finder;

std::string TestApp() { return Files::OwnFolder(true) + "ktestapp.exe"; }

// A folder of its own holding a copy of ktestapp under the given name.
struct AppCopy {
    // dir is the copy's own folder and path the copied executable inside it; tests pass path to
    // the finders and build other paths from dir.
    std::string dir, path;
    // The process id in the folder name keeps runs of this program apart, and a tree left by an
    // earlier run under the same name is removed first. CopyFileA is called with FALSE, so an
    // existing file at path is overwritten rather than failing the copy.
    AppCopy(const std::string& folder, const std::string& name) {
        dir = Files::TempFolder(true) + folder + " " + std::to_string(GetCurrentProcessId());
        Files::DeleteTree(dir, true);
        EXPECT_TRUE(Files::CreateFolderTree(dir));
        path = dir + "\\" + name;
        EXPECT_TRUE(CopyFileA(TestApp().c_str(), path.c_str(), FALSE)) << path;
    }
    // Members of a test are destroyed in reverse order, so a Running declared after its AppCopy is
    // ended before this removes the folder; Windows cannot delete the image file of a running
    // process.
    ~AppCopy() { Files::DeleteTree(dir, true); }
};

// A started copy; killed at the end of the test when still running.
struct Running {
    PROCESS_INFORMATION pi{};
    HWND mainWindow = nullptr;
    bool started = false;
    // With windows set, the helper gets --ready and a file path and the constructor waits for that
    // file; windowless runs return right after CreateProcessA and mainWindow stays null. The tick
    // count in the file name keeps two starts from the same folder from reading each other's file.
    Running(const std::string& exe, const std::string& args, bool windows = true) {
        const std::string ready = Files::FolderPart(exe) + "ready-" + std::to_string(GetTickCount()) + ".txt";
        std::string line = "\"" + exe + "\" " + args + (windows ? " --ready \"" + ready + "\"" : "");
        STARTUPINFOA si{};
        si.cb = sizeof si;
        // exe is passed both as the application name and inside the quoted command line;
        // CreateProcessA may write to the command line, hence the mutable &line[0] rather than
        // c_str().
        started = CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
        EXPECT_TRUE(started) << line;
        if (!started || !windows) return;
        // Polls at most 200 times at 50 ms, about ten seconds, before reading whatever the file
        // holds.
        for (int i = 0; i < 200 && !Files::FileExists(ready); ++i) Sleep(50);
        const std::string text = Files::ReadWhole(ready);
        EXPECT_FALSE(text.empty()) << "the helper did not report its windows";
        // Only the text before the first CR is parsed as a decimal handle. The leading "0" keeps
        // stoull from throwing on an empty file: "" becomes "0" and gives a null handle, while
        // "1234" becomes "01234" and still gives 1234.
        mainWindow = reinterpret_cast<HWND>(uintptr_t(std::stoull("0" + text.substr(0, text.find('\r')))));
        // Removed so a later start in the same folder never finds a stale report.
        DeleteFileA(ready.c_str());
    }
    DWORD Pid() const { return pi.dwProcessId; }
    // Ended(0) only polls; a positive ms blocks up to that many milliseconds.
    bool Ended(DWORD ms) const { return WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0; }
    // Gives 0 if GetExitCodeProcess fails, and STILL_ACTIVE while the process runs, so tests check
    // Ended first.
    DWORD ExitCode() const {
        DWORD c = 0;
        GetExitCodeProcess(pi.hProcess, &c);
        return c;
    }
    // A copy still running at the end is terminated with 99 and given up to five seconds to go, so
    // the folder of its AppCopy can be removed afterwards; handles are closed in every started
    // case.
    ~Running() {
        if (!started) return;
        if (!Ended(0)) {
            TerminateProcess(pi.hProcess, 99);
            Ended(5000);
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
};

// Starts from the finder this system would use and forces the OS method, so each method is tested
// whatever system runs the tests; an empty tasklist keeps the system's own path.
Finder FinderFor(OsKind kind, const std::string& tasklist = "") {
    Finder f = ProcessViewer::SystemFinder();
    f.kind = kind;
    if (!tasklist.empty()) f.tasklist = tasklist;
    return f;
}

// ktestapp copied as tasklist.exe prints the running processes as CSV.
struct StandInTasklist {
    // Test 125 writes a tasklist.csv beside this copy and expects FindByTasklist to see exactly
    // those rows.
    AppCopy copy{"kelpix tasklist", "tasklist.exe"};
    std::string Path() const { return copy.path; }
};

// GetModuleHandleA returns null when psapi.dll is not loaded, and GetModuleFileNameA then names
// this program, so the path check fails in that case too.
TEST(ProcessBindings, BoundByName) {
    const Process::TlHelp32& th = Process::ToolHelp();
    EXPECT_NE(th.CreateSnapshot, nullptr);
    EXPECT_NE(th.Process32First, nullptr);
    EXPECT_NE(th.Process32Next, nullptr);
    const Process::PsAPI& ps = Process::ProcessStatus();
    EXPECT_NE(ps.EnumProcesses, nullptr);
    EXPECT_NE(ps.GetModuleFileNameExA, nullptr);
    // loaded from the system folder
    char path[MAX_PATH] = {};
    GetModuleFileNameA(GetModuleHandleA("psapi.dll"), path, MAX_PATH);
    EXPECT_TRUE(Utils::SameText(path, Files::SystemFolder(true) + "psapi.dll")) << path;
}

// The copy is in a folder of its own, so only a match on its path or name can give its id.
TEST(ProcessFind, EachMethodFindsTheCopyByPath) {
    AppCopy a("kelpix proc a", "ktapp.exe");
    Running app(a.path, "");
    ASSERT_TRUE(app.started);
    StandInTasklist tl;

    EXPECT_EQ(ProcessViewer::FindByProcessStatus(a.path, false, true), app.Pid());
    // The second argument changes nothing here: both forms find the copy by its full path.
    EXPECT_EQ(ProcessViewer::FindByProcessStatus(a.path, true, true), app.Pid());
    // With the third argument false the bare file name is enough; with it true only a full path
    // matches.
    EXPECT_EQ(ProcessViewer::FindByProcessStatus("ktapp.exe", false, false), app.Pid());
    EXPECT_EQ(ProcessViewer::FindByProcessStatus("ktapp.exe", false, true), 0u);  // names switched off
    EXPECT_EQ(ProcessViewer::FindByProcessStatus(a.dir + "\\other\\ktapp.exe", false, true), 0u);
    // The 8.3 short form of the path still matches the running copy.
    EXPECT_EQ(ProcessViewer::FindByProcessStatus(Files::ShortPath(a.path), false, true), app.Pid());

    EXPECT_EQ(ProcessViewer::FindByTasklist("ktapp.exe", tl.Path()), app.Pid());
    // FindByTasklist compares file names only, so a full path matches through its name part.
    EXPECT_EQ(ProcessViewer::FindByTasklist(a.path, tl.Path()), app.Pid());  // file names are compared
    EXPECT_EQ(ProcessViewer::FindByTasklist("nothere.exe", tl.Path()), 0u);

    // The image path comes back in the same long form the copy was started with.
    EXPECT_EQ(ProcessViewer::ImagePathOfProcess(app.Pid()), a.path);
}

// The rows hold "A.exe" in the first field of one row and in the third field of another. Only id
// 101 may come back, "Console" matches nothing, and "a.exe" matches despite the case difference.
TEST(ProcessFind, TasklistReadsOnlyTheFirstFieldOfItsOutput) {
    StandInTasklist tl;
    Files::WriteFileData(tl.copy.dir + "\\tasklist.csv",
                         "\"Image Name\",\"PID\",\"Session Name\"\r\n"
                         "\"A.exe\",\"101\",\"Console\"\r\n"
                         "\"B.exe\",\"102\",\"A.exe\"\r\n",
                         0, false);
    EXPECT_EQ(ProcessViewer::FindByTasklist("a.exe", tl.Path()), 101u);
    EXPECT_EQ(ProcessViewer::FindByTasklist("Console", tl.Path()), 0u);
    EXPECT_EQ(ProcessViewer::TasklistIds("A.exe", tl.Path()), std::vector<uint32_t>{101});
}

// The planted copy and the changed current folder cover both places a plain search would try
// before the system folder. The check expects a copy that runs to leave tasklist-ran.txt beside
// itself.
TEST(ProcessFind, TasklistComesFromTheSystemFolderOnly) {
    // A tasklist.exe next to this program and in the current folder: neither may run.
    const std::string planted = Files::OwnFolder(true) + "tasklist.exe";
    const std::string marker = Files::OwnFolder(true) + "tasklist-ran.txt";
    DeleteFileA(marker.c_str());
    ASSERT_TRUE(CopyFileA(TestApp().c_str(), planted.c_str(), FALSE));
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, cwd);
    // OwnFolder(false) is used here, while OwnFolder(true) is used where a file name is appended.
    SetCurrentDirectoryA(Files::OwnFolder(false).c_str());

    const Finder f = ProcessViewer::SystemFinder();
    EXPECT_TRUE(Utils::SameText(f.tasklist, Files::SystemFolder(true) + "tasklist.exe")) << f.tasklist;
    ProcessViewer::FindByTasklist("ktapp.exe", f.tasklist);
    // MainProcessId also runs the Win8Plus finder, so that path is covered by the check too.
    ProcessViewer::MainProcessId("ktapp.exe", false, FinderFor(OsKind::Win8Plus));

    // The folder is restored and the planted file removed before the verdict, so a failure leaves
    // nothing behind for later tests.
    SetCurrentDirectoryA(cwd);
    const bool ran = Files::FileExists(marker);
    DeleteFileA(planted.c_str());
    DeleteFileA(marker.c_str());
    EXPECT_FALSE(ran) << "the planted tasklist.exe ran";
}

TEST(ProcessWindows, EnumerationAndWindowProcessList) {
    AppCopy a("kelpix proc w", "ktwin.exe");
    Running app(a.path, "");
    ASSERT_TRUE(app.started);
    // With true the list holds "name=pid" entries; the false form is checked for the bare name.
    const std::string list = Process::WindowProcessList(true);
    EXPECT_TRUE(DelimitedList::Contains(list, "ktwin.exe=" + std::to_string(app.Pid()), true, true)) << list;
    EXPECT_TRUE(DelimitedList::Contains(Process::WindowProcessList(false), "ktwin.exe", true, true));

    // The result is a set of parallel delimited lists, one entry per window, so every list must
    // count as many items as pids.
    const Process::TProcessData all = Process::EnumerateWindows(true, "*", -1);
    const int n = DelimitedList::Count(all.pids);
    for (const std::string* l : {&all.exes, &all.classes, &all.handles, &all.threads, &all.titles, &all.visible})
        EXPECT_EQ(DelimitedList::Count(*l), n);
    // the helper's five windows (the system may add hidden ones of its own, such as an IME window)
    std::string mine = "|";
    for (int i = 0; i < n; ++i)
        if (DelimitedList::GetItemInt(all.pids, i, 0) == app.Pid()) {
            EXPECT_EQ(DelimitedList::GetItem(all.exes, i), "ktwin.exe");
            mine += DelimitedList::GetItem(all.classes, i) + "/" + DelimitedList::GetItem(all.titles, i) + "/" + DelimitedList::GetItem(all.visible, i) + "|";
            // The handle from the ready file is widened through uintptr_t to int64_t, to compare
            // with the list's integer item.
            if (DelimitedList::GetItemInt(all.handles, i, 0) == int64_t(reinterpret_cast<uintptr_t>(app.mainWindow))) {
                EXPECT_EQ(DelimitedList::GetItem(all.classes, i) + "/" + DelimitedList::GetItem(all.titles, i), "KTAppMain/KTApp Main");
            }
        }
    for (const char* w : {"KTAppOther/KTApp Decoy/1", "KTAppMain/KTApp Main/1", "KTAppOther/KTApp Tool/1", "KTAppOther//0"})
        EXPECT_NE(mine.find(std::string("|") + w + "|"), std::string::npos) << w << " in " << mine;

    // without the all-windows flag: one window per executable, stopping at the filter
    const Process::TProcessData one = Process::EnumerateWindows(false, "ktwin.exe", -1);
    // Index -1 is the last item: the walk ends at the filtered executable, and UniqueItems equal
    // to the list means no executable appears twice.
    EXPECT_EQ(DelimitedList::GetItem(one.exes, -1), "ktwin.exe");
    EXPECT_EQ(DelimitedList::UniqueItems(one.exes), one.exes);
    const Process::TProcessData byPid = Process::EnumerateWindows(false, "", app.Pid());
    EXPECT_EQ(DelimitedList::GetItemInt(byPid.pids, -1, 0), app.Pid());
}

TEST(ProcessWindows, MainWindowIsTheOwnerOfMostWindowsByEveryMethod) {
    AppCopy a("kelpix proc m", "ktmain.exe");
    Running app(a.path, "");
    ASSERT_TRUE(app.started);
    ASSERT_NE(app.mainWindow, nullptr);
    StandInTasklist tl;
    // MainWindowFinder gives one score per window, and the helper owns at least five windows; the
    // chosen window must be the one the helper reported.
    ProcessViewer::MainWindowFinder an(app.Pid());
    EXPECT_EQ(an.MainWindow(), app.mainWindow);
    EXPECT_GE(an.Windows().size(), 5u);
    EXPECT_EQ(an.Scores().size(), an.Windows().size());
    for (OsKind k : {OsKind::WinNT, OsKind::Win8Plus})
        EXPECT_EQ(ProcessViewer::FindMainWindow(a.path, true, FinderFor(k, tl.Path())), app.mainWindow) << int(k);
    // the full-path flag: a same-named program elsewhere is not it
    for (OsKind k : {OsKind::WinNT, OsKind::Win8Plus})
        EXPECT_EQ(ProcessViewer::FindMainWindow("C:\\elsewhere\\ktmain.exe", true, FinderFor(k, tl.Path())), nullptr)
            << int(k);
    // Without a finder argument the system's own method is used.
    EXPECT_EQ(ProcessViewer::FindMainWindow(a.path, true), app.mainWindow);  // this system's own method
}

TEST(ProcessClose, CloseQuitAndKillTakeOnlyTheProgramAtThatPath) {
    // Two programs of the same file name in two folders: every action hits the one asked for.
    AppCopy a("kelpix proc x", "ktsame.exe"), b("kelpix proc y", "ktsame.exe");
    StandInTasklist tl;
    for (OsKind k : {OsKind::WinNT, OsKind::Win8Plus}) {
        const Finder f = FinderFor(k, tl.Path());
        {
            Running ra(a.path, ""), rb(b.path, "");
            ASSERT_TRUE(ra.started && rb.started);
            // With a wait of 0 the call returns true once the close is posted; a still runs 300 ms
            // later, so only b was hit.
            EXPECT_TRUE(ProcessViewer::CloseMainWindow(b.path, true, 0, f)) << int(k);
            EXPECT_TRUE(rb.Ended(10000));
            EXPECT_EQ(rb.ExitCode(), 21u);  // WM_CLOSE with 15 and 255
            EXPECT_FALSE(ra.Ended(300));
            EXPECT_TRUE(ProcessViewer::QuitMainWindow(a.path, true, f));
            EXPECT_TRUE(ra.Ended(10000));
            EXPECT_EQ(ra.ExitCode(), 15u);  // WM_QUIT's wParam
        }
        {
            // --ignore-close keeps the helper running after WM_CLOSE, so only KillProcess can end
            // it.
            Running ra(a.path, "--ignore-close"), rb(b.path, "--ignore-close");
            ASSERT_TRUE(ra.started && rb.started);
            EXPECT_TRUE(ProcessViewer::CloseMainWindow(a.path, true, 0, f));
            EXPECT_FALSE(ra.Ended(500));  // it ignores WM_CLOSE
            EXPECT_FALSE(ProcessViewer::KillProcess("ktsame.exe", true, f));  // no path: nothing is killed
            EXPECT_FALSE(ProcessViewer::KillProcess("C:\\elsewhere\\ktsame.exe", true, f));
            EXPECT_FALSE(ra.Ended(0));
            EXPECT_TRUE(ProcessViewer::KillProcess(b.path, true, f));
            EXPECT_TRUE(rb.Ended(10000));
            // The expected exit code of 0 tells a kill by KillProcess from the 99 used by the
            // Running destructor.
            EXPECT_EQ(rb.ExitCode(), 0u);
            EXPECT_FALSE(ra.Ended(0));
            EXPECT_TRUE(ProcessViewer::KillProcess(a.path, true, f));
            EXPECT_TRUE(ra.Ended(10000));
        }
    }
}

TEST(ProcessClose, ProgramWithoutWindowsIsFoundAndKilledByEveryMethod) {
    // A product that has closed its windows but not yet ended still holds its
    // files: it counts as running, and it can be killed.
    AppCopy a("kelpix proc n", "ktnowin.exe");
    StandInTasklist tl;
    for (OsKind k : {OsKind::WinNT, OsKind::Win8Plus}) {
        const Finder f = FinderFor(k, tl.Path());
        // --sleep with windows false starts a helper with no windows and no ready file, which
        // stays alive 20 seconds.
        Running app(a.path, "--sleep 20000", false);
        ASSERT_TRUE(app.started);
        // Gives the new process time to start before it is looked up.
        Sleep(300);
        EXPECT_FALSE(ProcessViewer::CloseMainWindow(a.path, true, 0, f)) << int(k);  // nothing to post to
        EXPECT_EQ(ProcessViewer::FindMainWindow(a.path, true, f), nullptr) << int(k);
        // A name in double quotes is accepted and matches as the bare name does.
        EXPECT_TRUE(ProcessViewer::IsRunning("\"ktnowin.exe\"", f)) << int(k);
        EXPECT_TRUE(ProcessViewer::KillProcess(a.path, true, f)) << int(k);
        EXPECT_TRUE(app.Ended(10000)) << int(k);
        EXPECT_EQ(app.ExitCode(), 0u) << int(k);
        EXPECT_FALSE(ProcessViewer::IsRunning("ktnowin.exe", f)) << int(k);
    }
}

// The copy is not started until the first wait is done, so that wait must return long before its
// 5-second limit.
TEST(ProcessWait, IsRunningAndWaitForEnd) {
    AppCopy a("kelpix proc e", "ktwait.exe");
    const Finder f = FinderFor(OsKind::WinNT);
    int64_t t0 = Utils::SteadyMs();
    ProcessViewer::WaitForEnd("ktwait.exe", 5000, f);  // not running: returns at once
    EXPECT_LT(Utils::SteadyMs() - t0, 1000);

    Running app(a.path, "--ignore-close");
    ASSERT_TRUE(app.started);
    EXPECT_TRUE(ProcessViewer::IsRunning("ktwait.exe", f));
    EXPECT_TRUE(ProcessViewer::IsRunning(a.path, f));
    t0 = Utils::SteadyMs();
    // The helper ignores WM_CLOSE, so only the 1.5-second limit can end the wait; the upper bound
    // of 6000 allows for a slow system.
    ProcessViewer::WaitForEnd("ktwait.exe", 1500, f);  // still running: the time-out ends the wait
    const int64_t waited = Utils::SteadyMs() - t0;
    EXPECT_GE(waited, 1400);
    EXPECT_LT(waited, 6000);

    // The helper is ended by hand so IsRunning can be checked with the process gone.
    TerminateProcess(app.pi.hProcess, 3);
    app.Ended(5000);
    EXPECT_FALSE(ProcessViewer::IsRunning("ktwait.exe", f));
}

TEST(ProcessWait, CloseWithWaitReturnsWhenTheProgramEnded) {
    AppCopy a("kelpix proc c", "ktclose.exe");
    Running app(a.path, "");
    ASSERT_TRUE(app.started);
    const int64_t t0 = Utils::SteadyMs();
    // A 20-second limit on a helper that honours WM_CLOSE: the call must return once the program
    // ends, well within 15 seconds.
    EXPECT_TRUE(ProcessViewer::CloseMainWindow(a.path, true, 20000, FinderFor(OsKind::WinNT)));
    EXPECT_LT(Utils::SteadyMs() - t0, 15000);
    EXPECT_TRUE(app.Ended(0));
}

TEST(ProcessWait, WindowGone) {
    AppCopy a("kelpix proc g", "ktgone.exe");
    // --close-after 1200 makes the helper close its main window after about 1.2 seconds; Running
    // has already waited for its ready report, so the window exists.
    Running app(a.path, "--close-after 1200");
    ASSERT_TRUE(app.started);
    ASSERT_NE(FindWindowA("KTAppMain", "KTApp Main"), nullptr);
    const int64_t t0 = Utils::SteadyMs();
    // A limit of 0 ends the wait at once while the window is still there.
    EXPECT_FALSE(ProcessViewer::WaitForWindowGone("KTAppMain", "KTApp Main", 0));  // the limit ends the wait
    EXPECT_TRUE(ProcessViewer::WaitForWindowGone("KTAppMain", "KTApp Main"));
    const int64_t waited = Utils::SteadyMs() - t0;
    EXPECT_EQ(FindWindowA("KTAppMain", "KTApp Main"), nullptr);
    // Since the window closes about 1.2 seconds after start, at least half a second must pass
    // before it is gone.
    EXPECT_GE(waited, 500);
    EXPECT_LT(waited, 10000);
}

TEST(ExecPipeRun, CapturesLargeOutputAndExitCode) {
    struct Case {
        long out, err;
        int exit;
    } cases[] = {{100000, 0, 0}, {45000, 31000, 7}, {0, 0, 3}, {1, 0, 0}, {10, 0, 259 /* STILL_ACTIVE */}};
    for (const auto& c : cases) {
        const ExecPipe::Result r = ExecPipe::RunAndCapture(
            TestApp(), "--print " + std::to_string(c.out) + " --print-err " + std::to_string(c.err) + " --exit " +
                           std::to_string(c.exit),
            SW_HIDE, 0);
        EXPECT_EQ(r.out.size(), size_t(c.out)) << c.out;
        EXPECT_EQ(r.err.size(), size_t(c.err)) << c.err;
        EXPECT_EQ(r.exitCode, uint32_t(c.exit));
        EXPECT_EQ(r.ok, c.exit == 0);
        std::string want;  // ktestapp's pattern: a..z repeated, a line break every 100th byte
        // At position i the byte is a newline when i % 100 == 99, otherwise 'a' + i % 26: i = 99
        // is '\n' and i = 100 is 'w', since 100 % 26 = 22.
        for (long i = 0; i < c.out; ++i) want += (i % 100 == 99) ? '\n' : char('a' + i % 26);
        EXPECT_TRUE(r.out == want) << "output differs from the pattern, " << c.out << " bytes";
    }
}

TEST(ExecPipeRun, ChildPastTheLimitIsEnded) {
    // The fifth argument of 300 is far below the child's 30-second sleep; the result must carry
    // kTimedOut and a message in err.
    const ExecPipe::Result r = ExecPipe::RunAndCapture(TestApp(), "--sleep 30000", SW_HIDE, 0, 300);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.exitCode, ExecPipe::kTimedOut);
    EXPECT_NE(r.err.find("time limit reached"), std::string::npos) << r.err;
}

TEST(ExecPipeRun, QuotedProgramPathWithBlanks) {
    // The blank in "kt print.exe" checks that the program path is quoted when the command line is
    // built.
    AppCopy a("kelpix pipe", "kt print.exe");
    const ExecPipe::Result r = ExecPipe::RunAndCapture(a.path, "--print 40 --exit 0", SW_HIDE, 50);
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.out.size(), 40u);
}

TEST(ExecPipeRun, FailedStartsReportWhy) {
    const ExecPipe::Result r = ExecPipe::RunAndCapture("C:\\no such\\program.exe", "/x", SW_HIDE, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.exitCode, 21u);
    // The 32 characters are the quoted program (24), a blank, /x, a blank and "--- " (8 together),
    // and the system's error text follows them.
    EXPECT_EQ(r.err.substr(0, 32), "\"C:\\no such\\program.exe\" /x --- ");
    EXPECT_GT(r.err.size(), 32u);  // the system's error text follows
    EXPECT_TRUE(r.out.empty());

    // 33000 characters exceed the 32767-character command-line limit of CreateProcess; the result
    // must report the length with exit 21, the same code as a failed start.
    const ExecPipe::Result longLine = ExecPipe::RunAndCapture(TestApp(), std::string(33000, 'x'), SW_HIDE, 0);
    EXPECT_EQ(longLine.exitCode, 21u);
    EXPECT_EQ(longLine.err, "Command line is too long");
}

}  // namespace
