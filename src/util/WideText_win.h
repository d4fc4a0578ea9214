// Text conversions at the edge of the Win32 calls.
//
// Paths inside the program are std::string holding UTF-8: any folder name
// (a user named in Chinese on a German Windows) fits. They become UTF-16 at
// each file, process, shell and registry call, and what the system hands back
// (a folder, a command line, a found file) becomes UTF-8 again.
//
// Texts of a package (file names, languages, captions) are bytes of an ANSI
// code page; a name becomes UTF-8 once, where it is joined to a folder.
#pragma once

#include <string>

namespace Utils {

// Invalid UTF-8 (a stray byte) comes out as U+FFFD, never as nothing.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const wchar_t* text, size_t length);
std::string WideToUtf8(const std::wstring& text);
// A zero-ended text out of a buffer of at most `size` characters.
std::string WideToUtf8Z(const wchar_t* text, size_t size);
// Text of an ANSI code page (CP_ACP for the system's) as UTF-8.
std::string AnsiToUtf8(const std::string& text, unsigned codePage);
// UTF-8 as text of an ANSI code page, for the texts the program still shows
// through the byte-text window calls; a character the code page lacks
// becomes its best-fit look-alike or "?".
std::string Utf8ToAnsi(const std::string& text, unsigned codePage);

}  // namespace Utils
