// Text operations of the Utils toolbox and the replace engine.
#include "util/UtilsText.h"

#include <algorithm>
#include <cstddef>

namespace Utils {

namespace {

// Any byte up to space counts: tabs, CR, LF and NUL included. Bytes above 127 never do, because of
// the unsigned cast.
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// ASCII only. Bytes of multi-byte UTF-8 characters pass through unchanged.
inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool SameCharCI(char a, char b) { return UpperChar(a) == UpperChar(b); }

// 0-based offset of needle in text at or after from; npos when absent or when
// the needle is empty.
std::size_t FindCI(const std::string& text, const std::string& needle, std::size_t from) {
    if (needle.empty() || text.size() < needle.size()) return std::string::npos;
    const std::size_t last = text.size() - needle.size();
    for (std::size_t i = from; i <= last; ++i) {
        std::size_t k = 0;
        while (k < needle.size() && SameCharCI(text[i + k], needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::string::npos;
}

std::size_t FindCS(const std::string& text, const std::string& needle, std::size_t from) {
    // An empty needle gives npos, where std::string::find would report a hit at `from`.
    if (needle.empty()) return std::string::npos;
    return text.find(needle, from);
}

// Output buffer of the replace engine: pieces are copied in at the write
// position and the buffer grows to four times (size + piece) when a piece does
// not fit, so a long rewrite stays linear.
class PieceBuffer {
public:
    void Put(const char* data, std::size_t length) {
        if (length == 0) return;
        // For example, an empty buffer given 10 bytes grows to 40. A later put of 35 that does not
        // fit grows it to 4 * (40 + 35) = 300.
        if (used_ + length > buf_.size()) buf_.resize(4 * (buf_.size() + length));
        std::copy(data, data + length, buf_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += length;
    }
    // It cuts the spare room and moves the text out; the buffer is not meant to be used after
    // this.
    std::string Take() {
        buf_.resize(used_);
        return std::move(buf_);
    }

private:
    std::string buf_;
    // End of the written part; the bytes of `buf_` past it are spare room.
    std::size_t used_ = 0;
};

// Hits do not overlap, and the search resumes after each replaced occurrence, so the new text is
// never searched again. Replace("aaa", "aa", "b") finds a hit at 0, resumes at 2, finds nothing
// and gives "ba".
std::string ReplaceWith(const std::string& text, const std::string& oldText, const std::string& newText,
                        bool trim, bool ignoreCase) {
    auto find = [&](std::size_t from) {
        return ignoreCase ? FindCI(text, oldText, from) : FindCS(text, oldText, from);
    };
    std::size_t hit = (text.empty() || oldText.empty()) ? std::string::npos : find(0);
    // With no hit the text comes back unchanged, trimmed only when asked.
    if (hit == std::string::npos) return trim ? Trim(text) : text;
    PieceBuffer out;
    std::size_t from = 0;
    while (hit != std::string::npos) {
        out.Put(text.data() + from, hit - from);
        out.Put(newText.data(), newText.size());
        from = hit + oldText.size();
        hit = find(from);
    }
    out.Put(text.data() + from, text.size() - from);
    std::string result = out.Take();
    return trim ? Trim(result) : result;
}

}  // namespace

// --- small text helpers -----------------------------------------------------

std::string IfThen(bool flag, const std::string& a, const std::string& b) { return flag ? a : b; }
int64_t IfThen(bool flag, int64_t a, int64_t b) { return flag ? a : b; }
int32_t IfThen(bool flag, int32_t a, int32_t b) { return flag ? a : b; }

std::string BoolText(bool flag) { return flag ? "TRUE" : "FALSE"; }
std::string BoolDigit(bool flag) { return flag ? "1" : "0"; }

// For example, " \tab\r\n" gives "ab".
std::string Trim(const std::string& s) {
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && IsBlank(s[first])) ++first;
    while (last > first && IsBlank(s[last - 1])) --last;
    return s.substr(first, last - first);
}

std::string UpperCase(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = UpperChar(c);
    return r;
}

std::string LowerCase(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = LowerChar(c);
    return r;
}

char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// It cuts at the first case-sensitive occurrence; an empty or missing delimiter gives `dflt`. With
// "=", "key=value=x" gives "key", and TextAfter gives "value=x".
std::string TextBefore(const std::string& text, const std::string& delim, const std::string& dflt, bool trim) {
    const std::size_t at = FindCS(text, delim, 0);
    if (at == std::string::npos) return dflt;
    const std::string part = text.substr(0, at);
    return trim ? Trim(part) : part;
}

std::string TextAfter(const std::string& text, const std::string& delim, const std::string& dflt, bool trim) {
    const std::size_t at = FindCS(text, delim, 0);
    if (at == std::string::npos) return dflt;
    const std::string part = text.substr(at + delim.size());
    return trim ? Trim(part) : part;
}

// Unless `always` is set, the text is stripped only when both of its ends are `c`, and then whole
// runs are stripped. So "\"\"a\"" gives "a", and a lone "\"" gives "".
std::string StripChar(const std::string& text, char c, bool always) {
    if (text.empty()) return text;
    if (!always && !(text.front() == c && text.back() == c)) return text;
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] == c) ++first;
    while (last > first && text[last - 1] == c) --last;
    return text.substr(first, last - first);
}

std::string Unquote(const std::string& text, bool always) { return StripChar(Trim(text), '"', always); }

// Quotes already present are not doubled, and blanks are trimmed first: " a " and "\"a\"" both
// give "\"a\"".
std::string Quote(const std::string& text) { return "\"" + Unquote(text, false) + "\""; }

std::string Surround(const std::string& text, char c, bool stripFirst) {
    const std::string inner = stripFirst ? StripChar(text, c, true) : text;
    return std::string(1, c) + inner + std::string(1, c);
}

std::string ReplaceChar(const std::string& text, char from, char to) {
    if (from == to) return text;
    std::string r = text;
    std::replace(r.begin(), r.end(), from, to);
    return r;
}

// An empty `allowed` keeps every byte, and `removed` wins over `allowed`. FilterChars("a-b_c", "",
// "-_") gives "abc".
std::string FilterChars(const std::string& text, const std::string& allowed, const std::string& removed) {
    bool keep[256];
    std::fill(keep, keep + 256, allowed.empty());
    for (char c : allowed) keep[static_cast<unsigned char>(c)] = true;
    for (char c : removed) keep[static_cast<unsigned char>(c)] = false;
    std::string r;
    r.reserve(text.size());
    for (char c : text)
        if (keep[static_cast<unsigned char>(c)]) r += c;
    return r;
}

std::string Reverse(const std::string& text) { return std::string(text.rbegin(), text.rend()); }

// It gives the 1-based start of the last occurrence, or 0: LastPos("b", "abcb") is 4.
int LastPos(const std::string& needle, const std::string& text) {
    if (needle.empty()) return 0;
    const std::size_t at = text.rfind(needle);
    return at == std::string::npos ? 0 : static_cast<int>(at + 1);
}

// It gives the position, counted from the end, of the last character of the last case-insensitive
// occurrence. For "bc" in "abcbc" the reversed texts are "cb" and "cbcba", giving 1.
int ReversedPosCI(const std::string& needle, const std::string& text) {
    return PosCI(Reverse(needle), Reverse(text));
}

// The suffix comes first; an empty suffix is always false. StartsWith keeps the same order and
// rule.
bool EndsWith(const std::string& suffix, const std::string& text, bool ignoreCase) {
    if (suffix.empty() || suffix.size() > text.size()) return false;
    const std::size_t offset = text.size() - suffix.size();
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char a = text[offset + i];
        if (ignoreCase ? !SameCharCI(a, suffix[i]) : a != suffix[i]) return false;
    }
    return true;
}

bool StartsWith(const std::string& prefix, const std::string& text, bool ignoreCase) {
    if (prefix.empty() || prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ignoreCase ? !SameCharCI(text[i], prefix[i]) : text[i] != prefix[i]) return false;
    }
    return true;
}

