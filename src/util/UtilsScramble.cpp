// Scrambled values: "Scrambled=01", one key character, then the text with every
// byte XOR-ed against the low byte of (position + key), the key changing sign
// from one byte to the next. Optionally the whole value travels hex-encoded.
#include "util/UtilsSys.h"

#include <cstdlib>

#include "util/UtilsText.h"

namespace Utils {

const char* const kScrambleMarker = "Scrambled=01";

namespace {

constexpr std::size_t kMarkerLength = 12;

bool BeginsWithMarker(const std::string& text) {
    // compare() stops at the end of a shorter text, so this never reads past it
    return text.compare(0, kMarkerLength, kScrambleMarker) == 0;
}

// Positions count from 1. The key byte is the low 8 bits of (i + k), k being
// negative on every second byte; this is the form existing values were
// written in, so it must not change.
void XorWithKey(std::string& bytes, int k) {
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        const int64_t i = static_cast<int64_t>(n) + 1;
        const auto key = static_cast<uint8_t>((i + k) & 0xFF);
        bytes[n] = static_cast<char>(static_cast<uint8_t>(bytes[n]) ^ key);
        k = -k;
    }
}

// text begins with the marker and holds at least the key character after it
std::string UnscrambleBody(const std::string& text) {
    const int k = static_cast<uint8_t>(text[kMarkerLength]);
    std::string body = text.substr(kMarkerLength + 1);
    XorWithKey(body, k);
    return body;
}

int RandomKey() { return static_cast<int>(RandomInRange(33, 122)); }

bool IsHexText(const std::string& text) {
    if (text.size() % 2 != 0) return false;
    for (char c : text) {
        const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!digit) return false;
    }
    return true;
}

}  // namespace

std::string ScrambleWithKey(const std::string& text, int key, bool hex) {
    const int k = static_cast<int>(std::llabs(static_cast<long long>(key)) % 256);
    std::string body = text;
    XorWithKey(body, k);
    std::string result = std::string(kScrambleMarker) + static_cast<char>(k) + body;
    return hex ? HexEncode(result, false, false) : result;
}

std::string ScrambleText(const std::string& text, ScrambleDir dir, bool hex) {
    if (text.empty()) return text;
    if (dir == ScrambleDir::Scramble) {
        // scrambling twice would bury the value; a marked text stays as it is
        if (BeginsWithMarker(text)) return text;
        return ScrambleWithKey(text, RandomKey(), hex);
    }
    const std::string source = hex ? HexDecode(text) : text;
    if (!BeginsWithMarker(source)) return text;  // a plain value reads as itself
    // The bare marker carries no key character, so there is nothing to
    // recover; it reads as an empty value rather than as a transformed marker.
    if (source.size() == kMarkerLength) return std::string();
    return UnscrambleBody(source);
}

bool TryUnscramble(const std::string& text, bool hex, std::string& out) {
    out.clear();
    std::string source = text;
    if (hex) {
        if (!IsHexText(text)) return false;
        source = HexDecode(text);
    }
    // No marker, or the bare marker without its key character: not a value
    // this reader can vouch for (ScrambleText gives an empty text for the
    // latter).
    if (!BeginsWithMarker(source) || source.size() <= kMarkerLength) return false;
    out = UnscrambleBody(source);
    return true;
}

}  // namespace Utils
