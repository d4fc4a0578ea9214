// The web setup's portable decisions: the download question, the places the
// setup file is looked for and the web stub's auto-update copy.
#include <gtest/gtest.h>

#include "setup/PackageFormat.h"
#include "setup/WebSetup.h"
#include "util/BinFile.h"

namespace {

using namespace WebSetup;

TEST(WebSetup, QuestionAndPlaces) {
    EXPECT_EQ(DownloadQuestion("Size: <SIZE> MB", "15000000"), "Size: 14.3 MB");
    EXPECT_EQ(DownloadQuestion("Size: <SIZE> MB", "500000"), "Size: 0.477 MB");
    EXPECT_EQ(DownloadQuestion("Size: <SIZE> MB", "lots"), "Size: 0.000 MB");
    EXPECT_NE(std::string(kDefaultQuestion).find("<SIZE>"), std::string::npos);
    EXPECT_EQ(LocalPath("C:\\Dl", "Setup.exe"), "C:\\Dl\\Setup.exe");
    EXPECT_EQ(LocalPath("C:\\Dl\\\\", "Setup.exe"), "C:\\Dl\\Setup.exe");
    EXPECT_EQ(DownloadUrl("https://h/dir", "Setup.exe"), "https://h/dir/Setup.exe");
}

// A program image of `size` bytes with a package trailer ending at `end`, the
// stamp saying `stamp`, and `tail` bytes (a signature) behind it.
std::string Image(uint32_t end, uint32_t stamp, uint32_t tail, bool magic = true) {
    std::string b(end + tail, 'x');
    b[0] = 'M';
    b[1] = 'Z';
    b[0x100] = 'P';
    b[0x101] = 'E';
    auto* p = reinterpret_cast<uint8_t*>(&b[0]);
    PutU32(p + Package::kStampHigh, 0);
    PutU32(p + Package::kStampLow, stamp);
    uint8_t* t = p + end - Package::kTrailerSize;
    std::fill(t, t + Package::kTrailerSize, 0);
    PutU32(t + 12, magic ? Package::kMagic : 0);
    PutU32(t + 70, Package::kTrailerSize);
    return b;
}

TEST(WebSetup, AgentCopyCutAtAValidTrailerOnly) {
    struct Case {
        uint32_t end, stamp, tail;
        bool magic, ok;
        size_t size;
    } cases[] = {
        {4096, 4096, 0, true, true, 4096},        // stamped, nothing behind
        {4096, 4096, 3000, true, true, 4096},     // a signature behind the end
        {4096, 4096, 50000, true, true, 4096},    // a large signature: still cut at the trailer
        {4096, 0, 0, true, true, 4096},           // no stamp: the physical end
        {4096, 4000, 96, true, false, 0},         // stamp not at a trailer
        {4096, 4096, 0, false, false, 0},         // no magic
        {4096, 9000, 0, true, false, 0},          // stamp past the end
    };
    for (const Case& c : cases) {
        std::string bytes = Image(c.end, c.stamp, c.tail, c.magic);
        const std::string before = bytes;
        std::string why;
        EXPECT_EQ(MakeAgentCopy(bytes, why), c.ok) << c.end << " " << c.stamp << " " << c.tail;
        if (!c.ok) {
            EXPECT_EQ(bytes, before);
            EXPECT_FALSE(why.empty());
            continue;
        }
        ASSERT_EQ(bytes.size(), c.size);
        for (uint32_t i = 0xF8; i <= 0xFF; ++i) EXPECT_EQ(bytes[i], '\0') << i;
        EXPECT_EQ(bytes[bytes.size() - 5], '\x01');  // trailer byte 69: auto-update program
        EXPECT_EQ(bytes.substr(0x102, 100), before.substr(0x102, 100));
    }
    std::string notImage = "hello";
    std::string why;
    EXPECT_FALSE(MakeAgentCopy(notImage, why));
}

}  // namespace
