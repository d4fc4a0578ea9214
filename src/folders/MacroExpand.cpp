// The macro table and its expansion. Rows are applied one after the other in
// a fixed order, each to the result of the rows before it; a later row sees the
// values inserted by an earlier one, which the order of the table relies on
// (row 26 drops the install macros after a system folder macro was expanded).
#include "folders/MacroExpand.h"

#include <cmath>
#include <cstdint>

#include "util/DelimitedList.h"
#include "util/UtilsText.h"

namespace Macros {
namespace {

// Install, common and auxiliary folders shared by every expansion; they are empty until
// SetInstallDirs fills them, and RowValue reads them for the Install, Common and Auxiliary rows.
struct InstallDirs {
    std::string install, common, auxiliary;
};
InstallDirs gInstall;

// --- rows 2 to 17: names and fixed values ------------------------------------------

enum class NameValue { LoggedUser, Owner, Company, Computer, Domain, Zero, Empty };

struct NameRow {
    const char* macro;
    NameValue value;
};

// These rows run in table order, case-insensitively, before any folder row, so a name value that
// holds a folder macro is still expanded by the folder rows.
constexpr NameRow kNameRows[] = {
    {"<LoggedUserName>", NameValue::LoggedUser},
    {"<UserName>", NameValue::Owner},
    {"<CompanyName>", NameValue::Company},
    {"<ComputerName>", NameValue::Computer},
    {"<CurrentDomainName>", NameValue::Domain},
    {"<LastExecutableExitCode>", NameValue::Zero},
    {"<ReqFreeDiskSpaceMB>", NameValue::Zero},
    {"<EnteredUserName>", NameValue::Empty},
    {"<EnteredCompanyName>", NameValue::Empty},
    {"<EnteredSerialNum>", NameValue::Empty},
    {"<EnteredStartProgramMenu>", NameValue::Empty},
    {"<VendorCompanyName>", NameValue::Empty},
    {"<ProjectName>", NameValue::Empty},
    {"<ProgramDescriptiveName>", NameValue::Empty},
    {"<ProgramVersion>", NameValue::Empty},
    {"<SelectedLanguage>", NameValue::Empty},
};

// Zero rows give the text "0" and Empty rows delete their macro; only the first five kinds ask the
// provider.
std::string NameRowValue(NameValue v, MacroProvider& p) {
    switch (v) {
        case NameValue::LoggedUser: return p.LoggedUserName();
        case NameValue::Owner: return p.RegisteredOwner();
        case NameValue::Company: return p.RegisteredOrganization();
        case NameValue::Computer: return p.ComputerName();
        case NameValue::Domain: return p.AccountDomain();
        case NameValue::Zero: return "0";
        case NameValue::Empty: break;
    }
    return "";
}

// --- rows 18 to 65: folders, drives and removals ------------------------------------

enum class Kind {
    Plain,          // the value alone
    FolderMacro,    // the value plus the suffix (suffix rule)
    Drive3,         // the first three characters of the value: "C:\"
    Drive2,         // the first two: "C:"
    Removal,        // deleted
    RunTimeDirs,    // row 19: <RunTimeDir_1> to <RunTimeDir_8>
    InstallRemoval  // row 26: the install macros deleted once a folder went in
};

// Where a row's value comes from: a stored install folder, a system folder from the provider, or
// nothing, which gives an empty value.
enum class Source { None, Install, Common, Auxiliary, Folder };

struct FolderRow {
    const char* macro;
    Kind kind;
    Source source;
    Folder folder;
};

constexpr Folder kNoFolder = Folder::Windows;  // unused for rows without a folder

// Order matters: rows 20 to 25 must come before row 26 so that their expansion drops the install
// macros, and row 19 must come before any row that reads its slots.
constexpr FolderRow kFolderRows[] = {
    {"<UnInstallExePath>", Kind::Plain, Source::None, kNoFolder},  // 18
    {"<RunTimeDir_", Kind::RunTimeDirs, Source::None, kNoFolder},
    {"<Application Folder>", Kind::FolderMacro, Source::Install, kNoFolder},  // 20
    {"<Common Folder>", Kind::FolderMacro, Source::Common, kNoFolder},
    {"<Auxiliary Folder>", Kind::FolderMacro, Source::Auxiliary, kNoFolder},
    {"<Windows Directory>", Kind::FolderMacro, Source::Folder, Folder::Windows},
    {"<System Directory>", Kind::FolderMacro, Source::Folder, Folder::System},
    {"<System16 Directory>", Kind::FolderMacro, Source::Folder, Folder::System16},  // 25
    {nullptr, Kind::InstallRemoval, Source::None, kNoFolder},                         // 26
    {"<AbsoluteDir>", Kind::Removal, Source::None, kNoFolder},
    {"<InstallDir>", Kind::FolderMacro, Source::Install, kNoFolder},
    {"<InstallCommonDir>", Kind::FolderMacro, Source::Common, kNoFolder},
    {"<InstallAuxDir>", Kind::FolderMacro, Source::Auxiliary, kNoFolder},  // 30
    {"<AbsoluteDir>", Kind::Removal, Source::None, kNoFolder},
    {"<WinDir>", Kind::FolderMacro, Source::Folder, Folder::Windows},
    {"<WinSysDir>", Kind::FolderMacro, Source::Folder, Folder::System},
    {"<WinSys32Dir>", Kind::FolderMacro, Source::Folder, Folder::System},
    {"<WinSys16Dir>", Kind::FolderMacro, Source::Folder, Folder::System16},  // 35
    {"<InstallDrive>", Kind::Drive3, Source::Install, kNoFolder},
    {"<WinDrive>", Kind::Drive3, Source::Folder, Folder::Windows},
    {"<WinSysDrive>", Kind::Drive3, Source::Folder, Folder::System},
    {"<OriginDrive>", Kind::Drive3, Source::Folder, Folder::Origin},
    {"<InstallDisk>", Kind::Drive2, Source::Install, kNoFolder},  // 40
    {"<WinDisk>", Kind::Drive2, Source::Folder, Folder::Windows},
    {"<WinSysDisk>", Kind::Drive2, Source::Folder, Folder::System},
    {"<OriginDisk>", Kind::Drive2, Source::Folder, Folder::Origin},
    {"<StartMenuDir>", Kind::FolderMacro, Source::Folder, Folder::StartMenu},
    {"<ProgramFilesDir>", Kind::FolderMacro, Source::Folder, Folder::ProgramFiles},  // 45
    {"<CommonFilesDir>", Kind::FolderMacro, Source::Folder, Folder::CommonFiles},
    {"<FontDir>", Kind::FolderMacro, Source::Folder, Folder::Fonts},
    {"<SrcDir>", Kind::FolderMacro, Source::Folder, Folder::Program},
    {"<OriginDir>", Kind::FolderMacro, Source::Folder, Folder::Origin},
    {"<TempDir>", Kind::FolderMacro, Source::Folder, Folder::Temp},  // 50
    {"<ServiceDir>", Kind::FolderMacro, Source::Folder, Folder::Program},
    {"<UserDir>", Kind::FolderMacro, Source::Folder, Folder::User},
    {"<UserAppDataDir>", Kind::FolderMacro, Source::Folder, Folder::UserAppData},
    {"<UserLocalAppDataDir>", Kind::FolderMacro, Source::Folder, Folder::UserLocalAppData},
    {"<MyDocumentsDir>", Kind::FolderMacro, Source::Folder, Folder::MyDocuments},  // 55
    {"<UserStartMenuDir>", Kind::FolderMacro, Source::Folder, Folder::UserStartMenu},
    {"<UserStartProgramMenuDir>", Kind::FolderMacro, Source::Folder, Folder::UserStartProgramMenu},
    {"<UserDesktopDir>", Kind::FolderMacro, Source::Folder, Folder::UserDesktop},
    {"<DocumentsAndSettingsDir>", Kind::FolderMacro, Source::Folder, Folder::DocumentsAndSettings},
    {"<AllUsersDir>", Kind::FolderMacro, Source::Folder, Folder::AllUsers},  // 60
    {"<AllUsersAppDataDir>", Kind::FolderMacro, Source::Folder, Folder::AllUsersAppData},
    {"<AllUsersDocumentsDir>", Kind::FolderMacro, Source::Folder, Folder::AllUsersDocuments},
    {"<AllUsersStartMenuDir>", Kind::FolderMacro, Source::Folder, Folder::AllUsersStartMenu},
    {"<AllUsersStartProgramMenuDir>", Kind::FolderMacro, Source::Folder, Folder::AllUsersStartProgramMenu},
    {"<AllUsersDesktopDir>", Kind::FolderMacro, Source::Folder, Folder::AllUsersDesktop},  // 65
};

// Row 18 is Plain with Source None, so <UnInstallExePath> is replaced by an empty string; install
// rows give the stored strings as they are.
std::string RowValue(const FolderRow& row, MacroProvider& p) {
    switch (row.source) {
        case Source::Install: return gInstall.install;
        case Source::Common: return gInstall.common;
        case Source::Auxiliary: return gInstall.auxiliary;
        case Source::Folder: return p.FolderPath(row.folder);
        case Source::None: break;
    }
    return "";
}

// Matches "C:\a\..\b" or "..\b"; a lone ".." or forward-slash forms such as "../b" are not seen,
// so such text skips step 4.
bool HasRelativePart(const std::string& text) {
    return text.find("\\..") != std::string::npos || text.find("..\\") != std::string::npos;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The year keeps its last two digits: 2024 gives "24", 2005 gives "05"; the other date and time
// parts are already below 100.
std::string TwoDigits(int v) { return Utils::ZeroPad(v % 100, 2); }
std::string FourDigits(int v) { return Utils::ZeroPad(v, 4); }

// Row 1: only the first <Date= is looked at; an unknown code leaves the text as it was.
std::string ExpandDate(const std::string& text, MacroProvider& p) {
    static const std::string kOpen = "<Date=";
    // PosCI is 1-based and returns 0 when the text lacks the macro, hence the test here and the
    // minus one below.
    const int pos = Utils::PosCI(kOpen, text);
    if (pos == 0) return text;
    const std::size_t at = static_cast<std::size_t>(pos - 1);
    // The search starts at the code character, so "<Date=>" passes here with ">" as its code and
    // is then rejected by the code test; a text ending in "<Date=" is returned untouched.
    if (text.find('>', at + kOpen.size()) == std::string::npos) return text;
    const char code = text[at + kOpen.size()];
    if (code != '#' && !(code >= '0' && code <= '7')) return text;
    std::string result = text;
    // the macro name, the code and the character after it (normally the ">")
    result.erase(at, kOpen.size() + 2);
    // Eight characters go whatever follows the code: "<Date=4x>" loses "<Date=4x" and keeps its
    // ">", so it reads "05-03-2024>" on 5 March 2024.
    result.insert(at, DateValue(code, p));
    return result;
}

// Step 4: a list starting with "," or "|" has its relative items resolved one
// by one; any other text is resolved as a whole.
std::string ExpandRelative(const std::string& text, MacroProvider& p) {
    // Only called once HasRelativePart matched, so the text is never empty here; a plain path goes
    // to the provider whole.
    if (text[0] != ',' && text[0] != '|') return p.FullPath(text);
    std::string list = text;
    const int count = DelimitedList::Count(list);
    for (int i = 0; i < count; ++i) {
        const std::string item = DelimitedList::GetItem(list, i, "");
        // Items without "\.." or "..\" keep their text; each resolved item is written back before
        // the next index is read.
        if (HasRelativePart(item)) list = DelimitedList::SetItem(list, i, p.FullPath(item));
    }
    return list;
}

}  // namespace

// Must run before ExpandMacros for the install rows to insert anything; the values are stored as
// given, with no slash normalising.
void SetInstallDirs(const std::string& install, const std::string& common, const std::string& auxiliary) {
    gInstall = {install, common, auxiliary};
}

std::string DateValue(char code, MacroProvider& p) {
    // Now is read once, so every part of one value comes from the same moment.
    const Utils::DateTimeParts now = p.Now();
    const std::string ds(1, p.DateSeparator());
    const std::string dd = TwoDigits(now.day), mm = TwoDigits(now.month);
    const std::string yy = TwoDigits(now.year), yyyy = FourDigits(now.year);
    switch (code) {
        case '#': return dd + ds + p.MonthName(now.month) + ds + yyyy;
        case '0': {
            Utils::DateTimeParts start;
            start.year = 2000;
            start.month = 1;
            start.day = 1;
            // The distance from 1 January 2000 as an absolute value, truncated toward zero by the
            // cast, so dates before 2000 also give a positive count.
            const double days = std::fabs(Utils::EncodeDateTime(now) - Utils::EncodeDateTime(start));
            return Utils::IntText(static_cast<int64_t>(days));
        }
        // On 5 March 2024 codes 1 to 6 give 05-03-24, 03-05-24, 24-03-05, 05-03-2024, 03-05-2024
        // and 2024-03-05; unlike '#' and '7' they ignore the system separators.
        case '1': return dd + "-" + mm + "-" + yy;
        case '2': return mm + "-" + dd + "-" + yy;
        case '3': return yy + "-" + mm + "-" + dd;
        case '4': return dd + "-" + mm + "-" + yyyy;
        case '5': return mm + "-" + dd + "-" + yyyy;
        case '6': return yyyy + "-" + mm + "-" + dd;
        case '7': {
            const std::string ts(1, p.TimeSeparator());
            // At 14:07:09 with ":" as separator this gives "2024-03-05 14:07:09"; the date part
            // keeps "-" whatever the system date separator is.
            return yyyy + "-" + mm + "-" + dd + " " + TwoDigits(now.hour) + ts + TwoDigits(now.minute) + ts +
                   TwoDigits(now.second);
        }
        default: break;
    }
    return "";
}

std::string ReplaceFolderMacro(const std::string& text, const std::string& macro, const std::string& value,
                               const std::string& suffix) {
    // Only the first occurrence decides whether the suffix is kept; ReplaceCI then applies that
    // one choice to the text.
    const int pos = Utils::PosCI(macro, text);
    if (pos == 0) return text;
    const std::size_t after = static_cast<std::size_t>(pos - 1) + macro.size();
    bool keepSuffix = true;
    if (after >= text.size()) {
        keepSuffix = false;  // the macro ends the text
    } else {
        const char next = text[after];
        // A text whose first and last characters match is taken as a delimited list, such as
        // "|<WinDir>|<TempDir>|"; a macro right before a delimiter gets no suffix, so items do not
        // end in it.
        const bool listDelimiter = text.front() == text.back() && next == text.front();
        if (next == ' ' || (listDelimiter && next != '<' && !IsAsciiLetter(next))) keepSuffix = false;
    }
    // With suffix "\": "<WinDir>Fonts" becomes "C:\Windows\Fonts", while "<WinDir>" alone or
    // "<WinDir> x" gets just "C:\Windows".
    return Utils::ReplaceCI(text, macro, keepSuffix ? value + suffix : value);
}

std::string CollapseBackslashes(const std::string& text, MacroProvider& p) {
    if (text.size() <= 2) return text;
    const char first = text.front();
    const bool isList = text.front() == text.back();
    // The first character is set aside and put back at the end, so it is never merged with what
    // follows; in a list it is the delimiter.
    std::string rest = text.substr(1);
    // 1-based start positions from Length(rest) - 2 down to 2: a pair ending
    // the text is left alone, and so is one at the very start (handled below)
    for (std::size_t i = rest.size() - 2; i >= 2; --i) {
        // Walking from the end, an erase only shifts characters already checked, so every index
        // still to visit stays valid.
        if (rest[i - 1] != '\\' || rest[i] != '\\') continue;
        const char before = rest[i - 2];
        // A backslash after a lead byte is the second half of a double-byte character, so that
        // pair is not two separators.
        if (p.IsLeadByte(static_cast<unsigned char>(before))) continue;
        // In a list, a pair right after a delimiter starts a UNC item: "|\\srv\a|C:\x\\y|" keeps
        // "\\srv" and turns "x\\y" into "x\y".
        if (isList && before == first) continue;
        rest.erase(i - 1, 1);
    }
    // A pair at the very start of the rest follows the first character: in a
    // list that is the delimiter, and the pair (a UNC item) stays like the
    // pairs after the other delimiters.
    if (!isList && rest.size() >= 2 && rest[0] == '\\' && rest[1] == '\\') rest.erase(0, 1);
    return first + rest;
}

// Steps run in a fixed order: the date macro, the name rows, the folder rows with their backslash
// cleanup when withFolders is set, and last the relative-path resolution.
std::string ExpandMacros(const std::string& text, const std::string& suffix, bool expandRelative, bool withFolders,
                         MacroProvider& p) {
    std::string t = text;
    if (t.find('<') != std::string::npos) {
        t = ExpandDate(t, p);
        for (const NameRow& row : kNameRows) t = Utils::ReplaceCI(t, row.macro, NameRowValue(row.value, p));

        if (withFolders) {
            // Snapshot taken after dates and names, so row 26 and the cleanup react only to
            // changes made by the folder rows.
            const std::string before = t;
            for (const FolderRow& row : kFolderRows) {
                switch (row.kind) {
                    case Kind::Plain: t = Utils::ReplaceCI(t, row.macro, RowValue(row, p)); break;
                    case Kind::FolderMacro: t = ReplaceFolderMacro(t, row.macro, RowValue(row, p), suffix); break;
                    // A value shorter than the cut is used whole, and an empty one deletes the
                    // macro.
                    case Kind::Drive3: t = Utils::ReplaceCI(t, row.macro, RowValue(row, p).substr(0, 3)); break;
                    case Kind::Drive2: t = Utils::ReplaceCI(t, row.macro, RowValue(row, p).substr(0, 2)); break;
                    case Kind::Removal: t = Utils::ReplaceCI(t, row.macro, ""); break;
                    case Kind::RunTimeDirs:
                        if (Utils::PosCI(row.macro, t) == 0) break;
                        for (int n = 1; n <= 8; ++n) {
                            const std::string macro = "<RunTimeDir_" + std::to_string(n) + ">";
                            // only the slots that occur are read
                            if (Utils::PosCI(macro, t) > 0) t = ReplaceFolderMacro(t, macro, p.RunTimeDir(n), suffix);
                        }
                        break;
                    case Kind::InstallRemoval:
                        // an absolute folder went in front: the install folder no longer applies
                        if (t != before) {
                            for (const char* macro : {"<InstallDir>", "<InstallCommonDir>", "<InstallAuxDir>"})
                                t = Utils::ReplaceCI(t, macro, "");
                        }
                        break;
                }
            }
            // Inserted values and the suffix can meet the text's own backslash: with suffix "\",
            // "<WinDir>\Fonts" gives "C:\Windows\\Fonts", which this turns into
            // "C:\Windows\Fonts".
            if (t != before) t = CollapseBackslashes(t, p);
        }
    }
    // Runs on the expanded text whether or not macros were found, so a macro value holding "..\"
    // is resolved too.
    if (expandRelative && HasRelativePart(t)) t = ExpandRelative(t, p);
    return t;
}

}  // namespace Macros
