// Macro expansion with fixed values: every row of the table, the suffix rule,
// list texts, the date codes, the backslash collapse and relative parts.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "folders/MacroExpand.h"

using Macros::Folder;

namespace {

// Values a test can read back; every folder has its own recognisable path.
class FakeProvider : public Macros::MacroProvider {
public:
    std::map<Folder, std::string> folders = {
        {Folder::Windows, R"(C:\Windows)"},
        {Folder::System, R"(C:\Windows\system32)"},
        {Folder::System16, R"(C:\Windows\system)"},
        {Folder::StartMenu, R"(C:\Reg\Start Menu)"},
        {Folder::ProgramFiles, R"(C:\Program Files)"},
        {Folder::CommonFiles, R"(C:\Program Files\Common Files)"},
        {Folder::Fonts, R"(C:\Windows\Fonts)"},
        {Folder::Program, R"(D:\Setup)"},
        {Folder::Origin, R"(E:\Media)"},
        {Folder::Temp, R"(C:\Temp)"},
        {Folder::User, R"(C:\Users\Ann)"},
        {Folder::UserAppData, R"(C:\Users\Ann\AppData\Roaming)"},
        {Folder::UserLocalAppData, R"(C:\Users\Ann\AppData\Local)"},
        {Folder::MyDocuments, R"(C:\Users\Ann\Documents)"},
        {Folder::UserStartMenu, R"(C:\Users\Ann\Start Menu)"},
        {Folder::UserStartProgramMenu, R"(C:\Users\Ann\Start Menu\Programs)"},
        {Folder::UserDesktop, R"(C:\Users\Ann\Desktop)"},
        {Folder::DocumentsAndSettings, R"(C:\Users)"},
        {Folder::AllUsers, R"(C:\ProgramData\All)"},
        {Folder::AllUsersAppData, R"(C:\ProgramData)"},
        {Folder::AllUsersDocuments, R"(C:\Users\Public\Documents)"},
        {Folder::AllUsersStartMenu, R"(C:\ProgramData\Start Menu)"},
        {Folder::AllUsersStartProgramMenu, R"(C:\ProgramData\Start Menu\Programs)"},
        {Folder::AllUsersDesktop, R"(C:\Users\Public\Desktop)"},
    };
    std::map<int, std::string> slots = {{5, R"(C:\Slot5)"}};
    Utils::DateTimeParts now = {2026, 3, 7, 14, 5, 9};
    std::string currentDir = R"(C:\Cur)";
    std::set<unsigned char> leadBytes;

    std::vector<Folder> folderRequests;
    std::vector<int> slotRequests;

    std::string LoggedUserName() override { return "ann"; }
    std::string RegisteredOwner() override { return "Ann Owner"; }
    std::string RegisteredOrganization() override { return "Kelpix Ltd"; }
    std::string ComputerName() override { return "BOX1"; }
    std::string AccountDomain() override { return "WORKGROUP"; }
    std::string RunTimeDir(int n) override {
        slotRequests.push_back(n);
        return slots.count(n) ? slots[n] : "";
    }
    std::string FolderPath(Folder f) override {
        folderRequests.push_back(f);
        return folders.at(f);
    }
    Utils::DateTimeParts Now() override { return now; }
    char DateSeparator() override { return '.'; }
    char TimeSeparator() override { return ';'; }
    std::string MonthName(int month) override {
        static const char* const names[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
        return month >= 1 && month <= 12 ? names[month - 1] : "";
    }
    // Enough of full-path resolution for the tests: relative paths against the
    // current folder, "." and ".." removed.
    std::string FullPath(const std::string& path) override {
        std::string full = (path.size() > 1 && path[1] == ':') ? path : currentDir + "\\" + path;
        std::vector<std::string> parts;
        std::string part;
        for (std::size_t i = 0; i <= full.size(); ++i) {
            if (i == full.size() || full[i] == '\\') {
                if (part == "..") {
                    if (parts.size() > 1) parts.pop_back();
                } else if (part != "." && !part.empty()) {
                    parts.push_back(part);
                }
                part.clear();
            } else {
                part += full[i];
            }
        }
        std::string out;
        for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
        return out;
    }
    bool IsLeadByte(unsigned char c) override { return leadBytes.count(c) > 0; }
};

class MacroTest : public ::testing::Test {
protected:
    void SetUp() override { Macros::SetInstallDirs(R"(C:\App)", R"(C:\Common)", R"(C:\Aux)"); }
    void TearDown() override { Macros::SetInstallDirs("", "", ""); }

    std::string Expand(const std::string& text, bool relative = false, bool folders = true,
                       const std::string& suffix = "\\") {
        return Macros::ExpandMacros(text, suffix, relative, folders, fake);
    }

