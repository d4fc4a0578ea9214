/*
 * Wraps one stdio handle for binary reading, writing and appending with 64-bit offsets. Each Open
 * call first closes whatever the object held, and on a closed object every call fails with false,
 * 0 or -1.
 */
#include "stub/BinFile.h"

#include <sys/stat.h>

#ifdef _WIN32
#define KELPIX_FSEEK _fseeki64
#define KELPIX_FTELL _ftelli64
#else
#define KELPIX_FSEEK fseeko
#define KELPIX_FTELL ftello
#endif

bool BinFile::OpenRead(const std::string& path) {
    Close();
    f_ = std::fopen(path.c_str(), "rb");
    return f_ != nullptr;
}

bool BinFile::Create(const std::string& path) {
    Close();
    f_ = std::fopen(path.c_str(), "wb");
    return f_ != nullptr;
}

bool BinFile::OpenAppend(const std::string& path) {
    Close();
    f_ = std::fopen(path.c_str(), "ab");
    return f_ != nullptr;
}

void BinFile::Close() {
    if (f_) std::fclose(f_);
    f_ = nullptr;
}

int64_t BinFile::Size() {
    if (!f_) return -1;
    // Size seeks to the end and then back to the position saved here, so a read in progress
    // continues where it was.
    const int64_t here = KELPIX_FTELL(f_);
    if (KELPIX_FSEEK(f_, 0, SEEK_END) != 0) return -1;
    const int64_t size = KELPIX_FTELL(f_);
    KELPIX_FSEEK(f_, here, SEEK_SET);
    return size;
}

bool BinFile::Seek(int64_t offset) { return f_ && offset >= 0 && KELPIX_FSEEK(f_, offset, SEEK_SET) == 0; }

size_t BinFile::Read(void* buf, size_t n) { return f_ ? std::fread(buf, 1, n, f_) : 0; }

// True only when all n bytes arrive; a short read at end of file counts as failure.
bool BinFile::ReadAt(int64_t offset, void* buf, size_t n) { return Seek(offset) && Read(buf, n) == n; }

bool BinFile::Write(const void* buf, size_t n) { return f_ && (n == 0 || std::fwrite(buf, 1, n, f_) == n); }

bool BinFile::Flush() { return f_ && std::fflush(f_) == 0; }

bool BinFile::Exists(const std::string& path) {
    struct stat st;
    // Directories and other non-regular entries count as absent.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t BinFile::SizeOf(const std::string& path) {
    BinFile f;
    return f.OpenRead(path) ? f.Size() : -1;
}
