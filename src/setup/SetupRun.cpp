/*
 * Turns a setup run's facts into decisions without touching a window: how extraction ended and its
 * exit code, whether an agent's update runs and what version it records, and the engine's program
 * and command line. AssembleEngineLaunch uses TakeSwitch to lift the stub's switches out of the
 * argument strings, puts them first, then adds the package's and the user's arguments. The other
 * helpers shape texts: start failures, temp folder names, megabytes and the space question.
 */
#include "setup/SetupRun.h"

#include <cstdint>
#include <cstdio>

#include "setup/UnPack.h"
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
    // Reached only for a value outside the enumerators; it reports the general install failure,
    // 1603.
    return kExitWriteFailed;
}

// The checks run in priority order: a cancelled run stays Cancelled even when its checksum or
// writes also failed, and diskFull only chooses between the two write ends.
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

UpdateVersion DecideUpdateVersion(int64_t packageVersion, int64_t installedVersion) {
    UpdateVersion d;
    // A package without a version still runs (run stays true) but records nothing. Package 5 over
    // installed 4 runs and records 5, package 4 over installed 4 is refused, and installed -1 lets
    // any in-range version run.
    if (packageVersion < 0) {
        d.why = "the package carries no version of its own";
        return d;
    }
    if (packageVersion > INT32_MAX) {
        // the installed descriptor holds 32-bit versions
        d.run = false;
        d.why = "the package's version " + std::to_string(packageVersion) + " is out of range";
        return d;
    }
    if (installedVersion >= 0 && packageVersion <= installedVersion) {
        d.run = false;
        d.why = "the package installs version " + std::to_string(packageVersion) + " and version " +
                std::to_string(installedVersion) + " is installed";
        return d;
    }
    d.record = packageVersion;
    return d;
}

std::string ThreadMark(uint32_t threadId) { return "_" + std::to_string(threadId); }

std::string EngineAtomName(uint32_t threadId) { return kEngineAtomPrefix + ThreadMark(threadId); }

// Without a "*" the whole entry, untrimmed, is the name. For example "setup.exe* /S " gives
// "setup.exe" and "/S".
void SplitEngineEntry(const std::string& entry, std::string& engineName, std::string& packageArgs) {
    engineName = entry;
    packageArgs.clear();
    const size_t star = entry.find('*');
    if (star == std::string::npos) return;
    engineName = Utils::Trim(entry.substr(0, star));
    packageArgs = Utils::Trim(entry.substr(star + 1));
}

bool IsInstallerPackage(const std::string& engineName) { return Utils::EndsWith(".msi", engineName, true); }

bool IsInstallerSuccess(int exitCode) {
    return exitCode == 0 || exitCode == 1641 /* ERROR_SUCCESS_REBOOT_INITIATED */ ||
           exitCode == 3010 /* ERROR_SUCCESS_REBOOT_REQUIRED */;
}