    FakeProvider fake;
};

struct Case {
    const char* text;
    const char* expected;
};

// Every macro of the table followed by "x", with the folder suffix "\".
TEST_F(MacroTest, EveryRowGivesItsValue) {
    const Case cases[] = {
        // names and fixed values
        {"<LoggedUserName>x", "annx"},
        {"<UserName>x", "Ann Ownerx"},
        {"<CompanyName>x", "Kelpix Ltdx"},
        {"<ComputerName>x", "BOX1x"},
        {"<CurrentDomainName>x", "WORKGROUPx"},
        {"<LastExecutableExitCode>x", "0x"},
        {"<ReqFreeDiskSpaceMB>x", "0x"},
        {"<EnteredUserName>x", "x"},
        {"<EnteredCompanyName>x", "x"},
        {"<EnteredSerialNum>x", "x"},
        {"<EnteredStartProgramMenu>x", "x"},
        {"<VendorCompanyName>x", "x"},
        {"<ProjectName>x", "x"},
        {"<ProgramDescriptiveName>x", "x"},
        {"<ProgramVersion>x", "x"},
        {"<SelectedLanguage>x", "x"},
        {"<UnInstallExePath>x", "x"},
        // folders take the suffix
        {"<RunTimeDir_5>x", R"(C:\Slot5\x)"},
        {"<Application Folder>x", R"(C:\App\x)"},
        {"<Common Folder>x", R"(C:\Common\x)"},
        {"<Auxiliary Folder>x", R"(C:\Aux\x)"},
        {"<Windows Directory>x", R"(C:\Windows\x)"},
        {"<System Directory>x", R"(C:\Windows\system32\x)"},
        {"<System16 Directory>x", R"(C:\Windows\system\x)"},
        {"<AbsoluteDir>x", "x"},
        {"<InstallDir>x", R"(C:\App\x)"},
        {"<InstallCommonDir>x", R"(C:\Common\x)"},
        {"<InstallAuxDir>x", R"(C:\Aux\x)"},
        {"<WinDir>x", R"(C:\Windows\x)"},
        {"<WinSysDir>x", R"(C:\Windows\system32\x)"},
        {"<WinSys32Dir>x", R"(C:\Windows\system32\x)"},
        {"<WinSys16Dir>x", R"(C:\Windows\system\x)"},
        // drives: the value alone, no suffix
        {"<InstallDrive>x", R"(C:\x)"},
        {"<WinDrive>x", R"(C:\x)"},
        {"<WinSysDrive>x", R"(C:\x)"},
        {"<OriginDrive>x", R"(E:\x)"},
        {"<InstallDisk>x", "C:x"},
        {"<WinDisk>x", "C:x"},
        {"<WinSysDisk>x", "C:x"},
        {"<OriginDisk>x", "E:x"},
        {"<StartMenuDir>x", R"(C:\Reg\Start Menu\x)"},
        {"<ProgramFilesDir>x", R"(C:\Program Files\x)"},
        {"<CommonFilesDir>x", R"(C:\Program Files\Common Files\x)"},
        {"<FontDir>x", R"(C:\Windows\Fonts\x)"},
        {"<SrcDir>x", R"(D:\Setup\x)"},
        {"<OriginDir>x", R"(E:\Media\x)"},
        {"<TempDir>x", R"(C:\Temp\x)"},
        {"<ServiceDir>x", R"(D:\Setup\x)"},
        {"<UserDir>x", R"(C:\Users\Ann\x)"},
        {"<UserAppDataDir>x", R"(C:\Users\Ann\AppData\Roaming\x)"},
        {"<UserLocalAppDataDir>x", R"(C:\Users\Ann\AppData\Local\x)"},
        {"<MyDocumentsDir>x", R"(C:\Users\Ann\Documents\x)"},
        {"<UserStartMenuDir>x", R"(C:\Users\Ann\Start Menu\x)"},
        {"<UserStartProgramMenuDir>x", R"(C:\Users\Ann\Start Menu\Programs\x)"},
        {"<UserDesktopDir>x", R"(C:\Users\Ann\Desktop\x)"},
        {"<DocumentsAndSettingsDir>x", R"(C:\Users\x)"},
        {"<AllUsersDir>x", R"(C:\ProgramData\All\x)"},
        {"<AllUsersAppDataDir>x", R"(C:\ProgramData\x)"},
        {"<AllUsersDocumentsDir>x", R"(C:\Users\Public\Documents\x)"},
        {"<AllUsersStartMenuDir>x", R"(C:\ProgramData\Start Menu\x)"},
        {"<AllUsersStartProgramMenuDir>x", R"(C:\ProgramData\Start Menu\Programs\x)"},
        {"<AllUsersDesktopDir>x", R"(C:\Users\Public\Desktop\x)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
}

TEST_F(MacroTest, ExpansionRules) {
    const Case cases[] = {
        // no macro: unchanged
        {R"(C:\a\b.txt)", R"(C:\a\b.txt)"},
        {"", ""},
        // case-blind names, every occurrence
        {"<installdir>x", R"(C:\App\x)"},
        {"<WINDIR>a;<windir>b", R"(C:\Windows\a;C:\Windows\b)"},
        // suffix: dropped at the end, before a blank, before a list delimiter
        {"<InstallDir>", R"(C:\App)"},
        {"<InstallDir>Data\\a.txt", R"(C:\App\Data\a.txt)"},
        {"<WinDir> x", R"(C:\Windows x)"},
        {"|<WinDir>|<TempDir>|", R"(|C:\Windows|C:\Temp|)"},
        {",<WinDir>,x,", R"(,C:\Windows,x,)"},
        // a doubled backslash from the suffix collapses, one ending the text stays
        {R"(<InstallDir>\a.txt)", R"(C:\App\a.txt)"},
        {R"(<InstallDir>\)", R"(C:\App\\)"},
        // an absolute folder before an install macro drops the install macro
        {R"(<Windows Directory>\<InstallDir>\a.exe)", R"(C:\Windows\a.exe)"},
        {R"(<System Directory>\<InstallCommonDir>x)", R"(C:\Windows\system32\x)"},
        // ... but a later folder row does not
        {R"(<InstallDir>\<WinDir>)", R"(C:\App\C:\Windows)"},
        // unknown and malformed macros stay
        {R"(<NoSuchMacro>\<InstallDir>)", R"(<NoSuchMacro>\C:\App)"},
        {"<InstallDir", "<InstallDir"},
        {"<AbsoluteDir><InstallDir>", R"(C:\App)"},
        // run-time slots: empty, the suffix still applies when more path follows
        {"<RunTimeDir_3>", ""},
        {"<RunTimeDir_3>a.exe", R"(\a.exe)"},
        {"<RunTimeDir_03>", "<RunTimeDir_03>"},
        {"<RunTimeDir_9>", "<RunTimeDir_9>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
}

TEST_F(MacroTest, WithoutFoldersOnlyNamesAndDateExpand) {
    EXPECT_EQ(Expand("<InstallDir>\\<LoggedUserName>", false, false), "<InstallDir>\\ann");
    EXPECT_EQ(Expand("<WinDir>x<Date=6>", false, false), "<WinDir>x2026-03-07");
    EXPECT_TRUE(fake.folderRequests.empty());
}

TEST_F(MacroTest, EveryFolderIsAskedOnEachExpansionWithFolders) {
    Expand("<InstallDir>");
    const std::set<Folder> asked(fake.folderRequests.begin(), fake.folderRequests.end());
    EXPECT_EQ(asked.size(), fake.folders.size());
    // the run-time slots only when their macro occurs
    EXPECT_TRUE(fake.slotRequests.empty());
    Expand("<RunTimeDir_2>|<runtimedir_5>");
    EXPECT_EQ(fake.slotRequests, (std::vector<int>{2, 5}));
}

TEST_F(MacroTest, ValuesOfEarlierRowsAreSeenByLaterRows) {
    // the install folder itself holds a macro of a later row
    Macros::SetInstallDirs(R"(<WinDir>\App)", "", "");
    EXPECT_EQ(Expand("<InstallDir>x"), R"(C:\Windows\App\x)");
    // an earlier row never sees the values of a later one
    Macros::SetInstallDirs(R"(C:\<Windows Directory>)", "", "");
    EXPECT_EQ(Expand("<InstallDir>"), R"(C:\<Windows Directory>)");
}

TEST_F(MacroTest, SuffixRule) {
    struct SuffixCase {
        const char* text;
        const char* suffix;
        const char* expected;
    };
    const SuffixCase cases[] = {
        {"<A>x", "\\", R"(V\x)"},
        {"<a>x", "\\", R"(V\x)"},
        {"<A>", "\\", "V"},
        {"<A> x", "\\", "V x"},
        {"|<A>|", "\\", "|V|"},
        {"x<A>|y", "\\", R"(xV\|y)"},
        // a letter or "<" is never a list delimiter here
        {"a<A>a", "\\", R"(aV\a)"},
        {"<<A><", "\\", R"(<V\<)"},
        // decided once, at the first occurrence
        {"<A>x <A>", "\\", R"(V\x V\)"},
        {"<A> <A>x", "\\", "V Vx"},
        {"<A>x", "/", "V/x"},
        {"<A>x", "", "Vx"},
        {"no macro", "\\", "no macro"},
    };
    for (const SuffixCase& c : cases)
        EXPECT_EQ(Macros::ReplaceFolderMacro(c.text, "<A>", "V", c.suffix), c.expected) << c.text;
}

TEST_F(MacroTest, DateCodes) {
    const Case cases[] = {
        {"<Date=#>", "07.March.2026"},
        {"<Date=0>", "9562"},
        {"<Date=1>", "07-03-26"},
        {"<Date=2>", "03-07-26"},
        {"<Date=3>", "26-03-07"},
        {"<Date=4>", "07-03-2026"},
        {"<Date=5>", "03-07-2026"},
        {"<Date=6>", "2026-03-07"},
        {"<Date=7>", "2026-03-07 14;05;09"},
        {"log_<date=6>.txt", "log_2026-03-07.txt"},
        // unknown code, no closing ">": unchanged
        {"<Date=9>", "<Date=9>"},
        {"<Date=x>", "<Date=x>"},
        {"<Date=4", "<Date=4"},
        // only the first date macro is handled
        {"<Date=1>/<Date=2>", "07-03-26/<Date=2>"},
        {"<Date=9>/<Date=2>", "<Date=9>/<Date=2>"},
        // the character after the code goes, whatever it is
        {"<Date=4x>", "07-03-2026>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;

    fake.now = {2000, 1, 2, 12, 0, 0};
    EXPECT_EQ(Expand("<Date=0>"), "1");
    fake.now = {2000, 1, 1, 23, 59, 59};
    EXPECT_EQ(Expand("<Date=0>"), "0");
    fake.now = {1999, 12, 30, 12, 0, 0};
    EXPECT_EQ(Expand("<Date=0>"), "1");
}

TEST_F(MacroTest, CollapseBackslashes) {
    fake.leadBytes = {0x81};
    const Case cases[] = {
        {R"(C:\a\\b)", R"(C:\a\b)"},
        {R"(C:\a\\\b)", R"(C:\a\b)"},
        {R"(C:\a\\b\\c)", R"(C:\a\b\c)"},
        // UNC start survives, a third backslash goes
        {R"(\\server\share)", R"(\\server\share)"},
        {R"(\\\server\share)", R"(\\server\share)"},
        {R"(\\server\\share)", R"(\\server\share)"},
        // a pair that ends the text is not examined
        {R"(C:\a\\)", R"(C:\a\\)"},
        // a pair right after a list delimiter stays (UNC items)
        {R"(|C:\a|\\srv\x|)", R"(|C:\a|\\srv\x|)"},
        {R"(|\\srv\x|C:\a\\b|)", R"(|\\srv\x|C:\a\b|)"},
        // not a list (ends differently): collapsed after "|"
        {R"(|C:\a|\\srv\x)", R"(|C:\a|\srv\x)"},
        // second byte of a double-byte character
        {"C:\\\x81\\\\b", "C:\\\x81\\\\b"},
        {"ab", "ab"},
        {R"(\\)", R"(\\)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Macros::CollapseBackslashes(c.text, fake), c.expected) << c.text;
}

TEST_F(MacroTest, CollapseOnlyWhenFolderRowsChangedTheText) {
    EXPECT_EQ(Expand(R"(C:\a\\b<LoggedUserName>)"), R"(C:\a\\bann)");
    EXPECT_EQ(Expand(R"(C:\a\\b<WinDir>)"), R"(C:\a\bC:\Windows)");
}

TEST_F(MacroTest, RelativeParts) {
    const Case cases[] = {
        {R"(C:\App\sub\..\a.exe)", R"(C:\App\a.exe)"},
        {R"(..\x.exe)", R"(C:\x.exe)"},
        {R"(<InstallDir>\..\Other\a.exe)", R"(C:\Other\a.exe)"},
        // nothing relative: unchanged, not even made absolute
        {R"(sub\a.exe)", R"(sub\a.exe)"},
        // lists: only the relative items are resolved
        {R"(|C:\a\..\b|C:\c|x\..\y|)", R"(|C:\b|C:\c|C:\Cur\y|)"},
        {R"(,C:\a\..\b,c,)", R"(,C:\b,c,)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text, true), c.expected) << c.text;

    // without the flag nothing is resolved
    EXPECT_EQ(Expand(R"(C:\App\sub\..\a.exe)", false), R"(C:\App\sub\..\a.exe)");
    // a resolved item holding the delimiter moves the list to a new one
    fake.currentDir = R"(C:\x,y)";
    EXPECT_EQ(Expand(R"(,d\..\a,b,)", true), R"(|C:\x,y\a|b|)");
}

}  // namespace
