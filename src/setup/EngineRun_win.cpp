#include "setup/EngineRun_win.h"

#include "util/WideText_win.h"
#include "util/Files.h"
#include "util/KDebug.h"
#include "util/ProcessViewer_win.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsWin.h"

namespace Setup {
namespace {

// A job that holds the engine and what it starts. Its processes may leave it
// when they ask to (a program that makes a job of its own on a system without
// nested jobs), never without asking, and they live on when the job's last
// handle closes.
OwnedHandle MakeJob(std::string& error) {
    OwnedHandle job(CreateJobObjectA(nullptr, nullptr));
    if (!job) {
        error = Utils::SystemErrorText();
        return job;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (!SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        error = Utils::SystemErrorText();
        job.Reset();
    }
    return job;
}

// The long form of a path ("C:\PROGRA~1" -> "C:\Program Files"); the path
// itself when it has none.
std::string LongPath(const std::string& path) {
    if (path.empty()) return path;
    wchar_t buf[MAX_PATH * 2] = {};
    const DWORD n = GetLongPathNameW(Utils::Utf8ToWide(path).c_str(), buf, MAX_PATH * 2);
    return n > 0 && n < MAX_PATH * 2 ? Utils::WideToUtf8(buf, n) : path;
}

// A folder may be named in its long or its 8.3 form (the temporary folder
// often is): every form it has.
std::vector<std::string> FolderForms(const std::vector<std::string>& folders) {
    std::vector<std::string> forms;
    for (const std::string& f : folders) {
        if (f.empty()) continue;
        forms.push_back(f);
        forms.push_back(LongPath(f));
        const std::string shortForm = Files::ShortPath(f);
        if (!shortForm.empty()) forms.push_back(shortForm);
    }
    return forms;
}

bool InsideAny(const std::string& image, const std::vector<std::string>& folderForms) {
    const std::string longImage = LongPath(image);
    for (const std::string& f : folderForms)
        if (PathInsideFolder(image, f) || PathInsideFolder(longImage, f)) return true;
    return false;
}

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

}  // namespace

int WaitServingQueue(const HANDLE* handles, DWORD count, DWORD limitMs) {
    if (count > MAXIMUM_WAIT_OBJECTS - 1) count = MAXIMUM_WAIT_OBJECTS - 1;
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD left = INFINITE;
        if (limitMs != INFINITE) {
            const DWORD spent = GetTickCount() - start;
            left = spent >= limitMs ? 0 : limitMs - spent;
        }
        // Once the program is quitting its window is gone: the wait goes on
        // for the handles alone, as the quit stays queued for the main loop.
        MSG msg;
        const bool quitting = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
        DWORD r;
        if (quitting) {
            if (count == 0) {
                Sleep(left == INFINITE ? 0 : left);
                return -1;
            }
            r = WaitForMultipleObjects(count, handles, FALSE, left);
        } else {
            r = MsgWaitForMultipleObjectsEx(count, handles, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
        if (r < WAIT_OBJECT_0 + count) return int(r - WAIT_OBJECT_0);
        if (!quitting && r == WAIT_OBJECT_0 + count) {
            Utils::YieldX(0);
            continue;
        }
        return -1;  // the time ran out, or the wait failed
    }
}

bool EngineProcess::Start(const EngineLaunch& launch, const std::string& workingFolder, bool visible,
                          std::string& error) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = WORD(visible ? SW_SHOW : SW_HIDE);
    PROCESS_INFORMATION pi = {};
    // program, command line and folder are UTF-8: the engine gets them whole,
    // whatever code page the system has
    std::wstring commandLine = Utils::Utf8ToWide(launch.commandLine);
    const std::wstring folder = Utils::Utf8ToWide(workingFolder);
    // The full path as the application name: a folder with blanks cannot
    // name another program. Suspended, so that it joins the job before it
    // can start anything.
    if (!CreateProcessW(Utils::Utf8ToWide(launch.program).c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED, nullptr, workingFolder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        error = StartFailureText(launch.program, Utils::SystemErrorText());
        return false;
    }
    process_ = OwnedHandle(pi.hProcess);
    const OwnedHandle thread(pi.hThread);
    pid_ = pi.dwProcessId;
    std::string why;
    job_ = MakeJob(why);
    if (job_ && AssignProcessToJobObject(job_.Get(), process_.Get())) {
        inJob_ = true;
    } else {
        if (job_) why = Utils::SystemErrorText();
        job_.Reset();
        dbg::WriteLn(Pid() + " engine not held in a job (" + why + "): waiting for the engine's process only");
    }
    ResumeThread(thread.Get());
    return true;
}

void EngineProcess::ProcessesNeedingFolders(const std::vector<std::string>& folderForms, HandleSet& found) const {
    constexpr DWORD kMaxIds = 512;
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[kMaxIds - 1];
    } ids = {};
    // A list longer than the room gives ERROR_MORE_DATA with the room filled:
    // the rest is seen on a later round, when some of these have ended.
    if (!QueryInformationJobObject(job_.Get(), JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr) &&
        GetLastError() != ERROR_MORE_DATA) {
        dbg::WriteLn(Pid() + " the engine's job cannot be read: " + Utils::SystemErrorText());
        return;
    }
    const DWORD n = ids.list.NumberOfProcessIdsInList < kMaxIds ? ids.list.NumberOfProcessIdsInList : kMaxIds;
    for (DWORD i = 0; i < n && !found.Full(); ++i) {
        const DWORD pid = DWORD(ids.list.ProcessIdList[i]);
        if (pid == pid_) continue;  // the engine itself has ended
        const std::string image = ProcessViewer::ImagePathOfProcess(pid);
        if (image.empty() || !InsideAny(image, folderForms)) continue;
        const HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (!h) continue;
        dbg::WriteLn(Pid() + " waiting for " + image + " (" + std::to_string(pid) + "), started by the engine");
        found.h[found.count++] = h;
    }
}

void EngineProcess::WaitForEnd(const std::vector<std::string>& folders, DWORD afterEndMs) {
    if (!process_) return;
    const HANDLE engine = process_.Get();
    const bool ended = WaitServingQueue(&engine, 1, INFINITE) == 0;
    endedAt_ = GetTickCount64();
    if (!ended || !inJob_) return;
    const std::vector<std::string> forms = FolderForms(folders);
    // Each round waits for the processes that still need the files; when one
    // ends, the job is read again, since it may have started another first.
    for (;;) {
        const ULONGLONG spent = GetTickCount64() - endedAt_;
        const DWORD left = afterEndMs == INFINITE ? INFINITE : spent >= afterEndMs ? 0 : DWORD(afterEndMs - spent);
        HandleSet waiting;
        ProcessesNeedingFolders(forms, waiting);
        if (waiting.count == 0) return;
        if (WaitServingQueue(waiting.h, waiting.count, left) >= 0) continue;
        if (afterEndMs != INFINITE)
            dbg::WriteLn(Pid() + " processes the engine started still need its folder " +
                         std::to_string(afterEndMs / 1000) + " s after its end: the run goes on");
        return;
    }
}

bool EngineProcess::Holds(DWORD pid) const {
    if (pid == 0 || !process_) return false;
    if (pid == pid_) return true;
    if (!inJob_) return false;
    const OwnedHandle other(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    BOOL in = FALSE;
    return other && IsProcessInJob(other.Get(), job_.Get(), &in) && in;
}

int EngineProcess::ExitCode() const {
    DWORD code = 0;
    if (!process_ || !GetExitCodeProcess(process_.Get(), &code)) return 0;
    return int(code);
}

}  // namespace Setup
