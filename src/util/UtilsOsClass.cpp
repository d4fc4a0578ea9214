// Windows version classification: the version facts are matched against a
// table whose rows are applied in order, a later matching row overriding the
// name and id of an earlier one (so "10.0" on 64-bit ends as "10.64").
#include "util/UtilsSys.h"

#include "util/UtilsText.h"

namespace Utils {

namespace {

constexpr uint32_t kPlatformWin32s = 0;
constexpr uint32_t kPlatformWindows = 1;  // 95, 98, ME
constexpr uint32_t kPlatformNT = 2;

struct VersionRow {
    const char* version;
    const char* name;
    uint32_t id;
};

constexpr VersionRow kWindows9x[] = {
    {"4.0", "95", 1},
    {"4.10", "98", 2},
    {"4.90", "ME", 4},
};

constexpr VersionRow kWindowsNT[] = {
    {"4.0", "NT", 8},          {"5.0", "2000", 16},    {"5.1", "XP", 32},
    {"5.2", "2003", 64},       {"6.0", "Vista", 128},  {"6.1", "7", 1024},
    {"6.2", "8", 32768},       {"6.3", "8.1", 262144}, {"10.0", "10", 2097152},
};

constexpr VersionRow kWindowsNT64[] = {
    {"5.2", "XP.64", 256},      {"6.0", "Vista.64", 512}, {"6.1", "7.64", 2048},
    {"6.2", "8.64", 65536},     {"6.3", "8.1.64", 524288}, {"10.0", "10.64", 4194304},
};

constexpr VersionRow kServer64[] = {
    {"6.0", "2008.64", 8192},
    {"6.1", "2008R2.64", 16384},
    {"6.2", "2012.64", 131072},
    {"6.3", "2012R2.64", 1048576},
};

constexpr VersionRow kServer32[] = {
    {"6.0", "2008", 4096},
};

// Sets name and id from the row for the version; false when no row matches.
template <std::size_t N>
bool ApplyRows(const VersionRow (&rows)[N], const std::string& version, OsClass& os) {
    for (const VersionRow& row : rows) {
        if (version == row.version) {
            os.name = row.name;
            os.id = row.id;
            return true;
        }
    }
    return false;
}

}  // namespace

OsClass ClassifyOs(const VersionFacts& v) {
    OsClass os;
    os.versionText = std::to_string(v.major) + "." + std::to_string(v.minor);
    os.servicePack = Trim(v.servicePack);
    os.build = v.build;

    if (v.platformId == kPlatformWin32s) {
        os.name = "32S";
        os.id = 0;
    } else if (v.platformId == kPlatformWindows) {
        // Windows ME reports itself as 4.10 with build 3000
        if (os.versionText == "4.10" && v.build == 3000) os.versionText = "4.90";
        if (!ApplyRows(kWindows9x, os.versionText, os)) {
            os.name = "9x";
            os.id = 1;
        }
    } else if (v.platformId == kPlatformNT) {
        if (!ApplyRows(kWindowsNT, os.versionText, os)) {
            os.name = "NTx";
            os.id = 8;
        }
        if (v.is64) ApplyRows(kWindowsNT64, os.versionText, os);
        if (v.isServer && v.is64) ApplyRows(kServer64, os.versionText, os);
        if (v.isServer && !v.is64) ApplyRows(kServer32, os.versionText, os);
    }
    return os;
}

}  // namespace Utils
