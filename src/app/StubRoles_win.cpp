#include <windows.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "agent/Descriptors.h"
#include "agent/AgentSystem_win.h"
#include "agent/AUDecisions.h"
#include "net/DownloadProgress.h"
#include "ui/StubInformDlg.h"
#include "app/StubRoles.h"
#include "app/StubState.h"
#include "app/StubWin.h"
#include "folders/ShellDir.h"
#include "setup/SetupRun_win.h"
#include "ui/KMsgBox.h"
#include "ui/SLangId.h"
#include "util/AgentLog.h"
#include "util/Files.h"
#include "util/FilesPlatform.h"
#include "util/KDebug.h"
#include "util/DelimitedList.h"
#include "util/PrivateFiles_win.h"
#include "util/ProcessViewer_win.h"
#include "util/UserRights_win.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"
#include "util/WideText_win.h"

StubProcess& Stub() {
    static StubProcess s;
    return s;
}

namespace {

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

bool SameName(const std::string& a, const std::string& b) { return Utils::SameText(a, b); }

std::string WithoutExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Starts a program by its quoted path, hidden; false when nothing started.
bool StartHidden(const std::string& path, const std::string& arguments) {
    HANDLE h = static_cast<HANDLE>(Setup::StartProgram(path, "\"" + path + "\"" + arguments, false));
    if (!h) return false;
    CloseHandle(h);
    return true;
}

// The resident agent runs as the user. Started by an elevated installer, the
// auto-update program starts it with the token of the user's shell, where the
// system allows it; where not, it writes and starts nothing (the copy would lie
// in the user's folder, where the user's unelevated programs can replace it
// before an elevated start) and says why.
void CopyAndStartAgent(const std::string& xPath, const std::string& args) {
    const bool elevated = Files::Elevated();
    std::optional<Files::ShellUserToken> shell;
    if (elevated) shell.emplace();
    const AU::XCopyStart how = AU::ChooseXCopyStart(elevated, shell && shell->Ready());
    if (how == AU::XCopyStart::Nothing) {
        const std::string line = "Elevated: the X_ copy is neither written nor started (" + shell->Why() +
                                 "): it runs as the user from the next logon";
        AgentLog(line);
        dbg::WriteLn(Pid() + " " + line);
        return;
    }
    // the X_ copy that restarted this program may still be ending and hold its file
    Result copied = Files::CopyFileData(Stub().ownPath, xPath);
    for (int tries = 0; !copied && tries < 20; ++tries) {
        Utils::Wait(500);
        copied = Files::CopyFileData(Stub().ownPath, xPath);
    }
    AgentLog(copied ? "Create X_ File " : "Create X_ File failed: " + copied.Text());
    AgentLog("WinExec: " + xPath + args);
    // a failed copy starts nothing: an old X_ file is not the program we mean
    if (!copied) return;
    bool started = false;
    if (how == AU::XCopyStart::ShellToken) {
        std::string why;
        started = shell->Start(xPath, "\"" + xPath + "\"" + args, false, why);
        AgentLog(started ? "Elevated: the X_ copy was started with the shell's token, as the user"
                         : "Elevated: the X_ copy was not started: " + why);
    } else {
        started = StartHidden(xPath, args);
    }
    if (started && !Stub().commandTail.empty()) {
        for (int waited = 0; waited < 3000 && !ProcessViewer::IsRunning(xPath); waited += 200) Utils::Wait(200);
    }
}

}  // namespace

// The package's name of the agent as a file name (UTF-8), the form the own
// file's name has.
std::string AgentName() { return Stub().own ? Files::PackageNameToPath(Stub().own->AgentName()) : ""; }

bool IsPlainAutoUpdateProgram() { return Stub().autoUpdate && SameName(Stub().ownFileName, AgentName()); }

bool IsXCopy() { return Stub().autoUpdate && SameName(Stub().ownFileName, "X_" + AgentName()); }

bool IsXCopyRunning() {
    const std::string cls = ".AutoUpdate.X_" + WithoutExtension(AgentName());
    return FindWindowA(cls.c_str(), nullptr) != nullptr;
}

