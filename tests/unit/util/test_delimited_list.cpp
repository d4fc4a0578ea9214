// Self-delimited lists.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "util/DelimitedList.h"

namespace {

// A one-byte string holding NUL; a string literal would end before it, so it is built from a count
// and a char.
const std::string kNul(1, '\0');

// Builds a string of the given length so that embedded NULs survive, which the const char*
// constructor would cut at.
std::string S(const char* text, std::size_t length) { return std::string(text, length); }

}  // namespace

// --- Count and GetItem ------------------------------------------------------

struct CountCase {
    std::string list;
    int expected;
};

// The first character is the delimiter, and items are counted only when the last character repeats
// it in a list of at least two characters. So "|a|b" counts 0, "||" has one empty item, and "aa"
// has one empty item with 'a' as delimiter. Any byte can delimit, NUL and 0xFF included. "*a|b*"
// holds one item because '|' is plain text there.
TEST(DelimitedList, CountTable) {
    const CountCase kCases[] = {{"|a|b|c|", 3},
                                {"|a|b", 0},
                                {"|", 0},
                                {"||", 1},
                                {"", 0},
                                {kNul, 0},
                                {kNul + kNul, 1},
                                {S("\0a\0b\0", 5), 2},
                                {"*a|b*", 1},
                                {"a", 0},
                                {"aa", 1},
                                {"|||||", 4},
                                {"\xFF"
                                 "x\xFF",
                                 1}};
    for (const CountCase& c : kCases) EXPECT_EQ(DelimitedList::Count(c.list), c.expected) << c.list;
}

struct GetItemCase {
    std::string list;
    int index;
    std::string dflt;
    std::string expected;
};

// Index -1 picks the last item of a closed list; every other out-of-range index, and every empty
// item, yields the default. An item closed by a delimiter stays readable in a list whose end is
// open, as "|a|b" at 0 shows, while its open tail "b" does not.
TEST(DelimitedList, GetItemTable) {
    const GetItemCase kCases[] = {{"|a||c|", 1, "x", "x"},  // empty item gives the default
                                  {"|a|b|c|", -1, "", "c"},
                                  {"|a|b", 1, "x", "x"},  // not closed
                                  {"|a|b", 0, "x", "a"},  // closed, even though the list is not
                                  {"|a|b|c|", 0, "", "a"},
                                  {"|a|b|c|", 2, "", "c"},
                                  {"|a|b|c|", 3, "x", "x"},
                                  {"|a|b|c|", -2, "x", "x"},
                                  {"|a|b|c|", INT32_MIN, "x", "x"},
                                  {"|a|b|c|", INT32_MAX, "x", "x"},
                                  {"|a|b", -1, "x", "x"},
                                  {"", 0, "x", "x"},
                                  {"", -1, "x", "x"},
                                  {"|", 0, "x", "x"},
                                  {"|", -1, "x", "x"},
                                  {"||", 0, "x", "x"},
                                  {kNul, 0, "x", "x"},
                                  {S("\0a b\0c\0", 7), 1, "", "c"},
                                  {"*a|b*c*", 0, "", "a|b"},
                                  {"|&OK|&Cancel|&Yes|", 1, "", "&Cancel"}};
    for (const GetItemCase& c : kCases)
        EXPECT_EQ(DelimitedList::GetItem(c.list, c.index, c.dflt), c.expected) << c.list << " [" << c.index << "]";
}

// Blanks around the number are allowed, and INT64_MAX still reads exactly. A non-number, an empty
// item or a decimal fraction gives the default. Index -1 reaches "1.5", so it gives the default
// too.
TEST(DelimitedList, GetItemIntReadsSignedDecimals) {
    const std::string list = "|12| -7 |x|9223372036854775807||1.5|";
    EXPECT_EQ(DelimitedList::GetItemInt(list, 0, -1), 12);
    EXPECT_EQ(DelimitedList::GetItemInt(list, 1, -1), -7);
    EXPECT_EQ(DelimitedList::GetItemInt(list, 2, -1), -1);
    EXPECT_EQ(DelimitedList::GetItemInt(list, 3, -1), INT64_MAX);
    EXPECT_EQ(DelimitedList::GetItemInt(list, 4, -1), -1);
    EXPECT_EQ(DelimitedList::GetItemInt(list, 5, -1), -1);
    EXPECT_EQ(DelimitedList::GetItemInt(list, 6, -1), -1);
    EXPECT_EQ(DelimitedList::GetItemInt(list, -1, -1), -1);  // last item is "1.5"
}

