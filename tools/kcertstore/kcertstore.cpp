// Test helper: puts a test certificate authority into the trusted root store
// of the Wine prefix a test uses, and takes it out again, so HTTPS tests check
// certificates as Windows does instead of switching the checks off.
//
//   kcertstore add FILE.der      adds the certificate to LocalMachine\Root
//   kcertstore remove FILE.der   removes it again
// Exit code 0 on success, 1 on failure (with the system's error number).
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool ReadFileBytes(const char* path, std::vector<BYTE>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    BYTE buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return !out.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "add") && std::strcmp(argv[1], "remove"))) {
        std::fprintf(stderr, "usage: kcertstore add|remove FILE.der\n");
        return 2;
    }
    std::vector<BYTE> der;
    if (!ReadFileBytes(argv[2], der)) {
        std::fprintf(stderr, "kcertstore: cannot read %s\n", argv[2]);
        return 1;
    }
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
    if (!root) {
        std::fprintf(stderr, "kcertstore: cannot open the root store (%lu)\n", GetLastError());
        return 1;
    }
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), DWORD(der.size()));
    bool ok = false;
    if (cert && !std::strcmp(argv[1], "add")) {
        ok = CertAddCertificateContextToStore(root, cert, CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
    } else if (cert) {
        PCCERT_CONTEXT found = CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr);
        ok = found && CertDeleteCertificateFromStore(found);  // frees found
    }
    if (!ok) std::fprintf(stderr, "kcertstore: %s failed (%lu)\n", argv[1], GetLastError());
    if (cert) CertFreeCertificateContext(cert);
    CertCloseStore(root, 0);
    return ok ? 0 : 1;
}
