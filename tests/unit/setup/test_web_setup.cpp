// The web setup's portable decisions: the download question, the places the
// setup file is looked for, the web stub's auto-update copy and the signer rule.
#include <gtest/gtest.h>

#include "util/BinFile.h"
#include "setup/PackageFormat.h"
#include "setup/WebSetup.h"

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

TEST(WebSetup, SignerPinForm) {
    const std::string pin(64, 'a');
    EXPECT_TRUE(IsSignerPin(pin));
    EXPECT_TRUE(IsSignerPin("0123456789abcdefABCDEF" + std::string(42, '0')));
    EXPECT_FALSE(IsSignerPin(""));
    EXPECT_FALSE(IsSignerPin(pin.substr(1)));
    EXPECT_FALSE(IsSignerPin(pin + "a"));
    EXPECT_FALSE(IsSignerPin("g" + pin.substr(1)));
    EXPECT_FALSE(IsSignerPin(" " + pin.substr(1)));
}

TEST(WebSetup, SignerRule) {
    const std::string pinA(64, 'a'), pinB(64, 'b');
    const std::string upperA(64, 'A');
    const SignatureInfo none;  // unsigned
    const SignatureInfo signedA{SignatureState::Valid, 0, pinA};
    const SignatureInfo signedUpperA{SignatureState::Valid, 0, upperA};
    const SignatureInfo signedB{SignatureState::Valid, 0, pinB};
    const SignatureInfo tamperedA{SignatureState::Invalid, long(0x80096010), pinA};  // TRUST_E_BAD_DIGEST
    const SignatureInfo unknown{SignatureState::Unknown, 0, ""};                        // a library missing
    const SignatureInfo validNoSigner{SignatureState::Valid, 0, ""};                   // certificate not hashed
    const SignatureInfo ownInvalidNoSigner{SignatureState::Invalid, long(0x80096010), ""};
    struct Case {
        const char* what;
        bool pinned;
        std::string pin;
        const SignatureInfo& own;
        const SignatureInfo& file;
        bool accepted;
        bool unpinned;
        const char* why;  // a piece of the refusal
    } cases[] = {
        // a pin: only an intact signature by the pinned certificate passes, whatever the stub itself is
        {"pin, signed by it", true, pinA, none, signedA, true, false, ""},
        {"pin, signed by it, hex in capitals", true, pinA, none, signedUpperA, true, false, ""},
        {"pin in capitals", true, upperA, none, signedA, true, false, ""},
        {"pin, another certificate", true, pinA, none, signedB, false, false, "another certificate"},
        {"pin, another certificate, stub signed by it", true, pinA, signedB, signedB, false, false, "another"},
        {"pin, unsigned", true, pinA, none, none, false, false, "not signed"},
        {"pin, tampered", true, pinA, none, tamperedA, false, false, "not intact"},
        {"pin, check not possible", true, pinA, none, unknown, false, false, "could not be checked"},
        {"pin, signer not hashed", true, pinA, none, validNoSigner, false, false, "could not be determined"},
        {"damaged pin", true, pinA.substr(2), none, signedA, false, false, "pin of this setup is damaged"},
        {"empty pin item", true, "", none, none, false, false, "pin of this setup is damaged"},
        // no pin, a signed stub: the file must be signed by the stub's own certificate
        {"signed stub, same signer", false, "", signedA, signedUpperA, true, false, ""},
        {"signed stub, another signer", false, "", signedA, signedB, false, false, "another certificate"},
        {"signed stub, unsigned file", false, "", signedA, none, false, false, "not signed"},
        {"signed stub, tampered file", false, "", signedA, tamperedA, false, false, "not intact"},
        {"signed stub, file not checkable", false, "", signedA, unknown, false, false, "could not be checked"},
        {"tampered stub keeps its signer", false, "", tamperedA, signedA, true, false, ""},
        {"stub not checkable", false, "", unknown, signedA, false, false, "this setup could not be checked"},
        {"stub's signer not known", false, "", ownInvalidNoSigner, signedA, false, false, "could not be determined"},
        // neither: the token check alone decides
        {"neither, unsigned file", false, "", none, none, true, true, ""},
        {"neither, file signed", false, "", none, signedB, true, true, ""},
        {"neither, file not checkable", false, "", none, unknown, true, true, ""},
    };
    for (const Case& c : cases) {
        const SignerVerdict v = SignerRule(c.pinned, c.pin, c.own, c.file);
        EXPECT_EQ(v.accepted, c.accepted) << c.what;
        EXPECT_EQ(v.unpinned, c.unpinned) << c.what;
        EXPECT_EQ(v.why.empty(), c.accepted) << c.what;
        EXPECT_NE(v.why.find(c.why), std::string::npos) << c.what << ": " << v.why;
    }
}

}  // namespace
