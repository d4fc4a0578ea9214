// The download layer's portable rules: the progress and rate texts, the
// progress reporter, addresses, read sizes, temporary names, error pages, and
// the bounds of a transfer (sizes, lengths, stalls, the overall limit).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/TransferRate.h"
#include "net/InetHTTP.h"
#include "net/DownloadProgress.h"

namespace {

using namespace InetHTTP;

// A clock the test moves by hand.
uint32_t g_now = 0;
uint32_t FakeTicks() { return g_now; }

TEST(BytesRate, AmountTexts) {
    struct Case {
        bool kb, mb;
        int64_t total, received;
        const char* expected;
    } cases[] = {
        {false, false, 900, 500, "500/900 BytesArr"},
        {false, false, 0, 0, "0/0 BytesArr"},
        {true, false, 1536000, 768000, "750.0/1,500.0 KB"},
        {true, false, 102401, 1024, "1.0/100.0 KB"},
        {true, true, 209715200, 1572864, "1.5/200.0 MB"},
        {true, true, 10485761 * 200LL, 10485760LL * 150, "1,500.0/2,000.0 MB"},
        // amounts above 2 GiB stay positive
        {false, false, 0x100000000LL + 7, 3, "3/4294967303 BytesArr"},
        {true, true, 3LL << 30, 1LL << 31, "2,048.0/3,072.0 MB"},
    };
    for (const Case& c : cases) {
        g_now = 1000;
        TransferRate rate(c.kb, c.mb, FakeTicks);
        EXPECT_EQ(rate.ProgressText(c.total, c.received, 100), c.expected) << c.expected;
    }
}

TEST(BytesRate, RateShowsFromTheFifthReadAndFollowsTheLastFour) {
    g_now = 10000;
    TransferRate rate(false, false, FakeTicks);
    // reads of 1024 bytes every 250 ms: four reads of 1 KiB over one second
    std::vector<std::string> texts;
    for (int i = 1; i <= 5; ++i) {
        texts.push_back(rate.ProgressText(100000, i * 1024, 1024));
        g_now += 250;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(texts[i], std::to_string((i + 1) * 1024) + "/100000 BytesArr");
    EXPECT_EQ(texts[4], "5120/100000 BytesArr   -   4.00 KB/Sec");
    // the next read comes after 250 ms: the figure is kept (refreshed at most every 500 ms)
    EXPECT_EQ(rate.ProgressText(100000, 6 * 1024 + 4096, 4096 + 1024), "10240/100000 BytesArr   -   4.00 KB/Sec");
    g_now += 300;  // 550 ms after the last refresh
    const std::string t = rate.ProgressText(100000, 12000, 2048);
    // last four reads: 1024 + 1024 + 5120 + 2048 bytes over 250 + 250 + 250 + 300 ms
    EXPECT_EQ(rate.RateText(), "8.57");
    EXPECT_EQ(t, "12000/100000 BytesArr   -   8.57 KB/Sec");
}

TEST(BytesRate, WindowsShorterThanASecondGiveAFigure) {
    // four reads within 40 ms: an integer division by whole seconds would divide by zero
    g_now = 5000;
    TransferRate rate(true, false, FakeTicks);
    for (int i = 0; i < 5; ++i) {
        rate.ProgressText(1048576, (i + 1) * 65536, 65536);
        g_now += 10;
    }
    EXPECT_EQ(rate.RateText(), "6400.00");  // 256 KiB in 40 ms
    EXPECT_DOUBLE_EQ(KilobytesPerSecond(262144, 40), 6400.0);
    EXPECT_DOUBLE_EQ(KilobytesPerSecond(1000, 0), 0.0);
}

struct Event {
    DownloadProgress::Event event;
    uint32_t maximum, position, step;
    std::string text;
};
std::vector<Event> g_events;
int g_pumps = 0;
void Record(DownloadProgress::Event event, uint32_t maximum, uint32_t position, uint32_t step,
            const std::string& text) {
    g_events.push_back({event, maximum, position, step, text});
}
void CountPump() { ++g_pumps; }

TEST(ProgBar, ForwardsStartAndStepAndPumpsAround) {
    g_events.clear();
    g_pumps = 0;
    DownloadProgress bar(Record, CountPump);
    bar.Start(1, 11);
    bar.Step("100/1000 BytesArr");
    bar.Caption("Setup.exe");
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].event, DownloadProgress::Event::Start);
    EXPECT_EQ(g_events[0].maximum, 11u);
    EXPECT_EQ(g_events[0].position, 1u);
    EXPECT_EQ(g_events[0].step, 1u);
    EXPECT_EQ(g_events[1].event, DownloadProgress::Event::Step);
    EXPECT_EQ(g_events[1].maximum, 0u);
    EXPECT_EQ(g_events[1].text, "100/1000 BytesArr");
    EXPECT_EQ(g_pumps, 5);  // before and after start and step, after caption
    EXPECT_EQ(bar.LastCaption(), "Setup.exe");
}

