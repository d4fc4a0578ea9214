// Text, replace, number and version operations of the Utils toolbox.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>

#include "util/UtilsText.h"

using namespace Utils;

namespace {

// Builds a string from byte values, so tests can hold zero and bytes above 127 without escape
// sequences that run into the next character.
std::string Bytes(std::initializer_list<int> values) {
    std::string r;
    for (int v : values) r += static_cast<char>(v);
    return r;
}

}  // namespace

// --- small text helpers -----------------------------------------------------

TEST(UtilsText, TrimRemovesControlCharactersAndBlanksOnly) {
    // The explicit length 12 keeps the embedded NUL. Every byte from 0 to 0x20 is cut from both
    // ends, including NUL and 0x1f, while the blank between a and b stays.
    EXPECT_EQ(Trim(std::string("\t\r\n \x01 a b \0\x1f", 12)), "a b");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
    // bytes above 0x7F are text, not blanks, even where char is signed
    EXPECT_EQ(Trim("\xA0x\xFF"), "\xA0x\xFF");
}

TEST(UtilsText, CaseFoldingIsAsciiOnly) {
    // Only A-Z and a-z change. '{', '`', '@' and '[' sit just outside the letter ranges, and 0xE4
    // and 0xC4 pass through unchanged.
    EXPECT_EQ(UpperCase("abz{`@AZ\xE4\xC4"), "ABZ{`@AZ\xE4\xC4");
    EXPECT_EQ(LowerCase("ABZ[@azx\xC4"), "abz[@azx\xC4");
    EXPECT_EQ(LowerChar('Q'), 'q');
    EXPECT_EQ(LowerChar('['), '[');
    EXPECT_EQ(LowerChar('\xC4'), '\xC4');
}

TEST(UtilsText, IfThenBoolTexts) {
    EXPECT_EQ(IfThen(true, std::string("a"), std::string("b")), "a");
    EXPECT_EQ(IfThen(false, std::string("a"), std::string("b")), "b");
    // A 64-bit value beside a small one checks the integer overload without narrowing the unused
    // argument away.
    EXPECT_EQ(IfThen(false, int64_t{1} << 40, int64_t{2}), 2);
    EXPECT_EQ(IfThen(true, int32_t{7}, int32_t{8}), 7);
    EXPECT_EQ(BoolText(true), "TRUE");
    EXPECT_EQ(BoolText(false), "FALSE");
    EXPECT_EQ(BoolDigit(true), "1");
    EXPECT_EQ(BoolDigit(false), "0");
}

TEST(UtilsText, TextBeforeAndAfterFirstDelimiter) {
    // Only the first delimiter counts. The bool trims the result, and "::" shows that delimiters
    // longer than one byte work.
    EXPECT_EQ(TextBefore("key = val = x", "=", "d", false), "key ");
    EXPECT_EQ(TextBefore("key = val = x", "=", "d", true), "key");
    EXPECT_EQ(TextAfter("key = val = x", "=", "d", false), " val = x");
    EXPECT_EQ(TextAfter("key = val = x", "=", "d", true), "val = x");
    EXPECT_EQ(TextAfter("a::b", "::", "d", false), "b");
    // With no delimiter the default comes back as given, untrimmed even with trim on. A delimiter
    // at the very end gives an empty text, not the default.
    EXPECT_EQ(TextBefore("abc", "=", " dflt ", true), " dflt ");
    EXPECT_EQ(TextAfter("abc", "=", "dflt", false), "dflt");
    EXPECT_EQ(TextAfter("abc=", "=", "dflt", false), "");
}

struct StripCase {
    const char* text;
    char c;
    bool always;
    const char* expected;
};

// Whole runs of c are removed from each end. Without the flag this happens only when the text both
// starts and ends with c, so `""a"` gives a and `"a` stays. With the flag a single end is enough.
// An inner c, as in `a"b`, is never touched.
TEST(UtilsText, StripCharTable) {
    const StripCase kCases[] = {
        StripCase{"\"\"", '"', false, ""},  // two quotes -> empty
        StripCase{"\"", '"', false, ""},      StripCase{"\"", '"', true, ""},   StripCase{"\"\"a\"", '"', false, "a"},
        StripCase{"\"a", '"', false, "\"a"},  StripCase{"\"a", '"', true, "a"}, StripCase{"a\"\"", '"', true, "a"},
        StripCase{"a\"b", '"', true, "a\"b"}, StripCase{"", '"', true, ""},     StripCase{"\\\\x\\", '\\', false, "x"}};
    for (const StripCase& p : kCases) {
        EXPECT_EQ(StripChar(p.text, p.c, p.always), p.expected) << "text=" << p.text;
    }
}

