// System information against the real system (Wine): registry values the
// test writes itself, ini files, names, version facts, the library loader and
// the switches on a real process command line.
#include <windows.h>
#include <versionhelpers.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/Files.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"
#include "util/Win64.h"

namespace {

// Every fixture value lives under this key; TearDown deletes its parent, so any key a test adds
// beside it goes too.
const char* const kTestKey = "Software\\KelpixTest\\Sys";

// The system folder without a trailing backslash; callers append "\\" themselves.
std::string SystemFolder() {
    char dir[MAX_PATH] = {};
    GetSystemDirectoryA(dir, MAX_PATH);
    return dir;
}

// The length GetModuleFileNameA returns is used, so only the written characters are kept.
std::string ModulePath(HMODULE module) {
    char buf[MAX_PATH * 2] = {};
    const DWORD n = GetModuleFileNameA(module, buf, sizeof buf);
    return std::string(buf, n);
}

// True only for a file directly in the system folder: the path must start with that folder plus a
// backslash and hold no further backslash. With a system folder of C:\Windows\system32,
// C:\Windows\system32\shell32.dll passes and C:\Windows\system32\sub\x.dll does not.
bool InSystemFolder(const std::string& path) {
    return Utils::StartsWith(SystemFolder() + "\\", path, true) && path.find('\\', SystemFolder().size() + 1) ==
                                                                        std::string::npos;
}

// ASSERT in this void helper ends only the helper, not the calling test. size is the byte count
// stored, terminating NULs included, and extra adds a registry view flag such as KEY_WOW64_64KEY.
void SetValue(HKEY root, const char* subkey, const char* name, DWORD type, const void* data, DWORD size,
              REGSAM extra = 0) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_WRITE | extra, nullptr, &key, nullptr), ERROR_SUCCESS)
        << subkey;
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS) << name;
    RegCloseKey(key);
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sizes count the stored bytes: "hello" is 5 letters plus NUL, and "a\0b\0\0" is a, NUL,
        // b, NUL, NUL, which is 5.
        SetValue(HKEY_CURRENT_USER, kTestKey, "Str", REG_SZ, "hello", 6);
        const DWORD big = 4294967295u;
        // 4294967295 is the largest DWORD and is expected back as an unsigned number, not as -1.
        SetValue(HKEY_CURRENT_USER, kTestKey, "Num", REG_DWORD, &big, 4);
        const DWORD small = 7;
        SetValue(HKEY_CURRENT_USER, kTestKey, "Seven", REG_DWORD, &small, 4);
        SetValue(HKEY_CURRENT_USER, kTestKey, "Multi", REG_MULTI_SZ, "a\0b\0\0", 5);
        SetValue(HKEY_CURRENT_USER, kTestKey, "MultiOne", REG_MULTI_SZ, "abc\0\0", 5);
        SetValue(HKEY_CURRENT_USER, kTestKey, "Exp", REG_EXPAND_SZ, "%TEMP%\\x", 9);
        SetValue(HKEY_CURRENT_USER, kTestKey, "Bin", REG_BINARY, "ab\0cd", 5);
        // stored without its closing NUL: only the three bytes the system returns count
        SetValue(HKEY_CURRENT_USER, kTestKey, "NoNul", REG_SZ, "abcdef", 3);
        // One byte: the value holds only its NUL.
        SetValue(HKEY_CURRENT_USER, kTestKey, "Empty", REG_SZ, "", 1);
        // the largest text that fits the 10241-byte buffer, and one byte more
        const std::string fits(10240, 'f'), tooLong(10241, 't');
        // Fits stores 10240 letters plus NUL, exactly the 10241-byte buffer; TooLong needs 10242
        // bytes.
        SetValue(HKEY_CURRENT_USER, kTestKey, "Fits", REG_SZ, fits.c_str(), DWORD(fits.size() + 1));
        SetValue(HKEY_CURRENT_USER, kTestKey, "TooLong", REG_SZ, tooLong.c_str(), DWORD(tooLong.size() + 1));
    }
    // Deleting the whole tree also removes the key the view and root tests add under it.
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\KelpixTest"); }
};

