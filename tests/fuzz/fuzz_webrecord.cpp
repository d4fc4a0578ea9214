// libFuzzer target: any bytes as the web record of a package. A package file
// is laid out around them (a language table, a package record, the web record
// and a trailer with three header blocks); the first byte chooses between a
// well-formed web block and raw bytes whose length field may lie. Whatever the
// record holds, the description reads without a crash, and a well-formed
// block reads back as it was written.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "setup/PackageFormat.h"
#include "setup/PackageInfo.h"
#include "setup/WebSetup.h"

namespace fs = std::filesystem;

namespace {

void Require(bool holds) {
    if (!holds) std::abort();
}

std::string U32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(uint8_t(v >> (8 * i)));
    return s;
}

const std::string& PackagePath() {
    static const std::string path =
        (fs::temp_directory_path() / ("kelpix-fuzz-web-" + std::to_string(getpid()) + ".bin")).string();
    static const bool removedAtExit = std::atexit([] { std::remove(PackagePath().c_str()); }) == 0;
    (void)removedAtExit;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool raw = (data[0] & 1) != 0;
    const std::string record(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string bytes = U32(9) + "|English|" + U32(11) + "|a|b|c|d|e|";
    bytes += raw ? record : U32(uint32_t(record.size())) + record;
    Package::PackageTrailer t;
    t.format = 1;
    t.headerBlocks = 3;
    t.magic = Package::kMagic;
    t.checksum = Package::kNoChecksum;
    t.webSetup = 1;
    t.length = Package::kTrailerSize;
    bytes += t.Serialize();
    if (FILE* f = std::fopen(PackagePath().c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    PackageInfo info(PackagePath());
    Require(info.HasPackage() && info.IsWebSetup());
    if (!raw) Require(info.WebRecord() == record);
    std::string all;
    for (int i = -1; i < 8; ++i) all += info.WebItem(i);
    bool ok = false;
    all += info.DownloadToken(&ok);
    all += info.NoLocal() ? "1" : "0";
    all += WebSetup::DownloadQuestion(WebSetup::kDefaultQuestion, info.WebItem(Records::kWebSize));
    all += WebSetup::LocalPath(info.WebItem(Records::kWebFolder), info.WebItem(Records::kWebFile));
    all += WebSetup::DownloadUrl(info.WebItem(Records::kWebFolder), info.WebItem(Records::kWebFile));
    Require(!all.empty());
    return 0;
}
