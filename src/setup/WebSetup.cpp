#include "setup/WebSetup.h"

#include <cctype>

#include "util/BinFile.h"
#include "setup/PackageFormat.h"
#include "setup/SetupRun.h"
#include "util/UtilsText.h"

namespace WebSetup {

std::string DownloadQuestion(const std::string& text, const std::string& sizeItem) {
    const int64_t size = Utils::StrToInt64Def(sizeItem, 0);
    return Utils::Replace(text, "<SIZE>", Setup::MegabytesText(size));
}

std::string LocalPath(const std::string& source, const std::string& fileName) {
    std::string folder = source;
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder + "\\" + fileName;
}

std::string DownloadUrl(const std::string& source, const std::string& fileName) { return source + "/" + fileName; }

bool MakeAgentCopy(std::string& bytes, std::string& why) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (bytes.size() < Package::kPeHeaderAt + 2 || bytes[0] != 'M' || bytes[1] != 'Z' ||
        bytes[Package::kPeHeaderAt] != 'P' || bytes[Package::kPeHeaderAt + 1] != 'E') {
        why = "not a program image";
        return false;
    }
    const uint64_t stamp = uint64_t(GetU32(p + Package::kStampHigh)) << 32 | GetU32(p + Package::kStampLow);
    const uint64_t end = stamp == 0 ? bytes.size() : stamp;
    if (end > bytes.size() || end < Package::kPeHeaderAt + Package::kTrailerSize) {
        why = "the stamped length " + std::to_string(stamp) + " lies outside the file";
        return false;
    }
    const uint8_t* trailer = p + end - Package::kTrailerSize;
    if (GetU32(trailer + 70) != Package::kTrailerSize || GetU32(trailer + 12) != Package::kMagic) {
        why = "no package trailer ends at " + std::to_string(end);
        return false;
    }
    bytes.resize(size_t(end));
    for (uint32_t i = Package::kStampHigh; i < Package::kStampLow + 4; ++i) bytes[i] = '\0';
    bytes[bytes.size() - 5] = '\x01';
    return true;
}

bool IsSignerPin(const std::string& text) {
    if (text.size() != 64) return false;
    for (unsigned char c : text)
        if (!std::isxdigit(c)) return false;
    return true;
}

namespace {

SignerVerdict Refused(const std::string& why) {
    SignerVerdict v;
    v.why = why;
    return v;
}

// The file must carry an intact signature by the certificate `expected`.
SignerVerdict SignedBy(const std::string& expected, const SignatureInfo& file) {
    switch (file.state) {
        case SignatureState::Unsigned: return Refused("the setup file is not signed");
        case SignatureState::Invalid: return Refused("the signature of the setup file is not intact");
        case SignatureState::Unknown: return Refused("the signature of the setup file could not be checked");
        case SignatureState::Valid: break;
    }
    if (file.signer.empty()) return Refused("the signer of the setup file could not be determined");
    if (!Utils::SameText(file.signer, expected)) return Refused("the setup file is signed by another certificate");
    SignerVerdict v;
    v.accepted = true;
    return v;
}

}  // namespace

SignerVerdict SignerRule(bool pinned, const std::string& pin, const SignatureInfo& own, const SignatureInfo& file) {
    if (pinned) {
        if (!IsSignerPin(pin)) return Refused("the signer pin of this setup is damaged");
        return SignedBy(pin, file);
    }
    switch (own.state) {
        case SignatureState::Unsigned: {
            SignerVerdict v;
            v.accepted = v.unpinned = true;
            return v;
        }
        case SignatureState::Unknown: return Refused("the signature of this setup could not be checked");
        case SignatureState::Valid:
        case SignatureState::Invalid: break;
    }
    if (own.signer.empty()) return Refused("the signer of this setup could not be determined");
    return SignedBy(own.signer, file);
}

}  // namespace WebSetup
