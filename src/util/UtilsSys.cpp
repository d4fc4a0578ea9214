// Registry paths given as one string: "HKLM\Software\X", or a bare subkey
// such as "Software\X", which then lives under the current user.
#include "util/UtilsSys.h"

#include "util/UtilsText.h"

namespace Utils {

namespace {

struct RootName {
    const char* longName;
    const char* shortName;
    RegRoot root;
};

constexpr RootName kRootNames[] = {
    {"HKEY_CLASSES_ROOT", "HKCR", RegRoot::ClassesRoot},
    {"HKEY_CURRENT_USER", "HKCU", RegRoot::CurrentUser},
    {"HKEY_LOCAL_MACHINE", "HKLM", RegRoot::LocalMachine},
    {"HKEY_USERS", "HKU", RegRoot::Users},
    {"HKEY_CURRENT_CONFIG", "HKCC", RegRoot::CurrentConfig},
    {"HKEY_DYN_DATA", "HKDD", RegRoot::DynData},
};

}  // namespace

RegRoot RegRootFromName(const std::string& name) {
    const std::string upper = UpperCase(name);
    for (const RootName& entry : kRootNames) {
        if (upper == entry.longName || upper == entry.shortName) return entry.root;
    }
    return RegRoot::CurrentUser;  // unknown names fall back to the user's hive
}

void SplitRegistryPath(const std::string& path, RegRoot& root, std::string& subkey) {
    const std::string text = Trim(path);
    if (!StartsWith("HK", text, true)) {
        root = RegRoot::CurrentUser;
        subkey = text;
        return;
    }
    const std::size_t slash = text.find('\\');
    if (slash == std::string::npos) {
        root = RegRootFromName(text);
        subkey.clear();
        return;
    }
    root = RegRootFromName(text.substr(0, slash));
    subkey = text.substr(slash + 1);
}

}  // namespace Utils
