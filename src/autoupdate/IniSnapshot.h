// Placeholder until the full reader lands.
#pragma once
#include <map>
#include <string>
#include "autoupdate/Descriptors.h"
namespace AU {
// An IniStore held only in memory: Parse fills it, and Write changes the map, never a file.
class IniSnapshot : public IniStore {
public:
    bool Parse(const std::string& text, std::string* why = nullptr);
    std::string Read(const std::string& section, const std::string& key, const std::string& dflt) override;
    void Write(const std::string& section, const std::string& key, const std::string& value) override;
    bool Has(const std::string& section, const std::string& key) const;
private:
    // Keyed by section and key, trimmed, lower-cased and joined by a newline.
    std::map<std::string, std::string> values_;
};
}  // namespace AU
