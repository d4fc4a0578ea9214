// Authenticode facts of a file: whether its signature is intact (the system's
// trust check) and which certificate signed it.
#pragma once

#include <string>

#include "stub/WebSetup.h"

namespace Signature {

// Win32: WinVerifyTrust for the state, CryptQueryObject for the signer.
WebSetup::SignatureInfo Check(const std::string& path);

}  // namespace Signature