// Expected renderings: a DWORD as unsigned decimal, a multi-string with items joined by "<0>", an
// expandable string unexpanded, binary data up to its first NUL, and the default for a missing
// value.
TEST_F(RegistryTest, ValueTypes) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"Str", "hello"},
        {"Num", "4294967295"},  // unsigned
        {"Seven", "7"},
        {"Multi", "a<0>b"},
        {"MultiOne", "abc"},
        {"Exp", "%TEMP%\\x"},  // not expanded
        {"Bin", "ab"},         // up to the first NUL
        {"NoNul", "abc"},
        {"Empty", ""},
        {"Missing", "dflt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utils::ReadRegistryValue(std::string("HKCU\\") + kTestKey, c.name, "dflt", false), c.expected)
            << c.name;
    EXPECT_EQ(Utils::ReadRegistryValue(std::string("HKCU\\") + kTestKey, "Fits", "dflt", false), std::string(10240, 'f'));
    // A value past the buffer gives the default, not a cut-off text.
    EXPECT_EQ(Utils::ReadRegistryValue(std::string("HKCU\\") + kTestKey, "TooLong", "dflt", false), "dflt");
}

// Root names are matched in either short or long form and in any case, blanks around the path are
// trimmed, and a path with no root or an unknown root name is read from the current user.
TEST_F(RegistryTest, KeyPathForms) {
    const char* const paths[] = {
        "HKCU\\Software\\KelpixTest\\Sys",
        "HKEY_CURRENT_USER\\Software\\KelpixTest\\Sys",
        "hkey_current_user\\software\\kelpixtest\\sys",
        "Software\\KelpixTest\\Sys",  // no root: current user
        "  HKCU\\Software\\KelpixTest\\Sys  ",
        "HKNOTAROOT\\Software\\KelpixTest\\Sys",  // unknown root name: current user
    };
    for (const char* path : paths) EXPECT_EQ(Utils::ReadRegistryValue(path, "Str", "dflt", false), "hello") << path;

    // Each path here lacks the value: HKLM has no such key, the subkey does not exist, and the
    // parent key holds no value named Str.
    const char* const missing[] = {
        "HKLM\\Software\\KelpixTest\\Sys",
        "HKCU\\Software\\KelpixTest\\NoSuchKey",
        "Software\\KelpixTest",
    };
    for (const char* path : missing) EXPECT_EQ(Utils::ReadRegistryValue(path, "Str", "dflt", false), "dflt") << path;
}

TEST_F(RegistryTest, RootAloneAddressesTheRootKey) {
    // An empty subkey writes the value straight into the HKCU root, and it is removed right after
    // the two reads, since TearDown does not reach it.
    SetValue(HKEY_CURRENT_USER, "", "KelpixRootValue", REG_SZ, "root", 5);
    EXPECT_EQ(Utils::ReadRegistryValue("HKCU", "KelpixRootValue", "dflt", false), "root");
    EXPECT_EQ(Utils::ReadRegistryValue("HKEY_CURRENT_USER", "KelpixRootValue", "dflt", false), "root");
    RegDeleteValueA(HKEY_CURRENT_USER, "KelpixRootValue");
    // "HKLM" alone opens the local-machine root; its default value is not set
    EXPECT_EQ(Utils::ReadRegistryValue("HKLM", "KelpixRootValue", "dflt", false), "dflt");
    // a subkey only reachable from the local-machine root
    EXPECT_NE(Utils::ReadRegistryValue("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "",
                                       false),
              "");
}

// Writing to HKLM with KEY_WOW64_64KEY places the value in the 64-bit view only, so the read
// without the flag shows which view the test program itself uses.
TEST_F(RegistryTest, SixtyFourBitViewFlag) {
    if (!Win64::IsWindows64()) GTEST_SKIP() << "32-bit system: one registry view";
    const char* sub = "Software\\KelpixTest\\View";
    SetValue(HKEY_LOCAL_MACHINE, sub, "Where", REG_SZ, "64", 3, KEY_WOW64_64KEY);
    EXPECT_EQ(Utils::ReadRegistryValue(std::string("HKLM\\") + sub, "Where", "dflt", true), "64");
    // without the flag a program reads its own view: a 32-bit program does not
    // see the 64-bit value, a 64-bit one does
    EXPECT_EQ(Utils::ReadRegistryValue(std::string("HKLM\\") + sub, "Where", "dflt", false),
              Win64::kProcess64 ? "64" : "dflt");
    EXPECT_EQ(Utils::RegistryView64(), Win64::kProcess64);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\KelpixTest", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) ==
        ERROR_SUCCESS) {
        // RegDeleteTreeA with a null subkey empties the opened key but leaves the key itself,
        // which the next call then removes from the 64-bit view.
        RegDeleteTreeA(key, nullptr);
        RegCloseKey(key);
    }
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "Software\\KelpixTest", KEY_WOW64_64KEY, 0);
}

