// The descriptor snapshot against the system's private-profile reader: every
// text of the table is written to a file of its own (the reader keeps files it
// has read) and read with Utils::ReadIniString and with IniSnapshot.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "../../unit/agent/ini_cases.h"
#include "agent/IniSnapshot.h"
#include "util/Files.h"
#include "util/UtilsSysWin.h"

namespace {

TEST(IniSnapshotWin, AgreesWithTheSystemReader) {
    // the table's bytes above 127 are read in the Western code page
    ASSERT_EQ(GetACP(), 1252u);
    char dir[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, dir), 0u);
    const std::string base = std::string(dir) + "kelpix_snapshot_" + std::to_string(GetCurrentProcessId()) + "_";
    int n = 0;
    for (const ini_cases::Case& c : ini_cases::kCases) {
        const std::string file = base + std::to_string(n++) + ".ini";
        ASSERT_TRUE(Files::WriteFileData(file, c.text, 0, false)) << file;
        const std::string system = Utils::ReadIniString(file, c.section, c.key, c.dflt);
        AU::IniSnapshot ini;
        ASSERT_TRUE(ini.Parse(c.text)) << c.what;
        EXPECT_EQ(system, c.expected) << c.what << " (system reader)";
        EXPECT_EQ(ini.Read(c.section, c.key, c.dflt), system) << c.what << " (snapshot against the system)";
        DeleteFileA(file.c_str());
    }
}

}  // namespace
