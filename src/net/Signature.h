// Authenticode facts of a file (whether its signature is intact, which
// certificate signed it) and the signer check of setup files the stub runs
// from a download or from next to a web stub.
#pragma once

#include <string>

#include "net/SignerRule.h"

namespace Signature {

// Win32: WinVerifyTrust for the state, CryptQueryObject for the signer, whose
// certificate is hashed with SHA-256. A library that cannot be bound gives
// the state Unknown.
SignatureInfo Check(const std::string& path);

// The signer rule (SignerRule) for the setup file at `path`, with the pin the
// stub's package carries (`pinned`: the package has the item at all) and,
// without one, the signature of the stub's own file `ownPath`. Logs the
// outcome (debug output and agent log); a file accepted without any pin is
// logged as not pinned. why names a refusal.
bool SetupFileAccepted(const std::string& path, const std::string& ownPath, bool pinned, const std::string& pin,
                       std::string& why);

}  // namespace Signature
