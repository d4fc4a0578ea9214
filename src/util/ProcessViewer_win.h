// Finding running programs by executable, choosing a process's main window,
// closing, quitting and killing programs, and waiting for them to end.
//
// How processes are found depends on the Windows version (Process::OsKind):
// tasklist.exe on Windows 8 and later, the process-status library on Windows
// 7. The choice travels in a Finder, which
// the callers take from SystemFinder(); tests hand in another one to exercise
// every method on one system.
//
// Programs are only closed, quit or killed as their callers ask: with the
// full-path flag a process is taken only when its full image path equals the
// wanted path (or their short forms are equal), whatever the method found.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/Process.h"

namespace ProcessViewer {

struct Finder {
    Process::OsKind kind = Process::OsKind::WinNT;
    std::string tasklist;  // full path of tasklist.exe
};
// The real Windows version, and tasklist.exe from the system folder.
Finder SystemFinder();

// Full image path of a process; "" when it cannot be read.
std::string ImagePathOfProcess(uint32_t pid);
// The process's image path equals the wanted path, or their short forms do.
bool ProcessHasImage(uint32_t pid, const std::string& wantedPath);

// The methods. Each returns a process id, 0 when nothing matched.
// tasklist: runs the given tasklist program with "/FO csv" and compares file names.
std::vector<uint32_t> TasklistIds(const std::string& exe, const std::string& tasklistProgram);
uint32_t FindByTasklist(const std::string& exe, const std::string& tasklistProgram);
uint32_t FindByProcessStatus(const std::string& exe, bool findAll, bool ignoreNames);

// Running means a process of that program exists, windows or not; found like
// MainProcessId.
bool IsRunning(const std::string& exe, const Finder& f = SystemFinder());
// Until the program is gone or timeoutMs (0 means 1000) has passed.
void WaitForEnd(const std::string& exe, uint32_t timeoutMs, const Finder& f = SystemFinder());

// Picks the main window of one process among its top-level windows.
class MainWindowFinder {
public:
    explicit MainWindowFinder(uint32_t pid);
    HWND MainWindow();  // collects, scores and chooses; nullptr when no window scores above 0
    const std::vector<HWND>& Windows() const { return handles_; }
    const std::vector<uint16_t>& Scores() const { return scores_; }

private:
    uint32_t pid_;
    std::vector<HWND> handles_;
    std::vector<uint16_t> scores_;
};

uint32_t MainProcessId(const std::string& exe, bool fullPath, const Finder& f = SystemFinder());
HWND FindMainWindow(const std::string& exe, bool fullPath, const Finder& f = SystemFinder());
bool PostToMainWindow(const std::string& exe, bool fullPath, UINT msg, WPARAM wp, LPARAM lp,
                      const Finder& f = SystemFinder());
// Posts WM_CLOSE (15, 255); with waitMs above 0 then waits for the end.
bool CloseMainWindow(const std::string& exe, bool fullPath, uint32_t waitMs, const Finder& f = SystemFinder());
// Posts WM_QUIT (15, 255).
bool QuitMainWindow(const std::string& exe, bool fullPath, const Finder& f = SystemFinder());
// Terminates the process (found like MainProcessId, windows or not) with exit
// code 0; true when one was found and terminated.
bool KillProcess(const std::string& exe, bool fullPath, const Finder& f = SystemFinder());
// The processes whose full image path is the program and that run in the
// caller's own session: the only ones an update may close or end. A process
// whose session cannot be read is left out.
std::vector<uint32_t> ProcessesInOwnSession(const std::string& path);
// Posts msg (15, 255) to the main window of that process; false without one.
bool PostToMainWindowOf(uint32_t pid, UINT msg);
// Terminates that process with exit code 0.
bool TerminateProcessId(uint32_t pid);

// While a top-level window of that class and title exists, and at most
// timeoutMs: dispatch, sleep 100 ms. True when the window is gone.
bool WaitForWindowGone(const std::string& className, const std::string& title, uint32_t timeoutMs = 60000);

}  // namespace ProcessViewer
