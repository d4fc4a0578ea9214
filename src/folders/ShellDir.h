// Folder resolution: the Windows, system and temporary folders, the program's
// own and origin folders, the per-user and all-users profile folders, and the
// folders named in the registry. Every resolver returns a path and never fails:
// when its source gives nothing usable it falls back to a path built from other
// folders, and at last to what is left (possibly empty). addSlash asks for one
// trailing backslash; without it the path has none ("C:" for a drive root).
#pragma once

#include <functional>
#include <string>

namespace ShellDir {

// --- base folders ------------------------------------------------------------------
std::string WindowsDir(bool addSlash);
std::string SystemDir(bool addSlash);
std::string TempDir(bool addSlash);
std::string ProgramDir(bool addSlash);  // folder of the program's own file

// --- profile and per-user folders ---------------------------------------------------
// Windows folder\Profiles\<registered owner>, or the Windows folder when missing
std::string GetLegacyProfileDir(bool addSlash);
std::string GetUserDir(bool addSlash);
std::string GetDocumentsAndSettingsDir(bool addSlash);
std::string GetAllUsersDir(bool addSlash);
std::string GetUserAppDataDir(bool addSlash);
std::string GetUserLocalAppDataDir(bool addSlash);
std::string GetAllUsersAppDataDir(bool addSlash);
std::string GetMyDocumentsDir(bool addSlash);
std::string GetAllUsersDocumentsDir(bool addSlash);
std::string GetUserStartMenuDir(bool addSlash);
std::string GetAllUsersStartMenuDir(bool addSlash);
std::string GetUserStartProgramMenuDir(bool addSlash);
std::string GetAllUsersStartProgramMenuDir(bool addSlash);
std::string GetUserDesktopDir(bool addSlash);
std::string GetAllUsersDesktopDir(bool addSlash);

// --- registry and derived folders ------------------------------------------------------
std::string ProgramFilesDir(bool addSlash);  // empty when not registered
std::string CommonFilesDir(bool addSlash);   // empty when not registered
std::string StartMenuDir(bool addSlash);     // the user's "Start Menu" shell folder value
std::string FontDir(bool addSlash);
std::string System16Dir(bool addSlash);
// The /OriginExe switch value once it has been seen, else the program's own path.
std::string OriginProgram();
std::string OriginDir(bool addSlash);

// --- the shell's folder services --------------------------------------------------------
// SHGetFolderPathA (SHFolder.dll) and SHGetSpecialFolderPathA (shell32.dll),
// both bound by name at each call; empty on any failure.
std::string ShellFolderPath(int csidl);
std::string ShellSpecialFolderPath(int csidl);

// The services the resolvers ask. Tests swap in their own to walk the
// fallbacks; the previous pair is returned.
struct ShellServices {
    std::function<std::string(int csidl)> folderPath;
    std::function<std::string(int csidl)> specialFolderPath;
};
ShellServices SetShellServices(ShellServices services);

}  // namespace ShellDir
