/*
 * Window-free helpers for a web setup: they build the download question, the local path and the
 * address of the setup file, and turn the stub's own bytes into its auto-update copy.
 * MakeAgentCopy edits the bytes in place, and only once every check has passed.
 */
#include "setup/WebSetup.h"

#include "setup/PackageFormat.h"
#include "setup/SetupRun.h"
#include "util/BinFile.h"
#include "util/UtilsText.h"

namespace WebSetup {

std::string DownloadQuestion(const std::string& text, const std::string& sizeItem) {
    const int64_t size = Utils::StrToInt64Def(sizeItem, 0);
    return Utils::Replace(text, "<SIZE>", Setup::MegabytesText(size));
}

std::string LocalPath(const std::string& source, const std::string& fileName) {
    // Every trailing backslash is dropped so that exactly one joins folder and name: "C:\Pkg\\"
    // and "a.exe" give "C:\Pkg\a.exe".
    std::string folder = source;
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder + "\\" + fileName;
}

std::string DownloadUrl(const std::string& source, const std::string& fileName) { return source + "/" + fileName; }

bool MakeAgentCopy(std::string& bytes, std::string& why) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (!Package::IsProgramImage(bytes)) {
        why = "not a program image";
        return false;
    }
    // A stamp of 0 means the whole file is the logical length.
    const uint64_t stamp = uint64_t(GetU32(p + Package::kStampHigh)) << 32 | GetU32(p + Package::kStampLow);
    const uint64_t end = stamp == 0 ? bytes.size() : stamp;
    if (end > bytes.size() || end < Package::kPeHeaderAt + Package::kTrailerSize) {
        why = "the stamped length " + std::to_string(stamp) + " lies outside the file";
        return false;
    }
    const uint8_t* trailer = p + end - Package::kTrailerSize;
    // The trailer stores its own length at offset 70 and the magic at offset 12.
    if (GetU32(trailer + 70) != Package::kTrailerSize || GetU32(trailer + 12) != Package::kMagic) {
        why = "no package trailer ends at " + std::to_string(end);
        return false;
    }
    bytes.resize(size_t(end));
    Package::RunAsInvoker(bytes);
    // Clears every byte from the high word through the low word.
    for (uint32_t i = Package::kStampHigh; i < Package::kStampLow + 4; ++i) bytes[i] = '\0';
    // The fifth byte from the end lies inside the trailer and marks the auto-update copy.
    bytes[bytes.size() - 5] = '\x01';
    return true;
}

}  // namespace WebSetup