// --- ini files ----------------------------------------------------------------------

class IniTest : public ::testing::Test {
protected:
    // The file is written in binary mode, so its CRLF line ends stay as given; "spaced" has a
    // blank before '=' and blanks around its value.
    void SetUp() override {
        char dir[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, dir);
        file = std::string(dir) + "kelpix_ini_test_" + std::to_string(GetCurrentProcessId()) + ".ini";
        std::ofstream out(file, std::ios::binary);
        out << "[S]\r\na=1\r\nempty=\r\nnum=42\r\nneg=-5\r\nbad=4x\r\nspaced =  v w  \r\n[Other]\r\na=2\r\n";
    }
    void TearDown() override { DeleteFileA(file.c_str()); }
    // Reads the file's raw bytes, so refused writes can be shown to leave it byte-for-byte
    // unchanged.
    std::string Content() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string file;
};

TEST_F(IniTest, ReadStringDefaults) {
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Section and key names match in any case, blanks around a value are trimmed, and an empty
    // value, an empty section name or an empty key name gives the default.
    const Case cases[] = {
        {"S", "a", "1"},
        {"s", "A", "1"},
        {"Other", "a", "2"},
        {"S", "spaced", "v w"},
        {"S", "empty", "dflt"},  // present but empty: the default
        {"S", "missing", "dflt"},
        {"NoSection", "a", "dflt"},
        {"", "a", "dflt"},
        {"S", "", "dflt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utils::ReadIniString(file, c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(Utils::ReadIniString(file, "S", "missing", ""), "");
    // A file that does not exist gives the default.
    EXPECT_EQ(Utils::ReadIniString(file + ".none", "S", "a", "dflt"), "dflt");
}

TEST_F(IniTest, ReadInteger) {
    struct Case {
        const char* key;
        int64_t expected;
    };
    // "4x" falls back to the default 7 rather than giving 4; empty and missing values do too.
    const Case cases[] = {{"num", 42}, {"neg", -5}, {"bad", 7}, {"empty", 7}, {"missing", 7}, {"a", 1}};
    for (const Case& c : cases) EXPECT_EQ(Utils::ReadIniInt(file, "S", c.key, 7), c.expected) << c.key;
    // A default below the 32-bit range comes back whole, so the default is carried as a 64-bit
    // value.
    EXPECT_EQ(Utils::ReadIniInt(file, "S", "missing", -9000000000LL), -9000000000LL);
}

TEST_F(IniTest, WritesAndRefusals) {
    EXPECT_TRUE(Utils::WriteIniString(file, "S", "w", "value"));
    EXPECT_EQ(Utils::ReadIniString(file, "S", "w", ""), "value");
    // 1234567890123 is beyond 32 bits and must round-trip through the file.
    EXPECT_TRUE(Utils::WriteIniInt(file, "New", "big", 1234567890123LL));
    EXPECT_EQ(Utils::ReadIniInt(file, "New", "big", 0), 1234567890123LL);

    const std::string before = Content();
    // An empty file, section or key name is refused with false, and nothing is written.
    EXPECT_FALSE(Utils::WriteIniString("", "S", "k", "v"));
    EXPECT_FALSE(Utils::WriteIniString(file, "", "k", "v"));
    EXPECT_FALSE(Utils::WriteIniString(file, "S", "", "v"));
    EXPECT_FALSE(Utils::WriteIniInt(file, "S", "", 1));
    EXPECT_EQ(Content(), before);
}

// --- names, version facts, 64-bit ---------------------------------------------------------

TEST(SysNames, NamesAreKnown) {
    EXPECT_NE(Utils::UserName(), "");
    // The user name comes back with no surrounding blanks.
    EXPECT_EQ(Utils::UserName(), Utils::Trim(Utils::UserName()));
    EXPECT_NE(Utils::ComputerName(), "");
    EXPECT_EQ(Utils::VersionKeyPath(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    // the account lookup names the machine (or the domain) the user belongs to
    EXPECT_NE(Utils::CurrentAccountDomain(), "");
    // An unknown account and an empty name both give an empty domain.
    EXPECT_EQ(Utils::AccountDomain("no-such-user-kelpix"), "");
    EXPECT_EQ(Utils::AccountDomain(""), "");
}

// Writes (or with nullptr removes) a value under the version key in the view
// the owner reads use.
void SetVersionKeyValue(const char* name, const char* value) {
    // On a 64-bit system the value goes into the 64-bit view, which the reads in the test with the
    // view flag set also use.
    const REGSAM view = Win64::IsWindows64() ? KEY_WOW64_64KEY : 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                            KEY_SET_VALUE | view, &key),
              ERROR_SUCCESS);
    if (value)
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(std::strlen(value) + 1));
    else
        RegDeleteValueA(key, name);
    RegCloseKey(key);
}

TEST(SysNames, OwnerAndOrganization) {
    // "?" marks a value that was missing, so the restore at the end deletes it rather than writing
    // "?".
    const std::string owner = Utils::ReadRegistryValue(Utils::VersionKeyPath(), "RegisteredOwner", "?", true);
    const std::string organization =
        Utils::ReadRegistryValue(Utils::VersionKeyPath(), "RegisteredOrganization", "?", true);

    // Blanks around both values are stored on purpose; the functions must trim them.
    SetVersionKeyValue("RegisteredOwner", "  Ann Test  ");
    SetVersionKeyValue("RegisteredOrganization", " Kelpix Org ");
    EXPECT_EQ(Utils::RegisteredOwner(), "Ann Test");
    EXPECT_EQ(Utils::RegisteredOrganization(), "Kelpix Org");

    // missing values: the user name, and nothing
    SetVersionKeyValue("RegisteredOwner", nullptr);
    SetVersionKeyValue("RegisteredOrganization", nullptr);
    // A missing owner falls back to the user name; a missing organization gives an empty text.
    EXPECT_EQ(Utils::RegisteredOwner(), Utils::UserName());
    EXPECT_EQ(Utils::RegisteredOrganization(), "");

    SetVersionKeyValue("RegisteredOwner", owner == "?" ? nullptr : owner.c_str());
    SetVersionKeyValue("RegisteredOrganization", organization == "?" ? nullptr : organization.c_str());
}

TEST(SysNames, SystemErrorText) {
    const std::string text = Utils::SysErrorMessage(ERROR_FILE_NOT_FOUND);
    ASSERT_NE(text, "");
    // The message comes back without its closing period and on one line.
    EXPECT_NE(text.back(), '.');
    EXPECT_EQ(text.find('\n'), std::string::npos);
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Utils::SystemErrorText(), text);
    SetLastError(0x2FFFFFFF);  // no text for this code
    // For a code with no system text the fixed fallback string comes back, not an empty one.
    EXPECT_EQ(Utils::SystemErrorText(), "Error Reading \"SysUtils.SysErrorMessage(GetLastError)\"");
}