bool SameText(const std::string& a, const std::string& b) { return UpperCase(Trim(a)) == UpperCase(Trim(b)); }

int PosCI(const std::string& needle, const std::string& text) {
    const std::size_t at = FindCI(text, needle, 0);
    return at == std::string::npos ? 0 : static_cast<int>(at + 1);
}

// `start` is 1-based, and the result is the absolute 1-based position. A start before 1 or past
// the end gives 0.
int PosFrom(const std::string& needle, const std::string& text, int start, bool ignoreCase) {
    if (start < 1 || needle.empty() || text.empty()) return 0;
    const std::size_t from = static_cast<std::size_t>(start - 1);
    if (from >= text.size()) return 0;
    const std::size_t at = ignoreCase ? FindCI(text, needle, from) : FindCS(text, needle, from);
    return at == std::string::npos ? 0 : static_cast<int>(at + 1);
}

std::string PadLeft(const std::string& text, int width, char fill) {
    std::string r = text;
    // Widths -1 and -2 change nothing. PadLeft("abcdef", -4, ' ') gives "abc.", and PadLeft("ab",
    // -4, '*') gives "**ab".
    if (width < -2) {
        // a negative width also caps the text: cut it and mark the cut with "."
        width = -width;
        if (r.size() > static_cast<std::size_t>(width)) r = r.substr(0, static_cast<std::size_t>(width - 1)) + ".";
    }
    if (width > 0 && r.size() < static_cast<std::size_t>(width)) r.insert(0, static_cast<std::size_t>(width) - r.size(), fill);
    return r;
}