// --- searching ---------------------------------------------------------------

struct IndexOfCase {
    std::string list;
    std::string item;
    bool prefix;
    int expected;  // -1 is the default passed in
};

// Matching ignores case, and with prefix set an item only has to start with the search text. Text
// that does not match as given is tried again trimmed. The list is trimmed before its first
// character is taken as the delimiter, and an empty or blank list finds nothing.
TEST(DelimitedList, IndexOfTable) {
    const IndexOfCase kCases[] = {IndexOfCase{"|OK|Cancel|", "cancel", false, 1},
                                  IndexOfCase{"|OK|Cancel|", "ok", false, 0},
                                  IndexOfCase{"|OK|Cancel|", "can", false, -1},
                                  IndexOfCase{"|OK|Cancel|", "can", true, 1},
                                  IndexOfCase{"|OK|Cancel|", " cancel ", false, 1},  // retried trimmed
                                  IndexOfCase{"  |a|b|c|  ", "c", false, 2},         // list trimmed
                                  IndexOfCase{"|a|b|c|", "d", true, -1},
                                  IndexOfCase{"|a| b|c|", " b", false, 1},
                                  IndexOfCase{"|Eng=1|Deu=2|Fra=3|", "fra=", true, 2},
                                  IndexOfCase{"", "a", false, -1},
                                  IndexOfCase{"   ", "a", false, -1},
                                  IndexOfCase{"|a|b|", "B", false, 1}};
    for (const IndexOfCase& c : kCases) {
        EXPECT_EQ(DelimitedList::IndexOf(c.list, c.item, -1, c.prefix), c.expected) << c.list << " / " << c.item;
    }
}

// The third argument trims both list and item, the fourth ignores case, and only whole items
// match. Untrimmed, " |a|Bc|d| " has a blank as its delimiter, so "d" is not an item there. An
// empty search text is never found, even beside an empty item.
TEST(DelimitedList, Contains) {
    EXPECT_TRUE(DelimitedList::Contains("|a|Bc|d|", "Bc", false, false));
    EXPECT_FALSE(DelimitedList::Contains("|a|Bc|d|", "bc", false, false));
    EXPECT_TRUE(DelimitedList::Contains("|a|Bc|d|", "bc", false, true));
    EXPECT_FALSE(DelimitedList::Contains("|a|Bc|d|", "B", false, true));  // whole items only
    EXPECT_TRUE(DelimitedList::Contains(" |a|Bc|d| ", " d ", true, false));
    EXPECT_FALSE(DelimitedList::Contains(" |a|Bc|d| ", "d", false, false));  // first character is a blank
    EXPECT_FALSE(DelimitedList::Contains("|a||d|", "", false, false));
    EXPECT_FALSE(DelimitedList::Contains("", "a", false, false));
}

// --- name=value items ---------------------------------------------------------

struct GetValueCase {
    std::string list;
    std::string name;
    bool squeeze;
    std::string expected;  // value-if-empty is "<empty>", value-if-missing "?"
};

// A name matches at the start of an item, case aside, and the value is everything after the first
// "=" following it; a name already ending in "=" is not doubled. With squeeze, blanks before "="
// are forgiven in every item; without it, only in the first. A list of two characters or fewer, or
// one left open, reports the name as missing.
TEST(DelimitedList, GetValueTable) {
    const GetValueCase kCases[] = {GetValueCase{"|Name = Ann|", "NAME", true, " Ann"},
                                   GetValueCase{"|Name = Ann|", "Age", true, "?"},
                                   GetValueCase{"|Name=Ann|Age=7|", "age", false, "7"},
                                   GetValueCase{"|Name=Ann|Age=|", "Age", false, "<empty>"},
                                   GetValueCase{"|Name=Ann|Age=7|", "Age=", false, "7"},  // name already ends with "="
                                   GetValueCase{"|a=1|==2|", "=", false, "2"},            // the name "=" itself
                                   GetValueCase{"|a=1|=x|", "", false, "x"},
                                   GetValueCase{"|Nick=Al|Name=Bo|", "name", false, "Bo"},  // the key starts an item
                                   GetValueCase{"|xName=Al|", "name", false, "?"},
                                   GetValueCase{"|a  =1|b  =2|", "b", true, "2"},   // squeeze removes every blank run
                                   GetValueCase{"|a  =1|b  =2|", "a", false, "1"},  // without it only the first
                                   GetValueCase{"|a  =1|b  =2|", "b", false, "?"},
                                   GetValueCase{"|a=1=2|", "a", false, "1=2"},
                                   GetValueCase{"|a=1", "a", false, "?"},  // not closed
                                   GetValueCase{"||", "", false, "?"},     // needs more than two characters
                                   GetValueCase{"", "a", false, "?"},
                                   GetValueCase{"|", "a", false, "?"},
                                   GetValueCase{S("\1/A=1\1B=two\1", 12), "b", true, "two"}};
    for (const GetValueCase& c : kCases) {
        EXPECT_EQ(DelimitedList::GetValue(c.list, c.name, c.squeeze, "<empty>", "?"), c.expected) << c.list << " / " << c.name;
    }
}

