// Folder resolvers and the system macro values against the real system
// (Wine), and the fallback chains with the shell services swapped out.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include "folders/MacroProvider.h"
#include "folders/ShellDir.h"
#include "util/Files.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"
#include "util/Win64.h"

namespace {

using Resolver = std::string (*)(bool);

// An empty string counts as not ending in a backslash, so an empty resolver answer is caught by
// the DirectoryExists check and not by this one.
bool EndsWithSlash(const std::string& s) { return !s.empty() && s.back() == '\\'; }

// Pairs a resolver with its name so a failing expectation in the loop reports which folder broke.
struct NamedResolver {
    const char* name;
    Resolver resolve;
};

// Every resolver that names a folder a Wine prefix has.
const NamedResolver kExisting[] = {
    {"WindowsDir", ShellDir::WindowsDir},
    {"SystemDir", ShellDir::SystemDir},
    {"TempDir", ShellDir::TempDir},
    {"ProgramDir", ShellDir::ProgramDir},
    {"GetUserDir", ShellDir::GetUserDir},
    {"GetDocumentsAndSettingsDir", ShellDir::GetDocumentsAndSettingsDir},
    {"GetAllUsersDir", ShellDir::GetAllUsersDir},
    {"GetUserAppDataDir", ShellDir::GetUserAppDataDir},
    {"GetUserLocalAppDataDir", ShellDir::GetUserLocalAppDataDir},
    {"GetAllUsersAppDataDir", ShellDir::GetAllUsersAppDataDir},
    {"GetMyDocumentsDir", ShellDir::GetMyDocumentsDir},
    {"GetAllUsersDocumentsDir", ShellDir::GetAllUsersDocumentsDir},
    {"GetUserStartMenuDir", ShellDir::GetUserStartMenuDir},
    {"GetAllUsersStartMenuDir", ShellDir::GetAllUsersStartMenuDir},
    {"GetUserStartProgramMenuDir", ShellDir::GetUserStartProgramMenuDir},
    {"GetAllUsersStartProgramMenuDir", ShellDir::GetAllUsersStartProgramMenuDir},
    {"GetUserDesktopDir", ShellDir::GetUserDesktopDir},
    {"GetAllUsersDesktopDir", ShellDir::GetAllUsersDesktopDir},
    {"ProgramFilesDir", ShellDir::ProgramFilesDir},
    {"CommonFilesDir", ShellDir::CommonFilesDir},
    {"FontDir", ShellDir::FontDir},
    {"System16Dir", ShellDir::System16Dir},
    {"OriginDir", ShellDir::OriginDir},
    {"GetLegacyProfileDir", ShellDir::GetLegacyProfileDir},
};

// Each resolver asked plainly must name an existing folder with no trailing backslash. With the
// flag set it must return exactly that path plus one backslash, so a plain answer X becomes X\.
TEST(Folders, EveryResolverNamesAnExistingFolder) {
    for (const NamedResolver& r : kExisting) {
        const std::string plain = r.resolve(false);
        EXPECT_TRUE(Files::DirectoryExists(plain)) << r.name << ": " << plain;
        EXPECT_FALSE(EndsWithSlash(plain)) << r.name << ": " << plain;
        EXPECT_EQ(r.resolve(true), plain + "\\") << r.name;
    }
}

// Compares the base folders with the Win32 calls they are built on. Windows and System folders are
// compared with SameText, which ignores case. The temp path is compared exactly, because
// GetTempPathA already ends it with the backslash that TempDir(true) adds.
TEST(Folders, BaseFoldersAreTheSystemOnes) {
    char buf[MAX_PATH] = {};
    GetWindowsDirectoryA(buf, MAX_PATH);
    EXPECT_TRUE(Utils::SameText(ShellDir::WindowsDir(false), buf));
    GetSystemDirectoryA(buf, MAX_PATH);
    EXPECT_TRUE(Utils::SameText(ShellDir::SystemDir(false), buf));
    GetTempPathA(MAX_PATH, buf);
    EXPECT_EQ(ShellDir::TempDir(true), std::string(buf));
    const std::string own = Utils::OwnPath();
    // ProgramDir(true) keeps the executable's own path up to and including its last backslash,
    // e.g. C:\app\run.exe gives C:\app\.
    EXPECT_EQ(ShellDir::ProgramDir(true), own.substr(0, own.find_last_of('\\') + 1));
    // no /OriginExe on this command line: the program itself
    EXPECT_EQ(ShellDir::OriginProgram(), own);
    // With no origin override, OriginDir lands on the program's own folder.
    EXPECT_EQ(ShellDir::OriginDir(false), ShellDir::ProgramDir(false));
}

// Checks the chain of derivations. The user folder is the parent of the documents folder, and the
// profile root is the parent of the user folder. All Users is the parent of the common app-data
// folder.
TEST(Folders, ProfileFoldersHangTogether) {
    const std::string docs = ShellDir::GetMyDocumentsDir(false);
    EXPECT_EQ(ShellDir::GetUserDir(false), Files::ParentFolder(docs));
    EXPECT_EQ(ShellDir::GetDocumentsAndSettingsDir(false), Files::ParentFolder(ShellDir::GetUserDir(false)));
    EXPECT_EQ(ShellDir::GetAllUsersDir(false), Files::ParentFolder(ShellDir::GetAllUsersAppDataDir(false)));
    // The resolvers must agree with the raw shell queries for the same CSIDL numbers, so a
    // resolved path and a direct query cannot drift apart.
    EXPECT_EQ(ShellDir::GetMyDocumentsDir(false), ShellDir::ShellFolderPath(0x8005));
    EXPECT_EQ(ShellDir::GetUserDesktopDir(false), ShellDir::ShellSpecialFolderPath(16));
}

TEST(Folders, RegistryFolders) {
    // registered folders that exist, handed out with the caller's trailing backslash
    for (const auto get : {ShellDir::ProgramFilesDir, ShellDir::CommonFilesDir}) {
        const std::string dir = get(false);
        EXPECT_TRUE(Files::DirectoryExists(dir)) << dir;
        EXPECT_NE(dir.back(), '\\') << dir;
        EXPECT_EQ(get(true), dir + "\\");
    }
    // SameText makes the comparison ignore case, so only the path itself must match the Windows
    // folder plus Fonts.
    EXPECT_TRUE(Utils::SameText(ShellDir::FontDir(false), ShellDir::WindowsDir(true) + "Fonts"));
    const std::string system16 = ShellDir::WindowsDir(true) + "system";
    // System16Dir is only checked when the Windows\system folder exists on this system.
    if (Files::DirectoryExists(system16)) {
        EXPECT_TRUE(Utils::SameText(ShellDir::System16Dir(false), system16));
    }
}

// Writes a Start Menu value under HKCU Shell Folders and checks that StartMenuDir drops its
// trailing backslash. It then deletes the value and expects an empty answer, and puts back any
// earlier value at the end.
TEST(Folders, StartMenuFromTheRegistry) {
    const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    // "?" is the default returned for an absent value, and it also marks that there is nothing to
    // restore.
    const std::string saved = Utils::ReadRegistryValue(key, "Start Menu", "?", false);
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(h, "Start Menu", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\SM\\"), 7);
    EXPECT_EQ(ShellDir::StartMenuDir(false), "C:\\SM");
    RegDeleteValueA(h, "Start Menu");
    // With the value gone there is no fallback: the resolver answers an empty string, not a
    // guessed folder.
    EXPECT_EQ(ShellDir::StartMenuDir(false), "");
    // The restore writes size()+1 bytes so the NUL terminator is stored with the string.
    if (saved != "?")
        RegSetValueExA(h, "Start Menu", 0, REG_SZ, reinterpret_cast<const BYTE*>(saved.c_str()),
                       DWORD(saved.size() + 1));
    RegCloseKey(h);
}

// The shell services answer from a table; unknown CSIDLs fail.
class FallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, tmp);
        // The scratch root carries the process id, so two test processes running at once do not
        // share or delete each other's folders.
        root = std::string(tmp) + "kelpix_folders_" + std::to_string(GetCurrentProcessId());
        // The lambdas capture this and read the maps at call time. A test can fill or change the
        // maps after SetUp and the next resolver call sees it. A CSIDL missing from a map answers
        // an empty string.
        previous = ShellDir::SetShellServices(
            {[this](int csidl) { return folder.count(csidl) ? folder[csidl] : std::string(); },
             [this](int csidl) { return special.count(csidl) ? special[csidl] : std::string(); }});
    }
    // The real services go back before the scratch tree is deleted. Remove copes with a root that
    // was never created, because FindFirstFileA then returns INVALID_HANDLE_VALUE.
    void TearDown() override {
        ShellDir::SetShellServices(previous);
        Remove(root);
    }
    // Deletes a tree depth-first. Files are deleted and subfolders recursed into before
    // RemoveDirectoryA, which only removes an empty folder.
    static void Remove(const std::string& dir) {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = fd.cFileName;
                // Skipping . and .. keeps the recursion from walking into the same or the parent
                // folder.
                if (name == "." || name == "..") continue;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(dir + "\\" + name);
                else
                    DeleteFileA((dir + "\\" + name).c_str());
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        RemoveDirectoryA(dir.c_str());
    }
    // Creates root\relative with any missing parents and returns the full path. A failed creation
    // is recorded as a non-fatal failure, but the path is still returned.
    std::string Make(const std::string& relative) {
        const std::string path = root + "\\" + relative;
        EXPECT_TRUE(Files::CreateFolderTree(path)) << path;
        return path;
    }

    std::string root;
    // Fake answers keyed by CSIDL: folder feeds the first service, special the second.
    std::map<int, std::string> folder, special;
    ShellDir::ShellServices previous;
};

