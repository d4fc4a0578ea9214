/*
 * Runs the web branch of a setup: it uses a package found beside the stub or downloads it into the
 * temp folder with throttled progress. It then checks that the package's download token matches
 * the stub's and, when the stub is signed, that the signers agree, before handing it to
 * ExtractAndRun. Failures set Stub().exitCode to a WebSetup code and, unless the run is hidden or
 * the user declined, show an error. RunWebBranch is the entry and may first write an auto-update
 * copy of the stub into the setup temp folder.
 */
#include <windows.h>

#include "autoupdate/InetHTTP.h"
#include "autoupdate/Signature.h"
#include "autoupdate/TProgBar.h"
#include "stub/SetupRun_win.h"
#include "stub/StubState.h"
#include "stub/StubWin.h"
#include "stub/TGFileInfo.h"
#include "stub/WebSetup.h"
#include "ui/KMsgBox.h"
#include "util/Files.h"
#include "util/KDebug.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"

namespace Setup {
namespace {

constexpr const char* kDefaultButtons = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";

// The web stub's own file, made into an auto-update copy for the engine to
// install with the product.
void WriteAgentCopy(const std::string& agentName) {
    const StubProcess& s = Stub();
    // The whole program file is read and changed in memory by MakeAgentCopy; a failure there or in
    // writing is only logged, and the setup goes on.
    std::string bytes = Files::ReadWhole(s.ownPath);
    std::string why;
    if (!WebSetup::MakeAgentCopy(bytes, why)) {
        dbg::WriteLn("Auto-update copy not written: " + why);
        return;
    }
    const std::string path = SetupTempFolder() + "\\" + agentName;
    // The copy keeps the stub file's DOS time.
    if (!Files::WriteFileData(path, bytes, Files::FileDosTime(s.ownPath), false))
        dbg::WriteLn("Auto-update copy not written: " + path);
}

bool FileExists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Download steps come once per read, thousands of them on a fast link:
// the bars are redrawn at most every 25 ms with the steps gathered meanwhile,
// which looks the same and keeps the reads going.
struct PendingSteps {
    uint32_t count = 0;
    ULONGLONG last = 0;
} g_pending;

void ProgressSink(int mode, int, uint32_t maximum, uint32_t position, uint32_t step, const std::string&) {
    if (mode != 1) {
        // Any call other than a step resets the gathered count and timer and passes straight
        // through, dropping steps gathered since the last redraw.
        g_pending = PendingSteps();
        StubWin::Progress(mode, maximum, step, position);
        return;
    }
    ++g_pending.count;
    const ULONGLONG now = GetTickCount64();
    // E.g. after a redraw at t=0, steps at 10 and 20 ms are only counted, and the one at 30 ms
    // redraws all three.
    if (now - g_pending.last < 25) return;
    g_pending.last = now;
    StubWin::ProgressSteps(g_pending.count);
    g_pending.count = 0;
}

}  // namespace

TProgBar& DownloadProgress() {
    static TProgBar progress(ProgressSink, InetHTTP::PumpMessages);  // made on first need, kept for the process
    return progress;
}

void RunWebSetup(const std::string& targetFolder, const std::string& source, const std::string& fileName) {
    const StubProcess& s = Stub();
    const TGFileInfo& own = *s.own;
    std::string error;
    int failure = 0;
    bool deleteAfter = false, downloaded = false;
    const std::string localPath = WebSetup::LocalPath(source, fileName);
    const bool hidden = Utils::HasSwitch("/hide") || own.Hidden();
    std::string packagePath;
    const std::string url = WebSetup::DownloadUrl(source, fileName);

    // A package already at the local path is used as it is and never deleted; only a missing one
    // is downloaded.
    if (FileExists(localPath)) {
        packagePath = localPath;
    } else {
        StubWin::SetLabel(own.LanguageString("s10", "Downloading File..."), own.FontName(), own.Charset(),
                          own.FontSize());
        if (own.AskBeforeDownload() && !hidden) {
            const std::string text =
                WebSetup::DownloadQuestion(own.LanguageString("s11", WebSetup::kDefaultQuestion), own.WebItem(4));
            if (!KMsgBox::ConfirmYesNo(0, text, own.LanguageString("Confirm", "Confirm"), 0, own.Charset(),
                                       own.LanguageString("BtnText", kDefaultButtons))) {
                // "!" marks a refusal by the user: it stops the later steps and is filtered out
                // below, so no message appears.
                error = "!";
                failure = WebSetup::kExitDeclined;
            }
        }
        std::string systemText;
        // The connection check runs only when the user did not decline.
        if (error.empty() && !InetHTTP::IsInternetConnected(systemText)) {
            error = own.LanguageString("s12", WebSetup::kDefaultNoConnection);
            if (!systemText.empty()) error += "<P><P>" + systemText;
            failure = WebSetup::kExitNoConnection;
        }
        // The abort flag is cleared first so a stop from an earlier download does not end this
        // one.
        InetHTTP::AbortDownloads() = false;
        packagePath = Files::TempFolder(true) + fileName;
        // A hidden run gives the download no owner window.
        const uintptr_t owner = hidden ? 0 : StubWin::Handle();
        TProgBar& progress = DownloadProgress();
        if (error.empty()) {
            InetHTTP::HTTP_DownloadFile_Incremental(owner, url, packagePath, error, &progress, nullptr,
                                                    InetHTTP::LargeFileLimits());
            // a download the user stopped by closing the window is cancelled
            if (!error.empty())
                failure = InetHTTP::AbortDownloads() ? WebSetup::kExitDeclined : WebSetup::kExitDownloadFailed;
            // whatever happened, a file the download made is not kept
            deleteAfter = true;
            downloaded = error.empty();
        }
        Utils::Wait(300);
        StubWin::Progress(0, 10, 1, 0);
        Utils::Wait(700);
    }

    // Both tokens must be readable and equal; this holds for a local copy as well as a download.
    if (error.empty()) {
        const TGFileInfo info(packagePath);
        bool ownOk = false, fileOk = false;
        const std::string want = own.DownloadToken(&ownOk), got = info.DownloadToken(&fileOk);
        if (!ownOk || !fileOk || want != got) {
            error = InetHTTP::ErrorPageMessage(packagePath, "", url, WebSetup::kBadToken);
            failure = WebSetup::kExitBadToken;
        }
    }
    if (error.empty()) {
        const WebSetup::SignatureInfo mine = Signature::Check(s.ownPath);
        // The signer check runs only when the stub itself is signed; an unsigned stub accepts any
        // package that passed the token check.
        if (mine.state != WebSetup::SignatureState::Unsigned) {
            std::string why;
            if (!WebSetup::SignerAccepted(mine, Signature::Check(packagePath), why)) {
                error = "<B>Setup File Refused!</B><P><P>" + Files::FileNamePart(packagePath) + ": " + why + ".";
                failure = WebSetup::kExitBadSignature;
            }
        }
    }
    if (error.empty()) {
        dbg::WriteLn(std::string("Web setup runs ") + packagePath + (downloaded ? " (downloaded)" : " (local copy)"));
        ExtractAndRun(targetFolder, packagePath, "", s.commandTail, !hidden);
    }
    if (deleteAfter) {
        SetFileAttributesA(packagePath.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(packagePath.c_str());
    }
    // Without a failure, the exit code stays as it was, e.g. the engine's code stored by
    // ExtractAndRun.
    if (failure) Stub().exitCode = failure;
    if (!error.empty()) dbg::WriteLn("RunWebSetup: " + error);
    // a hidden setup shows nothing: its exit code tells what went wrong
    if (!error.empty() && error != "!" && !hidden)
        KMsgBox::ShowErrorMsg(0, error, own.LanguageString("Error", "Error"), own.Charset(),
                              own.LanguageString("BtnText", kDefaultButtons));
}

void RunWebBranch(const std::string& agentName) {
    const StubProcess& s = Stub();
    const TGFileInfo& own = *s.own;
    std::string source = own.WebItem(0);
    if (!agentName.empty()) WriteAgentCopy(agentName);
    const std::string fileName = own.WebItem(1);
    // A package file beside the stub wins over the web source unless NoLocal is set; the source
    // then becomes the stub's folder without its trailing backslash.
    if (!own.NoLocal() && FileExists(s.ownFolder + fileName)) source = Files::ExcludeTrailingBackslash(s.ownFolder);
    RunWebSetup(SetupTempFolder(), source, fileName);
}

}  // namespace Setup