TEST(UtilsText, QuotingHelpers) {
    // Unquote trims first. Without the flag it removes quotes only when both ends have one; with
    // it a lone leading quote goes too.
    EXPECT_EQ(Unquote("  \"C:\\a b\"  ", false), "C:\\a b");
    EXPECT_EQ(Unquote("\"abc", false), "\"abc");
    EXPECT_EQ(Unquote(" \"abc ", true), "abc");
    EXPECT_EQ(Quote("abc"), "\"abc\"");
    // Quote does not add quotes to text that already has them. Surround with true skips text
    // already wrapped in c, but empty text still gets two.
    EXPECT_EQ(Quote("\"abc\""), "\"abc\"");
    EXPECT_EQ(Quote(""), "\"\"");
    EXPECT_EQ(Surround("a", '|', false), "|a|");
    EXPECT_EQ(Surround("|a|", '|', false), "||a||");
    EXPECT_EQ(Surround("|a|", '|', true), "|a|");
    EXPECT_EQ(Surround("", '%', true), "%%");
}

TEST(UtilsText, CharacterFilters) {
    EXPECT_EQ(ReplaceChar("a,b,,c", ',', '.'), "a.b..c");
    EXPECT_EQ(ReplaceChar("abc", 'b', 'b'), "abc");
    EXPECT_EQ(ReplaceChar(std::string("a\0b", 3), '\0', '|'), "a|b");
    // The first set keeps bytes, and an empty set means every byte. The second set then removes
    // bytes and wins over the first, so "." in both sets is dropped.
    EXPECT_EQ(FilterChars("v1.2-beta,3", "0123456789.", ""), "1.23");
    EXPECT_EQ(FilterChars("v1.2-beta,3", "0123456789.", "."), "123");
    EXPECT_EQ(FilterChars("a b\tc", "", " \t"), "abc");  // empty allowed set: all bytes
    EXPECT_EQ(FilterChars("\xFF\x80x", "", "x"), "\xFF\x80");
    EXPECT_EQ(Reverse("abc"), "cba");
    EXPECT_EQ(Reverse(""), "");
}

TEST(UtilsText, Positions) {
    // Positions are 1-based and 0 means not found. The needle comes before the text, and LastPos
    // gives the start of the last match: "ab" in "xabyab" is 5.
    EXPECT_EQ(LastPos("ab", "xabyab"), 5);
    EXPECT_EQ(LastPos("ab", "xaby"), 2);
    EXPECT_EQ(LastPos("zz", "xaby"), 0);
    EXPECT_EQ(LastPos("", "xaby"), 0);
    EXPECT_EQ(PosCI("EXE", "setup.exe"), 7);
    EXPECT_EQ(PosCI("x", ""), 0);
    EXPECT_EQ(PosCI("", "abc"), 0);
    EXPECT_EQ(PosCI("abcd", "abc"), 0);
    // The result counts from the end of the text to the last character of the match: "ab" ends at
    // character 2 of "abxx", so 4 - 2 + 1 = 3.
    EXPECT_EQ(ReversedPosCI(".EXE", "a.exe"), 1);  // text ends with the needle
    EXPECT_EQ(ReversedPosCI("ab", "abxx"), 3);
    EXPECT_EQ(ReversedPosCI("q", "abxx"), 0);
}

struct PosFromCase {
    const char* needle;
    const char* text;
    int start;
    bool ignoreCase;
    int expected;
};

// start is 1-based. A start below 1 or past the end gives 0 rather than being clamped, and a match
// must fit in the text from start on, so "b" from 5 in a five-character text is found.
TEST(UtilsText, PosFromTable) {
    const PosFromCase kCases[] = {PosFromCase{"ab", "abXab", 1, false, 1},  PosFromCase{"ab", "abXab", 2, false, 4},
                                  PosFromCase{"AB", "abXab", 2, false, 0},  PosFromCase{"AB", "abXaB", 2, true, 4},
                                  PosFromCase{"ab", "abXab", 5, false, 0},  PosFromCase{"b", "abXab", 5, false, 5},
                                  PosFromCase{"ab", "abXab", 0, false, 0},  PosFromCase{"ab", "abXab", -3, false, 0},
                                  PosFromCase{"ab", "abXab", 99, false, 0}, PosFromCase{"", "abXab", 1, false, 0},
                                  PosFromCase{"a", "", 1, false, 0}};
    for (const PosFromCase& p : kCases) {
        EXPECT_EQ(PosFrom(p.needle, p.text, p.start, p.ignoreCase), p.expected)
            << p.needle << " in " << p.text << " from " << p.start;
    }
}