// Each item splits at its first "=": "b" gives an empty name and value, "=c" an empty name,
// "d=e=f" the value "e=f". SplitPairs picks for each output a delimiter absent from its items, so
// values holding '|' use '*'. An open list leaves both outputs empty.
TEST(DelimitedList, NamesAndValues) {
    const std::string list = "|a=1|b|=c|d=e=f|";
    EXPECT_EQ(DelimitedList::GetNames(list), "|a|||d|");
    EXPECT_EQ(DelimitedList::GetValues(list), "|1||c|e=f|");
    std::string names;
    std::string values;
    DelimitedList::SplitPairs("*x=1|2*y=3*", names, values);
    EXPECT_EQ(names, "|x|y|");
    EXPECT_EQ(values, "*1|2*3*");  // a value holding "|" gets another delimiter
    DelimitedList::SplitPairs("|a=1|b", names, values);
    EXPECT_EQ(names, "");
    EXPECT_EQ(values, "");
}

// Pairs line up by index, and the longer list sets the count, with its partner's missing items
// read as empty. With the third argument set, pairs whose name and value are both empty are
// dropped, and a list of only such pairs becomes "".
TEST(DelimitedList, JoinPairs) {
    EXPECT_EQ(DelimitedList::JoinPairs("|a|b|", "|1|2|", false), "|a=1|b=2|");
    EXPECT_EQ(DelimitedList::JoinPairs("|a|b|c|", "|1|", false), "|a=1|b=|c=|");
    EXPECT_EQ(DelimitedList::JoinPairs("|a|", "|1|2|", false), "|a=1|=2|");
    EXPECT_EQ(DelimitedList::JoinPairs("|a|b|||", "|1|||", false), "|a=1|b=|=|=|");
    EXPECT_EQ(DelimitedList::JoinPairs("|a|b|||", "|1|||", true), "|a=1|b=|");
    EXPECT_EQ(DelimitedList::JoinPairs("|x|", "*1|2*", false), "*x=1|2*");
    EXPECT_EQ(DelimitedList::JoinPairs("", "", false), "");
    EXPECT_EQ(DelimitedList::JoinPairs("|||", "", true), "");
}

// --- building lists -----------------------------------------------------------

TEST(DelimitedList, SetItem) {
    // Setting past the end pads with empty items. When the new value holds the current delimiter,
    // the list is rewritten with a free one: '|', then '*', then '~' in these cases. A negative
    // index leaves the list as it was. A lone NUL is treated as an empty list, so index 1 gets one
    // empty item before it.
    EXPECT_EQ(DelimitedList::SetItem("|a|b|", 3, "x|y"), "*a*b**x|y*");
    EXPECT_EQ(DelimitedList::SetItem("|a|b|", 1, "x"), "|a|x|");
    EXPECT_EQ(DelimitedList::SetItem("|a|b|", 2, "x"), "|a|b|x|");
    EXPECT_EQ(DelimitedList::SetItem("*a*b*", 0, "x|y"), "*x|y*b*");  // delimiter kept when free
    EXPECT_EQ(DelimitedList::SetItem("", 0, "x"), "|x|");
    EXPECT_EQ(DelimitedList::SetItem(kNul, 1, "x"), "||x|");
    EXPECT_EQ(DelimitedList::SetItem("", 0, "|*"), "~|*~");
    EXPECT_EQ(DelimitedList::SetItem("|a|", 0, ""), "||");
    EXPECT_EQ(DelimitedList::SetItem("|a|", -1, "x"), "|a|");
    EXPECT_EQ(DelimitedList::SetItem("|a|", -5, "x"), "|a|");
}

