// SHA-256 (FIPS 180-4). The software hasher below is the one the builder
// and the native build use; the stub hashes files with the system's
// CryptoAPI instead (FileSha256 in Sha256File_win.cpp), so the stub carries
// no hash code of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/Result.h"

class BinFile;

// The software hasher: bytes in any number of pieces, then the digest.
class Sha256 {
public:
    Sha256();
    void Update(const void* data, size_t n);
    // 64 lowercase hex digits; the hasher is spent afterwards.
    std::string HexDigest();
    static std::string Hex(const std::string& bytes);

private:
    std::array<uint32_t, 8> h_;
    uint8_t block_[64];
    size_t held_ = 0;
    uint64_t length_ = 0;  // bytes so far
};

// The SHA-256 of an open file's whole content, from its first byte to its
// end, read through the handle it was opened with: 64 lowercase hex digits.
// On Windows the system's CryptoAPI hashes; natively the software hasher.
ResultOf<std::string> FileSha256(BinFile& file);
