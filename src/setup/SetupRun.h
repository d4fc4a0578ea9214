// The decisions of a setup run that need no window: the engine's command
// line, the temporary folder names, the space question and its numbers.
#pragma once

#include <cstdint>
#include <string>

struct ExtractResult;

namespace Setup {

// How a setup run ended, and the exit code the stub hands back for it. When
// an engine ran, its exit code is the stub's; every other end gives a code of
// its own, so that a scripted or hidden install can tell that nothing was
// installed. The codes are those of Windows Installer and Windows, which
// setup authors already test for.
enum class RunEnd {
    EngineRan,         // the engine's own exit code
    Cancelled,         // No to the temp-drive note, Cancel on a disk prompt, the window closed
    Damaged,           // checksum, damaged block, cut-short file, incomplete set of volumes
    NoSpace,           // No to the "limited free space" question, or a write failed for lack of room
    WriteFailed,       // a file or the folder could not be written, or a name was refused
    EngineNotStarted,  // no engine in the package, or it could not be started
};
constexpr int kExitCancelled = 1602;         // ERROR_INSTALL_USEREXIT
constexpr int kExitWriteFailed = 1603;       // ERROR_INSTALL_FAILURE
constexpr int kExitUpdateFailed = 1603;      // an update the agent started whose engine did not succeed
constexpr int kExitDamaged = 1620;           // ERROR_INSTALL_PACKAGE_INVALID
constexpr int kExitNotNewer = 1638;          // ERROR_PRODUCT_VERSION: an update not above the installed version
constexpr int kExitEngineNotStarted = 1627;  // ERROR_FUNCTION_FAILED
constexpr int kExitNoSpace = 112;            // ERROR_DISK_FULL
// ...and those only a web setup ends with (the download of its setup file)
constexpr int kExitDownloadFailed = 1612;    // ERROR_INSTALL_SOURCE_ABSENT
constexpr int kExitRefused = 1625;           // ERROR_INSTALL_PACKAGE_REJECTED: signer not the web setup's
constexpr int kExitNoConnection = 12029;     // ERROR_INTERNET_CANNOT_CONNECT
// ...and the one any run may end with: memory ran out, and the program ended at once
constexpr int kExitRuntimeFailure = 8;       // ERROR_NOT_ENOUGH_MEMORY

int ExitCodeFor(RunEnd end, int engineExitCode);
// How an extraction ended, before any engine: EngineRan when the engine may start.
RunEnd EndOfExtraction(const ExtractResult& x);
const char* RunEndName(RunEnd end);

constexpr const char* kEngineAtomPrefix = "AutoUpdateAtomTokenByKelpix";
constexpr const char* kDialogClass = ".SDialog_Class_Name.";

// An update the agent started: what it may record as the installed version,
// and whether it runs at all. The version comes only from the update's own
// package (which its signature covers), never from a descriptor: the
// published one is the server's word, and its copy lies in the user's folder.
struct UpdateVersion {
    bool run = true;
    int64_t record = -1;  // the version to record; -1: none
    std::string why;      // why it does not run, or records nothing
};
// packageVersion: the package's own (-1: it carries none); installedVersion:
// the checked installed descriptor's (-1: there is none to check against).
UpdateVersion DecideUpdateVersion(int64_t packageVersion, int64_t installedVersion);

// "_" and the thread id: the mark that ties the engine to this stub.
std::string ThreadMark(uint32_t threadId);
std::string EngineAtomName(uint32_t threadId);

// Splits "Name* args" into the trimmed engine name and the package's engine
// arguments (the trimmed text after the "*"; empty without one).
void SplitEngineEntry(const std::string& entry, std::string& engineName, std::string& packageArgs);

// An engine whose name ends in ".msi" is a Windows Installer package: the
// system's msiexec.exe installs it.
bool IsInstallerPackage(const std::string& engineName);
// msiexec's own codes for a finished install: done, done and restarting,
// done with a restart needed.
bool IsInstallerSuccess(int exitCode);
// The engine's success: a program signals it by removing the stub's atom;
// msiexec, which knows nothing of the atom, by its exit code.
bool EngineSucceeded(bool installerPackage, bool atomRemoved, int exitCode);

// What the stub knows when it starts the engine.
struct EngineRequest {
    std::string folder;        // where the engine was unpacked
    std::string engineName;    // its file name there
    std::string packageArgs;   // the package's engine arguments
    std::string userArgs;      // the arguments the stub was given (or its caller's)
    uint32_t threadId = 0;
    std::string ownPath;       // the stub's own file
    bool autoUpdateProgram = false;
    bool visible = true;       // false: a hidden run (for msiexec: no user interface)
    std::string systemFolder;  // where msiexec.exe lies
};
// The program to start and the command line it receives.
struct EngineLaunch {
    std::string program;
    std::string commandLine;
    bool installerPackage = false;
};
// The stub's own switches come first, then the package's engine arguments,
// then the user's, so a switch that must stand last (NSIS "/D=") stays last.
// The stub's marks found among the user's arguments ("/OriginExe=",
// "/OriginalInfoFile=", "/AutoUpdateProg") move to the stub's place, and the
// spanned restart's switches are dropped. A Windows Installer package gets
// the marks as public properties (TH_ID=..., ORIGINEXE="..."), since msiexec
// refuses switches it does not know, and "/qn" instead of "/hide".
EngineLaunch AssembleEngineLaunch(const EngineRequest& r);

// Takes the switch "name" (for example "/OriginExe=") out of the arguments:
// true when it stood there as a word of its own, with its value (quotes
// removed) in value. A quoted value may hold blanks and slashes.
bool TakeSwitch(std::string& args, const std::string& name, std::string& value);

// The debug text for an engine that could not be started: the program and
// the system's reason, its inserts ("%1") filled with the program's path.
std::string StartFailureText(const std::string& program, const std::string& systemText);

// True when the path lies inside the folder or one of its subfolders, compared
// without regard to ASCII case and by whole names ("C:\\Temp2" is not in "C:\\Temp").
bool PathInsideFolder(const std::string& path, const std::string& folder);

// "SETUP_", the time-of-day half of the program file's DOS date-time, "_" and
// a number that makes the name one no other run uses: every run extracts into
// a folder it made itself and removes only that one.
std::string SetupTempFolderName(const std::string& tempFolder, uint32_t dosDateTime, uint32_t unique);

// Megabytes with one decimal above 10, two from 1 to 10, three below 1.
std::string MegabytesText(int64_t bytes);

struct SpaceTexts {
    std::string s2, s3, s4, s5, s6;
};
// The question shown before extraction, or empty when none is needed.
std::string SpaceQuestion(bool alwaysShowNote, uint64_t need, int64_t freeBytes, char driveLetter,
                          const SpaceTexts& t);

}  // namespace Setup
