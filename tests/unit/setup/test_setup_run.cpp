/*
 * Checks the setup stub's decisions after extraction, each through a table of cases fed to one
 * function. An extraction result first becomes a RunEnd and then an exit code; the engine entry is
 * split into a name and arguments, and AssembleEngineLaunch builds either a direct command line or
 * an msiexec one for installer packages, moving switches with TakeSwitch. Further tables cover
 * judging the engine's success, temp-space texts and folder names, and which product version an
 * update records. Request gives every launch case the same folder, thread id and paths.
 */
#include <gtest/gtest.h>

#include "setup/SetupRun.h"
#include "setup/UnPack.h"

namespace {

using namespace Setup;

// Every way an extraction can end, and the exit code a script sees for it.
TEST(RunEnds, ExitCodeForEveryEnd) {
    struct Case {
        const char* what;
        bool cancelled, checksumOk;
        uint32_t failedWrites;
        bool diskFull;
        const char* engine;
        RunEnd end;
        int code;
    };
    // The order of precedence shows in the rows: cancelled wins over a bad checksum, a bad
    // checksum over an engine entry, a full disk over failed writes, and a clean result without an
    // engine entry gives EngineNotStarted.
    const Case cases[] = {
        {"engine ran", false, true, 0, false, "E.exe*", RunEnd::EngineRan, 42},
        {"disk prompt cancelled", true, true, 0, false, "", RunEnd::Cancelled, 1602},
        {"closed after a damaged block", true, false, 0, false, "", RunEnd::Cancelled, 1602},
        {"damaged package", false, false, 0, false, "", RunEnd::Damaged, 1620},
        {"damaged after an engine entry", false, false, 0, false, "E.exe*", RunEnd::Damaged, 1620},
        {"write failed", false, true, 2, false, "", RunEnd::WriteFailed, 1603},
        {"disk full", false, true, 1, true, "", RunEnd::NoSpace, 112},
        {"no engine in the package", false, true, 0, false, "", RunEnd::EngineNotStarted, 1627},
    };
    for (const Case& c : cases) {
        ExtractResult x;
        x.cancelled = c.cancelled;
        x.checksumOk = c.checksumOk;
        x.failedWrites = c.failedWrites;
        x.diskFull = c.diskFull;
        x.engineEntry = c.engine;
        EXPECT_EQ(EndOfExtraction(x), c.end) << c.what;
        // 42 is passed as the engine's code in every case, yet only EngineRan returns it; every
        // other end has its own fixed code.
        EXPECT_EQ(ExitCodeFor(EndOfExtraction(x), 42), c.code) << c.what;
    }
    // the engine's own code passes through, whatever it is
    for (int code : {0, 1, 259, 1602, -1}) EXPECT_EQ(ExitCodeFor(RunEnd::EngineRan, code), code);
    // A fixed end keeps its code even when the engine's code is 0.
    EXPECT_EQ(ExitCodeFor(RunEnd::NoSpace, 0), 112);
    EXPECT_EQ(ExitCodeFor(RunEnd::EngineNotStarted, 0), 1627);
}

// The name is the text before '*' and the arguments the text after it, both trimmed; with no '*'
// the whole entry is the name.
TEST(EngineCommand, EntrySplitsIntoNameAndPackageArguments) {
    struct Case {
        const char *entry, *name, *args;
    } const cases[] = {
        {"Engine.exe* /X", "Engine.exe", "/X"},
        {"Engine.exe*", "Engine.exe", ""},  // nothing after "*": no blank at the end
        {"Engine.exe", "Engine.exe", ""},
        {" My Setup.msi *  /qb  A=1 ", "My Setup.msi", "/qb  A=1"},
    };
    for (const Case& c : cases) {
        // Starting from "old" shows both outputs are overwritten, even with an empty string.
        std::string name = "old", args = "old";
        SplitEngineEntry(c.entry, name, args);
        EXPECT_EQ(name, c.name) << c.entry;
        EXPECT_EQ(args, c.args) << c.entry;
    }
}

// Thread id 42 appears as "_42" in each expected line, and the space in ownPath shows where paths
// are quoted.
EngineRequest Request(const char* engine, const char* packageArgs, const char* userArgs) {
    EngineRequest r;
    r.folder = "C:\\T\\SETUP_1\\";
    r.engineName = engine;
    r.packageArgs = packageArgs;
    r.userArgs = userArgs;
    r.threadId = 42;
    r.ownPath = "C:\\Dl\\My Setup.exe";
    r.systemFolder = "C:\\windows\\system32\\";
    return r;
}

// The stub's switches first, then the package's, then the user's.
TEST(EngineCommand, ProgramGetsStubSwitchesFirstThenPackageThenUser) {
    // Expected order: the quoted program, /TH_ID=, /OriginExe=, /AutoUpdateProg when asked, then
    // package and user arguments. A spanned restart's span switches are dropped and its own
    // /OriginExe= replaces the stub's path; an /OriginalInfoFile= from the user joins the stub's
    // switches. Switches match whole words, so /OriginExeX=1 stays with the user.
    struct Case {
        const char *what, *packageArgs, *userArgs;
        bool autoUpdate;
        const char* expected;
    } const cases[] = {
        {"no arguments", "", "", false,
         "\"C:\\T\\SETUP_1\\E.exe\" /TH_ID=_42 /OriginExe=\"C:\\Dl\\My Setup.exe\""},
        {"NSIS /D= stays last", "/S", "/D=C:\\some where", false,
         "\"C:\\T\\SETUP_1\\E.exe\" /TH_ID=_42 /OriginExe=\"C:\\Dl\\My Setup.exe\" /S /D=C:\\some where"},
        {"auto-update program", "/X", "/hide", true,
         "\"C:\\T\\SETUP_1\\E.exe\" /TH_ID=_42 /OriginExe=\"C:\\Dl\\My Setup.exe\" /AutoUpdateProg /X /hide"},
        {"the spanned restart's switches go, its /OriginExe= takes the stub's place",
         "/X", "/D=C:\\x /SpanCdLvl=2 /SpanDiskFName1=\"Z:\\a/b c\\S.exe.001\" /OriginExe=\"Z:\\a/b c\\S.exe\"", false,
         "\"C:\\T\\SETUP_1\\E.exe\" /TH_ID=_42 /OriginExe=\"Z:\\a/b c\\S.exe\" /X /D=C:\\x"},
        {"the agent's marks", "", "/OriginalInfoFile=\"C:\\P\\Product.info\"", true,
         "\"C:\\T\\SETUP_1\\E.exe\" /TH_ID=_42 /OriginExe=\"C:\\Dl\\My Setup.exe\" "
         "/OriginalInfoFile=\"C:\\P\\Product.info\" /AutoUpdateProg"},
        {"a switch that only begins like a mark is the user's", "", "/OriginExeX=1 /AutoUpdateProgram", false,
         "\"C:\\T\\SETUP_1\\E.exe\" /TH_ID=_42 /OriginExe=\"C:\\Dl\\My Setup.exe\" /OriginExeX=1 /AutoUpdateProgram"},
    };
    for (const Case& c : cases) {
        EngineRequest r = Request("E.exe", c.packageArgs, c.userArgs);
        r.autoUpdateProgram = c.autoUpdate;
        const EngineLaunch l = AssembleEngineLaunch(r);
        EXPECT_FALSE(l.installerPackage) << c.what;
        EXPECT_EQ(l.program, "C:\\T\\SETUP_1\\E.exe") << c.what;
        EXPECT_EQ(l.commandLine, c.expected) << c.what;
    }
}

// msiexec from the system folder installs the package; the marks are public
// properties, and a hidden run has no user interface.
TEST(EngineCommand, InstallerPackageRunsThroughMsiexecWithProperties) {
    // For an .msi engine the program is msiexec in the system folder with /i and the quoted
    // package; the stub's marks become upper-case properties without a slash, /AutoUpdateProg
    // becoming AUTOUPDATEPROG=1, and a user's /hide becomes /qn when the run is not visible.
    struct Case {
        const char *what, *engine, *packageArgs, *userArgs;
        bool visible, autoUpdate;
        const char* expected;
    } const cases[] = {
        {"plain", "setup.msi", "", "", true, false,
         "\"C:\\windows\\system32\\msiexec.exe\" /i \"C:\\T\\SETUP_1\\setup.msi\" TH_ID=_42 "
         "ORIGINEXE=\"C:\\Dl\\My Setup.exe\""},
        {"upper-case name, package and user arguments", "Product.MSI", "/qb", "INSTALLDIR=\"C:\\a b\" /l*v x.log",
         true, false,
         "\"C:\\windows\\system32\\msiexec.exe\" /i \"C:\\T\\SETUP_1\\Product.MSI\" TH_ID=_42 "
         "ORIGINEXE=\"C:\\Dl\\My Setup.exe\" /qb INSTALLDIR=\"C:\\a b\" /l*v x.log"},
        {"hidden: /hide becomes /qn", "s.msi", "", "/hide A=1", false, false,
         "\"C:\\windows\\system32\\msiexec.exe\" /i \"C:\\T\\SETUP_1\\s.msi\" TH_ID=_42 "
         "ORIGINEXE=\"C:\\Dl\\My Setup.exe\" /qn A=1"},
        {"agent update", "s.msi", "", "/OriginalInfoFile=\"C:\\P\\Product.info\"", true, true,
         "\"C:\\windows\\system32\\msiexec.exe\" /i \"C:\\T\\SETUP_1\\s.msi\" TH_ID=_42 "
         "ORIGINEXE=\"C:\\Dl\\My Setup.exe\" ORIGINALINFOFILE=\"C:\\P\\Product.info\" AUTOUPDATEPROG=1"},
        {"spanned restart", "s.msi", "", "/SpanCdLvl=2 /SpanDiskFName1=\"Z:\\S.exe.001\" /OriginExe=\"Z:\\S.exe\"",
         true, false,
         "\"C:\\windows\\system32\\msiexec.exe\" /i \"C:\\T\\SETUP_1\\s.msi\" TH_ID=_42 ORIGINEXE=\"Z:\\S.exe\""},
    };
    for (const Case& c : cases) {
        EngineRequest r = Request(c.engine, c.packageArgs, c.userArgs);
        r.visible = c.visible;
        r.autoUpdateProgram = c.autoUpdate;
        const EngineLaunch l = AssembleEngineLaunch(r);
        EXPECT_TRUE(l.installerPackage) << c.what;
        EXPECT_EQ(l.program, "C:\\windows\\system32\\msiexec.exe") << c.what;
        EXPECT_EQ(l.commandLine, c.expected) << c.what;
    }
    // Only a name ending in ".msi", in any case, is an installer package; a bare "msi" is not.
    EXPECT_FALSE(IsInstallerPackage("setup.msi.exe"));
    EXPECT_FALSE(IsInstallerPackage("msi"));
    EXPECT_EQ(EngineAtomName(42), "AutoUpdateAtomTokenByKelpix_42");
}

// Names match without regard to case and only at the start of the text or after a blank, and a
// switch without '=' must end where its word ends. A quoted value comes back without quotes, even
// if never closed, and the switch and its value leave args with single spacing; when absent, args
// is unchanged.
TEST(EngineCommand, TakeSwitchFindsWholeWordsAnywhere) {
    struct Case {
        const char *args, *name;
        bool found;
        const char *value, *rest;
    } const cases[] = {
        {"/a /TH_ID=_7 /b", "/TH_ID=", true, "_7", "/a /b"},
        {"/a /th_id=_7", "/TH_ID=", true, "_7", "/a"},
        {"/OriginExe=\"C:\\a b\\s.exe\" /x", "/OriginExe=", true, "C:\\a b\\s.exe", "/x"},
        {"/OriginExe=\"C:\\no end", "/OriginExe=", true, "C:\\no end", ""},
        {"x/TH_ID=_7", "/TH_ID=", false, "", "x/TH_ID=_7"},
        {"/hidden /hide", "/hide", true, "", "/hidden"},
        {"/hidden", "/hide", false, "", "/hidden"},
        {"", "/hide", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string args = c.args, value;
        EXPECT_EQ(TakeSwitch(args, c.name, value), c.found) << c.args;
        EXPECT_EQ(value, c.value) << c.args;
        EXPECT_EQ(args, c.rest) << c.args;
    }
}

// A program succeeds only when its atom was removed, whatever its code; an installer package
// succeeds on codes 0, 1641 and 3010 only, atom or not.
TEST(EngineResult, SuccessOfProgramsAndInstallerPackages) {
    struct Case {
        bool installer, atomRemoved;
        int code;
        bool success;
    } const cases[] = {
        {false, true, 5, true},     {false, false, 0, false},  {true, false, 0, true},
        {true, false, 1641, true},  {true, false, 3010, true}, {true, true, 1603, false},
        {true, false, 1602, false}, {true, false, 1639, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EngineSucceeded(c.installer, c.atomRemoved, c.code), c.success)
            << c.installer << " " << c.atomRemoved << " " << c.code;
}

TEST(EngineResult, StartFailureNamesTheProgram) {
    // The text is the path, ": ", then the message with %1 replaced by the path; any other '%'
    // stays as written.
    EXPECT_EQ(StartFailureText("C:\\T\\a.msi", "Bad EXE format for %1"), "C:\\T\\a.msi: Bad EXE format for C:\\T\\a.msi");
    EXPECT_EQ(StartFailureText("C:\\e.exe", "File not found"), "C:\\e.exe: File not found");
    EXPECT_EQ(StartFailureText("p", "100% sure %"), "p: 100% sure %");
}

// Folders compare without case and with or without a trailing separator, and must end at a name
// boundary: Temp2 is not inside Temp, the folder is not inside itself, and an empty folder holds
// nothing.
TEST(EngineResult, PathInsideFolderByWholeNames) {
    struct Case {
        const char *path, *folder;
        bool inside;
    } const cases[] = {
        {"C:\\Temp\\~nsu1.tmp\\Un_A.exe", "C:\\Temp", true},
        {"c:\\temp\\x.exe", "C:\\TEMP\\", true},
        {"C:\\Temp2\\x.exe", "C:\\Temp", false},
        {"C:\\Temp", "C:\\Temp", false},
        {"C:\\Program Files\\P\\p.exe", "C:\\Temp", false},
        {"C:\\x.exe", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PathInsideFolder(c.path, c.folder), c.inside) << c.path << " " << c.folder;
}

TEST(TempSpace, MegabyteTexts) {
    // Bytes over 1048576 with three significant digits: 500000 gives 0.4768 shown as 0.477,
    // 15000000 gives 14.305 shown as 14.3; a negative count shows as 0.000.
    EXPECT_EQ(MegabytesText(500000), "0.477");
    EXPECT_EQ(MegabytesText(15000000), "14.3");
    EXPECT_EQ(MegabytesText(5 * 1048576), "5.00");
    EXPECT_EQ(MegabytesText(-5), "0.000");
    // 4660 is the low 16 bits (0x1234) of the second argument; a trailing separator on the folder
    // is not doubled.
    EXPECT_EQ(SetupTempFolderName("C:\\Temp", 0x5A3B1234, 31337), "C:\\Temp\\SETUP_4660_31337");
    EXPECT_EQ(SetupTempFolderName("C:\\Temp\\", 0x5A3B1234, 7), "C:\\Temp\\SETUP_4660_7");
}

// Arguments are whether to ask, bytes needed, bytes free, drive letter and texts; the drive is
// upper-cased, sizes use MegabytesText, and without asking enough space gives an empty question.
TEST(TempSpace, QuestionOnlyWhenNeededOrAsked) {
    const SpaceTexts t{"note <DRIVE>|", "short <DRIVE>|", " req <SPACE_REQ>|", " free <SPACE_AVAIL>|", " go?"};
    EXPECT_EQ(SpaceQuestion(false, 100, 1000, 'c', t), "");
    EXPECT_EQ(SpaceQuestion(true, 100, 1000, 'c', t), "note C:| req 0.000| free 0.001| go?");
    EXPECT_EQ(SpaceQuestion(false, 15000000, 500000, 'd', t), "short D:| req 14.3| free 0.477| go?");
    // Need equal to free already counts as short.
    EXPECT_EQ(SpaceQuestion(true, 1000, 1000, 'e', t).substr(0, 9), "short E:|");  // need at least free
}

}  // namespace

// A package runs when its version is above the installed one or none is installed, and records
// that version; a version past INT32_MAX does not run. An unversioned package runs but records
// nothing, and why is empty exactly when a version is recorded.
TEST(UpdateRecord, TheVersionComesFromThePackageAndOnlyUpward) {
    const struct {
        const char* what;
        int64_t package, installed;
        bool run;
        int64_t record;
    } cases[] = {
        {"newer than installed", 200, 100, true, 200},
        {"no installed descriptor to check against", 200, -1, true, 200},
        {"the installed version again", 200, 200, false, -1},
        {"older than installed", 150, 200, false, -1},
        {"beyond what a descriptor holds", int64_t(INT32_MAX) + 1, 100, false, -1},
        // an unversioned package records nothing: the server's number never lands
        {"no version of its own", -1, 100, true, -1},
        {"no version anywhere", -1, -1, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Setup::UpdateVersion d = Setup::DecideUpdateVersion(c.package, c.installed);
        EXPECT_EQ(d.run, c.run);
        EXPECT_EQ(d.record, c.record);
        EXPECT_EQ(d.why.empty(), c.record >= 0) << d.why;
    }
}
