// Self-delimited lists: a string whose first character is its delimiter and
// which ends with that delimiter, e.g. "|a|b|c|". Items are counted from 0.
// All operations are pure functions on strings and never fail: a malformed
// list or an out-of-range index yields the documented default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DelimitedList {
public:
    DelimitedList() = delete;

    static int Count(const std::string& list);
    // index -1 means the last item; empty or missing items give dflt
    static std::string GetItem(const std::string& list, int index, const std::string& dflt = "");
    static int64_t GetItemInt(const std::string& list, int index, int64_t dflt);
    static int IndexOf(const std::string& list, const std::string& item, int dflt, bool prefix);
    static bool Contains(const std::string& list, const std::string& item, bool trim, bool caseBlind);
    static std::string GetValue(const std::string& list, const std::string& name, bool squeeze,
                                const std::string& valueIfEmpty, const std::string& valueIfMissing);
    static std::string GetNames(const std::string& list);
    static std::string GetValues(const std::string& list);
    static void SplitPairs(const std::string& list, std::string& names, std::string& values);
    static std::string JoinPairs(const std::string& names, const std::string& values, bool trimEmpty);
    // SetItem leaves the list unchanged for an index below 0
    static std::string SetItem(const std::string& list, int index, const std::string& value);
    // strings[0..lastIndex]
    static std::string FromArray(const std::vector<std::string>& strings, int lastIndex, bool unique);
    static std::string ReverseList(const std::string& list);
    static std::string UniqueItems(const std::string& list);
    static std::string TrimEmptyItems(const std::string& list, bool fromEnd, bool fromStart);
};