// Only the documents folder is known. The user folder and profile root come out as its parent and
// grandparent: root\Documents and Settings\Ann\My Documents yields root\Documents and
// Settings\Ann, then root\Documents and Settings.
TEST_F(FallbackTest, DocumentsFolderGivesUserAndProfileRoot) {
    folder[0x8005] = Make("Documents and Settings\\Ann\\My Documents");
    EXPECT_EQ(ShellDir::GetUserDir(false), root + "\\Documents and Settings\\Ann");
    EXPECT_EQ(ShellDir::GetDocumentsAndSettingsDir(false), root + "\\Documents and Settings");
    EXPECT_EQ(ShellDir::GetMyDocumentsDir(true), folder[0x8005] + "\\");
}

TEST_F(FallbackTest, CommonAppDataGivesAllUsers) {
    // ProgramData sits directly under root, so its parent, the All Users folder, is root itself.
    folder[0x8023] = Make("ProgramData");
    EXPECT_EQ(ShellDir::GetAllUsersDir(false), root);
    EXPECT_EQ(ShellDir::GetAllUsersAppDataDir(false), folder[0x8023]);
}

// Both services answer empty for every CSIDL here. Each profile resolver then builds on the
// Windows folder with a fixed subfolder name, and user and all-users variants land on the same
// path.
TEST_F(FallbackTest, MissingServicesFallBackToTheLegacyProfile) {
    const std::string windows = ShellDir::WindowsDir(false);
    // no Profiles folder: the Windows folder stands in for the profile
    ASSERT_EQ(ShellDir::GetLegacyProfileDir(false), windows);
    struct Case {
        Resolver resolve;
        std::string expected;
    };
    const Case cases[] = {
        {ShellDir::GetUserDir, windows},
        {ShellDir::GetDocumentsAndSettingsDir, windows},
        {ShellDir::GetAllUsersDir, windows},
        {ShellDir::GetUserAppDataDir, windows + "\\Application Data"},
        {ShellDir::GetUserLocalAppDataDir, windows + "\\Application Data"},
        {ShellDir::GetAllUsersAppDataDir, windows + "\\Application Data"},
        {ShellDir::GetMyDocumentsDir, windows + "\\My Documents"},
        {ShellDir::GetAllUsersDocumentsDir, windows + "\\Documents"},
        {ShellDir::GetUserStartMenuDir, windows + "\\Start Menu"},
        {ShellDir::GetAllUsersStartMenuDir, windows + "\\Start Menu"},
        {ShellDir::GetUserStartProgramMenuDir, windows + "\\Start Menu\\Programs"},
        {ShellDir::GetAllUsersStartProgramMenuDir, windows + "\\Start Menu\\Programs"},
        {ShellDir::GetUserDesktopDir, windows + "\\Desktop"},
        {ShellDir::GetAllUsersDesktopDir, windows + "\\Desktop"},
    };
    // Each case calls the resolver plainly, so no expected path carries a trailing backslash.
    for (const Case& c : cases) EXPECT_EQ(c.resolve(false), c.expected);
}

