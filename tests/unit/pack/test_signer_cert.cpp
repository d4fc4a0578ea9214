// The builder's side of the signer pin: SHA-256 (published test vectors and
// sums made by another tool), certificates read from PEM and DER files, and
// everything else refused.
#include <gtest/gtest.h>

#include "SignerCert.h"
#include "util/Sha256.h"

namespace {

using Pack::CertificateDer;
using Pack::Sha256Hex;

TEST(SignerCert, Sha256Vectors) {
    struct Case {
        std::string input;
        const char* sum;
    } cases[] = {
        // FIPS 180 examples
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // around the padding's block boundary (sums from sha256sum)
        {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {std::string(63, 'x'), "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
        {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
        {std::string(65, 'x'), "9537c5fdf120482f7d58d25e9ed583f52c02b4e304ea814db1633ad565aed7e9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sha256Hex(c.input), c.sum) << c.input.size() << " bytes";
        // the same bytes in pieces that cross the 64-byte blocks anywhere
        for (size_t piece : {size_t(1), size_t(7), size_t(63), size_t(64), size_t(65), size_t(4099)}) {
            Sha256 h;
            for (size_t at = 0; at < c.input.size(); at += piece)
                h.Update(c.input.data() + at, std::min(piece, c.input.size() - at));
            EXPECT_EQ(h.HexDigest(), c.sum) << c.input.size() << " bytes in pieces of " << piece;
        }
    }
}

// A self-signed certificate made with openssl; its DER bytes are 413 long and
// their SHA-256 (openssl x509 -outform DER | sha256sum) is kPin.
const char kPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBmTCCAT+gAwIBAgIUSKhU7GtR1xEpZ834GgOtJQFoamQwCgYIKoZIzj0EAwIw\n"
    "IjEgMB4GA1UEAwwXS2VscGl4IFVuaXQgVGVzdCBTaWduZXIwHhcNMjYxMjEzMDkz\n"
    "NjIyWhcNMzYxMjEwMDkzNjIyWjAiMSAwHgYDVQQDDBdLZWxwaXggVW5pdCBUZXN0\n"
    "IFNpZ25lcjBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABDtJx8cR2OEI41BTgEsf\n"
    "Ui990nyHMtWFOlanqXHKm+M8784O9ytRds2rtZgEAgTqdDHX+xkLlDjRKdrfTE8E\n"
    "WOSjUzBRMB0GA1UdDgQWBBRLmH4VjOij0lemR0PZ5or27khRBjAfBgNVHSMEGDAW\n"
    "gBRLmH4VjOij0lemR0PZ5or27khRBjAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49\n"
    "BAMCA0gAMEUCIGY4E57CgIQI43ZaGO0GK//LAYFS4e3eHJBXN2Y5uZloAiEArSEU\n"
    "PJmvwdAIDDN3D1LlP/UXIQdPQtmMdn/nOxXrrOo=\n"
    "-----END CERTIFICATE-----\n";
const char kPin[] = "3a4beed526adccf27c5c3da298e635c7edf636ae201518ccf5a8546a7b08e940";

TEST(SignerCert, PemAndDerGiveTheSamePin) {
    std::string der, error;
    ASSERT_TRUE(CertificateDer(kPem, der, error)) << error;
    EXPECT_EQ(der.size(), 413u);
    EXPECT_EQ(Sha256Hex(der), kPin);
    // the DER bytes themselves, and a PEM with text around it and CRLF lines
    std::string fromDer;
    ASSERT_TRUE(CertificateDer(der, fromDer, error)) << error;
    EXPECT_EQ(fromDer, der);
    std::string crlf;
    for (char c : std::string(kPem)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string fromCrlf;
    ASSERT_TRUE(CertificateDer("subject=CN = Kelpix Unit Test Signer\r\n" + crlf, fromCrlf, error)) << error;
    EXPECT_EQ(fromCrlf, der);
}

TEST(SignerCert, AnythingButOneCertificateIsRefused) {
    std::string der, error;
    ASSERT_TRUE(CertificateDer(kPem, der, error));
    const std::string pem = kPem;
    std::string damaged = pem;
    damaged[pem.find("MIIB") + 10] = '*';
    struct Case {
        const char* what;
        std::string file;
        const char* error;  // a piece of the message
    } cases[] = {
        {"empty file", "", "neither a PEM certificate nor a DER certificate"},
        {"text", "hello, world\n", "neither a PEM certificate nor a DER certificate"},
        {"private key", "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49\n-----END PRIVATE KEY-----\n",
         "without a certificate (found PRIVATE KEY)"},
        {"request", "-----BEGIN CERTIFICATE REQUEST-----\nMIIB\n-----END CERTIFICATE REQUEST-----\n",
         "without a certificate"},
        {"chain of two", pem + pem, "2 certificates"},
        {"no end line", pem.substr(0, pem.find("-----END")), "has no end line"},
        {"damaged base64", damaged, "base64"},
        {"cut short", pem.substr(0, pem.find("-----END") - 30) + "\n-----END CERTIFICATE-----\n", "DER"},
        {"DER cut short", der.substr(0, der.size() - 1), "DER"},
        {"DER with a byte behind it", der + "x", "DER"},
        {"DER key: a sequence starting with an integer", std::string("\x30\x03\x02\x01\x00", 5), "X.509"},
        {"PEM label with DER content of a key",
         "-----BEGIN CERTIFICATE-----\nMAMCAQA=\n-----END CERTIFICATE-----\n", "X.509"},
    };
    for (const Case& c : cases) {
        std::string out, why;
        EXPECT_FALSE(CertificateDer(c.file, out, why)) << c.what;
        EXPECT_NE(why.find(c.error), std::string::npos) << c.what << ": " << why;
    }
}

}  // namespace
