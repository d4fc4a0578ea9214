/*
 * Checks how a command line is split and read. CommandTail drops the program path, quoted or bare,
 * and the blanks around the rest. SwitchList shows how such a tail divides into switches.
 * GetSwitch, GetSwitchInt and HasSwitch look names up in the tail without regard to case. The last
 * test runs a full command line through CommandTail and then through the readers, the order a
 * caller needs.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/UtilsSys.h"

using Utils::CommandTail;
using Utils::GetSwitch;
using Utils::GetSwitchInt;
using Utils::HasSwitch;
using Utils::SwitchList;

TEST(CmdLine, CommandTail) {
    struct Case {
        const char* cmdLine;
        const char* tail;
    };
    // The program path ends at its closing quote, or at the first blank or tab when it is
    // unquoted. Only that first token is dropped, so the same path repeated later as a switch
    // value stays in the tail. Blanks around the tail are trimmed, and an unclosed quote leaves
    // nothing.
    const Case cases[] = {
        {R"("C:\Program Files\Kelpix\setup.exe" /TEST=1 /X)", "/TEST=1 /X"},
        {R"(C:\Kelpix\setup.exe /hide)", "/hide"},
        {R"(  "c:\kelpix\SETUP.EXE"   /A=1  )", "/A=1"},
        {R"("C:\My Apps\my setup.exe" /A="x y")", R"(/A="x y")"},
        {R"("C:\Kelpix\setup.exe")", ""},
        {R"(setup.exe)", ""},
        {"setup.exe\t/A", "/A"},
        {R"(C:\Kelpix\setup.exe x)", "x"},
        {R"("C:\Kelpix\setup.exe)", ""},  // an unclosed quote takes the whole line
        // the program's name further on the line is a switch value, not the program
        {R"(C:\Kelpix\setup.exe /OriginExe="D:\Old\setup.exe" /A)", R"(/OriginExe="D:\Old\setup.exe" /A)"},
        {R"("C:\Kelpix\setup.exe" /OriginExe=C:\Kelpix\setup.exe /B)", R"(/OriginExe=C:\Kelpix\setup.exe /B)"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandTail(c.cmdLine), c.tail) << "command line " << c.cmdLine;
    }
}

TEST(CmdLine, SwitchList) {
    struct Case {
        const char* tail;
        char switchChar;
        std::string list;
    };
    // The list opens with byte 1 twice, so item 0 is empty and switches start at item 1. Each
    // switch loses its switch character and its quotes. A break comes only before the given switch
    // character, so with '-' the text "/b=2" stays inside a's item. An empty tail gives a single
    // item of one blank.
    const Case cases[] = {
        {"/A=1 /B", '/', "\1\1A=1\1B\1"},
        {R"(/P="a b" /Q)", '/', "\1\1P=a b\1Q\1"},
        {"-a=1 -b", '-', "\1\1a=1\1b\1"},
        {"-a=1 /b=2", '-', "\1\1a=1 /b=2\1"},
        {"/U=http://h/p", '/', "\1\1U=http://h/p\1"},
        {"", '/', "\1 \1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SwitchList(c.tail, c.switchChar), c.list) << "tail " << c.tail;
    }
}

TEST(CmdLine, GetSwitch) {
    struct Case {
        const char* tail;
        const char* name;
        const char* value;
    };
    // Names match without case, after trimming, with or without the leading switch character, and
    // the first of two equal switches wins. Only the exact name followed by "=" yields a value.
    // Everything after the first "=" up to the next switch is kept, with blanks trimmed and quotes
    // removed.
    const Case cases[] = {
        {"/TEST=1 /X", "/TEST", "1"},
        {"/TEST=1 /X", "TEST", "1"},
        {"/TEST=1 /X", "/test", "1"},
        {"/test=1 /X", "/TEST", "1"},
        {"/TEST=1 /X", " /TEST ", "1"},
        {"/TEST=1 /X", "/MISSING", "dflt"},
        {"/TEST= /X", "/TEST", ""},
        {"/TEST=", "/TEST", ""},
        {"/TEST /X", "/TEST", "dflt"},   // present without "=": no value
        {"/TESTX=1", "/TEST", "dflt"},   // another switch with the name as prefix
        {"/XTEST=1", "/TEST", "dflt"},
        {"/TEST  = 5  /X", "/TEST", "5"},  // blanks around "=" and the value go
        {R"(/P="C:\My Dir\a.txt" /Q=2)", "/P", R"(C:\My Dir\a.txt)"},
        {R"(/P="C:\My Dir\a.txt" /Q=2)", "/Q", "2"},
        {"/A=x=y", "/A", "x=y"},
        {"/U=http://h/p /V=1", "/U", "http://h/p"},
        {"/TEST=1 /TEST=2", "/TEST", "1"},
        {"-a=1 -b=2", "-b", "2"},
        {"-a=1 /b=2", "-b", "dflt"},  // "-" switches do not see "/" ones
        {"-a=1 /b=2", "-a", "1 /b=2"},
        {"/a=1 /b=2", "-a", "dflt"},
        {"", "/TEST", "dflt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetSwitch(c.tail, c.name, "dflt"), c.value) << "tail " << c.tail << " name " << c.name;
    }
}

TEST(CmdLine, GetSwitchInt) {
    struct Case {
        const char* tail;
        int64_t value;
    };
    // The value must read as a whole signed decimal, 64 bits wide as 9000000000 shows. Text, an
    // empty value, a bare switch or a missing switch all give the default -1.
    const Case cases[] = {
        {"/N=42 /X", 42},
        {"/N=-7", -7},
        {"/n= 12 ", 12},
        {"/N=9000000000", 9000000000LL},
        {"/N=abc", -1},
        {"/N=", -1},
        {"/N", -1},
        {"/M=5", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetSwitchInt(c.tail, "/N", -1), c.value) << "tail " << c.tail;
    }
}

TEST(CmdLine, HasSwitch) {
    struct Case {
        const char* tail;
        const char* name;
        bool present;
    };
    // Only a switch without "=" counts, matched as a whole word without case.
    const Case cases[] = {
        {"/hide /A=1", "/hide", true},
        {"/hide /A=1", "/HIDE", true},
        {"/A=1 /hide", "/hide", true},   // last switch: the tail gets a blank
        {"/hide /A=1", " /hide ", true},
        {"/hide /A=1", "/hid", false},
        {"/hidden", "/hide", false},
        {"/A=1", "/A", false},           // a switch with a value is not a bare switch
        {"", "/hide", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasSwitch(c.tail, c.name), c.present) << "tail " << c.tail << " name " << c.name;
    }
}

// The quoted path holds blanks, so CommandTail must respect the quotes before the readers see
// "/SleepX=3", "/hide" and the quoted "a b".
TEST(CmdLine, FromCommandLineToSwitch) {
    const std::string tail =
        CommandTail(R"("C:\Program Files\My Setup\setup.exe" /SleepX=3 /hide /_ZZ="a b")");
    EXPECT_EQ(GetSwitchInt(tail, "/SleepX", 0), 3);
    EXPECT_TRUE(HasSwitch(tail, "/hide"));
    EXPECT_EQ(GetSwitch(tail, "/_ZZ", ""), "a b");
}
