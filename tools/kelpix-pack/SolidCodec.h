// The encoder of solid packages: LZMA streams (liblzma's LZMA1 coder with the
// size known, so no end mark) that go on from the data before them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "setup/SolidStream.h"

namespace Pack {

// Whether this build of kelpix-pack can write solid packages (the native
// build links liblzma; the Windows build of the tool does not).
bool SolidCodecAvailable();
const char* SolidLibraryName();  // "liblzma 5.4.1", or why there is none

struct SolidSettings {
    uint32_t dictionary = 64u << 20;
    int preset = 9;  // liblzma's presets 0..9 (match finder, nice length)
    // LZMA's literal context and position bits: 3/0/2 suit most data; for
    // program code 1/0/0 give about 0.4% less (measured on a corpus of
    // Windows libraries).
    uint32_t lc = 3, lp = 0, pb = 2;
};

// Encodes data[0..n) as one stream. `history` holds the bytes unpacked just
// before it (at most the dictionary; none for a stream that starts afresh):
// the stream may refer to them, and its header says so. Returns the header and
// the LZMA data; false with a message.
bool EncodeSolidStream(const uint8_t* history, size_t historyLength, const uint8_t* data, size_t n,
                       const SolidSettings& settings, std::string& out, std::string& error);

}  // namespace Pack
