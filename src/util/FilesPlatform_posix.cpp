/*
 * Native versions of the platform file calls, built on POSIX stat, mkdir, unlink, utimes and
 * statvfs, plus the errno-based error code and text of the Sys namespace. CreateFolderTree makes
 * each missing parent before its child by recursing toward the root. DOS date-times go through
 * local time both ways: mktime when setting and localtime_r when reading, with Files::DosDateTime
 * packing the fields.
 */
#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "util/Files.h"
#include "util/Result.h"

namespace Files {

char PathSep() { return '/'; }

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result CreateFolderTree(const std::string& path) {
    if (path.empty()) return Result::Failed("no folder named");
    if (DirectoryExists(path)) return Result();
    const size_t cut = path.find_last_of('/');
    // cut > 0 keeps a root-level path such as "/a" from recursing on an empty parent, which would
    // fail with "no folder named".
    if (cut != std::string::npos && cut > 0) {
        const Result made = CreateFolderTree(path.substr(0, cut));
        if (!made) return made;
    }
    if (mkdir(path.c_str(), 0777) == 0) return Result();
    const Result failed = Result::SystemFailed(path, "the folder cannot be created");
    // A failed mkdir still counts as success when the folder exists now, for instance made by
    // another process between the check and the call.
    return DirectoryExists(path) ? Result() : failed;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool SetFileDosTime(const std::string& path, uint32_t dos) {
    struct tm t = {};
    // The year field counts from 1980, so adding 80 gives years since 1900 (field 44 gives tm_year
    // 124, the year 2024); months are 1-based in DOS and 0-based in tm; seconds are stored halved.
    t.tm_year = int((dos >> 25) & 0x7F) + 80;
    t.tm_mon = int((dos >> 21) & 0x0F) - 1;
    t.tm_mday = int((dos >> 16) & 0x1F);
    t.tm_hour = int((dos >> 11) & 0x1F);
    t.tm_min = int((dos >> 5) & 0x3F);
    t.tm_sec = int(dos & 0x1F) * 2;
    // -1 lets mktime decide whether daylight saving applies to that local time.
    t.tm_isdst = -1;
    const time_t when = mktime(&t);
    if (when == time_t(-1)) return false;
    // Access and modification times are both set to the same instant, in whole seconds.
    struct timeval tv[2] = {{when, 0}, {when, 0}};
    return utimes(path.c_str(), tv) == 0;
}

uint32_t FileDosTime(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    struct tm t;
    if (!localtime_r(&st.st_mtime, &t)) return 0;
    return DosDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

bool CopyFileTime(const std::string& path, const std::string& source) {
    struct stat st;
    if (stat(source.c_str(), &st) != 0) return false;
    // Access and modification times are both copied, in whole seconds; sub-second parts are
    // dropped.
    struct timeval tv[2] = {{st.st_atime, 0}, {st.st_mtime, 0}};
    return utimes(path.c_str(), tv) == 0;
}

int64_t FreeBytes(const std::string& path) {
    struct statvfs s;
    if (statvfs(path.c_str(), &s) != 0) return 0;
    // Blocks available to unprivileged users times the fragment size: 1000 blocks of 4096 bytes
    // give 4,096,000.
    return int64_t(s.f_bavail) * int64_t(s.f_frsize);
}


uint32_t ProcessId() { return uint32_t(getpid()); }

}  // namespace Files

namespace Sys {
uint32_t LastErrorCode() { return uint32_t(errno); }
std::string ErrorText(uint32_t code) { return code ? std::strerror(int(code)) : std::string(); }
}  // namespace Sys
