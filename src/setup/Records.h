// The records a package carries as self-delimited lists ("|a|b|c|"): the
// package record and the web record (header blocks 2 and 3) and the header in
// front of every file's data. The builder writes them and the stub reads them
// through the pairs below; every item is named by its enum, so no other code
// counts items.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Records {

// The package record.
enum PackageItem : int {
    kInfoFolder = 0,   // folder address of the published descriptor
    kInfoFile = 1,     // its file name (also the base of the installed descriptor's)
    kAgentName = 2,    // the auto-update agent's file name
    kUpdateToken = 3,  // the update token, scrambled
    kHidden = 4,       // "1": the setup shows no window
    kFirstOptional = 5,  // "KEY=value" items (Package::kSignerPinKey, ...) from here on
};

// The web record of a web setup.
enum WebItem : int {
    kWebFolder = 0,   // folder address (or local folder) of the full setup
    kWebFile = 1,     // its file name
    kWebNoLocal = 2,  // "1": always download, never run a copy lying beside the stub
    kWebToken = 3,    // the download token, scrambled
    kWebSize = 4,     // the full setup's size in bytes, decimal
};

// The header in front of a file's data (ended by a NUL byte).
enum EntryItem : int {
    kEntryName = 0,     // relative name; the engine's is "name*" and its arguments
    kEntryDosTime = 1,  // DOS date-time, decimal; 0: unknown
    kEntrySize = 2,     // solid streams only: the data's size in bytes, decimal
};

struct PackageRecord {
    std::string infoFolder;
    std::string infoFile;
    std::string agentName;
    std::string updateToken;  // scrambled, as stored
    bool hidden = false;
    std::vector<std::string> optional;  // "KEY=value" items, in order
};

struct WebRecord {
    std::string folder;
    std::string file;
    bool noLocal = false;
    std::string token;  // scrambled, as stored
    std::string size;   // decimal, as stored
};

struct EntryHeader {
    std::string name;  // item 0 as stored ("name*args" for the engine)
    uint32_t dosDateTime = 0;
    int64_t size = -1;  // -1: no size item (a file block), or not a plain decimal
};

// One item of a record; empty when missing.
std::string Item(const std::string& record, int item);
// The date item of an entry header (0 when it is not a number), and its size
// item (-1 when missing or not a plain decimal of at most 18 digits).
uint32_t EntryDosTime(const std::string& header);
int64_t EntrySize(const std::string& header);

// Writer and reader of each record. An item must hold neither "|" nor NUL:
// the builder refuses such values before it writes them.
std::string WritePackageRecord(const PackageRecord& r);
PackageRecord ReadPackageRecord(const std::string& text);
std::string WriteWebRecord(const WebRecord& r);
WebRecord ReadWebRecord(const std::string& text);
// With size -1 the header of a file block, else that of a solid stream's entry.
std::string WriteEntryHeader(const EntryHeader& h);
EntryHeader ReadEntryHeader(const std::string& header);

}  // namespace Records
