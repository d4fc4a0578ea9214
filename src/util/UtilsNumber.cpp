// Number texts of the Utils toolbox: parsing, fixed-point and size texts,
// random numbers and version normalisation. Parsing and formatting never
// consult the C locale: the decimal point is always ".".
#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>
#include <system_error>

#include "util/DelimitedList.h"
#include "util/SystemSource.h"
#include "util/UtilsText.h"

namespace Utils {

namespace {

const char kDigitTable[] = "0123456789ABCDEF";

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when text is a plain decimal number in US-English form: optional sign,
// digits with at most one ".", at least one digit, optional exponent.
bool IsDecimalNumber(const std::string& t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < t.size() && IsDigit(t[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == t.size();
}

// 10 to the power e by squaring: exact up to 10^27, and an overflow gives
// infinity, which the caller turns into its default.
long double PowerOfTen(int e) {
    long double result = 1, base = 10;
    for (; e > 0; e >>= 1, base *= base)
        if (e & 1) result *= base;
    return result;
}

// The value of a text that IsDecimalNumber accepted, independent of any locale.
// Up to 19 significant digits are kept; a power of ten up to 22 divides or
// multiplies exactly, so short decimal texts read correctly rounded.
double ParseDecimal(const std::string& t) {
    std::size_t i = 0;
    bool negative = false;
    if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
    uint64_t mantissa = 0;
    int digits = 0, exponent = 0;
    bool fraction = false;
    for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
        if (t[i] == '.') {
            fraction = true;
            continue;
        }
        if (digits < 19) {
            if (mantissa != 0 || t[i] != '0') ++digits;
            mantissa = mantissa * 10 + uint64_t(t[i] - '0');
            if (fraction) --exponent;
        } else if (!fraction) {
            ++exponent;  // digits beyond what the mantissa holds
        }
    }
    if (i < t.size()) {
        ++i;
        bool expNegative = false;
        if (t[i] == '+' || t[i] == '-') expNegative = t[i++] == '-';
        int e = 0;
        for (; i < t.size(); ++i) e = e < 100000 ? e * 10 + (t[i] - '0') : e;
        exponent += expNegative ? -e : e;
    }
    long double value = static_cast<long double>(mantissa);
    const long double scale = PowerOfTen(exponent < 0 ? -exponent : exponent);
    if (exponent > 0) value *= scale;
    else if (exponent < 0) value /= scale;
    const double d = static_cast<double>(value);
    return negative ? -d : d;
}

}  // namespace

std::string Thousands(const std::string& digits) {
    const std::size_t dot = digits.find('.');
    const std::size_t intEnd = dot == std::string::npos ? digits.size() : dot;
    // a sign in front is not a digit and gets no separator after it
    const std::size_t intStart = (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) ? 1 : 0;
    if (intEnd <= intStart) return digits;
    std::string r = digits.substr(0, intStart);
    const std::size_t count = intEnd - intStart;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0) r += ',';
        r += digits[intStart + i];
    }
    r += digits.substr(intEnd);
    return r;
}

std::string SizeText(int64_t value, int64_t unit, int decimals, bool thousands) {
    if (unit < 1) unit = 1;
    std::string text;
    if (decimals < 1) {
        // rounded up; for a negative value truncation already rounds up
        int64_t q = value / unit;
        if (value % unit > 0) ++q;
        text = IntText(q);
    } else {
        const int places = (decimals >= 2 && decimals <= 4) ? decimals : 1;
        text = FloatText(static_cast<double>(value) / static_cast<double>(unit), places, false);
    }
    return thousands ? Thousands(text) : text;
}

std::string SizeKB(int64_t value, int decimals, bool thousands) { return SizeText(value, 1024, decimals, thousands); }

std::string SizeMB(int64_t value, int decimals, bool thousands) {
    return SizeText(value, 1048576, decimals, thousands);
}

