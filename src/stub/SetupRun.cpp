/*
 * Holds the setup run's decisions that need no window. It maps how extraction ended to a reason
 * and an exit code, builds the engine's command line and strips the span switches from it, names
 * the temporary folder and words the free-space question. EndOfExtraction feeds ExitCodeFor and
 * RunEndName, and SplitEngineEntry feeds EngineCommandLine.
 */
#include "stub/SetupRun.h"

#include <cstdio>

#include "stub/UnPack.h"
#include "util/UtilsText.h"

namespace Setup {

int ExitCodeFor(RunEnd end, int engineExitCode) {
    switch (end) {
        case RunEnd::EngineRan: return engineExitCode;
        case RunEnd::Cancelled: return kExitCancelled;
        case RunEnd::Damaged: return kExitDamaged;
        case RunEnd::NoSpace: return kExitNoSpace;
        case RunEnd::WriteFailed: return kExitWriteFailed;
        case RunEnd::EngineNotStarted: return kExitEngineNotStarted;
    }
    return kExitWriteFailed;
}

// Checks run in priority order, so a cancel wins over a bad checksum and a bad checksum over write
// failures; e.g. cancelled with failedWrites 3 gives Cancelled.
RunEnd EndOfExtraction(const ExtractResult& x) {
    if (x.cancelled) return RunEnd::Cancelled;
    if (!x.checksumOk) return RunEnd::Damaged;
    if (x.failedWrites > 0) return x.diskFull ? RunEnd::NoSpace : RunEnd::WriteFailed;
    if (x.engineEntry.empty()) return RunEnd::EngineNotStarted;
    return RunEnd::EngineRan;
}

const char* RunEndName(RunEnd end) {
    switch (end) {
        case RunEnd::EngineRan: return "engine ran";
        case RunEnd::Cancelled: return "cancelled";
        case RunEnd::Damaged: return "damaged package";
        case RunEnd::NoSpace: return "not enough space";
        case RunEnd::WriteFailed: return "write failed";
        case RunEnd::EngineNotStarted: return "engine not started";
    }
    return "?";
}

std::string ThreadMark(uint32_t threadId) { return "_" + std::to_string(threadId); }

std::string EngineAtomName(uint32_t threadId) { return kEngineAtomPrefix + ThreadMark(threadId); }

void SplitEngineEntry(const std::string& entry, const std::string& extraArgs, std::string& engineName,
                      std::string& args) {
    engineName = entry;
    args = extraArgs;
    const size_t star = entry.find('*');
    if (star == std::string::npos) return;
    engineName = Utils::Trim(entry.substr(0, star));
    // E.g. entry "Engine.exe* /a" with extraArgs "/x" gives name "Engine.exe" and args "/x /a";
    // with empty extraArgs the leading blank is trimmed away.
    args = Utils::Trim(extraArgs + " " + Utils::Trim(entry.substr(star + 1)));
}

std::string EngineCommandLine(const std::string& targetFolder, const std::string& engineName,
                              const std::string& extraArgs, uint32_t threadId, const std::string& ownPath,
                              bool autoUpdateProgram) {
    std::string folder = targetFolder;
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    std::string cmd = "\"" + folder + "\\" + engineName + "\"";
    if (!extraArgs.empty()) cmd += " " + extraArgs;
    cmd += " /TH_ID=" + ThreadMark(threadId);
    // An /OriginExe= already in the arguments, matched case-sensitively, is left alone and none is
    // added. E.g. folder C:\T\, name E.exe, thread 12, no args gives "C:\T\E.exe" /TH_ID=_12
    // /OriginExe="<own path>".
    if (cmd.find("/OriginExe=") == std::string::npos) cmd += " /OriginExe=\"" + ownPath + "\"";
    if (autoUpdateProgram) cmd += " /AutoUpdateProg";
    return cmd;
}

std::string RemoveSwitch(const std::string& commandLine, const std::string& name) {
    const int pos = Utils::PosCI(name, commandLine);
    // A result of 0 is taken as absent, otherwise pos - 1 is the zero-based start. E.g. "app
    // /SpanCdLvl=2 /Q" becomes "app /Q": the erase runs from the slash at 4 up to the next slash
    // at 17.
    if (pos == 0) return commandLine;
    const size_t from = size_t(pos - 1);
    const size_t next = commandLine.find('/', from + 1);
    std::string out = commandLine;
    out.erase(from, next == std::string::npos ? std::string::npos : next - from);
    return out;
}

std::string RemoveSpanSwitches(const std::string& commandLine) {
    return RemoveSwitch(RemoveSwitch(commandLine, "/SpanCdLvl="), "/SpanDiskFName1=");
}

std::string SetupTempFolderName(const std::string& tempFolder, uint32_t dosDateTime, uint32_t unique) {
    std::string folder = tempFolder;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    // Only the low 16 bits are used; e.g. 0x5A3B1234 with unique 7 under C:\Tmp gives
    // C:\Tmp\SETUP_4660_7.
    return folder + "SETUP_" + std::to_string(dosDateTime & 0xFFFF) + "_" + std::to_string(unique);
}

std::string MegabytesText(int64_t bytes) {
    const double mb = bytes < 0 ? 0.0 : double(bytes) / 1048576.0;
    // Negative sizes show as zero, and exactly 10 MB still gets two decimals because the test is
    // strictly above 10.
    return Utils::FloatText(mb, mb > 10 ? 1 : mb >= 1 ? 2 : 3, false);
}

std::string SpaceQuestion(bool alwaysShowNote, uint64_t need, int64_t freeBytes, char driveLetter,
                          const SpaceTexts& t) {
    std::string text;
    if (alwaysShowNote) text = t.s2;
    // The shortage text replaces the always-shown note, so only one heading appears; a need equal
    // to the free space already counts as short.
    if (int64_t(need) >= freeBytes) text = t.s3;
    if (text.empty()) return "";
    text += t.s4 + t.s5 + t.s6;
    const std::string drive = std::string(1, char(Utils::UpperCase(std::string(1, driveLetter))[0])) + ":";
    text = Utils::Replace(text, "<DRIVE>", drive);
    text = Utils::Replace(text, "<SPACE_REQ>", MegabytesText(int64_t(need)));
    return Utils::Replace(text, "<SPACE_AVAIL>", MegabytesText(freeBytes));
}

}  // namespace Setup
