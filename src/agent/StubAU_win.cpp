#include <windows.h>
#include <shellapi.h>

#include <optional>

#include <string>

#include "agent/AUDecisions.h"
#include "agent/AgentProtocol.h"
#include "agent/FleetSchedule.h"
#include "agent/Descriptors.h"
#include "agent/IniSnapshot.h"
#include "agent/StubAU.h"
#include "folders/MacroProvider.h"
#include "net/InetHTTP.h"
#include "net/DownloadProgress.h"
#include "setup/EngineRun_win.h"
#include "setup/SetupRun_win.h"
#include "setup/PackageInfo.h"
#include "ui/KMsgBox.h"
#include "ui/StubInformDlg.h"
#include "util/AgentLog.h"
#include "util/Files.h"
#include "util/FilesPlatform.h"
#include "util/KDebug.h"
#include "util/PrivateFiles_win.h"
#include "util/ProcessViewer_win.h"
#include "util/UtilsSys.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"

namespace StubAU {
namespace {

using namespace AgentProtocol;

// Test mode redirects where updates come from: only administrators may set it.
constexpr const char* kTestModeKey = "HKEY_LOCAL_MACHINE\\Software\\Torvanel\\Kelpix\\AutoUpdate";
constexpr const char* kUserTestModeKey = "HKEY_CURRENT_USER\\Software\\Torvanel\\Kelpix\\AutoUpdate";
enum Kind { kInfo = 1, kUpdate = 2, kInform = 3 };
// A descriptor is a page of keys and an inform file a page of text: anything
// larger is not what it claims to be.
constexpr uint64_t kDescriptorLimit = 64 * 1024;
constexpr uint64_t kInformLimit = 1024 * 1024;
// The name the update gets in the agent's private download folder.
constexpr const char* kUpdateFileName = "Update.exe";

// The private-profile file behind a descriptor.
class FileIni : public AU::IniStore {
public:
    explicit FileIni(std::string path) : path_(std::move(path)) {}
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
    Setup::Program program;
    Host* host = nullptr;
    int32_t timerCount = -3;
    AgentProtocol::CheckLevel checkLevel = AgentProtocol::CheckLevel::Scheduled;
    bool checkNow = false, probeAllowed = true, infoOnly = false;
    AgentProtocol::AgentState agentState = AgentProtocol::AgentState::Idle;
    bool testMode = false;
    std::string testLocation;
    DWORD testTick = 0;
    bool testQueried = false;
    AU::AgentOverrides overrides;
    int lastOffer = AU::kOfferNotFetched;
    std::string lastOfferText;
    // The published descriptor as last fetched whole, parsed once: every
    // decision of a probe is made from it.
    AU::IniSnapshot published;
    bool publishedLoaded = false;
    // No scheduled probe of this run before this clock second: the first
    // probe after a start waits a random part of a tenth of the interval.
    int64_t firstProbeAt = 0;
    int installNumber = -1;  // read (or made) once per run
} g;

std::string Pid() { return std::to_string(GetCurrentProcessId()); }
const char* TF(bool b) { return b ? "TRUE" : "FALSE"; }

const PackageInfo& Own() { return *g.program.own; }
// The installed descriptor lies in the product's folder and is read only;
// the published copy and the agent's state lie in the user's agent folder.
std::string InstalledPath() { return Own().DescriptorPath(g.program.installedFolder); }
std::string PublishedPath() { return g.program.agentHome + Own().InfoFileName(); }
std::string StatePath() { return g.program.agentHome + "AgentState.ini"; }
// Where a cut update download waits for the next probe to go on from it: a
// folder of the agent's own, open only to the user, Administrators and SYSTEM.
// Empty when it cannot be made (the download then goes on within its run only).
std::string PartialUpdatePath() {
    const std::string folder = g.program.agentHome + "Partial";
    if (!Files::DirectoryExists(folder) && !Files::CreatePrivateFolder(folder)) return "";
    return folder + "\\" + kUpdateFileName;
}
Host& Window() { return *g.host; }
void Notify(uintptr_t code, intptr_t value) { g.host->Notify(code, value); }

// An event of the agent: its log and the debug output get the same line.
void Event(const std::string& text) {
    AgentLog(text);
    dbg::WriteLn(Pid() + " " + text);
}

// The copy kept beside the agent is the last one fetched whole; it is read
// once, when the agent first needs it.
AU::IniSnapshot& PublishedSnapshot() {
    if (!g.publishedLoaded) {
        g.publishedLoaded = true;
        std::string text, why;
        if (Files::ReadBounded(PublishedPath(), kDescriptorLimit, text) && !g.published.Parse(text, &why))
            dbg::WriteLn(Pid() + " Saved published descriptor not read: " + why);
    }
    return g.published;
}

// A number in [0, 1) for spreading probes over time (not a secret).
double SpreadRandom() {
    static uint64_t state = [] {
        LARGE_INTEGER qpc = {};
        QueryPerformanceCounter(&qpc);
        FILETIME ft = {};
        GetSystemTimeAsFileTime(&ft);
        return uint64_t(qpc.QuadPart) ^ (uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) ^
               (uint64_t(GetCurrentProcessId()) << 17);
    }();
    state += 0x9E3779B97F4A7C15ull;  // splitmix64
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return double(z >> 11) / double(uint64_t(1) << 53);
}

struct OfferDescriptors {
    FileIni installedIni{InstalledPath()};
    FileIni stateIni{StatePath()};
    AU::UserStateIni userView{installedIni, stateIni};
    AU::InstalledDescriptor installed{userView};
    AU::PublishedDescriptor published{PublishedSnapshot(), g.overrides};
};

// This install's number for staged rollouts: made once, kept with the user's state.
int InstallNumber(OfferDescriptors& f) {
    if (g.installNumber >= 0) return g.installNumber;
    int n = f.installed.InstallNumber();
    if (n < 0 || n >= AU::kInstallNumbers) {
        n = AU::InstallNumberOf(SpreadRandom());
        f.installed.SetInstallNumber(n);
    }
    return g.installNumber = n;
}

int64_t Now() { return AU::ClockSeconds(Utils::NowParts()); }


bool QueryTestMode(bool forced) {
    const DWORD now = GetTickCount();
    if (forced || !g.testQueried || now - g.testTick > 30000) {
        const bool v64 = Utils::RegistryView64();
        const std::string mode = Utils::ReadRegistryValue(kTestModeKey, "TestMode", "0", v64);
        const std::string date = Utils::ReadRegistryValue(kTestModeKey, "TestModeDate", "", v64);
        g.testMode = AU::TestModeHolds(mode, date, Utils::ShortDate(Utils::NowParts()));
        g.testLocation = Utils::ReadRegistryValue(kTestModeKey, "TestModeURL", "", v64);
        // any program of the user can write there: the values are not taken
        if (forced && !Utils::ReadRegistryValue(kUserTestModeKey, "TestMode", "", v64).empty()) {
            Event("Test mode values under HKEY_CURRENT_USER are ignored");
        }
    }
    g.testQueried = true;
    g.testTick = now;
    return g.testMode;
}

bool LocalPath(const std::string& location) {
    return location.size() >= 2 && (location[1] == ':' || location.substr(0, 2) == "\\\\");
}

void ShowError(OfferDescriptors& f, const std::string& text) {
    KMsgBox::ShowErrorMsg(0, text, f.installed.Caption("Error"), f.installed.CharSet(), f.installed.Buttons());
}
void ShowAttention(OfferDescriptors& f, uintptr_t mode, const std::string& text) {
    KMsgBox::ShowAttentionMsg(mode, text, f.installed.Caption("Attention"), 0, f.installed.CharSet(),
                              f.installed.Buttons());
}
bool Confirm(OfferDescriptors& f, uintptr_t mode, const std::string& text) {
    return KMsgBox::ConfirmYesNo(mode, text, f.installed.Caption("Confirm"), 0, f.installed.CharSet(),
                                 f.installed.Buttons());
}

// A file fetched for the agent: the descriptor and the inform file in memory,
// the update in the agent's private download folder, held open with writing
// denied from its checks to the end of its run.
struct Fetched {
    std::string content;
    std::string path;
    Files::LockedFile lock;
    // a descriptor's validators from the server, kept once the copy is taken
    std::optional<std::pair<std::string, std::string>> validators;
};

// The folder an update is downloaded into: made new for it, open only to the
// user, Administrators and SYSTEM, and removed with everything in it when the
// update is over. Nothing downloaded ever lands in the installed folders.
class DownloadFolder {
public:
    ~DownloadFolder() {
        hold_.reset();
        if (!folder_.empty()) Files::DeleteTree(folder_, true);
    }
    const std::string& Path() const { return folder_; }
    const std::string& Get() {
        if (folder_.empty()) {
            folder_ = Files::CreateNumberedPrivateFolder(Files::TempFolder(true) + "KAU_");
            if (folder_.empty()) dbg::WriteLn(Pid() + " No private download folder: " + Utils::SystemErrorText());
            else hold_.emplace(folder_);
        }
        return folder_;
    }

private:
    std::string folder_;
    std::optional<Files::FolderHold> hold_;
};

// The token of a downloaded update or inform file must be the agent's own.
bool TokenMatches(int kind, const Fetched& file) {
    bool ownOk = false;
    const std::string want = Own().UpdateToken(&ownOk);
    if (!ownOk || want.empty()) return false;
    if (kind == kUpdate) {
        bool ok = false;
        const std::string got = PackageInfo(file.path).UpdateToken(&ok);
        return ok && got == want;
    }
    std::string got, text;
    bool ok = false;
    Package::ReadTokenLine(file.content, got, text, &ok);
    return ok && got == want;
}

// The published descriptor fetched whole: parsed, then saved beside the agent
// in one step (the copy the setup engine reads). A fetch that is not whole, or
// a copy that cannot be written, leaves the old copy and the old snapshot.
bool TakeDescriptor(const std::string& path, const std::string& content, std::string& error) {
    AU::IniSnapshot snapshot;
    std::string why;
    if (content.empty()) {
        error = path + " --- File Not Found !";
    } else if (!(error = InetHTTP::ErrorPageMessage("", content, path, "")).empty()) {
        // a server's error page, not the descriptor
    } else if (!snapshot.Parse(content, &why)) {
        error = path + " --- Not a descriptor (" + why + ")";
    } else if (!Files::ReplaceFileData(PublishedPath(), content)) {
        error = PublishedPath() + " --- Unable to write file (" + Utils::SystemErrorText() + ")";
    } else {
        g.published = std::move(snapshot);
        g.publishedLoaded = true;
        return true;
    }
    Event("ERROR: Published descriptor kept as it was: " + error);
    return false;
}

bool DownloadFileAU(const std::string& locationIn, const std::string& fileName, int kind, std::string& error,
                    Fetched& out, DownloadFolder* folder = nullptr) {
    OfferDescriptors f;
    bool ok = false;
    error.clear();
    const std::string name = AU::SafeFileName(fileName);
    const std::string location = g.testMode ? g.testLocation : locationIn;
    std::string path = location + "\\" + name;
    dbg::WriteLn(Pid() + " DownloadFileAU: " + path);
    AgentLog(std::string("TestMode=") + TF(g.testMode));
    AgentLog("Download START: " + path);
    const bool show = kind == kUpdate && f.published.ConfirmBeforeDownload() && g.checkLevel != CheckLevel::UserCheck;
    if (show) Window().Show();
    static const char* const kStatus[] = {"", "s31", "s32", "s33"};
    Window().SetLabel(f.installed.Text(kStatus[kind]), f.installed.FontName(), f.installed.CharSet(),
                      f.installed.FontSize());
    const uint64_t limit = kind == kInfo ? kDescriptorLimit : kInformLimit;
    const int64_t updateSize = f.published.SizeOfUpdateFile();
    if (name.empty()) {
        // a name that would leave its folder, or none at all
        error = "Refused file name: " + fileName;
    } else if (kind == kUpdate && updateSize <= 0) {
        error = path + " --- No size given for the update";
    } else if (kind == kUpdate && (!folder || folder->Get().empty())) {
        error = path + " --- No download folder";
    } else if (Files::FileExists(path)) {
        if (kind != kUpdate) {
            if (!Files::ReadBounded(path, limit, out.content))
                error = path + " --- Larger than " + std::to_string(limit) + " bytes, or unreadable";
        } else {
            // the system copies it: an update of any size, never held in memory
            out.path = folder->Get() + "\\" + kUpdateFileName;
            if (!CopyFileA(path.c_str(), out.path.c_str(), TRUE))
                error = out.path + " --- Unable to write file";
            else
                SetFileAttributesA(out.path.c_str(), FILE_ATTRIBUTE_NORMAL);  // not read-only like its source may be
            if (show) {
                Window().Progress(0, 10, 1, 0);
                for (int i = 0; i < 10; ++i) {
                    Window().Progress(1, 0, 0, 0);
                    Utils::Wait(300);
                }
                Window().Progress(0, 0, 0, 0);
            }
        }
    } else {
        std::string connection;
        if (!g.testMode && InetHTTP::IsInternetConnected(connection)) {
            Utils::Wait(500);
            path = location + "/" + name;
            InetHTTP::AbortDownloads() = false;
            if (kind == kUpdate) out.path = folder->Get() + "\\" + kUpdateFileName;
            DownloadProgress& progress = Setup::WindowProgress();
            // bounded and whole: a descriptor or an inform page with a length and
            // at most its limit, an update of exactly the published size
            InetHTTP::Limits limits =
                kind == kUpdate ? InetHTTP::ExactSizeLimits(updateSize) : InetHTTP::WholeFileLimits(limit);
            // the descriptor is asked for only if it changed since the saved copy
            if (kind == kUpdate) limits.partialPath = PartialUpdatePath();
            const bool conditional = kind == kInfo && PublishedSnapshot().Has("NewSetup", "VersionNew");
            if (conditional)
                limits.requestHeaders = InetHTTP::ConditionalHeaders(f.installed.PublishedETag(),
                                                                     f.installed.PublishedLastModified());
            InetHTTP::DownloadFile(g.checkLevel == CheckLevel::UserCheck ? Window().Handle() : 0, path,
                                                    kind == kUpdate ? out.path : "", error, &progress, &out.content,
                                                    limits);
            const InetHTTP::Reply reply = InetHTTP::LastReply();
            if (kind == kInfo && error.empty()) out.validators = {reply.etag, reply.lastModified};
            if (conditional && !limits.requestHeaders.empty() && reply.status == 304) {
                // unchanged on the server: the saved copy counts as fetched again
                Event("Published descriptor unchanged (304): the saved copy is used");
                error.clear();
                if (!Files::ReadBounded(PublishedPath(), kDescriptorLimit, out.content))
                    error = PublishedPath() + " --- Unable to read the saved copy";
            }
            Utils::Wait(500);
        } else {
            error = path + " --- File Not Found !";
        }
    }
    if (show) Window().Hide();
    AgentLog("Download END:   " + path);
    if (kind == kInfo) {
        if (error.empty()) {
            if (!TakeDescriptor(path, out.content, error)) return false;
            if (out.validators) f.installed.SetPublishedValidators(out.validators->first, out.validators->second);
            return true;
        }
        Event("ERROR: Published descriptor kept as it was: " + error);
        return false;
    }

    if (error.empty() && kind == kUpdate) {
        // the file must be the one the descriptor announced, to the byte
        const int64_t got = Files::FileExists(out.path) ? Files::FileSizeByName(out.path) : -1;
        if (got < 0) error = path + " --- File Not Found !";
        else if (got != updateSize)
            error = path + " --- Size " + std::to_string(got) + " is not the announced " + std::to_string(updateSize);
        else if (!out.lock.Open(out.path))
            error = out.path + " --- Unable to open file (" + Utils::SystemErrorText() + ")";
    }
    if (error.empty() && kind == kInform && out.content.empty()) error = path + " --- File Not Found !";
    if (error.empty()) {
        ok = true;
        if (!TokenMatches(kind, out)) {
            ok = false;
            const std::string message = InetHTTP::ErrorPageMessage(kind == kUpdate ? out.path : "",
                                                                    kind == kInform ? out.content : "", path,
                                                                    "Bad Secret Token!");
            AgentLog("ERROR: " + message);
            ShowError(f, message);
        }
    }
    if (!error.empty()) {
        AgentLog("ERROR: " + error);
        if (path.size() > 2 && f.published.ConfirmBeforeDownload()) {
            std::string message;
            if (InetHTTP::AbortDownloads()) message = f.installed.Text("s3");
            else message = path + "<P><P>" + f.installed.Text(LocalPath(path) ? "s4" : "s5");
            AgentLog("ATTENTION: " + message);
            ShowAttention(f, 0, message);
        }
    }
    if (!ok) {
        out.lock.Close();
        if (!out.path.empty()) DeleteFileA(out.path.c_str());
        out.content.clear();
    }
    return ok;
}

// The size of the offered file where it lies; -1 when it cannot be told.
int64_t ActualSize(const std::string& location, const std::string& name, std::string& tried) {
    tried = location + "\\" + name;
    if (Files::FileExists(tried)) {
        const int64_t size = Files::FileSizeByName(tried);
        return size >= 0 ? size : -1;
    }
    std::string connection;
    if (!g.testMode && InetHTTP::IsInternetConnected(connection)) {
        tried = location + "/" + name;
        return InetHTTP::QueryFileSize(tried);
    }
    return -1;
}

// The first key the offer needs that the descriptor lacks; empty when all are there.
std::string MissingKey(bool inform) {
    for (const AU::IniKey& k : AU::RequiredPublishedKeys(inform))
        if (!PublishedSnapshot().Has(k.section, k.key)) return std::string(k.section) + "\\" + k.key;
    return "";
}

bool OkToPerform(OfferDescriptors& f, bool fetched) {
    AU::OfferInputs in;
    const bool inform = f.published.AutoInform();
    if (fetched) {
        const std::string missing = MissingKey(inform);
        if (!missing.empty()) {
            AgentLog("Published descriptor without " + missing + ": nothing is offered");
            fetched = false;
        }
    }
    in.fetched = fetched;
    in.versionOriginal = f.installed.VersionOriginal();
    in.installedStamp = f.installed.Stamp();
    in.versionNew = f.published.VersionNew();
    in.publishedStamp = f.published.Stamp();
    in.now = Now();
    in.reAskLast = f.installed.ReAskSecondsLast();
    in.reAskInterval = f.installed.ReAskSecondsInterval();
    in.userCheck = g.checkLevel == CheckLevel::UserCheck;
    in.validVersions = f.published.ValidVersions();
    in.expectedSize = inform ? f.published.SizeOfInformFile() : f.published.SizeOfUpdateFile();
    const std::string offered = inform ? f.published.NameOfInformFile() : f.published.NameOfUpdateFile();
    const std::string name = AU::SafeFileName(offered);
    const std::string location = g.testMode ? g.testLocation : f.published.DownloadUrlUpdate();
    std::string tried;
    // the size is asked only once the earlier tests have passed
    AU::OfferInputs early = in;
    early.expectedSize = 1, early.actualSize = 1;
    std::string text;
    const int earlyCode = AU::GetOkToPerformAU(early, text);
    if (earlyCode >= AU::kOfferSizeMismatch && !inform) {
        // a staged release: only the installs whose number is inside its share take it
        const int number = InstallNumber(f), percent = f.published.RolloutPercent();
        if (!AU::InRollout(number, percent, in.userCheck, f.published.RolloutIncludesManualChecks())) {
            text = "Not in this update's rollout (install " + std::to_string(number) + ", RolloutPercent " +
                   std::to_string(percent) + ")";
            Event(text);
            g.lastOffer = earlyCode;
            g.lastOfferText = text;
            return false;
        }
    }
    if (earlyCode >= AU::kOfferSizeMismatch) {
        if (name.empty()) {
            // nothing is looked for or fetched under a name that could leave its folder or open a device
            Event("Refused file name from the descriptor: " + offered);
        }
        in.actualSize = name.empty() ? -1 : ActualSize(location, name, tried);
    }
    const int code = AU::GetOkToPerformAU(in, text);
    dbg::WriteLn(Pid() + " GetOkToPerformAU=" + std::to_string(code));
    AgentLog("GetOkToPerformAU = " + std::to_string(code) + " - " + text);
    if (code == AU::kOfferSizeMismatch) {
        AgentLog("  InfoSize=" + std::to_string(in.expectedSize));
        AgentLog("  HttpSize=" + std::to_string(in.actualSize));
        AgentLog("  URL=" + tried);
    }
    g.lastOffer = code;
    g.lastOfferText = text;
    return code == AU::kOfferTaken;
}

// The program an update may close and restart: RunningProcess expanded, and
// only when it lies inside the installed folders. ok is false for a program
// outside them: the update is refused before anything is closed.
std::string ProductProgram(OfferDescriptors& f, bool& ok) {
    Macros::SetInstallDirs(f.installed.Directory("TargetDir"), f.installed.Directory("SharedDir"),
                           f.installed.Directory("AuxiliaryDir"));
    const std::string raw = f.published.RunningProcess();
    const std::string program = raw.empty() ? "" : Macros::ExpandMacros(raw, "\\", true, true);
    ok = program.empty() || AU::ProductProgram(program, {f.installed.Directory("TargetDir"),
                                                         f.installed.Directory("SharedDir"),
                                                         f.installed.Directory("AuxiliaryDir")});
    return program;
}

// The program runs: a process of this session whose full image path is it.
bool ProgramRuns(const std::string& program) {
    return !program.empty() && !ProcessViewer::ProcessesInOwnSession(program).empty();
}

// Ends the product's program as the descriptor says; false when the user
// cancelled the close request (the update ends then).
bool ShutDownProgram(OfferDescriptors& f, const std::string& program, const std::string& method) {
    const AU::ShutDown how = AU::ShutDownMethodOf(method);
    if (how == AU::ShutDown::AskUser) {
        const std::string text = Utils::Replace(f.installed.Text("s15"), "PROG_NAME", Files::FileNamePart(program));
        dbg::WriteLn("s1=" + text + "<");
        while (ProgramRuns(program))
            if (!KMsgBox::ConfirmOkCancel(0, text, f.installed.Caption("Attention"), f.installed.CharSet(),
                                          f.installed.Buttons())) {
                AgentLog("Close request cancelled: the update ends");
                return false;
            }
    }
    for (uint32_t pid : program.empty() ? std::vector<uint32_t>() : ProcessViewer::ProcessesInOwnSession(program)) {
        if (how == AU::ShutDown::Close) ProcessViewer::PostToMainWindowOf(pid, WM_CLOSE);
        else if (how == AU::ShutDown::Quit) ProcessViewer::PostToMainWindowOf(pid, WM_QUIT);
        else if (how == AU::ShutDown::Terminate) ProcessViewer::TerminateProcessId(pid);
    }
    if (how != AU::ShutDown::None)
        for (int waited = 0; waited < 1000 && ProgramRuns(program); waited += 100) Utils::Wait(100);
    return true;
}

// Starts a program by its quoted full path; nothing when the file is missing.
bool StartProgram(const std::string& path, const std::string& arguments, bool visible) {
    if (!Files::FileExists(path)) {
        AgentLog("Not started (no such file): " + path);
        return false;
    }
    HANDLE h = static_cast<HANDLE>(Setup::StartProgram(path, "\"" + path + "\"" + arguments, visible));
    if (h) CloseHandle(h);
    return h != nullptr;
}

// An update in progress: what its steps hand on to each other.
struct UpdateRun {
    OfferDescriptors f;
    DownloadFolder folder;    // the update's private folder, removed with the run
    Fetched update;           // the package, held against writes to the end of its run
    std::string program;      // the product's program, inside the installed folders
    std::string programName;  // the product as the texts name it
    bool restart = false;     // the program ran and was closed: it is started again afterwards
    bool success = false;     // the update's engine signalled success
};

// The offer names an update, and the program it may close lies inside the
// installed folders.
bool OfferUsable(UpdateRun& run) {
    OfferDescriptors& f = run.f;
    if (f.published.DownloadUrlUpdate().empty() || f.published.NameOfUpdateFile().empty()) return false;
    bool productOk = false;
    run.program = ProductProgram(f, productOk);
    if (!productOk) {
        Event("Update refused: RunningProcess " + run.program + " lies outside the installed folders");
        return false;
    }
    run.programName = f.published.ProgramName();
    return true;
}

// Asks before downloading when the descriptor says so (not in a check the
// user started); a forced question only informs.
bool DownloadAgreed(UpdateRun& run) {
    OfferDescriptors& f = run.f;
    const std::string question = Utils::Replace(
        AU::DownloadQuestionText(f.installed.Text("s11"), f.installed.Text("s12"), f.installed.Text("s13"),
                                 f.installed.Text("s18"), f.installed.Text("s19"), f.published.ConfirmBeforeInstall(),
                                 f.published.ConfirmBeforeDownloadForce()),
        "PROG_NAME", run.programName);
    bool go = true;
    if (f.published.ConfirmBeforeDownload() && g.checkLevel != CheckLevel::UserCheck) {
        if (f.published.ConfirmBeforeDownloadForce()) ShowAttention(f, 2, question);
        else go = Confirm(f, 0, question);
        Utils::Wait(500);
    }
    return go;
}

// The descriptor is not signed: the version it offers is taken only when the
// package itself says it installs that version, and only above the installed
// one (no older release passes for a newer one). A package built without a
// version keeps the descriptor's word, and the log says so.
bool VersionBound(UpdateRun& run, std::string& why) {
    OfferDescriptors& f = run.f;
    const int64_t carried = PackageInfo(run.update.path).ProductVersion();
    const int32_t offered = f.published.VersionNew(), installed = f.installed.VersionOriginal();
    if (carried < 0) {
        AgentLog("The update's version is not bound: the package carries none (offered " + std::to_string(offered) + ")");
        return true;
    }
    if (carried == offered && carried > installed) {
        AgentLog("The update installs version " + std::to_string(carried) + ", as offered");
        return true;
    }
    why = "the package installs version " + std::to_string(carried) + ", the descriptor offers " +
          std::to_string(offered) + " and version " + std::to_string(installed) + " is installed";
    AgentLog("Update refused: " + why);
    return false;
}

// Downloads the update into the private folder and holds it to the signer rule.
bool FetchUpdate(UpdateRun& run) {
    OfferDescriptors& f = run.f;
    g.agentState = AgentState::FetchingFile;
    Notify(kNotifyFileFetch, kBegins);
    std::string error;
    const bool ok = DownloadFileAU(f.published.DownloadUrlUpdate(), f.published.NameOfUpdateFile(), kUpdate, error,
                                   run.update, &run.folder);
    Notify(kNotifyFileFetch, kEnds);
    if (!ok) return false;
    std::string why;
    if (Setup::SignerAccepts(run.update.path, why) && VersionBound(run, why)) return true;
    const std::string message =
        "<B>Setup File Refused!</B><P><P>" + AU::SafeFileName(f.published.NameOfUpdateFile()) + ": " + why + ".";
    AgentLog("ERROR: " + message);
    ShowError(f, message);
    return false;
}

// Asks before installing when the descriptor says so (not in a check the user
// started); a forced question only informs.
bool InstallAgreed(UpdateRun& run) {
    OfferDescriptors& f = run.f;
    if (!f.published.ConfirmBeforeInstall() || g.checkLevel == CheckLevel::UserCheck) return true;
    const std::string text = Utils::Replace(
        f.installed.Text(f.published.ConfirmBeforeInstallForce() ? "s20" : "s14"), "PROG_NAME", run.programName);
    if (!f.published.ConfirmBeforeInstallForce()) return Confirm(f, 0, text);
    ShowAttention(f, 2, text);
    return true;
}

// The update fetched, its signer accepted and its installation agreed to.
bool FetchedAndAgreed(UpdateRun& run) {
    const bool ok = FetchUpdate(run) && InstallAgreed(run);
    Utils::Wait(100);
    return ok;
}

// Closes the product's program as the descriptor says; false when the user
// cancelled. A program that ran and is gone now is started again afterwards.
bool ProductClosed(UpdateRun& run) {
    OfferDescriptors& f = run.f;
    const bool wasRunning = ProgramRuns(run.program);
    const std::string method = f.published.ShutDownMethod();
    AgentLog("Shut Down Process() - START  (" + run.program + ")  Method: " + method);
    const bool closed = ShutDownProgram(f, run.program, method);
    AgentLog("Shut Down Process() - END");
    if (!closed) return false;
    const bool closedNow = wasRunning && !ProgramRuns(run.program);
    run.restart = f.published.RestartProcess() && closedNow;
    return true;
}

// Starts the checked update setup elevated, through the shell: the consent
// prompt names the publisher of exactly this file, which the agent holds open
// against writes until it ends. The setup unpacks into a private folder of
// its own and runs the engine; its exit code says whether the engine
// succeeded (0). The agent itself stays a program of the user.
bool RunUpdateSetup(const UpdateRun& run, const std::string& args) {
    SHELLEXECUTEINFOA sei = {};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    sei.hwnd = HWND(Window().Handle());
    sei.lpVerb = "runas";
    sei.lpFile = run.update.path.c_str();
    sei.lpParameters = args.c_str();
    sei.lpDirectory = run.folder.Path().c_str();
    sei.nShow = SW_SHOWNORMAL;
    AgentLog("Update setup started elevated: \"" + run.update.path + "\" " + args);
    if (!ShellExecuteExA(&sei) || !sei.hProcess) {
        const std::string why = GetLastError() == ERROR_CANCELLED ? "the elevation was declined" : Utils::SystemErrorText();
        Event("Update setup not started: " + why);
        return false;
    }
    const HANDLE process = sei.hProcess;
    Setup::WaitServingQueue(&process, 1, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    AgentLog("Update setup ended with " + std::to_string(code));
    return code == 0;
}

// Runs the update setup. The elevated setup takes its own copy of the
// published descriptor for the engine and, when the engine succeeded, writes
// the new version and stamp into the installed descriptor and removes the
// shortcuts the offer asks to remove (it checks that the installed descriptor
// is one the user's programs cannot change). The agent keeps the version in
// its own state too: an update that ran is not offered again.
void Install(UpdateRun& run) {
    OfferDescriptors& f = run.f;
    std::string args = "/InstalledInfoFile=\"" + InstalledPath() + "\" /OriginalInfoFile=\"" + PublishedPath() +
                       "\" /AutoUpdateProg";
    if (f.published.BackgroundUpdate()) args += " /hide";
    g.agentState = AgentState::RunningSetup;
    Notify(kNotifySetupRun, kBegins);
    // the setup's exit code is not the agent's own
    run.success = RunUpdateSetup(run, args);
    Notify(kNotifySetupRun, kEnds);
    if (run.success) f.installed.SetVersionOriginal(f.published.VersionNew());
}

// Tells of the finished update when asked to, and starts the product again
// (after asking, when it is told).
void RestartProduct(UpdateRun& run) {
    OfferDescriptors& f = run.f;
    const std::string s16 = Utils::Replace(f.installed.Text("s16"), "PROG_NAME", run.programName);
    bool answer = true;
    if (run.success && (f.published.InformFinish() || g.checkLevel == CheckLevel::UserCheck)) {
        if (run.restart) answer = Confirm(f, 1, s16 + f.installed.Text("s17"));
        else ShowAttention(f, 1, s16);
    }
    dbg::WriteLn(std::string(TF(run.restart)) + " " + TF(answer) + " >" + run.program + "<");
    if (run.restart && answer) StartProgram(run.program, "", true);
}

// One update of a product at a time on the machine: every user of it runs an
// agent of their own, and two may take the same offer at once. The lock is a
// mutex in the global namespace named for the installed product; the agent
// that finds it taken leaves the offer to its next probe.
class UpdateLock {
public:
    ~UpdateLock() {
        if (handle_) {
            if (held_) ReleaseMutex(handle_);
            CloseHandle(handle_);
        }
    }
    bool Take() {
        const std::string name =
            "Global\\KelpixUpdate." + AU::AgentHomeName(Own().AgentName(), g.program.installedFolder);
        handle_ = CreateMutexA(nullptr, FALSE, name.c_str());
        // a mutex another user made is not ours to open: that user's update runs
        if (handle_) {
            const DWORD w = WaitForSingleObject(handle_, 0);
            held_ = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
        }
        if (!held_) {
            Event("Another update of this product runs (another agent of this machine, lock " + name +
                  "): the offer waits");
        }
        return held_;
    }

private:
    HANDLE handle_ = nullptr;
    bool held_ = false;
};

bool PerformAutoUpdate() {
    UpdateRun run;
    UpdateLock lock;
    AgentLog("PerformAutoUpdate() - START");
    if (OfferUsable(run) && lock.Take() && DownloadAgreed(run) && FetchedAndAgreed(run) && ProductClosed(run)) {
        Install(run);
        RestartProduct(run);
    }
    // the package and its folder go (the folder's owner removes them)
    run.update.lock.Close();
    AgentLog(std::string("PerformAutoUpdate() - END    Result=") + TF(run.success));
    return run.success;
}

bool PerformAutoInform() {
    OfferDescriptors f;
    AgentLog("PerformAutoInform() - START ");
    bool shown = false;
    do {
        if (f.published.DownloadUrlUpdate().empty() || f.published.NameOfInformFile().empty()) break;
        g.agentState = AgentState::FetchingFile;
        Notify(kNotifyFileFetch, kBegins);
        std::string error;
        // the inform file is text: it is read into memory and shown, never
        // written, started or opened
        Fetched inform;
        const bool ok =
            DownloadFileAU(f.published.DownloadUrlUpdate(), f.published.NameOfInformFile(), kInform, error, inform);
        Notify(kNotifyFileFetch, kEnds);
        if (!ok) break;
        std::string token, text;
        Package::ReadTokenLine(inform.content, token, text);
        StubInformDlg::RichTextBoxArgs a;
        a.owner = Window().Handle();
        a.title = f.installed.Text("s34");
        a.buttonCaption = f.installed.Text("s35");
        a.charset = f.installed.CharSet();
        a.fontSize = f.installed.FontSize();
        a.fontFace = f.installed.FontName();
        a.width = f.published.AutoInformW();
        a.height = f.published.AutoInformH();
        a.link = Utils::Trim(f.published.DownloadUrlInform());
        a.text = text;
        if (!a.link.empty() && !AU::InformLinkAllowed(a.link)) {
            Event("Inform link refused: " + a.link);
            a.link.clear();
        }
        shown = StubInformDlg::ShowRichTextBox(a);
        if (shown) f.installed.SetVersionOriginal(f.published.VersionNew());
    } while (false);
    AgentLog(std::string("PerformAutoInform() - END ") + TF(shown));
    return shown;
}

void ReStartAutoUpdateExe() {
    AgentLog(".. ReStartAutoUpdateExe() - Start");
    if (Window().ShutdownTicks() <= 0) {
        const std::string path = g.program.installedFolder + Own().AgentName();
        const std::string args = " /_ZZ=99 /WAIT=10 /TRANSIENT=" + g.overrides.ToList();
        AgentLog(".. WinExec - \"" + path + "\"" + args);
        StartProgram(path, args, false);
        Utils::Wait(1000);
        AgentLog(".. PostMessage(WM_DESTROY)");
        PostMessageA(HWND(Window().Handle()), WM_DESTROY, 0, 0);
    }
    AgentLog(".. ReStartAutoUpdateExe() - End");
}

// A failed descriptor fetch puts the next scheduled probe off: as long as a
// busy server (429, 503) asks in its Retry-After, else twice as long with each
// failure in a row; a fetch that worked ends the back-off.
void NoteProbeOutcome(OfferDescriptors& f, bool fetched) {
    AU::BackOff b;
    b.notBefore = f.installed.ProbeNotBefore();
    b.failures = f.installed.ProbeFailures();
    if (fetched) {
        if (b.failures == 0 && b.notBefore == 0) return;
        AU::NoteProbeSuccess(b);
    } else {
        const InetHTTP::Reply reply = InetHTTP::LastReply();
        const int64_t now = Now();
        // an HTTP date is in universal time: compared with the system's clock
        FILETIME ft = {};
        GetSystemTimeAsFileTime(&ft);
        const int64_t unixNow = int64_t((uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) / 10000000ull) -
                                11644473600ll;
        const int64_t retryAfter =
            reply.status == 429 || reply.status == 503 ? AU::RetryAfterSeconds(reply.retryAfter, unixNow) : -1;
        AU::NoteProbeFailure(b, now, f.installed.ProbeSecondsInterval(), retryAfter, SpreadRandom());
        const std::string line = "Probe failed (" + std::to_string(b.failures) + " in a row" +
                                 (retryAfter >= 0 ? ", the server asked to retry after " +
                                                        std::to_string(retryAfter) + " s"
                                                  : "") +
                                 "): no scheduled probe for " + std::to_string(b.notBefore - now) + " s";
        Event(line);
    }
    f.installed.SetProbeBackOff(b.notBefore, b.failures);
}

void PerformShot() {
    OfferDescriptors f;
    dbg::WriteLn(Pid() + " Fire  " + Utils::ShortDateTimeNow(" "));
    QueryTestMode(true);
    bool done = false;
    g.agentState = AgentState::FetchingDescriptor;
    Notify(kNotifyDescriptorFetch, kBegins);
    std::string error;
    Fetched descriptor;
    const bool fetched = DownloadFileAU(Own().PackageItem(0), PublishedPath(), kInfo, error, descriptor);
    Notify(kNotifyDescriptorFetch, kEnds);
    f.installed.SetProbeSecondsLast(Now());
    NoteProbeOutcome(f, fetched);
    if (OkToPerform(f, fetched)) {
        done = true;
        f.installed.SetReAskSecondsLast(Now());
        f.installed.SetStamp(f.published.Stamp());
        if (f.published.AutoInform()) PerformAutoInform();
        else if (PerformAutoUpdate()) ReStartAutoUpdateExe();
    }
    if (g.checkLevel == CheckLevel::UserCheck) {
        Utils::Wait(1000);
        Window().Hide();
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

// Command 32: the published descriptor is fetched, and nothing else done.
void FetchDescriptorOnly() {
    dbg::WriteLn("-------------- JustDownloadInfoFile ---------------");
    g.infoOnly = false;
    Notify(kNotifyDescriptorFetch, kBegins);
    std::string error;
    Fetched descriptor;
    DownloadFileAU(Own().PackageItem(0), PublishedPath(), kInfo, error, descriptor);
    Notify(kNotifyDescriptorFetch, kEnds);
    g.agentState = AgentState::Idle;
}

// The boxes take the installed descriptor's font.
void SetBoxFont() {
    OfferDescriptors f;
    KMsgBox::SetMsgBoxFont(f.installed.FontName(), f.installed.FontSize(), f.installed.CharSet());
}

// A check the user asked for (command 31 with 2) is made at this tick.
void TakeUserCheck() {
    if (g.checkLevel == CheckLevel::UserCheckRequested) g.checkLevel = CheckLevel::UserCheck;
    if (g.checkLevel == CheckLevel::UserCheck) g.timerCount = 0;
}

// wm_ShutDown and command 30 count the ticks down to the agent's end.
void CountDownToShutdown() {
    const int32_t ticks = Window().ShutdownTicks();
    if (ticks == 0) Window().Quit();
    if (ticks >= 0) Window().SetShutdownTicks(ticks - 1);
}

// Whether a probe is due (AU::ShotStatus).
int ProbeDue() {
    QueryTestMode(false);
    OfferDescriptors f;
    AU::ShotInputs in;
    in.probeAllowed = g.probeAllowed;
    in.checkNow = g.checkNow;
    in.testMode = g.testMode;
    in.interval = f.installed.ProbeSecondsInterval();
    in.last = f.installed.ProbeSecondsLast();
    in.now = Now();
    in.offset = AU::InstallIntervalOffset(InstallNumber(f), in.interval);
    in.notBefore = std::max(f.installed.ProbeNotBefore(), g.testMode ? int64_t(0) : g.firstProbeAt);
    const int status = AU::ShotTime(in);
    g.checkNow = false;
    dbg::WriteLn(Pid() + " ShotTimeStatus=" + std::to_string(status));
    if (status == AU::kProbeOncePerRun) g.probeAllowed = false;
    return status;
}

// Asks before the probe in a check the user started, or when the overrides
// say so; true to probe.
bool ProbeAgreed() {
    if (g.checkLevel != CheckLevel::UserCheck && !g.overrides.AskBeforeChecking()) return true;
    OfferDescriptors f;
    const std::string location = g.testMode ? g.testLocation : Own().PackageItem(0);
    const std::string text = AU::CheckNowText(f.installed.Text("s22"), f.installed.Text("s23"), f.installed.Text("s24"),
                                              location, g.testMode, f.installed.ProgramName());
    return Confirm(f, 1, text);
}

}  // namespace

void Init(const Setup::Program& program, Host& host) {
    g.program = program;
    g.host = &host;
    const int64_t sleep = Utils::GetSwitchInt("/SleepX=", -1);
    if (sleep >= 0) g.timerCount = int32_t(-sleep);
    const std::string transient = Utils::GetSwitch("/TRANSIENTx=", "");
    if (!transient.empty()) g.overrides.Parse(transient);
    AgentLog("CheckTestMode");
    QueryTestMode(true);
    OfferDescriptors f;
    const int64_t delay = AU::FirstProbeDelay(f.installed.ProbeSecondsInterval(), SpreadRandom());
    g.firstProbeAt = Now() + delay;
    if (delay > 0) dbg::WriteLn(Pid() + " First probe of this run after " + std::to_string(delay) + " s");
}

void Tick() {
    if (g.infoOnly) return FetchDescriptorOnly();
    SetBoxFont();
    g.agentState = AgentState::Idle;
    TakeUserCheck();
    CountDownToShutdown();
    ++g.timerCount;
    dbg::WriteLn(Pid() + " AutoUpdateTimerCount=" + std::to_string(g.timerCount));
    if (g.timerCount >= 1) {
        if (ProbeDue() != AU::kNoProbe && ProbeAgreed()) PerformShot();
        if (g.checkLevel == CheckLevel::UserCheck) g.checkLevel = CheckLevel::Scheduled;
    }
    g.agentState = AgentState::Idle;
}

intptr_t Command(uintptr_t code, intptr_t argument) {
    OfferDescriptors f;
    const int64_t value = int64_t(int32_t(argument));  // the 32-bit argument, sign-extended
    auto low = [](int64_t v) { return intptr_t(int32_t(uint32_t(uint64_t(v)))); };
    switch (code) {
        case kReadVersionOriginal: return low(f.installed.VersionOriginal());
        case kReadVersionNew: return low(f.published.VersionNew());
        case kReadAgentState: return intptr_t(g.agentState);
        case kReadProbeInterval: return low(f.installed.ProbeSecondsInterval());
        case kReadReAskInterval: return low(f.installed.ReAskSecondsInterval());
        case kReadProbeLast: return low(f.installed.ProbeSecondsLast());
        case kReadReAskLast: return low(f.installed.ReAskSecondsLast());
        case kWriteProbeInterval: f.installed.SetProbeSecondsInterval(value); return 0;
        case kWriteReAskInterval: f.installed.SetReAskSecondsInterval(value); return 0;
        case kWriteProbeLast: f.installed.SetProbeSecondsLast(value); return 0;
        case kWriteReAskLast: f.installed.SetReAskSecondsLast(value); return 0;
        case kPerformUpdateCycle:
            g.checkNow = true;
            if (g.timerCount < 1) g.timerCount = 1;
            if (argument == kUserCheckArgument) g.checkLevel = CheckLevel::UserCheckRequested;
            return 0;
        case kJustDownloadInfoFile: g.infoOnly = true; return 0;
        default: break;
    }
    const int byte = AU::AgentOverrides::ByteOfCommand(code);
    if (byte >= 0) g.overrides.Set(byte, argument);
    return 0;
}

}  // namespace StubAU
