#include <windows.h>

#include <cstring>
#include <cwchar>
#include <optional>

#include "net/Signature.h"
#include "setup/DescriptorKeys.h"
#include "setup/EngineRun_win.h"
#include "setup/SetupHost.h"
#include "setup/SetupRun_win.h"
#include "setup/PackageInfo.h"
#include "setup/UnPack.h"
#include "ui/KMsgBox.h"
#include "util/WideText_win.h"
#include "util/AgentLog.h"
#include "util/Files.h"
#include "util/KDebug.h"
#include "util/PrivateFiles_win.h"
#include "util/UserRights_win.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"

namespace Setup {
namespace {

namespace DK = DescriptorKeys;

// A window that shows nothing, for code that runs before the program has
// handed its own (and for tests).
class NoWindow final : public WindowHost {
public:
    void SetLabel(const std::string&, const std::string&, int, int) override {}
    void Progress(Bars, uint32_t, uint32_t, uint32_t) override {}
    void ProgressSteps(uint32_t) override {}
    void Show() override {}
    void Hide() override {}
    void ShowActivityBar() override {}
    uintptr_t Handle() override { return 0; }
    uint32_t CloseRequests() override { return 0; }
};

// The setup's own state: what the program handed down, and the private
// folder of the runs.
struct SetupState {
    Program program;
    WindowHost* window = nullptr;
    std::string tempFolder;  // made on first use by a setup run
    Result tempFailure;      // why no folder could be made, when none could
    std::optional<Files::FolderHold> tempHold;  // keeps it in place until it is removed
    bool running = false;    // extraction or engine under way in that folder
} g_setup;

constexpr const char* kDefaultButtons = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

int RandomNumber(int low, int high) { return static_cast<int>(Utils::RandomInRange(low, high)); }

std::string WithoutSlash(std::string s) {
    while (s.size() > 3 && s.back() == '\\') s.pop_back();
    return s;
}

uint32_t ClusterSize(const std::string& folder) {
    DWORD spc = 0, bps = 0, freeClusters = 0, total = 0;
    const std::string root = folder.substr(0, 3);
    if (!GetDiskFreeSpaceW(Utils::Utf8ToWide(root).c_str(), &spc, &bps, &freeClusters, &total)) return 0;
    return spc * bps;
}

int64_t FreeBytes(const std::string& folder) { return int64_t(Files::FreeSpace(folder)); }

bool EnoughSpace(const std::string& folder, const PackageInfo& info) {
    return int64_t(info.SpaceNeed(ClusterSize(folder))) < FreeBytes(folder) && Files::DirectoryExists(folder);
}

bool IsFixedDrive(char letter) {
    const std::string root = std::string(1, letter) + ":\\";
    return GetDriveTypeA(root.c_str()) == DRIVE_FIXED;
}

// The drive with the most room among C, D and E, found once per run. A
// folder made there lies directly in the drive's root ("X:\TEMP_<number>").
// A drive with an X:\TEMP already is passed over: that folder may be another
// user's, who could move what is made inside it. So is a volume that keeps
// no access lists (FAT), where a private folder is not private.
struct RoomierDrive {
    bool searched = false;
    std::string root;  // "D:\TEMP", the base of the folder's name; empty when the temp drive is best
} g_roomier;

bool KeepsAccessLists(const std::string& root) {
    DWORD flags = 0;
    return GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_PERSISTENT_ACLS);
}

bool FindRoomierDrive() {
    if (g_roomier.searched) return !g_roomier.root.empty();
    g_roomier.searched = true;
    int64_t noted[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const char letter = char('C' + i);
        const std::string root = std::string(1, letter) + ":\\", temp = root + "TEMP";
        if (!IsFixedDrive(letter) || !KeepsAccessLists(root) || Files::DirectoryExists(temp)) continue;
        // the drive takes a folder and a file: probed in a private folder of our own
        Files::FolderHold probe;
        if (!probe.Create(temp)) continue;
        const std::string file = temp + "\\~aa.tmp";
        Files::WriteFileData(file, "aa", 0, false);
        if (Files::FileExists(file)) noted[i] = FreeBytes(temp);
        probe.Release();
        Files::DeleteTree(temp, true);
    }
    const std::string tempDrive = Utils::UpperCase(Files::TempFolder(true).substr(0, 1));
    char best = tempDrive.empty() ? 'C' : tempDrive[0];
    int64_t bestBytes = 0;
    for (int i = 0; i < 3; ++i)
        if (noted[i] > bestBytes) {
            best = char('C' + i);
            bestBytes = noted[i];
        }
    if (tempDrive.empty() || best != tempDrive[0]) g_roomier.root = std::string(1, best) + ":\\TEMP";
    return !g_roomier.root.empty();
}

// True to go on. shortOfSpace tells whether the question was the one about
// limited free space (No then means "not enough space", not "cancelled").
bool ConfirmTempSpace(const std::string& folder, const PackageInfo& info, bool& shortOfSpace) {
    const char drive = folder.empty() ? 'C' : folder[0];
    const uint64_t need = info.SpaceNeed(ClusterSize(folder));
    const int64_t freeBytes = FreeBytes(folder);  // once: the question and the answer's meaning agree
    shortOfSpace = int64_t(need) >= freeBytes;
    SpaceTexts t;
    t.s2 = info.LanguageString("s2", "Kelpix will extract files to your Temp Drive (<DRIVE>)<P>");
    t.s3 = info.LanguageString("s3", "Limited Free Space on your Temp Drive! (<DRIVE>)<P>");
    t.s4 = info.LanguageString("s4", "<P>Estimated space required on your Temp drive is: <T>  <SPACE_REQ> MB<P>");
    t.s5 = info.LanguageString("s5", "Free space available on your Temp drive is: <T>  <SPACE_AVAIL> MB<P>");
    t.s6 = info.LanguageString("s6", "<P>Continue with Setup?<P>");
    const std::string text =
        SpaceQuestion(info.Flag(Package::kFlagAlwaysShowTempNote), need, freeBytes, drive, t);
    if (text.empty()) return true;
    return KMsgBox::ConfirmYesNo(KMsgBox::kOwnerWithHeading, text, info.LanguageString("Confirm", "Confirm"), 0, info.Charset(),
                                 info.LanguageString("BtnText", kDefaultButtons));
}

// What extraction needs of the stub window. A close request that arrives
// while extraction runs cancels it. In the foreground the window appears only
// once extraction has run for a moment: a small setup is unpacked before a
// window could be read, and does not flash one.
class StubHost : public ExtractHost {
public:
    explicit StubHost(bool foreground)
        : closeRequestsAtStart_(Window().CloseRequests()), foreground_(foreground), started_(GetTickCount()) {}
    bool CloseRequested() override { return Window().CloseRequests() != closeRequestsAtStart_; }
    ~StubHost() override { ShowSteps(true); }
    void ProgressRange(uint32_t max) override {
        ShowSteps(true);
        Window().Progress(Bars::Start, max, 1, 0);
    }
    // Small files come by the hundred a second: the bars are updated (and
    // repainted) a few times a second, not once a file.
    void ProgressStep() override {
        ++pendingSteps_;
        ShowSteps(false);
    }
    // The queue is served every few milliseconds, not after every piece of
    // every small file: the window stays as responsive and the files come faster.
    void Pump() override {
        const DWORD now = GetTickCount();
        if (now - lastPump_ < kPumpEveryMs) return;
        lastPump_ = now;
        ShowWindowWhenDue(now);
        Utils::YieldX(0);
    }
    void Wait(uint32_t ms) override {
        ShowSteps(true);
        Utils::Wait(ms);
    }
    bool ConfirmOkCancel(const std::string& caption, const std::string& text, int charset,
                         const std::string& buttons) override {
        ShowWindowNow();  // a disk prompt comes with the progress it interrupts
        ShowSteps(true);
        return KMsgBox::ConfirmOkCancel(KMsgBox::kOwnerWithHeading, text, caption, charset, buttons);
    }
    void ShowError(const std::string& caption, const std::string& text, int charset,
                   const std::string& buttons) override {
        KMsgBox::ShowErrorMsg(KMsgBox::kOwnerWithHeading, text, caption, charset, buttons);
    }
    void SuppressAutoPlay() override {
        Utils::SetAutoPlaySuppression(true);
        KMsgBox::SetAutoPlayMessage(Utils::AutoPlayMessageId());
    }
    void EjectCD(const std::string& path) override { Files::EjectCD(path); }

private:
    static constexpr DWORD kPumpEveryMs = 10;
    static constexpr DWORD kShowEveryMs = 40;
    static constexpr DWORD kWindowAfterMs = 300;

