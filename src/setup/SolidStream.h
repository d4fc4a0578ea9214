// Solid streams: packages built for the smallest download put the files'
// entries one after another into LZMA streams that run across blocks, and
// across volumes, instead of one zlib stream per block.
//
// A stream starts at the start of a block with a 23-byte header:
//   byte 0      codec (kCodecLzma)
//   byte 1      flags (kKeepsDictionary: the stream goes on from the
//               dictionary the streams before it left; its coder state starts
//               afresh)
//   bytes 2-6   LZMA properties (lc/lp/pb byte, dictionary size, LE32)
//   bytes 7-14  bytes the stream unpacks to (LE64)
//   bytes 15-22 bytes of LZMA data behind the header (LE64)
// Behind a stream's data the next stream's header follows, in the same block
// or the next. Every stream of a package has the same properties.
//
// The streams unpack to entries: a file header "|name|dos time|size|" ended by
// 0x00, then exactly `size` bytes of the file. An entry may run on into the
// next stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Solid {

constexpr size_t kStreamHeaderSize = 23;
constexpr uint8_t kCodecLzma = 1;
constexpr uint8_t kKeepsDictionary = 1;
constexpr size_t kPropsSize = 5;
// The largest dictionary an unpacking run allocates: a package that asks for
// more is refused as damaged, before anything is allocated.
constexpr uint32_t kMaxDictionary = 256u << 20;

struct StreamHeader {
    uint8_t codec = kCodecLzma;
    uint8_t flags = 0;
    uint8_t props[kPropsSize] = {};
    uint64_t unpackedSize = 0;
    uint64_t packedSize = 0;

    bool KeepsDictionary() const { return (flags & kKeepsDictionary) != 0; }
    uint32_t Dictionary() const;
    std::string Serialize() const;
    // False with a reason for a header this program cannot read.
    bool Parse(const uint8_t* p, std::string& error);
};

// Unpacks the streams of one package from its solid blocks' bytes, fed in
// order in pieces of any size. The dictionary is the only large buffer.
class StreamDecoder {
public:
    // Gets each piece of unpacked data; false stops the decoder (the caller
    // has recorded why).
    using Sink = std::function<bool(const uint8_t*, size_t)>;

    explicit StreamDecoder(uint32_t maxDictionary = kMaxDictionary);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // False with `damage` set when the bytes do not unpack, or when the sink
    // stopped (damage left as the sink set it).
    bool Feed(const uint8_t* p, size_t n, const Sink& sink, std::string& damage);
    // True between streams: no header begun, no stream data outstanding.
    bool BetweenStreams() const;
    uint32_t Dictionary() const;  // 0 before the first stream
    uint32_t Streams() const;     // streams begun
    // The header of the stream begun last.
    const StreamHeader& Current() const;
    // Called as each stream begins (for listings).
    void OnStream(std::function<void(const StreamHeader&)> f);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Splits unpacked solid data into entries as it streams in.
class EntryReader {
public:
    // onHeader(header without its 0x00, size) -> false stops;
    // onData(p, n) -> false stops; onEnd() after an entry's last byte.
    struct Handler {
        std::function<bool(const std::string&)> onHeader;
        std::function<bool(const uint8_t*, size_t)> onData;
        std::function<bool()> onEnd;
    };
    static constexpr size_t kMaxHeader = 65536;

    bool Feed(const uint8_t* p, size_t n, const Handler& h, std::string& damage);
    bool BetweenEntries() const { return !inData_ && header_.empty(); }
    // "|name|dos time|size|": the size item, -1 when it is not a number.
    static int64_t EntrySize(const std::string& header);

private:
    std::string header_;
    bool inData_ = false;
    uint64_t left_ = 0;
};

}  // namespace Solid
