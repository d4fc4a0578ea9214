/*
 * Table-driven tests for ClassifyOs, which turns raw version facts (platform id, major, minor,
 * build, 64-bit and server flags, service pack) into a version text, a name, a numeric id and the
 * build. Each row is fed through a fresh VersionFacts, and the version text, name, id and build
 * are checked, with the row's platform, version and flags in the failure message. A second test
 * checks that the service pack text loses its outer blanks.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/UtilsSys.h"

using Utils::ClassifyOs;
using Utils::VersionFacts;

namespace {

// One expectation: the input facts, followed by the version text, name and id that ClassifyOs must
// give for them.
struct Row {
    uint32_t platform, major, minor, build;
    bool is64, isServer;
    const char* versionText;
    const char* name;
    uint32_t id;
};

const Row kRows[] = {
    {0, 3, 10, 0, false, false, "3.10", "32S", 0},
    {1, 4, 0, 950, false, false, "4.0", "95", 1},
    {1, 4, 10, 1998, false, false, "4.10", "98", 2},
    {1, 4, 10, 3000, false, false, "4.90", "ME", 4},  // ME reporting 4.10
    {1, 4, 90, 3000, false, false, "4.90", "ME", 4},
    {1, 4, 3, 0, false, false, "4.3", "9x", 1},
    {1, 4, 0, 950, true, true, "4.0", "95", 1},  // 64-bit and server rows are NT only
    {2, 4, 0, 1381, false, false, "4.0", "NT", 8},
    {2, 5, 0, 2195, false, false, "5.0", "2000", 16},
    {2, 5, 1, 2600, false, false, "5.1", "XP", 32},
    {2, 5, 2, 3790, false, false, "5.2", "2003", 64},
    {2, 6, 0, 6002, false, false, "6.0", "Vista", 128},
    {2, 6, 1, 7601, false, false, "6.1", "7", 1024},
    {2, 6, 2, 9200, false, false, "6.2", "8", 32768},
    {2, 6, 3, 9600, false, false, "6.3", "8.1", 262144},
    {2, 10, 0, 19045, false, false, "10.0", "10", 2097152},
    {2, 3, 51, 1057, false, false, "3.51", "NTx", 8},
    {2, 6, 4, 9841, false, false, "6.4", "NTx", 8},
    {2, 5, 2, 3790, true, false, "5.2", "XP.64", 256},
    {2, 6, 0, 6002, true, false, "6.0", "Vista.64", 512},
    {2, 6, 1, 7601, true, false, "6.1", "7.64", 2048},
    {2, 6, 2, 9200, true, false, "6.2", "8.64", 65536},
    {2, 6, 3, 9600, true, false, "6.3", "8.1.64", 524288},
    {2, 10, 0, 19045, true, false, "10.0", "10.64", 4194304},
    {2, 5, 1, 2600, true, false, "5.1", "XP", 32},
    {2, 6, 4, 9841, true, false, "6.4", "NTx", 8},
    {2, 6, 0, 6002, true, true, "6.0", "2008.64", 8192},
    {2, 6, 1, 7601, true, true, "6.1", "2008R2.64", 16384},
    {2, 6, 2, 9200, true, true, "6.2", "2012.64", 131072},
    {2, 6, 3, 9600, true, true, "6.3", "2012R2.64", 1048576},
    {2, 10, 0, 17763, true, true, "10.0", "10.64", 4194304},
    {2, 5, 2, 3790, true, true, "5.2", "XP.64", 256},
    {2, 6, 0, 6002, false, true, "6.0", "2008", 4096},
    {2, 6, 1, 7601, false, true, "6.1", "7", 1024},
    {2, 5, 2, 3790, false, true, "5.2", "2003", 64},
    {2, 10, 0, 17763, false, true, "10.0", "10", 2097152},
    {3, 5, 0, 0, false, false, "5.0", "", 0},  // unknown platform
};

}  // namespace

TEST(OsClass, Table) {
    for (const Row& r : kRows) {
        VersionFacts v;
        v.platformId = r.platform;
        v.major = r.major;
        v.minor = r.minor;
        v.build = r.build;
        v.is64 = r.is64;
        v.isServer = r.isServer;
        const Utils::OsClass os = ClassifyOs(v);
        const std::string where = std::to_string(r.platform) + " " + r.versionText + (r.is64 ? " 64" : "") +
                                  (r.isServer ? " server" : "");
        EXPECT_EQ(os.versionText, r.versionText) << where;
        EXPECT_EQ(os.name, r.name) << where;
        EXPECT_EQ(os.id, r.id) << where;
        // The build is passed through unchanged.
        EXPECT_EQ(os.build, r.build) << where;
    }
}

TEST(OsClass, ServicePackIsTrimmed) {
    VersionFacts v;
    v.platformId = 2;
    v.major = 5;
    v.minor = 1;
    v.servicePack = "  Service Pack 3 ";
    EXPECT_EQ(ClassifyOs(v).servicePack, "Service Pack 3");
}