    void ShowWindowWhenDue(DWORD now) {
        if (foreground_ && !shown_ && now - started_ >= kWindowAfterMs) ShowWindowNow();
    }
    void ShowWindowNow() {
        if (!foreground_ || shown_) return;
        shown_ = true;
        Window().Show();
    }

    void ShowSteps(bool now) {
        if (pendingSteps_ == 0) return;
        const DWORD t = GetTickCount();
        if (!now && t - lastShown_ < kShowEveryMs) return;
        Window().ProgressSteps(pendingSteps_);
        pendingSteps_ = 0;
        lastShown_ = t;
    }

    const uint32_t closeRequestsAtStart_;
    const bool foreground_;
    const DWORD started_;
    bool shown_ = false;
    uint32_t pendingSteps_ = 0;
    DWORD lastShown_ = 0, lastPump_ = 0;
};

// A run in progress owns its folder: a close request leaves the folder to the
// run, which removes it once extraction and engine are done.
class RunGuard {
public:
    RunGuard() : previous_(g_setup.running) { g_setup.running = true; }
    ~RunGuard() { g_setup.running = previous_; }
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

private:
    const bool previous_;
};

// A shortcut file named by the installed descriptor: only a real ".lnk" file
// is removed, never what a link points at.
void RemoveShortcut(const std::string& path) {
    if (path.empty() || !Utils::EndsWith(".lnk", path, true)) return;
    const DWORD attrs = Files::Attributes(path);
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return;
    Files::RemoveFile(path);
}

bool FolderIsEmpty(const std::string& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(Utils::Utf8ToWide(WithoutSlash(folder) + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return true;
    bool empty = true;
    do {
        empty = !std::wcscmp(fd.cFileName, L".") || !std::wcscmp(fd.cFileName, L"..");
    } while (empty && FindNextFileW(h, &fd));
    FindClose(h);
    return empty;
}

// A folder a program has just left can stay in use for a moment after the
// program has ended: a console engine's console closes after it, and held the
// engine's working folder until then. Once its files are gone the empty folder
// is tried again until it goes or a few seconds have passed; a folder whose
// files stay in use (the spanned restart's running copy) is left at once.
void RemoveFolderWhenFree(const std::string& folder) {
    constexpr DWORD kLimitMs = 5000, kLookAgainMs = 20;
    const DWORD start = GetTickCount();
    while (!Files::DeleteTree(folder, true) && Files::DirectoryExists(folder)) {
        if (!FolderIsEmpty(folder) || GetTickCount() - start >= kLimitMs) {
            dbg::WriteLn(Pid() + " " + folder + " not removed: in use");
            return;
        }
        WaitServingQueue(nullptr, 0, kLookAgainMs);
    }
}

// An unattended run (/hide: no one at the screen to close what the engine
// left open) waits at most this long past the engine's end, for the
// processes it started from its folder and for its dialogs together. An
// engine's last dialog is closed by its own code within seconds; ten minutes
// cover a slow machine, and a run nobody watches still ends.
constexpr DWORD kUnattendedAfterEngineMs = 10 * 60 * 1000;

// The engine's dialogs may outlive its process: they go when their window
// does, which is looked for again whenever the process holding it ends or a
// short while has passed. Only a window of the engine's own processes (its
// job) counts: any program of the user can make a window of the class, and
// one outside the job is passed over. limitMs bounds the wait from the
// engine's end (INFINITE: none).
void WaitForEngineDialogs(const std::string& dialogClass, const EngineProcess& engine, DWORD limitMs) {
    constexpr DWORD kLookAgainMs = 50;
    bool foreignSeen = false;
    for (;;) {
        DWORD holder = 0;
        for (HWND w = FindWindowExA(nullptr, nullptr, dialogClass.c_str(), nullptr); w && !holder;
             w = FindWindowExA(nullptr, w, dialogClass.c_str(), nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (engine.Holds(pid)) holder = pid;
            else if (!foreignSeen) {
                foreignSeen = true;
                dbg::WriteLn(Pid() + " a window of " + dialogClass + " made by process " + std::to_string(pid) +
                             " outside the engine's job is not waited for");
            }
        }
        if (!holder) return;
        DWORD wait = kLookAgainMs;
        if (limitMs != INFINITE) {
            const ULONGLONG spent = GetTickCount64() - engine.EndedAt();
            if (spent >= limitMs) {
                const std::string line = "The engine's dialog (process " + std::to_string(holder) + ") is still open " +
                                         std::to_string(limitMs / 1000) + " s after the engine ended: the run goes on";
                dbg::WriteLn(Pid() + " " + line);
                AgentLog(line);
                return;
            }
            if (limitMs - spent < wait) wait = DWORD(limitMs - spent);
        }
        const OwnedHandle process(OpenProcess(SYNCHRONIZE, FALSE, holder));
        const HANDLE h = process.Get();
        WaitServingQueue(&h, process ? 1 : 0, wait);
    }
}

// A package run in progress: what its steps hand on to each other.
struct PackageRun {
    PackageRun(const std::string& package, const std::string& agent, const std::string& extra, bool shown)
        : info(package),
          packagePath(package),
          agentName(agent),
          extraArgs(extra),
          foreground(shown),
          buttons(info.LanguageString("BtnText", kDefaultButtons)),
          errorCaption(info.LanguageString("Error", "Error")) {}

    const PackageInfo info;  // the package's record and texts
    const std::string packagePath, agentName, extraArgs;
    const bool foreground;  // shown and asking; false for a hidden run
    const std::string buttons, errorCaption;

    std::string target;            // the folder extracted into
    std::string altFolder;         // made on a roomier drive for this run, removed at its end
    Files::FolderHold altHold;     // holds altFolder from its making to its removal
    std::optional<StubHost> host;  // the window as extraction sees it, from its start to the run's end
    std::string engineEntry;       // the engine the package names, with its arguments

    EngineLaunch launch;
    std::string engineFolder;            // the engine's working folder
    uint32_t threadId = 0;               // the mark of the engine's dialogs and atom
    std::string atomName;                // removed by the engine to signal success
    std::optional<EngineProcess> engine;
    bool engineStarted = false;

    RunEnd end = RunEnd::EngineRan;
    int engineCode = 0;
    bool succeeded = false;  // the engine signalled success
};

// The label and, when the package asks for it, the activity bar.
void ShowExtracting(const PackageRun& run) {
    if (run.info.Flag(Package::kFlagActivityBar)) Window().ShowActivityBar();
    Window().SetLabel(run.info.LanguageString("s1", "Extracting Files..."), run.info.FontName(), run.info.Charset(),
                      run.info.FontSize());
}

// The folder given, or a new one on a roomier drive when the package does not
// fit where it is.
void PickFolder(PackageRun& run, const std::string& targetFolder) {
    run.target = targetFolder;
    if (!EnoughSpace(run.target, run.info) && FindRoomierDrive()) {
        run.altFolder = Files::CreateNumberedPrivateFolder(g_roomier.root + "_", run.altHold).Value();
        if (!run.altFolder.empty()) run.target = run.altFolder;
    }
    dbg::WriteLn(std::string("========= ForegroundOp=") + (run.foreground ? "TRUE" : "FALSE") + " ==========");
}

// The folder about to be extracted into is still the one this run holds:
// its name leads to the held folder itself, not through a link and not to a
// folder put in its place. The hold denies renaming it; this guards the name
// once more before anything is written there. A folder with no hold is not
// taken.
bool TargetStillHeld(PackageRun& run) {
    const Files::FolderHold* hold = nullptr;
    if (!run.altFolder.empty() && run.target == run.altFolder) hold = &run.altHold;
    else if (g_setup.tempHold && run.target == g_setup.tempFolder) hold = &*g_setup.tempHold;
    const Result same = hold ? hold->StillNamed()
                             : Result::Failed(run.target + ": the private folder was replaced after it was made", 0,
                                              "it is not held");
    if (same) return true;
    dbg::WriteLn(Pid() + " " + same.Text());
    KMsgBox::ShowErrorMsg(KMsgBox::kOwnerWithHeading, Files::ShownPath(run.target) + "<P><P>" + same.Text(),
                          run.errorCaption, run.info.Charset(), run.buttons);
    run.end = RunEnd::WriteFailed;
    return false;
}

// True to extract: there is a folder of our own, and in the foreground the
// user did not decline the temp drive note.
bool MayExtract(PackageRun& run) {
    if (run.target.empty()) {
        // no folder of our own to extract into: never fall back to a relative path
        KMsgBox::ShowErrorMsg(KMsgBox::kOwnerWithHeading,
                              Files::ShownPath(Files::TempFolder(false)) + "<P><P>Unable to create Directory!<P><P>" +
                                     g_setup.tempFailure.Detail(), run.errorCaption, run.info.Charset(), run.buttons);
        run.end = RunEnd::WriteFailed;
        return false;
    }
    bool shortOfSpace = false;
    if (run.foreground && !ConfirmTempSpace(run.target, run.info, shortOfSpace)) {
        run.end = shortOfSpace ? RunEnd::NoSpace : RunEnd::Cancelled;
        return false;
    }
    return TargetStillHeld(run);
}

// Unpacks the package into the folder. True when its engine is to run.
bool Extract(PackageRun& run) {
    ExtractInputs in;
    in.firstVolume = run.packagePath;
    // the Y_ copy's own record (the first-disk program's) binds every volume, .001 included
    if (g_setup.program.yCopy) in.boundBy = g_setup.program.ownPath;
    in.targetFolder = run.target;
    in.agentName = run.agentName;
    in.promptText = run.info.LanguageString("s8", in.promptText);
    in.promptCaption = run.info.LanguageString("Attention", "Attention");
    in.errorCaption = run.errorCaption;
    in.buttonList = run.buttons;
    in.charset = run.info.Charset();
    in.unattended = KMsgBox::Unattended();
    run.host.emplace(run.foreground);  // close requests count from here on
    in.forcePrompt = Utils::ReadRegistryValue("HKEY_CURRENT_USER\\Software\\Torvanel\\Kelpix\\SpanDisk", "ForcePrompt",
                                              "0", Utils::RegistryView64()) == "1";
    const ExtractResult x = ExtractPackage(in, *run.host);
    if (!x.damage) dbg::WriteLn("Package: " + x.damage.Text());
    run.end = EndOfExtraction(x);
    run.engineEntry = x.engineEntry;
    if (run.end == RunEnd::Cancelled) Window().Hide();
    return run.end == RunEnd::EngineRan;
}

// Starts the engine the package names in the folder it was unpacked into,
// with the atom it removes to signal success. The window goes either way.
void StartEngine(PackageRun& run) {
    const Program& s = g_setup.program;
    EngineRequest r;
    SplitEngineEntry(run.engineEntry, r.engineName, r.packageArgs);
    // the package's texts become UTF-8 here, where they meet the folder and
    // the command line (both UTF-8)
    r.engineName = Files::PackageNameToPath(r.engineName);
    r.packageArgs = Files::PackageNameToPath(r.packageArgs);
    r.folder = WithoutSlash(run.target);
    r.userArgs = run.extraArgs;
    r.threadId = GetCurrentThreadId();
    r.ownPath = s.ownPath;
    r.autoUpdateProgram = s.autoUpdate;
    r.visible = run.foreground;
    r.systemFolder = Files::SystemFolder(false);
    run.launch = AssembleEngineLaunch(r);
    run.engineFolder = r.folder;
    run.threadId = r.threadId;

    dbg::WriteLn(Pid() + " ==== WinExec(Engine.exe) >>" + run.launch.commandLine + "<<");
    run.atomName = EngineAtomName(run.threadId);
    GlobalAddAtomA(run.atomName.c_str());
    std::string error;
    run.engine.emplace();
    run.engineStarted = run.engine->Start(run.launch, run.engineFolder, run.foreground, error);
    if (!run.engineStarted) dbg::WriteLn(Pid() + " engine not started: " + error);
    Window().Hide();
}

// Waits for the engine, for what it started that still needs the folder, and
// for its dialogs; then tells whether it signalled success.
void WaitForEngine(PackageRun& run) {
    const DWORD limit = KMsgBox::Unattended() ? kUnattendedAfterEngineMs : INFINITE;
    if (run.engineStarted) {
        run.engine->WaitForEnd({run.engineFolder, Files::TempFolder(false)}, limit);
        run.engineCode = run.engine->ExitCode();
        WaitForEngineDialogs(kDialogClass + ThreadMark(run.threadId), *run.engine, limit);
    }
    const ATOM atom = GlobalFindAtomA(run.atomName.c_str());
    if (atom) GlobalDeleteAtom(atom);
    run.succeeded = run.engineStarted && EngineSucceeded(run.launch.installerPackage, atom == 0, run.engineCode);
    if (!run.engineStarted) run.end = RunEnd::EngineNotStarted;
    run.engine.reset();  // its process and job handles are closed
}

void ReportDamage(const PackageRun& run) {
    if (run.end != RunEnd::Damaged) return;
    KMsgBox::ShowErrorMsg(
        KMsgBox::kOwnerWithHeading, run.info.LanguageString("s7", "Bad CRC!<P>This indicates that your setup file might be corrupted..."),
        run.errorCaption, run.info.Charset(), run.buttons);
}

// The last progress steps shown, the exit code told, and a folder made on a
// roomier drive removed.
RunOutcome CleanUp(PackageRun& run) {
    run.host.reset();
    const RunOutcome outcome{run.succeeded, ExitCodeFor(run.end, run.engineCode)};
    const std::string line = std::string("Setup run: ") + RunEndName(run.end) + ", exit code " + std::to_string(outcome.exitCode);
    dbg::WriteLn(Pid() + " " + line);
    AgentLog(line);
    run.altHold.Release();
    if (!run.altFolder.empty()) RemoveFolderWhenFree(run.altFolder);
    return outcome;
}

}  // namespace

void Attach(const Program& program, WindowHost& window) {
    g_setup.program = program;
    g_setup.window = &window;
}

const Program& AttachedProgram() { return g_setup.program; }

WindowHost& Window() {
    static NoWindow none;
    return g_setup.window ? *g_setup.window : none;
}

void* StartProgram(const std::string& path, std::string commandLine, bool visible) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = WORD(visible ? SW_SHOW : SW_HIDE);
    PROCESS_INFORMATION pi = {};
    std::wstring line = Utils::Utf8ToWide(commandLine);
    if (!CreateProcessW(Utils::Utf8ToWide(path).c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

std::string SetupTempFolder() {
    const Program& s = g_setup.program;
    std::string& folder = g_setup.tempFolder;
    if (!folder.empty()) return folder;
    // The spanned restart's Y_ copy lies in the folder its first level made
    // for it: it extracts there.
    if (s.yCopy) {
        folder = WithoutSlash(s.ownFolder);
        g_setup.tempHold.emplace(folder);
        return folder;
    }
    // Every other run makes a folder of its own under a name no other run
    // has; an existing folder is never taken over or removed.
    const std::string temp = WithoutSlash(Files::TempFolder(false));
    // a temporary folder that cannot be made is the cause the user is shown
    const Result tree = Files::CreateFolderTree(temp);
    if (!tree) g_setup.tempFailure = tree;
    const uint32_t dosTime = Files::FileDosTime(s.ownPath);
    for (int attempt = 0; attempt < 50 && folder.empty(); ++attempt) {
        const std::string name = SetupTempFolderName(temp, dosTime, uint32_t(RandomNumber(10000, 99999)));
        const Result made = g_setup.tempHold.emplace().Create(name);  // made and held in one step
        if (made) folder = name;
        else if (tree) g_setup.tempFailure = made;
    }
    if (folder.empty()) g_setup.tempHold.reset();
    if (folder.empty()) dbg::WriteLn("SetupTempFolder: no folder could be made: " + g_setup.tempFailure.Text());
    return folder;
}

void RemoveSetupTempFolder() {
    // A close request during a run waits: the run removes its folder itself
    // once extraction and engine are done.
    if (g_setup.running) return;
    const std::string& folder = g_setup.tempFolder;
    g_setup.tempHold.reset();
    if (!folder.empty() && Files::DirectoryExists(folder)) RemoveFolderWhenFree(folder);
}

void ForgetSetupTempFolder() { g_setup.tempFolder.clear(); }

InstalledShortcuts ReadInstalledShortcuts(const std::string& installedDescriptor) {
    InstalledShortcuts links;
    links.startUp = Utils::ReadIniString(installedDescriptor, DK::kUnInstall, DK::kStartUpLink, "");
    links.check = Utils::ReadIniString(installedDescriptor, DK::kUnInstall, DK::kCheckForNewUpdateLink, "");
    return links;
}

void RemoveShortcutsAsked(const InstalledShortcuts& links, const std::string& publishedDescriptor) {
    if (Utils::ReadIniString(publishedDescriptor, DK::kNewSetup, DK::kRemoveStartUpShortcut, "0") == "1")
        RemoveShortcut(links.startUp);
    if (Utils::ReadIniString(publishedDescriptor, DK::kNewSetup, DK::kRemoveCheckForNewUpdateShortcut, "0") == "1")
        RemoveShortcut(links.check);
}

namespace {

// A published descriptor is a page of keys: anything larger is not one.
constexpr uint64_t kDescriptorLimit = 64 * 1024;

bool PlainEntry(const std::string& path, bool folder) {
    const DWORD a = Files::Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_REPARSE_POINT) &&
           bool(a & FILE_ATTRIBUTE_DIRECTORY) == folder;
}

// What the agent hands an update setup it starts: the installed descriptor to
// record the update in, and the published descriptor the engine gets. Both
// lie where the user's programs may name or write anything; the setup takes
// a copy of the published one into its own private folder and records the
// update only in an installed descriptor it has checked.
struct AgentMarks {
    bool autoUpdate = false;
    std::string installed;      // the installed descriptor, when checked
    std::string publishedCopy;  // the setup's own copy of the published descriptor
    InstalledShortcuts links;   // as the installed descriptor named them before the run
};

// The installed descriptor is the one of this setup's product: named as this
// package names it, with the product's auto-update program (of the same
// update token) beside it, no link on the way, and in a folder the user's
// unelevated programs cannot write. False, with the reason, for any other.
bool InstalledDescriptorUsable(const std::string& path, std::string& why) {
    const PackageInfo& own = *AttachedProgram().own;
    const std::string folder = Files::FolderPart(path);
    bool ownOk = false;
    const std::string token = own.UpdateToken(&ownOk);
    if (folder.empty() || !Utils::SameText(own.DescriptorPath(folder), path)) {
        why = "not the descriptor this package names";
    } else if (!PlainEntry(path, false) || !PlainEntry(WithoutSlash(folder), true)) {
        why = "missing, or reached through a link";
    } else if (!ownOk || token.empty()) {
        why = "this package has no update token";
    } else {
        bool ok = false;
        const std::string agent = folder + Files::PackageNameToPath(own.AgentName());
        if (!PlainEntry(agent, false) || PackageInfo(agent).UpdateToken(&ok) != token || !ok) {
            why = "no auto-update program of this product beside it";
        } else if (Files::UnelevatedUserReach(path, false, &why) == Files::UserReach::Changes ||
                   Files::UnelevatedUserReach(WithoutSlash(folder), true, &why) == Files::UserReach::Changes) {
            // why says what the user's programs may change
        } else {
            return true;
        }
    }
    return false;
}

// Takes the agent's marks out of the arguments and puts the setup's own copy
// of the published descriptor in their place.
AgentMarks TakeAgentMarks(std::string& args, const std::string& folder) {
    AgentMarks m;
    std::string installed, published;
    const bool hasInstalled = TakeSwitch(args, "/InstalledInfoFile=", installed);
    m.autoUpdate = Utils::HasSwitch(" " + args, "/AutoUpdateProg");
    if (!m.autoUpdate) return m;
    if (TakeSwitch(args, "/OriginalInfoFile=", published)) {
        std::string data;
        const std::string copyFolder = WithoutSlash(folder) + "\\_info";
        const std::string copy = copyFolder + "\\" + Files::FileNamePart(published);
        // read once, bounded, and written new where only this run writes
        if (!folder.empty() && !Files::FileNamePart(published).empty() &&
            Files::ReadBounded(published, kDescriptorLimit, data) && Files::CreateFolder(copyFolder) &&
            Files::WriteNewFile(copy, data)) {
            m.publishedCopy = copy;
            args = Utils::Trim("/OriginalInfoFile=\"" + copy + "\" " + args);
        } else {
            dbg::WriteLn(Pid() + " Published descriptor not taken: " + published);
        }
    }
    std::string why;
    if (hasInstalled && InstalledDescriptorUsable(installed, why)) {
        m.installed = installed;
        m.links = ReadInstalledShortcuts(installed);
    } else if (hasInstalled) {
        dbg::WriteLn(Pid() + " Installed descriptor not written: " + installed + ": " + why);
    }
    return m;
}

// The version the checked installed descriptor records; -1 when there is no
// checked descriptor or it names none.
int64_t InstalledVersion(const AgentMarks& m) {
    if (m.installed.empty()) return -1;
    const std::string text = Utils::ReadIniString(m.installed, DK::kOriginalSetup, DK::kVersionOriginal, "");
    const int64_t v = Utils::StrToInt64Def(text, -1);
    return v < 0 ? -1 : v;
}

// After the update's engine succeeded: the version its own package installs
// goes into the installed descriptor, and the shortcuts the offer asks to
// remove go. Nothing the descriptors say is recorded: the published copy is
// the server's word, and the agent keeps the offer's stamp in its own state.
void RecordUpdate(const AgentMarks& m, const UpdateVersion& version) {
    if (m.installed.empty()) return;
    if (version.record >= 0)
        Utils::WriteIniString(m.installed, DK::kOriginalSetup, DK::kVersionOriginal, std::to_string(version.record));
    if (!m.publishedCopy.empty()) RemoveShortcutsAsked(m.links, m.publishedCopy);
    dbg::WriteLn(Pid() + " Update recorded in " + m.installed + ": " +
                 (version.record >= 0 ? "version " + std::to_string(version.record) : "no version (" + version.why + ")"));
}

}  // namespace

RunOutcome ExtractAndRun(const std::string& targetFolder, const std::string& packagePath,
                         const std::string& agentName, const std::string& extraArgs, bool foregroundOp) {
    RunGuard guard;
    // a run in the background waits on no box: its refusals end it with their code
    const KMsgBox::UnattendedScope unattended(!foregroundOp);
    PackageRun run(packagePath, agentName, extraArgs, foregroundOp);
    ShowExtracting(run);
    PickFolder(run, targetFolder);
    if (MayExtract(run) && Extract(run)) {
        StartEngine(run);
        WaitForEngine(run);
    }
    ReportDamage(run);
    return CleanUp(run);
}

// A signed setup whose signature no longer matches its bytes was changed
// after signing: it refuses as a damaged package does. An unsigned setup, or
// one whose signer is merely not trusted here, runs as before.
bool ChangedAfterSigning(const PackageInfo& own) {
    const Program& s = g_setup.program;
    if (!Signature::ChangedAfterSigning(Signature::Check(s.ownPath))) return false;
    const std::string text = "<B>Setup File Refused!</B><P><P>" + Files::ShownPath(Files::FileNamePart(s.ownPath)) +
                             ": the setup file was changed after signing.";
    dbg::WriteLn(Pid() + " " + s.ownPath + ": the setup file was changed after signing");
    KMsgBox::ShowErrorMsg(KMsgBox::kOwnerWithHeading, text, own.LanguageString("Error", "Error"), own.Charset(), own.LanguageString("BtnText", kDefaultButtons));
    return true;
}

// What a setup unpacks is its own held file. Only the restart of a spanned
// setup (the Y_ copy its first level made) unpacks another: the first data
// volume its first level named, which extraction then holds to the digest its
// own record carries. Anyone may start a signed setup with any switch (the
// consent prompt shows the publisher, not the switches): no other run lets
// its command line name a package.
std::string PackageToUnpack(const Program& s) {
    const std::string named = Utils::GetSwitch("/SpanDiskFName1=", "");
    if (named.empty()) return s.ownPath;
    if (s.yCopy) return named;
    dbg::WriteLn(Pid() + " /SpanDiskFName1= ignored: only a spanned setup's restart unpacks another file");
    return s.ownPath;
}

int RunSetup() {
    const Program& s = g_setup.program;
    const PackageInfo& own = *s.own;
    const std::string agent = own.CreateAgentCopy() ? own.AgentName() : "";
    // A hidden setup is started by a deployment tool, a script or the agent,
    // with nobody at the screen: no box may wait for an answer.
    const bool hidden = Utils::HasSwitch("/hide") || own.Hidden();
    KMsgBox::SetUnattended(hidden);
    if (ChangedAfterSigning(own)) return kExitDamaged;
    if (own.IsWebSetup()) {
        int exitCode = 0;
        {
            RunGuard guard;  // the download and the run own the folder until they end
            exitCode = RunWebBranch(agent);
        }
        RemoveSetupTempFolder();
        return exitCode;
    }
    const std::string package = PackageToUnpack(s);
    std::string args = s.commandTail;
    const AgentMarks marks = TakeAgentMarks(args, SetupTempFolder());
    UpdateVersion version;
    if (marks.autoUpdate) {
        version = DecideUpdateVersion(own.ProductVersion(), InstalledVersion(marks));
        if (!version.run) {
            const std::string line = "Setup run: update refused: " + version.why + ", exit code " +
                                     std::to_string(kExitNotNewer);
            dbg::WriteLn(Pid() + " " + line);
            AgentLog(line);
            RemoveSetupTempFolder();
            return kExitNotNewer;
        }
    }
    const RunOutcome outcome = ExtractAndRun(SetupTempFolder(), package, agent, args, !hidden);
    int exitCode = outcome.exitCode;
    // Started by the agent (which passes its mark on to the engine), the exit
    // code is all the agent learns: 0 when the engine signalled success, else
    // never 0.
    if (marks.autoUpdate) {
        exitCode = outcome.succeeded ? 0 : exitCode != 0 ? exitCode : kExitUpdateFailed;
        if (outcome.succeeded) RecordUpdate(marks, version);
    }
    RemoveSetupTempFolder();
    return exitCode;
}

}  // namespace Setup
