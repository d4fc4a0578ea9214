// Binary files natively: a stdio stream.
#include <cerrno>
#include "util/BinFile.h"

#include <sys/stat.h>

#include <cstdio>

#include "util/FilesPlatform.h"

namespace {
std::FILE* F(void* f) { return static_cast<std::FILE*>(f); }
}  // namespace

// Each open first closes any earlier stream and records the path, which the failure texts use even
// when the open fails.
Result BinFile::OpenRead(const std::string& path) {
    Close();
    path_ = path;
    f_ = std::fopen(path.c_str(), "rb");
    return f_ ? Result() : Result::SystemFailed(path, "cannot be opened for reading");
}

Result BinFile::OpenReadLocked(const std::string& path) { return OpenRead(path); }

Result BinFile::Create(const std::string& path) {
    Close();
    path_ = path;
    f_ = std::fopen(path.c_str(), "wb");
    return f_ ? Result() : Result::SystemFailed(path, "cannot be created");
}

Result BinFile::OpenAppend(const std::string& path) {
    Close();
    path_ = path;
    f_ = std::fopen(path.c_str(), "ab");
    return f_ ? Result() : Result::SystemFailed(path, "cannot be opened for appending");
}

ResultOf<BinFile::Opened> BinFile::CreateOrAppend(const std::string& path, bool mayAppend) {
    Close();
    path_ = path;
    // With "x", fopen fails when the file exists, so creating and checking for it are one step.
    f_ = std::fopen(path.c_str(), "wbx");  // exclusive: fails when the file is there
    if (f_) return Opened::Created;
    // Taken right after fopen, before any other call can change the system's error code.
    const Result created = Result::SystemFailed(path, "cannot be created");
    // Only "already exists" falls through to appending; any other failure, such as a missing
    // folder, is returned as the create failure.
    if (!mayAppend || created.Code() != EEXIST) return created;
    const Result appending = OpenAppend(path);
    if (!appending) return appending;
    return Opened::Appending;
}

void BinFile::Close() {
    if (f_) std::fclose(F(f_));
    f_ = nullptr;
}

// Seeks to the end and back, so a read in progress continues where it was.
int64_t BinFile::Size() {
    if (!f_) return -1;
    const int64_t here = ftello(F(f_));
    if (fseeko(F(f_), 0, SEEK_END) != 0) return -1;
    const int64_t size = ftello(F(f_));
    fseeko(F(f_), here, SEEK_SET);
    return size;
}

Result BinFile::Seek(int64_t offset) {
    if (!f_ || offset < 0) return NotOpen();
    if (fseeko(F(f_), offset, SEEK_SET) != 0) return Result::SystemFailed(path_, "cannot seek");
    return Result();
}

// A short count covers both the end of the file and an error; the two are not told apart.
size_t BinFile::Read(void* buf, size_t n) { return f_ ? std::fread(buf, 1, n, F(f_)) : 0; }

Result BinFile::Write(const void* buf, size_t n) {
    if (!f_) return NotOpen();
    if (n != 0 && std::fwrite(buf, 1, n, F(f_)) != n) return Result::SystemFailed(path_, "cannot be written");
    return Result();
}

Result BinFile::Flush() {
    if (!f_) return NotOpen();
    if (std::fflush(F(f_)) != 0) return Result::SystemFailed(path_, "cannot be written");
    return Result();
}

Result BinFile::SetDosTime(uint32_t dosDateTime) {
    // written out first, so that closing does not touch the time again
    const Result flushed = Flush();
    if (!flushed) return flushed;
    if (!Files::SetFileDosTime(path_, dosDateTime)) return Result::SystemFailed(path_, "cannot be dated");
    return Result();
}

// Only regular files count: a folder or a missing path gives false.
bool BinFile::Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Also -1 when the file exists but cannot be opened for reading.
int64_t BinFile::SizeOf(const std::string& path) {
    BinFile f;
    return f.OpenRead(path) ? f.Size() : -1;
}
