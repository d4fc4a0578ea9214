// A private-profile (ini) text parsed once into memory. Reads answer as the
// system's private-profile reader answers through Utils::ReadIniString for the
// same bytes in a file, so a descriptor checked here is the descriptor the
// setup engine later reads from disk:
//   - lines end at CR or LF (any mix); blanks (tab, LF, VT, FF, CR, space and
//     ^Z) around a line, a name and a value are dropped; other bytes are kept
//     as they are (the text is in the system's code page);
//   - "[name]" opens a section: the name runs to the LAST "]" of the line and
//     is trimmed; a "[" line without "]" is an ordinary line;
//   - "name=value" at the first "=", a line without "=" is a key without a
//     value (it reads as the default); ";" is not special (";k=v" is key ";k");
//   - section and key names compare trimmed, folding ASCII letters only; the
//     first section of a name is the only one looked at, and in it the first
//     key of the name wins (later repeats are never seen);
//   - lines before the first section belong to a section without a name,
//     reached by a section name of blanks only;
//   - a value (or the default) that begins and ends with the same quote, ' or
//     ", loses both; the default first loses trailing spaces (not its first
//     character);
//   - an empty answer, an empty section or key name give the caller's default
//     unchanged (ReadIniString's rule).
// Texts the system would read differently from their bytes are refused by
// Parse: NUL bytes, UTF-16 text (a byte-order mark), and UTF-8 text with a
// byte-order mark that holds non-ASCII characters (the system converts those
// to its code page, which a portable reader cannot know).
#pragma once

#include <string>
#include <vector>

#include "agent/Descriptors.h"

namespace AU {

class IniSnapshot : public IniStore {
public:
    // false (and why) for a text that is no ini text we accept; the previous
    // content is dropped either way. Sizes are bounded by the caller.
    bool Parse(const std::string& text, std::string* why = nullptr);
    std::string Read(const std::string& section, const std::string& key, const std::string& dflt) override;
    // Memory only: replaces the value of the key the reads would find, or adds
    // the key to the section (or a new section at the end).
    void Write(const std::string& section, const std::string& key, const std::string& value) override;
    // The key exists with "=" (its value may be empty).
    bool Has(const std::string& section, const std::string& key) const;

private:
    struct Key {
        std::string name;
        bool hasValue = false;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Key> keys;
    };
    Section* FindSection(const std::string& section);
    const Key* FindKey(const std::string& section, const std::string& key) const;

    // The first entry is the nameless section of the lines before any header.
    std::vector<Section> sections_ = {Section()};
};

}  // namespace AU
