/*
 * Runs a packaged setup on Windows: it prepares the temporary folder, checks free space and may
 * move extraction to a roomier fixed drive. It then extracts through ExtractPackage with a
 * StubHost driving the stub window, starts the engine and waits for it. The engine is tied to the
 * run by a global atom and a dialog class, both named with the stub's thread mark, and the run
 * counts as successful only when the atom is gone afterwards. RunSetup is the entry and sets
 * Stub().setupRunning around the run, so RemoveSetupTempFolder leaves the folder until the run
 * ends.
 */
#include <windows.h>
#include <sddl.h>

#include <random>

#include "stub/SetupRun_win.h"
#include "stub/StubState.h"
#include "stub/StubWin.h"
#include "stub/TGFileInfo.h"
#include "stub/UnPack.h"
#include "ui/KMsgBox.h"
#include "util/Files.h"
#include "util/KDebug.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"

namespace Setup {
namespace {

constexpr const char* kDefaultButtons = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

int RandomNumber(int low, int high) {
    // Seeded once per process from tick count and process id; both bounds are inclusive, so names
    // get five or six digits.
    static std::mt19937 rng(GetTickCount() ^ GetCurrentProcessId());
    return std::uniform_int_distribution<int>(low, high)(rng);
}

std::string WithoutSlash(std::string s) {
    while (s.size() > 3 && s.back() == '\\') s.pop_back();
    return s;
}

// Folders on a drive root are open to other users: the stub makes them under
// a name that did not exist before, readable only by the user, Administrators
// and SYSTEM, and removes only folders it made.
bool CreatePrivateFolder(const std::string& path) {
    // Protected DACL, with no inherited entries, granting full access to Administrators and SYSTEM
    // and inherited by files and subfolders. The user's SID is appended below when it can be read;
    // if the descriptor can't be built, default security applies.
    std::string sddl = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        char buf[256];
        DWORD len = 0;
        if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &len)) {
            char* sid = nullptr;
            if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &sid)) {
                sddl += "(A;OICI;FA;;;" + std::string(sid) + ")";
                LocalFree(sid);
            }
        }
        CloseHandle(token);
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        sa.lpSecurityDescriptor = sd;
    const BOOL made = CreateDirectoryA(path.c_str(), &sa);  // fails when the name exists
    if (sd) LocalFree(sd);
    return made != FALSE;
}

// A new private folder "<base><number>"; empty when none could be made.
std::string CreateNumberedFolder(const std::string& base) {
    // Up to 20 random names; a name that exists makes CreateDirectoryA fail, and the next one is
    // tried.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string path = base + std::to_string(RandomNumber(10000, 100000));
        if (CreatePrivateFolder(path)) return path;
    }
    return "";
}

uint32_t ClusterSize(const std::string& folder) {
    DWORD spc = 0, bps = 0, freeClusters = 0, total = 0;
    // GetDiskFreeSpaceA takes the root, e.g. "D:\" from "D:\TEMP_12345"; 0 is returned when the
    // call fails.
    const std::string root = folder.substr(0, 3);
    if (!GetDiskFreeSpaceA(root.c_str(), &spc, &bps, &freeClusters, &total)) return 0;
    return spc * bps;
}

int64_t FreeBytes(const std::string& folder) { return int64_t(Files::FreeSpace(folder)); }

bool EnoughSpace(const std::string& folder, const TGFileInfo& info) {
    // Need must be strictly below the free bytes, and the folder must already exist.
    return int64_t(info.SpaceNeed(ClusterSize(folder))) < FreeBytes(folder) && Files::DirectoryExists(folder);
}

bool IsFixedDrive(char letter) {
    const std::string root = std::string(1, letter) + ":\\";
    return GetDriveTypeA(root.c_str()) == DRIVE_FIXED;
}

// The drive with the most room among C, D and E, found once per run.
struct RoomierDrive {
    bool searched = false;
    std::string root;  // "D:\TEMP" or "D:\TEMP\TEMP"; empty when the temp drive is best
} g_roomier;

