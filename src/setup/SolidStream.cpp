/*
 * Decodes a package's solid data: a run of LZMA streams, each behind a fixed-size binary header,
 * fed in pieces of any size, and then splits the unpacked bytes into entries of a zero-terminated
 * text header followed by that many data bytes. StreamDecoder::Feed gathers header bytes,
 * State::Begin checks them and sets up the decoder, and State::Data decodes until the stream's
 * packed and unpacked counts run out, passing each produced span to the sink. Every stream shares
 * one dictionary buffer and the first stream's properties, and a stream may go on from the bytes
 * before it. EntryReader keeps its partial header and remaining count across calls, so entries may
 * straddle pieces.
 */
#include "setup/SolidStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "setup/Records.h"
#include "util/UtilsText.h"

extern "C" {
#include <LzmaDec.h>
// Restarts the coder state, and the dictionary only when asked: how an LZMA
// stream goes on from the data unpacked before it (defined in LzmaDec.c).
void LzmaDec_InitDicAndState(CLzmaDec* p, Bool initDic, Bool initState);
}

namespace Solid {

namespace {

// Little-endian: the loop shifts in the highest byte first, so bytes 01 02 00 00 00 00 00 00 give
// 0x0201.
uint64_t GetU64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
// The inverse of GetU64: lowest byte first.
void PutU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The allocator handed to LzmaDec; its first argument is ignored.
void* Alloc(void*, size_t n) { return std::malloc(n); }
void Free(void*, void* p) { std::free(p); }
ISzAlloc g_alloc = {Alloc, Free};

// Rounds up to whole MiB: 1 byte gives "1 MiB", 1048577 bytes give "2 MiB".
std::string MiB(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

}  // namespace

// Bytes 1 to 4 of the LZMA properties hold the dictionary size, little-endian; byte 0 holds the
// literal and position settings.
uint32_t StreamHeader::Dictionary() const {
    return uint32_t(props[1]) | uint32_t(props[2]) << 8 | uint32_t(props[3]) << 16 | uint32_t(props[4]) << 24;
}

// Layout: codec at 0, flags at 1, the properties from 2, the unpacked size at 7 and the packed
// size at 15.
std::string StreamHeader::Serialize() const {
    uint8_t b[kStreamHeaderSize];
    b[0] = codec;
    b[1] = flags;
    std::memcpy(b + 2, props, kPropsSize);
    PutU64(b + 7, unpackedSize);
    PutU64(b + 15, packedSize);
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

// p must hold kStreamHeaderSize bytes; the fields are filled before the checks, so a refused
// header still holds what was read.
bool StreamHeader::Parse(const uint8_t* p, std::string& error) {
    codec = p[0];
    flags = p[1];
    std::memcpy(props, p + 2, kPropsSize);
    unpackedSize = GetU64(p + 7);
    packedSize = GetU64(p + 15);
    if (codec != kCodecLzma) {
        error = "solid stream of unknown codec " + std::to_string(codec);
        return false;
    }
    if ((flags & ~kKeepsDictionary) != 0) {
        error = "solid stream with unknown flags " + std::to_string(flags);
        return false;
    }
    CLzmaProps lp;
    // Decoded only to refuse unusable properties; lp is not used further.
    if (LzmaProps_Decode(&lp, props, kPropsSize) != SZ_OK) {
        error = "solid stream with unusable LZMA properties";
        return false;
    }
    return true;
}

// One per decoder, so the dictionary, the coder and the stream count persist across Feed calls and
// across streams.
struct StreamDecoder::State {
    uint32_t maxDictionary = kMaxDictionary;
    CLzmaDec dec;
    bool probsAllocated = false;
    uint8_t* dic = nullptr;
    size_t dicSize = 0;
    uint8_t firstProps[kPropsSize] = {};
    uint32_t streams = 0;

    // the stream being read
    uint8_t head[kStreamHeaderSize] = {};
    size_t headHave = 0;
    bool inData = false;
    StreamHeader cur;
    uint64_t packedLeft = 0, unpackedLeft = 0;
    std::function<void(const StreamHeader&)> onStream;

    State() { LzmaDec_Construct(&dec); }
    ~State() {
        if (probsAllocated) LzmaDec_FreeProbs(&dec, &g_alloc);
        std::free(dic);
    }

    // Called once a whole header is in head; on false, damage says why and the decoder must not be
    // fed again.
    bool Begin(std::string& damage) {
        if (!cur.Parse(head, damage)) return false;
        // A header asking for less than 4096 bytes still gets a 4096-byte buffer.
        const uint32_t dict = std::max<uint32_t>(cur.Dictionary(), 4096);
        // The buffer and the coder's tables are made only from the first stream and reused by the
        // rest, which is why later streams must repeat its properties.
        if (streams == 0) {
            if (cur.KeepsDictionary()) {
                damage = "the first solid stream goes on from a dictionary there is none of";
                return false;
            }
            if (dict > maxDictionary) {
                damage = "the package's dictionary of " + MiB(dict) + " is larger than the " + MiB(maxDictionary) +
                         " this program unpacks with";
                return false;
            }
            dic = static_cast<uint8_t*>(std::malloc(dict));
            if (!dic) {
                damage = "cannot allocate the package's dictionary of " + MiB(dict);
                return false;
            }
            dicSize = dict;
            std::memcpy(firstProps, cur.props, kPropsSize);
            if (LzmaDec_AllocateProbs(&dec, cur.props, kPropsSize, &g_alloc) != SZ_OK) {
                damage = "cannot allocate the LZMA decoder";
                return false;
            }
            probsAllocated = true;
            dec.dic = dic;
            dec.dicBufSize = dicSize;
        } else if (std::memcmp(firstProps, cur.props, kPropsSize) != 0) {
            damage = "solid stream " + std::to_string(streams + 1) + " has properties other than the first's";
            return false;
        }
        // Keeping the dictionary restarts only the coder state, so matches may reach back into
        // earlier streams' output; otherwise everything restarts at position 0.
        if (cur.KeepsDictionary()) {
            LzmaDec_InitDicAndState(&dec, False, True);
        } else {
            LzmaDec_Init(&dec);
            dec.dicPos = 0;
        }
        ++streams;
        if (onStream) onStream(cur);
        inData = true;
        packedLeft = cur.packedSize;
        unpackedLeft = cur.unpackedSize;
        return true;
    }

    // Decodes from p[0..n) as far as this stream goes; `used` is what it took.
    bool Data(const uint8_t* p, size_t n, size_t& used, const Sink& sink, std::string& damage) {
        used = 0;
        for (;;) {
            const size_t avail = size_t(std::min<uint64_t>(packedLeft, n - used));
            SizeT inLen = avail;
            ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
            // With the limit at the current position nothing more is unpacked, but the coder still
            // takes any end-marker bytes; the stream is done only when its packed count is used up
            // too.
            if (unpackedLeft == 0) {
                // every byte is out: the coder must end here, on the stream's last byte
                const SRes rc = LzmaDec_DecodeToDic(&dec, dec.dicPos, p + used, &inLen, LZMA_FINISH_END, &status);
                used += inLen;
                packedLeft -= inLen;
                if (rc == SZ_OK && (status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK ||
                                    status == LZMA_STATUS_FINISHED_WITH_MARK)) {
                    if (packedLeft != 0) {
                        damage = "solid stream " + std::to_string(streams) + " has data behind its end";
                        return false;
                    }
                    inData = false;
                    return true;
                }
                // The end may sit in the next piece, so this waits as long as packed bytes are
                // still owed.
                if (rc == SZ_OK && status == LZMA_STATUS_NEEDS_MORE_INPUT && packedLeft > 0) return true;
                damage = "solid stream " + std::to_string(streams) + " does not end where its size says";
                return false;
            }
            // The dictionary is circular: once full, decoding goes on from its start.
            if (dec.dicPos == dec.dicBufSize) dec.dicPos = 0;
            const size_t before = dec.dicPos;
            // Stops at the buffer's end or the stream's end: with 4096 bytes, position 4000 and
            // 1000 bytes left, room is 96 and the next pass wraps.
            const size_t room = size_t(std::min<uint64_t>(dec.dicBufSize - before, unpackedLeft));
            const SRes rc = LzmaDec_DecodeToDic(&dec, before + room, p + used, &inLen, LZMA_FINISH_ANY, &status);
            used += inLen;
            packedLeft -= inLen;
            const size_t produced = dec.dicPos - before;
            unpackedLeft -= produced;
            if (rc != SZ_OK) {
                damage = "solid stream " + std::to_string(streams) + ": LZMA data error";
                return false;
            }
            // A sink refusal stops decoding without damage text.
            if (produced && !sink(dic + before, produced)) return false;
            // No progress: the piece is used up, or the stream's packed bytes ran out before its
            // unpacked size.
            if (produced == 0 && inLen == 0) {
                if (packedLeft == 0) {
                    damage = "solid stream " + std::to_string(streams) + " ends early";
                    return false;
                }
                return true;  // the rest comes with the next piece
            }
        }
    }
};

StreamDecoder::StreamDecoder(uint32_t maxDictionary) : s_(new State) { s_->maxDictionary = maxDictionary; }
StreamDecoder::~StreamDecoder() = default;

// The loop also runs with no input left while a stream is open with no packed bytes owed, so Data
// makes the closing call that confirms its end.
bool StreamDecoder::Feed(const uint8_t* p, size_t n, const Sink& sink, std::string& damage) {
    State& s = *s_;
    size_t i = 0;
    while (i < n || (s.inData && s.packedLeft == 0)) {
        if (!s.inData) {
            const size_t take = std::min(kStreamHeaderSize - s.headHave, n - i);
            std::memcpy(s.head + s.headHave, p + i, take);
            s.headHave += take;
            i += take;
            if (s.headHave < kStreamHeaderSize) return true;
            s.headHave = 0;
            // Between streams, head is cleared before Begin so the next header starts fresh.
            if (!s.Begin(damage)) return false;
            continue;
        }
        size_t used = 0;
        if (!s.Data(p + i, n - i, used, sink, damage)) return false;
        i += used;
        // Guards against looping forever on a coder that takes no more bytes.
        if (s.inData && used == 0 && i < n) {
            damage = "solid stream " + std::to_string(s.streams) + " stops taking data";
            return false;
        }
        if (s.inData && i == n) return true;
    }
    return true;
}

bool StreamDecoder::BetweenStreams() const { return !s_->inData && s_->headHave == 0; }
// 0 until the first stream began.
uint32_t StreamDecoder::Dictionary() const { return s_->streams ? uint32_t(s_->dicSize) : 0; }
uint32_t StreamDecoder::Streams() const { return s_->streams; }
const StreamHeader& StreamDecoder::Current() const { return s_->cur; }
void StreamDecoder::OnStream(std::function<void(const StreamHeader&)> f) { s_->onStream = std::move(f); }

int64_t EntryReader::EntrySize(const std::string& header) { return Records::EntrySize(header); }

// The handler is called in order onHeader, onData zero or more times, onEnd for each entry; any
// false from it aborts without damage text.
bool EntryReader::Feed(const uint8_t* p, size_t n, const Handler& h, std::string& damage) {
    size_t i = 0;
    while (i < n) {
        if (!inData_) {
            const uint8_t* end = static_cast<const uint8_t*>(std::memchr(p + i, 0, n - i));
            const size_t take = end ? size_t(end - (p + i)) : n - i;
            // Checked before appending, so header_ never grows past kMaxHeader, even over many
            // pieces.
            if (header_.size() + take > kMaxHeader) {
                damage = "file header longer than " + std::to_string(kMaxHeader) + " bytes";
                return false;
            }
            header_.append(reinterpret_cast<const char*>(p + i), take);
            i += take;
            // No terminator yet: the partial header waits in header_ for the next piece.
            if (!end) return true;
            ++i;  // the 0x00
            // Negative when the header names no size.
            const int64_t size = EntrySize(header_);
            if (size < 0) {
                damage = "file header without a size: " + header_.substr(0, 200);
                return false;
            }
            if (!h.onHeader(header_)) return false;
            header_.clear();
            left_ = uint64_t(size);
            inData_ = true;
        }
        const size_t take = size_t(std::min<uint64_t>(left_, n - i));
        if (take && !h.onData(p + i, take)) return false;
        i += take;
        left_ -= take;
        if (left_ == 0) {
            inData_ = false;
            if (!h.onEnd()) return false;
        }
    }
    // an entry of no bytes ends at its header
    if (inData_ && left_ == 0) {
        inData_ = false;
        if (!h.onEnd()) return false;
    }
    return true;
}

}  // namespace Solid