// Sets (nullptr: removes) the registered owner in the view the owner read uses.
void SetRegisteredOwner(const char* value) {
    HKEY key = nullptr;
    // On 64-bit Windows KEY_WOW64_64KEY picks the 64-bit registry view for the open. ASSERT_EQ can
    // be used here only because the function returns void, and a failed open returns before
    // touching the value.
    const REGSAM view = Win64::IsWindows64() ? KEY_WOW64_64KEY : 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                            KEY_SET_VALUE | view, &key),
              ERROR_SUCCESS);
    if (value)
        RegSetValueExA(key, "RegisteredOwner", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       DWORD(strlen(value) + 1));
    else
        RegDeleteValueA(key, "RegisteredOwner");
    RegCloseKey(key);
}

// Sets a known registered owner and creates Windows\Profiles\<owner>. The legacy profile then
// resolves to that folder, and the profile-based resolvers build their paths on it.
TEST_F(FallbackTest, LegacyProfileFolderWhenItExists) {
    const std::string saved =
        Utils::ReadRegistryValue(Utils::VersionKeyPath(), "RegisteredOwner", "\x01", true);
    SetRegisteredOwner("Kelpix Tester");
    // Asserting the read-back first tells a failed registry write apart from a failed resolver.
    ASSERT_EQ(Utils::RegisteredOwner(), "Kelpix Tester");
    const std::string profiles = ShellDir::WindowsDir(true) + "Profiles";
    const std::string profile = profiles + "\\Kelpix Tester";
    ASSERT_TRUE(Files::CreateFolderTree(profile));

    EXPECT_EQ(ShellDir::GetLegacyProfileDir(false), profile);
    EXPECT_EQ(ShellDir::GetLegacyProfileDir(true), profile + "\\");
    EXPECT_EQ(ShellDir::GetUserAppDataDir(false), profile + "\\Application Data");
    EXPECT_EQ(ShellDir::GetMyDocumentsDir(false), profile + "\\My Documents");
    EXPECT_EQ(ShellDir::GetUserDir(false), profile);

    // RemoveDirectoryA only removes empty folders, so the owner's folder goes before Profiles. A
    // Profiles folder that still holds other entries stays.
    RemoveDirectoryA(profile.c_str());
    RemoveDirectoryA(profiles.c_str());
    SetRegisteredOwner(saved == "\x01" ? nullptr : saved.c_str());
}

