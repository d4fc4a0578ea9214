#include <windows.h>

#include "ui/SLangId.h"

namespace SLangId {

std::string GetUserLanguageName() {
    // read once: the thread locale does not change under a running setup
    static const LANGID lang = LANGIDFROMLCID(GetThreadLocale());
    return LanguageNameFor(lang);
}

}  // namespace SLangId
