// Authenticode facts of a file (whether its signature is intact, which
// certificate signed it) and the signer check of setup files the stub runs
// from a download or from next to a web stub.
#pragma once

#include <string>

#include "setup/WebSetup.h"

namespace Signature {

// Win32: WinVerifyTrust for the state, CryptQueryObject for the signer, whose
// certificate is hashed with SHA-256. A library that cannot be bound gives
// the state Unknown.
WebSetup::SignatureInfo Check(const std::string& path);

// The signer rule (WebSetup::SignerRule) for the setup file at `path`, with
// the stub's own pin and, without one, its own signature. Logs the outcome;
// a file accepted without any pin is logged as not pinned. why names a
// refusal.
bool SetupFileAccepted(const std::string& path, std::string& why);

}  // namespace Signature