TEST(SysVersion, FactsAgreeWithEachOtherOnAnyVersion) {
    const Utils::VersionRecord& v = Utils::VersionInfo();
    // Both calls must return the same object: the record is built once per run.
    EXPECT_EQ(&Utils::VersionInfo(), &v);  // one record for the run
    EXPECT_GE(v.major, 4u);
    EXPECT_GT(v.build, 0u);
    EXPECT_EQ(Utils::VersionText(), std::to_string(v.major) + "." + std::to_string(v.minor));
    // A platform id of 2 is VER_PLATFORM_WIN32_NT.
    EXPECT_EQ(Utils::IsNT(), v.platformId == 2u);
    // the system's own answers (VerifyVersionInfo through the version helpers)
    EXPECT_EQ(Utils::IsXP(), IsWindowsVersionOrGreater(5, 1, 0) && !IsWindowsVersionOrGreater(5, 2, 0));
    EXPECT_EQ(Utils::IsWin8OrLater(), IsWindows8OrGreater());

    const Utils::OsClass os = Utils::SystemOsClass();
    EXPECT_EQ(os.versionText, Utils::VersionText());
    EXPECT_EQ(os.build, v.build);
    EXPECT_FALSE(os.name.empty());
    // The class name ends in ".64" exactly when the system is 64-bit.
    const bool named64 = os.name.size() > 3 && os.name.compare(os.name.size() - 3, 3, ".64") == 0;
    EXPECT_EQ(named64, Win64::IsWindows64()) << os.name;
}

