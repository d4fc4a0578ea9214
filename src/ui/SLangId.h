// Language names: maps the primary language of the user's locale to the
// upper-case name under which a package carries its strings.
#pragma once

#include <cstdint>
#include <string>

namespace SLangId {

extern const char* const LanguageNameTable;
// langId: the locale's language identifier (0 counts as English)
std::string LanguageNameFor(uint16_t langId);
// the user's language, read from the thread locale once (Windows only)
std::string GetUserLanguageName();

}  // namespace SLangId
