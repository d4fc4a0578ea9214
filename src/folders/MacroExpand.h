// Expansion of <...> macros in paths and texts (folders, drives, names, the
// date). The engine is portable: the values come from a MacroProvider, which
// the program implements with the real folder resolvers (MacroProvider.h) and
// the tests with fixed values.
#pragma once

#include <string>

#include "folders/FolderList.h"
#include "util/UtilsDate.h"

namespace Macros {

// The folders a macro can stand for (FolderList.h); each is asked without a
// trailing backslash.
#define KELPIX_FOLDER_ENUM(name, resolver) name,
enum class Folder { KELPIX_FOLDER_LIST(KELPIX_FOLDER_ENUM) };
#undef KELPIX_FOLDER_ENUM

class MacroProvider {
public:
    virtual ~MacroProvider() = default;

    virtual std::string LoggedUserName() = 0;
    virtual std::string RegisteredOwner() = 0;
    virtual std::string RegisteredOrganization() = 0;
    virtual std::string ComputerName() = 0;
    virtual std::string AccountDomain() = 0;
    virtual std::string RunTimeDir(int n) = 0;
    virtual std::string FolderPath(Folder folder) = 0;

    virtual Utils::DateTimeParts Now() = 0;  // local time
    virtual char DateSeparator() = 0;
    virtual char TimeSeparator() = 0;
    virtual std::string MonthName(int month) = 0;  // full name, 1 = January

    // full path of a relative path: against the current folder, "." and ".." resolved
    virtual std::string FullPath(const std::string& path) = 0;
    virtual bool IsLeadByte(unsigned char c) = 0;
};

// The install folders that <InstallDir>, <InstallCommonDir>, <InstallAuxDir>
// and their aliases stand for; kept for the rest of the run.
void SetInstallDirs(const std::string& install, const std::string& common, const std::string& auxiliary);

// Replaces the macros of the text (case-blind). suffix is appended to a folder
// value that is followed by more path; withFolders enables the folder, drive
// and install macros; expandRelative resolves "..\" parts afterwards.
std::string ExpandMacros(const std::string& text, const std::string& suffix, bool expandRelative, bool withFolders,
                         MacroProvider& provider);

// Every occurrence of macro replaced by value + suffix, the suffix dropped when
// the first occurrence ends the text, is followed by a blank, or is followed by
// the delimiter of a self-delimited list (a delimiter other than "<" or a letter).
std::string ReplaceFolderMacro(const std::string& text, const std::string& macro, const std::string& value,
                               const std::string& suffix);

// Removes one backslash of every doubled backslash inside the text, keeping a
// leading UNC "\\", a pair that ends the text, a pair right after a list
// delimiter and a backslash that is the second byte of a double-byte character.
std::string CollapseBackslashes(const std::string& text, MacroProvider& provider);

// The value of <Date=c> for code c ('#' or '0' to '7'); empty for other codes.
std::string DateValue(char code, MacroProvider& provider);

}  // namespace Macros
