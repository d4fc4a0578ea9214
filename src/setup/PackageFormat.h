// Byte layout of a package: the program image stamps, the blocks, and the
// 74-byte trailer at the logical end of every volume.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "util/BinFile.h"

namespace Package {

constexpr uint32_t kMagic = 0x4A3B2C1D;
constexpr uint32_t kTrailerSize = 74;
constexpr uint32_t kNoChecksum = 1234;
constexpr int64_t kChecksumLimit = 51200;
constexpr uint32_t kStampHigh = 0xF8;
constexpr uint32_t kStampLow = 0xFC;
constexpr uint32_t kBuildTextAt = 0x90;
constexpr uint32_t kBuildTextLength = 64;
constexpr uint32_t kPeHeaderAt = 0x100;
constexpr const char* kBuildMarkerStart = "BRAVO*oak";
constexpr const char* kBuildMarkerEnd = "DELTA*elm";
constexpr uint32_t kBuildMarkerRandom = 61;

// The publisher's signer pin: an item "SignerSHA256=" + the SHA-256 of the
// signing certificate's DER bytes in hex, behind the five items of the
// package record (setup/Records.h). Packages without it have no pin.
constexpr const char* kSignerPinKey = "SignerSHA256=";
// The product version the package installs ("ProductVersion=" + a decimal
// 32-bit integer, as the descriptors' VersionNew), and the builder's note that
// its agent takes updates without a signer pin ("UnpinnedUpdates=1"): more
// optional items behind the five.
constexpr const char* kProductVersionKey = "ProductVersion=";
constexpr const char* kUnpinnedUpdatesKey = "UnpinnedUpdates=";
// The space the files need in full ("SpaceNeed=" and the nine figures of the
// trailer's table, comma-separated), only where one of them passes what the
// trailer's 32-bit fields hold: a package of more than 4 GiB.
constexpr const char* kSpaceNeedKey = "SpaceNeed=";
// The SHA-256 of every volume file the record's own file leads to, each as
// written, 64 lowercase hex digits, "," between them, in volume order: in
// volume 1 those of volumes 2 and on; in a spanned set's first-disk program
// those of all its volumes, .001 included. A package whose volume 1 is the
// only one carries no such item.
constexpr const char* kVolumeDigestsKey = "VolumesSHA256=";
constexpr size_t kDigestHexLength = 64;
// The k-th digest (from 0) of such an item's value; empty when it has none.
std::string VolumeDigestAt(const std::string& value, uint32_t k);

// flag bits of trailer byte 65
enum TrailerFlag : uint8_t {
    kFlagAlwaysShowTempNote = 1,
    kFlagMoreVolumes = 2,
    kFlagSpanned = 4,
    kFlagActivityBar = 8,
    kFlagAgentLog = 16,
};

// Items of later builds, in the trailer's reserved bytes 20 to 27 (zero in
// packages built before them, which are read as before):
//   byte 20      feature bits (kFeatureBlockCrc, kFeatureSolid);
//   bytes 21-22  the volume's number: 1 for the first volume, 2 and on for
//                the later ones, 0 for a spanned setup's first-level program;
//   bytes 24-27  the build's tag: one random number, the same in every volume
//                of one build, so a volume of another build is told apart.
// With kFeatureBlockCrc every block, header blocks included, is followed by
// the CRC-32 (zlib's crc32) of its data as it lies in the file.
constexpr uint8_t kFeatureBlockCrc = 1;
// With kFeatureSolid the file blocks that are not stored carry solid LZMA
// streams (setup/SolidStream.h) instead of one zlib stream each; stored
// blocks hold one file's data as before.
constexpr uint8_t kFeatureSolid = 2;

struct PackageTrailer {
    uint8_t format = 0;
    uint8_t headerBlocks = 0;
    uint16_t zero = 0;
    uint32_t payloadStart = 0;
    uint32_t filesCount = 0;
    uint32_t magic = 0;
    uint32_t checksum = 0;
    uint8_t reserved[8] = {};
    uint32_t space[9] = {};
    uint8_t reserved2 = 0;
    uint8_t flags = 0;
    uint8_t webSetup = 0;
    uint8_t askDownload = 0;
    uint8_t createAgent = 0;
    uint8_t isAgent = 0;
    uint32_t length = 0;

    bool HasMagic() const { return magic == kMagic; }
    bool HasBlockCrc() const { return (reserved[0] & kFeatureBlockCrc) != 0; }
    bool IsSolid() const { return (reserved[0] & kFeatureSolid) != 0; }
    uint16_t VolumeNumber() const { return uint16_t(reserved[1] | reserved[2] << 8); }
    uint32_t BuildTag() const {
        return uint32_t(reserved[4]) | uint32_t(reserved[5]) << 8 | uint32_t(reserved[6]) << 16 |
               uint32_t(reserved[7]) << 24;
    }
    void SetBlockCrc(bool on) { reserved[0] = uint8_t(on ? reserved[0] | kFeatureBlockCrc : reserved[0] & ~kFeatureBlockCrc); }
    void SetSolid(bool on) { reserved[0] = uint8_t(on ? reserved[0] | kFeatureSolid : reserved[0] & ~kFeatureSolid); }
    void SetVolumeNumber(uint16_t n) { reserved[1] = uint8_t(n), reserved[2] = uint8_t(n >> 8); }
    void SetBuildTag(uint32_t t) {
        for (int i = 0; i < 4; ++i) reserved[4 + i] = uint8_t(t >> (8 * i));
    }
    bool Flag(TrailerFlag f) const { return (flags & f) != 0; }
    // Fields from the first n bytes (n at most 70) of a stored trailer.
    void ParseFields(const uint8_t* p, size_t n);
    std::string Serialize() const;  // the 74 stored bytes
};

// The agent copy runs as the user: Windows starts no program that asks for
// administrator rights at logon. This turns the manifest's
// level="requireAdministrator" in a program image into level="asInvoker"
// (blanks keep every offset); false when the image carries no such request.
bool RunAsInvoker(std::string& image);

// "MZ" at 0 and "PE" at 0x100: of an open file, or of bytes in memory.
bool IsProgramImage(BinFile& f);
bool IsProgramImage(const std::string& bytes);
// Where the package ends: the stamp of a program image, else the physical size.
// A stamp past the physical end is not believed. -1 when the size is unknown.
int64_t LogicalLength(BinFile& f);

// Reads the trailer at the logical end. A length field, stamp or payload start
// that points outside the file reads as no trailer (all fields 0). A header
// block count of 0 reads as 2.
PackageTrailer ReadTrailer(BinFile& f);
PackageTrailer ReadTrailer(const std::string& path);

uint32_t PackageChecksum(const std::string& path, uint32_t trailerLength);
uint32_t PackageChecksum(BinFile& f, uint32_t trailerLength);  // through an open file
inline bool ChecksumMatches(uint32_t computed, uint32_t stored) {
    return computed == stored || computed == kNoChecksum || stored == kNoChecksum;
}

// Token fields. A failed unscramble gives a random decimal number so that two
// damaged tokens practically never compare equal; TryUnscrambleField tells the
// failure apart, and token checks fail when either side failed.
std::string UnscrambleField(const std::string& text);
bool TryUnscrambleField(const std::string& text, std::string& out);
// Builder side: a text that UnscrambleField turns back into `plain`.
std::string ScrambleField(const std::string& plain, std::mt19937& rng);

// Inform file token line: the token between the first and second "|", the
// remainder behind the fourth "|". tokenOk is false when the token was damaged.
void ReadTokenLine(const std::string& text, std::string& token, std::string& remainder, bool* tokenOk = nullptr);

}  // namespace Package
