// An update the agent takes: asked about, downloaded into a private folder,
// checked (size, token, signer, version), the product closed, the update
// setup run elevated, the product and the agent started again.
#include "agent/Agent.h"
#include "agent/AgentParts.h"
#include "setup/PackageInfo.h"
#include "util/Files.h"
#include "util/FilesPlatform.h"
#include "util/KDebug.h"
#include "util/UtilsText.h"

namespace AU {

using namespace AgentProtocol;

// The offer names an update, and the program it may close lies inside the
// installed folders (RunningProcess expanded).
bool Agent::OfferUsable(UpdateRun& run) {
    Descriptors& f = run.f;
    if (f.published.DownloadUrlUpdate().empty() || f.published.NameOfUpdateFile().empty()) return false;
    // the descriptors' texts are in the code page they were written in; paths are UTF-8
    const std::string target = Files::PackageNameToPath(f.installed.Directory(DescriptorKeys::kTargetDir)),
                      shared = Files::PackageNameToPath(f.installed.Directory(DescriptorKeys::kSharedDir)),
                      auxiliary = Files::PackageNameToPath(f.installed.Directory(DescriptorKeys::kAuxiliaryDir));
    const std::string raw = Files::PackageNameToPath(f.published.RunningProcess());
    run.program = raw.empty() ? "" : machine_.ExpandProgram(raw, target, shared, auxiliary);
    if (!run.program.empty() && !ProductProgram(run.program, {target, shared, auxiliary})) {
        Event("Update refused: RunningProcess " + run.program + " lies outside the installed folders");
        return false;
    }
    run.programName = f.published.ProgramName();
    return true;
}

// One update of a product at a time on the machine: every user of it runs an
// agent of their own, and two may take the same offer at once. The agent
// that finds the lock taken leaves the offer to its next probe.
bool Agent::UpdateLockTaken(UpdateRun& run) {
    const std::string name = "Global\\KelpixUpdate." + AgentHomeName(Own().AgentName(), program_.installedFolder);
    run.lock = machine_.TakeUpdateLock(name);
    if (!run.lock)
        Event("Another update of this product runs (another agent of this machine, lock " + name + "): the offer waits");
    return run.lock != nullptr;
}

// Asks before downloading when the descriptor says so (not in a check the
// user started); a forced question only informs.
bool Agent::DownloadAgreed(UpdateRun& run) {
    Descriptors& f = run.f;
    const std::string question = Utils::Replace(
        DownloadQuestionText(f.installed.Text("s11"), f.installed.Text("s12"), f.installed.Text("s13"),
                             f.installed.Text("s18"), f.installed.Text("s19"), f.published.ConfirmBeforeInstall(),
                             f.published.ConfirmBeforeDownloadForce()),
        "PROG_NAME", run.programName);
    bool go = true;
    if (f.published.ConfirmBeforeDownload() && checkLevel_ != CheckLevel::UserCheck) {
        if (f.published.ConfirmBeforeDownloadForce()) ShowAttention(f, KMsgBox::kOwnerNoClose, question);
        else go = Confirm(f, KMsgBox::kOwnerWithHeading, question);
        clock_.Wait(500);
    }
    return go;
}

// The descriptor is not signed: the version it offers is taken only when the
// package itself says it installs that version, and only above the installed
// one (no older release passes for a newer one). A package built without a
// version is refused once the install records a version: the server's word
// alone would decide what is installed and what is offered from then on.
bool Agent::VersionBound(UpdateRun& run, std::string& why) {
    Descriptors& f = run.f;
    const int64_t carried = PackageInfo(run.update.path).ProductVersion();
    const int32_t offered = f.published.VersionNew(), installed = f.installed.VersionOriginal();
    if (carried < 0 && installed > 0) {
        why = "the package carries no version of its own (offered " + std::to_string(offered) + ", version " +
              std::to_string(installed) + " installed)";
        Log("Update refused: " + why);
        return false;
    }
    if (carried < 0) {
        Log("The update's version is not bound: the package carries none (offered " + std::to_string(offered) + ")");
        return true;
    }
    if (carried == offered && carried > installed) {
        Log("The update installs version " + std::to_string(carried) + ", as offered");
        return true;
    }
    why = "the package installs version " + std::to_string(carried) + ", the descriptor offers " +
          std::to_string(offered) + " and version " + std::to_string(installed) + " is installed";
    Log("Update refused: " + why);
    return false;
}

// Downloads the update into a private folder made for it and holds it to the
// signer rule and the offered version.
bool Agent::FetchUpdate(UpdateRun& run) {
    Descriptors& f = run.f;
    agentState_ = AgentState::FetchingFile;
    window_.Notify(kNotifyFileFetch, kBegins);
    run.folderHold = machine_.MakeUpdateFolder(run.folder);
    if (!run.folderHold) {
        run.folder.clear();
        Debug("No private download folder");
    }
    std::string error;
    const bool ok =
        Fetch(f.published.DownloadUrlUpdate(), f.published.NameOfUpdateFile(), kUpdate, error, run.update, &run);
    window_.Notify(kNotifyFileFetch, kEnds);
    if (!ok) return false;
    std::string why;
    if (machine_.SignerAccepts(run.update.path, why) && VersionBound(run, why)) return true;
    const std::string message =
        "<B>Setup File Refused!</B><P><P>" + SafeFileName(f.published.NameOfUpdateFile()) + ": " + why + ".";
    Log("ERROR: " + message);
    ShowError(f, message);
    return false;
}

// Asks before installing when the descriptor says so (not in a check the user
// started); a forced question only informs.
bool Agent::InstallAgreed(UpdateRun& run) {
    Descriptors& f = run.f;
    if (!f.published.ConfirmBeforeInstall() || checkLevel_ == CheckLevel::UserCheck) return true;
    const std::string text = Utils::Replace(
        f.installed.Text(f.published.ConfirmBeforeInstallForce() ? "s20" : "s14"), "PROG_NAME", run.programName);
    if (!f.published.ConfirmBeforeInstallForce()) return Confirm(f, KMsgBox::kOwnerWithHeading, text);
    ShowAttention(f, KMsgBox::kOwnerNoClose, text);
    return true;
}

// The program runs: a process of this session whose full image path is it.
bool Agent::ProgramRuns(const std::string& program) {
    return !program.empty() && !machine_.ProcessesOf(program).empty();
}

// Ends the product's program as the descriptor says; false when the user
// cancelled the close request (the update ends then).
bool Agent::ShutDownProgram(Descriptors& f, const std::string& program, const std::string& method) {
    const ShutDown how = ShutDownMethodOf(method);
    if (how == ShutDown::AskUser) {
        const std::string text = Utils::Replace(f.installed.Text("s15"), "PROG_NAME", Files::ShownPath(Files::FileNamePart(program)));
        dbg::WriteLn("s1=" + text + "<");
        while (ProgramRuns(program))
            if (!window_.ShowBox(Box::OkCancel, KMsgBox::kOwnerWithHeading, text, f.Look(DescriptorKeys::kCaptionAttention))) {
                Log("Close request cancelled: the update ends");
                return false;
            }
    }
    if (!program.empty() && how != ShutDown::AskUser && how != ShutDown::None && how != ShutDown::WaitOnly)
        for (uint32_t pid : machine_.ProcessesOf(program)) machine_.EndProcess(pid, how);
    if (how != ShutDown::None)
        for (int waited = 0; waited < 1000 && ProgramRuns(program); waited += 100) clock_.Wait(100);
    return true;
}

// Closes the product's program as the descriptor says; false when the user
// cancelled. A program that ran and is gone now is started again afterwards.
bool Agent::ProductClosed(UpdateRun& run) {
    Descriptors& f = run.f;
    const bool wasRunning = ProgramRuns(run.program);
    const std::string method = f.published.ShutDownMethod();
    Log("Shut Down Process() - START  (" + run.program + ")  Method: " + method);
    const bool closed = ShutDownProgram(f, run.program, method);
    Log("Shut Down Process() - END");
    if (!closed) return false;
    run.restart = f.published.RestartProcess() && wasRunning && !ProgramRuns(run.program);
    return true;
}

// Runs the update setup: the checked file, started elevated through the
// shell (the consent prompt names the publisher of exactly this file, which
// the agent holds open against writes until it ends). The elevated setup
// takes its own copy of the published descriptor for the engine and, when
// the engine succeeded (exit code 0), writes the new version and stamp into
// the installed descriptor and removes the shortcuts the offer asks to
// remove. The agent keeps the version in its own state too: an update that
// ran is not offered again. The agent itself stays a program of the user.
void Agent::Install(UpdateRun& run) {
    Descriptors& f = run.f;
    std::string args = "/InstalledInfoFile=\"" + store_.InstalledPath() + "\" /OriginalInfoFile=\"" +
                       store_.PublishedPath() + "\" /AutoUpdateProg";
    if (f.published.BackgroundUpdate()) args += " /hide";
    agentState_ = AgentState::RunningSetup;
    window_.Notify(kNotifySetupRun, kBegins);
    Log("Update setup started elevated: \"" + run.update.path + "\" " + args);
    std::string why;
    int64_t code = -1;
    if (const std::unique_ptr<ElevatedProgram> setup =
            machine_.StartElevated(window_.Handle(), run.update.path, args, run.folder, why)) {
        if (SetupEnded(*setup)) {
            code = setup->ExitCode();
            Log("Update setup ended with " + std::to_string(code));
        } else {
            // left running: it may still finish, and nothing of the agent's stops it
            Event("Update setup still runs after " + std::to_string(kUpdateSetupLimitMs / 1000) +
                  " s: the update is given up");
            run.givenUp = true;
        }
    } else {
        Event("Update setup not started: " + why);
    }
    // the setup's exit code is not the agent's own
    run.success = code == 0;
    window_.Notify(kNotifySetupRun, kEnds);
    if (!run.success) return;
    // the version the package was checked to install, and the offer's stamp
    // kept beside it (the update setup records only the version)
    f.installed.SetVersionOriginal(f.published.VersionNew());
    f.installed.SetStamp(f.published.Stamp());
}

// Waits for the update setup, kUpdateSetupLimitMs at most; true when it ended.
bool Agent::SetupEnded(ElevatedProgram& setup) {
    const uint32_t start = clock_.Milliseconds();
    for (;;) {
        const uint32_t spent = clock_.Milliseconds() - start;  // the counter may wrap between
        if (spent >= kUpdateSetupLimitMs) return false;
        const uint32_t left = kUpdateSetupLimitMs - spent;
        if (setup.WaitForEnd(left < kSetupLookMs ? left : kSetupLookMs)) return true;
    }
}

// Starts a program by its quoted full path; nothing when the file is missing.
bool Agent::StartProgram(const std::string& path, const std::string& arguments, bool visible) {
    if (!machine_.FileExists(path)) {
        Log("Not started (no such file): " + path);
        return false;
    }
    return machine_.StartProgram(path, "\"" + path + "\"" + arguments, visible);
}

// Tells of the finished update when asked to, and starts the product again
// (after asking, when it is told).
void Agent::RestartProduct(UpdateRun& run) {
    Descriptors& f = run.f;
    const std::string s16 = Utils::Replace(f.installed.Text("s16"), "PROG_NAME", run.programName);
    bool answer = true;
    if (run.success && (f.published.InformFinish() || checkLevel_ == CheckLevel::UserCheck)) {
        if (run.restart) answer = Confirm(f, KMsgBox::kOwnerPlain, s16 + f.installed.Text("s17"));
        else ShowAttention(f, KMsgBox::kOwnerPlain, s16);
    }
    dbg::WriteLn(std::string(TF(run.restart)) + " " + TF(answer) + " >" + run.program + "<");
    // not beside a setup that may still be installing it
    if (run.restart && answer && !run.givenUp) StartProgram(run.program, "", true);
}

bool Agent::PerformUpdate() {
    UpdateRun run(store_, PublishedSnapshot(), overrides_);
    Log("PerformAutoUpdate() - START");
    if (OfferUsable(run) && UpdateLockTaken(run) && DownloadAgreed(run) && FetchUpdate(run) && InstallAgreed(run) &&
        ProductClosed(run)) {
        Install(run);
        RestartProduct(run);
    }
    Log(std::string("PerformAutoUpdate() - END    Result=") + TF(run.success));
    return run.success;
}

// After an update the agent starts its installed program again (the update
// may have replaced it) and ends; not while it is told to shut down.
void Agent::RestartAgent() {
    Log(".. ReStartAutoUpdateExe() - Start");
    if (window_.ShutdownTicks() <= 0) {
        const std::string path = program_.installedFolder + Files::PackageNameToPath(Own().AgentName());
        const std::string args = " /_ZZ=99 /WAIT=10 /TRANSIENT=" + overrides_.ToList();
        Log(".. WinExec - \"" + path + "\"" + args);
        StartProgram(path, args, false);
        clock_.Wait(1000);
        Log(".. PostMessage(WM_DESTROY)");
        window_.Destroy();
    }
    Log(".. ReStartAutoUpdateExe() - End");
}

}  // namespace AU