bool IsYCopy() {
    const StubProcess& s = Stub();
    // only a spanned setup has a restart: a copy of any other setup under
    // that name and with that switch is a plain setup
    if (!s.own || !s.own->Flag(Package::kFlagSpanned)) return false;
    if (Utils::GetSwitchInt("/SpanCdLvl=", 1) != 2) return false;
    if (!Utils::SameText(s.ownFileName.substr(0, 2), "Y_")) return false;
    std::string folder = s.ownFolder;
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    if (!Utils::SameText(Files::FileNamePart(folder).substr(0, 6), "SETUP_")) return false;
    return Utils::SameText(Files::FolderPart(folder), Files::TempFolder(true));
}

std::string XCopyPath() { return Stub().agentHome + "X_" + Stub().ownFileName; }

void Notify(uintptr_t code, intptr_t value) {
    const StubProcess& s = Stub();
    if (s.notifyWindow && s.notifyMessage) PostMessageA(HWND(s.notifyWindow), s.notifyMessage, code, value);
}

namespace StubRoles {
namespace {

const char* TF(bool b) { return b ? "TRUE" : "FALSE"; }

// The stub window and the process state as the setup and the agent use them.
class StubHost final : public AU::AgentWindow {
public:
    void SetLabel(const std::string& text, const std::string& face, int charset, int pointSize) override {
        StubWin::SetLabel(text, face, charset, pointSize);
    }
    void Progress(Setup::Bars what, uint32_t maximum, uint32_t step, uint32_t position) override {
        StubWin::Progress(what, maximum, step, position);
    }
    void ProgressSteps(uint32_t n) override { StubWin::ProgressSteps(n); }
    void Show() override { StubWin::ShowWindow(); }
    void Hide() override { StubWin::HideWindow(); }
    void ShowActivityBar() override { StubWin::ShowActivityBar(); }
    uintptr_t Handle() override { return StubWin::Handle(); }
    uint32_t CloseRequests() override { return Stub().closeRequests; }
    void Notify(uintptr_t code, intptr_t value) override { ::Notify(code, value); }
    void Quit() override { StubWin::PostQuit(); }
    int32_t ShutdownTicks() override { return Stub().shutdownTicks; }
    void SetShutdownTicks(int32_t ticks) override { Stub().shutdownTicks = ticks; }
    void Destroy() override { PostMessageA(HWND(StubWin::Handle()), WM_DESTROY, 0, 0); }
    bool ShowBox(AU::Box box, KMsgBox::Owner owner, const std::string& text, const AU::BoxLook& look) override {
        const uintptr_t mode = owner;
        switch (box) {
            case AU::Box::Error: KMsgBox::ShowErrorMsg(mode, text, look.caption, look.charset, look.buttons); return false;
            case AU::Box::Attention:
                KMsgBox::ShowAttentionMsg(mode, text, look.caption, 0, look.charset, look.buttons);
                return false;
            case AU::Box::YesNo: return KMsgBox::ConfirmYesNo(mode, text, look.caption, 0, look.charset, look.buttons);
            case AU::Box::OkCancel: return KMsgBox::ConfirmOkCancel(mode, text, look.caption, look.charset, look.buttons);
        }
        return false;
    }
    void SetBoxFont(const std::string& face, int size, int charset) override {
        KMsgBox::SetMsgBoxFont(face, size, charset);
    }
    bool ShowInformPage(const StubInformDlg::RichTextBoxArgs& page) override {
        return StubInformDlg::ShowRichTextBox(page);
    }
    DownloadProgress& DownloadReporter() override { return Setup::WindowProgress(); }
};

StubHost& Host() {
    static StubHost host;
    return host;
}

// What the setup code is told of the running stub.
Setup::Program ProgramFacts() {
    const StubProcess& s = Stub();
    Setup::Program p;
    p.ownPath = s.ownPath;
    p.ownFolder = s.ownFolder;
    p.commandTail = s.commandTail;
    p.own = s.own.get();
    p.autoUpdate = s.autoUpdate;
    p.yCopy = IsYCopy();
    p.installedFolder = s.installedFolder;
    p.agentHome = s.agentHome;
    return p;
}

// The agent of an auto-update program, made once its window's program is known.
std::unique_ptr<AU::SystemAgent>& TheAgent() {
    static std::unique_ptr<AU::SystemAgent> agent;
    return agent;
}
void InitAgent() {
    static Setup::Program facts;
    facts = ProgramFacts();
    TheAgent() = std::make_unique<AU::SystemAgent>(facts, Host());
}
void AgentTick() { TheAgent()->Get().Tick(); }
intptr_t AgentCommand(uintptr_t code, intptr_t argument) { return TheAgent()->Get().Command(code, argument); }

// The setup mode's one tick: the whole run, then the loop ends.
void SetupTick() {
    StubWin::StopTimer();
    Stub().exitCode = Setup::RunSetup();
    StubWin::PostQuit();
}

void CreateAndRunXExe(bool wasRunning) {
    AgentLog("CreateAndRun_X_Exe() --- Start");
    const std::string zz = Utils::GetSwitch("/_ZZ=", "");
    dbg::WriteLn(Pid() + " CreateAndRun_X_Exe-1 " + zz);
    if (Stub().autoUpdate && !(wasRunning && zz != "99") && SameName(Stub().ownFileName, AgentName())) {
        dbg::WriteLn(Pid() + " CreateAndRun_X_Exe-2");
        const int64_t waitSec = Utils::GetSwitchInt("/WAIT=", 0);
        AgentLog("Wait " + std::to_string(waitSec) + " SEC");
        if (waitSec > 0) Utils::Wait(waitSec * 1000);
        std::string args;
        const std::string transient = Utils::GetSwitch("/TRANSIENT=", "");
        const std::string delay = Utils::GetSwitch("/DELAY=", "");
        if (!transient.empty()) args = " /TRANSIENTx=" + transient;
        if (!delay.empty()) args = " /SleepX=" + delay;
        // the copy lies in the user's folder: it is told where the product lies
        args += " /AgentOf=\"" + Files::ExcludeTrailingBackslash(Stub().installedFolder) + "\"";
        CopyAndStartAgent(XCopyPath(), args);
    }
    AgentLog("CreateAndRun_X_Exe() --- End");
}

void HandleParamOK(bool wasRunning) {
    AgentLog("HandleParamOK() --- Start");
    const std::string xPath = XCopyPath();
    const bool xExists = Files::FileExists(xPath);
    auto post = [&](UINT msg, WPARAM w, LPARAM l) { ProcessViewer::PostToMainWindow(xPath, true, msg, w, l); };
    const int64_t stop = Utils::GetSwitchInt("/STOP=", -1);
    if (stop >= 0 && xExists) {
        AgentLog("PostProcessMessage(wm_ShutDown) to: " + xPath);
        post(wm_ShutDown, WPARAM(stop), 0);
    }
    const std::string wmMsg = Utils::GetSwitch("/WM_MSG=", "");
    if (!wmMsg.empty() && xExists) {
        const std::string wrapped = ":" + wmMsg + ":";
        const int64_t h = DelimitedList::GetItemInt(wrapped, 0, 0), m = DelimitedList::GetItemInt(wrapped, 1, 0);
        AgentLog("PostProcessMessage(wm_LocalMsg) to: " + xPath + " - " + wrapped);
        post(wm_LocalMsg, WPARAM(h), LPARAM(m));
    }
    const int64_t test = Utils::GetSwitchInt("/TEST=", -1);
    if (test >= 0 && xExists) {
        AgentLog("PostProcessMessage(wm_AgentMsg) to: " + xPath + " - AU_PerformUpdateCycle (" +
                 std::to_string(test) + ")");
        post(wm_AgentMsg, AgentProtocol::kPerformUpdateCycle, LPARAM(test));
        if (!wasRunning && test > 0) post(wm_ShutDown, 2, 0);
    }
    AgentLog("HandleParamOK() --- End");
}

void SpannedRestart() {
    const std::string folder = Setup::SetupTempFolder();
    const std::string yPath = folder + "\\Y_" + Stub().ownFileName;
    if (!Files::CopyFileData(Stub().ownPath, yPath)) return;  // nothing to start
    const std::string args = " " + Utils::Trim(Stub().commandTail + " /SpanCdLvl=2 /SpanDiskFName1=\"" +
                                               Stub().ownPath + ".001\" /OriginExe=\"" + Stub().ownPath + "\"");
    StartHidden(yPath, args);
}

void RunWindow(bool agent) {
    StubWin::Options o;
    o.className = Stub().className;
    const PackageInfo& own = *Stub().own;
    o.caption = own.LanguageString("s0", "Kelpix Installation Suite");
    o.charset = own.Charset();
    o.onTick = agent ? AgentTick : SetupTick;
    o.firstTickAtOnce = !agent;
    if (agent) o.onAgentCommand = AgentCommand;
    o.onDestroy = Setup::RemoveSetupTempFolder;
    KMsgBox::SetMsgBoxFont(own.FontName(), own.FontSize(), own.Charset());
    StubWin::Run(o);
}

// A copy of the program (X_, Y_) removes itself once it has ended. An
// elevated copy runs no script from a folder the user's programs can write
// (the temporary folder): the system removes it, and the Y_ copy's folder with
// it, at the next restart.
void RemoveOwnCopy(bool withFolder) {
    if (!Files::Elevated()) {
        Files::SelfDeleteBatch(withFolder, false);
        return;
    }
    const StubProcess& s = Stub();
    const std::string folder = Files::ExcludeTrailingBackslash(s.ownFolder);
    Result marked;
    if (!Files::MoveOneFile(s.ownPath, "", MOVEFILE_DELAY_UNTIL_REBOOT))
        marked = Result::SystemFailed(s.ownPath, "not marked for removal");
    // the folder goes after the file: at the restart the names are removed in this order
    if (withFolder && !Files::MoveOneFile(folder, "", MOVEFILE_DELAY_UNTIL_REBOOT) && marked)
        marked = Result::SystemFailed(folder, "not marked for removal");
    const std::string line = std::string(marked ? "Removed at the next restart: " : "Not removed: ") + s.ownPath +
                             (marked ? "" : " (" + marked.Detail() + ")");
    AgentLog(line);
    dbg::WriteLn(Pid() + " " + line);
}

void DoRunStubWin() {
    AgentLog("DoRunStubWin() --- Start");
    StubProcess& s = Stub();
    s.className = s.autoUpdate ? ".AutoUpdate." + WithoutExtension(s.ownFileName) : s.ownPath;
    const bool wasRunning = IsXCopyRunning();
    AgentLog(std::string("X_ExeIsRunning=") + TF(wasRunning));
    AgentLog(std::string("ThisIs_Plain_AutoUpdate_Exe=") + TF(IsPlainAutoUpdateProgram()));
    AgentLog(std::string("ThisIs_X_AutoUpdate_Exe=") + TF(IsXCopy()));
    // another instance of the same role already runs: nothing to do
    if (!FindWindowA(s.className.c_str(), nullptr)) {
        if (IsPlainAutoUpdateProgram()) {
            CreateAndRunXExe(wasRunning);
        } else if (IsXCopy()) {
            InitAgent();
            AgentLog("WinMain");
            RunWindow(true);
            AgentLog("DeleteMySelf");
            RemoveOwnCopy(false);
        } else if (s.own->Flag(Package::kFlagSpanned) && Utils::GetSwitchInt("/SpanCdLvl=", 1) == 1) {
            SpannedRestart();
        } else {
            // an auto-update program under another name still runs the agent's tick
            if (s.autoUpdate) InitAgent();
            RunWindow(s.autoUpdate);
            if (IsYCopy()) RemoveOwnCopy(true);
        }
    }
    if (IsPlainAutoUpdateProgram()) HandleParamOK(wasRunning);
    AgentLog("DoRunStubWin() --- End");
}

// The program's own file, held from the start to the end of the run with
// writing and deleting denied to everybody else: a running setup cannot be
// renamed, replaced or changed, so every later read of it by its path reads
// the file this process was started from. That it is that file is checked
// once: its headers are those of the image in memory (the loader maps them
// as they lie in the file, the per-build letters at 0x90 included).
bool HoldOwnFile(Files::LockedFile& self, const std::string& path) {
    Result held = self.Open(path);
    for (int attempt = 0; attempt < 20 && !held; ++attempt) {
        Sleep(100);  // a writer finishing
        held = self.Open(path);
    }
    if (!held) {
        dbg::WriteLn(Pid() + " Own file not held: " + held.Text());
        return false;
    }
    const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    const size_t size = nt->OptionalHeader.SizeOfHeaders;
    std::string onDisk(size, '\0');
    if (size == 0 || !self.ReadAt(0, &onDisk[0], size) || std::memcmp(onDisk.data(), image, size) != 0) {
        dbg::WriteLn(Pid() + " Own file is not the program that runs: " + path);
        return false;
    }
    return true;
}

// An agent reads the installed descriptor in the product's folder and writes
// into a folder of the user's own, under the local application data, named
// for the product and the folder it is installed in: an installed product's
// folder is the installer's to write, and every user of the machine runs an
// agent of their own. The X_ copy is told the product's folder (/AgentOf=);
// any other agent program lies in it.
void PlaceAgent(StubProcess& s) {
    s.installedFolder = s.ownFolder;
    const std::string of = IsXCopy() ? Utils::GetSwitch("/AgentOf=", "") : "";
    if (!of.empty()) s.installedFolder = Files::ExcludeTrailingBackslash(of) + "\\";
    const std::string base = ShellDir::GetUserLocalAppDataDir(true);
    if (base.empty()) {
        s.agentHome = s.installedFolder;  // no profile folder: the agent's own, as it lies
        return;
    }
    // The home's name carries a checksum of the product's folder, taken over
    // the folder's ANSI form where it has one: the home a product's agent had
    // before paths were UTF-8 stays its home. A folder the ANSI code page
    // cannot spell is taken as UTF-8.
    const std::string ansi = Utils::Utf8ToAnsi(s.installedFolder, CP_ACP);
    const std::string hashed = Utils::AnsiToUtf8(ansi, CP_ACP) == s.installedFolder ? ansi : s.installedFolder;
    s.agentHome = base + "Kelpix\\" + AU::AgentHomeName(AgentName(), hashed) + "\\";
    // a home that cannot be made shows as the agent copy that cannot be written
    const Result made = Files::CreateFolderTree(Files::ExcludeTrailingBackslash(s.agentHome));
    if (!made) dbg::WriteLn(made.Text());
}

int RunHeld() {
    StubProcess& s = Stub();
    s.commandLine = Utils::ProcessCommandLine();
    s.ownFileName = Files::FileNamePart(s.ownPath);
    s.ownFolder = Files::FolderPart(s.ownPath);
    s.commandTail = Utils::ProcessCommandTail();
    dbg::WriteLn(Pid() + " ==== STUB START ====> " + s.commandLine + "<");

    PackageInfo::SetUserLanguageProvider(SLangId::GetUserLanguageName);
    s.own.reset(new PackageInfo(s.ownPath));
    s.autoUpdate = s.own->IsAgent();
    if (s.autoUpdate) PlaceAgent(s);
    if (s.autoUpdate && s.own->Flag(Package::kFlagAgentLog))
        StartAgentLog(s.agentHome + s.ownFileName, IsXCopy() ? " X " : "   ");
    AgentLog("");
    AgentLog("");
    AgentLog("=== START === " + s.ownPath);
    AgentLog("CommandLine=" + s.commandLine);
    AgentLog("Agent Version=" + Utils::GetExeVersion("", 1, 4));
    dbg::WriteLn(Pid() + " ==== ThisIs_AutoUpdateProg=" + TF(s.autoUpdate));
    Setup::Attach(ProgramFacts(), Host());

    DoRunStubWin();

    s.own.reset();
    dbg::WriteLn(Pid() + " ==== STUB END ====> " + s.commandLine + "<");
    dbg::WriteLn();
    KDebug::DrainViewer(2000);
    AgentLog("=== EXIT === " + s.ownPath);
    AgentLog("");
    return s.exitCode;
}

}  // namespace

int RunProgram() {
    StubProcess& s = Stub();
    s.ownPath = Utils::OwnPath();
    Files::LockedFile self;
    if (!HoldOwnFile(self, s.ownPath)) return Setup::kExitDamaged;
    Files::ReadHeldFileThrough(s.ownPath, self.Handle());
    return RunHeld();
}

}  // namespace StubRoles