TEST(UtilsText, StartsAndEndsWith) {
    // The needle comes first. A needle longer than the text never matches, and an empty prefix
    // counts as no match.
    EXPECT_TRUE(EndsWith(".exe", "setup.exe", false));
    EXPECT_FALSE(EndsWith(".EXE", "setup.exe", false));
    EXPECT_TRUE(EndsWith(".EXE", "setup.exe", true));
    EXPECT_FALSE(EndsWith("long-suffix", "x", true));
    EXPECT_TRUE(StartsWith("set", "setup", false));
    EXPECT_FALSE(StartsWith("SET", "setup", false));
    EXPECT_TRUE(StartsWith("SET", "setup", true));
    EXPECT_FALSE(StartsWith("setup.exe", "setup", true));
    EXPECT_FALSE(StartsWith("", "setup", true));
}

TEST(UtilsText, SameTextTrimsAndFoldsCase) {
    // Both texts are trimmed and then compared ignoring ASCII case, so a lone blank equals an
    // empty text.
    EXPECT_TRUE(SameText("  Hello\t", "hELLO"));
    EXPECT_FALSE(SameText("Hello", "Hell o"));
    EXPECT_TRUE(SameText("", " "));
    EXPECT_FALSE(SameText("\xE4", "\xC4"));  // no folding outside ASCII
}

TEST(UtilsText, Padding) {
    // A positive width pads on the left and never cuts a longer text.
    EXPECT_EQ(PadLeft("ab", 5, '.'), "...ab");
    EXPECT_EQ(PadLeft("abcdef", 3, ' '), "abcdef");
    // A negative width also pads to its size. A longer text is cut to one less than that size plus
    // ".", yet a width of -2 leaves the text whole.
    EXPECT_EQ(PadLeft("abcdef", -4, ' '), "abc.");  // cut to 3 characters and "."
    EXPECT_EQ(PadLeft("ab", -4, '_'), "__ab");
    EXPECT_EQ(PadLeft("abcd", -4, '_'), "abcd");
    EXPECT_EQ(PadLeft("abcdef", -2, ' '), "abcdef");
    EXPECT_EQ(ZeroPad("7", 3), "007");
    EXPECT_EQ(ZeroPad("12345", 3), "12345");
    EXPECT_EQ(ZeroPad(int64_t{42}, 4), "0042");
    EXPECT_EQ(ZeroPad(int64_t{123456}, 2), "123456");
    // The sign counts toward the width, and the zeros go after it: -5 at 3 gives "-05".
    EXPECT_EQ(ZeroPad(int64_t{-5}, 3), "-05");
}

TEST(UtilsText, HexEncode) {
    const std::string bytes = Bytes({0x00, 0x0F, 0xA0, 0xFF});
    // Hex digits are upper case. The second flag puts 0x before every byte. The first flag puts a
    // blank after every byte and an extra blank after the eighth, as the nine 'A's show.
    EXPECT_EQ(HexEncode(bytes, false, false), "000FA0FF");
    EXPECT_EQ(HexEncode(bytes, false, true), "0x000x0F0xA00xFF");
    EXPECT_EQ(HexEncode(bytes, true, false), "00 0F A0 FF ");
    EXPECT_EQ(HexEncode(std::string(9, 'A'), true, false), "41 41 41 41 41 41 41 41  41 ");
    EXPECT_EQ(HexEncode("", true, true), "");
}

TEST(UtilsText, HexDecode) {
    EXPECT_EQ(HexDecode("41G2"), Bytes({'A', 255}));
    // Digits are read in pairs, and a single last character has no partner and is dropped. Both
    // letter cases decode, and all 256 bytes survive a round trip through HexEncode.
    EXPECT_EQ(HexDecode("00ff7"), Bytes({0, 255}));  // odd last character ignored
    EXPECT_EQ(HexDecode("4a4B"), "JK");
    EXPECT_EQ(HexDecode(""), "");
    const std::string all = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
        return s;
    }();
    EXPECT_EQ(HexDecode(HexEncode(all, false, false)), all);
}

