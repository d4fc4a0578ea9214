/*
 * Tests for the text scrambler. A scrambled value is a fixed marker, one key byte, and the input
 * with each byte XORed against a key stream, optionally written out as upper-case hex.
 * ScrambleWithKey fixes the key, ScrambleText picks a random key or reverses the process, and
 * TryUnscramble also reports whether a value was well formed. The tests cover a hand-worked
 * vector, the key stream over 600 bytes, the range of random keys, round trips through both
 * readers, inputs left untouched, and malformed values.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "util/UtilsSys.h"

using Utils::ScrambleDir;
using Utils::ScrambleText;
using Utils::ScrambleWithKey;
using Utils::TryUnscramble;

namespace {

// Every scrambled value begins with this case-sensitive marker, in plain form, before the key
// byte.
const std::string kMarker = "Scrambled=01";

std::string Unscramble(const std::string& text, bool hex) {
    return ScrambleText(text, ScrambleDir::Unscramble, hex);
}
std::string Scramble(const std::string& text, bool hex) {
    return ScrambleText(text, ScrambleDir::Scramble, hex);
}

// The generator is passed in seeded, so each test's random texts are the same on every run; the
// bytes cover all 256 values, NUL included.
std::string RandomBytes(std::mt19937& gen, std::size_t length) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s(length, '\0');
    for (char& c : s) c = static_cast<char>(byte(gen));
    return s;
}

}  // namespace

TEST(Scramble, KnownVectorByHand) {
    // 'A'^(1+65)=0x41^0x42=0x03, 'B'^(2-65 -> 0xC1)=0x83, 'C'^(3+65)=0x43^0x44=0x07
    const std::string expected = kMarker + "A" + std::string("\x03\x83\x07", 3);
    EXPECT_EQ(ScrambleWithKey("ABC", 65, false), expected);
    EXPECT_EQ(ScrambleWithKey("ABC", 65, true), "536372616D626C65643D303141038307");
    EXPECT_EQ(Unscramble(expected, false), "ABC");
    EXPECT_EQ(Unscramble("536372616D626C65643D303141038307", true), "ABC");
}

TEST(Scramble, KeyPatternAlternatesAndWrapsPast256) {
    const int k = 90;
    const std::string zeros(600, '\0');
    const std::string scrambled = ScrambleWithKey(zeros, k, false);
    // The length is the marker, one key byte and one output byte per input byte: 12 + 1 + 600 =
    // 613.
    ASSERT_EQ(scrambled.size(), kMarker.size() + 1 + zeros.size());
    EXPECT_EQ(scrambled.substr(0, kMarker.size()), kMarker);
    // The key is stored raw right after the marker, which is why Unscramble needs only the text
    // and the hex flag.
    EXPECT_EQ(static_cast<uint8_t>(scrambled[kMarker.size()]), k);
    // Zeros scrambled are the key stream itself: i + 90 on odd positions,
    // i - 90 on even ones, modulo 256 (worked out by hand, and the whole
    // stream's CRC-32 once with python3's zlib.crc32).
    const std::string stream = scrambled.substr(kMarker.size() + 1);
    const std::pair<int, int> known[] = {{1, 91},    {2, 168},   {3, 93},    {90, 0},   {91, 181},
                                         {92, 2},    {165, 255}, {166, 76},  {167, 1},  {168, 78},
                                         {255, 89},  {256, 166}, {600, 254}};
    for (const auto& [position, byte] : known)
        EXPECT_EQ(static_cast<uint8_t>(stream[static_cast<std::size_t>(position - 1)]), byte) << position;
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(stream.data()), static_cast<uInt>(stream.size())),
              0x24743227u);
}

TEST(Scramble, RandomKeyIsPrintableAndVaries) {
    std::mt19937 gen(3);
    const std::string text = RandomBytes(gen, 20);
    bool sawDifferentKeys = false;
    int firstKey = -1;
    for (int n = 0; n < 200; ++n) {
        const std::string s = Scramble(text, false);
        ASSERT_EQ(s.substr(0, kMarker.size()), kMarker);
        const int key = static_cast<uint8_t>(s[kMarker.size()]);
        // Keys chosen by Scramble stay in 33..122, so the key byte is a printable character; 200
        // tries with the same text must show more than one key.
        ASSERT_GE(key, 33);
        ASSERT_LE(key, 122);
        if (firstKey < 0) firstKey = key;
        if (key != firstKey) sawDifferentKeys = true;
    }
    EXPECT_TRUE(sawDifferentKeys);
}

TEST(Scramble, HexScrambleIsUpperCaseHexOfThePlainForm) {
    const std::string s = Scramble("hello world", true);
    ASSERT_EQ(s.size() % 2, 0u);
    EXPECT_EQ(s.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The hex form is the plain form in hex, and every plain form starts with the 12-byte marker,
    // so the first 24 digits are the same for any key.
    EXPECT_EQ(s.substr(0, 24), "536372616D626C65643D3031");
}

// Every text reads back, in both forms, through both readers: one table of
// texts and keys (a key of -1 is a random one, as the product chooses).
TEST(Scramble, RoundTrips) {
    struct Case {
        std::string what;
        std::string text;
        int key;
    };
    std::vector<Case> cases;
    std::mt19937 gen(7);
    const std::string text300 = RandomBytes(gen, 300);
    // The cases are all 256 fixed keys over one 300-byte text, every single byte with a random
    // key, and 300 random texts of 1 to 400 bytes, every tenth of them ending in NUL and 0xFF
    // bytes.
    for (int k = 0; k < 256; ++k) cases.push_back({"every key " + std::to_string(k), text300, k});
    for (int b = 0; b < 256; ++b) cases.push_back({"single byte " + std::to_string(b), std::string(1, char(b)), -1});
    std::mt19937 gen2(20240601);
    std::uniform_int_distribution<int> length(1, 400);
    for (int n = 0; n < 300; ++n) {
        std::string text = RandomBytes(gen2, static_cast<std::size_t>(length(gen2)));
        if (n % 10 == 0) text += std::string("\0\xFF\0", 3);
        cases.push_back({"random text " + std::to_string(n), text, -1});
    }
    for (const Case& c : cases) {
        for (bool hex : {false, true}) {
            const std::string scrambled = c.key < 0 ? Scramble(c.text, hex) : ScrambleWithKey(c.text, c.key, hex);
            // The added marker alone makes the scrambled form differ from its input.
            ASSERT_NE(scrambled, c.text) << c.what;
            ASSERT_EQ(Unscramble(scrambled, hex), c.text) << c.what << (hex ? " hex" : "");
            std::string out;
            ASSERT_TRUE(TryUnscramble(scrambled, hex, out)) << c.what;
            ASSERT_EQ(out, c.text) << c.what;
        }
    }
}

TEST(Scramble, InputsThatPassUnchanged) {
    const std::string scrambled = ScrambleWithKey("abc", 50, false);
    struct Case {
        std::string text;
        ScrambleDir dir;
        bool hex;
    };
    // Empty input is neither scrambled nor read, text without the exact marker comes back as is,
    // and text already carrying the marker is not scrambled a second time, in plain or hex form.
    const Case cases[] = {
        {"", ScrambleDir::Scramble, false},
        {"", ScrambleDir::Unscramble, true},
        {"plain value", ScrambleDir::Unscramble, false},
        {"Scr", ScrambleDir::Unscramble, false},           // shorter than the marker
        {"Scrambled=0", ScrambleDir::Unscramble, false},   // marker cut short
        {"scrambled=01xyz", ScrambleDir::Unscramble, false},  // marker is case-sensitive
        {"48656C6C6F", ScrambleDir::Unscramble, true},     // hex of "Hello"
        {"not hex at all", ScrambleDir::Unscramble, true},
        {"A", ScrambleDir::Unscramble, true},
        {scrambled, ScrambleDir::Scramble, false},
        {scrambled, ScrambleDir::Scramble, true},           // no second hex layer either
        {kMarker, ScrambleDir::Scramble, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScrambleText(c.text, c.dir, c.hex), c.text) << "input '" << c.text << "'";
    }
}

TEST(Scramble, BareMarkerReadsAsEmpty) {
    // A marker with no key byte unscrambles to an empty string, yet TryUnscramble calls it
    // malformed and clears out.
    EXPECT_EQ(Unscramble(kMarker, false), "");
    EXPECT_EQ(Unscramble("536372616D626C65643D3031", true), "");
    std::string out = "x";
    EXPECT_FALSE(TryUnscramble(kMarker, false, out));
    EXPECT_EQ(out, "");
}

TEST(Scramble, MarkerAndKeyOnlyIsAnEmptyValue) {
    std::string out = "x";
    // A marker plus key byte with nothing after it is a well-formed empty value, and it is exactly
    // what ScrambleWithKey gives for an empty string.
    EXPECT_TRUE(TryUnscramble(kMarker + "A", false, out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(ScrambleWithKey("", 65, false), kMarker + "A");
}

TEST(Scramble, TryUnscrambleRejectsMalformedValues) {
    const std::string good = ScrambleWithKey("value", 77, true);
    struct Case {
        std::string text;
        bool hex;
    };
    // Odd length, a non-hex digit, blanks, a missing marker and a plain-form value read as hex
    // must all fail.
    const Case cases[] = {
        {"", false},
        {"plain", false},
        {kMarker, false},
        {"", true},
        {"48656C6C6F", true},                // valid hex, no marker
        {good.substr(0, good.size() - 1), true},  // odd length
        {good + "G0", true},                 // not a hex digit
        {"53 63", true},                     // blanks are not hex digits
        {ScrambleWithKey("value", 77, false), true},  // plain form read as hex
    };
    for (const Case& c : cases) {
        std::string out = "left over";
        EXPECT_FALSE(TryUnscramble(c.text, c.hex, out)) << "input '" << c.text << "'";
        // On every failure out is cleared, so nothing from an earlier value is left behind.
        EXPECT_EQ(out, "");
    }
}

TEST(Scramble, TryUnscrambleAcceptsLowerCaseHex) {
    std::string hex = ScrambleWithKey("Mixed Case", 40, true);
    // Scrambling writes upper-case hex, but the reader accepts lower-case digits too.
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string out;
    ASSERT_TRUE(TryUnscramble(hex, true, out));
    EXPECT_EQ(out, "Mixed Case");
}
