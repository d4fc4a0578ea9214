/*
 * Builds the two texts an author publishes for the auto-update agent. PublishedDescriptorText
 * starts from three sections with fixed keys taken from the options. It merges the extra
 * "Section.Key" pairs into them, rejects any CR, LF or NUL in a name or value, and writes ini text
 * with CRLF line ends. InformFileText joins a fixed first field, the scrambled token and the text
 * with bars, and can scramble the whole line.
 */
#include "AgentFiles.h"

#include "setup/DescriptorKeys.h"
#include "setup/PackageFormat.h"
#include "util/UtilsSys.h"

namespace Pack {

bool PublishedDescriptorText(const PublishOptions& o, std::string& text, std::string& error) {
    namespace DK = DescriptorKeys;
    // sections in the order they are written, keys in the order given
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections = {
        {DK::kGeneral, {{DK::kAutoInformOn, o.inform ? "1" : "0"}}},
        {DK::kNewSetup,
         {{DK::kDownloadUrlUpdate, o.url},
          {DK::kNameOfUpdateFile, o.inform ? "" : o.fileName},
          {DK::kSizeOfUpdateFile, o.inform ? "0" : std::to_string(o.fileSize)},
          {DK::kVersionNew, std::to_string(o.version)},
          {DK::kStamp, std::to_string(o.stamp)}}},
        {DK::kAutoInform, {}},
    };
    // With inform the third section gets the inform keys, while NewSetup keeps an empty file name
    // and size "0"; without inform the third section stays empty and is left out of the text.
    if (o.inform) {
        sections[2].second = {{DK::kDownloadUrlInform, o.informLink},
                              {DK::kNameOfInformFile, o.fileName},
                              {DK::kSizeOfInformFile, std::to_string(o.fileSize)}};
    }
    // An existing key gets the new value in its old place, so "--set NewSetup.Stamp=7" overrides
    // the stamp. A new key goes to the end of its section, and an unknown section goes after the
    // fixed three.
    auto set = [&](const std::string& section, const std::string& key, const std::string& value) {
        for (auto& s : sections)
            if (s.first == section) {
                for (auto& kv : s.second)
                    if (kv.first == key) {
                        kv.second = value;
                        return;
                    }
                s.second.push_back({key, value});
                return;
            }
        sections.push_back({section, {{key, value}}});
    };
    for (const auto& kv : o.extra) {
        const size_t dot = kv.first.find('.');
        // Splits at the first dot only: "General.Foo" gives section General and key Foo, "a.b.c"
        // gives section a and key "b.c", and a bare "Foo" goes to NewSetup.
        const std::string section = dot == std::string::npos ? std::string(DK::kNewSetup) : kv.first.substr(0, dot);
        const std::string key = dot == std::string::npos ? kv.first : kv.first.substr(dot + 1);
        // ".Foo" and "Foo." are refused for an empty part; a key may not hold "=" or brackets, and
        // a section may not hold brackets, since either would change how the line reads back.
        if (key.empty() || section.empty() || key.find_first_of("=[]") != std::string::npos ||
            section.find_first_of("[]") != std::string::npos) {
            error = "bad key " + kv.first;
            return false;
        }
        set(section, key, kv.second);
    }
    // Nothing written may end its line early: a line break (or a NUL, where a
    // reader stops) in a name or value would add keys the publisher never
    // meant, whichever option it came from.
    const std::string kBreaks("\r\n\0", 3);
    // kBreaks is built with an explicit length of 3 so that its NUL is part of the set; a plain
    // literal would end at it.
    const auto breaks = [&](const std::string& s) { return s.find_first_of(kBreaks) != std::string::npos; };
    for (const auto& s : sections) {
        if (breaks(s.first)) {
            error = "a line break in the section name " + s.first;
            return false;
        }
        for (const auto& kv : s.second)
            if (breaks(kv.first) || breaks(kv.second)) {
                error = "a line break in the value of " + s.first + "." + kv.first;
                return false;
            }
    }
    text.clear();
    for (const auto& s : sections) {
        // An empty section writes no "[name]" line at all.
        if (s.second.empty()) continue;
        text += "[" + s.first + "]\r\n";
        for (const auto& kv : s.second) text += kv.first + "=" + kv.second + "\r\n";
    }
    return true;
}

std::string InformFileText(const std::string& token, const std::string& text, bool scramble, std::mt19937& rng) {
    // Three bars leave two empty fields between the token and the text. ScrambleField draws on
    // rng, so a seeded generator gives the same file each time.
    const std::string plain = "KELPIX|" + Package::ScrambleField(token, rng) + "|||" + text;
    return scramble ? Utils::ScrambleText(plain, Utils::ScrambleDir::Scramble, false) : plain;
}

}  // namespace Pack
