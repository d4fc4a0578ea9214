// Running a package end to end: the private folder, the space question,
// extraction, the engine's start and the wait for it, and the clean-up.
#pragma once

#include <string>

#include "setup/SetupRun.h"

class TProgBar;

namespace Setup {

// The setup mode's one step, started by the window's first timer tick.
void RunSetup();

// Unpacks the package into the folder (or a roomier drive), starts its engine
// and waits for it and its dialogs. True when the engine signalled success by
// removing its atom.
bool ExtractAndRun(const std::string& targetFolder, const std::string& packagePath, const std::string& agentName,
                   const std::string& extraArgs, bool foregroundOp);

// Starts a program with its full path as the application name (so a folder
// with blanks cannot name another program); the command line is passed as
// given. Returns the process handle for the caller to close, or nullptr.
void* StartProgram(const std::string& path, std::string commandLine, bool visible);

// The web setup: takes the setup file the web record names from next to the
// stub or downloads it, checks that it belongs to this product, runs it and
// removes a downloaded file again.
void RunWebBranch(const std::string& agentName);
void RunWebSetup(const std::string& targetFolder, const std::string& source, const std::string& fileName);

// The progress reporter of downloads, driving the stub window's bars; made
// on first need and kept for the process.
TProgBar& DownloadProgress();

// The private folder under the system temporary folder, made on first use.
std::string SetupTempFolder();
void RemoveSetupTempFolder();

}  // namespace Setup
