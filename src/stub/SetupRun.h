// The decisions of a setup run that need no window: the engine's command
// line, the temporary folder names, the space question and its numbers.
#pragma once

#include <cstdint>
#include <string>

namespace Setup {

constexpr const char* kEngineAtomPrefix = "AutoUpdateAtomTokenByKelpix";
constexpr const char* kDialogClass = ".SDialog_Class_Name.";

// "_" and the thread id: the mark that ties the engine to this stub.
std::string ThreadMark(uint32_t threadId);
std::string EngineAtomName(uint32_t threadId);

// Splits "Name* args" into the trimmed engine name and the extra arguments
// joined to those the stub already has.
void SplitEngineEntry(const std::string& entry, const std::string& extraArgs, std::string& engineName,
                      std::string& args);

// The command line the engine receives. The engine's path is quoted so that a
// folder with blanks names one program.
std::string EngineCommandLine(const std::string& targetFolder, const std::string& engineName,
                              const std::string& extraArgs, uint32_t threadId, const std::string& ownPath,
                              bool autoUpdateProgram);
// Removes the first occurrence of a switch: from its slash up to the next
// slash (not included) or the end.
std::string RemoveSwitch(const std::string& commandLine, const std::string& name);
std::string RemoveSpanSwitches(const std::string& commandLine);

// "SETUP_" and the time-of-day half of the program file's DOS date-time.
std::string SetupTempFolderName(const std::string& tempFolder, uint32_t dosDateTime);

// Megabytes with one decimal above 10, two from 1 to 10, three below 1.
std::string MegabytesText(int64_t bytes);

struct SpaceTexts {
    std::string s2, s3, s4, s5, s6;
};
// The question shown before extraction, or empty when none is needed.
std::string SpaceQuestion(bool alwaysShowNote, uint64_t need, int64_t freeBytes, char driveLetter,
                          const SpaceTexts& t);

}  // namespace Setup