// --- replace ----------------------------------------------------------------

struct ReplaceCase {
    // One input row with the expected result of each of the three replace functions. trim applies
    // to the result, as the "  a-b  " row shows.
    const char* text;
    const char* oldText;
    const char* newText;
    bool trim;
    const char* cs;        // Replace
    const char* ci;        // ReplaceCI
    const char* repeated;  // ReplaceRepeated
};

TEST(UtilsText, ReplaceTable) {
    // Replace and ReplaceCI scan left to right without overlap and never rescan inserted text, so
    // "aaaa" gives "aa". ReplaceRepeated replaces until old no longer occurs: "aabb" becomes "ab"
    // and then empty. When new contains old it leaves the text as it is instead of looping
    // forever.
    const ReplaceCase kCases[] = {
        ReplaceCase{"aaaa", "aa", "a", false, "aa", "aa", "a"},   // non-overlapping, no re-scan
        ReplaceCase{"abc", "", "x", false, "abc", "abc", "abc"},  // empty old: unchanged
        ReplaceCase{"", "a", "x", false, "", "", ""},
        ReplaceCase{"abc", "z", "x", false, "abc", "abc", "abc"},
        ReplaceCase{"aXbxc", "x", "--", false, "aXb--c", "a--b--c", "aXb--c"},
        ReplaceCase{"xx", "x", "", false, "", "", ""},
        ReplaceCase{"a  =  b", " =", "=", false, "a =  b", "a =  b", "a=  b"},
        ReplaceCase{"ab", "b", "bb", false, "abb", "abb", "ab"},  // new holds old: repeated leaves it
        ReplaceCase{"  a-b  ", "-", " ", true, "a b", "a b", "a b"},
        ReplaceCase{"  abc ", "z", "y", true, "abc", "abc", "abc"},
        ReplaceCase{"<p>x<P>", "<P>", "\r\n", false, "<p>x\r\n", "\r\nx\r\n", "<p>x\r\n"},
        ReplaceCase{"aabb", "ab", "", false, "ab", "ab", ""}};
    for (const ReplaceCase& p : kCases) {
        SCOPED_TRACE(std::string(p.text) + " / " + p.oldText + " / " + p.newText);
        EXPECT_EQ(Replace(p.text, p.oldText, p.newText, p.trim), p.cs);
        EXPECT_EQ(ReplaceCI(p.text, p.oldText, p.newText, p.trim), p.ci);
        EXPECT_EQ(ReplaceRepeated(p.text, p.oldText, p.newText, p.trim), p.repeated);
    }
}

TEST(UtilsText, ReplaceKeepsEmbeddedNulsAndHighBytes) {
    // The explicit length 7 keeps both NULs. ReplaceCI folds ASCII only, so 0xE4 does not match
    // 0xC4.
    const std::string text(
        "a\0b\xFF"
        "a\0b",
        7);
    EXPECT_EQ(Replace(text, std::string("\0b", 2), "-"),
              "a-\xFF"
              "a-");
    EXPECT_EQ(ReplaceCI("\xE4\xC4", "\xE4", "x"), "x\xC4");
}

TEST(UtilsText, ReplaceEveryMatchOfALargeText) {
    // 4 million matches each way (a quadratic rewrite would not end within the
    // test's time limit)
    const std::string text(4 * 1024 * 1024, 'a');
    // Each "a" becomes "bc", doubling the size. Replacing "BC" case-insensitively then restores
    // the original.
    const std::string out = Replace(text, "a", "bc");
    const std::string back = ReplaceCI(out, "BC", "a");
    EXPECT_EQ(out.size(), text.size() * 2);
    EXPECT_EQ(out.substr(0, 4), "bcbc");
    EXPECT_EQ(back, text);
}

TEST(UtilsText, ReplaceRepeatedCollapsesLongRuns) {
    const std::string blanks(20000, ' ');
    // Collapsing pairs of blanks again and again shrinks 20000 blanks to one, and " =" eats every
    // blank before "=".
    EXPECT_EQ(ReplaceRepeated("a" + blanks + "b", "  ", " "), "a b");
    EXPECT_EQ(ReplaceRepeated("x" + blanks + "=", " =", "="), "x=");
}

