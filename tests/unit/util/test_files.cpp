// Path rules, the chunked write loop and the self-delete batch text.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/time.h>
#include <unistd.h>
#endif

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "util/Files.h"

namespace {

struct SlashCase {
    const char* path;
    bool add;
    const char* want;
};

// Adding puts one backslash after a path that lacks it, so "" becomes "\". Removing drops a single
// trailing backslash, but only from paths longer than two characters: "\" and "a\" keep theirs
// while "C:\" becomes "C:".
TEST(FilesPath, NormalizeDirSlash) {
    const SlashCase cases[] = {
        {"C:", true, "C:\\"},          {"C:\\", true, "C:\\"},        {"C:\\", false, "C:"},
        {"C:\\a\\", false, "C:\\a"},   {"C:\\a\\", true, "C:\\a\\"},  {"C:\\a", true, "C:\\a\\"},
        {"C:\\a\\\\", false, "C:\\a\\"},  // only one backslash goes
        {"\\", false, "\\"},           {"a\\", false, "a\\"},         // two characters or fewer stay
        {"", true, "\\"},              {"", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Files::NormalizeDirSlash(c.path, c.add), c.want) << c.path << " " << c.add;
}

// Unlike NormalizeDirSlash, this always drops a trailing backslash, even from the lone root "\",
// which becomes "".
TEST(FilesPath, ExcludeTrailingBackslash) {
    const std::pair<const char*, const char*> cases[] = {
        {"\\", ""}, {"C:\\", "C:"}, {"C:\\a\\", "C:\\a"}, {"a\\", "a"}, {"C:\\a", "C:\\a"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Files::ExcludeTrailingBackslash(c.first), c.second) << c.first;
}

// Extensions are cut only within the file name: with all set, from the first dot, otherwise from
// the last. A name whose only dot comes first leaves nothing.
TEST(FilesPath, BaseNameKeepsAllButTheLastExtensionUnlessAll) {
    struct Case {
        const char* path;
        bool all;
        const char* want;
    } cases[] = {
        {"C:\\x\\setup.tar.gz", false, "setup.tar"},
        {"C:\\x\\setup.tar.gz", true, "setup"},
        {"C:\\x.d\\setup", false, "setup"},  // a dot in the folder is no extension
        {"C:\\x.d\\setup", true, "setup"},
        {"App.exe", false, "App"},
        {".hidden", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Files::BaseName(c.path, c.all), c.want) << c.path << " " << c.all;
}

// The file name starts after the last backslash or, failing that, after a drive colon. FolderPart
// keeps the trailing backslash and is empty for a bare name.
TEST(FilesPath, FileAndFolderParts) {
    EXPECT_EQ(Files::FileNamePart("C:\\a\\b.exe"), "b.exe");
    EXPECT_EQ(Files::FileNamePart("C:b.exe"), "b.exe");
    EXPECT_EQ(Files::FileNamePart("b.exe"), "b.exe");
    EXPECT_EQ(Files::FolderPart("C:\\a\\b.exe"), "C:\\a\\");
    EXPECT_EQ(Files::FolderPart("b.exe"), "");
}

// With letter set, only the upper-cased drive and "\" remain. Otherwise slashes become backslashes
// and the path is cut before the first backslash past the drive part: index 16 in "C:\Program
// Files\App", index 8 in the UNC case. A path without such a backslash stays whole, and a path
// under three characters becomes its upper-cased drive root.
TEST(FilesPath, DriveRoot) {
    struct Case {
        const char* path;
        bool letter;
        const char* want;
    } cases[] = {
        {"C:\\Program Files\\App", false, "C:\\Program Files"},
        {"c:/Program Files/App", false, "c:\\Program Files"},
        {"c:/Program Files/App", true, "C:\\"},
        {"C:\\App", false, "C:\\App"},  // no backslash at position 4 or later
        {"d:", false, "D:\\"},          // shorter than 3
        {"\\\\server\\share\\x", false, "\\\\server"},
        {"", true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Files::DriveRoot(c.path, c.letter), c.want) << c.path << " " << c.letter;
}

TEST(FilesPath, DeviceNamesWhateverFollowsTheStem) {
    // Windows opens these as devices in any folder: the stem before the first
    // dot, less the blanks and dots that end it, is what counts
    for (const char* d : {"CON", "con.txt", "Aux .log", "nul.", "PRN. .x", "CONIN$", "clock$.y", "COM1", "com0.txt",
                          "LPT9.a.b", "lpt0"})
        EXPECT_TRUE(Files::IsDeviceName(d)) << d;
    // Near misses stay ordinary names: two-digit port numbers, names that merely start with a
    // device name, a leading blank, or a device name after the first dot.
    for (const char* n : {"", ".", "Console.exe", "COM10", "LPT", "NULL.txt", "xCON", " CON", "CON1", "COMa", "a.CON"})
        EXPECT_FALSE(Files::IsDeviceName(n)) << n;
}

// The chunk is a tenth of the size, clamped to at least 1024 and at most 1048576 bytes, yet never
// above the size itself: 10250 gives 1025, 5000 gives 1024, and 500 stays 500. Writing goes in
// chunks when forced or when the data exceeds 1048576 bytes.
TEST(FilesWrite, ChunkSizes) {
    const std::pair<int64_t, int64_t> cases[] = {
        {3000000, 300000}, {5000, 1024},       {10240, 1024},     {10250, 1025},  {500, 500},
        {0, 0},            {20000000, 1048576}, {10485760, 1048576}, {10485770, 1048576},
    };
    for (const auto& c : cases) EXPECT_EQ(Files::ChunkSize(c.first), c.second) << c.first;
    EXPECT_TRUE(Files::WritesInChunks(10, true));
    EXPECT_FALSE(Files::WritesInChunks(1048576, false));
    EXPECT_TRUE(Files::WritesInChunks(1048577, false));
}

// A writer that records each call and can be told to fail.
struct FakeWriter {
    std::string sink;
    std::vector<int64_t> calls;
    int failAt = -1;      // call number that writes nothing
    int64_t partial = 0;  // when above 0, every call writes at most this many bytes
    // The lambda captures this, so the FakeWriter must outlive every call of the returned writer.
    // calls records each requested length before any failure or shortening.
    Files::ChunkWriter Fn() {
        return [this](const char* p, int64_t n) -> int64_t {
            calls.push_back(n);
            // calls has just grown, so its size minus one is the zero-based number of this call.
            if (int(calls.size()) - 1 == failAt) return 0;
            if (partial > 0 && n > partial) n = partial;
            sink.append(p, size_t(n));
            return n;
        };
    }
};

// 5000 bytes give 1024-byte chunks, four full ones and one of 904. Progress is reported once
// before writing (done 0) and after each chunk, ending at the total.
TEST(FilesWrite, ChunksAndProgressReports) {
    const std::string data(5000, 'x');
    FakeWriter w;
    std::vector<int64_t> seen;
    EXPECT_TRUE(Files::WriteInChunks(data, w.Fn(), [&](int64_t total, int64_t done, bool&) {
        EXPECT_EQ(total, 5000);
        seen.push_back(done);
    }));
    EXPECT_EQ(w.sink, data);
    EXPECT_EQ(w.calls, (std::vector<int64_t>{1024, 1024, 1024, 1024, 904}));
    EXPECT_EQ(seen, (std::vector<int64_t>{0, 1024, 2048, 3072, 4096, 5000}));
}

TEST(FilesWrite, ThreeMillionBytesGoInTenChunks) {
    const std::string data(3000000, 'y');
    FakeWriter w;
    EXPECT_TRUE(Files::WriteInChunks(data, w.Fn(), nullptr));
    // 3000000 / 10 = 300000, inside both limits, so the data goes in exactly ten equal writes.
    EXPECT_EQ(w.calls, std::vector<int64_t>(10, 300000));
    EXPECT_EQ(w.sink.size(), data.size());
}

// Each call writes at most 700 bytes, so the loop must resume at the first unwritten byte. The
// changing letters would show a skipped or repeated range.
TEST(FilesWrite, ShortWritesContinueFromWhereTheyStopped) {
    std::string data;
    for (int i = 0; i < 3000; ++i) data += char('a' + i % 26);
    FakeWriter w;
    w.partial = 700;
    EXPECT_TRUE(Files::WriteInChunks(data, w.Fn(), [](int64_t, int64_t, bool&) {}));
    EXPECT_EQ(w.sink, data);
}

// Call 2, the third, returns 0. The two before it wrote 2048 bytes, and WriteInChunks returns
// false without retrying. Further down, an abort set by the callback at done 2048 stops the loop
// before a third write.
TEST(FilesWrite, StopsOnAFailedWriteOrAnAbort) {
    const std::string data(5000, 'z');
    FakeWriter failing;
    failing.failAt = 2;
    EXPECT_FALSE(Files::WriteInChunks(data, failing.Fn(), [](int64_t, int64_t, bool&) {}));
    EXPECT_EQ(failing.calls.size(), 3u);  // nothing after the call that wrote nothing
    EXPECT_EQ(failing.sink.size(), 2048u);

    FakeWriter aborted;
    std::vector<int64_t> seen;
    EXPECT_FALSE(Files::WriteInChunks(data, aborted.Fn(), [&](int64_t, int64_t done, bool& abort) {
        seen.push_back(done);
        abort = done >= 2048;
    }));
    EXPECT_EQ(aborted.sink.size(), 2048u);
    EXPECT_EQ(seen, (std::vector<int64_t>{0, 1024, 2048}));
}

// Empty data makes no writer call but still one progress report, and counts as success.
TEST(FilesWrite, EmptyDataIsComplete) {
    FakeWriter w;
    int reports = 0;
    EXPECT_TRUE(Files::WriteInChunks("", w.Fn(), [&](int64_t, int64_t, bool&) { ++reports; }));
    EXPECT_TRUE(w.calls.empty());
    EXPECT_EQ(reports, 1);
}

// A root needs both a server and a share. Forward slashes become backslashes and a trailing
// backslash is added. Drive paths, rooted paths and a bare server give "".
TEST(FilesPath, ShareRootOfUncPaths) {
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"\\\\server\\share\\temp\\x", "\\\\server\\share\\"}, {"\\\\server\\share", "\\\\server\\share\\"},
        {"//server/share/temp", "\\\\server\\share\\"},        {"\\\\server\\", ""},
        {"\\\\server", ""},                                   {"C:\\Temp", ""},
        {"\\Temp", ""},                                         {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Files::ShareRoot(c.path), c.want) << c.path;
}

TEST(FilesDelete, OnlyFoldersBelowARootMayBeDeleted) {
    struct Case {
        const char* path;
        bool deletable;
    } cases[] = {
        {"C:\\Temp\\x", true},         {"C:\\Temp\\x\\", true},     {"d:/setup/tmp", true},
        {"\\\\srv\\share\\dir", true}, {"C:\\", false},              {"C:", false},
        {"C:/", false},                {"C:Temp", false},             {"Temp\\x", false},
        {"\\Temp", false},             {"\\", false},                 {"", false},
        {"\\\\srv\\share", false},     {"\\\\srv\\share\\", false},   {"\\\\srv", false},
        {"\\\\?\\C:\\x", false},       {"\\\\.\\C:\\x", false},       {"C:\\..", false},
        {"C:\\Temp\\..\\..", false},   {"C:\\.\\", false},           {"C:\\\\", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Files::IsDeletableFolderPath(c.path), c.deletable) << c.path;
}

// The process id in the name keeps the batch files of concurrent processes apart.
TEST(SelfDeleteBatch, NameCarriesTheProcessId) {
    EXPECT_EQ(Files::SelfDeleteBatchName(4242), "_DEL_ME_4242.BAT");
    EXPECT_NE(Files::SelfDeleteBatchName(1), Files::SelfDeleteBatchName(2));
}

// The batch retries deleting the program until it is gone or 120 rounds have passed, pausing
// between rounds by pinging the local host through the given PING path. It then retries RD on the
// folder for up to 30 rounds and finally deletes itself. Every path is quoted for blanks and '&',
// and '%' is doubled so that cmd does not read it as a variable.
TEST(SelfDeleteBatch, TextQuotesEveryPathAndDoublesPercent) {
    const std::string prog = "C:\\My Apps\\50% off & more\\X_App.exe";
    const std::string folder = "C:\\My Apps\\50% off & more";
    const std::string batch = "C:\\Temp\\_DEL_ME_7.BAT";
    const std::string ping = "C:\\WINDOWS\\system32\\PING.EXE";
    EXPECT_EQ(Files::SelfDeleteBatchText(prog, folder, batch, true, ping),
              "SET KELPIX_ROUND=0\r\n"
              ":START\r\n"
              "DEL /F /Q \"C:\\My Apps\\50%% off & more\\X_App.exe\"\r\n"
              "IF NOT exist \"C:\\My Apps\\50%% off & more\\X_App.exe\" GOTO DONE\r\n"
              "SET /A KELPIX_ROUND+=1\r\n"
              "IF %KELPIX_ROUND% GEQ 120 GOTO DONE\r\n"
              "\"C:\\WINDOWS\\system32\\PING.EXE\" -n 2 127.0.0.1 >NUL\r\n"
              "GOTO START\r\n"
              ":DONE\r\n"
              "SET KELPIX_ROUND=0\r\n"
              ":FOLDER\r\n"
              "RD \"C:\\My Apps\\50%% off & more\"\r\n"
              "IF NOT exist \"C:\\My Apps\\50%% off & more\" GOTO LAST\r\n"
              "SET /A KELPIX_ROUND+=1\r\n"
              "IF %KELPIX_ROUND% GEQ 30 GOTO LAST\r\n"
              "\"C:\\WINDOWS\\system32\\PING.EXE\" -n 2 127.0.0.1 >NUL\r\n"
              "GOTO FOLDER\r\n"
              ":LAST\r\n"
              "DEL \"C:\\Temp\\_DEL_ME_7.BAT\"\r\n");
    // Without folder removal the RD block is absent, and the text still ends with the 29-byte line
    // in which the batch deletes itself.
    const std::string noRd = Files::SelfDeleteBatchText(prog, folder, batch, false, ping);
    EXPECT_EQ(noRd.find("RD "), std::string::npos);
    EXPECT_EQ(noRd.substr(noRd.size() - 29), "DEL \"C:\\Temp\\_DEL_ME_7.BAT\"\r\n");
}

// --- DOS date-times and whole reads --------------------------------------------------------

TEST(FilesDosDateTime, ClampsTheYearToTheDosRange) {
    struct Case {
        int y, mo, d, h, mi, s;
        uint32_t dos;
    };
    // The packed value holds years since 1980 from bit 25, the month from bit 21, the day from bit
    // 16, the hour from bit 11, the minute from bit 5, and half the seconds in the low bits. For
    // year 127, month 12, day 31, 23:59:58: 127<<25 + 12<<21 + 31<<16 + 23<<11 + 59<<5 + 29 =
    // 0xFF9FBF7D. Years outside 1980 to 2107 clamp to the first or last value.
    const Case cases[] = {
        {1979, 6, 1, 12, 0, 0, 0x00210000},      // before 1980: the earliest DOS date-time
        {1979, 12, 31, 23, 59, 59, 0x00210000},
        {1980, 1, 1, 0, 0, 0, 0x00210000},
        {1980, 1, 1, 0, 0, 2, 0x00210001},
        {2021, 6, 15, 13, 45, 31, (uint32_t(41) << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 15u},
        {2107, 12, 31, 23, 59, 58, 0xFF9FBF7D},  // the last DOS date-time
        {2107, 1, 1, 0, 0, 0, (uint32_t(127) << 25) | (1u << 21) | (1u << 16)},
        {2108, 1, 1, 0, 0, 0, 0xFF9FBF7D},       // after 2107: the last one, never wrapped to 1980
        {2300, 7, 4, 12, 0, 0, 0xFF9FBF7D},
    };
    for (const Case& c : cases) EXPECT_EQ(Files::DosDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s), c.dos) << c.y;
}

#ifndef _WIN32
// (natively: the test sets the times through the C library)
TEST(FilesDosDateTime, FileTimesOutsideTheRangeAreClamped) {
    namespace fs = std::filesystem;
    // The process id in the folder name keeps parallel runs from sharing the file.
    const fs::path dir = fs::temp_directory_path() / ("kelpix_dos_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "f.txt").string();
    std::ofstream(file) << "x";
    const auto setYear = [&](int year) {
        std::tm t = {};
        // tm_isdst -1 lets mktime work out daylight saving for that local time itself.
        t.tm_year = year - 1900, t.tm_mon = 5, t.tm_mday = 1, t.tm_hour = 12, t.tm_isdst = -1;
        const std::time_t when = std::mktime(&t);
        // utimes takes the access time and then the modification time; both get the same instant.
        const struct timeval tv[2] = {{when, 0}, {when, 0}};
        return utimes(file.c_str(), tv) == 0;
    };
    ASSERT_TRUE(setYear(1979));
    EXPECT_EQ(Files::FileDosTime(file), 0x00210000u);
    // A 2108 time needs a 64-bit time_t and a file system that accepts it, so this check runs only
    // when setting the time succeeded.
    if (sizeof(std::time_t) >= 8 && setYear(2108)) {
        EXPECT_EQ(Files::FileDosTime(file), 0xFF9FBF7Du);
    }
    ASSERT_TRUE(setYear(2001));
    EXPECT_EQ(Files::FileDosTime(file), Files::DosDateTime(2001, 6, 1, 12, 0, 0));
    // A file that cannot be read gives 0.
    EXPECT_EQ(Files::FileDosTime((dir / "missing").string()), 0u);
    fs::remove_all(dir);
}
#endif

TEST(FilesReadWhole, ReadsAllBytesAndTellsAMissingFileFromAnEmptyOne) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "kelpix_whole_test";
    fs::create_directories(dir);
    // The NUL and CRLF show the read is binary: a text-mode read or C-string handling would lose
    // or change them.
    const std::string bytes("a\0b\r\nc", 6);
    std::ofstream(dir / "data.bin", std::ios::binary) << bytes;
    std::ofstream(dir / "empty.bin", std::ios::binary).flush();
    // out starts non-empty to prove ReadWhole replaces its contents rather than appending, the
    // empty file included.
    std::string out = "old";
    EXPECT_TRUE(Files::ReadWhole((dir / "data.bin").string(), out));
    EXPECT_EQ(out, bytes);
    EXPECT_TRUE(Files::ReadWhole((dir / "empty.bin").string(), out));
    EXPECT_EQ(out, "");
    // A missing file returns false, unlike an empty one, which returns true with "".
    EXPECT_FALSE(Files::ReadWhole((dir / "missing.bin").string(), out));
    fs::remove_all(dir);
}

}  // namespace
