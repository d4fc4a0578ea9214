// Self-delimited lists. Every operation works on a copy and checks each index
// against the string's length, so any byte string is a valid argument.
#include "util/DelimitedList.h"

#include <algorithm>
#include <cstddef>

#include "util/UtilsText.h"

namespace {

// Delimiters a built list may get, in order of preference.
const char kCandidates[] = {'|', '*', '~', '^', '!', '@', '#', '$', '&', static_cast<char>(0xFF)};
// The delimiter of last resort, used when every candidate occurs in some item.
constexpr char kWorkDelimiter = '\0';

// The first and last characters must match, so an empty or one-character string is never a list:
// "|a|b|" is well-formed, "|a|b" is not.
bool IsWellFormed(const std::string& list) { return list.size() >= 2 && list.back() == list.front(); }

// The items of a well-formed list; none for anything else.
std::vector<std::string> Items(const std::string& list) {
    std::vector<std::string> items;
    if (!IsWellFormed(list)) return items;
    const char d = list[0];
    std::size_t start = 1;
    // Example: "|a||b|" gives the items "a", "" and "b".
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (list[i] == d) {
            items.push_back(list.substr(start, i - start));
            start = i + 1;
        }
    }
    return items;
}

// Example: "a" and "b" with '|' give "|a|b|"; no items give an empty string, which is not a list.
std::string Join(const std::vector<std::string>& items, char d) {
    if (items.empty()) return std::string();
    std::string r(1, d);
    for (const std::string& item : items) {
        r += item;
        r += d;
    }
    return r;
}

bool AnyContains(const std::vector<std::string>& items, char c) {
    for (const std::string& item : items)
        if (item.find(c) != std::string::npos) return true;
    return false;
}

// A new list of the items with the first candidate delimiter that no item
// holds; NUL when every candidate occurs (a NUL inside an item is never
// taken for a delimiter).
std::string Build(const std::vector<std::string>& items) {
    if (items.empty()) return std::string();
    // Example: the items "a|b" and "c" skip '|' and give "*a|b*c*".
    for (char c : kCandidates)
        if (!AnyContains(items, c)) return Join(items, c);
    return Join(items, kWorkDelimiter);
}

// The items with a preferred delimiter, or a chosen one when an item holds it.
std::string BuildWith(const std::vector<std::string>& items, char d) {
    // The caller's delimiter is kept unless some item holds it.
    return AnyContains(items, d) ? Build(items) : Join(items, d);
}

// Example: five strings with lastIndex 2 give the first three; a lastIndex past the end takes them
// all.
std::vector<std::string> FirstStrings(const std::vector<std::string>& strings, int lastIndex) {
    if (lastIndex < 0 || strings.empty()) return {};
    const std::size_t n = std::min(strings.size(), static_cast<std::size_t>(lastIndex) + 1);
    return std::vector<std::string>(strings.begin(), strings.begin() + static_cast<std::ptrdiff_t>(n));
}

// An item without '=' has an empty name, and also an empty value in TextAfterEquals.
std::string TextBeforeEquals(const std::string& item) {
    const std::size_t at = item.find('=');
    return at == std::string::npos ? std::string() : item.substr(0, at);
}

std::string TextAfterEquals(const std::string& item) {
    const std::size_t at = item.find('=');
    return at == std::string::npos ? std::string() : item.substr(at + 1);
}

}  // namespace

// Counts the delimiters after the first character: "|a|b|" has two items.
int DelimitedList::Count(const std::string& list) {
    if (!IsWellFormed(list)) return 0;
    return static_cast<int>(std::count(list.begin() + 1, list.end(), list[0]));
}

std::string DelimitedList::GetItem(const std::string& list, int index, const std::string& dflt) {
    // -1 picks the last item.
    if (index == -1) index = Count(list) - 1;
    // An empty item gives the default too; "|a|b" gives "a" for index 0 but the default for 1.
    if (index < 0 || list.empty()) return dflt;
    // An item needs its closing delimiter; the list need not end with one.
    const char d = list[0];
    int counter = -1;
    std::size_t prev = 0;
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (list[i] != d) continue;
        if (++counter == index) {
            const std::string item = list.substr(prev + 1, i - prev - 1);
            return item.empty() ? dflt : item;
        }
        prev = i;
    }
    return dflt;
}

int64_t DelimitedList::GetItemInt(const std::string& list, int index, int64_t dflt) {
    return Utils::StrToInt64Def(GetItem(list, index, ""), dflt);
}

// The list is trimmed and upper-cased. With prefix, an item only has to start with the wanted
// text. Example: "|AB|CD|" and "c" with prefix look for "|C", found at 3; one delimiter lies in
// positions 1 to 3, so the index is 1.
int DelimitedList::IndexOf(const std::string& list, const std::string& item, int dflt, bool prefix) {
    const std::string text = Utils::UpperCase(Utils::Trim(list));
    if (text.empty()) return dflt;
    const std::string d(1, text[0]);
    std::string wanted = Utils::UpperCase(item);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string key = prefix ? d + wanted : d + wanted + d;
        const std::size_t at = text.find(key);
        if (at != std::string::npos) {
            // the matched item's index: delimiters after the first character
            // up to the one that opens the match
            return static_cast<int>(std::count(text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(at) + 1, d[0]));
        }
        // A second try with the wanted text trimmed, made only when trimming changes it.
        const std::string trimmed = Utils::Trim(wanted);
        if (trimmed == wanted) break;
        wanted = trimmed;
    }
    return dflt;
}