// The second argument is the last index taken, clipped to the array. Both -1 and an empty array
// give "", while one empty string still makes "||". With unique set, items equal after trimming
// and ignoring case appear once and empty ones vanish. When the text holds every delimiter
// candidate, NUL delimits the result.
TEST(DelimitedList, FromArray) {
    EXPECT_EQ(DelimitedList::FromArray({"a", "b"}, 1, false), "|a|b|");
    EXPECT_EQ(DelimitedList::FromArray({"a|", "b"}, 1, false), "*a|*b*");
    EXPECT_EQ(DelimitedList::FromArray({"a", "b", "c"}, 0, false), "|a|");
    EXPECT_EQ(DelimitedList::FromArray({"a", "b"}, 99, false), "|a|b|");  // last index past the end
    EXPECT_EQ(DelimitedList::FromArray({"a", "b"}, -1, false), "");
    EXPECT_EQ(DelimitedList::FromArray({}, 3, false), "");
    EXPECT_EQ(DelimitedList::FromArray({""}, 0, false), "||");
    EXPECT_EQ(DelimitedList::FromArray({"a", "A", " a", "b", ""}, 4, true), "|a|b|");
    EXPECT_EQ(DelimitedList::FromArray({"|*~^!@#$&\xFF"}, 0, false), S("\0|*~^!@#$&\xFF\0", 12));  // every candidate taken
}

// Reversal keeps the delimiter and leaves an open list untouched. UniqueItems keeps the first
// spelling of each item, ignoring case and surrounding blanks, and drops empties, so an all-empty
// list becomes "". In TrimEmptyItems the first flag removes empty items at the end and the second
// those at the start. With either flag set, a list of only empty items becomes "".
TEST(DelimitedList, ReverseUniqueTrim) {
    EXPECT_EQ(DelimitedList::ReverseList("|a|b||c|"), "|c||b|a|");
    EXPECT_EQ(DelimitedList::ReverseList("*x*"), "*x*");
    EXPECT_EQ(DelimitedList::ReverseList("|a|b"), "|a|b");
    EXPECT_EQ(DelimitedList::UniqueItems("|a|A| a|b||"), "|a|b|");
    EXPECT_EQ(DelimitedList::UniqueItems("*B*b*a*"), "*B*a*");
    EXPECT_EQ(DelimitedList::UniqueItems("|||"), "");
    EXPECT_EQ(DelimitedList::UniqueItems(""), "");
    EXPECT_EQ(DelimitedList::TrimEmptyItems("|||a||b|||", true, false), "|||a||b|");
    EXPECT_EQ(DelimitedList::TrimEmptyItems("|||a||b|||", false, true), "|a||b|||");
    EXPECT_EQ(DelimitedList::TrimEmptyItems("|||a||b|||", true, true), "|a||b|");
    EXPECT_EQ(DelimitedList::TrimEmptyItems("|||a||b|||", false, false), "|||a||b|||");
    EXPECT_EQ(DelimitedList::TrimEmptyItems("||||", true, true), "");
    EXPECT_EQ(DelimitedList::TrimEmptyItems("||||", true, false), "");
    EXPECT_EQ(DelimitedList::TrimEmptyItems("", true, true), "");
}

// --- robustness ---------------------------------------------------------------

namespace {

// Short strings over a small alphabet, so that delimiters, blanks, "=" and
// NULs meet often.
std::string RandomText(std::mt19937& rng, std::size_t maxLength) {
    // A char array without a terminator, so sizeof counts exactly the twelve symbols and '\0' is
    // an ordinary pick.
    static const char kAlphabet[] = {'|', '*', 'a', 'B', ' ', '=', '\0', '\xFF', '~', '1', '-', '\t'};
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 1);
    std::string s(length(rng), ' ');
    for (char& c : s) c = kAlphabet[pick(rng)];
    return s;
}

// Mostly well-formed lists, sometimes broken ones.
std::string RandomList(std::mt19937& rng) {
    std::string s = RandomText(rng, 12);
    // One round in four returns the raw text, which seldom starts and ends with the same byte; the
    // rest wrap it in a delimiter.
    const int shape = static_cast<int>(rng() % 4);
    if (shape == 0) return s;
    // Indexing a literal with an embedded NUL reaches all four choices, '\0' and 'a' included.
    // Since 'a' is also in the alphabet, such lists may hold extra delimiters inside.
    const char d = "|*\0a"[rng() % 4];
    return std::string(1, d) + s + std::string(1, d);
}