// --- numbers ----------------------------------------------------------------

TEST(UtilsNumber, Thousands) {
    // Commas are inserted every three digits from the right of the integer part only. The sign is
    // not counted as a digit, and text starting with "." is left alone.
    EXPECT_EQ(Thousands("7654321"), "7,654,321");
    EXPECT_EQ(Thousands("765"), "765");
    EXPECT_EQ(Thousands("9876.5"), "9,876.5");
    EXPECT_EQ(Thousands("123456.7891"), "123,456.7891");
    EXPECT_EQ(Thousands("1000"), "1,000");
    EXPECT_EQ(Thousands("-1234"), "-1,234");
    EXPECT_EQ(Thousands("-123"), "-123");
    EXPECT_EQ(Thousands(""), "");
    EXPECT_EQ(Thousands(".5"), ".5");
}

struct SizeCase {
    int64_t value;
    int64_t unit;
    int decimals;
    bool thousands;
    const char* expected;
};

TEST(UtilsNumber, SizeTextTable) {
    // value / unit is rounded up, so 1025 / 1024 (about 1.001) gives 2 at zero decimals. Counts of
    // 0, 2, 3 and 4 decimals are honoured, as are 1 and -1 as shown; 5 and 7 fall back to one
    // decimal. A unit of 0 returns the value undivided.
    const SizeCase kCases[] = {{1025, 1024, 0, false, "2"},  // rounded up
                               {1024, 1024, 0, false, "1"},
                               {1, 1024, -1, false, "1"},
                               {1536, 1024, 2, false, "1.50"},
                               {1536, 1024, 3, false, "1.500"},
                               {1536, 1024, 4, false, "1.5000"},
                               {1536, 1024, 1, false, "1.5"},
                               {1536, 1024, 7, false, "1.5"},  // other decimals: one
                               {0, 1024, 0, false, "0"},
                               {0, 1024, 2, false, "0.00"},
                               {0, 1048576, 5, false, "0.0"},
                               {int64_t{5000} * 1048576, 1048576, 2, true, "5,000.00"},
                               {int64_t{1234567} * 1024 + 1, 1024, 0, true, "1,234,568"},
                               {10, 0, 0, false, "10"}};  // no division by zero
    for (const SizeCase& c : kCases)
        EXPECT_EQ(SizeText(c.value, c.unit, c.decimals, c.thousands), c.expected)
            << c.value << "/" << c.unit << " decimals " << c.decimals;
}

TEST(UtilsNumber, SizeWrappers) {
    EXPECT_EQ(SizeKB(1536, 2, false), "1.50");
    // 3 MB plus one byte rounds up to 4.
    EXPECT_EQ(SizeMB(3 * 1048576 + 1, 0, false), "4");
    EXPECT_EQ(SizeMB(int64_t{2500} * 1048576, 0, true), "2,500");
}

struct FloatParseCase {
    const char* text;
    double expected;  // kDefault when the text is not a number
};

constexpr double kDefault = -777.25;

TEST(UtilsNumber, FloatFromTextTable) {
    // "1,5" reads as 1.5 while "9,876.5" reads as 9876.5. The trimmed text must be a number as a
    // whole: inf, nan, hex, overflow to 1e999 and an inner blank all give the default.
    const FloatParseCase kCases[] = {{"1,5", 1.5},        {"9,876.5", 9876.5}, {"1,234,567.25", 1234567.25},
                                     {" 2.25 ", 2.25},    {"-3", -3.0},        {"+.5", 0.5},
                                     {"7.", 7.0},         {"1e3", 1000.0},     {"2.5E-1", 0.25},
                                     {"abc", kDefault},   {"", kDefault},      {".", kDefault},
                                     {"1.2.3", kDefault}, {"1e", kDefault},    {"12abc", kDefault},
                                     {"inf", kDefault},   {"nan", kDefault},   {"0x10", kDefault},
                                     {"1e999", kDefault}, {"1 5", kDefault}};
    for (const FloatParseCase& c : kCases) EXPECT_DOUBLE_EQ(FloatFromText(c.text, kDefault), c.expected) << c.text;
}

