// Command-line switches: the tail after the program's own name, read as a
// self-delimited list of name=value items ("/A=1 /B" -> "\1\1A=1\1B\1").
#include "util/UtilsSys.h"

#include <algorithm>

#include "util/DelimitedList.h"
#include "util/UtilsText.h"

namespace Utils {

namespace {
constexpr char kItemDelimiter = '\1';
}  // namespace

std::string CommandTail(const std::string& cmdLine) {
    // The program's name is the first token, read as Windows reads argument 0:
    // up to the closing quote when it starts with one, else up to the first
    // blank or tab. Nothing further on the line is searched for the name.
    std::size_t i = cmdLine.find_first_not_of(" \t");
    if (i == std::string::npos) return "";
    if (cmdLine[i] == '"') {
        const std::size_t close = cmdLine.find('"', i + 1);
        i = close == std::string::npos ? cmdLine.size() : close + 1;
    } else {
        i = cmdLine.find_first_of(" \t", i);
        if (i == std::string::npos) i = cmdLine.size();
    }
    return Trim(cmdLine.substr(i));
}

std::string SwitchList(const std::string& tail, char switchChar) {
    std::string text = " " + tail;
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    // every blank followed by the switch character starts a new item
    const std::string delimiter(1, kItemDelimiter);
    return delimiter + Replace(text, std::string(" ") + switchChar, delimiter) + delimiter;
}

std::string GetSwitch(const std::string& tail, const std::string& name, const std::string& dflt) {
    std::string key = Trim(name);
    const char switchChar = (!key.empty() && key[0] == '-') ? '-' : '/';
    key.erase(std::remove(key.begin(), key.end(), switchChar), key.end());
    return Trim(DelimitedList::GetValue(SwitchList(tail, switchChar), key, true, "", dflt));
}

int64_t GetSwitchInt(const std::string& tail, const std::string& name, int64_t dflt) {
    return StrToInt64Def(GetSwitch(tail, name, ""), dflt);
}

bool HasSwitch(const std::string& tail, const std::string& name) {
    return PosCI(Trim(name) + " ", tail + " ") > 0;
}

}  // namespace Utils