TEST_F(FallbackTest, UserFolderFallbacksTriedInOrder) {
    // The documents and common app-data answers make the user folder root\Users\Ann and the
    // all-users folder root\Common.
    folder[0x8005] = Make("Users\\Ann\\Documents");
    folder[0x8023] = Make("Common\\ProgramData");
    // the user's Start Menu missing: the all-users one, taken without a test
    EXPECT_EQ(ShellDir::GetUserStartMenuDir(false), root + "\\Common\\Start Menu");
    EXPECT_EQ(ShellDir::GetUserDesktopDir(false), root + "\\Common\\Desktop");
    // once the user's exists it wins
    Make("Users\\Ann\\Start Menu\\Programs");
    EXPECT_EQ(ShellDir::GetUserStartMenuDir(false), root + "\\Users\\Ann\\Start Menu");
    EXPECT_EQ(ShellDir::GetUserStartProgramMenuDir(false), root + "\\Users\\Ann\\Start Menu\\Programs");
    // a shell answer naming a missing folder is not taken
    special[16] = root + "\\NoSuchDesktop";
    EXPECT_EQ(ShellDir::GetUserDesktopDir(false), root + "\\Common\\Desktop");
    // Make returns the folder it created, so the shell answer now names an existing folder and
    // wins over the all-users fallback.
    special[16] = Make("Desk");
    EXPECT_EQ(ShellDir::GetUserDesktopDir(false), special[16]);
    // a documents folder that does not exist: the legacy profile
    folder[0x8005] = root + "\\Gone\\Documents";
    // The parent of a missing documents folder is not used; the user folder comes from the legacy
    // profile instead.
    EXPECT_EQ(ShellDir::GetUserDir(false), ShellDir::GetLegacyProfileDir(false));
}