std::string ZeroPad(const std::string& text, int width) {
    // ZeroPad("7", 3) gives "007"; a text already as long as the width is returned unchanged.
    if (width <= 0 || text.size() >= static_cast<std::size_t>(width)) return text;
    return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
}

std::string ZeroPad(int64_t value, int width) {
    const std::string digits = IntText(value);
    if (value >= 0) return ZeroPad(digits, width);
    // the sign stays in front of the zeros: -5 in width 3 is "-05"
    return "-" + ZeroPad(digits.substr(1), width - 1);
}

// Always eight lowercase digits: 255 gives "000000ff".
std::string Hex32(uint32_t value) {
    std::string h(8, '0');
    for (int i = 7; i >= 0; --i, value >>= 4) h[size_t(i)] = "0123456789abcdef"[value & 15];
    return h;
}

// The digits are uppercase. `spaced` puts a space after each byte and an extra one after every
// eighth. `prefix` puts "0x" before each byte, so two bytes 1 and 2 give "0x010x02".
std::string HexEncode(const std::string& bytes, bool spaced, bool prefix) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(bytes.size() * (2 + (prefix ? 2 : 0) + (spaced ? 2 : 0)));
    std::size_t n = 0;
    for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (prefix) r += "0x";
        r += kDigits[b >> 4];
        r += kDigits[b & 0x0F];
        if (spaced) {
            r += ' ';
            if (++n % 8 == 0) r += ' ';
        }
    }
    return r;
}

std::string HexDecode(const std::string& text) {
    std::string r;
    r.reserve(text.size() / 2);
    // It reads two characters at a time; an odd trailing character is dropped.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int64_t v = IntFromTextBase(text.substr(i, 2), 16, 255);
        r += static_cast<char>(static_cast<unsigned char>(v & 0xFF));
    }
    return r;
}

// --- replace ----------------------------------------------------------------

std::string Replace(const std::string& text, const std::string& oldText, const std::string& newText, bool trim) {
    return ReplaceWith(text, oldText, newText, trim, false);
}

std::string ReplaceCI(const std::string& text, const std::string& oldText, const std::string& newText, bool trim) {
    return ReplaceWith(text, oldText, newText, trim, true);
}

std::string ReplaceRepeated(const std::string& text, const std::string& oldText, const std::string& newText,
                            bool trim) {
    std::string r = text;
    std::size_t hit = FindCS(r, oldText, 0);
    // When newText holds oldText, nothing at all is replaced, since that rewrite would never end.
    if (hit != std::string::npos && newText.find(oldText) == std::string::npos) {
        // Every step replaces the first occurrence. The text before it held no
        // occurrence, so the next one cannot start earlier than old's length
        // minus one before the inserted text. A rewrite that does not shrink
        // the text could in theory go on for ever; it is cut off after a
        // generous number of steps.
        const std::size_t maxSteps = newText.size() < oldText.size() ? std::string::npos : (r.size() + 1) * 64;
        std::size_t steps = 0;
        while (hit != std::string::npos && steps++ < maxSteps) {
            r.replace(hit, oldText.size(), newText);
            const std::size_t back = oldText.size() - 1;
            // The search restarts just before the inserted text, because characters left in front
            // of it can join it into a new occurrence. "a   b" with "  " to " " gives "a  b" and
            // then "a b", and "aab" with "ab" to "b" gives "ab" and then "b".
            hit = FindCS(r, oldText, hit > back ? hit - back : 0);
        }
    }
    return trim ? Trim(r) : r;
}

}  // namespace Utils
