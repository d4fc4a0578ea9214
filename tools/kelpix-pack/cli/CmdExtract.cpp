// kelpix-pack verify and extract: the stub's own reader and extractor on a console.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "ProgressLine.h"
#include "setup/PackageInfo.h"
#include "setup/UnPack.h"
#include "util/BinFile.h"
#include "util/UtilsText.h"

namespace PackCli {

namespace {

// Mark-up text of the extractor's messages as plain console text.
std::string PlainText(const std::string& markup) {
    std::string s = Utils::ReplaceCI(markup, "<P>", "\n");
    s = Utils::ReplaceCI(s, "<T>", "\t");
    s = Utils::ReplaceCI(s, "<B>", "");
    return Utils::ReplaceCI(s, "</B>", "");
}

// The extractor's window side on a console: progress on a terminal, no
// waiting, and a missing volume cancels with a message naming the file.
class ConsoleHost : public QuietExtractHost {
public:
    ConsoleHost(std::string firstVolume, Pack::ProgressMeter& meter, uint64_t total)
        : firstVolume_(std::move(firstVolume)), meter_(meter), total_(total) {}
    void ProgressBytes(uint64_t unpackedBytes) override { meter_.Update(unpackedBytes, total_); }
    // The prompt text is set to the bare disk number (see CmdExtract).
    bool ConfirmOkCancel(const std::string&, const std::string& text, int, const std::string&) override {
        meter_.Finish();
        const int64_t j = Utils::StrToInt64Def(text, 0);
        std::fprintf(stderr, "kelpix-pack: volume %lld is missing: %s\n", (long long)j,
                     j > 1 ? VolumePath(firstVolume_, uint32_t(j)).c_str() : "?");
        return false;
    }
    void ShowError(const std::string&, const std::string& text, int, const std::string&) override {
        meter_.Finish();
        std::fprintf(stderr, "kelpix-pack: %s\n", PlainText(text).c_str());
    }

private:
    std::string firstVolume_;
    Pack::ProgressMeter& meter_;
    uint64_t total_;
};

}  // namespace

int CmdVerify(const std::string& path) {
    const VerifyReport r = VerifyPackage(path);
    if (!r.ok) {
        std::fprintf(stderr, "kelpix-pack: verify failed: %s\n", r.message.c_str());
        return 1;
    }
    std::printf("OK %s: %u volume(s), %u blocks, %u files, %llu bytes, engine %s\n", path.c_str(), r.volumes,
                r.blocks, r.files, (unsigned long long)r.unpackedBytes,
                r.engineEntry.empty() ? "(none)" : r.engineEntry.c_str());
    return 0;
}


int CmdExtract(const std::string& package, const std::string& dir, bool quiet) {
    if (!BinFile::Exists(package)) {
        std::fprintf(stderr, "kelpix-pack: no such file: %s\n", package.c_str());
        return 1;
    }
    ExtractInputs in;
    in.firstVolume = package;
    in.targetFolder = dir;
    in.promptText = "<DISK_NUM>";
    // the trailer's sum of the file sizes, when it did not saturate
    const uint32_t space = PackageInfo(package).Trailer().space[0];
    const std::unique_ptr<Pack::ProgressMeter> meter = MakeMeter(quiet);
    ConsoleHost host(package, *meter, space == UINT32_MAX ? 0 : space);
    const ExtractResult r = ExtractPackage(in, host);
    meter->Finish();
    bool ok = true;
    if (!r.checksumOk) {
        std::fprintf(stderr, "kelpix-pack: %s\n", r.damage ? "checksum mismatch" : r.damage.Text().c_str());
        ok = false;
    } else if (!r.damage) {
        std::fprintf(stderr, "kelpix-pack: %s\n", r.damage.Text().c_str());
        ok = false;
    }
    if (r.cancelled) {
        std::fprintf(stderr, "kelpix-pack: extraction cancelled\n");
        ok = false;
    }
    if (r.failedWrites > 0) {
        std::fprintf(stderr, "kelpix-pack: %u file write(s) failed\n", r.failedWrites);
        ok = false;
    }
    if (!quiet || !ok)
        std::printf("%s: %u files written to %s, engine %s\n", ok ? "extracted" : "incomplete", r.filesWritten,
                    dir.c_str(), r.engineEntry.empty() ? "(none)" : r.engineEntry.c_str());
    return ok ? 0 : 1;
}

}  // namespace PackCli
