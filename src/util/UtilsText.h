// Text and number operations of the Utils toolbox. Strings are 8-bit ANSI,
// positions are counted from 1, nothing throws: failures give the neutral
// value or the caller's default. Case-insensitive means ASCII folding only.
#pragma once

#include <cstdint>
#include <string>

namespace Utils {

// --- small text helpers -----------------------------------------------------
std::string IfThen(bool flag, const std::string& a, const std::string& b);
int64_t IfThen(bool flag, int64_t a, int64_t b);
int32_t IfThen(bool flag, int32_t a, int32_t b);
std::string BoolText(bool flag);   // "TRUE" / "FALSE"
std::string BoolDigit(bool flag);  // "1" / "0"
std::string Trim(const std::string& s);  // blanks and control characters at both ends
std::string UpperCase(const std::string& s);  // ASCII rule
std::string LowerCase(const std::string& s);  // ASCII rule
char LowerChar(char c);
std::string TextBefore(const std::string& text, const std::string& delim, const std::string& dflt, bool trim);
std::string TextAfter(const std::string& text, const std::string& delim, const std::string& dflt, bool trim);
std::string StripChar(const std::string& text, char c, bool always);
std::string Unquote(const std::string& text, bool always);
std::string Quote(const std::string& text);
std::string Surround(const std::string& text, char c, bool stripFirst);
std::string ReplaceChar(const std::string& text, char from, char to);
std::string FilterChars(const std::string& text, const std::string& allowed, const std::string& removed);
std::string Reverse(const std::string& text);
int LastPos(const std::string& needle, const std::string& text);
int ReversedPosCI(const std::string& needle, const std::string& text);
bool EndsWith(const std::string& suffix, const std::string& text, bool ignoreCase);
bool StartsWith(const std::string& prefix, const std::string& text, bool ignoreCase);
bool SameText(const std::string& a, const std::string& b);
int PosCI(const std::string& needle, const std::string& text);
int PosFrom(const std::string& needle, const std::string& text, int start, bool ignoreCase);
std::string PadLeft(const std::string& text, int width, char fill);
std::string ZeroPad(const std::string& text, int width);
std::string ZeroPad(int64_t value, int width);
std::string HexEncode(const std::string& bytes, bool spaced, bool prefix);
// A 32-bit value as 8 lower-case hex digits ("0000beef").
std::string Hex32(uint32_t value);
std::string HexDecode(const std::string& text);

// --- replace ----------------------------------------------------------------
std::string Replace(const std::string& text, const std::string& oldText, const std::string& newText, bool trim = false);
std::string ReplaceCI(const std::string& text, const std::string& oldText, const std::string& newText, bool trim = false);
std::string ReplaceRepeated(const std::string& text, const std::string& oldText, const std::string& newText, bool trim = false);

// --- numbers ----------------------------------------------------------------
std::string Thousands(const std::string& digits);
std::string SizeText(int64_t value, int64_t unit, int decimals, bool thousands);
std::string SizeKB(int64_t value, int decimals, bool thousands);
std::string SizeMB(int64_t value, int decimals, bool thousands);
double FloatFromText(const std::string& text, double dflt);
std::string FloatText(double value, int decimals, bool strip);
int64_t IntFromTextBase(const std::string& text, int base, int64_t dflt);
int64_t HexFromText(const std::string& text, int64_t dflt);
// signed decimal, whole trimmed text; dflt when not a number
int64_t StrToInt64Def(const std::string& text, int64_t dflt);
std::string IntText(int64_t value);
// Random numbers from the system's generator (see SystemSource.h), from
// low to high, both included; low when high is not above it
int64_t RandomInRange(int64_t low, int64_t high);
std::string RandomInRangeText(int64_t low, int64_t high);
int64_t Min64(int64_t a, int64_t b);
int64_t Max64(int64_t a, int64_t b);
int64_t Clamp64(int64_t value, int64_t lower, int64_t upper);

// --- versions ----------------------------------------------------------------
std::string NormalizeVersion(const std::string& text, int width, int count);

}  // namespace Utils
