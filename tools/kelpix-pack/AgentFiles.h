// What a product author publishes for the auto-update agent: the published
// descriptor of an update (or of an inform page) and the inform file.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace Pack {

struct PublishOptions {
    std::string url;         // DownloadURL_UPDATE: folder address of the update or inform file
    std::string fileName;    // NameOfUpdateFile, or NameOfInformFile with inform
    int64_t fileSize = 0;    // its size
    int32_t version = 0;     // VersionNew
    int32_t stamp = 0;       // Stamp
    bool inform = false;     // an inform page instead of an update
    std::string informLink;  // DownloadURL_INFORM
    // more keys: "Section.Key=Value" or "Key=Value" (section NewSetup)
    std::vector<std::pair<std::string, std::string>> extra;
};

// The ini text of a published descriptor, sections in a fixed order; false
// with error when an extra key is malformed, or when any name or value it would
// write (addresses, file names, --set values) holds CR, LF or NUL.
bool PublishedDescriptorText(const PublishOptions& o, std::string& text, std::string& error);

// An inform file: an unused first field, the token scrambled as in a package
// record, two unused fields, then the text; scrambled whole ("Scrambled=01")
// when asked.
std::string InformFileText(const std::string& token, const std::string& text, bool scramble, std::mt19937& rng);

}  // namespace Pack