TEST(SysVersion, CorrectionThroughTheSystemVersionText) {
    struct Case {
        uint32_t major, minor, build;
        const char* systemVersion;
        uint32_t expMajor, expMinor, expBuild;
    };
    // A report of 6.2 or above takes major, minor and build from the system's version text, even
    // when that is higher within 10.0, as 19041 becoming 19045. A report below 6.2 is kept, and so
    // is one whose text is empty or not numeric. The platform id and service pack never change.
    const Case cases[] = {
        {6, 2, 9200, "10.0.19041.1", 10, 0, 19041},  // Windows 10 reporting itself as 8
        {6, 3, 9600, "10.0.22621.2", 10, 0, 22621},
        {6, 2, 9200, "6.3.9600.17415", 6, 3, 9600},
        {10, 0, 19041, "10.0.19045.1", 10, 0, 19045},
        {6, 1, 7601, "10.0.19041.1", 6, 1, 7601},  // below 6.2: as reported
        {5, 1, 2600, "6.2.1.1", 5, 1, 2600},
        {6, 2, 9200, "", 6, 2, 9200},  // no version resource
        {6, 2, 9200, "x.y", 6, 2, 9200},
    };
    for (const Case& c : cases) {
        Utils::VersionRecord reported;
        reported.major = c.major;
        reported.minor = c.minor;
        reported.build = c.build;
        reported.platformId = 2;
        reported.servicePack = "SP";
        const Utils::VersionRecord r = Utils::CorrectVersion(reported, c.systemVersion);
        EXPECT_EQ(r.major, c.expMajor) << c.systemVersion;
        EXPECT_EQ(r.minor, c.expMinor) << c.systemVersion;
        EXPECT_EQ(r.build, c.expBuild) << c.systemVersion;
        EXPECT_EQ(r.platformId, 2u);
        EXPECT_EQ(r.servicePack, "SP");
    }
}

TEST(SysVersion, SixtyFourBitMatchesTheSystem) {
    BOOL wow = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow);
    SYSTEM_INFO si{};
    GetNativeSystemInfo(&si);
    // a 64-bit process is never under WOW64; a 32-bit one is exactly when the
    // system is 64-bit
    EXPECT_EQ(Win64::UnderWow64(), wow == TRUE);
    if (Win64::kProcess64) {
        EXPECT_FALSE(wow);
    }
    // The system counts as 64-bit when the native architecture is AMD64.
    EXPECT_EQ(Win64::IsWindows64(), si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64);
    EXPECT_EQ(Win64::IsWindows64(), Win64::kProcess64 || wow == TRUE);
    EXPECT_TRUE(Win64::HasNativeSystemInfo());
    EXPECT_TRUE(Win64::HasIsWow64Process());
    EXPECT_TRUE(Win64::HasWow64Redirection());
}

// --- libraries -------------------------------------------------------------------------------

TEST(SysLibraries, LoadedFromTheSystemFolder) {
    // Each library is freed after its check, since LoadSystemLibrary adds a reference.
    for (const char* name : {"shfolder.dll", "SHELL32.DLL", "wininet.dll"}) {
        HMODULE h = static_cast<HMODULE>(Utils::LoadSystemLibrary(name));
        ASSERT_NE(h, nullptr) << name;
        EXPECT_TRUE(InSystemFolder(ModulePath(h))) << ModulePath(h);
        FreeLibrary(h);
    }
    // what the program loads at start stays loaded, from the system folder
    for (const char* name : {"shell32.dll", "riched32.dll", "usp10.dll"}) {
        HMODULE h = GetModuleHandleA(name);
        ASSERT_NE(h, nullptr) << name;
        EXPECT_TRUE(InSystemFolder(ModulePath(h))) << ModulePath(h);
    }
    EXPECT_TRUE(Win64::SafeDllSearchActive());
}

