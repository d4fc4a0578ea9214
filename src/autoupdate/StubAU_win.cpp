/*
 * Runs the update agent. Tick runs on each timer tick and asks AU::ShotTime whether to probe.
 * PerformShot fetches the published descriptor and asks GetOkToPerformAU whether an offer is due,
 * then takes either the inform path (download a token-checked text and show it) or the update path
 * (download, check token and signature, confirm, shut down the running program, run the setup,
 * optionally restart it). The module-wide Agent g carries the timer count, check level, test mode
 * and overrides between Tick, Command and these steps. Files2 wraps the installed and published
 * descriptor files, whose reads and writes go straight to disk.
 */
#include <windows.h>

#include <string>

#include "autoupdate/AUDecisions.h"
#include "autoupdate/Descriptors.h"
#include "autoupdate/InetHTTP.h"
#include "autoupdate/Signature.h"
#include "autoupdate/StubAU.h"
#include "autoupdate/TProgBar.h"
#include "folders/MacroProvider.h"
#include "stub/SetupRun_win.h"
#include "stub/StubState.h"
#include "stub/StubWin.h"
#include "stub/TGFileInfo.h"
#include "stub/WebSetup.h"
#include "ui/KMsgBox.h"
#include "ui/StubInformDlg.h"
#include "util/Files.h"
#include "util/FilesPlatform.h"
#include "util/KDebug.h"
#include "util/ProcessViewer_win.h"
#include "util/UtilsSys.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"