double FloatFromText(const std::string& text, double dflt) {
    std::string t = Trim(text);
    if (t.find('.') == std::string::npos) std::replace(t.begin(), t.end(), ',', '.');
    t.erase(std::remove(t.begin(), t.end(), ','), t.end());
    if (!IsDecimalNumber(t)) return dflt;
    const double value = ParseDecimal(t);
    return std::isfinite(value) ? value : dflt;
}

std::string FloatText(double value, int decimals, bool strip) {
    if (!std::isfinite(value)) value = 0.0;
    decimals = std::clamp(decimals, 0, 20);
    char buf[400];
#if defined(_WIN32)
    // the system's C runtime formats the same and adds nothing to the program,
    // where the library's own printf would bring its whole float formatter
    const int n = _snprintf(buf, sizeof buf, "%.*f", decimals, value);
#else
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
#endif
    std::string text = n > 0 && size_t(n) < sizeof buf ? std::string(buf, size_t(n)) : std::string("0");
    // whatever the C library's locale, the decimal separator is a point
    std::replace(text.begin(), text.end(), ',', '.');
    // no "-0.00": a value that rounds to zero has no sign
    if (!text.empty() && text[0] == '-' && text.find_first_of("123456789") == std::string::npos) text.erase(0, 1);
    if (strip && text.find('.') != std::string::npos) {
        text = StripChar(text, '0', true);
        if (text.size() > 1 && text[0] != '.' && text.back() == '.') text.pop_back();
        if (text == ".") text = "0";
    }
    return text;
}

int64_t IntFromTextBase(const std::string& text, int base, int64_t dflt) {
    const std::string t = UpperCase(Trim(text));
    uint64_t value = 0;
    uint64_t power = 1;
    const uint64_t b = static_cast<uint64_t>(static_cast<int64_t>(base));
    for (std::size_t i = t.size(); i > 0; --i) {
        const char* at = std::char_traits<char>::find(kDigitTable, 16, t[i - 1]);
        if (at == nullptr) return dflt;
        // unsigned arithmetic: an overlong text wraps instead of overflowing
        value += static_cast<uint64_t>(at - kDigitTable) * power;
        power *= b;
    }
    return static_cast<int64_t>(value);
}

int64_t HexFromText(const std::string& text, int64_t dflt) {
    std::string t = Trim(text);
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
    return IntFromTextBase(t, 16, dflt);
}

int64_t StrToInt64Def(const std::string& text, int64_t dflt) {
    const std::string t = Trim(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i == t.size()) return dflt;
    const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    for (; i < t.size(); ++i) {
        if (!IsDigit(t[i])) return dflt;
        const uint64_t digit = static_cast<uint64_t>(t[i] - '0');
        if (value > (limit - digit) / 10) return dflt;
        value = value * 10 + digit;
    }
    if (negative) return value == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
    return static_cast<int64_t>(value);
}

std::string IntText(int64_t value) { return std::to_string(value); }

namespace {
// The system's random bits in the form the standard distributions take.
struct SystemBits {
    using result_type = uint64_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return ~result_type{0}; }
    result_type operator()() { return RandomBits64(); }
};
}  // namespace

int64_t RandomInRange(int64_t low, int64_t high) {
    if (high <= low) return low;
    SystemBits bits;
    return std::uniform_int_distribution<int64_t>(low, high)(bits);
}

std::string RandomInRangeText(int64_t low, int64_t high) { return IntText(RandomInRange(low, high)); }

int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t Clamp64(int64_t value, int64_t lower, int64_t upper) { return Min64(upper, Max64(value, lower)); }

std::string NormalizeVersion(const std::string& text, int width, int count) {
    const std::string cleaned = FilterChars(ReplaceChar(text, ',', '.'), "0123456789.", "");
    const std::string list = "." + cleaned + ".";
    std::string r;
    for (int i = 0; i < count; ++i) r += ZeroPad(DelimitedList::GetItemInt(list, i, 0), width) + ".";
    return StripChar(r, '.', true);
}

}  // namespace Utils