TEST(SysLibraries, PlantedLibraryBesideTheProgramIsNotLoaded) {
    const std::string own = Utils::OwnPath();
    // The planted copy of shfolder.dll goes beside this program under a name no system library
    // uses.
    const std::string planted = own.substr(0, own.find_last_of('\\') + 1) + "kxplanted.dll";
    ASSERT_TRUE(CopyFileA((SystemFolder() + "\\shfolder.dll").c_str(), planted.c_str(), FALSE));
    // Loading by bare name finds only what is in the system folder, so the planted file is not
    // found, and GetEntryPoint fails the same way.
    EXPECT_EQ(Utils::LoadSystemLibrary("kxplanted.dll"), nullptr);
    EXPECT_EQ(Utils::GetEntryPoint("kxplanted.dll", "SHGetFolderPathA"), nullptr);
    // the process-wide search no longer looks beside the program either
    HMODULE bare = LoadLibraryA("kxplanted.dll");
    EXPECT_EQ(bare, nullptr);
    if (bare) FreeLibrary(bare);
    // a full path is loaded as given
    HMODULE full = static_cast<HMODULE>(Utils::LoadSystemLibrary(planted));
    EXPECT_NE(full, nullptr);
    if (full) FreeLibrary(full);
    // The library is freed before the delete, since a loaded DLL file cannot be deleted.
    DeleteFileA(planted.c_str());
}

TEST(SysLibraries, EntryPoints) {
    // With the module argument the caller gets the loaded handle and must free it; on failure the
    // argument is set back to null.
    void* module = nullptr;
    EXPECT_NE(Utils::GetEntryPoint("shell32.dll", "SHGetSpecialFolderPathA", module), nullptr);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(InSystemFolder(ModulePath(static_cast<HMODULE>(module))));
    FreeLibrary(static_cast<HMODULE>(module));

    EXPECT_EQ(Utils::GetEntryPoint("shell32.dll", "NoSuchEntryPointKelpix"), nullptr);
    EXPECT_EQ(Utils::GetEntryPoint("nosuchlib_kelpix.dll", "Anything", module), nullptr);
    EXPECT_EQ(module, nullptr);

    using GetTickCountFn = DWORD(WINAPI*)();
    // EntryPointAs returns the entry point already cast to the given function-pointer type.
    auto tick = Utils::EntryPointAs<GetTickCountFn>("kernel32.dll", "GetTickCount");
    ASSERT_NE(tick, nullptr);
    EXPECT_GT(tick(), 0u);
}

// --- screen, AutoPlay --------------------------------------------------------------------------

