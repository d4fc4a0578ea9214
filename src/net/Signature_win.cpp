/*
 * Implements Signature::Check and SetupFileAccepted on Win32. The wintrust and crypt32 entry
 * points are bound once, on first use, into a static table. Check runs WinVerifyTrust with no UI
 * and no network revocation, then pulls the certificate that made the embedded PKCS#7 signature
 * and hashes it with SHA-256. The two results are combined into one SignatureState.
 * SetupFileAccepted gathers these facts for the stub and the setup file, hands them to SignerRule,
 * and logs the verdict.
 */
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

#include "net/Signature.h"
#include "util/WideText_win.h"
#include "util/AgentLog.h"
#include "util/KDebug.h"
#include "util/PrivateFiles_win.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"

namespace Signature {
namespace {

// The trust and crypto libraries are bound by name from the system folder,
// like every optional library of the stub. One that cannot be bound makes
// the check impossible, and the rule refuses what it cannot check.
struct Crypto {
    // Set on the first Lib call whether binding succeeds or not, so a library that fails to bind
    // is not tried again and its pointers stay null from then on.
    bool tried = false;
    decltype(&WinVerifyTrust) VerifyTrust = nullptr;
    decltype(&CryptQueryObject) QueryObject = nullptr;
    decltype(&CryptMsgGetParam) MsgGetParam = nullptr;
    decltype(&CryptMsgClose) MsgClose = nullptr;
    decltype(&CertFindCertificateInStore) FindCertificate = nullptr;
    decltype(&CryptHashCertificate) HashCertificate = nullptr;
    decltype(&CertFreeCertificateContext) FreeCertificate = nullptr;
    decltype(&CertCloseStore) CloseStore = nullptr;
};

// Fn is the member's own decltype type, so each entry point is bound with exactly the signature of
// its Windows declaration.
template <typename Fn>
void Bind(Fn& fn, const char* library, const char* name) {
    fn = Utils::EntryPointAs<Fn>(library, name);
}

// Later calls return the same table. Callers must test the pointers they use; Check tests them all
// through AllBound.
const Crypto& Lib() {
    static Crypto crypto;
    if (!crypto.tried) {
        crypto.tried = true;
        Bind(crypto.VerifyTrust, "wintrust.dll", "WinVerifyTrust");
        Bind(crypto.QueryObject, "crypt32.dll", "CryptQueryObject");
        Bind(crypto.MsgGetParam, "crypt32.dll", "CryptMsgGetParam");
        Bind(crypto.MsgClose, "crypt32.dll", "CryptMsgClose");
        Bind(crypto.FindCertificate, "crypt32.dll", "CertFindCertificateInStore");
        Bind(crypto.HashCertificate, "crypt32.dll", "CryptHashCertificate");
        Bind(crypto.FreeCertificate, "crypt32.dll", "CertFreeCertificateContext");
        Bind(crypto.CloseStore, "crypt32.dll", "CertCloseStore");
    }
    return crypto;
}

// Check needs every pointer, because SignerSha256 calls the crypt32 ones without testing them. A
// partial binding is therefore reported as Unknown before either helper runs.
bool AllBound(const Crypto& c) {
    return c.VerifyTrust && c.QueryObject && c.MsgGetParam && c.MsgClose && c.FindCertificate &&
           c.HashCertificate && c.FreeCertificate && c.CloseStore;
}

// Returns WinVerifyTrust's result, which is 0 only when the signature is intact. Without the entry
// point it returns TRUST_E_PROVIDER_UNKNOWN, which is nonzero and so never reads as intact.
LONG TrustResult(const std::wstring& path, HANDLE handle) {
    const Crypto& c = Lib();
    if (!c.VerifyTrust) return LONG(TRUST_E_PROVIDER_UNKNOWN);
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();
    file.hFile = handle;  // the program's own file: the held one, not what its path names
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // no revocation look-up on the network: a setup must also start offline
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    // Chain building may use only cached URL data, matching the offline revocation setting.
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = c.VerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The VERIFY call leaves state data in `data`. This CLOSE call, made with the same struct and
    // action, frees it. Its own result is dropped and the first one is returned.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    c.VerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result;
}

// What the file's embedded signature says about its signer.
enum class SignerFound { None, Hashed, Failed };

// SHA-256 of the DER bytes of the certificate that signed the file, as
// lowercase hex. CryptHashCertificate over the encoded certificate, since
// the certificate property for SHA-256 is not answered by every system
// (Wine 8 gives CRYPT_E_NOT_FOUND).
SignerFound SignerSha256(const std::wstring& path, std::string& hex) {
    // Reached only from Check after AllBound, so the crypt32 pointers are not tested here.
    const Crypto& c = Lib();
    HCERTSTORE store = nullptr;
    HCRYPTMSG msg = nullptr;
    DWORD encoding = 0, content = 0, format = 0;
    // Asks only for an embedded PKCS#7 signature in binary form. Any failure gives None, which
    // Check pairs with TRUST_E_NOSIGNATURE to call the file Unsigned.
    if (!c.QueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                       CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store, &msg, nullptr))
        return SignerFound::None;
    // Once a signature object exists, any later failed step leaves Failed. This keeps a trusted
    // file from counting as Valid without a signer hash.
    SignerFound found = SignerFound::Failed;
    DWORD size = 0;
    // The first call, with a null buffer, gets the size; the second fills a buffer of that size.
    // Only signer index 0 is read.
    if (c.MsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
        std::vector<BYTE> buf(size);
        if (c.MsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, buf.data(), &size)) {
            const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buf.data());
            // CERT_FIND_SUBJECT_CERT matches on issuer and serial number, which picks the signer's
            // certificate out of the signature's own store.
            CERT_INFO id = {};
            id.Issuer = signer->Issuer;
            id.SerialNumber = signer->SerialNumber;
            PCCERT_CONTEXT cert = c.FindCertificate(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                    CERT_FIND_SUBJECT_CERT, &id, nullptr);
            if (cert) {
                BYTE hash[32];
                DWORD n = sizeof hash;
                // Provider 0 means the default one. A hash of any length other than 32 bytes
                // counts as failure.
                if (c.HashCertificate(0, CALG_SHA_256, 0, cert->pbCertEncoded, cert->cbCertEncoded, hash, &n) &&
                    n == sizeof hash) {
                    // 32 bytes give 64 lowercase hex digits, the form IsSignerPin accepts.
                    hex = Utils::LowerCase(
                        Utils::HexEncode(std::string(reinterpret_cast<char*>(hash), n), false, false));
                    found = SignerFound::Hashed;
                }
                c.FreeCertificate(cert);
            }
        }
    }
    // Reached on every path after a successful query, Failed included, so msg and store are always
    // closed.
    c.MsgClose(msg);
    c.CloseStore(store, 0);
    return found;
}

