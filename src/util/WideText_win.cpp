/*
 * Converts text between UTF-16 and either UTF-8 or an ANSI code page with the Win32 conversion
 * calls, each done in two passes: one measures the output, the next fills a string of that length.
 * The ANSI routes always go through UTF-16.
 */
#include "util/WideText_win.h"

#include <windows.h>

#include <cwchar>

namespace Utils {

namespace {
std::wstring ToWide(const std::string& text, UINT codePage) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring w(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), &w[0], n);
    return w;
}

// A null pointer or a zero length gives an empty string without calling the system, and so does a
// failed measuring pass.
std::string FromWide(const wchar_t* text, size_t length, UINT codePage) {
    if (!text || length == 0) return std::string();
    const int n = WideCharToMultiByte(codePage, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(codePage, 0, text, int(length), &s[0], n, nullptr, nullptr);
    return s;
}
}  // namespace

std::wstring Utf8ToWide(const std::string& text) { return ToWide(text, CP_UTF8); }

std::string WideToUtf8(const wchar_t* text, size_t length) { return FromWide(text, length, CP_UTF8); }

std::string WideToUtf8(const std::wstring& text) { return FromWide(text.data(), text.size(), CP_UTF8); }

// wcsnlen stops at the first zero or at size, so a buffer with no terminator is never read past
// size characters.
std::string WideToUtf8Z(const wchar_t* text, size_t size) { return FromWide(text, text ? wcsnlen(text, size) : 0, CP_UTF8); }

std::string AnsiToUtf8(const std::string& text, unsigned codePage) {
    return WideToUtf8(ToWide(text, codePage));
}

std::string Utf8ToAnsi(const std::string& text, unsigned codePage) {
    const std::wstring w = Utf8ToWide(text);
    return FromWide(w.data(), w.size(), codePage);
}

}  // namespace Utils
