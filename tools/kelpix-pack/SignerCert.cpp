#include "SignerCert.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "PackageBuilder.h"
#include "util/Files.h"

namespace Pack {
namespace {

// --- DER --------------------------------------------------------------------------

// One DER element at `at`: its tag, and where its content starts and ends.
struct Element {
    uint8_t tag = 0;
    size_t content = 0, end = 0;
};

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
    if (length > limit - pos) return false;
    e.content = pos;
    e.end = pos + length;
    return true;
}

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
        acc = (acc << 6 | uint32_t(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return padding <= 2 && bits < 6;
}

const std::string kBegin = "-----BEGIN ", kEnd = "-----END ", kDashes = "-----";

// The PEM blocks of a text: their labels and base64 bodies.
struct PemBlock {
    std::string label, body;
};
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

// --- SHA-256 ----------------------------------------------------------------------

constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

uint32_t Rotr(uint32_t x, int n) { return x >> n | x << (32 - n); }

void Compress(std::array<uint32_t, 8>& h, const unsigned char* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
    std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // the message, a one bit, zeros up to 56 mod 64, the bit length (big endian)
    std::string m = bytes;
    m += '\x80';
    while (m.size() % 64 != 56) m += '\0';
    const uint64_t bits = uint64_t(bytes.size()) * 8;
    for (int i = 7; i >= 0; --i) m += char((bits >> (8 * i)) & 0xFF);
    for (size_t at = 0; at < m.size(); at += 64) Compress(h, reinterpret_cast<const unsigned char*>(m.data() + at));
    std::string hex;
    char b[9];
    for (uint32_t v : h) {
        std::snprintf(b, sizeof b, "%08x", v);
        hex += b;
    }
    return hex;
}

bool CertificateDer(const std::string& file, std::string& der, std::string& error) {
    der.clear();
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
    pin = Sha256Hex(der);
    return true;
}

}  // namespace Pack