// `states` follows the enum's order. For example, Invalid with result 0x80096010 and no signer
// gives "invalid 0x80096010 signer -".
std::string Describe(const SignatureInfo& info) {
    static const char* const states[] = {"unsigned", "valid", "invalid", "unknown"};
    char code[16];
    wsprintfA(code, "0x%08lX", static_cast<unsigned long>(info.trustResult));
    return std::string(states[int(info.state)]) + " " + code + " signer " + (info.signer.empty() ? "-" : info.signer);
}

}  // namespace

SignatureInfo Check(const std::string& path) {
    SignatureInfo info;
    // trustResult stays 0 here while the state is Unknown, so 0 alone must not be read as intact.
    if (!AllBound(Lib())) {
        info.state = SignatureState::Unknown;
        dbg::WriteLn("Signature of " + path + ": the trust and crypto libraries could not be bound");
        return info;
    }
    const std::wstring wide = Utils::Utf8ToWide(path);
    bool held = false;
    HANDLE own = static_cast<HANDLE>(Files::ReopenHeldFile(path, held));
    // When the file is reported held but no handle came back, WinVerifyTrust is not called and the
    // result is set to TRUST_E_NOSIGNATURE. Otherwise `own`, or null, goes to the trust check.
    info.trustResult = held && !own ? LONG(TRUST_E_NOSIGNATURE) : TrustResult(wide, own);
    if (own) CloseHandle(own);
    const SignerFound found = SignerSha256(wide, info.signer);
    // Trust 0 with a hashed signer is Valid; trust 0 without one is Unknown. TRUST_E_NOSIGNATURE
    // with no embedded signature is Unsigned. Every other pairing is Invalid, for example a bad
    // digest, or "no signature" while a signature object was found.
    if (info.trustResult == 0)
        info.state = found == SignerFound::Hashed ? SignatureState::Valid : SignatureState::Unknown;
    else if (info.trustResult == LONG(TRUST_E_NOSIGNATURE) && found == SignerFound::None)
        info.state = SignatureState::Unsigned;
    else info.state = SignatureState::Invalid;
    dbg::WriteLn("Signature of " + path + ": " + Describe(info));
    return info;
}

bool SetupFileAccepted(const std::string& path, const std::string& ownPath, bool pinned, const std::string& pin,
                       std::string& why) {
    // with a pin the stub's own signature plays no part
    const SignatureInfo own = pinned ? SignatureInfo() : Check(ownPath);
    // An unpinned, unsigned stub is accepted without looking at the file, so only then is the
    // file's check skipped.
    const bool needFile = pinned || own.state != SignatureState::Unsigned;
    const SignatureInfo file = needFile ? Check(path) : SignatureInfo();
    const SignerVerdict v = SignerRule(pinned, pin, own, file);
    // Empty when accepted, since only Refused sets a reason.
    why = v.why;
    std::string line;
    if (!v.accepted) line = "Signer check refused " + path + ": " + v.why;
    else if (v.unpinned) line = "Signer check: " + path + " is not pinned to a signer (neither a pin nor a signed stub)";
    else line = "Signer check passed: " + path + (pinned ? " (pinned signer)" : " (the stub's own signer)");
    dbg::WriteLn(line);
    AgentLog(line);
    return v.accepted;
}

}  // namespace Signature