// Cached after the first call, so drives are probed once per process.
bool FindRoomierDrive() {
    if (g_roomier.searched) return !g_roomier.root.empty();
    g_roomier.searched = true;
    int64_t noted[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const char letter = char('C' + i);
        // Each fixed drive gets a probe folder and a two-byte file, and free space is noted only
        // if the file appeared, so only drives where writing worked count; the probe is deleted
        // afterwards.
        if (!IsFixedDrive(letter)) continue;
        const std::string temp = std::string(1, letter) + ":\\TEMP";
        std::string probe;
        if (Files::DirectoryExists(temp)) probe = CreateNumberedFolder(temp + "\\TEMP");
        else if (CreatePrivateFolder(temp)) probe = temp;
        if (probe.empty()) continue;
        const std::string file = probe + "\\~aa.tmp";
        Files::WriteFileData(file, "aa", 0, false);
        if (Files::FileExists(file)) noted[i] = FreeBytes(probe);
        Files::DeleteTree(probe, true);
    }
    const std::string tempDrive = Utils::UpperCase(Files::TempFolder(true).substr(0, 1));
    // The search starts from the temp drive at 0 bytes, and only a strictly larger count moves it,
    // so ties keep the earlier letter. E.g. C at 5 GB, D at 40 GB, E not fixed, temp on C: D wins.
    char best = tempDrive.empty() ? 'C' : tempDrive[0];
    int64_t bestBytes = 0;
    for (int i = 0; i < 3; ++i)
        if (noted[i] > bestBytes) {
            best = char('C' + i);
            bestBytes = noted[i];
        }
    // A win by the temp drive leaves root empty and the answer false. When D:\TEMP exists, the
    // numbered folder later made from root + "_" lands inside it.
    if (tempDrive.empty() || best != tempDrive[0]) {
        g_roomier.root = std::string(1, best) + ":\\TEMP";
        if (Files::DirectoryExists(g_roomier.root)) g_roomier.root += "\\TEMP";
    }
    return !g_roomier.root.empty();
}

bool ConfirmTempSpace(const std::string& folder, const TGFileInfo& info) {
    // An empty folder counts as drive C; true when SpaceQuestion has nothing to ask.
    const char drive = folder.empty() ? 'C' : folder[0];
    const uint64_t need = info.SpaceNeed(ClusterSize(folder));
    SpaceTexts t;
    t.s2 = info.LanguageString("s2", "Kelpix will extract files to your Temp Drive (<DRIVE>)<P>");
    t.s3 = info.LanguageString("s3", "Limited Free Space on your Temp Drive! (<DRIVE>)<P>");
    t.s4 = info.LanguageString("s4", "<P>Estimated space required on your Temp drive is: <T>  <SPACE_REQ> MB<P>");
    t.s5 = info.LanguageString("s5", "Free space available on your Temp drive is: <T>  <SPACE_AVAIL> MB<P>");
    t.s6 = info.LanguageString("s6", "<P>Continue with Setup?<P>");
    const std::string text =
        SpaceQuestion(info.Flag(Package::kFlagAlwaysShowTempNote), need, FreeBytes(folder), drive, t);
    if (text.empty()) return true;
    return KMsgBox::ConfirmYesNo(0, text, info.LanguageString("Confirm", "Confirm"), 0, info.Charset(),
                                 info.LanguageString("BtnText", kDefaultButtons));
}

// What extraction needs of the stub window.
class StubHost : public ExtractHost {
public:
    // Range call is mode 0 with the maximum, step 1 and position 0; each ProgressStep is a mode-1
    // advance.
    void ProgressRange(uint32_t max) override { StubWin::Progress(0, max, 1, 0); }
    void ProgressStep() override { StubWin::Progress(1, 0, 0, 0); }
    void Pump() override { Utils::YieldX(0); }
    void Wait(uint32_t ms) override { Utils::Wait(ms); }
    bool ConfirmOkCancel(const std::string& caption, const std::string& text, int charset,
                         const std::string& buttons) override {
        return KMsgBox::ConfirmOkCancel(0, text, caption, charset, buttons);
    }
    void ShowError(const std::string& text, int charset, const std::string& buttons) override {
        KMsgBox::ShowErrorMsg(0, text, "", charset, buttons);
    }
    void SuppressAutoPlay() override {
        Utils::SetAutoPlaySuppression(true);
        KMsgBox::SetAutoPlayMessage(Utils::AutoPlayMessageId());
    }
    void EjectCD(const std::string& path) override { Files::EjectCD(path); }
};

