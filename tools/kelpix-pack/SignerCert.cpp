/*
 * Turns a signer's certificate file into its pin, the SHA-256 hex of the certificate's DER bytes.
 * SignerPinFromFile reads the file, and CertificateDer then takes the single PEM "CERTIFICATE"
 * block (base64-decoded) or, with no PEM header, the whole file as DER. IsCertificate walks the
 * outer DER elements with ReadElement to check the shape of an X.509 certificate, but not its
 * signature. Because the hash covers the DER bytes, a PEM copy and a DER copy of one certificate
 * give the same pin.
 */
#include "SignerCert.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "PackageBuilder.h"
#include "util/Files.h"
#include "util/Sha256.h"

namespace Pack {
namespace {

// --- DER --------------------------------------------------------------------------

// One DER element at `at`: its tag, and where its content starts and ends.
struct Element {
    uint8_t tag = 0;
    size_t content = 0, end = 0;
};

// A short-form length is the byte after the tag itself. For example, 0x82 0x01 0x00 is a long form
// of two bytes giving 256. Every bound is checked against limit, so a nested element can't run
// past its parent.
bool ReadElement(const std::string& der, size_t at, size_t limit, Element& e) {
    if (at + 2 > limit) return false;
    e.tag = uint8_t(der[at]);
    size_t length = uint8_t(der[at + 1]);
    size_t pos = at + 2;
    if (length & 0x80) {
        const size_t bytes = length & 0x7F;
        // definite lengths of 1 to 4 bytes; DER has no indefinite form
        if (bytes == 0 || bytes > 4 || pos + bytes > limit) return false;
        length = 0;
        for (size_t i = 0; i < bytes; ++i) length = length << 8 | uint8_t(der[pos++]);
    }
    // pos is at most limit here, so this subtraction can't wrap, while pos + length could
    // overflow.
    if (length > limit - pos) return false;
    e.content = pos;
    e.end = pos + length;
    return true;
}

// 0x30 is a constructed SEQUENCE and 0x03 is a BIT STRING.
constexpr uint8_t kSequence = 0x30, kBitString = 0x03;

// Certificate ::= SEQUENCE { tbsCertificate SEQUENCE, signatureAlgorithm
// SEQUENCE, signatureValue BIT STRING }, filling the whole input. The
// tbsCertificate starts with its explicit version [0] or the serial number.
bool IsCertificate(const std::string& der, std::string& error) {
    Element outer, tbs, alg, sig, first;
    if (!ReadElement(der, 0, der.size(), outer) || outer.tag != kSequence || outer.end != der.size()) {
        error = "not a DER sequence that fills the file";
        return false;
    }
    if (!ReadElement(der, outer.content, outer.end, tbs) || tbs.tag != kSequence ||
        !ReadElement(der, tbs.end, outer.end, alg) || alg.tag != kSequence ||
        !ReadElement(der, alg.end, outer.end, sig) || sig.tag != kBitString || sig.end != outer.end) {
        error = "not an X.509 certificate (a certificate is a signed sequence of three parts)";
        return false;
    }
    // Tag 0xA0 is the explicit [0] version, and 0x02 is the INTEGER serial number that comes first
    // when the version is left out.
    if (!ReadElement(der, tbs.content, tbs.end, first) || (first.tag != 0xA0 && first.tag != 0x02)) {
        error = "not an X.509 certificate (no version or serial number)";
        return false;
    }
    return true;
}

// --- PEM --------------------------------------------------------------------------

int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool Base64Decode(const std::string& text, std::string& out) {
    out.clear();
    uint32_t acc = 0;
    int bits = 0, padding = 0;
    for (unsigned char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = Base64Value(c);
        if (v < 0 || padding > 0) return false;  // a stray character, or data after the padding
        // acc keeps only the last 24 bits, and a byte is taken out as soon as 8 bits are waiting.
        // For example, "TWE=" gives 18 bits, which is two bytes ("Ma") with 2 bits left over, and
        // so is accepted.
        acc = (acc << 6 | uint32_t(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    // Leftover bits of 6 or more mean a lone trailing character, as in "TWFuT", and that is
    // rejected.
    return padding <= 2 && bits < 6;
}

const std::string kBegin = "-----BEGIN ", kEnd = "-----END ", kDashes = "-----";

// The PEM blocks of a text: their labels and base64 bodies.
struct PemBlock {
    std::string label, body;
};
// Each block runs from "-----BEGIN label-----" to the matching "-----END label-----". Text outside
// the blocks is ignored, and the body keeps its line breaks, which Base64Decode skips.
bool PemBlocks(const std::string& text, std::vector<PemBlock>& blocks, std::string& error) {
    size_t at = 0;
    while ((at = text.find(kBegin, at)) != std::string::npos) {
        const size_t labelAt = at + kBegin.size();
        const size_t labelEnd = text.find(kDashes, labelAt);
        if (labelEnd == std::string::npos) {
            error = "a PEM header without its closing dashes";
            return false;
        }
        PemBlock b;
        b.label = text.substr(labelAt, labelEnd - labelAt);
        const std::string end = kEnd + b.label + kDashes;
        const size_t bodyAt = labelEnd + kDashes.size();
        const size_t endAt = text.find(end, bodyAt);
        if (endAt == std::string::npos) {
            error = "the PEM block " + b.label + " has no end line";
            return false;
        }
        b.body = text.substr(bodyAt, endAt - bodyAt);
        blocks.push_back(b);
        at = endAt + end.size();
    }
    return true;
}

}  // namespace

std::string Sha256Hex(const std::string& bytes) { return Sha256::Hex(bytes); }

bool CertificateDer(const std::string& file, std::string& der, std::string& error) {
    der.clear();
    // Any "-----BEGIN " makes the file PEM. PemBlocks then either fails or finds at least one
    // block, so blocks.front() below exists.
    if (file.find(kBegin) != std::string::npos) {
        std::vector<PemBlock> blocks;
        if (!PemBlocks(file, blocks, error)) return false;
        std::vector<const PemBlock*> certs;
        for (const PemBlock& b : blocks)
            if (b.label == "CERTIFICATE") certs.push_back(&b);
        if (certs.empty()) {
            error = "a PEM file without a certificate (found " + blocks.front().label + ")";
            return false;
        }
        // Exactly one certificate block is accepted, so a chain file never yields a pin of an
        // unintended certificate.
        if (certs.size() > 1) {
            error = "a PEM file with " + std::to_string(certs.size()) +
                    " certificates: give the signer's certificate alone";
            return false;
        }
        if (!Base64Decode(certs.front()->body, der)) {
            error = "the PEM certificate's base64 text is damaged";
            return false;
        }
    } else {
        der = file;
    }
    // Both the PEM and DER paths end in this structural check, and its reason is kept after the
    // prefix.
    if (!IsCertificate(der, error)) {
        error = "neither a PEM certificate nor a DER certificate: " + error;
        return false;
    }
    return true;
}

bool SignerPinFromFile(const std::string& path, std::string& pin, std::string& error) {
    std::string content, der;
    if (!Files::ReadWhole(path, content)) {
        error = "cannot read " + path;
        return false;
    }
    if (!CertificateDer(content, der, error)) {
        error = path + ": " + error;
        return false;
    }
    // The pin is the hash of the DER bytes, never of the file as read.
    pin = Sha256Hex(der);
    return true;
}

}  // namespace Pack
