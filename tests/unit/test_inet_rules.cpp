// The download layer's portable rules: the progress and rate texts, the
// progress reporter, addresses, read sizes, temporary names, error pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "autoupdate/CommUtils.h"
#include "autoupdate/InetHTTP.h"
#include "autoupdate/TProgBar.h"

namespace {

using namespace InetHTTP;

// A clock the test moves by hand.
uint32_t g_now = 0;
// TBytesRate reads time only through the function it is given, so each test sets g_now before a
// call and the milliseconds between reads are exact.
uint32_t FakeTicks() { return g_now; }

// Amounts print as plain integers; with kb each side is divided by 1024 and shown with one decimal
// and comma grouping, and mb divides by 1048576 instead, e.g. 1536000/1024 = 1,500.0 and
// 102401/1024 = 100.0009, shown as 100.0.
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
        // Each case starts a fresh rate object that sees a single read, too few for a rate, so
        // only the amount text is expected.
        TBytesRate rate(c.kb, c.mb, FakeTicks);
        // The third argument is the size of this read; it feeds the rate window, not the amount
        // shown.
        EXPECT_EQ(rate.ProgressText(c.total, c.received, 100), c.expected) << c.expected;
    }
}

// Reads happen at 10000, 10250, 10500, 10750 and 11000 ms; at the fifth read, the last four reads
// give 4096 bytes over 1000 ms, 4 KiB per second, shown as 4.00.
TEST(BytesRate, RateShowsFromTheFifthReadAndFollowsTheLastFour) {
    g_now = 10000;
    TBytesRate rate(false, false, FakeTicks);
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
    // Before this step g_now is 11250, the time of the sixth read; moving it to 11550 puts the
    // seventh read 550 ms past the refresh at 11000, so the figure is recomputed: 9216 bytes is 9
    // KiB over 1050 ms, 8.571, shown as 8.57.
    g_now += 300;  // 550 ms after the last refresh
    const std::string t = rate.ProgressText(100000, 12000, 2048);
    // last four reads: 1024 + 1024 + 5120 + 2048 bytes over 250 + 250 + 250 + 300 ms
    EXPECT_EQ(rate.RateText(), "8.57");
    EXPECT_EQ(t, "12000/100000 BytesArr   -   8.57 KB/Sec");
}

TEST(BytesRate, WindowsShorterThanASecondGiveAFigure) {
    // four reads within 40 ms: an integer division by whole seconds would divide by zero
    g_now = 5000;
    // Five reads of 65536 bytes, 10 ms apart, so the last four span 40 ms.
    TBytesRate rate(true, false, FakeTicks);
    for (int i = 0; i < 5; ++i) {
        rate.ProgressText(1048576, (i + 1) * 65536, 65536);
        g_now += 10;
    }
    EXPECT_EQ(rate.RateText(), "6400.00");  // 256 KiB in 40 ms
    // KilobytesPerSecond takes bytes and milliseconds: 262144/1024 = 256 KiB over 0.04 s gives
    // 6400, and a zero span returns 0 rather than dividing.
    EXPECT_DOUBLE_EQ(KilobytesPerSecond(262144, 40), 6400.0);
    EXPECT_DOUBLE_EQ(KilobytesPerSecond(1000, 0), 0.0);
}

// One recorded call of the progress callback.
struct Event {
    int mode;
    uint32_t maximum, position, step;
    std::string text;
};
std::vector<Event> g_events;
int g_pumps = 0;
// Stands in for the progress callback; its second argument is expected to be zero on every call.
void Record(int mode, int zero, uint32_t maximum, uint32_t position, uint32_t step, const std::string& text) {
    EXPECT_EQ(zero, 0);
    g_events.push_back({mode, maximum, position, step, text});
}
// Counts the message-pump calls that TProgBar makes around its work.
void CountPump() { ++g_pumps; }

TEST(ProgBar, ForwardsStartAndStepAndPumpsAround) {
    g_events.clear();
    g_pumps = 0;
    TProgBar bar(Record, CountPump);
    // Start reaches the callback as mode 0 with maximum 11, position 1 and step 1, and Step as
    // mode 1 with maximum 0 and the text; Caption calls no callback, so there are two events, but
    // it pumps once and is kept for LastCaption.
    bar.Start(1, 11);
    bar.Step("100/1000 BytesArr");
    bar.Caption("Setup.exe");
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].mode, 0);
    EXPECT_EQ(g_events[0].maximum, 11u);
    EXPECT_EQ(g_events[0].position, 1u);
    EXPECT_EQ(g_events[0].step, 1u);
    EXPECT_EQ(g_events[1].mode, 1);
    EXPECT_EQ(g_events[1].maximum, 0u);
    EXPECT_EQ(g_events[1].text, "100/1000 BytesArr");
    EXPECT_EQ(g_pumps, 5);  // before and after start and step, after caption
    EXPECT_EQ(bar.LastCaption(), "Setup.exe");
}