// Matches whole items only: "|ab|abc|" contains "abc" but not "b".
bool DelimitedList::Contains(const std::string& list, const std::string& item, bool trim, bool caseBlind) {
    std::string text = trim ? Utils::Trim(list) : list;
    std::string wanted = trim ? Utils::Trim(item) : item;
    if (text.empty() || wanted.empty()) return false;
    if (caseBlind) {
        text = Utils::UpperCase(text);
        wanted = Utils::UpperCase(wanted);
    }
    const std::string d(1, text[0]);
    return text.find(d + wanted + d) != std::string::npos;
}

// A list needs at least three characters and matching ends. PosCI's result is used as a 1-based
// position, with 0 for no match.
std::string DelimitedList::GetValue(const std::string& list, const std::string& name, bool squeeze,
                          const std::string& valueIfEmpty, const std::string& valueIfMissing) {
    if (list.size() <= 2 || list.back() != list.front()) return valueIfMissing;
    const char d = list[0];
    std::string key(1, d);
    key += name;
    // A name that already ends in '=' gets no second one; only the name "=" itself does.
    if (name == "=" || name.empty() || name.back() != '=') key += '=';
    std::string text = list;
    if (text.find(' ') != std::string::npos) {
        if (squeeze) {
            // Example: "|Size = 5|" becomes "|Size= 5|", and the name "size" returns " 5" with its
            // leading blank.
            text = Utils::ReplaceRepeated(text, " =", "=");
        } else {
            // Without squeeze only the first " =" is changed: all blanks before that '=' are
            // removed.
            const std::size_t at = text.find(" =");
            if (at != std::string::npos) {
                std::size_t start = at;
                while (start > 0 && text[start - 1] == ' ') --start;
                text.erase(start, at + 1 - start);
            }
        }
    }
    const int pos = Utils::PosCI(key, text);
    if (pos == 0) return valueIfMissing;
    // The value runs from just after the key to the next delimiter, or to the end of the text.
    const std::size_t from = static_cast<std::size_t>(pos - 1) + key.size();
    const std::size_t end = text.find(d, from);
    const std::string value = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    return value.empty() ? valueIfEmpty : value;
}

std::string DelimitedList::GetNames(const std::string& list) {
    std::vector<std::string> items = Items(list);
    for (std::string& item : items) item = TextBeforeEquals(item);
    // Build chooses the delimiter anew, so the result's delimiter can differ from the input's.
    return Build(items);
}

std::string DelimitedList::GetValues(const std::string& list) {
    std::vector<std::string> items = Items(list);
    for (std::string& item : items) item = TextAfterEquals(item);
    return Build(items);
}

void DelimitedList::SplitPairs(const std::string& list, std::string& names, std::string& values) {
    names = GetNames(list);
    values = GetValues(list);
}

// The shorter list is padded with empty strings: names "|a|b|" and values "|1|" give "|a=1|b=|".
std::string DelimitedList::JoinPairs(const std::string& names, const std::string& values, bool trimEmpty) {
    std::vector<std::string> n = Items(trimEmpty ? TrimEmptyItems(names, true, false) : names);
    std::vector<std::string> v = Items(trimEmpty ? TrimEmptyItems(values, true, false) : values);
    const std::size_t count = std::max(n.size(), v.size());
    n.resize(count);
    v.resize(count);
    std::vector<std::string> items(count);
    for (std::size_t i = 0; i < count; ++i) items[i] = n[i] + "=" + v[i];
    return Build(items);
}

std::string DelimitedList::SetItem(const std::string& list, int index, const std::string& value) {
    if (index < 0) return list;
    // An empty string or a lone NUL starts a new list with '|'.
    const bool empty = list.empty() || list == std::string(1, '\0');
    const std::string base = empty ? std::string("|") : list;
    std::vector<std::string> items = Items(base);
    // Setting past the end pads with empty items: index 2 with "x" on "|a|" gives "|a||x|".
    if (static_cast<std::size_t>(index) >= items.size()) items.resize(static_cast<std::size_t>(index) + 1);
    items[static_cast<std::size_t>(index)] = value;
    // When the new value holds the list's delimiter, Build picks another one for the whole list.
    return BuildWith(items, base[0]);
}

std::string DelimitedList::FromArray(const std::vector<std::string>& strings, int lastIndex, bool unique) {
    const std::string list = Build(FirstStrings(strings, lastIndex));
    return unique ? UniqueItems(list) : list;
}

// Keeps the delimiter; a list that is not well-formed comes back unchanged.
std::string DelimitedList::ReverseList(const std::string& list) {
    std::vector<std::string> items = Items(list);
    if (items.empty()) return list;
    std::reverse(items.begin(), items.end());
    return Join(items, list[0]);
}

// Of items that are equal after trimming and upper-casing, only the first is kept, in its own
// form, and empty items are dropped: "|a| A|b|" gives "|a|b|".
std::string DelimitedList::UniqueItems(const std::string& list) {
    const std::vector<std::string> items = Items(list);
    std::vector<std::string> kept;
    std::vector<std::string> keys;  // trimmed, upper-cased forms of the kept items
    for (const std::string& item : items) {
        if (item.empty()) continue;
        const std::string key = Utils::UpperCase(Utils::Trim(item));
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(key);
        kept.push_back(item);
    }
    return kept.empty() ? std::string() : Join(kept, list[0]);
}

// Example: "||a||" trimmed from the end gives "||a|"; when every item is removed the result is an
// empty string.
std::string DelimitedList::TrimEmptyItems(const std::string& list, bool fromEnd, bool fromStart) {
    std::vector<std::string> items = Items(list);
    if (items.empty()) return list;
    if (fromEnd)
        while (!items.empty() && items.back().empty()) items.pop_back();
    if (fromStart) {
        std::size_t n = 0;
        while (n < items.size() && items[n].empty()) ++n;
        items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return Join(items, list[0]);
}