// Reference splitter: every later byte equal to the first closes an item, and text after the last
// one is ignored. It returns closed items even for an open list, e.g. "|a|b" gives {"a"}, matching
// what GetItem reads there, while Count reports 0.
std::vector<std::string> ClosedItems(const std::string& list) {
    std::vector<std::string> items;
    if (list.empty()) return items;
    std::size_t start = 1;
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (list[i] == list[0]) {
            items.push_back(list.substr(start, i - start));
            start = i + 1;
        }
    }
    return items;
}

// Checks one list against ClosedItems and against identities between operations. ASSERT ends only
// this helper, so the caller tests HasFatalFailure. It also draws from rng, so adding or removing
// draws here changes every later list of the run.
void CheckInvariants(const std::string& list, std::mt19937& rng) {
    const int count = DelimitedList::Count(list);
    ASSERT_GE(count, 0);
    const std::vector<std::string> closed = ClosedItems(list);
    const bool wellFormed = list.size() >= 2 && list.front() == list.back();
    // Count must be 0 for an open list, even where ClosedItems finds items.
    ASSERT_EQ(count, wellFormed ? static_cast<int>(closed.size()) : 0);
    for (int i = 0; i < static_cast<int>(closed.size()); ++i) {
        const std::string expected =
            closed[static_cast<std::size_t>(i)].empty() ? "<d>" : closed[static_cast<std::size_t>(i)];
        ASSERT_EQ(DelimitedList::GetItem(list, i, "<d>"), expected);
    }
    // One past the last closed item has nothing to read, and -2 is never a valid index.
    ASSERT_EQ(DelimitedList::GetItem(list, static_cast<int>(closed.size()), "<d>"), "<d>");
    ASSERT_EQ(DelimitedList::GetItem(list, -1, "<d>"), count > 0 ? DelimitedList::GetItem(list, count - 1, "<d>") : "<d>");
    ASSERT_EQ(DelimitedList::GetItem(list, -2, "<d>"), "<d>");

    // Lookups agree with the items as split above. Case is folded here for
    // ASCII only; the alphabet has no other letters.
    const auto fold = [](std::string t) {
        for (char& c : t)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return t;
    };
    // A short random probe, used both as a search text and as a name.
    const std::string text = RandomText(rng, 4);
    ASSERT_EQ(DelimitedList::GetItemInt(list, static_cast<int>(closed.size()), -7), -7);
    if (wellFormed) {
        const char d = list[0];
        // Text holding the delimiter would span items, so only delimiter-free text is checked for
        // exact membership.
        if (!text.empty() && text.find(d) == std::string::npos) {
            const bool isItem = std::find(closed.begin(), closed.end(), text) != closed.end();
            ASSERT_EQ(DelimitedList::Contains(list, text, false, false), isItem);
        }
        for (int i = 0; i < static_cast<int>(closed.size()); ++i) {
            const std::string& item = closed[static_cast<std::size_t>(i)];
            if (item.empty()) continue;
            ASSERT_TRUE(DelimitedList::Contains(list, item, false, false)) << i;
            ASSERT_TRUE(DelimitedList::Contains(list, item, false, true)) << i;
            // Only digit runs of at most 12 are compared, which keeps std::stoll in range and
            // clear of the signs and blanks the parser also accepts.
            if (item.size() <= 12 && item.find_first_not_of("0123456789") == std::string::npos) {
                ASSERT_EQ(DelimitedList::GetItemInt(list, i, -7), std::stoll(item)) << i;
            }
            // Skipped for delimiters at or below a blank, which trimming the list in IndexOf can
            // strip, and for 'a'.
            if (d > ' ' && d != 'a') {
                // The search below ends because item itself is in closed; it finds the first
                // case-folded match, which IndexOf must return.
                int first = 0;
                while (fold(closed[static_cast<std::size_t>(first)]) != fold(item)) ++first;
                ASSERT_EQ(DelimitedList::IndexOf(list, item, -1, false), first) << i;
            }
        }
        // name=value items, on a list without blanks (blanks before "=" are
        // dropped first) whose delimiter is not "=" itself (its items cannot
        // hold a name=value pair)
        const std::string name = text;
        // These conditions keep the reference simple. Without blanks, squeezing has nothing to do,
        // and a name free of delimiter, blank and "=" makes "name=" a plain prefix test.
        if (d != 'a' && d != '=' && list.find(' ') == std::string::npos && !name.empty() &&
            name.find_first_of(std::string(1, d) + " =") == std::string::npos) {
            std::string expected = "<missing>";
            const std::string key = fold(name + "=");
            for (const std::string& item : closed) {
                if (fold(item.substr(0, key.size())) == key) {
                    expected = item.size() == key.size() ? "<empty>" : item.substr(key.size());
                    break;
                }
            }
            // Mirrors GetValue's rule that a list of two bytes or fewer never yields a value.
            if (list.size() <= 2) expected = "<missing>";
            ASSERT_EQ(DelimitedList::GetValue(list, name, false, "<empty>", "<missing>"), expected)
                << "name " << testing::PrintToString(name) << " list " << testing::PrintToString(list);
        }
    }

    if (wellFormed) {
        // Reversing twice restores a closed list byte for byte. Deduplication can only shrink the
        // count, trimmed lists start and end with a non-empty item, and SplitPairs keeps one name
        // and one value per item.
        ASSERT_EQ(DelimitedList::ReverseList(DelimitedList::ReverseList(list)), list);
        const std::string unique = DelimitedList::UniqueItems(list);
        ASSERT_LE(DelimitedList::Count(unique), count);
        const std::string trimmed = DelimitedList::TrimEmptyItems(list, true, true);
        if (!trimmed.empty()) {
            ASSERT_FALSE(ClosedItems(trimmed).front().empty());
            ASSERT_FALSE(ClosedItems(trimmed).back().empty());
        }
        std::string names;
        std::string values;
        DelimitedList::SplitPairs(list, names, values);
        ASSERT_EQ(DelimitedList::Count(names), count);
        ASSERT_EQ(DelimitedList::Count(values), count);
    }

    // SetItem puts the value where GetItem finds it and keeps the others
    const int index = static_cast<int>(rng() % 6);
    const std::string value = RandomText(rng, 4);
    const std::string set = DelimitedList::SetItem(list, index, value);
    ASSERT_EQ(DelimitedList::GetItem(set, index, "<d>"), value.empty() ? "<d>" : value) << "set";
    // An open list counts as empty here, so setting into it gives exactly index + 1 items.
    ASSERT_EQ(DelimitedList::Count(set), std::max(index + 1, wellFormed ? count : 0));
    if (wellFormed) {
        for (int i = 0; i < count; ++i) {
            if (i != index) {
                ASSERT_EQ(DelimitedList::GetItem(set, i, "<d>"), DelimitedList::GetItem(list, i, "<d>"));
            }
        }
    }
}

}  // namespace