TEST(UtilsNumber, FloatTextIgnoresTheCLocale) {
    // a locale with a decimal comma must not leak into parsing or formatting;
    // the Windows runtime knows its locales by other names than glibc
    const char* chosen = nullptr;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "German_Germany.1252", "German", "de-DE"}) {
        chosen = std::setlocale(LC_NUMERIC, name);
        // setlocale can succeed with a locale that still uses a dot, so the decimal point is
        // checked before the locale is accepted.
        if (chosen && std::localeconv()->decimal_point[0] == ',') break;
        chosen = nullptr;
    }
    if (chosen == nullptr) {
        std::setlocale(LC_NUMERIC, "C");
        GTEST_SKIP() << "no decimal-comma locale on this system";
    }
    const double parsed = FloatFromText("2.75", 0);
    const std::string formatted = FloatText(2.75, 2, false);
    // The locale is restored before the checks so later tests run under "C".
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_DOUBLE_EQ(parsed, 2.75);
    EXPECT_EQ(formatted, "2.75");
}

struct FloatTextCase {
    double value;
    int decimals;
    bool strip;
    const char* expected;
};

TEST(UtilsNumber, FloatTextTable) {
    // Values are rounded to the given decimals. strip removes trailing zeros, the dot and a
    // leading zero, so 0.5 gives ".5" and 0.0 gives "0". -0.001 at two decimals gives "0.00" with
    // no minus, and negative decimals act as 0.
    const FloatTextCase kCases[] = {{2.5, 2, true, "2.5"},
                                    {0.0, 2, true, "0"},
                                    {0.5, 2, true, ".5"},
                                    {2.5, 2, false, "2.50"},
                                    {100.0, 2, true, "100"},
                                    {100.0, 0, true, "100"},
                                    {20.05, 1, true, "20.1"},
                                    {1.005e3, 3, true, "1005"},
                                    {-2.5, 1, false, "-2.5"},
                                    {-0.001, 2, false, "0.00"},
                                    {1234567.125, 3, false, "1234567.125"},
                                    {3.0, -4, false, "3"}};
    for (const FloatTextCase& c : kCases)
        EXPECT_EQ(FloatText(c.value, c.decimals, c.strip), c.expected) << c.value << " " << c.decimals;
}

struct IntBaseCase {
    const char* text;
    int base;
    int64_t expected;  // -1 is the default passed in
};

TEST(UtilsNumber, IntFromTextBaseTable) {
    // The text is trimmed, and empty or blank text gives 0, not the default. A letter digit is
    // taken even when it is not below the base ("A" in base 10 is 10). A minus sign, an inner
    // blank or "Z" give the default.
    const IntBaseCase kCases[] = {{"1Z", 10, -1},
                                  {"", 10, 0},
                                  {"  ", 10, 0},
                                  {"A", 10, 10},  // a digit above the base is taken
                                  {"123", 10, 123},
                                  {" ff ", 16, 255},
                                  {"101", 2, 5},
                                  {"777", 8, 511},
                                  {"-1", 10, -1},
                                  {"1 2", 10, -1},
                                  {"7FFFFFFFFFFFFFFF", 16, INT64_MAX}};
    for (const IntBaseCase& c : kCases)
        EXPECT_EQ(IntFromTextBase(c.text, c.base, -1), c.expected) << c.text << " base " << c.base;
}

TEST(UtilsNumber, IntFromTextBaseOddBases) {
    // Each digit multiplies the total by the base, so base 0 keeps only the last digit: 1*0 + 5 =
    // 5. Base 1 adds the digits: 1 + 1 + 1 = 3.
    EXPECT_EQ(IntFromTextBase("5", 0, 0), 5);  // only the last digit counts in base 0
    EXPECT_EQ(IntFromTextBase("15", 0, 0), 5);
    EXPECT_EQ(IntFromTextBase("111", 1, 0), 3);
}

TEST(UtilsNumber, HexFromText) {
    // A 0x or 0X prefix is optional and the text is trimmed; a bare prefix gives 0 rather than the
    // default.
    EXPECT_EQ(HexFromText("0x1F", -1), 31);
    EXPECT_EQ(HexFromText("0X1f", -1), 31);
    EXPECT_EQ(HexFromText("1f", -1), 31);
    EXPECT_EQ(HexFromText("0x", -1), 0);
    EXPECT_EQ(HexFromText("0xZZ", -1), -1);
    EXPECT_EQ(HexFromText("  0x10 ", -1), 16);
}

