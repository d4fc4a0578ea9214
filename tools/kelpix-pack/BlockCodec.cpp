/*
 * Compresses and inflates single blocks, each one complete zlib stream. BlockCompressor clamps its
 * level and, in builds with libdeflate, owns one libdeflate compressor. Bound and Compress use
 * that compressor when it was allocated and zlib's compressBound and compress2 otherwise, so the
 * two always agree. InflateBlock inflates a whole stream into a growing vector and fails unless
 * the stream ends exactly at the input's end.
 */
#include "BlockCodec.h"

#include <zlib.h>

#include <climits>

#ifdef KELPIX_PACK_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "util/ZStream.h"

namespace Pack {

// Out-of-range levels are clamped rather than refused: -3 becomes 0 and 12 becomes 9.
BlockCompressor::BlockCompressor(int level) : level_(level < 0 ? 0 : level > 9 ? 9 : level) {
#ifdef KELPIX_PACK_LIBDEFLATE
    impl_ = libdeflate_alloc_compressor(level_);
#endif
}

BlockCompressor::~BlockCompressor() {
#ifdef KELPIX_PACK_LIBDEFLATE
    if (impl_) libdeflate_free_compressor(static_cast<libdeflate_compressor*>(impl_));
#endif
}

size_t BlockCompressor::Bound(size_t n) const {
#ifdef KELPIX_PACK_LIBDEFLATE
    if (impl_) return libdeflate_zlib_compress_bound(static_cast<libdeflate_compressor*>(impl_), n);
#endif
    return size_t(compressBound(uLong(n)));
}

size_t BlockCompressor::Compress(const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
#ifdef KELPIX_PACK_LIBDEFLATE
    if (impl_) return libdeflate_zlib_compress(static_cast<libdeflate_compressor*>(impl_), in, n, out, cap);
#endif
    // zlib takes uLong lengths; a larger size returns 0, the failure value, instead of being cut
    // short.
    if (n > ULONG_MAX || cap > ULONG_MAX) return 0;
    uLongf outLen = uLongf(cap);
    if (compress2(out, &outLen, in, uLong(n), level_) != Z_OK) return 0;
    return size_t(outLen);
}

const char* BlockCompressor::LibraryName() {
#ifdef KELPIX_PACK_LIBDEFLATE
    return "libdeflate";
#else
    return "zlib";
#endif
}

bool InflateBlock(const uint8_t* in, size_t n, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    InflateStream stream;
    z_stream& z = stream.Stream();
    if (stream.Started(inflateInit(&z)) != Z_OK) {
        error = "inflateInit failed";
        return false;
    }
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = uInt(n);
    size_t produced = 0;
    // First guess at the output size: 100 input bytes get 1024, and 1000 get 4000. The buffer
    // doubles each time it fills.
    out.resize(n < 256 ? 1024 : n * 4);
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (produced == out.size()) out.resize(out.size() * 2);
        z.next_out = out.data() + produced;
        z.avail_out = uInt(out.size() - produced);
        rc = inflate(&z, Z_NO_FLUSH);
        produced = out.size() - z.avail_out;
        // A buffer error with all input consumed means the stream stopped before its end; with
        // input left, the output was full.
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
        if (rc == Z_BUF_ERROR) rc = Z_OK;  // output full: grow and go on
    }
    // Input still unread after Z_STREAM_END is data behind the stream, which is refused below.
    const size_t leftover = z.avail_in;
    const char* msg = z.msg;
    out.resize(produced);
    if (rc != Z_STREAM_END) {
        error = rc == Z_BUF_ERROR ? "truncated zlib stream" : (msg ? msg : zError(rc));
        return false;
    }
    if (leftover != 0) {
        error = "bytes behind the end of the zlib stream";
        return false;
    }
    return true;
}

}  // namespace Pack
