// Binary files on Windows: a bare file handle. Reads and writes go to the
// system directly; a file is opened once, written, dated and closed.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "util/BinFile.h"
#include "util/Files.h"
#include "util/PrivateFiles_win.h"
#include "util/WideText_win.h"

namespace {

HANDLE H(void* f) { return static_cast<HANDLE>(f); }

// Read access is shared with writers too: a setup file can be read while
// another program (a copy, a scanner) has it open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void* Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    HANDLE h = Files::OpenHandle(path, access, share, disposition, FILE_ATTRIBUTE_NORMAL);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool ToEnd(void* f) {
    LARGE_INTEGER zero = {};
    return SetFilePointerEx(H(f), zero, nullptr, FILE_END) != 0;
}

}  // namespace

constexpr size_t kReadAhead = 256 * 1024;

Result BinFile::OpenRead(const std::string& path) {
    Close();
    path_ = path;
    // the program's own file is read through its held handle, never by its path
    bool held = false;
    f_ = Files::ReopenHeldFile(path, held);
    if (!held) f_ = Open(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
    if (!f_) return Result::SystemFailed(path, "cannot be opened for reading");
    ahead_.resize(kReadAhead);
    return Result();
}

Result BinFile::OpenReadLocked(const std::string& path) {
    Close();
    path_ = path;
    bool held = false;
    f_ = Files::ReopenHeldFile(path, held);
    if (!held) f_ = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!f_) return Result::SystemFailed(path, "cannot be opened for reading");
    ahead_.resize(kReadAhead);
    return Result();
}

Result BinFile::Create(const std::string& path) {
    Close();
    path_ = path;
    f_ = Open(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
    return f_ ? Result() : Result::SystemFailed(path, "cannot be created");
}

// Opens the file for writing at its end; the failure is taken before the
// handle is closed.
Result BinFile::AppendOpened(const std::string& path) {
    if (!f_) return Result::SystemFailed(path, "cannot be opened for appending");
    if (ToEnd(f_)) return Result();
    const Result failed = Result::SystemFailed(path, "cannot be opened for appending");
    Close();
    return failed;
}

Result BinFile::OpenAppend(const std::string& path) {
    Close();
    path_ = path;
    f_ = Open(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
    return AppendOpened(path);
}

ResultOf<BinFile::Opened> BinFile::CreateOrAppend(const std::string& path, bool mayAppend) {
    Close();
    path_ = path;
    f_ = Open(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
    if (f_) return Opened::Created;
    const Result created = Result::SystemFailed(path, "cannot be created");
    if (!mayAppend || created.Code() != ERROR_FILE_EXISTS) return created;
    f_ = Open(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    const Result appending = AppendOpened(path);
    if (!appending) return appending;
    return Opened::Appending;
}

void BinFile::Close() {
    if (f_) CloseHandle(H(f_));
    f_ = nullptr;
    ahead_.clear();
    aheadAt_ = pos_ = 0;
    aheadLen_ = 0;
}

int64_t BinFile::Size() {
    LARGE_INTEGER size;
    if (!f_ || !GetFileSizeEx(H(f_), &size)) return -1;
    return size.QuadPart;
}

Result BinFile::Seek(int64_t offset) {
    if (!f_ || offset < 0) return NotOpen();
    if (!ahead_.empty()) {
        pos_ = offset;  // reads start there; the system pointer moves on the next refill
        return Result();
    }
    LARGE_INTEGER to;
    to.QuadPart = offset;
    if (!SetFilePointerEx(H(f_), to, nullptr, FILE_BEGIN)) return Result::SystemFailed(path_, "cannot seek");
    return Result();
}

namespace {
// ReadFile until n bytes or the end; returns the bytes read.
size_t ReadFully(void* f, char* p, size_t n) {
    size_t total = 0;
    while (total < n) {
        const DWORD want = DWORD(n - total > 0x40000000 ? 0x40000000 : n - total);
        DWORD got = 0;
        if (!ReadFile(H(f), p + total, want, &got, nullptr) || got == 0) break;
        total += got;
    }
    return total;
}

bool MoveTo(void* f, int64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return SetFilePointerEx(H(f), to, nullptr, FILE_BEGIN) != 0;
}
}  // namespace

size_t BinFile::Read(void* buf, size_t n) {
    if (!f_) return 0;
    if (ahead_.empty()) return ReadFully(f_, static_cast<char*>(buf), n);
    auto* p = static_cast<char*>(buf);
    size_t total = 0;
    while (total < n) {
        if (pos_ >= aheadAt_ && pos_ < aheadAt_ + int64_t(aheadLen_)) {
            const size_t from = size_t(pos_ - aheadAt_);
            const size_t take = std::min(n - total, aheadLen_ - from);
            std::memcpy(p + total, ahead_.data() + from, take);
            total += take;
            pos_ += int64_t(take);
            continue;
        }
        // a large read bypasses the buffer; a small one refills it
        if (!MoveTo(f_, pos_)) break;
        if (n - total >= ahead_.size()) {
            const size_t got = ReadFully(f_, p + total, n - total);
            total += got;
            pos_ += int64_t(got);
            break;
        }
        aheadAt_ = pos_;
        aheadLen_ = ReadFully(f_, &ahead_[0], ahead_.size());
        if (aheadLen_ == 0) break;
    }
    return total;
}

Result BinFile::Write(const void* buf, size_t n) {
    if (!f_) return NotOpen();
    auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        const DWORD want = DWORD(n > 0x40000000 ? 0x40000000 : n);
        DWORD put = 0;
        if (!WriteFile(H(f_), p, want, &put, nullptr) || put == 0)
            return Result::SystemFailed(path_, "cannot be written");
        p += put;
        n -= put;
    }
    return Result();
}

// Nothing is held back: every write has reached the system.
Result BinFile::Flush() { return f_ ? Result() : NotOpen(); }

Result BinFile::SetDosTime(uint32_t dos) {
    if (!f_) return NotOpen();
    if (!Files::SetHandleDosTime(f_, dos)) return Result::SystemFailed(path_, "cannot be dated");
    return Result();
}

bool BinFile::Exists(const std::string& path) {
    const DWORD a = Files::Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

int64_t BinFile::SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(Utils::Utf8ToWide(path).c_str(), GetFileExInfoStandard, &d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    return int64_t(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
}
