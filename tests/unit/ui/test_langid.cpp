#include <gtest/gtest.h>

#include <string>

#include "ui/SLangId.h"
#include "util/DelimitedList.h"

TEST(LangId, TableShape) {
    const std::string table = SLangId::LanguageNameTable;
    EXPECT_EQ(table.size(), 999u);
    EXPECT_EQ(DelimitedList::Count(table), 51);
    EXPECT_EQ(table.front(), '|');
    EXPECT_EQ(table.back(), '|');
    EXPECT_EQ(DelimitedList::GetItem(table, 0), "AFRIKAANS    = 54");
    EXPECT_EQ(DelimitedList::GetItem(table, 12), "ENGLISH      = 09");
    EXPECT_EQ(DelimitedList::GetItem(table, 42), "VIETNAMESE   = 42");
    EXPECT_EQ(DelimitedList::GetItem(table, 43), "CHINESE(SIMPLIFIED)  = 2052");
    EXPECT_EQ(DelimitedList::GetItem(table, -1), "SERBIAN(CYRILIC)     = 3098");
}

TEST(LangId, LookupByLanguageId) {
    struct Case {
        uint16_t langId;
        const char* name;
    };
    const Case cases[] = {
        {7, "GERMAN"},
        {9, "ENGLISH"},
        {0, "ENGLISH"},  // no identifier counts as English
        {1, "ARABIC"},
        {26, "CROATIAN"},  // wins over SERBIAN by table order
        {28, "ALBANIAN"},
        {43, "DUTCH(STANDARD)"},      // only inside 1043
        {52, "CHINESE(SIMPLIFIED)"},  // only inside 2052
        {98, "SERBIAN(CYRILIC)"},     // only inside 3098
        {99, ""},
        {0x0407, "GERMAN"},  // German (Germany): sublanguage bits are ignored
        {0x0807, "GERMAN"},  // German (Switzerland)
        {0x0809, "ENGLISH"},
        {0x041A, "CROATIAN"},
        {0x0C1A, "CROATIAN"},  // Serbian (Cyrillic) has primary 26 as well
        {0x0413, "DUTCH"},     // primary 19
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SLangId::LanguageNameFor(c.langId), c.name) << "langId " << c.langId;
    }
}
