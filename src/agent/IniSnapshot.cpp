#include "agent/IniSnapshot.h"

#include <cstddef>

namespace AU {

namespace {

// The blanks of the system reader: tab, LF, VT, FF, CR, space and ^Z (DOS end of file).
bool IsBlank(char c) { return (c >= '\t' && c <= '\r') || c == ' ' || c == '\x1a'; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// What the system sees of a name handed over as a C string: up to its first NUL.
std::string CText(const std::string& s) { return s.substr(0, s.find('\0')); }

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// A value that begins and ends with the same quote loses both.
std::string StripQuotes(const std::string& v) {
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
    return v;
}

// The default loses trailing spaces, but never its first character.
std::string DefaultAnswer(const std::string& dflt) {
    size_t e = dflt.size();
    while (e > 1 && dflt[e - 1] == ' ') --e;
    return dflt.substr(0, e);
}

bool Refuse(std::string* why, const char* reason) {
    if (why) *why = reason;
    return false;
}

}  // namespace

bool IniSnapshot::Parse(const std::string& text, std::string* why) {
    sections_.assign(1, Section());
    if (text.find('\0') != std::string::npos) return Refuse(why, "NUL byte in the text");
    const auto starts = [&](const char* bom, size_t n) { return text.size() >= n && text.compare(0, n, bom) == 0; };
    if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2)) return Refuse(why, "UTF-16 text");
    size_t at = 0;
    if (starts("\xEF\xBB\xBF", 3)) {
        at = 3;
        for (size_t i = at; i < text.size(); ++i)
            if (static_cast<unsigned char>(text[i]) >= 0x80)
                return Refuse(why, "UTF-8 text with non-ASCII characters");
    }
    Section* current = &sections_.front();
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trim(text.substr(at, end - at));
        at = end + 1;
        if (line.empty()) continue;
        const size_t close = line.rfind(']');
        if (line[0] == '[' && close != std::string::npos) {
            sections_.push_back(Section{Trim(line.substr(1, close - 1)), {}});
            current = &sections_.back();
            continue;
        }
        Key k;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            k.name = line;
        } else {
            k.name = Trim(line.substr(0, eq));
            k.value = Trim(line.substr(eq + 1));
            k.hasValue = true;
        }
        current->keys.push_back(std::move(k));
    }
    if (why) why->clear();
    return true;
}

IniSnapshot::Section* IniSnapshot::FindSection(const std::string& section) {
    const std::string name = Trim(CText(section));
    for (Section& s : sections_)
        if (SameName(s.name, name)) return &s;
    return nullptr;
}

const IniSnapshot::Key* IniSnapshot::FindKey(const std::string& section, const std::string& key) const {
    Section* s = const_cast<IniSnapshot*>(this)->FindSection(section);
    if (!s) return nullptr;
    const std::string name = Trim(CText(key));
    for (const Key& k : s->keys)
        if (SameName(k.name, name)) return &k;
    return nullptr;
}

std::string IniSnapshot::Read(const std::string& section, const std::string& key, const std::string& dflt) {
    // ReadIniString refuses empty names itself; a key name that ends at once
    // (a NUL first) finds nothing in the system reader either
    if (section.empty() || key.empty() || CText(key).empty()) return dflt;
    const Key* k = FindKey(section, key);
    const std::string answer = StripQuotes(k && k->hasValue ? k->value : DefaultAnswer(CText(dflt)));
    // nothing read: ReadIniString hands back its caller's default as given
    return answer.empty() ? dflt : answer;
}

void IniSnapshot::Write(const std::string& section, const std::string& key, const std::string& value) {
    if (CText(section).empty() || CText(key).empty()) return;
    Section* s = FindSection(section);
    if (!s) {
        sections_.push_back(Section{Trim(CText(section)), {}});
        s = &sections_.back();
    }
    const std::string name = Trim(CText(key));
    for (Key& k : s->keys)
        if (SameName(k.name, name)) {
            k.value = value;
            k.hasValue = true;
            return;
        }
    s->keys.push_back(Key{name, true, value});
}

bool IniSnapshot::Has(const std::string& section, const std::string& key) const {
    if (CText(section).empty() || CText(key).empty()) return false;
    const Key* k = FindKey(section, key);
    return k && k->hasValue;
}

}  // namespace AU
