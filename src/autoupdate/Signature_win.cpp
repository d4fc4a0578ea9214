/*
 * Reports a file's Authenticode state and signer for Check. Lib binds the trust and crypto entry
 * points by name on first use and records the attempt in g, so a missing export leaves that
 * pointer null and the function needing it returns a fallback. TrustResult asks WinVerifyTrust for
 * the verdict without UI or network revocation checks. SignerThumbprint reads the embedded PKCS#7
 * signer and hashes its certificate. Check combines both results into Valid, Unsigned or Invalid.
 */
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

#include "autoupdate/Signature.h"
#include "util/KDebug.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"

namespace Signature {
namespace {

// The trust and crypto libraries are bound by name from the system folder,
// like every optional library of the stub.
struct Crypto {
    // Set before binding, so a failed bind is never retried in this process.
    bool tried = false;
    decltype(&WinVerifyTrust) VerifyTrust = nullptr;
    decltype(&CryptQueryObject) QueryObject = nullptr;
    decltype(&CryptMsgGetParam) MsgGetParam = nullptr;
    decltype(&CryptMsgClose) MsgClose = nullptr;
    decltype(&CertFindCertificateInStore) FindCertificate = nullptr;
    decltype(&CertGetCertificateContextProperty) CertProperty = nullptr;
    decltype(&CertFreeCertificateContext) FreeCertificate = nullptr;
    decltype(&CertCloseStore) CloseStore = nullptr;
} g;

template <typename Fn>
void Bind(Fn& fn, const char* library, const char* name) {
    fn = Utils::EntryPointAs<Fn>(library, name);
}

const Crypto& Lib() {
    if (!g.tried) {
        g.tried = true;
        Bind(g.VerifyTrust, "wintrust.dll", "WinVerifyTrust");
        Bind(g.QueryObject, "crypt32.dll", "CryptQueryObject");
        Bind(g.MsgGetParam, "crypt32.dll", "CryptMsgGetParam");
        Bind(g.MsgClose, "crypt32.dll", "CryptMsgClose");
        Bind(g.FindCertificate, "crypt32.dll", "CertFindCertificateInStore");
        Bind(g.CertProperty, "crypt32.dll", "CertGetCertificateContextProperty");
        Bind(g.FreeCertificate, "crypt32.dll", "CertFreeCertificateContext");
        Bind(g.CloseStore, "crypt32.dll", "CertCloseStore");
    }
    return g;
}

// A NUL-terminated wide copy of an ANSI text.
using WideText = std::vector<wchar_t>;
// Converts with the ANSI code page; passing -1 as the length makes n count the terminator. On
// failure the result is a single NUL, an empty path.
WideText Wide(const std::string& s) {
    const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    WideText w(n > 0 ? size_t(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), n);
    return w;
}

// Returns TRUST_E_PROVIDER_UNKNOWN when WinVerifyTrust is not bound, which Check then reports as
// Invalid.
LONG TrustResult(const WideText& path) {
    const Crypto& c = Lib();
    if (!c.VerifyTrust) return LONG(TRUST_E_PROVIDER_UNKNOWN);
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.data();
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // no revocation look-up on the network: a setup must also start offline
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    // Any chain retrieval is limited to the URL cache, keeping to the offline rule above.
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE as the window means no interactive user. The second call with
    // WTD_STATEACTION_CLOSE frees the state the verify call left in data, and it runs whatever the
    // result was.
    const LONG result = c.VerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    c.VerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result;
}

// SHA-1 hash of the certificate that signed the file, as hex; empty when the
// file carries no signer.
std::string SignerThumbprint(const WideText& path) {
    const Crypto& c = Lib();
    if (!c.QueryObject || !c.MsgGetParam || !c.MsgClose || !c.FindCertificate || !c.CertProperty ||
        !c.FreeCertificate || !c.CloseStore)
        return "";
    HCERTSTORE store = nullptr;
    HCRYPTMSG msg = nullptr;
    DWORD encoding = 0, content = 0, format = 0;
    // Only an embedded PKCS#7 signature in binary form is accepted; without one the function
    // returns before store and msg exist, so nothing needs closing on that path.
    if (!c.QueryObject(CERT_QUERY_OBJECT_FILE, path.data(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                       CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store, &msg, nullptr))
        return "";
    std::string thumbprint;
    DWORD size = 0;
    // The first call asks only the size of the signer info and the second fills the buffer; index
    // 0 is the first signer.
    if (c.MsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
        std::vector<BYTE> buf(size);
        if (c.MsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, buf.data(), &size)) {
            const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buf.data());
            CERT_INFO id = {};
            id.Issuer = signer->Issuer;
            id.SerialNumber = signer->SerialNumber;
            // The certificate is found in the signature's own store by the signer's issuer and
            // serial number.
            PCCERT_CONTEXT cert = c.FindCertificate(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                    CERT_FIND_SUBJECT_CERT, &id, nullptr);
            if (cert) {
                BYTE hash[20];
                DWORD n = sizeof hash;
                // The SHA-1 property is 20 bytes, giving a thumbprint of 40 hex characters.
                if (c.CertProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &n))
                    thumbprint = Utils::HexEncode(std::string(reinterpret_cast<char*>(hash), n), false, false);
                c.FreeCertificate(cert);
            }
        }
    }
    c.MsgClose(msg);
    c.CloseStore(store, 0);
    return thumbprint;
}

}  // namespace

WebSetup::SignatureInfo Check(const std::string& path) {
    WebSetup::SignatureInfo info;
    const WideText wide = Wide(path);
    info.trustResult = TrustResult(wide);
    info.thumbprint = SignerThumbprint(wide);
    // Valid needs a zero trust result; Unsigned needs both the no-signature result and no signer
    // found; anything else, including an unbound WinVerifyTrust, is Invalid.
    if (info.trustResult == 0) info.state = WebSetup::SignatureState::Valid;
    else if (info.trustResult == LONG(TRUST_E_NOSIGNATURE) && info.thumbprint.empty())
        info.state = WebSetup::SignatureState::Unsigned;
    else info.state = WebSetup::SignatureState::Invalid;
    char code[16];
    // The text is "0x" plus eight hex digits and a terminator, 11 bytes within the 16 of code.
    wsprintfA(code, "0x%08lX", static_cast<unsigned long>(info.trustResult));
    dbg::WriteLn("Signature of " + path + ": " + code + " signer " + (info.thumbprint.empty() ? "-" : info.thumbprint));
    return info;
}

}  // namespace Signature