TEST(ProgBar, WithoutCallbackStillPumps) {
    g_pumps = 0;
    DownloadProgress bar(nullptr, CountPump);
    bar.Start(1, 3);
    bar.Step("x");
    EXPECT_EQ(g_pumps, 4);
}

TEST(InetRules, Addresses) {
    struct Case {
        const char* url;
        bool ok;
        const char* address;
    } cases[] = {
        {"example/dir/file.exe", true, "http://example/dir/file.exe"},
        {"http://127.0.0.1:8080/a.exe", true, "http://127.0.0.1:8080/a.exe"},
        {"HTTP://host/a.exe", true, "HTTP://host/a.exe"},
        // https is used as given, never turned into "http://https://..."
        {"https://host/a.exe", true, "https://host/a.exe"},
        {"HTTPS://host/a.exe", true, "HTTPS://host/a.exe"},
        {"host:8080/a.exe", true, "http://host:8080/a.exe"},
        {"ftp://host/a.exe", false, ""},
        {"file://C:/a.exe", false, ""},
    };
    for (const Case& c : cases) {
        std::string address = "junk";
        EXPECT_EQ(DownloadAddress(c.url, address), c.ok) << c.url;
        EXPECT_EQ(address, c.address) << c.url;
    }
    EXPECT_EQ(DisplayName("http://host/dir/Setup.exe"), "Setup.exe");
    EXPECT_EQ(DisplayName("Setup.exe"), "Setup.exe");
}

TEST(InetRules, ReadSizesAndSteps) {
    struct Case {
        uint64_t size;
        uint32_t read, steps;
    } cases[] = {
        {1000, 100, 11}, {5, 1, 6}, {1, 1, 2}, {81920, 8192, 11}, {655360, 65536, 11}, {209715200, 65536, 3201},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadSize(c.size), c.read) << c.size;
        EXPECT_EQ(StepCount(c.size, ReadSize(c.size)), c.steps) << c.size;
    }
    EXPECT_EQ(ReadSize(kUnknownSize), kMaxRead);
}

