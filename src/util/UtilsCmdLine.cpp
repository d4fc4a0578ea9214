// Command-line switches: the tail after the program's own name, read as a
// self-delimited list of name=value items ("/A=1 /B" -> "\1\1A=1\1B\1").
#include "util/UtilsSys.h"

#include <algorithm>

#include "util/KSUB.h"
#include "util/UtilsText.h"

namespace Utils {

namespace {
constexpr char kItemDelimiter = '\1';
}  // namespace

std::string ProgramFileName(const std::string& ownPath) {
    const std::size_t slash = ownPath.find_last_of("\\/");
    return slash == std::string::npos ? ownPath : ownPath.substr(slash + 1);
}

std::string CommandTail(const std::string& cmdLine, const std::string& ownPath) {
    const std::string fileName = ProgramFileName(ownPath);
    std::string tail = cmdLine;
    bool cutAtName = false;
    if (!fileName.empty()) {
        // a quoted program path ends with the file name and its closing quote
        int pos = PosCI(fileName + "\"", cmdLine);
        std::size_t cutLength = fileName.size() + 1;
        if (pos == 0) {
            pos = PosCI(fileName, cmdLine);
            cutLength = fileName.size();
        }
        if (pos > 0) {
            tail = cmdLine.substr(static_cast<std::size_t>(pos - 1) + cutLength);
            cutAtName = true;
        }
    }
    if (!cutAtName && !ownPath.empty()) {
        const int pos = PosCI(ownPath, cmdLine);
        if (pos > 0) tail.erase(static_cast<std::size_t>(pos - 1), ownPath.size());
    }
    tail = Trim(tail);
    // a lone leftover character (a stray quote, say) is not a switch
    if (cutAtName && tail.size() == 1) tail.clear();
    return tail;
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
    return Trim(SUB::GetValue(SwitchList(tail, switchChar), key, true, "", dflt));
}

int64_t GetSwitchInt(const std::string& tail, const std::string& name, int64_t dflt) {
    return StrToInt64Def(GetSwitch(tail, name, ""), dflt);
}

bool HasSwitch(const std::string& tail, const std::string& name) {
    return PosCI(Trim(name) + " ", tail + " ") > 0;
}

}  // namespace Utils
