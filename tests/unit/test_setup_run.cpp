#include <gtest/gtest.h>

#include "stub/SetupRun.h"

namespace {

using namespace Setup;

TEST(EngineCommand, AssembledAsTheEngineExpects) {
    std::string name, args;
    SplitEngineEntry("Engine.exe* /X", "/hide", name, args);
    EXPECT_EQ(name, "Engine.exe");
    EXPECT_EQ(args, "/hide /X");
    SplitEngineEntry("Engine.exe*", "", name, args);
    EXPECT_EQ(name, "Engine.exe");
    EXPECT_EQ(args, "");  // nothing after "*": no blank at the end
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
    EXPECT_EQ(RemoveSpanSwitches(cmd), "\"C:\\T\\E.exe\" /OriginExe=\"D:\\Setup.exe\" /TH_ID=_9");
    EXPECT_EQ(RemoveSwitch("a /X=1", "/SpanCdLvl="), "a /X=1");
    EXPECT_EQ(RemoveSwitch("a /SpanCdLvl=2", "/SpanCdLvl="), "a ");
}

TEST(TempSpace, MegabyteTexts) {
    EXPECT_EQ(MegabytesText(500000), "0.477");
    EXPECT_EQ(MegabytesText(15000000), "14.3");
    EXPECT_EQ(MegabytesText(5 * 1048576), "5.00");
    EXPECT_EQ(MegabytesText(-5), "0.000");
    EXPECT_EQ(SetupTempFolderName("C:\\Temp", 0x5A3B1234), "C:\\Temp\\SETUP_4660");
}

TEST(TempSpace, QuestionOnlyWhenNeededOrAsked) {
    const SpaceTexts t{"note <DRIVE>|", "short <DRIVE>|", " req <SPACE_REQ>|", " free <SPACE_AVAIL>|", " go?"};
    EXPECT_EQ(SpaceQuestion(false, 100, 1000, 'c', t), "");
    EXPECT_EQ(SpaceQuestion(true, 100, 1000, 'c', t), "note C:| req 0.000| free 0.001| go?");
    EXPECT_EQ(SpaceQuestion(false, 15000000, 500000, 'd', t), "short D:| req 14.3| free 0.477| go?");
    EXPECT_EQ(SpaceQuestion(true, 1000, 1000, 'e', t).substr(0, 9), "short E:|");  // need at least free
}

}  // namespace
