// A read-only walk over every volume and block of a package, for listings and
// checks. It follows the same layout rules as the extractor (trailer at the
// logical end, header blocks first, blocks until at most 74 bytes are left,
// next volume named from the first one) but writes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "stub/PackageFormat.h"

namespace Pack {

struct WalkedVolume {
    std::string path;
    Package::PackageTrailer trailer;
    bool programImage = false;
    int64_t logicalLength = 0;
    uint32_t computedChecksum = 0;
    uint32_t blocks = 0;  // all blocks of this volume, header blocks included
};

struct WalkedFile {
    std::string name;   // file name (before any "*")
    std::string item0;  // item 0 of the file header as stored
    uint32_t dosDateTime = 0;
    uint64_t size = 0;
    uint32_t blocks = 0;
    uint32_t storedBlocks = 0;
    uint32_t firstVolume = 0;  // 1-based
    uint64_t packedBytes = 0;  // block data in the package
};

struct PackageWalk {
    bool ok = false;
    std::string error;
    std::vector<WalkedVolume> volumes;
    std::vector<std::string> headerBlocks;
    std::vector<WalkedFile> files;  // in package order
    std::string engineEntry;        // the last header item 0 with "*"
    uint64_t unpackedBytes = 0;
};

// Called for every piece of file data in package order.
using FileDataSink = std::function<void(const std::string& name, const uint8_t* data, size_t n)>;

PackageWalk WalkPackage(const std::string& firstVolume, const FileDataSink& sink = nullptr);

// The path of volume j (from 2) as the extractor forms it: the first
// volume's path without a trailing ".001", a dot and j in three digits.
std::string NextVolumePath(const std::string& firstVolume, uint32_t j);

// "YYYY-MM-DD HH:MM:SS" of a DOS date-time, "-" for 0.
std::string DosDateTimeText(uint32_t dosDateTime);

}  // namespace Pack