// --- the program's macro values ------------------------------------------------------------

TEST(SystemMacros, ExpandToRealFolders) {
    // Each macro is expanded with a backslash separator and both flags set, then compared with the
    // resolver or system call the macro stands for.
    const std::string windows = ShellDir::WindowsDir(false);
    struct Case {
        const char* text;
        std::string expected;
    };
    // The cases show several rules. A separator is inserted between a macro and text that follows
    // it directly. Every macro in one string expands, and a system32\.. step is collapsed.
    // <WinDrive> keeps three characters, e.g. C:\, and <WinDisk> keeps two, C:. <RunTimeDir_3>
    // leaves only the separator.
    const Case cases[] = {
        {"<WinDir>\\x.txt", windows + "\\x.txt"},
        {"<WinDir>x.txt", windows + "\\x.txt"},
        {"<TempDir>", ShellDir::TempDir(false)},
        {"<SrcDir>", ShellDir::ProgramDir(false)},
        {"<OriginDir>", ShellDir::ProgramDir(false)},
        {"<WinSysDir>", ShellDir::SystemDir(false)},
        {"<WinDrive>", windows.substr(0, 3)},
        {"<WinDisk>", windows.substr(0, 2)},
        {"<UserAppDataDir>", ShellDir::GetUserAppDataDir(false)},
        {"<AllUsersDesktopDir>", ShellDir::GetAllUsersDesktopDir(false)},
        {"|<WinDir>|<TempDir>|", "|" + windows + "|" + ShellDir::TempDir(false) + "|"},
        {"<LoggedUserName>", Utils::UserName()},
        {"<ComputerName>", Utils::ComputerName()},
        {"<CurrentDomainName>", Utils::CurrentAccountDomain()},
        {"<WinDir>\\system32\\..\\a.txt", windows + "\\a.txt"},
        {"<RunTimeDir_3>a.exe", "\\a.exe"},
    };
    for (const Case& c : cases) EXPECT_EQ(Macros::ExpandMacros(c.text, "\\", true, true), c.expected) << c.text;
}

// <Date=6> must give yyyy-mm-dd from the local clock, <Date=#> must contain the locale's month
// name, and <Date=7> must add a time part.
TEST(SystemMacros, DateFromTheClockAndLocale) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
    const std::string today = Macros::ExpandMacros("<Date=6>", "\\", false, false);
    // the clock may pass midnight between the two reads
    if (today != expected) GetLocalTime(&st);
    // Formatting again from the second clock read makes the midnight case compare against the date
    // the macro actually used.
    std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
    EXPECT_EQ(today, expected);

    char month[80] = {};
    // The month-name constants run in order, so LOCALE_SMONTHNAME1 + month - 1 picks the full
    // name, e.g. month 3 gives LOCALE_SMONTHNAME3.
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1 + st.wMonth - 1, month, sizeof month);
    const std::string longForm = Macros::ExpandMacros("<Date=#>", "\\", false, false);
    EXPECT_NE(longForm.find(month), std::string::npos) << longForm;
    // Any single character is accepted around a non-digit month word, so the check does not depend
    // on the separators the locale uses.
    EXPECT_TRUE(std::regex_match(longForm, std::regex(R"(\d\d.[^0-9]+.\d{4})"))) << longForm;
    EXPECT_TRUE(std::regex_match(Macros::ExpandMacros("<Date=7>", "", false, false),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d.\d\d.\d\d)")));
}

}  // namespace
