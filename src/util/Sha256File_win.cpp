// A file's SHA-256 on Windows: the CryptoAPI of advapi32 (the AES provider
// carries SHA-256 from Windows XP SP3 on), over the open file's handle.
#include <windows.h>
#include <wincrypt.h>

#include <vector>

#include "util/BinFile.h"
#include "util/Sha256.h"
#include "util/UtilsText.h"

namespace {

// The provider and the hash, released in reverse order.
struct CryptoHash {
    HCRYPTPROV prov = 0;
    HCRYPTHASH hash = 0;
    ~CryptoHash() {
        if (hash) CryptDestroyHash(hash);
        if (prov) CryptReleaseContext(prov, 0);
    }
};

}  // namespace

ResultOf<std::string> FileSha256(BinFile& file) {
    const Result at = file.Seek(0);
    if (!at) return at;
    CryptoHash c;
    if (!CryptAcquireContextW(&c.prov, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT) ||
        !CryptCreateHash(c.prov, CALG_SHA_256, 0, 0, &c.hash))
        return Result::SystemFailed("SHA-256", "is not available");
    std::vector<BYTE> buf(1 << 16);
    for (;;) {
        const size_t got = file.Read(buf.data(), buf.size());
        if (got && !CryptHashData(c.hash, buf.data(), DWORD(got), 0)) return Result::SystemFailed("SHA-256", "failed");
        if (got < buf.size()) break;
    }
    BYTE digest[32];
    DWORD n = sizeof digest;
    if (!CryptGetHashParam(c.hash, HP_HASHVAL, digest, &n, 0) || n != sizeof digest)
        return Result::SystemFailed("SHA-256", "failed");
    const std::string bytes(reinterpret_cast<const char*>(digest), sizeof digest);
    return Utils::LowerCase(Utils::HexEncode(bytes, false, false));
}
