/*
 * Decides whether a setup file may run, from two SignatureInfo records. A pin carried by the
 * package comes first. Otherwise the stub's own signer is required, and an unsigned stub accepts
 * without a pin. Every refusal is a verdict with accepted false and a reason.
 */
#include "net/SignerRule.h"

#include <cctype>

#include "util/UtilsText.h"

namespace Signature {

bool IsSignerPin(const std::string& text) {
    // Either case of hex is accepted. An empty pin fails, so a package that has the item but an
    // empty value refuses.
    if (text.size() != 64) return false;
    for (unsigned char c : text)
        if (!std::isxdigit(c)) return false;
    return true;
}

namespace {

SignerVerdict Refused(const std::string& why) {
    SignerVerdict v;
    v.why = why;
    return v;
}

// The file must carry an intact signature by the certificate `expected`.
SignerVerdict SignedBy(const std::string& expected, const SignatureInfo& file) {
    // Only Valid with a non-empty signer equal to `expected`, ignoring case, accepts. The form of
    // `expected` is not checked here.
    switch (file.state) {
        case SignatureState::Unsigned: return Refused("the setup file is not signed");
        case SignatureState::Invalid: return Refused("the signature of the setup file is not intact");
        case SignatureState::Unknown: return Refused("the signature of the setup file could not be checked");
        case SignatureState::Valid: break;
    }
    if (file.signer.empty()) return Refused("the signer of the setup file could not be determined");
    if (!Utils::SameText(file.signer, expected)) return Refused("the setup file is signed by another certificate");
    SignerVerdict v;
    v.accepted = true;
    return v;
}

}  // namespace

SignerVerdict SignerRule(bool pinned, const std::string& pin, const SignatureInfo& own, const SignatureInfo& file) {
    if (pinned) {
        if (!IsSignerPin(pin)) return Refused("the signer pin of this setup is damaged");
        return SignedBy(pin, file);
    }
    switch (own.state) {
        case SignatureState::Unsigned: {
            SignerVerdict v;
            v.accepted = v.unpinned = true;
            return v;
        }
        case SignatureState::Unknown: return Refused("the signature of this setup could not be checked");
        case SignatureState::Valid:
        // An Invalid stub still passes on its signer. If that signer was hashed, the file must be
        // signed by it; if not, the empty-signer check refuses.
        case SignatureState::Invalid: break;
    }
    if (own.signer.empty()) return Refused("the signer of this setup could not be determined");
    return SignedBy(own.signer, file);
}

}  // namespace Signature
