// Plain binary files with 64-bit offsets, for the package reader, the
// extractor and the builder. Reading opens the file shared, so a setup can be
// read while another process has it open. On Windows it is a bare file handle
// (writes go straight to the system, one call each); natively a stdio stream.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "util/Result.h"

class BinFile {
public:
    BinFile() = default;
    ~BinFile() { Close(); }
    BinFile(const BinFile&) = delete;
    BinFile& operator=(const BinFile&) = delete;
    BinFile(BinFile&& o) noexcept
        : f_(o.f_), path_(std::move(o.path_)), ahead_(std::move(o.ahead_)), aheadAt_(o.aheadAt_),
          aheadLen_(o.aheadLen_), pos_(o.pos_) {
        o.f_ = nullptr;
    }

    // Each call that can fail says what failed and the system's reason,
    // taken at the call (util/Result.h); the texts name the file.
    Result OpenRead(const std::string& path);
    // Reading while nobody else may write, rename or delete the file, for
    // as long as this handle is open: what was checked through it is what
    // is read later. Fails when another program has it open for writing.
    // (Natively the same as OpenRead: no such sharing rule there.)
    Result OpenReadLocked(const std::string& path);
    Result Create(const std::string& path);     // truncates
    Result OpenAppend(const std::string& path); // creates when missing
    // Creates the file new (it must not exist), or with mayAppend opens a
    // file that exists for appending: the caller learns which without asking
    // the file system first. A file that exists without mayAppend fails.
    enum class Opened { Created, Appending };
    ResultOf<Opened> CreateOrAppend(const std::string& path, bool mayAppend);
    void Close();
    bool IsOpen() const { return f_ != nullptr; }

    int64_t Size();  // -1 on failure
    Result Seek(int64_t offset);
    // Reads up to n bytes; returns the number read (0 at the end or on failure).
    size_t Read(void* buf, size_t n);
    // Reads exactly n bytes at offset; fails when fewer were available.
    Result ReadAt(int64_t offset, void* buf, size_t n);
    Result Write(const void* buf, size_t n);
    Result Flush();
    // Sets the modification time of the open file (after its last write) from
    // a DOS date-time, local time.
    Result SetDosTime(uint32_t dosDateTime);

    static bool Exists(const std::string& path);
    static int64_t SizeOf(const std::string& path);  // -1 when missing

private:
    Result NotOpen() const;  // also a position before the start
    Result AppendOpened(const std::string& path);  // Windows: the end of a file just opened
    void* f_ = nullptr;  // HANDLE on Windows, FILE* natively
    std::string path_;
    // Windows: a file opened for reading is read ahead in large pieces, so
    // the many small reads of a package (a length, then a small block) cost
    // no system call each. Natively stdio does the same.
    std::string ahead_;
    int64_t aheadAt_ = 0;   // file offset of ahead_[0]
    size_t aheadLen_ = 0;   // valid bytes in ahead_
    int64_t pos_ = 0;       // where the next read starts
};

inline uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
