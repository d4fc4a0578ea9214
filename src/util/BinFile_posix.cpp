// Binary files natively: a stdio stream.
#include <cerrno>
#include "util/BinFile.h"

#include <sys/stat.h>

#include <cstdio>

#include "util/FilesPlatform.h"

namespace {
std::FILE* F(void* f) { return static_cast<std::FILE*>(f); }
}  // namespace

bool BinFile::OpenRead(const std::string& path) {
    Close();
    f_ = std::fopen(path.c_str(), "rb");
    path_ = path;
    return f_ != nullptr;
}

bool BinFile::Create(const std::string& path) {
    Close();
    f_ = std::fopen(path.c_str(), "wb");
    path_ = path;
    return f_ != nullptr;
}

bool BinFile::OpenAppend(const std::string& path) {
    Close();
    f_ = std::fopen(path.c_str(), "ab");
    path_ = path;
    return f_ != nullptr;
}

BinFile::Opened BinFile::CreateOrAppend(const std::string& path, bool mayAppend) {
    Close();
    f_ = std::fopen(path.c_str(), "wbx");  // exclusive: fails when the file is there
    path_ = path;
    if (f_) return Opened::Created;
    if (!mayAppend || errno != EEXIST) return Opened::Failed;
    return OpenAppend(path) ? Opened::Appending : Opened::Failed;
}

void BinFile::Close() {
    if (f_) std::fclose(F(f_));
    f_ = nullptr;
}

int64_t BinFile::Size() {
    if (!f_) return -1;
    const int64_t here = ftello(F(f_));
    if (fseeko(F(f_), 0, SEEK_END) != 0) return -1;
    const int64_t size = ftello(F(f_));
    fseeko(F(f_), here, SEEK_SET);
    return size;
}

bool BinFile::Seek(int64_t offset) { return f_ && offset >= 0 && fseeko(F(f_), offset, SEEK_SET) == 0; }

size_t BinFile::Read(void* buf, size_t n) { return f_ ? std::fread(buf, 1, n, F(f_)) : 0; }

bool BinFile::ReadAt(int64_t offset, void* buf, size_t n) { return Seek(offset) && Read(buf, n) == n; }

bool BinFile::Write(const void* buf, size_t n) { return f_ && (n == 0 || std::fwrite(buf, 1, n, F(f_)) == n); }

bool BinFile::Flush() { return f_ && std::fflush(F(f_)) == 0; }

bool BinFile::SetDosTime(uint32_t dosDateTime) {
    // written out first, so that closing does not touch the time again
    return Flush() && Files::SetFileDosTime(path_, dosDateTime);
}

bool BinFile::Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t BinFile::SizeOf(const std::string& path) {
    BinFile f;
    return f.OpenRead(path) ? f.Size() : -1;
}
