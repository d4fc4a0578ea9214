// The publisher's signing certificate given to the builder (--signer): read
// from a PEM or DER file, and turned into the pin the stub checks downloaded
// setup files against, the SHA-256 of the certificate's DER bytes.
#pragma once

#include <string>

namespace Pack {

// The DER bytes of the one X.509 certificate in `file` (the file's content):
// a PEM text with exactly one "CERTIFICATE" block, or DER bytes that are one
// certificate and nothing more. False with a message for anything else (a
// key, a request, several certificates, damaged base64 or DER).
bool CertificateDer(const std::string& file, std::string& der, std::string& error);

// SHA-256 (FIPS 180-4) of bytes, as 64 lowercase hex digits.
std::string Sha256Hex(const std::string& bytes);

// The pin for a certificate file: Sha256Hex of its DER bytes.
bool SignerPinFromFile(const std::string& path, std::string& pin, std::string& error);

}  // namespace Pack
