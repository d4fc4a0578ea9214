// The few file-system calls that differ between Windows and the native build.
#pragma once

#include <cstdint>
#include <string>

#include "util/Result.h"

namespace Files {

char PathSep();  // '\\' on Windows, '/' natively
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
Result CreateFolderTree(const std::string& path);  // with all missing parents
bool RemoveFile(const std::string& path);
// Sets the modification time from a DOS date-time (date in the high 16 bits), local time.
bool SetFileDosTime(const std::string& path, uint32_t dosDateTime);
// The modification time as a DOS date-time, local time, its year clamped to
// the DOS range (Files::DosDateTime); 0 when unknown.
uint32_t FileDosTime(const std::string& path);
bool CopyFileTime(const std::string& path, const std::string& source);
int64_t FreeBytes(const std::string& path);  // 0 when unknown
uint32_t ProcessId();
// A file name out of a package (bytes of the system's ANSI code page, the
// code page the package's texts are written in) as a UTF-8 path part; the
// native build takes names as they are.
std::string PackageNameToPath(const std::string& name);
// A path as a message box shows it: the boxes take texts of the system's ANSI
// code page (the package's texts are), so a character the code page lacks
// shows as its look-alike or "?". The native build shows paths as they are.
std::string ShownPath(const std::string& path);

}  // namespace Files
