/*
 * Walks a package volume by volume and block by block, without writing anything, and fills a
 * PackageWalk with its volumes, header blocks and files. Each volume's trailer gives where the
 * blocks start and whether another volume follows. The first header-block count of blocks, counted
 * across the whole package, are kept raw. Every later block is inflated when its length is
 * positive, and the file header before its first zero byte names the file that the rest of the
 * block belongs to. Pieces of the same name add to one WalkedFile, and the optional sink gets each
 * piece in package order.
 */
#include "PackageWalk.h"

#include <cstdio>
#include <map>

#include "BlockCodec.h"
#include "stub/BinFile.h"
#include "util/KSUB.h"
#include "util/UtilsText.h"

namespace Pack {

// For example, "OUT.001" with j 2 gives "OUT.002", and "OUT.exe" gives "OUT.exe.002".
std::string NextVolumePath(const std::string& firstVolume, uint32_t j) {
    std::string base = firstVolume;
    if (Utils::EndsWith(".001", base, false)) base.resize(base.size() - 4);
    char n[16];
    std::snprintf(n, sizeof n, ".%03u", unsigned(j));
    return base + n;
}

std::string DosDateTimeText(uint32_t d) {
    if (d == 0) return "-";
    // The high half holds the date: year since 1980 in bits 9 to 15, month in bits 5 to 8, day in
    // bits 0 to 4. The low half holds the time: hour, minute, and seconds in two-second units, so
    // a field of 29 prints as 58.
    const unsigned date = d >> 16, time = d & 0xFFFF;
    char s[32];
    std::snprintf(s, sizeof s, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9), (date >> 5) & 15, date & 31,
                  time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return s;
}

namespace {

std::string Where(uint32_t volume, int64_t offset) {
    return "volume " + std::to_string(volume) + ", offset " + std::to_string(offset);
}

}  // namespace

PackageWalk WalkPackage(const std::string& firstVolume, const FileDataSink& sink) {
    PackageWalk w;
    std::map<std::string, size_t> byName;
    // counter runs across all volumes, so the header blocks are the first blocks of the package
    // and never those of each volume. headerBlocks is set from volume 1's trailer before any block
    // is read.
    uint32_t counter = 0, headerBlocks = 2;
    std::vector<uint8_t> block, inflated;
    for (uint32_t j = 1;; ++j) {
        const std::string path = j == 1 ? firstVolume : NextVolumePath(firstVolume, j);
        BinFile f;
        if (!f.OpenRead(path)) {
            w.error = "volume " + std::to_string(j) + " is missing: " + path;
            return w;
        }
        WalkedVolume v;
        v.path = path;
        v.trailer = Package::ReadTrailer(f);
        v.programImage = Package::IsProgramImage(f);
        v.logicalLength = Package::LogicalLength(f);
        if (!v.trailer.HasMagic()) {
            w.volumes.push_back(v);
            w.error = path + ": no package trailer";
            return w;
        }
        v.computedChecksum = Package::PackageChecksum(path, v.trailer.length);
        if (j == 1) headerBlocks = v.trailer.headerBlocks;
        int64_t offset = v.trailer.payloadStart;
        // Blocks are read until no more than a trailer's size is left before the logical end.
        while (v.logicalLength - offset > int64_t(Package::kTrailerSize)) {
            uint8_t lenBytes[4];
            if (!f.ReadAt(offset, lenBytes, 4)) {
                w.error = "cannot read a block length at " + Where(j, offset);
                w.volumes.push_back(v);
                return w;
            }
            // The sign of the 32-bit length chooses the coding: a positive length is a zlib block,
            // and zero or a negative length is stored. For example, -100 reads as 100 stored
            // bytes.
            const int32_t L = int32_t(GetU32(lenBytes));
            const int64_t n = L < 0 ? -int64_t(L) : int64_t(L);
            // A block must end before the trailer. Otherwise a bad length would read trailer bytes
            // as block data.
            if (offset + 4 + n > v.logicalLength - int64_t(Package::kTrailerSize)) {
                w.error = "block of " + std::to_string(n) + " bytes runs into the trailer at " + Where(j, offset);
                w.volumes.push_back(v);
                return w;
            }
            block.resize(size_t(n));
            if (n > 0 && f.Read(block.data(), size_t(n)) != size_t(n)) {
                w.error = "cannot read the block at " + Where(j, offset);
                w.volumes.push_back(v);
                return w;
            }
            const int64_t blockAt = offset;
            offset += 4 + n;
            ++counter;
            ++v.blocks;
            if (counter <= headerBlocks) {
                w.headerBlocks.emplace_back(reinterpret_cast<const char*>(block.data()), block.size());
                continue;
            }
            const uint8_t* data = block.data();
            size_t size = block.size();
            if (L > 0) {
                std::string err;
                if (!InflateBlock(block.data(), block.size(), inflated, err)) {
                    w.error = "damaged block at " + Where(j, blockAt) + ": " + err;
                    w.volumes.push_back(v);
                    return w;
                }
                data = inflated.data();
                size = inflated.size();
            }
            // The file header runs up to the first zero byte. A block with no zero byte, or with a
            // zero at its very start, is skipped as carrying no file.
            size_t zero = 0;
            while (zero < size && data[zero] != 0) ++zero;
            if (zero == size || zero == 0) continue;  // no file header: carries no file
            const std::string header(reinterpret_cast<const char*>(data), zero);
            const std::string item0 = SUB::GetItem(header, 0, "");
            if (header.find('*') != std::string::npos) w.engineEntry = header;
            std::string name = item0;
            // A "*" in item 0 marks the engine entry, and the file name is the part before it.
            if (name.find('*') != std::string::npos) {
                w.engineEntry = name;
                name = name.substr(0, name.find('*'));
            }
            // byName maps a name to its index in w.files. The first block of a name adds the
            // entry, keeping package order, and later blocks add to it.
            auto it = byName.find(name);
            if (it == byName.end()) {
                WalkedFile wf;
                wf.name = name;
                wf.item0 = item0;
                wf.dosDateTime = uint32_t(SUB::GetItemInt(header, 1, 0));
                wf.firstVolume = j;
                it = byName.emplace(name, w.files.size()).first;
                w.files.push_back(wf);
            }
            WalkedFile& wf = w.files[it->second];
            // The payload is what follows the zero byte. For example, 1000 decoded bytes with the
            // zero at 12 give 987 bytes of file data.
            const size_t payload = size - zero - 1;
            wf.size += payload;
            wf.blocks += 1;
            wf.storedBlocks += L <= 0 ? 1 : 0;
            wf.packedBytes += uint64_t(n);
            w.unpackedBytes += payload;
            if (sink) sink(name, data + zero + 1, payload);
        }
        w.volumes.push_back(v);
        if (!v.trailer.Flag(Package::kFlagMoreVolumes)) break;
        // Volume names carry three digits, so a volume 999 that still sets the more-volumes flag
        // ends the walk with an error.
        if (j >= 999) {
            w.error = "more than 999 volumes";
            return w;
        }
    }
    w.ok = true;
    return w;
}

}  // namespace Pack
