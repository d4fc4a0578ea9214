// Portable half of the process tools: method choice, tasklist CSV, name
// comparison, main-window scoring, command lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "util/Process.h"

namespace {

using Process::OsKind;

TEST(ProcessMethod, ChosenByVersion) {
    struct Case {
        uint32_t major, minor;
        OsKind want;
    } cases[] = {
        {6, 0, OsKind::WinNT},    {6, 1, OsKind::WinNT},     {6, 2, OsKind::Win8Plus},
        {6, 3, OsKind::Win8Plus}, {10, 0, OsKind::Win8Plus},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Process::ClassifyOsKind(c.major, c.minor), c.want) << c.major << "." << c.minor;
}

const char* const kCsv =
    "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n"
    "\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\r\n"
    "\"App.exe\",\"120\",\"Console\",\"1\",\"5,432 K\"\r\n"
    "\"other.exe\",\"130\",\"App.exe\",\"1\",\"1,000 K\"\r\n"
    "\"app.EXE\",\"140\",\"Console\",\"1\",\"7,000 K\"\r\n"
    "\"Zero.exe\",\"0\",\"Console\",\"1\",\"1 K\"\r\n";

TEST(ProcessTasklist, CandidatesFromTheLastLineBack) {
    EXPECT_EQ(Process::TasklistCandidates(kCsv, "App.exe"), (std::vector<uint32_t>{140, 120}));
}

TEST(ProcessTasklist, OnlyTheFirstFieldNames) {
    // "App.exe" stands in the third field of other.exe's line: not a match for it
    const auto ids = Process::TasklistCandidates(kCsv, "App.exe");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 130u), 0);
    EXPECT_TRUE(Process::TasklistCandidates(kCsv, "Console").empty());
    EXPECT_TRUE(Process::TasklistCandidates(kCsv, "Session Name").empty());
}

TEST(ProcessTasklist, HeaderZeroIdsAndEmptyOutput) {
    EXPECT_TRUE(Process::TasklistCandidates(kCsv, "Image Name").empty());  // the header is not a process
    EXPECT_TRUE(Process::TasklistCandidates(kCsv, "Zero.exe").empty());
    EXPECT_TRUE(Process::TasklistCandidates(kCsv, "System Idle Process").empty());
    EXPECT_TRUE(Process::TasklistCandidates("", "App.exe").empty());
    EXPECT_TRUE(Process::TasklistCandidates(kCsv, "").empty());
    // a single data line without header is the header
    EXPECT_TRUE(Process::TasklistCandidates("\"App.exe\",\"120\"\r\n", "App.exe").empty());
    EXPECT_EQ(Process::TasklistCandidates("h\r\n\"App.exe\",\"120\"", "app.exe"), std::vector<uint32_t>{120});
}

TEST(ProcessMatch, PathNameOrShortPath) {
    struct Case {
        const char *wanted, *wantedShort, *path, *name, *shortPath;
        bool want;
    } cases[] = {
        {"C:\\P\\App.exe", "C:\\P\\APP.EXE", "c:\\p\\app.exe", "app.exe", "", true},
        {"App.exe", "*XX*", "C:\\P\\App.exe", "APP.EXE", "C:\\P\\APP.EXE", true},
        {"App.exe", "*XX*", "C:\\P\\App.exe", "*X*", "C:\\P\\APP.EXE", false},  // names switched off
        {"C:\\Other\\App.exe", "*XX*", "C:\\P\\App.exe", "*X*", "C:\\P\\APP.EXE", false},
        {"C:\\Long Name\\App.exe", "C:\\LONGNA~1\\APP.EXE", "", "*X*", "C:\\LONGNA~1\\APP.EXE", true},
        {"C:\\P\\App.exe", "*XX*", "", "", "", false},  // a process that could not be opened
        {"", "*XX*", "", "", "", false},
        {"*X*", "*XX*", "", "*X*", "", false},  // the placeholder never names a process
    };
    for (const auto& c : cases)
        EXPECT_EQ(Process::ProcessMatches(c.wanted, c.wantedShort, c.path, c.name, c.shortPath), c.want)
            << c.wanted << " / " << c.path << " / " << c.name;
}

TEST(ProcessAnalizer, OwnerOfMostWindowsWins) {
    // 1 decoy (own, titled, visible): 4+2+1 = 7
    // 2 main (own + owns 3 and 4 (4 through 3)): 12+2+1 = 15
    // 3 tool owned by 2, titled, visible: 0+2+1 = 3
    // 4 owned by 3, hidden, untitled: 0
    // 5 hidden untitled own window: 4
    const std::vector<Process::WindowFacts> w = {
        {1, 1, true, true}, {2, 2, true, true}, {3, 2, true, true}, {4, 2, false, false}, {5, 5, false, false},
    };
    EXPECT_EQ(Process::ScoreWindows(w), (std::vector<uint16_t>{7, 15, 3, 0, 4}));
    EXPECT_EQ(Process::ChooseMainWindow(w), 1);
}

TEST(ProcessAnalizer, TiesGoToTheFirstAndZeroToNone) {
    EXPECT_EQ(Process::ChooseMainWindow({{7, 7, true, false}, {8, 8, false, true}, {9, 9, true, false}}), 0);
    EXPECT_EQ(Process::ChooseMainWindow({{7, 7, false, false}, {8, 8, true, true}}), 1);
    // owned by a window of another process: no window of its own scores
    EXPECT_EQ(Process::ChooseMainWindow({{7, 99, false, false}}), -1);
    EXPECT_EQ(Process::ChooseMainWindow({}), -1);
    EXPECT_EQ(Process::ScoreWindows({{7, 99, true, true}}), std::vector<uint16_t>{3});
}

TEST(ExecCommandLine, QuotesProgramsWithBlanks) {
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"C:\\Program Files\\x.exe", "/a /b"}, "\"C:\\Program Files\\x.exe\" /a /b"},
        {{"\"C:\\Program Files\\x.exe\"", "/a"}, "\"C:\\Program Files\\x.exe\" /a"},
        {{"C:\\x.exe", ""}, "C:\\x.exe"},
        {{"C:\\x.exe", "/FO csv"}, "C:\\x.exe /FO csv"},
        {{"C:\\a b\\x.exe", ""}, "\"C:\\a b\\x.exe\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Process::CommandLine(c.first.first, c.first.second), c.second) << c.first.first;
}

}  // namespace
