/*
 * Unit tests for the debug text device and its text helpers. A TextDevice buffers what is written
 * and hands it to a sink callback in pieces of at most 128 bytes: on end of line, on Flush, or
 * when the buffer is full. The tests capture those pieces, throw from the sink, and write back
 * into the device from inside the sink. They then check line-break normalising, the fixed line
 * formats, and that the log helpers go through the shared Output device.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/KDebug.h"

namespace {

// The sink lambda captures this, so a Capture must stay where it was built; a copy would keep
// appending to the original's pieces.
struct Capture {
    std::vector<std::string> pieces;
    KDebug::TextDevice device{[this](const std::string& p) { pieces.push_back(p); }};
};

TEST(KDebugDevice, LongLineIsDeliveredInBufferSizedPiecesThatJoinAgain) {
    Capture c;
    const std::string line(300, 'x');
    c.device.WriteLn(line);
    // 300 characters plus CRLF make 302 bytes: two full 128-byte buffers and a 46-byte remainder.
    ASSERT_EQ(c.pieces.size(), 3u);
    EXPECT_EQ(c.pieces[0].size(), 128u);
    EXPECT_EQ(c.pieces[1].size(), 128u);
    EXPECT_EQ(c.pieces[2].size(), 46u);
    EXPECT_EQ(c.pieces[0] + c.pieces[1] + c.pieces[2], line + "\r\n");
}

TEST(KDebugDevice, ShortLineIsOneDeliveryAndEmptyLineIsCrLf) {
    Capture c;
    // 126 characters plus CRLF fill the 128-byte buffer exactly and still go out as one piece.
    c.device.WriteLn(std::string(126, 'a'));
    c.device.WriteLn();
    ASSERT_EQ(c.pieces.size(), 2u);
    EXPECT_EQ(c.pieces[0], std::string(126, 'a') + "\r\n");
    EXPECT_EQ(c.pieces[1], "\r\n");
}

TEST(KDebugDevice, WritesAreHeldUntilFlushOrFullBuffer) {
    Capture c;
    c.device.Write("abc");
    EXPECT_TRUE(c.pieces.empty());
    c.device.Write("def");
    c.device.Flush();
    ASSERT_EQ(c.pieces.size(), 1u);
    EXPECT_EQ(c.pieces[0], "abcdef");
    c.device.Flush();  // nothing buffered: nothing delivered
    EXPECT_EQ(c.pieces.size(), 1u);
}

TEST(KDebugDevice, PieceIsCutAtNul) {
    Capture c;
    // The string is built with an explicit length so the NUL and "cd" are part of it, yet only
    // "ab" reaches the sink.
    c.device.WriteLn(std::string("ab\0cd", 5));
    ASSERT_EQ(c.pieces.size(), 1u);
    EXPECT_EQ(c.pieces[0], "ab");
}

TEST(KDebugDevice, FailingSinkNeverReachesTheWriterAndBufferIsEmptied) {
#if KELPIX_NO_EXCEPTIONS
    GTEST_SKIP() << "the library is built without exceptions here: its sinks cannot throw";
#endif
    int calls = 0;
    KDebug::TextDevice device([&](const std::string& p) {
        ++calls;
        if (p == "boom\r\n") throw std::runtime_error("sink failed");
    });
    // The sink throws for the first line, and WriteLn must not let that out; exactly two sink
    // calls means the failed piece was not sent again along with the second line.
    EXPECT_NO_THROW(device.WriteLn("boom"));
    device.WriteLn("next");
    EXPECT_EQ(calls, 2);
}

TEST(KDebugDevice, SinkWritingBackIntoTheDeviceLosesAndRepeatsNothing) {
    struct Case {
        const char* name;
        std::string outer;
    } cases[] = {{"short line", "outer"}, {"line over one buffer", std::string(200, 'o')}};
    for (const Case& c : cases) {
        std::vector<std::string> pieces;
        KDebug::TextDevice* self = nullptr;
        bool wroteBack = false;
        KDebug::TextDevice device([&](const std::string& p) {
            pieces.push_back(p);
            if (!wroteBack) {
                wroteBack = true;
                self->WriteLn("inner");
            }
        });
        self = &device;
        device.WriteLn(c.outer);
        std::string all;
        for (const auto& p : pieces) all += p;
        EXPECT_TRUE(wroteBack) << c.name;
        // The expected length is the outer line, its CRLF and the 7 bytes of "inner\r\n": nothing
        // dropped and nothing sent twice, whether the write-back comes after the whole line or
        // after its first 128-byte piece.
        EXPECT_EQ(all.size(), c.outer.size() + 2 + 7) << c.name << ": " << all;
        EXPECT_NE(all.find("inner\r\n"), std::string::npos) << c.name;
        std::string withoutInner = all;
        withoutInner.erase(withoutInner.find("inner\r\n"), 7);
        // Removing the inner line must leave the outer line whole, so the inner line may only fall
        // between pieces.
        EXPECT_EQ(withoutInner, c.outer + "\r\n") << c.name;
    }
}

TEST(KDebugText, LineBreaksNormalisedForTheFile) {
    struct Case { std::string in, out; };
    // A lone CR and a lone LF each become CRLF, an existing CRLF stays one break, and "\r\r\n" is
    // a lone CR followed by a CRLF.
    const Case cases[] = {
        {"a\rb\nc\r\nd\r\n", "a\r\nb\r\nc\r\nd\r\n"},
        {"\n\r", "\r\n\r\n"},
        {"\r\r\n", "\r\n\r\n"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(KDebug::NormalizeLineBreaks(c.in), c.out) << c.in;
}

TEST(KDebugText, FixedLineFormats) {
    // An empty second argument still leaves the empty parentheses in the line.
    EXPECT_EQ(KDebug::FormatException("YieldX", "", "bad"), " --- YieldX () --- bad");
    EXPECT_EQ(KDebug::FormatFields("QueryValue", "f.exe", "ProductVersion", "1.2"),
              "[QueryValue]  [f.exe]  [ProductVersion]  [1.2]");
    EXPECT_EQ(KDebug::GetDebugFileName(), "C:\\ProgramData\\_kdebug.txt");
}

TEST(KDebugText, LogHelpersWriteOneLineThroughTheOutput) {
    std::vector<std::string> got;
    // SetSink returns the sink it replaces, and that sink is put back so the shared Output device
    // is left as found for other tests.
    auto previous = KDebug::Output().SetSink([&](const std::string& p) { got.push_back(p); });
    Utils::LogException("Utils.GetExeVersion()", "", "no resource");
    Utils::LogFields("a", "b", "c", "d");
    KDebug::Output().SetSink(previous);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], " --- Utils.GetExeVersion() () --- no resource\r\n");
    EXPECT_EQ(got[1], "[a]  [b]  [c]  [d]\r\n");
}

}  // namespace
