// Macro values from the running system.
#include "folders/MacroProvider.h"

#include <windows.h>

#include "folders/ShellDir.h"
#include "util/Files.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsWin.h"
#include "util/WideText_win.h"

namespace Macros {
namespace {

// Answers each question of the expansion engine from the running system: names through Utils,
// folders through the ShellDir resolvers, and the clock, separators and month names from the
// user's locale.
class SystemProvider final : public MacroProvider {
public:
    std::string LoggedUserName() override { return Utils::UserName(); }
    std::string RegisteredOwner() override { return Utils::RegisteredOwner(); }
    std::string RegisteredOrganization() override { return Utils::RegisteredOrganization(); }
    std::string ComputerName() override { return Utils::ComputerName(); }
    std::string AccountDomain() override { return Utils::CurrentAccountDomain(); }
    // This program sets none of the run-time folders: <RunTimeDir_n> is empty.
    std::string RunTimeDir(int) override { return ""; }

    // The cases come from the same KELPIX_FOLDER_LIST as the Folder enum, so each enum value gets
    // a case that calls its resolver with false, the form without a trailing backslash that the
    // engine asks for.
    std::string FolderPath(Folder folder) override {
        using namespace ShellDir;
        switch (folder) {
#define KELPIX_FOLDER_CASE(name, resolver) \
    case Folder::name:                     \
        return resolver(false);
            KELPIX_FOLDER_LIST(KELPIX_FOLDER_CASE)
#undef KELPIX_FOLDER_CASE
        }
        // Reached only for a value outside the enum's list.
        return "";
    }

    Utils::DateTimeParts Now() override { return Utils::NowParts(); }
    char DateSeparator() override { return Utils::LocaleDateSeparator(); }
    char TimeSeparator() override { return Utils::LocaleTimeSeparator(); }

    std::string MonthName(int month) override {
        if (month < 1 || month > 12) return "";
        char buf[80] = {};
        // The month-name constants run on from LOCALE_SMONTHNAME1, so month 3 asks for
        // LOCALE_SMONTHNAME1 + 2; the count includes the terminating null, so n > 1 means a
        // non-empty name.
        const int n = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1 + LCTYPE(month - 1), buf, sizeof buf);
        return n > 1 ? std::string(buf, strnlen(buf, sizeof buf)) : std::string();
    }

    std::string FullPath(const std::string& path) override {
        wchar_t buf[MAX_PATH * 4] = {};
        // GetFullPathNameW returns 0 on failure and, when the buffer is too small, the size it
        // would need, which is then at least MAX_PATH * 4.
        const DWORD n = GetFullPathNameW(Utils::Utf8ToWide(path).c_str(), MAX_PATH * 4, buf, nullptr);
        // a path the system cannot resolve stays as it was
        return (n == 0 || n >= MAX_PATH * 4) ? path : Utils::WideToUtf8(buf, n);
    }

    bool IsLeadByte(unsigned char c) override { return Files::IsLeadByte(static_cast<char>(c)); }
};

}  // namespace

// One provider for the whole run, built on the first call; it keeps no state of its own.
MacroProvider& SystemMacroProvider() {
    static SystemProvider provider;
    return provider;
}

std::string ExpandMacros(const std::string& text, const std::string& suffix, bool expandRelative, bool withFolders) {
    return ExpandMacros(text, suffix, expandRelative, withFolders, SystemMacroProvider());
}

}  // namespace Macros