struct Int64Case {
    const char* text;
    int64_t expected;  // 99 is the default passed in
};

TEST(UtilsNumber, StrToInt64DefTable) {
    // The trimmed text must be one optional sign followed by decimal digits. Leading zeros are
    // allowed, and the value must fit int64 exactly, so one past either limit gives the default.
    const Int64Case kCases[] = {{"0", 0},
                                {" 42 ", 42},
                                {"+7", 7},
                                {"-7", -7},
                                {"007", 7},
                                {"", 99},
                                {"-", 99},
                                {"+", 99},
                                {"1.5", 99},
                                {"12a", 99},
                                {"1 2", 99},
                                {"--1", 99},
                                {"0x10", 99},
                                {"9223372036854775807", INT64_MAX},
                                {"-9223372036854775808", INT64_MIN},
                                {"9223372036854775808", 99},
                                {"-9223372036854775809", 99},
                                {"99999999999999999999999", 99}};
    for (const Int64Case& c : kCases) EXPECT_EQ(StrToInt64Def(c.text, 99), c.expected) << c.text;
}

TEST(UtilsNumber, IntTextAndMinMax) {
    EXPECT_EQ(IntText(0), "0");
    EXPECT_EQ(IntText(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(Min64(-3, 2), -3);
    EXPECT_EQ(Max64(-3, 2), 2);
    // The lower bound is applied first and the upper bound last, which is why the upper wins when
    // the two cross.
    EXPECT_EQ(Clamp64(5, 1, 3), 3);
    EXPECT_EQ(Clamp64(-5, 1, 3), 1);
    EXPECT_EQ(Clamp64(2, 1, 3), 2);
    EXPECT_EQ(Clamp64(2, 5, 3), 3);  // upper wins when the bounds cross
}

TEST(UtilsNumber, RandomInRangeStaysInRange) {
    bool seenLow = false;
    bool seenHigh = false;
    // 2000 draws from five values make missing either end very unlikely, so seeing both shows the
    // range includes its bounds.
    for (int i = 0; i < 2000; ++i) {
        const int64_t v = RandomInRange(-2, 2);
        ASSERT_GE(v, -2);
        ASSERT_LE(v, 2);
        seenLow = seenLow || v == -2;
        seenHigh = seenHigh || v == 2;
    }
    EXPECT_TRUE(seenLow && seenHigh);
    // calls in quick succession are not one number repeated
    const int64_t first = RandomInRange(0, int64_t(1) << 40);
    bool differs = false;
    for (int i = 0; i < 8 && !differs; ++i) differs = RandomInRange(0, int64_t(1) << 40) != first;
    EXPECT_TRUE(differs);
    EXPECT_EQ(RandomInRange(5, 5), 5);
    EXPECT_EQ(RandomInRange(9, 3), 9);  // crossed bounds give low
    // RandomInRangeText returns the same kind of number as decimal text.
    const int64_t v = StrToInt64Def(RandomInRangeText(10, 12), -1);
    EXPECT_GE(v, 10);
    EXPECT_LE(v, 12);
}

// --- versions ----------------------------------------------------------------

struct VersionCase {
    const char* text;
    int width;
    int count;
    const char* expected;
};

TEST(UtilsVersion, NormalizeVersionTable) {
    // Parts are split on dots (commas with blanks work too), and only digits are kept ("v5.6
    // beta"). Empty parts become 0 and each part is zero-padded to width. Parts beyond count are
    // dropped and missing ones added as 0. A part too large for a number becomes 0, and a count of
    // 0 gives empty text.
    const VersionCase kCases[] = {{"1.2.3.4", 1, 3, "1.2.3"},
                                  {"1.2", 2, 4, "01.02.00.00"},
                                  {"", 1, 4, "0.0.0.0"},
                                  {"1, 2, 3, 4", 1, 4, "1.2.3.4"},
                                  {"v5.6 beta", 1, 2, "5.6"},
                                  {"1..3", 1, 3, "1.0.3"},
                                  {"10.20.30.40", 3, 4, "010.020.030.040"},
                                  {"1.2.3", 1, 0, ""},
                                  {"99999999999999999999.1", 1, 2, "0.1"}};
    for (const VersionCase& c : kCases)
        EXPECT_EQ(NormalizeVersion(c.text, c.width, c.count), c.expected) << c.text << " " << c.width << " " << c.count;
}
