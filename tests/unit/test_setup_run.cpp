/*
 * Checks the stub's decisions after extraction: which RunEnd an ExtractResult maps to, and the
 * exit code a caller gets for each. It then checks how the engine's command line is built from the
 * package's engine entry and how span switches are stripped from a command line. The last tests
 * cover how sizes are written in megabytes, how the temporary folder is named and when the
 * free-space question is asked.
 */
#include <gtest/gtest.h>

#include "stub/SetupRun.h"
#include "stub/UnPack.h"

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
    // The cases show the order: cancellation wins over a bad checksum, a bad checksum wins over an
    // engine entry, and a full disk turns failed writes into NoSpace; a clean result with no
    // engine entry is EngineNotStarted.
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
        // ExitCodeFor gets the engine's code as its second argument and uses it only for
        // EngineRan; every other end has a fixed code.
        EXPECT_EQ(ExitCodeFor(EndOfExtraction(x), 42), c.code) << c.what;
    }
    // the engine's own code passes through, whatever it is
    for (int code : {0, 1, 259, 1602, -1}) EXPECT_EQ(ExitCodeFor(RunEnd::EngineRan, code), code);
    EXPECT_EQ(ExitCodeFor(RunEnd::NoSpace, 0), 112);
    EXPECT_EQ(ExitCodeFor(RunEnd::EngineNotStarted, 0), 1627);
}

TEST(EngineCommand, AssembledAsTheEngineExpects) {
    std::string name, args;
    // The entry is split at '*': the name is the part before it, and the extra arguments go ahead
    // of the text after it, giving "/hide /X".
    SplitEngineEntry("Engine.exe* /X", "/hide", name, args);
    EXPECT_EQ(name, "Engine.exe");
    EXPECT_EQ(args, "/hide /X");
    SplitEngineEntry("Engine.exe*", "", name, args);
    EXPECT_EQ(name, "Engine.exe");
    EXPECT_EQ(args, "");  // nothing after "*": no blank at the end
    // The path is the folder joined to the name with a single backslash and quoted; then come any
    // arguments, /TH_ID=_ with the id, the quoted /OriginExe, and /AutoUpdateProg when the last
    // argument is true.
    EXPECT_EQ(EngineCommandLine("C:\\T\\SETUP_1\\", "Engine.exe", "", 42, "C:\\Dl\\My Setup.exe", false),
              "\"C:\\T\\SETUP_1\\Engine.exe\" /TH_ID=_42 /OriginExe=\"C:\\Dl\\My Setup.exe\"");
    EXPECT_EQ(EngineCommandLine("C:\\T", "E.exe", "/hide /X", 7, "C:\\s.exe", true),
              "\"C:\\T\\E.exe\" /hide /X /TH_ID=_7 /OriginExe=\"C:\\s.exe\" /AutoUpdateProg");
    // an /OriginExe= already among the arguments is kept and not added again
    EXPECT_EQ(EngineCommandLine("C:\\T", "E.exe", "/OriginExe=\"D:\\a.exe\"", 7, "C:\\s.exe", false),
              "\"C:\\T\\E.exe\" /OriginExe=\"D:\\a.exe\" /TH_ID=_7");
    EXPECT_EQ(EngineAtomName(42), "AutoUpdateAtomTokenByKelpix_42");
}

TEST(EngineCommand, SpanSwitchesAreRemoved) {
    const std::string cmd =
        "\"C:\\T\\E.exe\" /SpanCdLvl=2 /SpanDiskFName1=\"D:\\Setup.exe.001\" /OriginExe=\"D:\\Setup.exe\" /TH_ID=_9";
    // Each span switch is removed together with its value, quoted or not, and the blank after it.
    EXPECT_EQ(RemoveSpanSwitches(cmd), "\"C:\\T\\E.exe\" /OriginExe=\"D:\\Setup.exe\" /TH_ID=_9");
    EXPECT_EQ(RemoveSwitch("a /X=1", "/SpanCdLvl="), "a /X=1");
    // A switch at the very end leaves the blank before it.
    EXPECT_EQ(RemoveSwitch("a /SpanCdLvl=2", "/SpanCdLvl="), "a ");
}

TEST(TempSpace, MegabyteTexts) {
    // Bytes are divided by 1048576 and shown with three significant digits, e.g. 15000000 gives
    // 14.305, shown as 14.3; a negative size shows as 0.000.
    EXPECT_EQ(MegabytesText(500000), "0.477");
    EXPECT_EQ(MegabytesText(15000000), "14.3");
    EXPECT_EQ(MegabytesText(5 * 1048576), "5.00");
    EXPECT_EQ(MegabytesText(-5), "0.000");
    // The name takes the low 16 bits of the first number in decimal (0x1234 is 4660), then the
    // second number; a trailing backslash is not doubled.
    EXPECT_EQ(SetupTempFolderName("C:\\Temp", 0x5A3B1234, 31337), "C:\\Temp\\SETUP_4660_31337");
    EXPECT_EQ(SetupTempFolderName("C:\\Temp\\", 0x5A3B1234, 7), "C:\\Temp\\SETUP_4660_7");
}

TEST(TempSpace, QuestionOnlyWhenNeededOrAsked) {
    // Five parts: the note used when the question is forced, the text for too little space, the
    // required size, the free size and the closing question.
    const SpaceTexts t{"note <DRIVE>|", "short <DRIVE>|", " req <SPACE_REQ>|", " free <SPACE_AVAIL>|", " go?"};
    EXPECT_EQ(SpaceQuestion(false, 100, 1000, 'c', t), "");
    // With enough space the question appears only when forced; the drive letter is upper-cased and
    // given a colon, and 1000 bytes show as 0.001.
    EXPECT_EQ(SpaceQuestion(true, 100, 1000, 'c', t), "note C:| req 0.000| free 0.001| go?");
    EXPECT_EQ(SpaceQuestion(false, 15000000, 500000, 'd', t), "short D:| req 14.3| free 0.477| go?");
    EXPECT_EQ(SpaceQuestion(true, 1000, 1000, 'e', t).substr(0, 9), "short E:|");  // need at least free
}

}  // namespace
