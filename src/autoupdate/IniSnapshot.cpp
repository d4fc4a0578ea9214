/*
 * Parses INI text into an in-memory map whose keys are the trimmed, lower-cased section and key
 * joined by a newline, and serves reads and writes from that map without touching any file.
 */
#include "autoupdate/IniSnapshot.h"
#include "util/UtilsText.h"
namespace AU {
namespace {
// A newline joins the parts because lines are split at \r and \n and so never contain one; no two
// section and key pairs can give the same map key.
std::string Key(const std::string& s, const std::string& k) {
    return Utils::LowerCase(Utils::Trim(s)) + "\n" + Utils::LowerCase(Utils::Trim(k));
}
}  // namespace
// Text holding a NUL byte is refused whole. Lines without '=' are skipped; for a repeated key
// emplace keeps the first value. A section header without ']' takes the rest of its line.
bool IniSnapshot::Parse(const std::string& text, std::string* why) {
    values_.clear();
    if (text.find('\0') != std::string::npos) {
        if (why) *why = "NUL byte";
        return false;
    }
    std::string section;
    size_t at = 0;
    // at passes text.size() by one after the last line, which ends the loop; a CRLF pair yields an
    // empty line in between, which is skipped.
    while (at <= text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = Utils::Trim(text.substr(at, end - at));
        at = end + 1;
        if (line.empty()) continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            section = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        values_.emplace(Key(section, line.substr(0, eq)), Utils::Trim(line.substr(eq + 1)));
    }
    return true;
}
std::string IniSnapshot::Read(const std::string& s, const std::string& k, const std::string& d) {
    auto it = values_.find(Key(s, k));
    // An empty stored value reads as the default, just like a missing key; Has tells the two
    // apart.
    return it == values_.end() || it->second.empty() ? d : it->second;
}
void IniSnapshot::Write(const std::string& s, const std::string& k, const std::string& v) { values_[Key(s, k)] = v; }
bool IniSnapshot::Has(const std::string& s, const std::string& k) const { return values_.count(Key(s, k)) != 0; }
}  // namespace AU
