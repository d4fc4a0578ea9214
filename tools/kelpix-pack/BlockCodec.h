// Compression and inflation of single file blocks. Each compressed block is
// one complete zlib stream (RFC 1950). The native build uses libdeflate when
// it was found at configure time, everything else zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Pack {

class BlockCompressor {
public:
    explicit BlockCompressor(int level);  // level 0..9
    ~BlockCompressor();
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    // Largest possible stream for n input bytes.
    size_t Bound(size_t n) const;
    // Writes one zlib stream of in[0..n) into out (capacity cap); returns its
    // length, 0 on failure.
    size_t Compress(const uint8_t* in, size_t n, uint8_t* out, size_t cap);

    static const char* LibraryName();  // "libdeflate" or "zlib"

private:
    int level_;
    void* impl_ = nullptr;
};

// Inflates one zlib stream completely. False with a message on a damaged
// stream or on data behind the stream's end.
bool InflateBlock(const uint8_t* in, size_t n, std::vector<uint8_t>& out, std::string& error);

}  // namespace Pack
