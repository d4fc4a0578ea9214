#include <windows.h>

#include <optional>

#include "net/InetHTTP.h"
#include "net/Signature.h"
#include "net/DownloadProgress.h"
#include "setup/SetupHost.h"
#include "setup/SetupRun_win.h"
#include "setup/PackageInfo.h"
#include "setup/WebSetup.h"
#include "ui/KMsgBox.h"
#include "util/WideText_win.h"
#include "util/Files.h"
#include "util/KDebug.h"
#include "util/PrivateFiles_win.h"
#include "util/Result.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"

namespace Setup {
namespace {

constexpr const char* kDefaultButtons = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";

// The web stub's own file, made into an auto-update copy for the engine to
// install with the product.
void WriteAgentCopy(const std::string& agentName) {
    const Program& s = AttachedProgram();
    std::string bytes = Files::ReadWhole(s.ownPath);
    std::string why;
    if (!WebSetup::MakeAgentCopy(bytes, why)) {
        dbg::WriteLn("Auto-update copy not written: " + why);
        return;
    }
    const std::string path = SetupTempFolder() + "\\" + Files::PackageNameToPath(agentName);
    if (!Files::WriteFileData(path, bytes, Files::FileDosTime(s.ownPath), false))
        dbg::WriteLn("Auto-update copy not written: " + path);
}

bool FileExists(const std::string& path) {
    const DWORD a = Files::Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Download steps come once per read, thousands of them on a fast link:
// the bars are redrawn at most every 25 ms with the steps gathered meanwhile,
// which looks the same and keeps the reads going.
struct PendingSteps {
    uint32_t count = 0;
    ULONGLONG last = 0;
} g_pending;

void ProgressSink(DownloadProgress::Event event, uint32_t maximum, uint32_t position, uint32_t step,
                  const std::string&) {
    if (event == DownloadProgress::Event::Start) {
        g_pending = PendingSteps();
        Window().Progress(Bars::Start, maximum, step, position);
        return;
    }
    ++g_pending.count;
    const ULONGLONG now = GetTickCount64();
    if (now - g_pending.last < 25) return;
    g_pending.last = now;
    Window().ProgressSteps(g_pending.count);
    g_pending.count = 0;
}

}  // namespace

DownloadProgress& WindowProgress() {
    static DownloadProgress progress(ProgressSink, InetHTTP::PumpMessages);  // made on first need, kept for the process
    return progress;
}

// The folder the setup file is checked and run from: made new for this run,
// open only to the user, Administrators and SYSTEM, and removed with what is
// in it when the run ends. Another run, or another program of the user, can
// neither see nor swap the file between its checks and its extraction.
class PrivateCopyFolder {
public:
    ~PrivateCopyFolder() {
        hold_.Release();
        if (!folder_.empty()) Files::DeleteTree(folder_, true);
    }
    Result Make() {
        const ResultOf<std::string> made = Files::CreateNumberedPrivateFolder(Files::TempFolder(true) + "KWS_", hold_);
        folder_ = made.Value();
        return made;
    }
    std::string File() const { return folder_ + "\\" + kCopyName; }
    // The folder's name still leads to the folder made and held for this run.
    Result StillNamed() const { return hold_.StillNamed(); }

private:
    // the stub's own name for the copy: nothing from the server or the web
    // record names a file it writes
    static constexpr const char* kCopyName = "FullSetup.exe";
    std::string folder_;
    Files::FolderHold hold_;  // the handle that made the folder
};

bool SignerAccepts(const std::string& path, std::string& why) {
    const Program& s = AttachedProgram();
    bool pinned = false;
    const std::string pin = s.own->SignerPin(&pinned);
    return Signature::SetupFileAccepted(path, s.ownPath, pinned, pin, why);
}

namespace {

// Why a web setup ends before its setup file runs: the text shown to the user
// ("!" shows nothing: the user said No) and the exit code. No code: go on.
struct Stop {
    std::string text;
    int code = 0;
    explicit operator bool() const { return code != 0; }
};

// The copy next to the stub is copied, never used in place or removed.
Stop CopyLocal(const std::string& localPath, const std::string& packagePath) {
    Stop stop;
    if (!Files::CopyOneFile(localPath, packagePath, true)) {
        const Result copied = Result::SystemFailed(localPath, "cannot be copied");
        stop = {Files::ShownPath(localPath) + "<P><P>" + copied.Detail(), Setup::kExitWriteFailed};
    }
    Files::SetAttributes(packagePath, FILE_ATTRIBUTE_NORMAL);
    return stop;
}

// Asks first where the package says so, then downloads the setup file.
Stop Download(const PackageInfo& own, const std::string& url, const std::string& packagePath, bool hidden) {
    Window().SetLabel(own.LanguageString("s10", "Downloading File..."), own.FontName(), own.Charset(), own.FontSize());
    Stop stop;
    if (own.AskBeforeDownload() && !hidden) {
        const std::string text = WebSetup::DownloadQuestion(own.LanguageString("s11", WebSetup::kDefaultQuestion),
                                                            own.WebItem(Records::kWebSize));
        if (!KMsgBox::ConfirmYesNo(KMsgBox::kOwnerWithHeading, text, own.LanguageString("Confirm", "Confirm"), 0,
                                   own.Charset(), own.LanguageString("BtnText", kDefaultButtons)))
            stop = {"!", WebSetup::kExitDeclined};
    }
    const std::string noConnection = own.LanguageString("s12", WebSetup::kDefaultNoConnection);
    if (!stop) {
        const Result connected = InetHTTP::InternetConnected();
        if (!connected)
            stop = {noConnection + (connected.Detail().empty() ? "" : "<P><P>" + connected.Detail()),
                    WebSetup::kExitNoConnection};
    }
    InetHTTP::AbortDownloads() = false;
    if (!stop) {
        // no more than the web record offers is read
        const InetHTTP::Limits limits =
            InetHTTP::OfferedFileLimits(Utils::StrToInt64Def(own.WebItem(Records::kWebSize), 0));
        const Result fetched = InetHTTP::DownloadFile(hidden ? 0 : Window().Handle(), url, packagePath,
                                                      &WindowProgress(), nullptr, limits);
        // a download the user stopped by closing the window is cancelled;
        // one whose address nothing answered at found no connection; one
        // the drive has no room for ends as a full disk
        if (!fetched && InetHTTP::AbortDownloads())
            stop = {fetched.Text(), WebSetup::kExitDeclined};
        else if (!fetched && fetched.Code() == InetHTTP::kErrNoRoom)
            stop = {fetched.Text(), Setup::kExitNoSpace};
        else if (!fetched && InetHTTP::IsNoConnection(fetched.Code()))
            stop = {noConnection + "<P><P>" + fetched.Text(), WebSetup::kExitNoConnection};
        else if (!fetched)
            stop = {fetched.Text(), WebSetup::kExitDownloadFailed};
    }
    Utils::Wait(300);
    Window().Progress(Bars::Start, 10, 1, 0);
    Utils::Wait(700);
    return stop;
}

// Holds the file against changes from here to the end of the run (the bytes
// checked are the bytes unpacked), then checks that it is this product's
// setup file and that the signer rule takes it.
Stop HoldAndCheck(const PackageInfo& own, const PrivateCopyFolder& folder, Files::LockedFile& lock,
                  const std::string& packagePath, const std::string& url, const std::string& fileName) {
    const Result held = lock.Open(packagePath);
    if (!held) return {Files::ShownPath(packagePath) + "<P><P>" + held.Detail(), Setup::kExitWriteFailed};
    // the file held is the one in the folder made for this run
    const Result same = folder.StillNamed();
    if (!same) return {same.Text(), Setup::kExitWriteFailed};
    const PackageInfo info(packagePath);
    bool ownOk = false, fileOk = false;
    const std::string want = own.DownloadToken(&ownOk), got = info.DownloadToken(&fileOk);
    if (!ownOk || !fileOk || want != got)
        return {InetHTTP::ErrorPageMessage(packagePath, "", url, WebSetup::kBadToken), WebSetup::kExitBadToken};
    std::string why;
    if (!SignerAccepts(packagePath, why))
        return {"<B>Setup File Refused!</B><P><P>" + fileName + ": " + why + ".", WebSetup::kExitBadSignature};
    return Stop();
}

// A hidden setup shows nothing: its exit code tells what went wrong.
void ReportStop(const PackageInfo& own, const Stop& stop, bool hidden) {
    if (!stop) return;
    dbg::WriteLn("RunWebSetup: " + stop.text);
    if (stop.text != "!" && !hidden)
        KMsgBox::ShowErrorMsg(KMsgBox::kOwnerWithHeading, stop.text, own.LanguageString("Error", "Error"),
                              own.Charset(), own.LanguageString("BtnText", kDefaultButtons));
}

}  // namespace

int RunWebSetup(const std::string& targetFolder, const std::string& source, const std::string& fileName) {
    const Program& s = AttachedProgram();
    const PackageInfo& own = *s.own;
    const std::string localPath = WebSetup::LocalPath(source, fileName);
    const bool hidden = Utils::HasSwitch("/hide") || own.Hidden();
    const std::string url = WebSetup::DownloadUrl(source, fileName);
    PrivateCopyFolder folder;
    const Result haveFolder = folder.Make();
    const std::string packagePath = folder.File();
    const bool local = haveFolder && FileExists(localPath);

    Stop stop;
    if (!haveFolder)
        stop = {Files::ShownPath(Files::TempFolder(false)) + "<P><P>Unable to create Directory!<P><P>" +
                    haveFolder.Detail(),
                Setup::kExitWriteFailed};
    else
        stop = local ? CopyLocal(localPath, packagePath) : Download(own, url, packagePath, hidden);
    Files::LockedFile lock;
    if (!stop) stop = HoldAndCheck(own, folder, lock, packagePath, url, fileName);
    int exitCode = stop.code;
    if (!stop) {
        dbg::WriteLn("Web setup runs " + packagePath + (local ? " (local copy " + localPath + ")" : " (downloaded)"));
        exitCode = ExtractAndRun(targetFolder, packagePath, "", s.commandTail, !hidden).exitCode;
    }
    lock.Close();
    ReportStop(own, stop, hidden);
    return exitCode;
}

int RunWebBranch(const std::string& agentName) {
    const Program& s = AttachedProgram();
    const PackageInfo& own = *s.own;
    std::string source = own.WebItem(Records::kWebFolder);
    if (!agentName.empty()) WriteAgentCopy(agentName);
    const std::string fileName = own.WebItem(Records::kWebFile);
    // beside the stub the name is a path (UTF-8); in an address it stays as the package has it
    const std::string localName = Files::PackageNameToPath(fileName);
    if (!own.NoLocal() && FileExists(s.ownFolder + localName)) {
        source = Files::ExcludeTrailingBackslash(s.ownFolder);
        return RunWebSetup(SetupTempFolder(), source, localName);
    }
    return RunWebSetup(SetupTempFolder(), source, fileName);
}

}  // namespace Setup
