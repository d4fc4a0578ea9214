// Running a package end to end: the private folder, the space question,
// extraction, the engine's start and the wait for it, and the clean-up.
#pragma once

#include <string>

#include "setup/SetupHost.h"
#include "setup/SetupRun.h"

class DownloadProgress;

namespace Setup {

// The setup mode's one step, started by the window's first timer tick: the
// whole setup (or web setup) run. Returns the exit code of the setup file.
int RunSetup();

struct RunOutcome {
    bool succeeded = false;  // the engine signalled success by removing its atom
    int exitCode = 0;        // the engine's, or why nothing was installed
};

// Unpacks the package into the folder (or a roomier drive), starts its engine
// and waits for it and its dialogs.
RunOutcome ExtractAndRun(const std::string& targetFolder, const std::string& packagePath,
                         const std::string& agentName, const std::string& extraArgs, bool foregroundOp);

// Starts a program with its full path as the application name (so a folder
// with blanks cannot name another program); the command line is passed as
// given. Returns the process handle for the caller to close, or nullptr.
void* StartProgram(const std::string& path, std::string commandLine, bool visible);

// The web setup: takes the setup file the web record names from next to the
// stub or downloads it, checks that it belongs to this product, runs it and
// removes a downloaded file again.
// Both return the exit code of the setup file.
int RunWebBranch(const std::string& agentName);
int RunWebSetup(const std::string& targetFolder, const std::string& source, const std::string& fileName);

// The signer rule for a setup file the stub is about to run from a download or
// from next to a web stub, with the own package's pin or the stub's own
// signature (Signature::SetupFileAccepted). why names a refusal.
bool SignerAccepts(const std::string& path, std::string& why);

// The progress reporter of downloads, driving the stub window's bars; made
// on first need and kept for the process.
DownloadProgress& WindowProgress();

// The private folder under the system temporary folder, made on first use.
std::string SetupTempFolder();
// Removes it, unless a run is under way (which removes it when it ends).
void RemoveSetupTempFolder();
// The next run makes a new folder.
void ForgetSetupTempFolder();

// The shortcuts an installed descriptor names, read before an update runs
// (its engine may write the descriptor anew).
struct InstalledShortcuts {
    std::string startUp, check;
};
InstalledShortcuts ReadInstalledShortcuts(const std::string& installedDescriptor);
// After a successful update, removes those the published descriptor asks to
// remove: only real ".lnk" files, never what a link points at. Only the agent
// calls this, with its own product's descriptors; a setup never reads
// descriptors lying next to it for that.
void RemoveShortcutsAsked(const InstalledShortcuts& links, const std::string& publishedDescriptor);

}  // namespace Setup
