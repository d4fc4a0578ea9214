// The signer rule that setup files the stub runs from a download or from
// next to a web stub are held to, decided from the signature facts of the
// file and of the stub itself (found by Signature::Check).
#pragma once

#include <string>

namespace Signature {

// Signature states of a file as the signer check reports them. Unknown: the
// check could not be made (a library not bound, a signer certificate that
// could not be found or hashed).
enum class SignatureState { Unsigned, Valid, Invalid, Unknown };
struct SignatureInfo {
    SignatureState state = SignatureState::Unsigned;
    long trustResult = 0;  // what the trust check said
    std::string signer;    // SHA-256 of the signer certificate's DER bytes, hex; empty when none
};

// The trust check found a signature whose digest no longer matches the
// file's bytes (TRUST_E_BAD_DIGEST): the file was changed after signing.
constexpr long kTrustBadDigest = long(0x80096010UL);
inline bool ChangedAfterSigning(const SignatureInfo& info) { return info.trustResult == kTrustBadDigest; }

// A signer pin as the builder writes it: 64 hex digits.
bool IsSignerPin(const std::string& text);

struct SignerVerdict {
    bool accepted = false;
    bool unpinned = false;  // accepted with nothing pinning the signer: the token check alone decides
    std::string why;        // the refusal, for the box and the logs
};

// Whether a setup file the stub is about to run from a download or from next
// to a web stub may run. With a pin (`pinned`, even a damaged one), the file's
// signature must be intact and made by the certificate whose SHA-256 is the
// pin; `own` is not looked at. Without a pin, a signed stub asks for the same:
// an intact signature by its own signer certificate. Only a stub that is
// neither pinned nor signed accepts (unpinned). Anything that could not be
// checked refuses.
SignerVerdict SignerRule(bool pinned, const std::string& pin, const SignatureInfo& own, const SignatureInfo& file);

}  // namespace Signature
