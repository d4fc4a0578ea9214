// Process tools, portable half: the choice of process-finding method by
// Windows version, the reading of tasklist's CSV output, the comparison of
// executable names and the main-window scoring of MainWindowFinder. The Win32 halves
// live in Process_win.cpp (window enumeration), ProcessViewer_win.cpp (finding,
// closing, killing) and ExecPipe_win.cpp (run and capture).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Process {

// Which system interface finds processes.
enum class OsKind {
    WinNT,     // Windows 7: the process-status library
    Win8Plus,  // tasklist.exe
};
// 6.2 or later is Windows 8 or later.
OsKind ClassifyOsKind(uint32_t major, uint32_t minor);

// Placeholders that can never equal a real file name.
extern const char* const kNoShortPath;  // "*XX*": the wanted path has no short form
extern const char* const kNoFileName;   // "*X*": file names are not compared

// A process matches when its full path or its file name equals the wanted
// name, or its short path equals the wanted short path (ASCII case-blind).
bool ProcessMatches(const std::string& wanted, const std::string& wantedShort, const std::string& procPath,
                    const std::string& procName, const std::string& procShort);

// Process ids of the CSV lines (from the last line back to the second) whose
// first field is the file name, case-blind; ids of 0 or less are left out.
// The first id is the one the tasklist method takes; the others are the next
// candidates when the caller needs to check the full path.
std::vector<uint32_t> TasklistCandidates(const std::string& csv, const std::string& fileName);

// MainWindowFinder's table: up to 2001 windows of one process; further windows of the
// process are not looked at.
constexpr size_t kMaxAnalizedWindows = 2001;

struct WindowFacts {
    uintptr_t handle = 0;
    uintptr_t topOwner = 0;  // end of the owner chain; the window itself when it has no owner
    bool titled = false;
    bool visible = false;
};

// Scores: 4 x (number of collected windows whose top-level owner is this
// window) + 2 when titled + 1 when visible, as 16-bit values.
std::vector<uint16_t> ScoreWindows(const std::vector<WindowFacts>& windows);
// Index of the best-scored window (the first on a tie); -1 when the best score is 0.
int ChooseMainWindow(const std::vector<WindowFacts>& windows);

// Command line of a program and its parameters: a program path with a blank
// and no double quote is quoted; non-empty parameters follow after one blank.
std::string CommandLine(const std::string& program, const std::string& params);

}  // namespace Process