// A shortcut file named by the installed descriptor: only a real ".lnk" file
// is removed, never what a link points at.
void RemoveShortcut(const std::string& path) {
    if (path.empty() || !Utils::EndsWith(".lnk", path, true)) return;
    const DWORD attrs = GetFileAttributesA(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return;
    DeleteFileA(path.c_str());
}

}  // namespace

// Returns the process handle, which the caller must close, or null when CreateProcessA fails.
// commandLine is taken by value because CreateProcessA may write into its buffer.
void* StartProgram(const std::string& path, std::string commandLine, bool visible) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = WORD(visible ? SW_SHOW : SW_HIDE);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

std::string SetupTempFolder() {
    StubProcess& s = Stub();
    if (s.setupTempFolder.empty()) {
        // Made once per process; the name depends only on the program file's DOS time, so a folder
        // left by an earlier run of the same file is removed and made afresh.
        s.setupTempFolder = SetupTempFolderName(WithoutSlash(Files::TempFolder(false)), Files::FileDosTime(s.ownPath));
        if (Files::DirectoryExists(s.setupTempFolder)) Files::DeleteTree(s.setupTempFolder, true);
        Files::CreateFolderTree(s.setupTempFolder);
    }
    return s.setupTempFolder;
}

void RemoveSetupTempFolder() {
    // A close request during a run waits: the run removes its folder itself
    // once extraction and engine are done.
    if (Stub().setupRunning) return;
    const std::string& folder = Stub().setupTempFolder;
    // Only the setup temp folder is removed here; an alternate folder on another drive is removed
    // by ExtractAndRun.
    if (!folder.empty() && Files::DirectoryExists(folder)) Files::DeleteTree(folder, true);
}