namespace StubAU {
namespace {

// Holds TestMode, TestModeDate and TestModeURL, read by QueryTestMode.
constexpr const char* kTestModeKey = "HKEY_CURRENT_USER\\Software\\Torvanel\\Kelpix\\AutoUpdate";
// The value also indexes kStatus in DownloadFileAU, which is why no kind is 0.
enum Kind { kInfo = 1, kUpdate = 2, kInform = 3 };

// The private-profile file behind a descriptor.
class FileIni : public AU::IniStore {
public:
    explicit FileIni(std::string path) : path_(std::move(path)) {}
    // Every call goes to the file, so a Write is seen by the next Read of any FileIni on the same
    // path.
    std::string Read(const std::string& s, const std::string& k, const std::string& d) override {
        return Utils::ReadIniString(path_, s, k, d);
    }
    void Write(const std::string& s, const std::string& k, const std::string& v) override {
        Utils::WriteIniString(path_, s, k, v);
    }

private:
    std::string path_;
};

struct Agent {
    // Starts at -3 so the first probe waits for the count to climb to 1: ticks take it to -2, -1,
    // 0 and then 1, probing on the fourth. /SleepX= sets another start, and command 31 lifts the
    // count to 1 at once.
    int32_t timerCount = -3;
    // 0 for timer-driven checks; 2 is set by command 31 with argument 2 and becomes 1 on the next
    // tick, a check the user asked for; after that tick's check it is 0 again.
    int checkLevel = 0;
    bool checkNow = false, probeAllowed = true, infoOnly = false;
    // Returned by command 7: 1 while the descriptor is fetched, 2 while a file downloads, 3 while
    // the setup runs, 0 between steps.
    int agentState = 0;
    bool testMode = false;
    std::string testLocation;
    // testTick and testQueried pace the registry reads of QueryTestMode.
    DWORD testTick = 0;
    bool testQueried = false;
    AU::AgentOverrides overrides;
    // Code and text of the last GetOkToPerformAU result, shown in developer mode when a user check
    // finds nothing.
    int lastOffer = 0;
    std::string lastOfferText;
} g;

std::string Pid() { return std::to_string(GetCurrentProcessId()); }
const char* TF(bool b) { return b ? "TRUE" : "FALSE"; }

const TGFileInfo& Own() { return *Stub().own; }
std::string InstalledPath() { return Own().DescriptorPath(Stub().ownFolder); }
std::string PublishedPath() { return Stub().ownFolder + Own().InfoFileName(); }

// Members are built in declaration order, so both FileIni objects exist before the descriptors
// built from them; the published descriptor also reads g.overrides.
struct Files2 {
    FileIni installedIni{InstalledPath()}, publishedIni{PublishedPath()};
    AU::InstalledDescriptor installed{installedIni};
    AU::PublishedDescriptor published{publishedIni, g.overrides};
};

// Wall-clock seconds as AU counts them, used for every probe and re-ask stamp.
int64_t Now() { return AU::ClockSeconds(Utils::NowParts()); }

// Reads the registry when forced, on the first call, or when more than 30 seconds passed; testTick
// is reset on every call, so the 30 seconds count from the last call, not from the last read.
bool QueryTestMode(bool forced) {
    const DWORD now = GetTickCount();
    if (forced || !g.testQueried || now - g.testTick > 30000) {
        const bool v64 = Utils::RegistryView64();
        const std::string mode = Utils::ReadRegistryValue(kTestModeKey, "TestMode", "0", v64);
        const std::string date = Utils::ReadRegistryValue(kTestModeKey, "TestModeDate", "", v64);
        g.testMode = AU::TestModeHolds(mode, date, Utils::ShortDate(Utils::NowParts()));
        g.testLocation = Utils::ReadRegistryValue(kTestModeKey, "TestModeURL", "", v64);
    }
    g.testQueried = true;
    g.testTick = now;
    return g.testMode;
}

// A drive letter such as "C:" or a "\\" UNC prefix marks a location on a disk or share rather than
// a web address.
bool LocalPath(const std::string& location) {
    return location.size() >= 2 && (location[1] == ':' || location.substr(0, 2) == "\\\\");
}

void ShowError(Files2& f, const std::string& text) {
    KMsgBox::ShowErrorMsg(0, text, f.installed.Caption("Error"), f.installed.CharSet(), f.installed.Buttons());
}
void ShowAttention(Files2& f, uintptr_t mode, const std::string& text) {
    KMsgBox::ShowAttentionMsg(mode, text, f.installed.Caption("Attention"), 0, f.installed.CharSet(),
                              f.installed.Buttons());
}
bool Confirm(Files2& f, uintptr_t mode, const std::string& text) {
    return KMsgBox::ConfirmYesNo(mode, text, f.installed.Caption("Confirm"), 0, f.installed.CharSet(),
                                 f.installed.Buttons());
}

// The token of a downloaded update or inform file must be the agent's own.
bool TokenMatches(int kind, const std::string& target) {
    bool ownOk = false;
    const std::string want = Own().UpdateToken(&ownOk);
    // Without a readable, non-empty token of its own the agent accepts no file.
    if (!ownOk || want.empty()) return false;
    // An update package has its token read by TGFileInfo; an inform file carries it in the token
    // line ReadTokenLine finds in its text.
    if (kind == kUpdate) {
        bool ok = false;
        const std::string got = TGFileInfo(target).UpdateToken(&ok);
        return ok && got == want;
    }
    std::string got, text;
    bool ok = false;
    Package::ReadTokenLine(Files::ReadWhole(target), got, text, &ok);
    return ok && got == want;
}

// Fetches fileName into the agent's folder. A local copy is tried first with a backslash path;
// only when it is missing and test mode is off is the same name fetched by HTTP with a slash path.
// An info file is kept in memory and written to the agent's folder whatever the outcome; update
// and inform files land on disk and must carry the agent's token. Returns true only for a
// complete, accepted file.
bool DownloadFileAU(const std::string& locationIn, const std::string& fileName, int kind, std::string& error) {
    Files2 f;
    bool ok = false;
    error.clear();
    // SafeFileName gives an empty name for one it refuses, which is handled below.
    const std::string name = AU::SafeFileName(fileName);
    // In test mode the registry location replaces the published one, and the web branch below is
    // skipped, so only a local test folder is read.
    const std::string location = g.testMode ? g.testLocation : locationIn;
    std::string path = location + "\\" + name;
    dbg::WriteLn(Pid() + " DownloadFileAU: " + path);
    AgentLog(std::string("TestMode=") + TF(g.testMode));
    AgentLog("Download START: " + path);
    // Only update downloads show the window, and not in a user check (checkLevel 1), where the
    // HTTP code gets the window handle instead.
    const bool show = kind == kUpdate && f.published.ConfirmBeforeDownload() && g.checkLevel != 1;
    if (show) StubWin::ShowWindow();
    // One label text key per kind; index 0 is unused.
    static const char* const kStatus[] = {"", "s31", "s32", "s33"};
    StubWin::SetLabel(f.installed.Text(kStatus[kind]), f.installed.FontName(), f.installed.CharSet(),
                      f.installed.FontSize());
    const std::string target = Stub().ownFolder + name;
    std::string content;
    if (name.empty()) {
        // a name that would leave the agent's folder, or none at all
        error = "Refused file name: " + fileName;
    } else if (Files::FileExists(path)) {
        // an earlier copy of the file is never taken for this one
        const bool sameFile = Utils::SameText(Files::ExcludeTrailingBackslash(location) + "\\" + name, target);
        if (kind != kInfo && !sameFile) DeleteFileA(target.c_str());
        if (kind == kInfo) {
            content = Files::ReadWhole(path);
        } else if (Files::FileSizeByName(path) > 0) {
            // the system copies it: an update of any size, never held in memory
            if (!sameFile && !CopyFileA(path.c_str(), target.c_str(), FALSE))
                error = target + " --- Unable to write file";
            else if (!sameFile)
                SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);  // not read-only like its source may be
            // With no byte stream to follow, the bar is stepped ten times, 300 ms apart, about
            // three seconds in all.
            if (show) {
                StubWin::Progress(0, 10, 1, 0);
                for (int i = 0; i < 10; ++i) {
                    StubWin::Progress(1, 0, 0, 0);
                    Utils::Wait(300);
                }
                StubWin::Progress(0, 0, 0, 0);
            }
        }
    } else {
        std::string connection;
        if (!g.testMode && InetHTTP::IsInternetConnected(connection)) {
            Utils::Wait(500);
            path = location + "/" + name;
            // The abort flag is cleared so an earlier cancel does not stop this download, and the
            // target is removed so no older file survives a failure.
            InetHTTP::AbortDownloads() = false;
            if (kind != kInfo) DeleteFileA(target.c_str());
            TProgBar& progress = Setup::DownloadProgress();
            // The window handle is passed only in a user check; an info file goes to content
            // through an empty target, the others to the target file. The limits are 64 KiB for
            // the info file, 1 MiB for an inform file and the published exact size for an update.
            InetHTTP::HTTP_DownloadFile_Incremental(
                g.checkLevel == 1 ? StubWin::Handle() : 0, path, kind == kInfo ? "" : target, error, &progress,
                &content,
                kind == kInfo     ? InetHTTP::WholeFileLimits(64 * 1024)
                : kind == kInform ? InetHTTP::WholeFileLimits(1024 * 1024)
                                  : InetHTTP::ExactSizeLimits(f.published.SizeOfUpdateFile()));
            Utils::Wait(500);
        } else {
            error = path + " --- File Not Found !";
        }
    }
    if (show) StubWin::HideWindow();
    AgentLog("Download END:   " + path);
    // For an info file, content that ErrorPageMessage recognises as an error page becomes the
    // error; the content is written out even then.
    if (kind == kInfo) {
        if (error.empty() && !content.empty()) error = InetHTTP::ErrorPageMessage("", content, path, "");
        ok = error.empty() && !content.empty();
        if (!name.empty()) Files::WriteFileData(Stub().ownFolder + name, content, 0, false);
        return ok;
    }
    // A file that arrived but fails the token check is deleted and shown as an error at once,
    // whether or not download confirmation is on.
    if (error.empty() && Files::FileExists(target)) {
        ok = true;
        if (!TokenMatches(kind, target)) {
            ok = false;
            const std::string message = InetHTTP::ErrorPageMessage(target, "", path, "Bad Secret Token!");
            DeleteFileA(target.c_str());
            AgentLog("ERROR: " + message);
            ShowError(f, message);
        }
    } else if (error.empty()) {
        error = path + " --- File Not Found !";
    }
    if (!error.empty()) {
        AgentLog("ERROR: " + error);
        // Errors reach the user only when the published descriptor asks for download confirmation:
        // an abort gets its own text, any other error the path plus a local or web hint.
        if (path.size() > 2 && f.published.ConfirmBeforeDownload()) {
            std::string message;
            if (InetHTTP::AbortDownloads()) message = f.installed.Text("s3");
            else message = path + "<P><P>" + f.installed.Text(LocalPath(path) ? "s4" : "s5");
            AgentLog("ATTENTION: " + message);
            ShowAttention(f, 0, message);
        }
    }
    return ok;
}

// Size of the offered file, taken locally first and then by HTTP; -1 when neither is reachable.
// tried returns the path used, for the log.
int32_t ActualSize(Files2& f, const std::string& location, const std::string& name, std::string& tried) {
    tried = location + "\\" + name;
    if (Files::FileExists(tried)) return int32_t(Files::FileSizeByName(tried));
    std::string connection;
    if (!g.testMode && InetHTTP::IsInternetConnected(connection)) {
        tried = location + "/" + name;
        return InetHTTP::HTTP_GetFileSize(tried);
    }
    (void)f;
    return -1;
}

// Fills the offer inputs from both descriptors and returns true only for result 6.
// GetOkToPerformAU runs twice: first with both sizes at 0, and only when that gives 5 or more is
// the real size fetched, so an offer refused earlier costs no request; the second run decides.
// Result 5 logs both sizes and the URL tried.
bool OkToPerform(Files2& f, bool fetched) {
    AU::OfferInputs in;
    in.fetched = fetched;
    in.versionOriginal = f.installed.VersionOriginal();
    in.installedStamp = f.installed.Stamp();
    in.versionNew = f.published.VersionNew();
    in.publishedStamp = f.published.Stamp();
    in.now = Now();
    in.reAskLast = f.installed.ReAskSecondsLast();
    in.reAskInterval = f.installed.ReAskSecondsInterval();
    in.userCheck = g.checkLevel == 1;
    in.validVersions = f.published.ValidVersions();
    const bool inform = f.published.AutoInform();
    in.expectedSize = inform ? f.published.SizeOfInformFile() : f.published.SizeOfUpdateFile();
    const std::string name =
        AU::SafeFileName(inform ? f.published.NameOfInformFile() : f.published.NameOfUpdateFile());
    const std::string location = g.testMode ? g.testLocation : f.published.DownloadUrlUpdate();
    std::string tried;
    // the size is asked only once the earlier tests have passed
    AU::OfferInputs early = in;
    early.expectedSize = 0, early.actualSize = 0;
    std::string text;
    // A refused file name counts as size -1, with no request made.
    if (AU::GetOkToPerformAU(early, text) >= 5) in.actualSize = name.empty() ? -1 : ActualSize(f, location, name, tried);
    const int code = AU::GetOkToPerformAU(in, text);
    dbg::WriteLn(Pid() + " GetOkToPerformAU=" + std::to_string(code));
    AgentLog("GetOkToPerformAU = " + std::to_string(code) + " - " + text);
    if (code == 5) {
        AgentLog("  InfoSize=" + std::to_string(in.expectedSize));
        AgentLog("  HttpSize=" + std::to_string(in.actualSize));
        AgentLog("  URL=" + tried);
    }
    g.lastOffer = code;
    g.lastOfferText = text;
    return code == 6;
}


// The program of RunningProcess runs: a process whose full image path is it.
bool ProgramRuns(const std::string& program) {
    return !program.empty() && ProcessViewer::MainProcessId(program, true) != 0;
}

// Terminate is allowed only for a program inside one of the three installed folders named by the
// descriptor.
bool TerminateAllowed(Files2& f, const std::string& program) {
    for (const char* key : {"TargetDir", "SharedDir", "AuxiliaryDir"})
        if (AU::InsideFolder(program, f.installed.Directory(key))) return true;
    return false;
}

// AskUser repeats the attention message for as long as the program runs; Close, Quit and Terminate
// act once. Then any method other than None waits up to 1000 ms, in 100 ms steps, for the process
// to end.
void ShutDownProgram(Files2& f, const std::string& program, const std::string& method) {
    const AU::ShutDown how = AU::ShutDownMethodOf(method);
    if (how == AU::ShutDown::AskUser) {
        const std::string text = Utils::Replace(f.installed.Text("s15"), "PROG_NAME", Files::FileNamePart(program));
        dbg::WriteLn("s1=" + text + "<");
        while (ProgramRuns(program)) ShowAttention(f, 0, text);
    }
    dbg::WriteLn(Pid() + " ==== PerformAutoUpdate-8 ====");
    if (ProgramRuns(program)) {
        if (how == AU::ShutDown::Close) ProcessViewer::CloseMainWindow(program, true, 0);
        else if (how == AU::ShutDown::Quit) ProcessViewer::QuitMainWindow(program, true);
        else if (how == AU::ShutDown::Terminate) {
            if (TerminateAllowed(f, program)) ProcessViewer::KillProcess(program, true);
            else AgentLog("Terminate refused: " + program + " lies outside the installed folders");
        }
    }
    if (how != AU::ShutDown::None)
        for (int waited = 0; waited < 1000 && ProgramRuns(program); waited += 100) Utils::Wait(100);
}

// Starts a program by its quoted full path; nothing when the file is missing.
bool StartProgram(const std::string& path, const std::string& arguments, bool visible) {
    if (!Files::FileExists(path)) {
        AgentLog("Not started (no such file): " + path);
        return false;
    }
    // Arguments are appended right after the quoted path, so they must begin with a space, as
    // those of ReStartAutoUpdateExe do; the returned handle is closed at once and never waited on.
    HANDLE h = static_cast<HANDLE>(Setup::StartProgram(path, "\"" + path + "\"" + arguments, visible));
    if (h) CloseHandle(h);
    return h != nullptr;
}

// The update package passes the web setup's signer rule.
bool SignatureAccepted(const std::string& package, std::string& why) {
    const WebSetup::SignatureInfo mine = Signature::Check(Stub().ownPath);
    // An unsigned agent accepts any package; a signed one requires the package's signer to pass
    // WebSetup::SignerAccepted against its own.
    if (mine.state == WebSetup::SignatureState::Unsigned) return true;
    return WebSetup::SignerAccepted(mine, Signature::Check(package), why);
}

// Runs once inside do/while(false) so each refusal breaks to the common end log. The order is:
// confirm the download, download with the token check, check the signature, confirm the install,
// shut down the running program, run the setup, record the new version, delete the package, then
// report and restart. Returns whether the setup succeeded.
bool PerformAutoUpdate() {
    Files2 f;
    AgentLog("PerformAutoUpdate() - START");
    dbg::WriteLn(Pid() + " ==== PerformAutoUpdate-4 ====");
    bool success = false;
    const std::string updateName = AU::SafeFileName(f.published.NameOfUpdateFile());
    do {
        if (f.published.DownloadUrlUpdate().empty() || f.published.NameOfUpdateFile().empty()) break;
        dbg::WriteLn(Pid() + " ==== PerformAutoUpdate-5 ====");
        const std::string programName = f.published.ProgramName();
        const std::string question = Utils::Replace(
            AU::DownloadQuestionText(f.installed.Text("s11"), f.installed.Text("s12"), f.installed.Text("s13"),
                                     f.installed.Text("s18"), f.installed.Text("s19"),
                                     f.published.ConfirmBeforeInstall(), f.published.ConfirmBeforeDownloadForce()),
            "PROG_NAME", programName);
        bool go = true;
        // No question is asked in a user check; a forced confirmation only shows an attention box,
        // so go stays true.
        if (f.published.ConfirmBeforeDownload() && g.checkLevel != 1) {
            if (f.published.ConfirmBeforeDownloadForce()) ShowAttention(f, 2, question);
            else go = Confirm(f, 0, question);
            Utils::Wait(500);
        }
        if (!go) break;
        dbg::WriteLn(Pid() + " ==== PerformAutoUpdate-6 ====");
        g.agentState = 2;
        // Notify code 41 brackets the download, 42 the setup run and 40 the descriptor fetch, with
        // 1 before and 2 after.
        Notify(41, 1);
        std::string error;
        bool ok = DownloadFileAU(f.published.DownloadUrlUpdate(), f.published.NameOfUpdateFile(), kUpdate, error);
        Notify(41, 2);
        const std::string package = Stub().ownFolder + updateName;
        std::string why;
        // On refusal the package is deleted at once, so no refused package stays in the folder.
        if (ok && !SignatureAccepted(package, why)) {
            ok = false;
            const std::string message = "<B>Setup File Refused!</B><P><P>" + updateName + ": " + why + ".";
            AgentLog("ERROR: " + message);
            DeleteFileA(package.c_str());
            ShowError(f, message);
        }
        if (ok && f.published.ConfirmBeforeInstall() && g.checkLevel != 1) {
            const std::string text = Utils::Replace(
                f.installed.Text(f.published.ConfirmBeforeInstallForce() ? "s20" : "s14"), "PROG_NAME", programName);
            if (f.published.ConfirmBeforeInstallForce()) ShowAttention(f, 2, text);
            else ok = Confirm(f, 0, text);
        }
        Utils::Wait(100);
        if (!ok) {
            DeleteFileA(package.c_str());
            break;
        }
        dbg::WriteLn(Pid() + " ==== PerformAutoUpdate-7 ====");
        // The install folders are set before RunningProcess is expanded, since its macros may name
        // them.
        Macros::SetInstallDirs(f.installed.Directory("TargetDir"), f.installed.Directory("SharedDir"),
                               f.installed.Directory("AuxiliaryDir"));
        const std::string raw = f.published.RunningProcess();
        const std::string program = raw.empty() ? "" : Macros::ExpandMacros(raw, "\\", true, true);
        // 0 means not running, 1 running, and 2 running before but stopped by the shutdown; only 2
        // allows a restart, so a program that stayed up is not started again.
        int wasRunning = ProgramRuns(program) ? 1 : 0;
        const std::string method = f.published.ShutDownMethod();
        AgentLog("Shut Down Process() - START  (" + program + ")  Method: " + method);
        ShutDownProgram(f, program, method);
        dbg::WriteLn(Pid() + " ==== PerformAutoUpdate-9 ====");
        AgentLog("Shut Down Process() - END");
        if (wasRunning == 1 && !ProgramRuns(program)) wasRunning = 2;
        const bool restart = f.published.RestartProcess() && wasRunning == 2;

        const std::string extra = "/OriginalInfoFile=\"" + PublishedPath() + "\"";
        g.agentState = 3;
        Notify(42, 1);
        dbg::WriteLn(Pid() + " ==== PerformAutoUpdate-10 ====");
        // ExtractAndRun may change Stub().exitCode, so it is saved here and restored afterwards.
        const int exitCode = Stub().exitCode;  // the agent's own exit code is not the setup's
        success = Setup::ExtractAndRun(Setup::SetupTempFolder(), package, Own().AgentName(), extra,
                                       !f.published.BackgroundUpdate());
        Stub().exitCode = exitCode;
        Setup::RemoveSetupTempFolder();
        Stub().setupTempFolder.clear();  // the next update makes a new one
        dbg::WriteLn(Pid() + " ==== PerformAutoUpdate-11 ====");
        Notify(42, 2);
        // The installed version advances only on success, so a failed setup leaves the old version
        // recorded.
        if (success) f.installed.SetVersionOriginal(f.published.VersionNew());
        SetFileAttributesA(package.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(package.c_str());

        const std::string s16 = Utils::Replace(f.installed.Text("s16"), "PROG_NAME", programName);
        bool answer = true;
        // The finish message appears when the descriptor asks for it or in a user check; with a
        // restart pending the user is asked instead, and a No skips the restart.
        if (success && (f.published.InformFinish() || g.checkLevel == 1)) {
            if (restart) answer = Confirm(f, 1, s16 + f.installed.Text("s17"));
            else ShowAttention(f, 1, s16);
        }
        dbg::WriteLn(Pid() + " ==== PerformAutoUpdate-12 ====");
        dbg::WriteLn(std::string(TF(restart)) + " " + TF(answer) + " >" + program + "<");
        if (restart && answer) StartProgram(program, "", true);
    } while (false);
    dbg::WriteLn(Pid() + " ==== PerformAutoUpdate-13 ====");
    AgentLog(std::string("PerformAutoUpdate() - END    Result=") + TF(success));
    return success;
}

// Downloads the token-checked inform file, shows its text at the published size with its link, and
// records the new version only if the box was shown.
bool PerformAutoInform() {
    Files2 f;
    AgentLog("PerformAutoInform() - START ");
    dbg::WriteLn(Pid() + " ==== PerformAutoInform-1 ====");
    bool shown = false;
    do {
        if (f.published.DownloadUrlUpdate().empty() || f.published.NameOfInformFile().empty()) break;
        dbg::WriteLn(Pid() + " ==== PerformAutoInform-2 ====");
        g.agentState = 2;
        Notify(41, 1);
        std::string error;
        const bool ok = DownloadFileAU(f.published.DownloadUrlUpdate(), f.published.NameOfInformFile(), kInform, error);
        Notify(41, 2);
        if (!ok) break;
        dbg::WriteLn(Pid() + " ==== PerformAutoInform-3 ====");
        const std::string file = Stub().ownFolder + AU::SafeFileName(f.published.NameOfInformFile());
        std::string token, text;
        Package::ReadTokenLine(Files::ReadWhole(file), token, text);
        StubInformDlg::RichTextBoxArgs a;
        a.owner = StubWin::Handle();
        a.title = f.installed.Text("s34");
        a.buttonCaption = f.installed.Text("s35");
        a.charset = f.installed.CharSet();
        a.fontSize = f.installed.FontSize();
        a.fontFace = f.installed.FontName();
        a.width = f.published.AutoInformW();
        a.height = f.published.AutoInformH();
        a.link = Utils::Trim(f.published.DownloadUrlInform());
        a.text = text;
        // A link that InformLinkAllowed rejects is dropped, and the text is shown without one.
        if (!a.link.empty() && !AU::InformLinkAllowed(a.link, Stub().ownFolder)) {
            AgentLog("Inform link refused: " + a.link);
            dbg::WriteLn(Pid() + " Inform link refused: " + a.link);
            a.link.clear();
        }
        shown = StubInformDlg::ShowRichTextBox(a);
        if (shown) f.installed.SetVersionOriginal(f.published.VersionNew());
        dbg::WriteLn(Pid() + " ==== PerformAutoInform-4 ====");
    } while (false);
    AgentLog(std::string("PerformAutoInform() - END ") + TF(shown));
    return shown;
}

// Skipped while a shutdown countdown runs (shutdownTicks above 0). Otherwise it starts a hidden
// new agent whose /TRANSIENT switch carries the current overrides, waits a second, then posts
// WM_DESTROY to its own window.
void ReStartAutoUpdateExe() {
    AgentLog(".. ReStartAutoUpdateExe() - Start");
    if (Stub().shutdownTicks <= 0) {
        const std::string path = Stub().ownFolder + Own().AgentName();
        const std::string args = " /_ZZ=99 /WAIT=10 /TRANSIENT=" + g.overrides.ToList();
        AgentLog(".. WinExec - \"" + path + "\"" + args);
        StartProgram(path, args, false);
        Utils::Wait(1000);
        AgentLog(".. PostMessage(WM_DESTROY)");
        PostMessageA(HWND(StubWin::Handle()), WM_DESTROY, 0, 0);
    }
    AgentLog(".. ReStartAutoUpdateExe() - End");
}

// One probe: forces a test-mode reread, fetches the published descriptor, stamps the probe time
// and lets OkToPerform decide. On an offer the re-ask time and stamp are stored before the action
// runs, whatever its outcome. In a user check with no offer the message shown is, in that order of
// preference, no connection, the download error, or a nothing-new text.
void PerformShot() {
    Files2 f;
    dbg::WriteLn(Pid() + " Fire  " + Utils::ShortDateTimeNow(" "));
    QueryTestMode(true);
    bool done = false;
    g.agentState = 1;
    Notify(40, 1);
    std::string error;
    const bool fetched = DownloadFileAU(Own().PackageItem(0), PublishedPath(), kInfo, error);
    Notify(40, 2);
    // The probe time is stored whether or not the fetch worked.
    f.installed.SetProbeSecondsLast(Now());
    if (OkToPerform(f, fetched)) {
        dbg::WriteLn(Pid() + " ==== PerformShot-1 ====");
        done = true;
        f.installed.SetReAskSecondsLast(Now());
        f.installed.SetStamp(f.published.Stamp());
        if (f.published.AutoInform()) PerformAutoInform();
        else if (PerformAutoUpdate()) ReStartAutoUpdateExe();
        dbg::WriteLn(Pid() + " ==== PerformShot-2 ====");
    }
    if (g.checkLevel == 1) {
        Utils::Wait(1000);
        StubWin::HideWindow();
        if (!done) {
            std::string connection;
            const bool connected = InetHTTP::IsInternetConnected(connection);
            dbg::WriteLn(Pid() + " TestMode=" + TF(g.testMode) + " InternetConnected=" + TF(connected));
            if (!g.testMode && !connected) {
                std::string text = f.installed.Text("s2");
                if (!connection.empty()) text += "<P><P>" + connection;
                ShowError(f, text);
            } else if (!g.testMode && !error.empty()) {
                ShowError(f, error);
            } else {
                std::string text = f.installed.Text("s21");
                if (Utils::DeveloperMode())
                    text += "<P><P>(" + std::to_string(g.lastOffer) + " - " + g.lastOfferText + ")   ";
                ShowAttention(f, 1, text);
            }
        }
    }
}

}  // namespace

// /SleepX=n sets the timer start to -n, so the first probe comes on tick n+1; e.g. 5 gives -5,
// probing on the sixth tick. /TRANSIENTx= loads the overrides.
void Init() {
    const int64_t sleep = Utils::GetSwitchInt("/SleepX=", -1);
    if (sleep >= 0) g.timerCount = int32_t(-sleep);
    const std::string transient = Utils::GetSwitch("/TRANSIENTx=", "");
    if (!transient.empty()) g.overrides.Parse(transient);
    AgentLog("CheckTestMode");
    QueryTestMode(true);
}

// An info-only request fetches the descriptor and returns. Otherwise the message-box font is
// applied and a requested check (level 2) becomes a user check (level 1). The count is reset so it
// reaches 1 on this very tick. The shutdown countdown advances, and once timerCount reaches 1,
// ShotTime decides whether to probe.
void Tick() {
    if (g.infoOnly) {
        dbg::WriteLn("-------------- JustDownloadInfoFile ---------------");
        g.infoOnly = false;
        Notify(40, 1);
        std::string error;
        DownloadFileAU(Own().PackageItem(0), PublishedPath(), kInfo, error);
        Notify(40, 2);
        g.agentState = 0;
        return;
    }
    {
        Files2 f;
        KMsgBox::SetMsgBoxFont(f.installed.FontName(), f.installed.FontSize(), f.installed.CharSet());
    }
    g.agentState = 0;
    if (g.checkLevel == 2) g.checkLevel = 1;
    if (g.checkLevel == 1) g.timerCount = 0;
    StubProcess& s = Stub();
    // Quit is posted on the tick where the countdown reads 0; it then drops to -1 and stays there,
    // since only values of 0 and above are decremented.
    if (s.shutdownTicks == 0) StubWin::PostQuit();
    if (s.shutdownTicks >= 0) --s.shutdownTicks;
    ++g.timerCount;
    dbg::WriteLn(Pid() + " AutoUpdateTimerCount=" + std::to_string(g.timerCount));
    if (g.timerCount >= 1) {
        QueryTestMode(false);
        Files2 f;
        AU::ShotInputs in;
        in.probeAllowed = g.probeAllowed;
        in.checkNow = g.checkNow;
        in.testMode = g.testMode;
        in.interval = f.installed.ProbeSecondsInterval();
        in.last = f.installed.ProbeSecondsLast();
        in.now = Now();
        // Status 0 means no probe; 2 also clears probeAllowed, which later ShotTime calls receive.
        // Any status of 1 or more can still be cancelled by the user in a user check or when the
        // overrides require asking.
        int status = AU::ShotTime(in);
        g.checkNow = false;
        dbg::WriteLn(Pid() + " ShotTimeStatus=" + std::to_string(status));
        if (status == 2) g.probeAllowed = false;
        if (status >= 1 && (g.checkLevel == 1 || g.overrides.AskBeforeChecking())) {
            const std::string location = g.testMode ? g.testLocation : Own().PackageItem(0);
            const std::string text = AU::CheckNowText(f.installed.Text("s22"), f.installed.Text("s23"),
                                                      f.installed.Text("s24"), location, g.testMode,
                                                      f.installed.ProgramName());
            if (!Confirm(f, 1, text)) status = 0;
        }
        if (status >= 1) PerformShot();
        if (g.checkLevel == 1) g.checkLevel = 0;
    }
    g.agentState = 0;
}

// Host commands by code: 4–11 read descriptor values or, with 7, the agent state; 12–15 write
// descriptor values; 31 requests a check, argument 2 marking it as a user check; 32 requests only
// the descriptor. Other codes go to override bytes through ByteOfCommand, and those it does not
// know return 0 with no effect.
intptr_t Command(uintptr_t code, intptr_t argument) {
    Files2 f;
    const int64_t value = int64_t(int32_t(argument));  // the 32-bit argument, sign-extended
    // Keeps the low 32 bits and sign-extends them; e.g. 0x100000005 gives 5 and 0xFFFFFFFF gives
    // -1.
    auto low = [](int64_t v) { return intptr_t(int32_t(uint32_t(uint64_t(v)))); };
    switch (code) {
        case 4: return low(f.installed.VersionOriginal());
        case 5: return low(f.published.VersionNew());
        case 7: return g.agentState;
        case 8: return low(f.installed.ProbeSecondsInterval());
        case 9: return low(f.installed.ReAskSecondsInterval());
        case 10: return low(f.installed.ProbeSecondsLast());
        case 11: return low(f.installed.ReAskSecondsLast());
        case 12: f.installed.SetProbeSecondsInterval(value); return 0;
        case 13: f.installed.SetReAskSecondsInterval(value); return 0;
        case 14: f.installed.SetProbeSecondsLast(value); return 0;
        case 15: f.installed.SetReAskSecondsLast(value); return 0;
        case 31:
            g.checkNow = true;
            // Lifting the count to 1 lets the next tick probe without waiting out the start delay;
            // a higher count is kept.
            if (g.timerCount < 1) g.timerCount = 1;
            if (argument == 2) g.checkLevel = 2;
            return 0;
        case 32: g.infoOnly = true; return 0;
        default: break;
    }
    const int byte = AU::AgentOverrides::ByteOfCommand(code);
    if (byte >= 0) g.overrides.Set(byte, argument);
    return 0;
}

}  // namespace StubAU
