/*
 * Builds and parses the package's pipe-delimited records. Each writer puts its fields at their
 * enum index in a vector, Join frames them as "|a|b|", and each reader pulls the same indexes back
 * through Item. The package record appends its optional items after the fixed five. The entry
 * header carries a size item only for solid streams and ends with a NUL.
 */
#include "setup/Records.h"

#include "util/DelimitedList.h"
#include "util/UtilsText.h"

namespace Records {

namespace {

// A "|" opens the text and another follows every item: {"a","b"} gives "|a|b|", and an empty list
// gives "|".
std::string Join(const std::vector<std::string>& items) {
    std::string text = "|";
    for (const std::string& item : items) text += item + "|";
    return text;
}

}  // namespace

std::string Item(const std::string& record, int item) { return DelimitedList::GetItem(record, item, ""); }

uint32_t EntryDosTime(const std::string& header) {
    return uint32_t(Utils::StrToInt64Def(Item(header, kEntryDosTime), 0));
}

int64_t EntrySize(const std::string& header) {
    const std::string item = Item(header, kEntrySize);
    // More than 18 digits could overflow int64_t. An empty item or any sign, blank or other
    // non-digit also gives -1, so "12a" and "-5" both read as -1.
    if (item.empty() || item.size() > 18) return -1;
    int64_t v = 0;
    for (char c : item) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::string WritePackageRecord(const PackageRecord& r) {
    // Sized to the five fixed slots, so the optional items appended below start exactly at
    // kFirstOptional, where ReadPackageRecord's loop begins.
    std::vector<std::string> items(kFirstOptional);
    items[kInfoFolder] = r.infoFolder;
    items[kInfoFile] = r.infoFile;
    items[kAgentName] = r.agentName;
    items[kUpdateToken] = r.updateToken;
    items[kHidden] = r.hidden ? "1" : "0";
    items.insert(items.end(), r.optional.begin(), r.optional.end());
    return Join(items);
}

PackageRecord ReadPackageRecord(const std::string& text) {
    PackageRecord r;
    r.infoFolder = Item(text, kInfoFolder);
    r.infoFile = Item(text, kInfoFile);
    r.agentName = Item(text, kAgentName);
    r.updateToken = Item(text, kUpdateToken);
    r.hidden = Item(text, kHidden) == "1";
    for (int i = kFirstOptional; i < DelimitedList::Count(text); ++i) r.optional.push_back(Item(text, i));
    return r;
}

std::string WriteWebRecord(const WebRecord& r) {
    std::vector<std::string> items(kWebSize + 1);
    items[kWebFolder] = r.folder;
    items[kWebFile] = r.file;
    items[kWebNoLocal] = r.noLocal ? "1" : "0";
    items[kWebToken] = r.token;
    items[kWebSize] = r.size;
    return Join(items);
}

WebRecord ReadWebRecord(const std::string& text) {
    WebRecord r;
    r.folder = Item(text, kWebFolder);
    r.file = Item(text, kWebFile);
    r.noLocal = Item(text, kWebNoLocal) == "1";
    r.token = Item(text, kWebToken);
    r.size = Item(text, kWebSize);
    return r;
}

std::string WriteEntryHeader(const EntryHeader& h) {
    std::vector<std::string> items = {h.name, std::to_string(h.dosDateTime)};
    // A size of -1 leaves the item out: {"a.txt", 123, -1} gives "|a.txt|123|" plus the NUL, and
    // EntrySize then reads -1 back.
    if (h.size >= 0) items.push_back(std::to_string(h.size));
    return Join(items) + '\0';
}

EntryHeader ReadEntryHeader(const std::string& header) {
    EntryHeader h;
    h.name = Item(header, kEntryName);
    h.dosDateTime = EntryDosTime(header);
    h.size = EntrySize(header);
    return h;
}

}  // namespace Records
