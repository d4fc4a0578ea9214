/*
 * Encodes one solid stream with liblzma when built with KELPIX_PACK_LIBLZMA; otherwise the same
 * three functions only report that the codec is missing. The encoder runs liblzma's raw LZMA1EXT
 * filter with the unpacked size set, so the stream carries no end mark. The options may also have
 * a preset dictionary of history bytes. The output string starts with zeroed room for
 * Solid::StreamHeader, and the LZMA data follows it. Only once the packed size is known is the
 * serialized header copied over that room. The header's property bytes are encoded from the same
 * options as a plain LZMA1 filter.
 */
#include "SolidCodec.h"

#ifdef KELPIX_PACK_LIBLZMA
#include <lzma.h>
#endif

#include <cstring>

namespace Pack {

#ifdef KELPIX_PACK_LIBLZMA

bool SolidCodecAvailable() { return true; }

const char* SolidLibraryName() {
    // Built once, on the first call; being static, the string outlives every caller, so the
    // returned c_str pointer stays valid.
    static const std::string name = std::string("liblzma ") + lzma_version_string();
    return name.c_str();
}

bool EncodeSolidStream(const uint8_t* history, size_t historyLength, const uint8_t* data, size_t n,
                       const SolidSettings& settings, std::string& out, std::string& error) {
    lzma_options_lzma o;
    // The preset fills the match finder and the other tuning fields; the lines below then override
    // only the dictionary size and lc/lp/pb. A nonzero result means liblzma has no such preset.
    if (lzma_lzma_preset(&o, uint32_t(settings.preset)) != 0) {
        error = "liblzma has no preset " + std::to_string(settings.preset);
        return false;
    }
    o.dict_size = settings.dictionary;
    o.lc = settings.lc;
    o.lp = settings.lp;
    o.pb = settings.pb;
    // With history, the stream may refer to the bytes before it, and the header's kKeepsDictionary
    // flag tells the reader to keep them. The size is cast to 32 bits, so the caller keeps history
    // within the dictionary.
    if (historyLength > 0) {
        o.preset_dict = history;
        o.preset_dict_size = uint32_t(historyLength);
    }
    // the size is in the stream header: no end mark
    o.ext_flags = 0;
    // The unpacked size is split into 32-bit halves; for example n = 0x140000000 (5 GiB) gives low
    // 0x40000000 and high 1.
    o.ext_size_low = uint32_t(n);
    o.ext_size_high = uint32_t(uint64_t(n) >> 32);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &o}, {LZMA_VLI_UNKNOWN, nullptr}};

    Solid::StreamHeader h;
    h.flags = historyLength > 0 ? Solid::kKeepsDictionary : 0;
    h.unpackedSize = n;
    lzma_filter plain = {LZMA_FILTER_LZMA1, &o};
    if (lzma_properties_encode(&plain, h.props) != LZMA_OK) {
        error = "liblzma cannot write the LZMA properties";
        return false;
    }

    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&z, filters) != LZMA_OK) {
        error = "liblzma cannot start the LZMA encoder (" + std::to_string(settings.dictionary >> 20) +
                " MiB dictionary)";
        return false;
    }
    // The header's bytes are reserved now and overwritten at the end, when packedSize is known.
    out.assign(Solid::kStreamHeaderSize, '\0');
    size_t have = out.size();
    // First guess of the room: n + n/16 + 4096, so 1 MiB of input gets 1,048,576 + 65,536 + 4,096
    // bytes.
    out.resize(have + n + n / 16 + 4096);
    z.next_in = data;
    z.avail_in = n;
    lzma_ret rc = LZMA_OK;
    // LZMA_OK means there is more to write. A full buffer grows by half, and have is recomputed
    // from avail_out after each call. Any other code ends the loop, and only LZMA_STREAM_END
    // counts as success.
    while (rc == LZMA_OK) {
        if (have == out.size()) out.resize(out.size() + out.size() / 2);
        z.next_out = reinterpret_cast<uint8_t*>(&out[have]);
        z.avail_out = out.size() - have;
        rc = lzma_code(&z, LZMA_FINISH);
        have = out.size() - z.avail_out;
    }
    lzma_end(&z);
    if (rc != LZMA_STREAM_END) {
        error = "liblzma failed with code " + std::to_string(int(rc));
        return false;
    }
    // The string is trimmed to the bytes written, and packedSize excludes the header.
    out.resize(have);
    h.packedSize = have - Solid::kStreamHeaderSize;
    const std::string head = h.Serialize();
    std::memcpy(&out[0], head.data(), head.size());
    return true;
}

#else

// Without liblzma, callers can ask SolidCodecAvailable first; EncodeSolidStream always fails with
// a message.
bool SolidCodecAvailable() { return false; }
const char* SolidLibraryName() { return "none (this kelpix-pack was built without liblzma)"; }
bool EncodeSolidStream(const uint8_t*, size_t, const uint8_t*, size_t, const SolidSettings&, std::string&,
                       std::string& error) {
    error = "this kelpix-pack was built without liblzma: build solid packages with the Linux kelpix-pack";
    return false;
}

#endif

}  // namespace Pack
