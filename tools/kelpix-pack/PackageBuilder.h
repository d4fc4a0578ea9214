// The package builder: puts the stub's program image, the header blocks, the
// file blocks of a folder tree and the trailer into one file or a set of
// volume files.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace Pack {

constexpr uint32_t kDefaultBlockSize = 4u << 20;
constexpr uint32_t kMinBlockSize = 1024;
constexpr uint32_t kMaxBlockSize = 256u << 20;
constexpr uint32_t kDefaultDictionary = 64u << 20;
constexpr uint32_t kMinDictionary = 1u << 20;

struct BuildOptions {
    std::string stub;      // program image (MZ at 0, PE at 0x100)
    std::string filesDir;  // folder tree to pack
    std::string output;    // the program file, or the base of "OUT.001"

    // setup engine: a file of filesDir (relative, "/" or "\" separators)
    std::string engine;
    std::string engineArgs;

    // package record
    std::string infoUrl = "http:";
    std::string infoFile;
    std::string agentName = ".exe";
    bool hasUpdateToken = false;  // otherwise 40 random lowercase letters
    std::string updateToken;
    bool hidden = false;
    // the publisher's signer pin (SHA-256 of the signing certificate, hex;
    // see SignerCert.h), written as an item behind the five; empty: no pin
    std::string signerPin;
    int64_t productVersion = -1;   // recorded when 0 or more
    bool unpinnedUpdates = false;  // recorded: the agent takes updates without a pin

    // web record (header block count 3 when present)
    bool web = false;
    std::string webUrl;
    std::string webFile;  // a path to an existing file also gives the size
    bool webNoLocal = false;
    bool hasWebToken = false;  // otherwise 40 random lowercase letters
    std::string webToken;
    int64_t webSize = -1;  // -1: the size of webFile when it exists, else 0

    // trailer bytes 65..69 (bit 1 of byte 65 is the builder's own)
    uint8_t flags = 0;
    uint8_t webSetup = 0;
    uint8_t askDownload = 0;
    uint8_t createAgent = 0;
    uint8_t isAgent = 0;

    // language table: a file with "[Name]" sections of key=value lines
    std::string languagesFile;

    // How file data is compressed:
    //  - zlib: one zlib stream per block (level, blockSize);
    //  - best: the files' entries one after another in LZMA streams that run
    //    across blocks and volumes (the smallest download; unpacking needs
    //    the dictionary's size of memory). Files that do not compress lie
    //    beside the streams in stored blocks.
    enum class Compression { Zlib, Best };
    Compression compression = Compression::Zlib;
    uint32_t dictionary = kDefaultDictionary;  // best: the dictionary at most
    bool store = false;
    int level = 6;
    uint32_t blockSize = kDefaultBlockSize;
    uint64_t volumeSize = 0;  // 0: one volume
    bool firstVolume001 = false;
    unsigned threads = 0;  // 0: one per core

    bool hasSeed = false;
    uint64_t seed = 0;

    // called on the building thread after each block is written: file
    // bytes packed so far, of all the files' bytes
    std::function<void(uint64_t done, uint64_t total)> progress;
};

struct BuildResult {
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
    std::vector<std::string> volumes;  // paths, in order
    std::string firstLevel;  // a spanned set's program for the first disk (OUT), or empty
    uint32_t files = 0;
    uint32_t blocks = 0;  // file blocks
    uint32_t solidStreams = 0;
    uint32_t dictionary = 0;    // of the solid streams
    uint32_t besideFiles = 0;   // files stored beside the solid streams
    uint64_t solidBytes = 0;    // entry bytes in the solid streams
    uint64_t unpackedBytes = 0;
    uint64_t packedBytes = 0;  // all volume files together
    std::string engineEntry;
    std::string updateToken, webToken;  // plain tokens as written
};

BuildResult BuildPackage(const BuildOptions& options);

// --- pieces of the build, public for the tests ------------------------------

// SpaceTable: entry 0 the sum of the sizes, entry k the sum of the sizes
// rounded up to clusters of 2^(8+k) bytes; saturated at UINT32_MAX.
void ComputeSpaceTable(const std::vector<uint64_t>& sizes, uint32_t space[9]);
// The same figures in full, and the package record's item that carries them
// ("SpaceNeed=" and nine decimals) where one passes the trailer's 32 bits;
// empty for every package smaller than that.
void ComputeSpaceNeeds(const std::vector<uint64_t>& sizes, uint64_t need[9]);
std::string SpaceNeedItem(const std::vector<uint64_t>& sizes);

// Language table from the text of a languages file: a self-delimited list
// (delimiter 0x02) of sections, each a self-delimited list whose item 0 is the
// language name and whose other items are "key=value". No section gives the
// single byte 0x02. False with a message on a malformed text.
bool LanguageTableFromText(const std::string& text, std::string& table, std::string& error);

// Name of volume number j (1-based) of a build.
std::string VolumePath(const std::string& output, bool firstVolume001, uint32_t j);

// Replaces the 61 characters between every "BRAVO*oak" and "DELTA*elm" pair;
// returns how many pairs were found.
int RefreshBuildMarker(std::string& image, std::mt19937& rng);

// Where the solid streams of `total` entry bytes end: each stream but the
// last a multiple of 16 bytes (so a stream's coder positions go on from the
// bytes before it), at most maxStream bytes, and about one per thread, the
// first a little larger than the others (the others first read `history`
// bytes of the data before them).
std::vector<uint64_t> PlanSolidStreams(uint64_t total, unsigned threads, uint64_t history,
                                       uint64_t maxStream = 128u << 20);

// Whether a sample of the file compresses: false for data that is compressed
// already (archives, media), which a solid package stores beside its streams.
// With programImage, also whether the file starts with "MZ" (read in the same
// open).
bool SampleCompresses(const std::string& path, uint64_t size, bool* programImage = nullptr);

// "YYYY-MM-DD HH:MM:SS" of a DOS date-time, "-" for 0.
std::string DosDateTimeText(uint32_t dosDateTime);

}  // namespace Pack