TEST(InetRules, TemporaryNamesAndStaleOnes) {
    EXPECT_EQ(TemporaryName("C:\\T\\Setup.exe", 1000, 0x5A3B1234), "C:\\T\\Setup.exe.1513821724");  // 0x5A3B1234 + 1000
    // the sum wraps as a 32-bit number
    EXPECT_EQ(TemporaryName("a", 0xFFFFFFFFull, 2), "a.1");
    struct Case {
        const char* name;
        bool stale;
    } cases[] = {
        {"Setup.exe.123", true},    {"SETUP.EXE.0", true},        {"Setup.exe.", false},
        {"Setup.exe.bak", false},   {"Setup.exe.12a", false},     {"Setup.exe", false},
        {"Setup.exe.1.2", false},   {"Setup.exe.txt.12", false},  {"Setup.exeX12", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsStaleTemporary(c.name, "Setup.exe"), c.stale) << c.name;
}

TEST(InetRules, ContentLengthAndStatus) {
    uint64_t n = 0;
    EXPECT_TRUE(ParseContentLength("209715200", n));
    EXPECT_EQ(n, 209715200u);
    EXPECT_TRUE(ParseContentLength("5000000000", n));
    EXPECT_EQ(n, 5000000000u);
    EXPECT_FALSE(ParseContentLength("", n));
    EXPECT_FALSE(ParseContentLength("-1", n));
    EXPECT_FALSE(ParseContentLength("12x", n));
    EXPECT_EQ(StatusError("http://h/a.exe", 404), "http://h/a.exe --- File Not Found !");
    EXPECT_EQ(StatusError("http://h/a.exe", 500), "http://h/a.exe --- The server answered with HTTP status 500");
}

// Only a connection nothing answered counts as no connection: a name that
// does not resolve, a certificate refused or a timed-out reply are faults of
// the download.
TEST(InetRules, NoConnectionIsARefusedConnectionOnly) {
    EXPECT_TRUE(IsNoConnection(12029));    // ERROR_INTERNET_CANNOT_CONNECT
    EXPECT_FALSE(IsNoConnection(0));
    EXPECT_FALSE(IsNoConnection(12007));   // ERROR_INTERNET_NAME_NOT_RESOLVED
    EXPECT_FALSE(IsNoConnection(12045));   // ERROR_INTERNET_INVALID_CA
    EXPECT_FALSE(IsNoConnection(12002));   // ERROR_INTERNET_TIMEOUT
    EXPECT_FALSE(IsNoConnection(12030));   // ERROR_INTERNET_CONNECTION_ABORTED
}

TEST(InetRules, ErrorTexts) {
    EXPECT_EQ(ErrNoInternetHandle(), "Unable to initialize \"WinINet.dll\"");
    EXPECT_EQ(ErrCannotOpen("http://h/a"), "Unable to open Internet Connection: http://h/a");
    EXPECT_EQ(ErrNotFound("http://h/a"), "http://h/a --- File Not Found !");
    EXPECT_EQ(ErrRead("a.exe", 0, "").Text(), "a.exe --- Error downloading file");
    const Result timedOut = ErrRead("a.exe", 12002, "The operation timed out");
    EXPECT_EQ(timedOut.Text(), "a.exe --- Error downloading file (The operation timed out)");
    EXPECT_EQ(timedOut.Code(), 12002u);
    // a failed write of the bytes keeps the code and text of the call that failed
    const Result full =
        ErrWrite("a.exe", Result::Failed("C:\\t\\a.exe.12: cannot be written", 112, "There is not enough space on the disk"));
    EXPECT_FALSE(full.Ok());
    EXPECT_EQ(full.Text(), "a.exe --- Error writing file (There is not enough space on the disk)");
    EXPECT_EQ(full.Code(), 112u);
    EXPECT_EQ(ErrShort("a.exe", 10, 20), "a.exe --- Download incomplete (10 of 20 bytes)");
    EXPECT_STREQ(kErrAborted, "Download Aborted");
}

// Limits built field by field, so a table row says what it sets.
Limits Make(uint64_t maxBytes, bool lengthRequired, uint64_t expectedSize) {
    Limits l;
    l.maxBytes = maxBytes;
    l.lengthRequired = lengthRequired;
    l.expectedSize = expectedSize;
    return l;
}
constexpr uint64_t U = kUnknownSize;

TEST(TransferLimits, TheHeadAgainstTheLimits) {
    struct Case {
        uint64_t maxBytes;
        bool lengthRequired;
        uint64_t expected, length;
        const char* error;
    } cases[] = {
        {0, false, U, U, ""},  // nothing asked: no length is fine
        {0, false, U, 5, ""},
        {0, true, U, U, "a.exe --- Download incomplete (the server did not report the file size)"},
        {0, true, U, 1, ""},
        {65536, true, U, 65536, ""},
        {65536, true, U, 65537, "a.exe --- Download too large (more than 65536 bytes)"},
        {65536, false, U, U, ""},  // the cap is then watched while reading
        {0, false, 1000, 1000, ""},
        {0, false, 1000, 999, "a.exe --- Wrong file size (the server announced 999 bytes, 1000 expected)"},
        {0, false, 1000, 5000000000, "a.exe --- Wrong file size (the server announced 5000000000 bytes, 1000 expected)"},
        // an expected size needs the length to compare it with
        {0, false, 1000, U, "a.exe --- Download incomplete (the server did not report the file size)"},
        // a published size that is not positive refuses the download before anything is asked
        {0, false, 0, 0, "a.exe --- Download refused (the size of the file is not known)"},
        {0, true, 0, 10, "a.exe --- Download refused (the size of the file is not known)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckAnnounced(Make(c.maxBytes, c.lengthRequired, c.expected), c.length, "a.exe"), c.error)
            << c.maxBytes << " " << c.lengthRequired << " " << c.expected << " " << c.length;
}

// A web setup's download is held to the size its record offers: a longer
// announced length is refused before reading, and no more is ever read.
TEST(TransferLimits, AnOfferedSizeCapsTheDownload) {
    const uint64_t kGiB = uint64_t(1) << 30;
    struct Case {
        int64_t offered;
        uint64_t length;
        const char* error;
        uint64_t cap;
    } cases[] = {
        {300000, 300000, "", 300000},
        {300000, 299000, "", 299000},  // a smaller file is not more than offered
        // the full setup signed after the web setup was built: its signature has room
        {300000, 301000, "", 301000},
        {300000, 300000 + kSignatureRoom, "", 300000 + kSignatureRoom},
        {300000, 300001 + kSignatureRoom, "Full.exe --- Download too large (more than 562144 bytes)", 0},
        {300000, 8 * kGiB, "Full.exe --- Download too large (more than 562144 bytes)", 0},
        {300000, U, "Full.exe --- Download incomplete (the server did not report the file size)", 0},
        // no offer (a record without a size): the caps of a large file
        {0, 8 * kGiB, "", 8 * kGiB},
        {-1, 65 * kGiB, "Full.exe --- Download too large (more than 68719476736 bytes)", 0},
        {int64_t(100 * kGiB), 65 * kGiB, "Full.exe --- Download too large (more than 68719476736 bytes)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offered) + " " + std::to_string(c.length));
        const Limits limits = OfferedFileLimits(c.offered);
        EXPECT_TRUE(limits.lengthRequired);
        EXPECT_EQ(limits.overallMs, kLargeFileMs);
        EXPECT_EQ(CheckAnnounced(limits, c.length, "Full.exe"), c.error);
        if (!*c.error) EXPECT_EQ(ReadCap(limits, c.length), c.cap);
    }
}

// The room on the download's drive against the bytes still to come.
TEST(TransferLimits, TheDriveMustHoldTheRest) {
    struct Case {
        uint64_t need;
        int64_t freeBytes;
        const char* error;
    } cases[] = {
        {3000000, 4000000, ""},
        {3000000, 3000000, ""},
        {3000000, 2999999, "Full.exe --- Not enough room on the drive (3000000 bytes needed, 2999999 free)"},
        {3000000, 1000000, "Full.exe --- Not enough room on the drive (3000000 bytes needed, 1000000 free)"},
        {uint64_t(8) << 30, 4096, "Full.exe --- Not enough room on the drive (8589934592 bytes needed, 4096 free)"},
        {3000000, 0, ""},  // the room is not known: the download goes on
        {0, 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckRoom(c.need, c.freeBytes, "Full.exe"), c.error) << c.need << " " << c.freeBytes;
}

TEST(TransferLimits, ReadingStopsAtTheLeastBound) {
    struct Case {
        uint64_t maxBytes, expected, length, cap;
    } cases[] = {
        {0, U, U, U},                  // nothing bounds an endless reply
        {0, U, 300000, 300000},        // the announced length
        {65536, U, U, 65537},          // one byte past the cap shows a reply over it
        {65536, U, 1000, 1000},
        {0, 1000, 1000, 1000},         // the published size
        {0, 1000, U, 1000},
        {65536, 1000, U, 1000},
        {1000, 5000, U, 1001},
        {UINT64_MAX - 1, U, U, UINT64_MAX},  // no overflow
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadCap(Make(c.maxBytes, false, c.expected), c.length), c.cap)
            << c.maxBytes << " " << c.expected << " " << c.length;
}

TEST(TransferLimits, TheBytesReceived) {
    struct Case {
        uint64_t maxBytes;
        bool lengthRequired;
        uint64_t expected, length, received;
        const char* error;
    } cases[] = {
        {0, false, U, 300, 300, ""},
        {0, false, U, 300, 150, "a.exe --- Download incomplete (150 of 300 bytes)"},
        {0, false, U, U, 777, ""},  // into memory without a length: what came is the text
        {0, true, U, U, 777, "a.exe --- Download incomplete (the server did not report the file size)"},
        {65536, false, U, U, 65536, ""},
        {65536, false, U, U, 65537, "a.exe --- Download too large (more than 65536 bytes)"},
        {65536, true, U, 65536, 65536, ""},
        {0, false, 1000, 1000, 1000, ""},
        {0, false, 1000, 1000, 999, "a.exe --- Download incomplete (999 of 1000 bytes)"},
        {0, false, 1000, U, 1000, "a.exe --- Download incomplete (the server did not report the file size)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckReceived(Make(c.maxBytes, c.lengthRequired, c.expected), c.length, c.received, "a.exe"),
                  c.error)
            << c.maxBytes << " " << c.expected << " " << c.length << " " << c.received;
}

TEST(TransferLimits, CallersBounds) {
    const Limits descriptor = WholeFileLimits(64 * 1024);
    EXPECT_EQ(descriptor.maxBytes, 65536u);
    EXPECT_TRUE(descriptor.lengthRequired);
    EXPECT_EQ(descriptor.expectedSize, kUnknownSize);
    EXPECT_EQ(descriptor.overallMs, 120000u);
    EXPECT_EQ(descriptor.stallMs, 30000u);
    const Limits update = ExactSizeLimits(1234567);
    EXPECT_EQ(update.expectedSize, 1234567u);
    EXPECT_EQ(update.maxBytes, 0u);
    EXPECT_EQ(update.stallMs, 30000u);
    EXPECT_NE(update.overallMs, 0u);
    for (int64_t bad : {int64_t(0), int64_t(-1), int64_t(INT32_MIN)}) EXPECT_EQ(ExactSizeLimits(bad).expectedSize, 0u) << bad;
    const Limits full = LargeFileLimits();
    EXPECT_TRUE(full.lengthRequired);
    EXPECT_EQ(full.maxBytes, uint64_t(64) << 30);
    EXPECT_EQ(full.overallMs, 86400000u);
    EXPECT_EQ(full.stallMs, 30000u);
}

TEST(TransferLimits, StallAndOverallTexts) {
    EXPECT_EQ(ErrStalled("a.exe", 30000), "a.exe --- Download stalled (no progress for 30 s)");
    EXPECT_EQ(ErrOverdue("a.exe", 120000), "a.exe --- Download took too long (more than 120 s)");
}

TEST(TransferClock, Verdicts) {
    // Each row: a transfer that started at 1000 ms with a stall time of 30 s
    // and an overall limit of 100 s, the (time, bytes so far) it was checked
    // at, and the verdict of the last check.
    struct Point {
        int64_t at;
        uint64_t bytes;
    };
    struct Case {
        const char* what;
        std::vector<Point> checks;
        TransferClock::Verdict verdict;
    } cases[] = {
        {"nothing yet, just before the stall time", {{30999, 0}}, TransferClock::Going},
        {"nothing at all for the stall time", {{31000, 0}}, TransferClock::Stalled},
        {"plenty, then silence", {{2000, 500000}, {31999, 500000}}, TransferClock::Going},
        {"plenty, then silence for the stall time", {{2000, 500000}, {32000, 500000}}, TransferClock::Stalled},
        {"a trickle: a byte a second", {{11000, 10}, {21000, 20}, {31000, 30}}, TransferClock::Stalled},
        {"just enough in each window", {{31000, 1024}, {61000, 2048}, {91000, 3072}}, TransferClock::Going},
        {"one byte short in the second window", {{31000, 1024}, {61000, 2047}}, TransferClock::Stalled},
        {"steady, but past the overall limit", {{31000, 9000}, {61000, 18000}, {91000, 27000}, {101000, 30000}},
         TransferClock::Overdue},
        {"steady, just before the overall limit", {{31000, 9000}, {61000, 18000}, {91000, 27000}, {100999, 30000}},
         TransferClock::Going},
    };
    Limits limits;
    limits.stallMs = 30000;
    limits.overallMs = 100000;
    for (const Case& c : cases) {
        TransferClock clock(limits, 1000);
        TransferClock::Verdict v = TransferClock::Going;
        for (const Point& p : c.checks) v = clock.Check(p.at, p.bytes);
        EXPECT_EQ(v, c.verdict) << c.what;
    }
}

// A proxy's credentials dialog left open: the user's time is not the server's.
TEST(TransferClock, TimeInADialogIsNoStall) {
    Limits limits;
    limits.stallMs = 30000;
    limits.overallMs = 100000;
    TransferClock clock(limits, 1000);
    EXPECT_EQ(clock.Check(2000, 0), TransferClock::Going);
    clock.Resume(2000, 92000);  // 90 s in the dialog
    EXPECT_EQ(clock.Check(92000, 0), TransferClock::Going);
    EXPECT_EQ(clock.NextCheckIn(92000), 29000u);  // the second before the dialog counted
    // the stall time runs again from the answer...
    EXPECT_EQ(clock.Check(122000, 0), TransferClock::Stalled);
    TransferClock steady(limits, 1000);
    steady.Resume(2000, 92000);
    // ...and so does the overall limit: 100 s of transfer, not of the user's
    for (int64_t at = 92000 + 20000; at < 190999; at += 20000) EXPECT_EQ(steady.Check(at, uint64_t(at)), TransferClock::Going);
    EXPECT_EQ(steady.Check(191000, 200000), TransferClock::Overdue);
}

TEST(TransferClock, NoLimitsNeverEnds) {
    Limits limits;
    limits.stallMs = 0;
    limits.overallMs = 0;
    TransferClock clock(limits, 0);
    EXPECT_EQ(clock.Check(int64_t(1) << 40, 0), TransferClock::Going);
    EXPECT_EQ(clock.NextCheckIn(5), UINT32_MAX);
}

TEST(TransferClock, TheWaitEndsWhenTheVerdictCanChange) {
    Limits limits;
    limits.stallMs = 30000;
    limits.overallMs = 100000;
    TransferClock clock(limits, 1000);
    EXPECT_EQ(clock.NextCheckIn(1000), 30000u);
    EXPECT_EQ(clock.NextCheckIn(31000), 0u);
    clock.Check(31000, 5000);  // a new window from 31000, last byte now
    EXPECT_EQ(clock.NextCheckIn(31000), 30000u);
    clock.Check(81000, 7000);  // a new window again: the overall limit comes first now
    EXPECT_EQ(clock.NextCheckIn(81000), 20000u);
    limits.overallMs = 0;
    TransferClock noOverall(limits, 0);
    noOverall.Check(10000, 100);  // a byte at 10 s; the window from 0 still ends at 30 s
    EXPECT_EQ(noOverall.NextCheckIn(10000), 20000u);
}

TEST(ErrorPage, Rules) {
    struct Case {
        std::string text;
        bool page;
    };
    const Case cases[] = {
        // a title holding 404, without html and head tags
        {"x<title>404 Not Found</title>", true},
        {"<html><head><title>Not Found</title></head>", true},
        {" <HTML><HEAD><TITLE>Service Unavailable</TITLE></HEAD>", true},
        {"\n<html>\n<head>\n<title>Welcome</title>", true},  // any html page with a head and a title
        {"<html lang=\"en\"><head><title>Welcome</title>", false},
        {"MZ\x90\x00 binary data <title", false},
        {"x<TITLE>Error</TITLE> 404", false},  // 404 after the title ends
        {"x404 <title>Error</title>", false},  // first 404 before the title
        {"", false},
        // positions count from 1: a page starting with the tag counts
        {"<title>404</title>", true},
        {"<html><head><title>Not Found</title>", true},
        // only the first 1000 characters are looked at
        {std::string(900, ' ') + "<title>404</title>", true},
        {std::string(1000, ' ') + "<title>404</title>", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsErrorPageText(c.text), c.page) << c.text;
}

TEST(ErrorPage, FileAndMessage) {
    const std::string page = (std::filesystem::temp_directory_path() / "kelpix_errpage.html").string();
    {
        std::ofstream f(page, std::ios::binary);
        f << "<html><head><title>Oops</title></head><body>" << std::string(2000, 'x') << "</body></html>";
    }
    EXPECT_TRUE(IsErrorPage(page, ""));
    EXPECT_TRUE(IsErrorPage("", "<title>404</title>"));
    EXPECT_FALSE(IsErrorPage("", "MZ..."));
    EXPECT_EQ(ErrorPageMessage(page, "", "http://h/Setup.exe", "Bad Secret Token!"),
              "<B>404 File Not Found...</B><P><P>URL:  http://h/Setup.exe.<P><P>Please make sure the file is "
              "available and access is allowed to this file.");
    EXPECT_EQ(ErrorPageMessage("", "MZ", "http://h/Setup.exe", "Bad Secret Token!"), "Bad Secret Token!");
    std::remove(page.c_str());
    // a missing file leaves the given text to be tested
    EXPECT_TRUE(IsErrorPage(page, "<title>404</title>"));
}

}  // namespace

TEST(InetRules, ConditionalHeadersFromValidators) {
    EXPECT_EQ(ConditionalHeaders("\"5f2b-1a0\"", "Mon, 14 Dec 2026 06:00:00 GMT"),
              "If-None-Match: \"5f2b-1a0\"\r\nIf-Modified-Since: Mon, 14 Dec 2026 06:00:00 GMT\r\n");
    EXPECT_EQ(ConditionalHeaders("W/\"x\"", ""), "If-None-Match: W/\"x\"\r\n");
    EXPECT_EQ(ConditionalHeaders("", ""), "");
    // a value that would add a header line of its own is left out
    EXPECT_EQ(ConditionalHeaders("\"a\"\r\nX-Evil: 1", "Mon, 14 Dec 2026 06:00:00 GMT"),
              "If-Modified-Since: Mon, 14 Dec 2026 06:00:00 GMT\r\n");
    EXPECT_EQ(ConditionalHeaders(std::string(300, 'a'), ""), "");
}

TEST(InetRules, ContentRangeTotal) {
    const struct {
        const char* value;
        int64_t want;
    } cases[] = {
        {"bytes 0-0/12345", 12345}, {"bytes 0-0/6442450944", 6442450944}, {"bytes 0-0/*", -1},
        {"bytes */12345", 12345},  {"0-0/12345", -1},                     {"bytes 0-0/12x", -1},
        {"bytes 0-0/", -1},        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ContentRangeTotal(c.value), c.want) << c.value;
}

TEST(InetRules, ContentRangeParts) {
    const struct {
        const char* value;
        bool ok;
        uint64_t first, last, total;
    } cases[] = {
        {"bytes 0-0/12345", true, 0, 0, 12345},
        {"bytes 100-12344/12345", true, 100, 12344, 12345},
        {"bytes 4294967296-6442450943/6442450944", true, 4294967296u, 6442450943u, 6442450944u},
        {"bytes 5-4/10", false, 0, 0, 0},       // first after last
        {"bytes 0-10/10", false, 0, 0, 0},      // last beyond the file
        {"bytes */10", false, 0, 0, 0},         // no range at all
        {"bytes 0-9/*", false, 0, 0, 0},        // no whole size
        {"bytes -5-9/10", false, 0, 0, 0},      {"bytes 0 - 9/10", false, 0, 0, 0}, {"items 0-9/10", false, 0, 0, 0},
        {"bytes 0-9/99999999999999999999", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ByteRange r;
        ASSERT_EQ(ParseContentRange(c.value, r), c.ok) << c.value;
        if (!c.ok) continue;
        EXPECT_EQ(r.first, c.first) << c.value;
        EXPECT_EQ(r.last, c.last) << c.value;
        EXPECT_EQ(r.total, c.total) << c.value;
    }
}

TEST(InetRules, ResumeRequests) {
    // a strong ETag names the file; a weak one does not, Last-Modified then does
    EXPECT_EQ(ResumeValidator("\"5f3a-1000\"", "Sun, 13 Dec 2026 10:00:00 GMT"), "\"5f3a-1000\"");
    EXPECT_EQ(ResumeValidator("W/\"5f3a\"", "Sun, 13 Dec 2026 10:00:00 GMT"), "Sun, 13 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(ResumeValidator("W/\"5f3a\"", ""), "");
    EXPECT_EQ(ResumeValidator("", ""), "");
    EXPECT_EQ(ResumeValidator("\"a\r\nX-Evil: 1\"", ""), "");  // never a header of its own

    EXPECT_EQ(RangeHeaders(4096, "\"abc\""), "Range: bytes=4096-\r\nIf-Range: \"abc\"\r\n");
    EXPECT_EQ(RangeHeaders(6442450944u, "Sun, 13 Dec 2026 10:00:00 GMT"),
              "Range: bytes=6442450944-\r\nIf-Range: Sun, 13 Dec 2026 10:00:00 GMT\r\n");
    EXPECT_EQ(RangeHeaders(10, ""), "");
    EXPECT_EQ(RangeHeaders(10, "x\ny"), "");

    // waits grow and stay at the last one
    EXPECT_EQ(ResumeWaitMs(0), 2000u);
    EXPECT_EQ(ResumeWaitMs(1), 8000u);
    EXPECT_EQ(ResumeWaitMs(2), 30000u);
    EXPECT_EQ(ResumeWaitMs(7), 30000u);

    EXPECT_TRUE(WorthRetrying(true, 1));
    EXPECT_FALSE(WorthRetrying(true, 0));   // nothing ever came: fails as before
    EXPECT_FALSE(WorthRetrying(false, 5));  // a refusal (4xx, size, write) stays one
}

TEST(InetRules, RangeReplies) {
    const struct {
        uint32_t status;
        const char* range;
        RangeReply want;
    } cases[] = {
        {206, "bytes 4096-9999/10000", RangeReply::Append},
        {200, "", RangeReply::StartOver},                       // ranges ignored, or If-Range did not match
        {206, "bytes 0-9999/10000", RangeReply::Discard},       // another start
        {206, "bytes 4096-8000/10000", RangeReply::Discard},    // not up to the end
        {206, "bytes 4096-10999/11000", RangeReply::Discard},   // another size
        {206, "", RangeReply::Discard},
        {416, "bytes */10000", RangeReply::Discard},
        {503, "", RangeReply::Failed},
        {404, "", RangeReply::Failed},
    };
    for (const auto& c : cases) EXPECT_EQ(JudgeRangeReply(c.status, c.range, 4096, 10000), c.want) << c.status << " " << c.range;
}

TEST(InetRules, PartialRecords) {
    const std::string rec = PartialRecord("http://h/Up.exe", 6442450944u, "\"abc\"");
    std::string url, validator;
    uint64_t total = 0;
    ASSERT_TRUE(ParsePartialRecord(rec, url, total, validator));
    EXPECT_EQ(url, "http://h/Up.exe");
    EXPECT_EQ(total, 6442450944u);
    EXPECT_EQ(validator, "\"abc\"");
    const char* bad[] = {
        "",                                                  // nothing
        "url=http://h/Up.exe\r\ntotal=10\r\n",               // no validator
        "url=http://h/Up.exe\r\ntotal=0\r\nvalidator=\"a\"\r\n",
        "url=http://h/Up.exe\r\ntotal=1x\r\nvalidator=\"a\"\r\n",
        "url=\r\ntotal=10\r\nvalidator=\"a\"\r\n",
        "url=http://h/Up.exe\r\ntotal=10\r\nvalidator=\"a\"\r\nmore=1\r\n",
        "url=http://h/Up.exe\r\ntotal=10\r\nvalidator=\"a\x01\"\r\n",
    };
    for (const char* b : bad) EXPECT_FALSE(ParsePartialRecord(b, url, total, validator)) << b;
}

TEST(InetRules, ProxyAuthLine) {
    EXPECT_EQ(ErrProxyAuth("http://h/F.exe", "Proxy Authentication Required", "Basic realm=\"Office\"", false),
              "http://h/F.exe --- The proxy asks for credentials (it answered 407 Proxy Authentication Required, "
              "Basic realm=\"Office\"): a run without a user to ask cannot give them");
    EXPECT_EQ(ErrProxyAuth("http://h/F.exe", "", "", true),
              "http://h/F.exe --- The proxy asks for credentials (it answered 407): none were given");
    // the proxy's text cannot break the line
    EXPECT_EQ(ErrProxyAuth("u", "Denied\r\nX: y", "", false).find('\n'), std::string::npos);
}
