// kelpix-pack list: the trailer, records, tokens and files of a package.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "PackageBuilder.h"
#include "net/SignerRule.h"
#include "setup/PackageFormat.h"
#include "setup/PackageInfo.h"
#include "setup/UnPack.h"
#include "util/BinFile.h"
#include "util/DelimitedList.h"
#include "util/UtilsText.h"

namespace PackCli {

namespace {

// Bits 0..4 have names and higher bits print as bitN. For example, 0x05 gives "always-temp-note,
// spanned", 0x25 adds "bit5", and 0 gives "none".
std::string FlagsText(uint8_t f) {
    static const char* const names[] = {"always-temp-note", "more-volumes", "spanned", "activity-bar", "agent-log"};
    std::string s;
    for (int b = 0; b < 8; ++b) {
        if (!(f & (1 << b))) continue;
        if (!s.empty()) s += ", ";
        s += b < 5 ? names[b] : "bit" + std::to_string(b);
    }
    return s.empty() ? "none" : s;
}

// Control bytes below 0x20 and DEL become \xHH; a tab prints as \x09. Bytes 0x80 and up pass
// through unchanged.
std::string Printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Collects what the shared package reader sees: volumes, and files made of
// their consecutive blocks.
struct Listing : PackageObserver {
    // One entry for each volume the reader reports, in the order it reports them, with that
    // volume's trailer.
    struct Vol {
        VolumeSeen seen;
        Package::PackageTrailer trailer;
    };
    struct File {
        std::string item0;
        uint32_t dosDateTime = 0, blocks = 0, storedBlocks = 0, firstVolume = 0;
        uint64_t size = 0;
        bool solid = false;
    };
    std::vector<Vol> volumes;
    std::vector<File> files;
    std::vector<SolidStreamSeen> streams;
    void Volume(const VolumeSeen& v, const Package::PackageTrailer& t) override { volumes.push_back({v, t}); }
    void SolidStream(const SolidStreamSeen& s) override { streams.push_back(s); }
    void FileBlock(const FileBlockSeen& b) override {
        // A new file starts whenever a block's item0 differs from the previous block's. This needs
        // each file's blocks to arrive one after another; a name that comes back later makes a
        // second entry.
        if (files.empty() || files.back().item0 != b.item0) {
            files.push_back(File());
            files.back().item0 = b.item0;
            files.back().dosDateTime = b.dosDateTime;
            files.back().firstVolume = b.volume;
        }
        File& f = files.back();
        // The size is the sum of the blocks' data bytes. The file counts as solid if any of its
        // blocks is.
        f.size += b.dataBytes;
        ++f.blocks;
        if (b.stored) ++f.storedBlocks;
        f.solid = f.solid || b.solid;
    }
};

}  // namespace

// Lists everything the reader saw even when verification fails; the failure message is printed
// last, with exit code 1.
int CmdList(const std::string& path) {
    if (!BinFile::Exists(path)) {
        std::fprintf(stderr, "kelpix-pack: no such file: %s\n", path.c_str());
        return 1;
    }
    Listing l;
    // The observer fills l while the package is verified, so the listing and the report come from
    // one pass.
    const VerifyReport report = VerifyPackage(path, &l);
    for (const Listing::Vol& v : l.volumes) {
        const Package::PackageTrailer& t = v.trailer;
        std::printf("volume %u: %s\n", v.seen.number, v.seen.path.c_str());
        std::printf("  program image: %s, logical length %lld, file size %lld\n", v.seen.programImage ? "yes" : "no",
                    (long long)v.seen.logicalLength, (long long)BinFile::SizeOf(v.seen.path));
        // A volume without the trailer's magic shows only its path and lengths.
        if (!t.HasMagic()) continue;
        std::printf("  format %u, header blocks %u, payload start %u (0x%X), files %u, magic 0x%08X\n", t.format,
                    t.headerBlocks, t.payloadStart, t.payloadStart, t.filesCount, t.magic);
        const bool sumOk = Package::ChecksumMatches(v.seen.computedChecksum, t.checksum);
        std::printf("  checksum stored %u, computed %u: %s\n", t.checksum, v.seen.computedChecksum,
                    sumOk ? "ok" : "MISMATCH");
        std::printf("  flags 0x%02X (%s); web setup %u, ask download %u, create agent %u, agent program %u\n",
                    t.flags, FlagsText(t.flags).c_str(), t.webSetup, t.askDownload, t.createAgent, t.isAgent);
        std::printf("  trailer length %u, blocks %u\n", t.length, v.seen.blocks);
        if (t.HasBlockCrc())
            std::printf("  block checks: CRC-32 of every block; build tag 0x%08X, volume number %u\n", t.BuildTag(),
                        unsigned(t.VolumeNumber()));
        else
            std::printf("  block checks: none (a package built before them: zlib checks compressed blocks only)\n");
        if (t.IsSolid())
            std::printf("  compression: solid LZMA streams (byte 20 bit 1); stored blocks beside them\n");
        else
            std::printf("  compression: a zlib stream per block\n");
        // Space figures are printed only for volume 1. The label for entry k is 2^(8+k): k = 1
        // gives 512, and k = 8 gives 65,536.
        if (v.seen.number == 1) {
            std::printf("  space: unpacked %u", t.space[0]);
            for (int k = 1; k < 9; ++k) std::printf(", %u: %u", 1u << (8 + k), t.space[k]);
            std::printf("\n");
        }
    }
    const PackageInfo info(path);
    if (info.HasPackage()) {
        const std::string& table = info.LanguageTable();
        const int sections = DelimitedList::Count(table);
        std::printf("languages: %d section(s)\n", sections);
        // In each section, the first item is its name and the remaining items are its lines.
        for (int s = 0; s < sections; ++s) {
            const std::string section = DelimitedList::GetItem(table, s, "");
            std::printf("  [%s]\n", Printable(DelimitedList::GetItem(section, 0, "")).c_str());
            for (int k = 1; k < DelimitedList::Count(section); ++k)
                std::printf("    %s\n", Printable(DelimitedList::GetItem(section, k, "")).c_str());
        }
        bool tokenOk = false;
        std::printf("package record: %s\n", Printable(info.PackageRecord()).c_str());
        std::printf("  info folder: %s\n", info.PackageFields().infoFolder.c_str());
        std::printf("  info file: %s\n", info.PackageFields().infoFile.c_str());
        std::printf("  agent: %s\n", info.AgentName().c_str());
        const std::string updateToken = info.UpdateToken(&tokenOk);
        std::printf("  update token: %s\n", tokenOk ? updateToken.c_str() : "(damaged)");
        std::printf("  hidden: %s\n", info.Hidden() ? "yes" : "no");
        bool pinned = false;
        const std::string pin = info.SignerPin(&pinned);
        // Three cases: no pin (noting unpinned updates when they are allowed), a pin that passes
        // IsSignerPin, or "(damaged)".
        std::printf("  signer pin: %s\n", !pinned                       ? (info.UnpinnedUpdates() ? "none (unpinned updates: the token alone decides)" : "none")
                                          : Signature::IsSignerPin(pin) ? pin.c_str()
                                                                        : "(damaged)");
        const int64_t version = info.ProductVersion();
        if (version >= 0) std::printf("  product version: %lld\n", (long long)version);
        else std::printf("  product version: none (an agent's update of it is not bound to a version)\n");
        bool bound = false;
        // Called only to learn whether digests are bound; the digest itself is discarded.
        info.VolumeDigest(0, &bound);
        if (bound) {
            // a first-disk program binds its .001 and on, a volume 1 those after it
            const uint32_t first = info.Trailer().VolumeNumber() == 0 ? 1 : 2;
            std::printf("  volume digests (SHA-256):\n");
            // Digests are read until the first empty one.
            for (uint32_t k = 0;; ++k) {
                const std::string d = info.VolumeDigest(k);
                if (d.empty()) break;
                std::printf("    volume %u: %s\n", first + k, d.c_str());
            }
        }
        if (!info.HeadersWhole()) std::printf("  damaged: %s\n", info.Reading().Text().c_str());
        // A web record is read only when the trailer counts at least three header blocks.
        if (info.Trailer().headerBlocks >= 3) {
            std::printf("web record: %s\n", Printable(info.WebRecord()).c_str());
            std::printf("  folder: %s\n", info.WebFields().folder.c_str());
            std::printf("  file: %s\n", info.WebFields().file.c_str());
            std::printf("  no local copy: %s\n", info.NoLocal() ? "yes" : "no");
            const std::string webToken = info.DownloadToken(&tokenOk);
            std::printf("  download token: %s\n", tokenOk ? webToken.c_str() : "(damaged)");
            std::printf("  size: %s\n", info.WebFields().size.c_str());
        } else {
            std::printf("web record: none\n");
        }
    }
    // The totals add up every stream, but the dictionary shown is the first stream's only.
    if (!l.streams.empty()) {
        uint64_t unpacked = 0, packed = 0;
        for (const SolidStreamSeen& st : l.streams) {
            unpacked += st.unpackedBytes;
            packed += st.packedBytes;
        }
        std::printf("solid streams: %zu, %llu -> %llu bytes; dictionary %u KiB (the memory unpacking needs)\n",
                    l.streams.size(), (unsigned long long)unpacked, (unsigned long long)packed,
                    l.streams.front().dictionary >> 10);
        for (const SolidStreamSeen& st : l.streams)
            std::printf("  stream %u: vol %u, %llu -> %llu bytes%s\n", st.number, st.volume,
                        (unsigned long long)st.unpackedBytes, (unsigned long long)st.packedBytes,
                        st.keepsDictionary ? ", goes on from the dictionary before it" : "");
    }
    std::printf("files: %zu, %llu bytes\n", l.files.size(), (unsigned long long)report.unpackedBytes);
    for (const Listing::File& f : l.files) {
        // Solid files show "solid". Others show their block count plus "stored" when every block
        // is stored, "mixed" when only some are, and blanks that keep the columns aligned.
        const std::string how = f.solid ? "solid          "
                                        : std::to_string(f.blocks) + " block(s)" +
                                              (f.storedBlocks == f.blocks ? " stored"
                                               : f.storedBlocks           ? " mixed "
                                                                          : "       ");
        std::printf("  %12llu  %s  %s  vol %u  %s\n", (unsigned long long)f.size,
                    Pack::DosDateTimeText(f.dosDateTime).c_str(), how.c_str(), f.firstVolume,
                    Printable(f.item0).c_str());
    }
    std::printf("engine: %s\n", report.engineEntry.empty() ? "(none)" : Printable(report.engineEntry).c_str());
    // The report's failure is printed only after the whole listing, and turns the exit code to 1.
    if (!report.ok) {
        std::fprintf(stderr, "kelpix-pack: %s\n", report.message.c_str());
        return 1;
    }
    return 0;
}

}  // namespace PackCli