bool EngineSucceeded(bool installerPackage, bool atomRemoved, int exitCode) {
    return installerPackage ? IsInstallerSuccess(exitCode) : atomRemoved;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Appends a piece of a command line, with a blank before it.
void Add(std::string& line, const std::string& piece) {
    if (piece.empty()) return;
    if (!line.empty()) line += ' ';
    line += piece;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

bool TakeSwitch(std::string& args, const std::string& name, std::string& value) {
    if (name.empty()) return false;
    const bool hasValue = name.back() == '=';
    // Matches are found in lowercased copies, so case is ignored. Their positions then index the
    // original args, which relies on lowercasing keeping the length.
    const std::string lowerArgs = Utils::LowerCase(args), lowerName = Utils::LowerCase(name);
    for (size_t at = lowerArgs.find(lowerName); at != std::string::npos; at = lowerArgs.find(lowerName, at + 1)) {
        // Only a match at the start or after a blank counts; when one is rejected, the loop
        // searches on from the next character.
        if (at > 0 && !IsBlank(args[at - 1])) continue;  // inside another word
        size_t end = at + name.size();
        if (!hasValue) {
            if (end < args.size() && !IsBlank(args[end])) continue;  // a longer switch
            value.clear();
        } else if (end < args.size() && args[end] == '"') {
            // A quoted value runs to the next quote, or to the end of args when none closes it.
            // Name "/OriginExe=" in `/a /OriginExe="C:\x y.exe" /b` gives `C:\x y.exe`.
            const size_t close = args.find('"', end + 1);
            value = args.substr(end + 1, close == std::string::npos ? std::string::npos : close - end - 1);
            end = close == std::string::npos ? args.size() : close + 1;
        } else {
            size_t stop = end;
            while (stop < args.size() && !IsBlank(args[stop])) ++stop;
            value = args.substr(end, stop - end);
            end = stop;
        }
        // Rejoins the two sides with one blank, so the example above leaves "/a /b"; only the
        // first accepted occurrence is removed.
        args = Utils::Trim(Utils::Trim(args.substr(0, at)) + " " + Utils::Trim(args.substr(end)));
        return true;
    }
    return false;
}

EngineLaunch AssembleEngineLaunch(const EngineRequest& r) {
    std::string user = r.userArgs, package = r.packageArgs, ignored;
    // The spanned restart's switches are meant for the stub that reads them.
    TakeSwitch(user, "/SpanCdLvl=", ignored);
    TakeSwitch(user, "/SpanDiskFName1=", ignored);
    // The stub's marks, wherever its caller put them
    std::string origin = r.ownPath, infoFile;
    // A user's /OriginExe= wins over the package's; with neither, the stub's own path is the
    // origin.
    if (!TakeSwitch(user, "/OriginExe=", origin)) TakeSwitch(package, "/OriginExe=", origin);
    const bool hasInfoFile = TakeSwitch(user, "/OriginalInfoFile=", infoFile);
    // TakeSwitch runs first, so the switch leaves the user's arguments even when the request
    // already marks an auto-update program.
    const bool autoUpdate = TakeSwitch(user, "/AutoUpdateProg", ignored) || r.autoUpdateProgram;

    std::string folder = r.folder;
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    const std::string engine = folder + "\\" + r.engineName;
    const std::string mark = ThreadMark(r.threadId);
    EngineLaunch out;
    out.installerPackage = IsInstallerPackage(r.engineName);
    std::string& cmd = out.commandLine;
    if (out.installerPackage) {
        std::string system = r.systemFolder;
        while (!system.empty() && system.back() == '\\') system.pop_back();
        out.program = system + "\\msiexec.exe";
        // Only the installer branch drops /hide; a program engine keeps it among the user's
        // arguments.
        TakeSwitch(user, "/hide", ignored);  // the stub's switch: for msiexec, no user interface
        Add(cmd, Quoted(out.program));
        Add(cmd, "/i " + Quoted(engine));
        Add(cmd, "TH_ID=" + mark);
        Add(cmd, "ORIGINEXE=" + Quoted(origin));
        if (hasInfoFile) Add(cmd, "ORIGINALINFOFILE=" + Quoted(infoFile));
        if (autoUpdate) Add(cmd, "AUTOUPDATEPROG=1");
        if (!r.visible) Add(cmd, "/qn");
    } else {
        out.program = engine;
        Add(cmd, Quoted(engine));
        Add(cmd, "/TH_ID=" + mark);
        Add(cmd, "/OriginExe=" + Quoted(origin));
        if (hasInfoFile) Add(cmd, "/OriginalInfoFile=" + Quoted(infoFile));
        if (autoUpdate) Add(cmd, "/AutoUpdateProg");
    }
    Add(cmd, package);
    Add(cmd, user);
    return out;
}

std::string StartFailureText(const std::string& program, const std::string& systemText) {
    std::string text = systemText;
    // the system's texts name the program as an insert ("Bad EXE format for %1")
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
        if (at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9') {
            text.replace(at, 2, program);
            at += program.size();
        } else {
            ++at;
        }
    }
    return program + ": " + text;
}

bool PathInsideFolder(const std::string& path, const std::string& folder) {
    std::string f = folder;
    while (!f.empty() && f.back() == '\\') f.pop_back();
    // The folder itself is not inside: the path must be longer than the folder plus a separator,
    // and a backslash must follow the folder's name. So "C:\Temp2\x" fails against "C:\Temp\",
    // since "2" follows "C:\Temp". An empty folder matches nothing.
    if (f.empty() || path.size() <= f.size() + 1 || path[f.size()] != '\\') return false;
    return Utils::StartsWith(f, path, true);
}

std::string SetupTempFolderName(const std::string& tempFolder, uint32_t dosDateTime, uint32_t unique) {
    std::string folder = tempFolder;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    // The low 16 bits of a DOS date-time hold its time of day: 0x5A3B1234 with unique 12345 under
    // "C:\T" gives "C:\T\SETUP_4660_12345". An empty tempFolder gives a bare relative name.
    return folder + "SETUP_" + std::to_string(dosDateTime & 0xFFFF) + "_" + std::to_string(unique);
}

std::string MegabytesText(int64_t bytes) {
    const double mb = bytes < 0 ? 0.0 : double(bytes) / 1048576.0;
    // Negative byte counts show as zero; exactly 10 MB still takes two decimals, since one decimal
    // starts only above 10.
    return Utils::FloatText(mb, mb > 10 ? 1 : mb >= 1 ? 2 : 3, false);
}

std::string SpaceQuestion(bool alwaysShowNote, uint64_t need, int64_t freeBytes, char driveLetter,
                          const SpaceTexts& t) {
    std::string text;
    if (alwaysShowNote) text = t.s2;
    // The limited-space text replaces the temp-drive note, and a need equal to the free bytes
    // already counts as short; with neither, no question is asked.
    if (int64_t(need) >= freeBytes) text = t.s3;
    if (text.empty()) return "";
    text += t.s4 + t.s5 + t.s6;
    const std::string drive = std::string(1, char(Utils::UpperCase(std::string(1, driveLetter))[0])) + ":";
    text = Utils::Replace(text, "<DRIVE>", drive);
    text = Utils::Replace(text, "<SPACE_REQ>", MegabytesText(int64_t(need)));
    return Utils::Replace(text, "<SPACE_AVAIL>", MegabytesText(freeBytes));
}

}  // namespace Setup
