// The failures both forms of BinFile report in the same words.
#include "util/BinFile.h"

// Also a seek before the start: no byte of an open file lies there.
Result BinFile::NotOpen() const { return Result::Failed(path_.empty() ? "no file is open" : path_ + ": not open"); }

Result BinFile::ShortRead(int64_t offset, size_t n) const {
    return Result::Failed(path_ + ": ends before byte " + std::to_string(offset + int64_t(n)));
}
