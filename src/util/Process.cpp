// Portable half of the process tools.
#include "util/Process.h"

#include "util/DelimitedList.h"
#include "util/UtilsText.h"

namespace Process {

const char* const kNoShortPath = "*XX*";
const char* const kNoFileName = "*X*";

// Versions 6.2 and later count as Win8Plus, so 6.1 gives WinNT while 6.2 and 10.0 give Win8Plus.
OsKind ClassifyOsKind(uint32_t major, uint32_t minor) {
    return major > 6 || (major == 6 && minor >= 2) ? OsKind::Win8Plus : OsKind::WinNT;
}

bool ProcessMatches(const std::string& wanted, const std::string& wantedShort, const std::string& procPath,
                    const std::string& procName, const std::string& procShort) {
    // An empty wanted name never matches, not even a process whose path is empty.
    if (wanted.empty()) return false;
    // the placeholders stand for "nothing to compare", never for a name
    const bool names = procName != kNoFileName;
    // The short-path comparison is skipped when no short path was wanted or only its placeholder
    // was given.
    const bool shorts = !wantedShort.empty() && wantedShort != kNoShortPath;
    return Utils::SameText(procPath, wanted) || (names && Utils::SameText(procName, wanted)) ||
           (shorts && Utils::SameText(procShort, wantedShort));
}

std::vector<uint32_t> TasklistCandidates(const std::string& csv, const std::string& fileName) {
    std::vector<uint32_t> ids;
    if (fileName.empty()) return ids;
    std::string text = Utils::Replace(csv, "\"", "");
    // With the quotes gone, each CR LF line becomes one item of a list that is fenced by '|' at
    // both ends.
    text = "|" + Utils::Replace(text, "\r\n", "|") + "|";
    const int lines = DelimitedList::Count(text);
    // The lines are walked from the last one down, so the ids come out in the reverse order of the
    // lines.
    for (int i = lines - 1; i >= 1; --i) {
        const std::string line = "," + DelimitedList::GetItem(text, i, "") + ",";
        if (DelimitedList::IndexOf(line, fileName, -1, false) != 0) continue;
        const int64_t id = DelimitedList::GetItemInt(line, 1, 0);
        // Ids outside 1 to 0xFFFFFFFF are dropped, and so is the 0 that a field which is not a
        // number gives.
        if (id > 0 && id <= 0xFFFFFFFFLL) ids.push_back(static_cast<uint32_t>(id));
    }
    return ids;
}

std::vector<uint16_t> ScoreWindows(const std::vector<WindowFacts>& windows) {
    std::vector<uint16_t> score(windows.size(), 0);
    for (const auto& w : windows)
        for (size_t j = 0; j < windows.size(); ++j)
            if (windows[j].handle == w.topOwner) ++score[j];
    for (size_t i = 0; i < windows.size(); ++i)
        score[i] = static_cast<uint16_t>(score[i] * 4 + (windows[i].titled ? 2 : 0) + (windows[i].visible ? 1 : 0));
    return score;
}

int ChooseMainWindow(const std::vector<WindowFacts>& windows) {
    const std::vector<uint16_t> score = ScoreWindows(windows);
    int best = -1;
    uint16_t top = 0;
    // A strict comparison keeps the first of equal scores, and all-zero scores leave -1.
    for (size_t i = 0; i < score.size(); ++i)
        if (score[i] > top) {
            top = score[i];
            best = static_cast<int>(i);
        }
    return best;
}

std::string CommandLine(const std::string& program, const std::string& params) {
    std::string line = program;
    // "C:\Program Files\a.exe" gets quoted, while a name without spaces or one that already has a
    // quote is left as it is.
    if (line.find(' ') != std::string::npos && line.find('"') == std::string::npos) line = Utils::Quote(line);
    if (!params.empty()) line += " " + params;
    return line;
}

}  // namespace Process
