// What both forms of BinFile share: the words of their failures and the
// read at an offset.
#include "util/BinFile.h"

// Also a seek before the start: no byte of an open file lies there.
Result BinFile::NotOpen() const { return Result::Failed(path_.empty() ? "no file is open" : path_ + ": not open"); }

// Both forms: a seek, then a read that must fill the buffer.
Result BinFile::ReadAt(int64_t offset, void* buf, size_t n) {
    Result r = Seek(offset);
    if (!r) return r;
    if (Read(buf, n) == n) return Result();
    return Result::Failed(path_ + ": ends before byte " + std::to_string(offset + int64_t(n)));
}
