// Language names by the primary language number of the user's locale. The
// lookup is a plain substring test over the table in its order, so the order
// of the items decides ties (CROATIAN before SERBIAN for 26) and numbers that
// only occur inside a full identifier (52 in 2052) still find their item.
#include "ui/SLangId.h"

#include "util/DelimitedList.h"
#include "util/UtilsText.h"

namespace SLangId {

const char* const LanguageNameTable =
    "|AFRIKAANS    = 54|ALBANIAN     = 28|ARABIC       = 01|BASQUE       = 45"
    "|BELARUSIAN   = 35|BULGARIAN    = 02|CATALAN      = 03|CHINESE      = 04"
    "|CROATIAN     = 26|CZECH        = 05|DANISH       = 06|DUTCH        = 19"
    "|ENGLISH      = 09|ESTONIAN     = 37|FAEROESE     = 56|FARSI        = 41"
    "|FINNISH      = 11|FRENCH       = 12|GERMAN       = 07|GREEK        = 08"
    "|HEBREW       = 13|HUNGARIAN    = 14|ICELANDIC    = 15|INDONESIAN   = 33"
    "|ITALIAN      = 16|JAPANESE     = 17|KOREAN       = 18|LATVIAN      = 38"
    "|LITHUANIAN   = 39|NORWEGIAN    = 20|POLISH       = 21|PORTUGUESE   = 22"
    "|ROMANIAN     = 24|RUSSIAN      = 25|SERBIAN      = 26|SLOVAK       = 27"
    "|SLOVENIAN    = 36|SPANISH      = 10|SWEDISH      = 29|THAI         = 30"
    "|TURKISH      = 31|UKRAINIAN    = 34|VIETNAMESE   = 42"
    "|CHINESE(SIMPLIFIED)  = 2052|CHINESE(TRADITIONAL) = 1028"
    "|DUTCH(FLEMISH)       = 2067|DUTCH(STANDARD)      = 1043"
    "|PORTUGUESE(PORTUGAL) = 2070|PORTUGUESE(BRAZIL)   = 1046"
    "|SERBIAN(LATIN)       = 2074|SERBIAN(CYRILIC)     = 3098|";

std::string LanguageNameFor(uint16_t langId) {
    // the primary language sits in the low 10 bits; a locale without a
    // language identifier counts as English
    const int primary = langId == 0 ? 9 : (langId & 0x3FF);
    const std::string digits = Utils::ZeroPad(static_cast<int64_t>(primary), 2);
    const std::string table = LanguageNameTable;
    const int count = DelimitedList::Count(table);
    for (int index = 0; index < count; ++index) {
        const std::string item = DelimitedList::GetItem(table, index, "");
        if (item.find(digits) != std::string::npos) {
            return Utils::Trim(item.substr(0, item.find('=')));
        }
    }
    return std::string();
}

}  // namespace SLangId
