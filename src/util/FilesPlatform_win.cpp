/*
 * Windows versions of the platform file calls. Paths arrive as UTF-8 and are either widened for
 * the W system calls or passed to the Files helpers (Attributes, CreateFolder, OpenHandle,
 * FreeSpace). Modification times move between DOS date-time in local time and FILETIME in UTC
 * through DosTimeToUtc. The path and handle setters change only the last-write time. Package names
 * and shown paths are converted between UTF-8 and the system ANSI code page.
 */
#include <windows.h>

#include "util/Files.h"
#include "util/FilesPlatform.h"
#include "util/Result.h"
#include "util/UtilsSysWin.h"
#include "util/WideText_win.h"

namespace Files {

char PathSep() { return '\\'; }

bool FileExists(const std::string& path) {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

Result CreateFolderTree(const std::string& path) {
    std::string p = path;
    while (p.size() > 3 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
    // Trailing slashes are trimmed only while the path is longer than 3 characters, so "C:\" keeps
    // its backslash and stays a valid root.
    if (p.empty()) return Result::Failed("no folder named");
    if (DirectoryExists(p)) return Result();
    // Either slash splits the path. "C:\a\b" recurses on "C:\a", and that one stops at "C:"
    // without recursing further.
    const size_t cut = p.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0) {
        const std::string parent = p.substr(0, cut);
        // stop at a drive root ("C:") or the server part of a UNC path
        if (!(parent.size() == 2 && parent[1] == ':') && parent != "\\") {
            const Result made = CreateFolderTree(parent);
            if (!made) return made;
        }
    }
    // Each parent exists by now, so only the last level is created here.
    if (CreateFolder(p)) return Result();
    const Result failed = Result::SystemFailed(p, "the folder cannot be created");
    // made meanwhile by another process
    return DirectoryExists(p) ? Result() : failed;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(Utils::Utf8ToWide(path).c_str()) != 0; }

std::string PackageNameToPath(const std::string& name) { return Utils::AnsiToUtf8(name, CP_ACP); }

std::string ShownPath(const std::string& path) { return Utils::Utf8ToAnsi(path, CP_ACP); }

namespace {
// Null creation and access times leave those two times unchanged.
bool SetWriteTime(HANDLE h, const FILETIME& ft) { return SetFileTime(h, nullptr, nullptr, &ft) != 0; }

bool SetWriteTime(const std::string& path, const FILETIME& ft) {
    // Write-attributes access is enough to change the times, and the read and write sharing lets
    // this open succeed while other handles hold the file for those uses.
    HANDLE h = OpenHandle(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = SetWriteTime(h, ft);
    CloseHandle(h);
    return ok;
}

// A DOS date-time (date in the high 16 bits, local time) as a UTC file time.
bool DosTimeToUtc(uint32_t dos, FILETIME& utc) {
    FILETIME local;
    // The DOS date is the high word and the time the low word; the result is local time and is
    // then turned into UTC.
    return DosDateTimeToFileTime(HIWORD(dos), LOWORD(dos), &local) && LocalFileTimeToFileTime(&local, &utc);
}
}  // namespace

bool SetFileDosTime(const std::string& path, uint32_t dos) {
    FILETIME utc;
    return DosTimeToUtc(dos, utc) && SetWriteTime(path, utc);
}

bool SetHandleDosTime(void* handle, uint32_t dos) {
    FILETIME utc;
    return DosTimeToUtc(dos, utc) && SetWriteTime(static_cast<HANDLE>(handle), utc);
}

uint32_t FileDosTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(Utils::Utf8ToWide(path).c_str(), GetFileExInfoStandard, &d)) return 0;
    FILETIME local;
    SYSTEMTIME t;
    // The stored time is UTC, so it is moved to local time before the fields are packed.
    if (!FileTimeToLocalFileTime(&d.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &t)) return 0;
    return DosDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

bool CopyFileTime(const std::string& path, const std::string& source) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(Utils::Utf8ToWide(source).c_str(), GetFileExInfoStandard, &d)) return false;
    // Only the last-write time is copied; the access and creation times of path stay as they were.
    return SetWriteTime(path, d.ftLastWriteTime);
}

// FreeSpace returns a double, and the conversion drops any fraction.
int64_t FreeBytes(const std::string& path) { return int64_t(FreeSpace(path)); }

uint32_t ProcessId() { return GetCurrentProcessId(); }

}  // namespace Files

namespace Sys {
uint32_t LastErrorCode() { return GetLastError(); }
std::string ErrorText(uint32_t code) { return code ? Utils::SysErrorMessage(code) : std::string(); }
}  // namespace Sys