// The seed is fixed, so a failing round repeats on every run. The loop stops at the first fatal
// failure and names the round and the list size.
TEST(DelimitedListRobustness, RandomListsKeepInvariants) {
    std::mt19937 rng(20260308);
    for (int round = 0; round < 20000; ++round) {
        const std::string list = RandomList(rng);
        CheckInvariants(list, rng);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "round " << round << " list of " << list.size() << " bytes";
            return;
        }
    }
}

// Lists built from random strings, some holding delimiter candidates or NULs, must read back item
// by item. last runs from -1 to 6, so both clipping and the empty result are hit.
TEST(DelimitedListRobustness, FromArrayRoundTrips) {
    std::mt19937 rng(77);
    for (int round = 0; round < 5000; ++round) {
        std::vector<std::string> strings(rng() % 6);
        for (std::string& s : strings) s = RandomText(rng, 5);
        const int last = static_cast<int>(rng() % 8) - 1;
        const std::string list = DelimitedList::FromArray(strings, last, false);
        // For example, last 6 with 3 strings gives 3, and last -1 gives 0.
        const int taken = std::min(last + 1, static_cast<int>(strings.size()));
        ASSERT_EQ(DelimitedList::Count(list), std::max(taken, 0)) << "round " << round;
        for (int i = 0; i < taken; ++i) {
            const std::string& s = strings[static_cast<std::size_t>(i)];
            ASSERT_EQ(DelimitedList::GetItem(list, i, "<d>"), s.empty() ? "<d>" : s) << "round " << round << " item " << i;
        }
        const std::string unique = DelimitedList::FromArray(strings, last, true);
        // A list built with unique set must already be free of duplicates under UniqueItems' own
        // rule.
        ASSERT_EQ(DelimitedList::UniqueItems(unique), unique);
        // Joining a list with itself pairs each item with its twin, so the count is unchanged.
        const std::string joined = DelimitedList::JoinPairs(list, list, false);
        ASSERT_EQ(DelimitedList::Count(joined), std::max(taken, 0));
    }
}