TEST(ProgBar, WithoutCallbackStillPumps) {
    g_pumps = 0;
    // With no callback, Start and Step still pump before and after their work, two each, for four.
    TProgBar bar(nullptr, CountPump);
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
        // The output is seeded with junk to show every call overwrites it, and a refused address
        // empties it.
        std::string address = "junk";
        EXPECT_EQ(DownloadAddress(c.url, address), c.ok) << c.url;
        EXPECT_EQ(address, c.address) << c.url;
    }
    // The display name is the part after the last slash, or the whole text when there is no slash.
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
    // In these cases the read size is a tenth of the size but at least 1, and 209715200 gives
    // 65536 rather than a tenth; the step count is size/read + 1, e.g. 209715200/65536 = 3200
    // reads, plus one, 3201.
    for (const Case& c : cases) {
        EXPECT_EQ(ReadSize(c.size), c.read) << c.size;
        EXPECT_EQ(StepCount(c.size, ReadSize(c.size)), c.steps) << c.size;
    }
    // A size that is not known gets the largest read size.
    EXPECT_EQ(ReadSize(kUnknownSize), kMaxRead);
}

TEST(InetRules, TemporaryNamesAndStaleOnes) {
    // The path gets a dot and the decimal sum of the second and third arguments.
    EXPECT_EQ(TemporaryName("C:\\T\\Setup.exe", 1000, 0x5A3B1234), "C:\\T\\Setup.exe.1513821724");  // 0x5A3B1234 + 1000
    // the sum wraps as a 32-bit number
    EXPECT_EQ(TemporaryName("a", 0xFFFFFFFFull, 2), "a.1");
    // A stale temporary is the base name, matched without regard to case, then a dot, then one or
    // more digits and nothing more.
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

// Content-Length takes only a nonempty run of digits and holds values past 32 bits, such as
// 5000000000; a sign or trailing letters fail.
TEST(InetRules, ContentLengthAndStatus) {
    uint64_t n = 0;
    EXPECT_TRUE(ParseContentLength("209715200", n));
    EXPECT_EQ(n, 209715200u);
    EXPECT_TRUE(ParseContentLength("5000000000", n));
    EXPECT_EQ(n, 5000000000u);
    EXPECT_FALSE(ParseContentLength("", n));
    EXPECT_FALSE(ParseContentLength("-1", n));
    EXPECT_FALSE(ParseContentLength("12x", n));
    // Status 404 gets the Not Found text; any other status names its number.
    EXPECT_EQ(StatusError("http://h/a.exe", 404), "http://h/a.exe --- File Not Found !");
    EXPECT_EQ(StatusError("http://h/a.exe", 500), "http://h/a.exe --- The server answered with HTTP status 500");
}

TEST(InetRules, ErrorTexts) {
    EXPECT_EQ(ErrNoInternetHandle(), "Unable to initialize \"WinINet.dll\"");
    EXPECT_EQ(ErrCannotOpen("http://h/a"), "Unable to open Internet Connection: http://h/a");
    EXPECT_EQ(ErrNotFound("http://h/a"), "http://h/a --- File Not Found !");
    // The system text is appended in parentheses only when it is not empty.
    EXPECT_EQ(ErrRead("a.exe", ""), "a.exe --- Error downloading file");
    EXPECT_EQ(ErrRead("a.exe", "The operation timed out"), "a.exe --- Error downloading file (The operation timed out)");
    EXPECT_EQ(ErrShort("a.exe", 10, 20), "a.exe --- Download incomplete (10 of 20 bytes)");
    EXPECT_STREQ(kErrAborted, "Download Aborted");
}

// A text is an error page when a title tag in any case is followed by 404 before the closing title
// tag, or when html, head and title tags all appear; an html tag with an attribute does not match,
// and only the first 1000 characters count, so 900 blanks plus the 18-character tag fit while 1000
// blanks do not.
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
    // The page file has html, head and title tags at its start, followed by 2000 filler
    // characters.
    const std::string page = (std::filesystem::temp_directory_path() / "kelpix_errpage.html").string();
    {
        std::ofstream f(page, std::ios::binary);
        f << "<html><head><title>Oops</title></head><body>" << std::string(2000, 'x') << "</body></html>";
    }
    // IsErrorPage tests the named file's contents; with an empty name it tests the given text.
    EXPECT_TRUE(IsErrorPage(page, ""));
    EXPECT_TRUE(IsErrorPage("", "<title>404</title>"));
    EXPECT_FALSE(IsErrorPage("", "MZ..."));
    // For an error page the message names the URL; otherwise the last argument comes back
    // unchanged.
    EXPECT_EQ(ErrorPageMessage(page, "", "http://h/Setup.exe", "Bad Secret Token!"),
              "<B>404 File Not Found...</B><P><P>URL:  http://h/Setup.exe.<P><P>Please make sure the file is "
              "available and access is allowed to this file.");
    EXPECT_EQ(ErrorPageMessage("", "MZ", "http://h/Setup.exe", "Bad Secret Token!"), "Bad Secret Token!");
    // Removing the file sets up the missing-file case below.
    std::remove(page.c_str());
    // a missing file leaves the given text to be tested
    EXPECT_TRUE(IsErrorPage(page, "<title>404</title>"));
}

}  // namespace