bool ExtractAndRun(const std::string& targetFolder, const std::string& packagePath, const std::string& agentName,
                   const std::string& extraArgs, bool foregroundOp) {
    const TGFileInfo info(packagePath);
    bool ok = true, result = false;
    if (info.Flag(Package::kFlagActivityBar)) StubWin::ShowActivityBar();
    StubWin::SetLabel(info.LanguageString("s1", "Extracting Files..."), info.FontName(), info.Charset(),
                      info.FontSize());
    std::string target = targetFolder, altFolder;
    // Extraction moves to a numbered folder on the roomier drive only when the default target
    // lacks space and a better drive exists; if no folder can be made there, the default stays.
    if (!EnoughSpace(target, info) && FindRoomierDrive()) {
        altFolder = CreateNumberedFolder(g_roomier.root + "_");
        if (!altFolder.empty()) target = altFolder;
    }
    dbg::WriteLn(std::string("========= ForegroundOp=") + (foregroundOp ? "TRUE" : "FALSE") + " ==========");
    // Only a foreground run asks about space; a hidden run extracts without asking.
    if (foregroundOp) ok = ConfirmTempSpace(target, info);
    if (ok) {
        ExtractInputs in;
        in.firstVolume = packagePath;
        in.targetFolder = target;
        in.agentName = agentName;
        in.promptText = info.LanguageString("s8", in.promptText);
        in.promptCaption = info.LanguageString("Attention", "Attention");
        in.buttonList = info.LanguageString("BtnText", kDefaultButtons);
        in.charset = info.Charset();
        if (foregroundOp) StubWin::ShowWindow();
        Utils::Wait(1000);
        // Set only when the value in the 64-bit registry view is "1"; any other or missing value
        // leaves it off.
        in.forcePrompt =
            Utils::ReadRegistryValue("HKEY_CURRENT_USER\\Software\\Torvanel\\Kelpix\\SpanDisk", "ForcePrompt", "0",
                                     Utils::RegistryView64()) == "1";
        StubHost host;
        const ExtractResult x = ExtractPackage(in, host);
        if (!x.damage.empty()) dbg::WriteLn("Package: " + x.damage);
        Utils::Wait(1000);
        // The engine starts only when the package named one and its checksum matched.
        if (!x.engineEntry.empty() && x.checksumOk) {
            std::string engineName, args;
            SplitEngineEntry(x.engineEntry, extraArgs, engineName, args);
            const uint32_t threadId = GetCurrentThreadId();
            const std::string commandLine = RemoveSpanSwitches(
                EngineCommandLine(target, engineName, args, threadId, Stub().ownPath, Stub().autoUpdate));
            const StubProcess& s = Stub();
            // Shortcut paths are read before the engine runs, so they come from the installation
            // present beforehand.
            const std::string installed = s.own ? s.own->DescriptorPath(s.ownFolder) : "";
            const std::string published = s.ownFolder + (s.own ? s.own->InfoFileName() : "");
            const std::string startUpLink = Utils::ReadIniString(installed, "UnInstall", "StartUpLink", "");
            const std::string checkLink = Utils::ReadIniString(installed, "UnInstall", "CheckforNewUpdateLink", "");
            dbg::WriteLn(Pid() + " ==== WinExec(Engine.exe) >>" + commandLine + "<<");
            const std::string atomName = EngineAtomName(threadId);
            // Added before the engine starts and named with this thread's mark, the same mark
            // passed as /TH_ID; the run succeeds only if the atom no longer exists after the
            // engine and its dialog are gone.
            GlobalAddAtomA(atomName.c_str());
            HANDLE engine = static_cast<HANDLE>(
                StartProgram(WithoutSlash(target) + "\\" + engineName, commandLine, foregroundOp));
            StubWin::HideWindow();
            Utils::Wait(1000);
            DWORD code = 0;
            if (engine) {
                // Ended means the process object is signalled: an exit code of
                // 259 is a code like any other.
                while (WaitForSingleObject(engine, 0) == WAIT_TIMEOUT) Utils::Wait(500);
                // If the exit code can't be read, 0 is stored.
                if (!GetExitCodeProcess(engine, &code)) code = 0;
                CloseHandle(engine);
            }
            Stub().exitCode = int(code);
            const std::string dialogClass = kDialogClass + ThreadMark(threadId);
            while (FindWindowA(dialogClass.c_str(), nullptr)) Utils::Wait(100);
            Utils::Wait(1000);
            const ATOM atom = GlobalFindAtomA(atomName.c_str());
            result = atom == 0;
            if (atom) GlobalDeleteAtom(atom);
            if (result) {
                // Shortcuts are removed only after success, and only when the published info file
                // sets the matching key to "1".
                if (Utils::ReadIniString(published, "NewSetup", "RemoveStartUpShortcut", "0") == "1")
                    RemoveShortcut(startUpLink);
                if (Utils::ReadIniString(published, "NewSetup", "RemoveCheckForNewUpdateShortcut", "0") == "1")
                    RemoveShortcut(checkLink);
            }
        }
        // Shown whenever the checksum failed, whether or not an engine was named.
        if (!x.checksumOk)
            KMsgBox::ShowErrorMsg(0,
                                  info.LanguageString(
                                      "s7", "Bad CRC!<P>This indicates that your setup file might be corrupted..."),
                                  "Error", info.Charset(), info.LanguageString("BtnText", kDefaultButtons));
    }
    // Only a folder made on another drive is deleted here; the normal target stays for
    // RemoveSetupTempFolder.
    if (!altFolder.empty()) Files::DeleteTree(altFolder, true);
    return result;
}

void RunSetup() {
    StubWin::StopTimer();
    const StubProcess& s = Stub();
    const TGFileInfo& own = *s.own;
    const std::string agent = own.CreateAgentCopy() ? own.AgentName() : "";
    // Both branches set setupRunning around the run, so a close request meanwhile leaves the temp
    // folder; afterwards the folder is removed and the message loop is asked to quit.
    if (own.IsWebSetup()) {
        Stub().setupRunning = true;
        RunWebBranch(agent);
        Stub().setupRunning = false;
        RemoveSetupTempFolder();
        StubWin::PostQuit();
        return;
    }
    // A run given /SpanDiskFName1= extracts from that file instead of its own program file.
    std::string package = Utils::GetSwitch("/SpanDiskFName1=", "");
    if (package.empty()) package = s.ownPath;
    // A hidden run, by /hide or by the package setting, skips the space question and keeps the
    // window and engine unseen.
    const bool hidden = Utils::HasSwitch("/hide") || own.Hidden();
    Stub().setupRunning = true;
    ExtractAndRun(SetupTempFolder(), package, agent, s.commandTail, !hidden);
    Stub().setupRunning = false;
    RemoveSetupTempFolder();
    StubWin::PostQuit();
}

}  // namespace Setup