TEST(SysScreen, ResolutionAndCentring) {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(Utils::ScreenResolution(), dpi);
    // PointsToPixels is MulDiv(points, dpi, 72): at 96 dpi, 72 points give 96 pixels and 9 points
    // give 12.
    EXPECT_EQ(Utils::PointsToPixels(72), dpi);
    EXPECT_EQ(Utils::PointsToPixels(0), 0);
    EXPECT_EQ(Utils::PointsToPixels(9), MulDiv(9, dpi, 72));

    RECT area{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
    const int w = area.right - area.left, h = area.bottom - area.top;
    int left = 0, top = 0;
    // The left edge is area.left + (area width - w) / 2 in integer division, and likewise for the
    // top: a window the size of the work area sits at its corner.
    Utils::CentreInWorkArea(w, h, left, top);
    EXPECT_EQ(left, area.left);
    EXPECT_EQ(top, area.top);
    Utils::CentreInWorkArea(w - 11, h - 3, left, top);
    EXPECT_EQ(left, area.left + 5);  // half of 11, truncated
    EXPECT_EQ(top, area.top + 1);
    // A window 11 wider gives -11 / 2 = -5, since C++ integer division truncates toward zero; the
    // height gives -3 / 2 = -1.
    Utils::CentreInWorkArea(w + 11, h + 3, left, top);
    EXPECT_EQ(left, area.left - 5);  // truncated toward zero
    EXPECT_EQ(top, area.top - 1);
}

TEST(SysAutoPlay, MessageIdFollowsTheSetting) {
    // The id stays 0 until suppression is turned on, so the check needs no earlier test to have
    // turned it on.
    EXPECT_EQ(Utils::AutoPlayMessageId(), 0u);
    Utils::SetAutoPlaySuppression(true);
    const unsigned id = Utils::AutoPlayMessageId();
    EXPECT_EQ(id, RegisterWindowMessageA("QueryCancelAutoPlay"));
    // Registered window messages take ids from 0xC000 upward.
    EXPECT_GE(id, 0xC000u);
    Utils::SetAutoPlaySuppression(false);
    EXPECT_EQ(Utils::AutoPlayMessageId(), 0u);
}

// --- the process command line ------------------------------------------------------------------

// Runs in a child started with known switches (see below). When every switch
// reads as expected it exits with 77 in developer mode and 78 without it, so
// the parent tells "not developer mode" from a child that failed.
TEST(ProcessCommandLine, DISABLED_ChildReadsItsSwitches) {
    // The parent puts --gtest_also_run_disabled_tests first, so the tail must start with it; rfind
    // with position 0 is a starts-with test.
    EXPECT_EQ(Utils::ProcessCommandTail().rfind("--gtest_also_run_disabled_tests", 0), 0u)
        << Utils::ProcessCommandTail();
    // Switch names match in any case and with or without the leading slash; a quoted value comes
    // back without its quotes, "/Empty=" gives an empty value, and a "-" prefix works like "/".
    EXPECT_EQ(Utils::GetSwitch("/TEST", "d"), "1");
    EXPECT_EQ(Utils::GetSwitch("test", "d"), "1");
    EXPECT_EQ(Utils::GetSwitch("/Name", "d"), "a b");
    EXPECT_EQ(Utils::GetSwitch("/Empty", "d"), "");
    EXPECT_EQ(Utils::GetSwitch("/Missing", "d"), "d");
    EXPECT_EQ(Utils::GetSwitch("-Dash", "d"), "7");
    EXPECT_EQ(Utils::GetSwitchInt("/Num", 0), 42);
    // A value that is not a number gives the default.
    EXPECT_EQ(Utils::GetSwitchInt("/Name", -1), -1);
    EXPECT_TRUE(Utils::HasSwitch("/X"));
    EXPECT_TRUE(Utils::HasSwitch("/x"));
    EXPECT_FALSE(Utils::HasSwitch("/Y"));
    // The process exits only when every check passed; otherwise gtest ends it with its own code,
    // which differs from both 77 and 78.
    if (!::testing::Test::HasFailure()) ExitProcess(Utils::DeveloperMode() ? 77 : 78);
}

// Starts this test program again with the arguments and DVX set.
DWORD RunChild(const std::string& args, const char* dvx) {
    // The command line is copied into a vector with a closing NUL because CreateProcessA may write
    // to its buffer.
    std::string cmd = "\"" + Utils::OwnPath() + "\" " + args;
    char saved[64] = {};
    const DWORD had = GetEnvironmentVariableA("DVX", saved, sizeof saved);
    SetEnvironmentVariableA("DVX", dvx);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    // DVX is restored right after the start, or removed when it was not set; the child has already
    // inherited the value set for it.
    SetEnvironmentVariableA("DVX", had ? saved : nullptr);
    // 0xFFFFFFFF means the child did not start and 0xFFFFFFFE that it did not end within 60
    // seconds, so neither can pass as 77 or 78.
    if (!started) return 0xFFFFFFFF;
    DWORD code = 0xFFFFFFFE;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

TEST(ProcessCommandLine, SwitchesOfARealCommandLine) {
    // The gtest filter runs only the disabled child test; the switches after it are what the child
    // reads.
    const std::string args =
        "--gtest_also_run_disabled_tests --gtest_filter=ProcessCommandLine.DISABLED_ChildReadsItsSwitches "
        "/TEST=1 /Name=\"a b\" /Empty= /Num=42 /X -Dash=7";
    // With DVX set to 472 the child must report developer mode.
    EXPECT_EQ(RunChild(args, "472"), 77u);
    // "4720" is not developer mode: the child reads its switches, then says so
    EXPECT_EQ(RunChild(args, "4720"), 78u);
}

TEST(ProcessCommandLine, OwnProgramIsNotPartOfTheTail) {
    const std::string tail = Utils::ProcessCommandTail();
    // The test expects PosCI to give 0, meaning the program's file name does not occur in the
    // tail.
    EXPECT_EQ(Utils::PosCI(Files::FileNamePart(Utils::OwnPath()), tail), 0) << tail;
    // A switch absent from the command line gives the default and is not found.
    EXPECT_EQ(Utils::GetSwitch("/NoSuchSwitchKelpix", "dflt"), "dflt");
    EXPECT_FALSE(Utils::HasSwitch("/NoSuchSwitchKelpix"));
}

}  // namespace
