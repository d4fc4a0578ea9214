// The signer rule downloaded setup files are held to, and the form of a pin.
#include <gtest/gtest.h>

#include "net/SignerRule.h"

namespace {

using namespace Signature;

// A pin passes only at exactly 64 characters, each a hex digit in either case; one character short
// or long, a 'g', or a leading space fails.
TEST(SignerRule, PinForm) {
    const std::string pin(64, 'a');
    EXPECT_TRUE(IsSignerPin(pin));
    // 22 mixed-case hex digits plus 42 zeros make the 64 characters.
    EXPECT_TRUE(IsSignerPin("0123456789abcdefABCDEF" + std::string(42, '0')));
    EXPECT_FALSE(IsSignerPin(""));
    EXPECT_FALSE(IsSignerPin(pin.substr(1)));
    EXPECT_FALSE(IsSignerPin(pin + "a"));
    EXPECT_FALSE(IsSignerPin("g" + pin.substr(1)));
    EXPECT_FALSE(IsSignerPin(" " + pin.substr(1)));
}

// Each row gives whether the setup carries a pin, the pin text, the stub's own signature, the
// downloaded file's signature, and the verdict expected from SignerRule.
TEST(SignerRule, Rule) {
    const std::string pinA(64, 'a'), pinB(64, 'b');
    const std::string upperA(64, 'A');
    const SignatureInfo none;  // unsigned
    const SignatureInfo signedA{SignatureState::Valid, 0, pinA};
    const SignatureInfo signedUpperA{SignatureState::Valid, 0, upperA};
    const SignatureInfo signedB{SignatureState::Valid, 0, pinB};
    // Invalid but still naming pinA: a stub in this state still supplies its signer for the no-pin
    // rule, as the tampered-stub row shows.
    const SignatureInfo tamperedA{SignatureState::Invalid, long(0x80096010), pinA};  // TRUST_E_BAD_DIGEST
    const SignatureInfo unknown{SignatureState::Unknown, 0, ""};                        // a library missing
    // Valid with an empty signer: under a pin this is refused as a signer that could not be
    // determined, not as another certificate.
    const SignatureInfo validNoSigner{SignatureState::Valid, 0, ""};                   // certificate not hashed
    const SignatureInfo ownInvalidNoSigner{SignatureState::Invalid, long(0x80096010), ""};
    struct Case {
        const char* what;
        bool pinned;
        std::string pin;
        // The rows hold references to the SignatureInfo locals above, which live for the whole
        // test, so the table never outlives them.
        const SignatureInfo& own;
        const SignatureInfo& file;
        bool accepted;
        // True only in the three rows with neither a pin nor a signed or checkable stub, where the
        // file is accepted whatever its own signature.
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
        // The reason is empty exactly when the file is accepted, so every refusal carries a text.
        EXPECT_EQ(v.why.empty(), c.accepted) << c.what;
        // Searching for an empty piece finds position 0, so accepted rows pass this check; a
        // refused row must hold its piece somewhere in the reason.
        EXPECT_NE(v.why.find(c.why), std::string::npos) << c.what << ": " << v.why;
    }
}

}  // namespace
