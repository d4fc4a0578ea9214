// The package builder: trailer fields, stamps, header records, blocks,
// volumes and reproducibility, read back field by field and through the
// extractor.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "PackageBuilder.h"
#include "SolidCodec.h"
#include "setup/PackageFormat.h"
#include "setup/PackageInfo.h"
#include "setup/UnPack.h"
#include "setup/WebSetup.h"
#include "util/BinFile.h"
#include "util/DelimitedList.h"
#include "util/Files.h"
#include "util/Sha256.h"

namespace fs = std::filesystem;

namespace {

// These are the two ends of the 79-byte build marker: 9 bytes of start, 61 filler bytes and 9
// bytes of end.
const std::string kMarkerStart = "BRAVO*oak", kMarkerEnd = "DELTA*elm";
constexpr size_t kMarkerAt = 0x200;
// The fake stub is 0x400 bytes, so a first volume's payload starts exactly there, as
// TrailerFieldsOfASmallPackage checks.
constexpr size_t kStubSize = 0x400;

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), std::streamsize(data.size()));
}

// This gives incompressible bytes that depend only on n and seed, so a test can rebuild the
// expected contents instead of keeping a copy.
std::string Noise(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(g());
    return s;
}

// Numbered, repetitive lines compress well. The result is cut to exactly n bytes, so Text(n) is
// always a prefix of Text(m) when n < m.
std::string Text(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i) + " of a compressible text file\n";
    s.resize(n);
    return s;
}

// There is no bounds check: callers must keep at + 4 within s.
uint32_t U32At(const std::string& s, size_t at) { return GetU32(reinterpret_cast<const uint8_t*>(s.data() + at)); }

struct RawBlock {
    // This is the signed length field. Positive means deflated data (or a header string kept as
    // stored), negative means stored bytes, and the magnitude is the byte count.
    int32_t L = 0;
    std::string data;  // inflated when L > 0
};

// Blocks of one volume from its payload start, read without the builder's or
// the extractor's code. The header blocks (first volume only) stay as stored.
std::vector<RawBlock> RawBlocks(const std::string& path) {
    const std::string f = ReadAll(path);
    const Package::PackageTrailer t = Package::ReadTrailer(path);
    // Only the first volume begins with the stub's "MZ". Later volumes start straight with file
    // blocks, so only there are the first headerBlocks blocks header strings.
    const bool firstVolume = f.compare(0, 2, "MZ") == 0;
    std::vector<RawBlock> blocks;
    size_t at = t.payloadStart;
    // Blocks are walked until exactly one trailer is left. The check after the loop fails if the
    // last block ran into or past it.
    while (f.size() - at > Package::kTrailerSize) {
        const bool header = firstVolume && blocks.size() < t.headerBlocks;
        RawBlock b;
        b.L = int32_t(U32At(f, at));
        // L is widened to 64 bits before negation, so that INT32_MIN cannot overflow.
        const size_t n = size_t(b.L < 0 ? -int64_t(b.L) : b.L);
        // With block CRCs each frame is a 4-byte length, the data and a 4-byte CRC-32 of the
        // stored bytes. Without them, the frame is the length alone.
        const size_t frame = t.HasBlockCrc() ? 8 : 4;
        EXPECT_LE(at + frame + n, f.size() - Package::kTrailerSize);
        b.data = f.substr(at + 4, n);
        if (t.HasBlockCrc()) {
            EXPECT_EQ(U32At(f, at + 4 + n),
                      uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(b.data.data()), uInt(b.data.size()))));
        }
        // Header blocks have a positive L but hold plain strings, so only file blocks are
        // inflated.
        if (b.L > 0 && !header) {
            // The guess of 20 times the size plus 1024 must hold the inflated data. A larger block
            // makes uncompress fail and the EXPECT report it.
            std::string out(n * 20 + 1024, '\0');
            uLongf outLen = uLongf(out.size());
            EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(&out[0]), &outLen,
                                 reinterpret_cast<const Bytef*>(b.data.data()), uLong(n)),
                      Z_OK);
            out.resize(outLen);
            b.data = out;
        }
        blocks.push_back(b);
        at += frame + n;
    }
    EXPECT_EQ(f.size() - at, Package::kTrailerSize);
    return blocks;
}

// A file block's data is its header text, a NUL, then the file bytes. Without a NUL, find gives
// npos, and both helpers then return the whole data.
std::string FileHeader(const RawBlock& b) { return b.data.substr(0, b.data.find('\0')); }
std::string FileData(const RawBlock& b) { return b.data.substr(b.data.find('\0') + 1); }

// Counts the prompts and keeps the errors it was asked to show.
class QuietHost : public QuietExtractHost {
public:
    int prompts = 0;
    std::vector<std::string> errors;
    // Every prompt is counted and answered no, so an extraction that asks anything shows up as
    // prompts > 0 in the round-trip tests.
    bool ConfirmOkCancel(const std::string&, const std::string&, int, const std::string&) override {
        ++prompts;
        return false;
    }
    void ShowError(const std::string&, const std::string& text, int, const std::string&) override { errors.push_back(text); }
};

// Files of a folder tree by relative name ("/" separators) with contents.
std::map<std::string, std::string> Tree(const std::string& dir) {
    std::map<std::string, std::string> t;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) t[fs::relative(e.path(), dir).generic_string()] = ReadAll(e.path().string());
    return t;
}

class BuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number plus a process-wide counter give each test its own folder, even when
        // tests share a process.
        static int counter = 0;
        std::random_device rd;
        root_ = (fs::temp_directory_path() /
                 ("kelpix_builder_" + std::to_string(rd()) + "_" + std::to_string(++counter)))
                    .string();
        fs::create_directories(root_);
        stub_ = Path("stub.bin");
        // The minimal image is zeros with "MZ" at 0, "PE\0\0" at kPeHeaderAt and the marker at
        // kMarkerAt. The 61 filler 'x's let the tests see whether the builder refreshed them.
        std::string image(kStubSize, '\0');
        image[0] = 'M';
        image[1] = 'Z';
        image.replace(Package::kPeHeaderAt, 4, std::string("PE\0\0", 4));
        // 79 = 9 + 61 + 9, the length of start, filler and end.
        image.replace(kMarkerAt, 79, kMarkerStart + std::string(61, 'x') + kMarkerEnd);
        WriteAll(stub_, image);
        files_ = Path("files");
        fs::create_directories(files_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a leftover or locked file from throwing out of TearDown.
        fs::remove_all(root_, ec);
    }
    std::string Path(const std::string& name) const { return (fs::path(root_) / name).string(); }
    void AddFile(const std::string& rel, const std::string& data) { WriteAll((fs::path(files_) / rel).string(), data); }

    // These defaults put the output in the temp root, outside files_, since RefusedInputs shows
    // that an output inside the files folder is refused. Two threads exercise the parallel path.
    Pack::BuildOptions Options(const std::string& out = "setup.exe") const {
        Pack::BuildOptions o;
        o.stub = stub_;
        o.filesDir = files_;
        o.engine = "Engine.exe";
        o.output = Path(out);
        o.threads = 2;
        return o;
    }
    Pack::BuildResult Build(const Pack::BuildOptions& o) {
        // EXPECT is non-fatal, so a failed build is reported with its error and the caller goes on
        // with the result as returned.
        Pack::BuildResult r = Pack::BuildPackage(o);
        EXPECT_TRUE(r.ok) << r.error;
        return r;
    }

    std::string root_, stub_, files_;
};

// --- trailer and image stamps ------------------------------------------------------

TEST_F(BuilderTest, TrailerFieldsOfASmallPackage) {
    // Two files with no web record give filesCount 2 and two header blocks: the language table and
    // the package record.
    AddFile("Engine.exe", "engine");
    AddFile("data.txt", Text(3000));
    Pack::BuildResult r = Build(Options());
    ASSERT_EQ(r.volumes.size(), 1u);
    const std::string pkg = r.volumes[0];
    const std::string bytes = ReadAll(pkg);
    const Package::PackageTrailer t = Package::ReadTrailer(pkg);
    EXPECT_EQ(t.format, 1);
    EXPECT_EQ(t.headerBlocks, 2);
    EXPECT_EQ(t.zero, 0);
    EXPECT_EQ(t.payloadStart, kStubSize);
    EXPECT_EQ(t.filesCount, 2u);
    EXPECT_EQ(t.magic, Package::kMagic);
    EXPECT_EQ(t.length, Package::kTrailerSize);
    EXPECT_EQ(t.flags, 0);
    // The file's last four bytes hold the trailer's own length, which is how the end of the
    // trailer gives its start.
    EXPECT_EQ(U32At(bytes, bytes.size() - 4), Package::kTrailerSize);
    // the stamp is the file's length
    EXPECT_EQ(U32At(bytes, Package::kStampHigh), 0u);
    EXPECT_EQ(U32At(bytes, Package::kStampLow), uint32_t(bytes.size()));
    // the image is the stub's apart from the letters, marker and stamp
    const std::string stub = ReadAll(stub_);
    // Only these two ranges must equal the stub, because the build letters, the marker and the
    // stamp lie outside them.
    EXPECT_EQ(bytes.substr(0, Package::kBuildTextAt), stub.substr(0, Package::kBuildTextAt));
    EXPECT_EQ(bytes.substr(0x100, kMarkerAt - 0x100), stub.substr(0x100, kMarkerAt - 0x100));
}

// Two seeded builds that differ only in seed must each carry uppercase build letters and an
// alphanumeric marker filler. They must differ from each other in both.
TEST_F(BuilderTest, BuildLettersAndMarkerAreFresh) {
    AddFile("Engine.exe", "engine");
    Pack::BuildOptions o = Options();
    o.hasSeed = true;
    o.seed = 11;
    const std::string a = ReadAll(Build(o).volumes[0]);
    o.seed = 12;
    o.output = Path("other.exe");
    const std::string b = ReadAll(Build(o).volumes[0]);
    for (const std::string* s : {&a, &b}) {
        const std::string letters = s->substr(Package::kBuildTextAt, Package::kBuildTextLength);
        EXPECT_TRUE(std::all_of(letters.begin(), letters.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
            << letters;
        EXPECT_EQ(s->substr(kMarkerAt, 9), kMarkerStart);
        EXPECT_EQ(s->substr(kMarkerAt + 70, 9), kMarkerEnd);
        const std::string random = s->substr(kMarkerAt + 9, 61);
        EXPECT_NE(random, std::string(61, 'x'));
        EXPECT_TRUE(std::all_of(random.begin(), random.end(), [](char c) { return std::isalnum((unsigned char)c); }));
    }
    // The letters are compared over 64 bytes at kBuildTextAt rather than kBuildTextLength.
    EXPECT_NE(a.substr(Package::kBuildTextAt, 64), b.substr(Package::kBuildTextAt, 64));
    EXPECT_NE(a.substr(kMarkerAt + 9, 61), b.substr(kMarkerAt + 9, 61));
}

// With the marker zeroed, the build still succeeds. It gives exactly one warning naming the marker
// start and leaves those 79 bytes zero.
TEST_F(BuilderTest, StubWithoutMarkerBuildsWithAWarning) {
    std::string image = ReadAll(stub_);
    image.replace(kMarkerAt, 79, std::string(79, '\0'));
    WriteAll(stub_, image);
    AddFile("Engine.exe", "engine");
    const Pack::BuildResult r = Build(Options());
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("BRAVO*oak"), std::string::npos);
    EXPECT_EQ(ReadAll(r.volumes[0]).substr(kMarkerAt, 79), std::string(79, '\0'));
}

// Trailer bytes 65 to 69 hold the flags, web setup, ask download, create agent and agent program.
// Each case sets one option, and the other four bytes must stay zero.
TEST_F(BuilderTest, FlagOptionsLandInTheirTrailerBytes) {
    AddFile("Engine.exe", "engine");
    struct Case {
        const char* name;
        void (*set)(Pack::BuildOptions&);
        int byte;
        uint8_t value;
    };
    const Case cases[] = {
        {"always temp note", [](Pack::BuildOptions& o) { o.flags = Package::kFlagAlwaysShowTempNote; }, 65, 1},
        {"spanned", [](Pack::BuildOptions& o) { o.flags = Package::kFlagSpanned; }, 65, 4},
        {"activity bar + agent log",
         [](Pack::BuildOptions& o) { o.flags = Package::kFlagActivityBar | Package::kFlagAgentLog; }, 65, 24},
        {"more volumes is the builder's", [](Pack::BuildOptions& o) { o.flags = 0xFF; }, 65, 0xFD},
        {"web setup", [](Pack::BuildOptions& o) { o.webSetup = 1; }, 66, 1},
        {"ask download", [](Pack::BuildOptions& o) { o.askDownload = 1; }, 67, 1},
        {"create agent", [](Pack::BuildOptions& o) { o.createAgent = 1; }, 68, 1},
        {"agent program", [](Pack::BuildOptions& o) { o.isAgent = 1; }, 69, 1},
    };
    for (const Case& c : cases) {
        Pack::BuildOptions o = Options();
        c.set(o);
        const std::string bytes = ReadAll(Build(o).volumes[0]);
        const size_t trailer = bytes.size() - Package::kTrailerSize;
        for (int b = 65; b <= 69; ++b)
            EXPECT_EQ(uint8_t(bytes[trailer + b]), b == c.byte ? c.value : 0) << c.name << ", byte " << b;
    }
}

TEST_F(BuilderTest, SpaceTableOfKnownSizes) {
    // The file sizes pick the rounding edges: 0, 1, one below, at and above 512, a 4096 that is a
    // multiple of every step up to 4096, and 70000.
    const std::vector<uint64_t> sizes = {0, 1, 511, 512, 513, 4096, 70000};
    AddFile("Engine.exe", "");  // size 0
    for (size_t i = 1; i < sizes.size(); ++i) AddFile("f" + std::to_string(i), Noise(size_t(sizes[i]), uint32_t(i)));
    const Package::PackageTrailer t = Package::ReadTrailer(Build(Options()).volumes[0]);
    // hand-computed: sum of sizes, then of sizes rounded up to 512 .. 65536
    const uint32_t expected[9] = {
        0 + 1 + 511 + 512 + 513 + 4096 + 70000,
        0 + 512 + 512 + 512 + 1024 + 4096 + 70144,
        0 + 1024 + 1024 + 1024 + 1024 + 4096 + 70656,
        0 + 2048 + 2048 + 2048 + 2048 + 4096 + 71680,
        0 + 4096 + 4096 + 4096 + 4096 + 4096 + 73728,
        0 + 8192 * 5 + 73728,
        0 + 16384 * 5 + 81920,
        0 + 32768 * 5 + 98304,
        0 + 65536 * 5 + 131072,
    };
    for (int k = 0; k < 9; ++k) EXPECT_EQ(t.space[k], expected[k]) << "entry " << k;
}

TEST(BuilderPieces, SpaceTableSaturates) {
    uint32_t space[9];
    // (UINT32_MAX - 10) + 5 = UINT32_MAX - 5 still fits in entry 0. Any rounding pushes the larger
    // size past UINT32_MAX, so entries 1 to 8 clamp.
    Pack::ComputeSpaceTable({uint64_t(UINT32_MAX) - 10, 5}, space);
    EXPECT_EQ(space[0], UINT32_MAX - 5);
    for (int k = 1; k < 9; ++k) EXPECT_EQ(space[k], UINT32_MAX) << k;
    // A single 8 GiB file clamps even the exact entry.
    Pack::ComputeSpaceTable({uint64_t(1) << 33}, space);
    EXPECT_EQ(space[0], UINT32_MAX);
}

TEST(BuilderPieces, SpaceBeyondFourGiBIsRecordedInFull) {
    // The sizes still fit in 32 bits after the largest rounding: UINT32_MAX - 200000 rounds to
    // 4294770688 and 5 rounds to 65536, a total of 4294836224. No item is needed.
    EXPECT_EQ(Pack::SpaceNeedItem({uint64_t(UINT32_MAX) - 200000, 5}), "");  // the trailer holds it
    // 5 GiB is 5368709120, so the exact sum is 5368709121. Each further number is the 64-bit sum
    // rounded like the trailer entries, for example 5368709120 + 512.
    const std::string item = Pack::SpaceNeedItem({uint64_t(5) << 30, 1});
    EXPECT_EQ(item, "SpaceNeed=5368709121,5368709632,5368710144,5368711168,5368713216,5368717312,5368725504,"
                    "5368741888,5368774656");
}

// --- checksum -----------------------------------------------------------------------

// File dates are written in local time: the known checksum below is that of
// a package built with the files dated in UTC.
class UtcZone {
public:
    // UtcZone saves TZ, switches to UTC0, and in its destructor restores or unsets it. tzset makes
    // the C library reread the variable each time.
    UtcZone() {
        const char* tz = std::getenv("TZ");
        had_ = tz != nullptr;
        if (had_) saved_ = tz;
        Set("UTC0");
    }
    ~UtcZone() { Set(had_ ? saved_.c_str() : nullptr); }

private:
    static void Set(const char* value) {
#ifdef _WIN32
        _putenv_s("TZ", value ? value : "");
        _tzset();
#else
        if (value) setenv("TZ", value, 1);
        else unsetenv("TZ");
        tzset();
#endif
    }
    bool had_ = false;
    std::string saved_;
};

TEST_F(BuilderTest, SmallPackageCarriesAChecksumThatVerifies) {
    const UtcZone utc;
    AddFile("Engine.exe", "engine");
    AddFile("a.txt", Text(2000));
    // 2021-06-15 13:45:31 UTC for both files: DOS times count two seconds,
    // so the tick between the two clocks read here cannot change the date
    const auto when = fs::file_time_type::clock::now() -
                      std::chrono::duration_cast<fs::file_time_type::duration>(
                          std::chrono::system_clock::now().time_since_epoch() - std::chrono::seconds(1623764731));
    fs::last_write_time(fs::path(files_) / "Engine.exe", when);
    fs::last_write_time(fs::path(files_) / "a.txt", when);
    Pack::BuildOptions o = Options();
    o.store = true;  // no compressor in the bytes: the same package from any zlib
    o.hasSeed = true;
    o.seed = 5;
    const std::string pkg = Build(o).volumes[0];
    const Package::PackageTrailer t = Package::ReadTrailer(pkg);
    // Packages above kChecksumLimit carry no whole-file sum, so this check keeps the fixed numbers
    // below meaningful.
    ASSERT_LE(BinFile::SizeOf(pkg), Package::kChecksumLimit);
    // the sum of the package's words as stated for the format, computed once
    // from this package with python3
    EXPECT_EQ(BinFile::SizeOf(pkg), 3309);
    // The size is pinned too, so a change in layout shows up separately from a change in the sum.
    EXPECT_EQ(t.checksum, 4098431234u);
    EXPECT_TRUE(VerifyPackage(pkg).ok);

    // one changed byte in a block is noticed
    std::string bytes = ReadAll(pkg);
    // The byte at kStubSize + 20 lies inside the payload's first blocks, and XOR 0x55 always
    // changes it.
    bytes[kStubSize + 20] ^= 0x55;
    WriteAll(pkg, bytes);
    // The second argument is the trailer length, the same value other tests pass as t.length.
    EXPECT_NE(Package::PackageChecksum(pkg, Package::kTrailerSize), t.checksum);
    EXPECT_FALSE(VerifyPackage(pkg).ok);
}

// Above kChecksumLimit the trailer carries kNoChecksum, and verification must still pass on the
// block checks alone.
TEST_F(BuilderTest, LargePackageCarries1234) {
    AddFile("Engine.exe", "engine");
    AddFile("noise.bin", Noise(60000, 1));
    const std::string pkg = Build(Options()).volumes[0];
    ASSERT_GT(BinFile::SizeOf(pkg), Package::kChecksumLimit);
    EXPECT_EQ(Package::ReadTrailer(pkg).checksum, Package::kNoChecksum);
    EXPECT_TRUE(VerifyPackage(pkg).ok);
}

// --- header records ---------------------------------------------------------------------

TEST_F(BuilderTest, PackageRecordItemsAndUpdateToken) {
    AddFile("Engine.exe", "engine");
    Pack::BuildOptions o = Options();
    o.infoUrl = "http://updates.example/kelpix/";
    o.infoFile = "product.inf";
    o.agentName = "Agent.exe";
    o.hasUpdateToken = true;
    // This is a 40-letter token, the same length and alphabet as the generated ones in
    // DefaultPackageRecord.
    o.updateToken = "abcdefghijklmnopqrstuvwxyzabcdefghijklmn";
    o.hidden = true;
    const std::string pkg = Build(o).volumes[0];
    const PackageInfo info(pkg);
    ASSERT_TRUE(info.HasPackage());
    EXPECT_EQ(info.Trailer().headerBlocks, 2);
    // The record is five '|'-delimited items. It starts with the separator, as the check on its
    // first character shows.
    EXPECT_EQ(DelimitedList::Count(info.PackageRecord()), 5);
    EXPECT_EQ(info.PackageRecord()[0], '|');
    EXPECT_EQ(info.PackageItem(Records::kInfoFolder), o.infoUrl);
    EXPECT_EQ(info.PackageItem(Records::kInfoFile), o.infoFile);
    EXPECT_EQ(info.AgentName(), "Agent.exe");
    // The raw item differs from the token. UpdateToken must still read the token back and set ok.
    EXPECT_NE(info.PackageItem(Records::kUpdateToken), o.updateToken);  // stored scrambled
    bool ok = false;
    EXPECT_EQ(info.UpdateToken(&ok), o.updateToken);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(info.Hidden());
    EXPECT_EQ(info.WebRecord(), "");
    // "\x02" alone is the language table when no languages file is given.
    EXPECT_EQ(info.LanguageTable(), "\x02");
}

TEST_F(BuilderTest, DefaultPackageRecord) {
    AddFile("Engine.exe", "engine");
    const Pack::BuildResult r = Build(Options());
    const PackageInfo info(r.volumes[0]);
    // With no options set, the items hold "http:", an empty info file, ".exe" as agent name and
    // "0" in the hidden item, index 4.
    EXPECT_EQ(info.PackageItem(Records::kInfoFolder), "http:");
    EXPECT_EQ(info.PackageItem(Records::kInfoFile), "");
    EXPECT_EQ(info.AgentName(), ".exe");
    EXPECT_FALSE(info.Hidden());
    EXPECT_EQ(DelimitedList::GetItem(info.PackageRecord(), 4), "0");
    // The builder makes a 40-letter lowercase token, returns it in the result and stores it so
    // that UpdateToken reads the same text back.
    ASSERT_EQ(r.updateToken.size(), 40u);
    EXPECT_TRUE(std::all_of(r.updateToken.begin(), r.updateToken.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
    EXPECT_EQ(info.UpdateToken(), r.updateToken);
}

TEST_F(BuilderTest, WebRecordMakesThreeHeaderBlocks) {
    AddFile("Engine.exe", "engine");
    const std::string webSetup = Path("websetup.exe");
    WriteAll(webSetup, std::string(12345, 'w'));
    struct Case {
        std::string file;
        int64_t size;
        std::string wantName, wantSize;
    };
    // 777 is stored as given. -1 with a name that is not a file gives "0". -1 with an existing
    // path stores its size, 12345, and only its base name.
    const Case cases[] = {
        {"Full.exe", 777, "Full.exe", "777"},
        {"Full.exe", -1, "Full.exe", "0"},
        {webSetup, -1, "websetup.exe", "12345"},
    };
    for (const Case& c : cases) {
        Pack::BuildOptions o = Options();
        o.web = true;
        o.webUrl = "http://dl.example/";
        o.webFile = c.file;
        o.webSize = c.size;
        o.webNoLocal = true;
        o.hasWebToken = true;
        o.webToken = "downloadtoken";
        const std::string pkg = Build(o).volumes[0];
        const PackageInfo info(pkg);
        // The web record adds a third header block, so file blocks start at index 3.
        EXPECT_EQ(info.Trailer().headerBlocks, 3);
        EXPECT_EQ(DelimitedList::Count(info.WebRecord()), 5);
        EXPECT_EQ(info.WebItem(Records::kWebFolder), "http://dl.example/");
        EXPECT_EQ(info.WebItem(Records::kWebFile), c.wantName);
        EXPECT_TRUE(info.NoLocal());
        EXPECT_EQ(info.DownloadToken(), "downloadtoken");
        EXPECT_EQ(info.WebItem(Records::kWebSize), c.wantSize);
        // the file blocks come after the third header block
        const std::vector<RawBlock> blocks = RawBlocks(pkg);
        ASSERT_EQ(blocks.size(), 4u);
        EXPECT_EQ(blocks[2].data, info.WebRecord());
        // The 13 characters are the leading separator, the engine name with its '*' mark and the
        // next separator.
        EXPECT_EQ(FileHeader(blocks[3]).substr(0, 13), "|Engine.exe*|");
    }
}

TEST_F(BuilderTest, LanguageFileBecomesTheLanguageTable) {
    AddFile("Engine.exe", "engine");
    const std::string lang = Path("lang.txt");
    WriteAll(lang,
             "; comment\r\n[German]\r\ns0 = Kelpix Installationsprogramm\r\nBtnText=|&OK|&Abbrechen|\r\n\r\n"
             "[English]\ns1=\"  Extracting  \"\n");
    Pack::BuildOptions o = Options();
    o.languagesFile = lang;
    const PackageInfo info(Build(o).volumes[0]);
    const std::string& table = info.LanguageTable();
    ASSERT_EQ(DelimitedList::Count(table), 2);
    // The table starts with '\x02', and each section starts with its name as item 0.
    EXPECT_EQ(table[0], '\x02');
    const std::string german = ChooseLanguageSection(table, "German");
    EXPECT_EQ(DelimitedList::GetItem(german, 0), "German");
    std::string v;
    ASSERT_TRUE(SectionValue(german, "s0", v));
    EXPECT_EQ(v, "Kelpix Installationsprogramm");
    ASSERT_TRUE(SectionValue(german, "BtnText", v));
    // The value's own '|' characters survive, so separators inside a value are kept as written.
    EXPECT_EQ(v, "|&OK|&Abbrechen|");
    // "French" has no section in this table, yet the English section, which holds s1, is returned.
    const std::string english = ChooseLanguageSection(table, "French");
    ASSERT_TRUE(SectionValue(english, "s1", v));
    EXPECT_EQ(v, "  Extracting  ");
}

TEST(BuilderPieces, LanguageTableText) {
    struct Case {
        const char* text;
        bool ok;
        const char* table;
    };
    // Each section is a delimited list of its name and k=v items, ending in '\x02'. The separator
    // is '|' unless an item holds '|', and then it is '*', as case "[A]" shows. Trimming keeps "b
    // c" inside a value. The failures are a key before any section, an unclosed bracket, a line
    // without '=', an empty key and a '\x02' in a value.
    const Case cases[] = {
        {"", true, "\x02"},
        {"; only a comment\n\n", true, "\x02"},
        {"[German]\n", true, "\x02|German|\x02"},
        {"[German]\nk=v\n[French]\na = b c \n", true, "\x02|German|k=v|\x02|French|a=b c|\x02"},
        {"[A]\nk=x|y\n", true, "\x02*A*k=x|y*\x02"},
        {"k=v\n[German]\n", false, ""},
        {"[German\n", false, ""},
        {"[German]\nno equals sign\n", false, ""},
        {"[German]\n=value\n", false, ""},
        {"[German]\nk=a\x02z\n", false, ""},
    };
    for (const Case& c : cases) {
        std::string table, error;
        const bool ok = Pack::LanguageTableFromText(c.text, table, error);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok) EXPECT_EQ(table, c.table) << c.text;
        else EXPECT_FALSE(error.empty()) << c.text;
    }
}

// --- file blocks ------------------------------------------------------------------------

TEST_F(BuilderTest, FileHeaderCarriesNameAndDate) {
    // Two files give 2 header blocks plus 2 file blocks.
    AddFile("Engine.exe", "engine");
    AddFile("sub/deeper/file.txt", "x");
    const std::string pkg = Build(Options()).volumes[0];
    const std::vector<RawBlock> blocks = RawBlocks(pkg);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].data, "\x02");
    std::map<std::string, std::string> headers;
    for (size_t i = 2; i < blocks.size(); ++i) headers[DelimitedList::GetItem(FileHeader(blocks[i]), 0)] = FileHeader(blocks[i]);
    // Relative folders become backslash separators in the stored name.
    ASSERT_EQ(headers.count("sub\\deeper\\file.txt"), 1u);
    const std::string h = headers["sub\\deeper\\file.txt"];
    EXPECT_EQ(DelimitedList::Count(h), 2);
    const uint32_t dos = Files::FileDosTime((fs::path(files_) / "sub" / "deeper" / "file.txt").string());
    EXPECT_NE(dos, 0u);
    // Item 1 of the header is the file's DOS date-time, written as a decimal number.
    EXPECT_EQ(DelimitedList::GetItem(h, 1), std::to_string(dos));
}

TEST_F(BuilderTest, StoredAndCompressedBlocks) {
    AddFile("Engine.exe", Text(5000));
    AddFile("text.txt", Text(20000));
    AddFile("noise.bin", Noise(3000, 4));
    for (bool store : {false, true}) {
        Pack::BuildOptions o = Options(store ? "stored.exe" : "packed.exe");
        o.store = store;
        const std::string pkg = Build(o).volumes[0];
        const std::vector<RawBlock> blocks = RawBlocks(pkg);
        ASSERT_EQ(blocks.size(), 5u);
        // Header blocks are plain strings with a positive L in both modes.
        EXPECT_GT(blocks[0].L, 0);  // header blocks are plain strings with L = their length
        EXPECT_GT(blocks[1].L, 0);
        std::map<std::string, int32_t> L;
        std::map<std::string, std::string> data, header;
        for (size_t i = 2; i < blocks.size(); ++i) {
            const std::string name = DelimitedList::GetItem(FileHeader(blocks[i]), 0);
            L[name] = blocks[i].L;
            data[name] = FileData(blocks[i]);
            header[name] = FileHeader(blocks[i]);
        }
        if (store) {
            for (const auto& kv : L) EXPECT_LT(kv.second, 0) << kv.first;
            // A stored block's |L| is the header, its NUL and the raw 20000 bytes.
            EXPECT_EQ(-L["text.txt"], int32_t(header["text.txt"].size() + 1 + 20000));
        } else {
            EXPECT_GT(L["Engine.exe*"], 0);
            EXPECT_GT(L["text.txt"], 0);
            // The repetitive text must shrink to below a quarter of its size.
            EXPECT_LT(L["text.txt"], 20000 / 4);
            EXPECT_LT(L["noise.bin"], 0);  // does not shrink: kept as it is
        }
        // FileData gives raw bytes for stored blocks and inflated bytes for compressed ones, so
        // both modes must give the originals back.
        EXPECT_EQ(data["text.txt"], Text(20000));
        EXPECT_EQ(data["noise.bin"], Noise(3000, 4));
    }
}

// Even with compression on, an empty file is one block that holds just the header and its NUL.
TEST_F(BuilderTest, EmptyFileIsOneBlockWithoutData) {
    AddFile("Engine.exe", "engine");
    AddFile("empty.txt", "");
    for (bool store : {false, true}) {
        Pack::BuildOptions o = Options(store ? "s.exe" : "c.exe");
        o.store = store;
        const std::vector<RawBlock> blocks = RawBlocks(Build(o).volumes[0]);
        int found = 0;
        for (size_t i = 2; i < blocks.size(); ++i) {
            if (DelimitedList::GetItem(FileHeader(blocks[i]), 0) != "empty.txt") continue;
            ++found;
            EXPECT_EQ(FileData(blocks[i]), "");
            EXPECT_EQ(blocks[i].data.size(), FileHeader(blocks[i]).size() + 1);
        }
        EXPECT_EQ(found, 1);
    }
}

TEST_F(BuilderTest, LargeFileSplitsOverBlocksWithTheSameHeader) {
    AddFile("Engine.exe", "engine");
    const std::string big = Noise(2500, 9);
    AddFile("big.bin", big);
    Pack::BuildOptions o = Options();
    // 2500 bytes in 1024-byte blocks make 1024 + 1024 + 452, three blocks. With the engine's block
    // that is the 4 file blocks r.blocks counts.
    o.blockSize = 1024;
    const Pack::BuildResult r = Build(o);
    const std::vector<RawBlock> blocks = RawBlocks(r.volumes[0]);
    ASSERT_EQ(blocks.size(), 2u + 4u);
    EXPECT_EQ(r.blocks, 4u);
    // files go in byte order of their names: Engine.exe, then big.bin
    std::vector<size_t> pieces;
    std::string joined;
    for (size_t i = 2; i < blocks.size(); ++i) {
        if (DelimitedList::GetItem(FileHeader(blocks[i]), 0) != "big.bin") continue;
        pieces.push_back(FileData(blocks[i]).size());
        joined += FileData(blocks[i]);
        // big.bin sorts after "Engine.exe" ('E' < 'b'), so the last block is one of its pieces.
        // Each piece must repeat that same header.
        EXPECT_EQ(FileHeader(blocks[i]), FileHeader(blocks[blocks.size() - 1]));
    }
    EXPECT_EQ(pieces, (std::vector<size_t>{1024, 1024, 452}));
    EXPECT_EQ(joined, big);
}

TEST_F(BuilderTest, EngineEntryWithAndWithoutArguments) {
    AddFile("Engine.exe", "engine");
    AddFile("tools/Setup2.exe", "other engine");
    struct Case {
        std::string engine, args, entry;
    };
    // The engine name is matched against the files without regard to case, so "engine.EXE" gives
    // Engine.exe. Slashes become backslashes, '*' marks the entry, and arguments follow after one
    // space.
    const Case cases[] = {
        {"Engine.exe", "", "Engine.exe*"},
        {"Engine.exe", "/X", "Engine.exe* /X"},
        {"engine.EXE", "/a /b", "Engine.exe* /a /b"},
        {"tools/Setup2.exe", "", "tools\\Setup2.exe*"},
    };
    for (const Case& c : cases) {
        Pack::BuildOptions o = Options();
        o.engine = c.engine;
        o.engineArgs = c.args;
        const Pack::BuildResult r = Build(o);
        EXPECT_EQ(r.engineEntry, c.entry);
        const VerifyReport v = VerifyPackage(r.volumes[0]);
        EXPECT_TRUE(v.ok) << v.message;
        EXPECT_EQ(v.engineEntry, c.entry);
        int marked = 0;
        // A block whose header holds '*' is the engine's, and there must be exactly one.
        for (const RawBlock& b : RawBlocks(r.volumes[0]))
            if (b.data.find('\0') != std::string::npos && FileHeader(b).find('*') != std::string::npos) {
                ++marked;
                EXPECT_EQ(DelimitedList::GetItem(FileHeader(b), 0), c.entry);
            }
        EXPECT_EQ(marked, 1) << c.entry;
    }
}

TEST_F(BuilderTest, RefusedInputs) {
    AddFile("Engine.exe", "engine");
    struct Case {
        const char* name;
        void (*set)(Pack::BuildOptions&, const std::string& root);
        const char* error;
    };
    // Each case must fail with an error containing the given text, and must leave no output file
    // behind. Level 10 is out of range, and a 600-byte volume or a 10-byte block is too small.
    const Case cases[] = {
        {"engine not in the folder", [](Pack::BuildOptions& o, const std::string&) { o.engine = "Missing.exe"; },
         "not a file of"},
        {"stub missing", [](Pack::BuildOptions& o, const std::string& root) { o.stub = root + "/nothing"; },
         "cannot read the stub"},
        {"stub not a program image",
         [](Pack::BuildOptions& o, const std::string& root) {
             WriteAll(root + "/plain.bin", std::string(4096, 'a'));
             o.stub = root + "/plain.bin";
         },
         "not a program image"},
        {"bar in a record item", [](Pack::BuildOptions& o, const std::string&) { o.agentName = "a|b.exe"; }, "|"},
        {"bar in engine arguments", [](Pack::BuildOptions& o, const std::string&) { o.engineArgs = "/a|b"; }, "|"},
        {"level", [](Pack::BuildOptions& o, const std::string&) { o.level = 10; }, "level"},
        {"block size", [](Pack::BuildOptions& o, const std::string&) { o.blockSize = 10; }, "block size"},
        {"volume too small", [](Pack::BuildOptions& o, const std::string&) { o.volumeSize = 600; }, "volume size"},
        {"output inside the files folder",
         [](Pack::BuildOptions& o, const std::string&) { o.output = o.filesDir + "/setup.exe"; }, "inside"},
    };
    for (const Case& c : cases) {
        Pack::BuildOptions o = Options();
        c.set(o, root_);
        const Pack::BuildResult r = Pack::BuildPackage(o);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
        EXPECT_FALSE(fs::exists(o.output)) << c.name;
    }
}

TEST_F(BuilderTest, StubThatAlreadyCarriesAPackageIsRefused) {
    AddFile("Engine.exe", "engine");
    const std::string pkg = Build(Options()).volumes[0];
    Pack::BuildOptions o = Options("again.exe");
    // The stub here is a finished package, so it already carries a trailer and must be refused.
    o.stub = pkg;
    const Pack::BuildResult r = Pack::BuildPackage(o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("already"), std::string::npos) << r.error;
}

// --- reproducibility ------------------------------------------------------------------------

TEST_F(BuilderTest, SeedMakesTheBuildReproducible) {
    AddFile("Engine.exe", Text(3000));
    AddFile("a/b.bin", Noise(50000, 2));
    AddFile("c.txt", Text(70000));
    Pack::BuildOptions o = Options("one.exe");
    o.hasSeed = true;
    o.seed = 42;
    o.blockSize = 16384;
    const std::string one = ReadAll(Build(o).volumes[0]);
    o.output = Path("two.exe");
    // The second build changes only the output path and the thread count, and must match byte for
    // byte. The third changes only the seed, and must differ.
    o.threads = 1;  // the thread count does not change the output
    const std::string two = ReadAll(Build(o).volumes[0]);
    EXPECT_TRUE(one == two);
    o.output = Path("three.exe");
    o.seed = 43;
    const std::string three = ReadAll(Build(o).volumes[0]);
    EXPECT_FALSE(one == three);
}

// --- volumes -------------------------------------------------------------------------------

TEST_F(BuilderTest, ThreeVolumesWithAFileSplitAcrossThem) {
    AddFile("Engine.exe", "engine");
    const std::string big = Noise(9000, 5);
    AddFile("big.bin", big);
    AddFile("small.txt", Text(100));
    Pack::BuildOptions o = Options();
    o.blockSize = 1024;
    // 9000 noise bytes in 1024-byte blocks make 9 pieces, 8 of 1024 and one of 808. With 4500-byte
    // volumes they must spread over three files.
    o.volumeSize = 4500;
    const Pack::BuildResult r = Build(o);
    ASSERT_EQ(r.volumes.size(), 3u);
    EXPECT_EQ(r.volumes[0], Path("setup.exe"));
    EXPECT_EQ(r.volumes[1], Path("setup.exe.002"));
    EXPECT_EQ(r.volumes[2], Path("setup.exe.003"));
    std::map<std::string, std::vector<size_t>> volumesOfFile;
    for (size_t j = 0; j < r.volumes.size(); ++j) {
        const std::string& v = r.volumes[j];
        const std::string bytes = ReadAll(v);
        EXPECT_LE(bytes.size(), o.volumeSize) << v;
        BinFile f;
        ASSERT_TRUE(f.OpenRead(v));
        EXPECT_EQ(Package::IsProgramImage(f), j == 0) << v;
        const Package::PackageTrailer t = Package::ReadTrailer(v);
        ASSERT_TRUE(t.HasMagic()) << v;
        // Every volume but the last carries the more-volumes flag. Only volume 1 starts after a
        // stub (payloadStart kStubSize); the others start at 0.
        EXPECT_EQ(t.Flag(Package::kFlagMoreVolumes), j + 1 < r.volumes.size()) << v;
        EXPECT_EQ(t.payloadStart, j == 0 ? kStubSize : 0u) << v;
        EXPECT_EQ(t.headerBlocks, 2) << v;
        EXPECT_EQ(t.filesCount, 3u) << v;
        // Each volume repeats the whole build's counts: 3 files and a space entry of 9000 + 6 +
        // 100, the sizes of big.bin, "engine" and small.txt.
        EXPECT_EQ(t.space[0], 9000u + 6 + 100) << v;
        // Each volume here is small enough to carry its own sum, so none holds kNoChecksum.
        EXPECT_TRUE(Package::ChecksumMatches(Package::PackageChecksum(v, t.length), t.checksum)) << v;
        EXPECT_NE(t.checksum, Package::kNoChecksum) << v;
        const std::vector<RawBlock> blocks = RawBlocks(v);
        // Later volumes hold no header blocks, so their scan starts at block 0.
        for (size_t i = j == 0 ? 2 : 0; i < blocks.size(); ++i)
            volumesOfFile[DelimitedList::GetItem(FileHeader(blocks[i]), 0)].push_back(j);
    }
    const std::vector<size_t>& bigVolumes = volumesOfFile["big.bin"];
    EXPECT_EQ(bigVolumes.size(), 9u);
    EXPECT_NE(bigVolumes.front(), bigVolumes.back());

    const VerifyReport v = VerifyPackage(r.volumes[0]);
    EXPECT_TRUE(v.ok) << v.message;
    EXPECT_EQ(v.volumes, 3u);
    EXPECT_EQ(v.files, 3u);

    // the reader names the later volumes the way the builder does
    for (uint32_t j = 2; j <= 3; ++j) EXPECT_EQ(VolumePath(r.volumes[0], j), r.volumes[j - 1]);
}

TEST_F(BuilderTest, FirstVolumeNamed001) {
    AddFile("Engine.exe", "engine");
    AddFile("big.bin", Noise(5000, 6));
    Pack::BuildOptions o = Options("cd.exe");
    o.blockSize = 2048;
    o.volumeSize = 4000;
    o.firstVolume001 = true;
    const Pack::BuildResult r = Build(o);
    ASSERT_GE(r.volumes.size(), 2u);
    for (size_t j = 0; j < r.volumes.size(); ++j) {
        // ".00" plus one digit holds only while there are fewer than ten volumes, as there are
        // here.
        const std::string suffix = ".00" + std::to_string(j + 1);
        EXPECT_EQ(r.volumes[j], Path("cd.exe") + suffix);
    }
    // With firstVolume001, even volume 1 gets a suffix, and the plain name is not written.
    EXPECT_FALSE(fs::exists(Path("cd.exe")));
    EXPECT_TRUE(VerifyPackage(r.volumes[0]).ok);
}

TEST_F(BuilderTest, SpannedSetGetsAProgramForTheFirstDisk) {
    AddFile("Engine.exe", "engine");
    AddFile("big.bin", Noise(5000, 6));
    Pack::BuildOptions o = Options("cd.exe");
    o.blockSize = 2048;
    o.volumeSize = 4000;
    o.firstVolume001 = true;
    o.flags |= Package::kFlagSpanned;
    const Pack::BuildResult r = Build(o);
    ASSERT_TRUE(r.ok) << r.error;
    // A spanned .001 set also gets a program at the plain name. It carries the spanned flag, but
    // not more-volumes.
    EXPECT_EQ(r.firstLevel, Path("cd.exe"));
    const PackageInfo first(Path("cd.exe")), vol1(r.volumes[0]);
    EXPECT_TRUE(first.HasPackage());
    EXPECT_TRUE(first.Flag(Package::kFlagSpanned));
    EXPECT_FALSE(first.Flag(Package::kFlagMoreVolumes));
    // the same record, but for the digests: the first-disk program's bind .001 too
    const std::string key = Package::kVolumeDigestsKey;
    // Both records are compared up to the digests key, because the program's digests also cover
    // .001.
    EXPECT_EQ(first.PackageRecord().substr(0, first.PackageRecord().find(key)),
              vol1.PackageRecord().substr(0, vol1.PackageRecord().find(key)));
    EXPECT_EQ(first.FilesCount(), vol1.FilesCount());
    // image and header blocks only: the files stay on the volumes
    const VerifyReport v = VerifyPackage(Path("cd.exe"));
    EXPECT_TRUE(v.ok) << v.message;
    // That program holds the image and header blocks only, so verifying it finds 0 files.
    EXPECT_EQ(v.files, 0u);
    EXPECT_TRUE(VerifyPackage(r.volumes[0]).ok);
}

// Volume 1's record carries the SHA-256 of every later volume file as
// written (a first-disk program's those of all volumes), recomputed here
// from the files; a build of one volume carries none and is what it was.
TEST_F(BuilderTest, VolumeOneCarriesTheDigestsOfTheLaterVolumes) {
    AddFile("Engine.exe", "engine");
    AddFile("big.bin", Noise(20000, 6));
    AddFile("text.txt", Text(40000));
    struct Case {
        const char* what;
        uint64_t volumeSize;
        bool first001, spanned, solid;
        size_t volumes;  // at least
    };
    // The volume counts are minimums, since block packing decides the exact number. The solid case
    // needs the solid codec and is skipped when it is unavailable.
    const Case cases[] = {
        {"one volume", 0, false, false, false, 1},
        {"volumes after a program file", 6000, false, false, false, 3},
        {"a .001 set", 6000, true, false, false, 3},
        {"a spanned set and its first-disk program", 6000, true, true, false, 3},
        {"solid streams across volumes", 6000, false, false, true, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        Pack::BuildOptions o = Options("d" + std::to_string(++n) + ".exe");
        o.blockSize = 2048;
        o.volumeSize = c.volumeSize;
        o.firstVolume001 = c.first001;
        if (c.spanned) o.flags |= Package::kFlagSpanned;
        if (c.solid) {
            if (!Pack::SolidCodecAvailable()) continue;
            o.compression = Pack::BuildOptions::Compression::Best;
            o.dictionary = Pack::kMinDictionary;
        }
        o.hasSeed = true;
        o.seed = 7;
        const Pack::BuildResult r = Build(o);
        ASSERT_GE(r.volumes.size(), c.volumes) << c.what;
        std::vector<std::string> digests;
        // The digests are recomputed here from the files as written, independent of the builder.
        for (const std::string& v : r.volumes) digests.push_back(Sha256::Hex(ReadAll(v)));
        const PackageInfo vol1(r.volumes[0]);
        ASSERT_TRUE(vol1.HeadersWhole()) << c.what;
        bool carried = false;
        // The carried flag reports whether the record holds digests at all. That must be true
        // exactly when there is more than one volume.
        vol1.VolumeDigest(0, &carried);
        EXPECT_EQ(carried, r.volumes.size() > 1) << c.what;
        EXPECT_EQ(vol1.PackageRecord().find(Package::kVolumeDigestsKey) != std::string::npos, r.volumes.size() > 1)
            << c.what;
        // Volume 1's digest index k - 1 is file k, that is volume k + 1. The index after the last
        // later volume must be empty.
        for (size_t k = 1; k < r.volumes.size(); ++k) EXPECT_EQ(vol1.VolumeDigest(uint32_t(k - 1)), digests[k]) << c.what << " " << k;
        EXPECT_EQ(vol1.VolumeDigest(uint32_t(r.volumes.size() - 1)), "") << c.what;
        if (c.spanned) {
            const PackageInfo program(r.firstLevel);
            // The first-disk program's index k is volume k + 1 itself, .001 included, so its list
            // is one longer.
            for (size_t k = 0; k < r.volumes.size(); ++k) EXPECT_EQ(program.VolumeDigest(uint32_t(k)), digests[k]) << c.what << " " << k;
            EXPECT_EQ(program.VolumeDigest(uint32_t(r.volumes.size())), "") << c.what;
        }
        // the patched record still matches its check, and the set verifies
        const VerifyReport v = VerifyPackage(r.volumes[0]);
        EXPECT_TRUE(v.ok) << c.what << ": " << v.message;
        const Package::PackageTrailer t = Package::ReadTrailer(r.volumes[0]);
        EXPECT_TRUE(Package::ChecksumMatches(Package::PackageChecksum(r.volumes[0], t.length), t.checksum)) << c.what;
        // the same seed gives the same files, byte for byte
        std::vector<std::string> before;
        for (const std::string& p : r.volumes) before.push_back(ReadAll(p));
        if (c.spanned) before.push_back(ReadAll(r.firstLevel));
        // The same seed with one thread must give the same volume files and program, byte for
        // byte.
        o.threads = 1;
        const Pack::BuildResult again = Build(o);
        ASSERT_EQ(again.volumes.size(), r.volumes.size()) << c.what;
        for (size_t k = 0; k < r.volumes.size(); ++k) EXPECT_TRUE(ReadAll(again.volumes[k]) == before[k]) << c.what << " " << k;
        if (c.spanned) EXPECT_TRUE(ReadAll(again.firstLevel) == before.back()) << c.what;
        // The rebuild must not write a volume beyond the first build's count.
        EXPECT_FALSE(fs::exists(Pack::VolumePath(o.output, o.firstVolume001, uint32_t(r.volumes.size() + 1)))) << c.what;
    }
}

// A later volume rewritten so that every check it carries holds (its blocks
// and their CRC-32s, the build's tag, its number: the same build with the
// same seed and one more file) is refused by the digest in volume 1 before
// any file of it is written; the files volume 1 holds whole were written.
TEST_F(BuilderTest, RewrittenLaterVolumeWithValidChecksIsRefused) {
    AddFile("Engine.exe", "engine");
    AddFile("a.bin", Noise(3000, 1));
    AddFile("m.bin", Noise(9000, 2));
    AddFile("z.txt", Text(500));
    Pack::BuildOptions o = Options();
    o.blockSize = 2048;
    o.volumeSize = 6000;
    o.hasSeed = true;
    o.seed = 21;
    const Pack::BuildResult good = Build(o);
    ASSERT_GE(good.volumes.size(), 3u);
    // which files lie wholly in volume 1
    struct Where : PackageObserver {
        // lastVolume records the highest volume a file's blocks reach. A file whose value is 1
        // lies wholly in volume 1.
        std::map<std::string, uint32_t> lastVolume;
        void FileBlock(const FileBlockSeen& b) override { lastVolume[b.name] = std::max(lastVolume[b.name], b.volume); }
    } where;
    ASSERT_TRUE(VerifyPackage(good.volumes[0], &where).ok);
    // the same build with one more file, planted where volume 2's blocks lie
    AddFile("m.bin.planted", "planted by another program");
    Pack::BuildOptions other = o;
    other.output = Path("other.exe");
    const Pack::BuildResult evil = Build(other);
    ASSERT_GE(evil.volumes.size(), 2u);
    const std::string rewritten = ReadAll(evil.volumes[1]);
    ASSERT_FALSE(rewritten == ReadAll(good.volumes[1]));
    // The second build's volume 2 now replaces the first build's. It has the matching tag and
    // number and its own valid block CRCs, so only the digest can tell it apart.
    WriteAll(good.volumes[1], rewritten);
    const Package::PackageTrailer t1 = Package::ReadTrailer(good.volumes[0]), t2 = Package::ReadTrailer(good.volumes[1]);
    ASSERT_EQ(t2.BuildTag(), t1.BuildTag());
    ASSERT_EQ(t2.VolumeNumber(), 2u);

    QuietHost host;
    ExtractInputs in;
    in.firstVolume = good.volumes[0];
    in.targetFolder = Path("out");
    const ExtractResult x = ExtractPackage(in, host);
    // The sum fails, no engine entry is returned, and the damage text names volume 2 and its file.
    EXPECT_FALSE(x.checksumOk);
    EXPECT_EQ(x.engineEntry, "");
    EXPECT_NE(x.damage.Text().find("volume 2 (setup.exe.002) does not match the digest its first volume carries"),
              std::string::npos)
        << x.damage.Text();
    std::map<std::string, std::string> expected;
    for (const auto& [name, volume] : where.lastVolume)
        if (volume == 1) expected[name] = ReadAll((fs::path(files_) / name).string());
    EXPECT_FALSE(expected.empty());
    // Only the files that lie wholly in volume 1 may be written.
    EXPECT_TRUE(Tree(Path("out")) == expected) << "only the files volume 1 holds whole";
    const VerifyReport v = VerifyPackage(good.volumes[0]);
    EXPECT_FALSE(v.ok);
    EXPECT_NE(v.message.find("volume 2 (setup.exe.002)"), std::string::npos) << v.message;
}

TEST_F(BuilderTest, BlockLargerThanAVolumeIsRefused) {
    AddFile("Engine.exe", "engine");
    AddFile("big.bin", Noise(8000, 7));
    Pack::BuildOptions o = Options();
    // One 8192-byte block cannot fit a 5000-byte volume. The error names --block-size, and no
    // volume file is written.
    o.volumeSize = 5000;
    o.blockSize = 8192;
    const Pack::BuildResult r = Pack::BuildPackage(o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("--block-size"), std::string::npos) << r.error;
    EXPECT_FALSE(fs::exists(Path("setup.exe")));
    EXPECT_FALSE(fs::exists(Path("setup.exe.002")));
}

// --- round trips through the extractor --------------------------------------------------------

TEST_F(BuilderTest, ExtractionGivesBackTheTree) {
    AddFile("Engine.exe", Text(1000));
    AddFile("empty.txt", "");
    AddFile("docs/readme.txt", Text(30000));
    AddFile("docs/img/noise.bin", Noise(20000, 8));
    AddFile("zz/last.dat", Noise(100, 9));
    struct Case {
        const char* name;
        bool store;
        uint32_t blockSize;
        uint64_t volumeSize;
    };
    // These cases cover both block kinds, blocks smaller than the default, and volumes in
    // compressed and stored form, all with the same tree.
    const Case cases[] = {
        {"compressed", false, Pack::kDefaultBlockSize, 0},
        {"stored", true, Pack::kDefaultBlockSize, 0},
        {"small blocks", false, 1024, 0},
        {"volumes", false, 4096, 9000},
        {"stored volumes", true, 2048, 6000},
    };
    int n = 0;
    for (const Case& c : cases) {
        Pack::BuildOptions o = Options("rt" + std::to_string(++n) + ".exe");
        o.store = c.store;
        o.blockSize = c.blockSize;
        o.volumeSize = c.volumeSize;
        o.engineArgs = "/S";
        const Pack::BuildResult r = Build(o);
        const std::string target = Path("out" + std::to_string(n));
        ResetFailedWriteCount();
        ExtractInputs in;
        in.firstVolume = r.volumes[0];
        in.targetFolder = target;
        QuietHost host;
        const ExtractResult x = ExtractPackage(in, host);
        EXPECT_TRUE(x.checksumOk) << c.name << ": " << x.damage.Text();
        EXPECT_TRUE(x.damage.Ok()) << x.damage.Text() << c.name;
        EXPECT_EQ(x.engineEntry, "Engine.exe* /S") << c.name;
        // Five files, the empty one included, must be written, without prompts or shown errors.
        EXPECT_EQ(x.filesWritten, 5u) << c.name;
        EXPECT_EQ(host.prompts, 0) << c.name;
        EXPECT_TRUE(host.errors.empty()) << c.name;
        EXPECT_TRUE(Tree(target) == Tree(files_)) << c.name;
        // dates come back at DOS precision
        EXPECT_EQ(Files::FileDosTime((fs::path(target) / "docs" / "readme.txt").string()),
                  Files::FileDosTime((fs::path(files_) / "docs" / "readme.txt").string()))
            << c.name;
        const VerifyReport v = VerifyPackage(r.volumes[0]);
        EXPECT_TRUE(v.ok) << c.name << ": " << v.message;
        // The reader's count of unpacked bytes must equal the builder's.
        EXPECT_EQ(v.unpackedBytes, r.unpackedBytes) << c.name;
    }
}

TEST_F(BuilderTest, SharedReaderSeesEveryFileBlock) {
    AddFile("Engine.exe", "engine");
    AddFile("a/b.txt", Text(5000));
    Pack::BuildOptions o = Options();
    o.blockSize = 2048;
    const Pack::BuildResult r = Build(o);
    struct Seen : PackageObserver {
        // Volume is called once per volume file and FileBlock once per file block. FileData passes
        // the block's file bytes, appended here in order per name.
        std::vector<FileBlockSeen> blocks;
        std::map<std::string, std::string> data;
        uint32_t volumes = 0;
        void Volume(const VolumeSeen&, const Package::PackageTrailer&) override { ++volumes; }
        void FileBlock(const FileBlockSeen& b) override { blocks.push_back(b); }
        void FileData(const std::string& name, const uint8_t* p, size_t n) override {
            data[name].append(reinterpret_cast<const char*>(p), n);
        }
    } seen;
    const VerifyReport v = VerifyPackage(r.volumes[0], &seen);
    ASSERT_TRUE(v.ok) << v.message;
    EXPECT_EQ(seen.volumes, 1u);
    // One engine block plus 5000 bytes in 2048-byte blocks (2048 + 2048 + 904) give 4 file blocks.
    ASSERT_EQ(seen.blocks.size(), 4u);
    EXPECT_EQ(seen.blocks[0].name, "Engine.exe");
    // name drops the engine's '*' mark, while item0 keeps the header item as stored.
    EXPECT_EQ(seen.blocks[0].item0, "Engine.exe*");
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(seen.blocks[i].name, "a\\b.txt");
    EXPECT_EQ(seen.blocks[1].dataBytes + seen.blocks[2].dataBytes + seen.blocks[3].dataBytes, 5000u);
    EXPECT_EQ(seen.data["a\\b.txt"], Text(5000));
    EXPECT_EQ(v.engineEntry, "Engine.exe*");
}

// --- small pieces ------------------------------------------------------------------------------

TEST(BuilderPieces, DosDateTimeText) {
    EXPECT_EQ(Pack::DosDateTimeText(Files::DosDateTime(2021, 6, 15, 13, 45, 30)), "2021-06-15 13:45:30");
    // A zero DOS value has no date and prints as "-".
    EXPECT_EQ(Pack::DosDateTimeText(0), "-");
}

TEST(BuilderPieces, VolumeNames) {
    EXPECT_EQ(Pack::VolumePath("a.exe", false, 1), "a.exe");
    // Without the 001 option, volume 1 keeps the plain name, and the others get a dot and a
    // three-digit number.
    EXPECT_EQ(Pack::VolumePath("a.exe", false, 2), "a.exe.002");
    EXPECT_EQ(Pack::VolumePath("a.exe", true, 1), "a.exe.001");
    EXPECT_EQ(Pack::VolumePath("a.exe", true, 12), "a.exe.012");
    // The reader's form works from volume 1's path, with or without ".001".
    EXPECT_EQ(VolumePath("a.exe.001", 2), "a.exe.002");
    EXPECT_EQ(VolumePath("a.exe", 3), "a.exe.003");
}

TEST(BuilderPieces, MarkerRefresh) {
    std::mt19937 rng(1);
    const std::string pair = kMarkerStart + std::string(61, '-') + kMarkerEnd;
    // The image holds two whole pairs, at 2 and at 2 + 79 + 2 = 83. They are followed by a start
    // and end with only 9 bytes between them.
    std::string image = "ab" + pair + "cd" + pair + kMarkerStart + "too short" + kMarkerEnd;
    const std::string before = image;
    EXPECT_EQ(Pack::RefreshBuildMarker(image, rng), 2);
    EXPECT_EQ(image.size(), before.size());
    // The first pair's filler lies at 2 + 9 = 11 for 61 bytes, and its end at 2 + 70 = 72.
    EXPECT_NE(image.substr(11, 61), std::string(61, '-'));
    EXPECT_EQ(image.substr(2 + 70, 9), kMarkerEnd);
    // From 2 * 81 = 162 on lies the short pair, which is not counted or changed.
    EXPECT_EQ(image.substr(2 * (2 + 79)), before.substr(2 * (2 + 79)));  // the broken pair stays
}

// --- the signer pin ----------------------------------------------------------------

const std::string kPinA = "3a4beed526adccf27c5c3da298e635c7edf636ae201518ccf5a8546a7b08e940";

TEST_F(BuilderTest, SignerPinIsAnItemBehindTheFive) {
    AddFile("Engine.exe", "engine");
    Pack::BuildOptions o = Options();
    o.agentName = "Agent.exe";
    o.hidden = true;
    o.signerPin = kPinA;
    const PackageInfo info(Build(o).volumes[0]);
    // The pin adds a sixth item, at kFirstOptional, as "SignerSHA256=" plus the 64 digits.
    ASSERT_EQ(DelimitedList::Count(info.PackageRecord()), 6);
    EXPECT_EQ(info.PackageItem(Records::kFirstOptional), "SignerSHA256=" + kPinA);
    bool pinned = false;
    EXPECT_EQ(info.SignerPin(&pinned), kPinA);
    EXPECT_TRUE(pinned);
    // the five items read as before
    EXPECT_EQ(info.AgentName(), "Agent.exe");
    EXPECT_TRUE(info.Hidden());
    bool tokenOk = false;
    info.UpdateToken(&tokenOk);
    EXPECT_TRUE(tokenOk);

    const PackageInfo plain(Build(Options("plain.exe")).volumes[0]);
    EXPECT_EQ(DelimitedList::Count(plain.PackageRecord()), 5);
    EXPECT_EQ(plain.SignerPin(&pinned), "");
    EXPECT_FALSE(pinned);

    // These inputs are 63 digits, 65 digits, non-hex letters and a bar. Each must be refused with
    // the "64 hex digits" text and no output file.
    for (const std::string& bad : {kPinA.substr(1), kPinA + "0", "zz" + kPinA.substr(2), std::string("a|b")}) {
        Pack::BuildOptions b = Options("bad.exe");
        b.signerPin = bad;
        const Pack::BuildResult r = Pack::BuildPackage(b);
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_NE(r.error.find("64 hex digits"), std::string::npos) << r.error;
        EXPECT_FALSE(fs::exists(b.output)) << bad;
    }
}

// Every auto-update copy the stub writes keeps the package record, pin
// included: the copy written while extracting a full setup, and the web
// stub's own copy.
TEST_F(BuilderTest, AgentCopiesKeepTheSignerPin) {
    AddFile("Engine.exe", "engine");
    AddFile("data.bin", Noise(30000, 3));
    for (const bool pinned : {true, false}) {
        const std::string tag = pinned ? "pinned" : "plain";
        Pack::BuildOptions full = Options("Full_" + tag + ".exe");
        full.agentName = "Agent.exe";
        // The package must name an agent and ask for one to be created, so that extraction writes
        // an agent copy.
        full.createAgent = 1;
        full.hasWebToken = true;
        full.webToken = "sharedtoken";
        full.web = true;
        full.webFile = "Full.exe";
        if (pinned) full.signerPin = kPinA;
        const std::string fullPath = Build(full).volumes[0];

        // the copy written during extraction
        ResetFailedWriteCount();
        ExtractInputs in;
        in.firstVolume = fullPath;
        in.targetFolder = Path("out_" + tag);
        in.agentName = "Agent.exe";
        QuietHost host;
        const ExtractResult x = ExtractPackage(in, host);
        ASSERT_TRUE(x.checksumOk) << x.damage.Text();
        const std::string copy = in.targetFolder + "/Agent.exe";
        ASSERT_TRUE(fs::exists(copy)) << tag;
        const PackageInfo agent(copy);
        ASSERT_TRUE(agent.HasPackage()) << tag;
        EXPECT_TRUE(agent.IsAgent()) << tag;
        // hasPin starts opposite to what is expected, so the check shows that SignerPin set it.
        bool hasPin = !pinned;
        EXPECT_EQ(agent.SignerPin(&hasPin), pinned ? kPinA : "") << tag;
        EXPECT_EQ(hasPin, pinned) << tag;
        // The agent copy must carry volume 1's package record unchanged, pin included.
        EXPECT_EQ(agent.PackageRecord(), PackageInfo(fullPath).PackageRecord()) << tag;

        // the web stub's copy
        Pack::BuildOptions web;
        web.stub = stub_;
        web.output = Path("Web_" + tag + ".exe");
        web.web = true;
        web.webSetup = 1;
        web.webUrl = "http://dl.example";
        // webFile is the full package's path, so the web record takes its base name and size.
        web.webFile = fullPath;
        web.hasWebToken = true;
        web.webToken = "sharedtoken";
        web.agentName = "Agent.exe";
        web.createAgent = 1;
        if (pinned) web.signerPin = kPinA;
        std::string bytes = ReadAll(Build(web).volumes[0]);
        std::string why;
        // MakeAgentCopy turns the web stub's bytes into an agent copy in memory. It must keep both
        // the agent and web-setup marks and the pin.
        ASSERT_TRUE(WebSetup::MakeAgentCopy(bytes, why)) << why;
        const std::string webCopy = Path("WebAgent_" + tag + ".exe");
        WriteAll(webCopy, bytes);
        const PackageInfo webAgent(webCopy);
        EXPECT_TRUE(webAgent.IsAgent()) << tag;
        EXPECT_TRUE(webAgent.IsWebSetup()) << tag;
        EXPECT_EQ(webAgent.SignerPin(&hasPin), pinned ? kPinA : "") << tag;
        EXPECT_EQ(hasPin, pinned) << tag;
    }
}

}  // namespace

// --- every block checked, volumes tied to their build --------------------------------

namespace {

// Where a volume's blocks lie: offset of the length field, the data's size.
struct BlockAt {
    size_t at, size;
};
// Every frame is stepped as 8 bytes plus the data, so this fits only builds with block CRCs, which
// the calling test checks. Header blocks are included and are counted from 0.
std::vector<BlockAt> BlockOffsets(const std::string& path) {
    const std::string f = ReadAll(path);
    const Package::PackageTrailer t = Package::ReadTrailer(path);
    std::vector<BlockAt> out;
    for (size_t at = t.payloadStart; f.size() - at > Package::kTrailerSize;) {
        const int32_t L = int32_t(U32At(f, at));
        const size_t n = size_t(L < 0 ? -int64_t(L) : L);
        out.push_back({at, n});
        at += 8 + n;
    }
    return out;
}

void FlipByte(const std::string& path, size_t at) {
    std::string bytes = ReadAll(path);
    ASSERT_LT(at, bytes.size());
    // XOR 0x20 always changes exactly one bit. A failed ASSERT here leaves only this helper.
    bytes[at] = char(bytes[at] ^ 0x20);
    WriteAll(path, bytes);
}

}  // namespace

// One byte changed anywhere in a block, stored or compressed, in the record
// or in a stored CRC, and a volume of another build or out of its place: each
// is damage that verify and extraction report, naming the volume and block,
// and no engine is started.
TEST_F(BuilderTest, EveryBlockIsCheckedAndVolumesBelongToTheirBuild) {
    AddFile("Engine.exe", "engine");
    // volumes above the whole-file checksum's limit: only the block checks see their damage
    AddFile("stored.bin", Noise(30000, 7));  // does not compress: stored
    AddFile("a_text.txt", Text(30000));       // compresses
    // 90000 bytes make the set reach the later volumes. With 60000-byte volumes, the whole-file
    // sum no longer applies.
    AddFile("z_late.bin", Noise(90000, 9));  // reaches the later volumes
    Pack::BuildOptions o = Options();
    o.blockSize = 8192;
    o.volumeSize = 60000;
    o.signerPin = kPinA;
    o.hasSeed = true;
    o.seed = 11;
    const Pack::BuildResult good = Build(o);
    ASSERT_GE(good.volumes.size(), 3u);
    const Package::PackageTrailer t1 = Package::ReadTrailer(good.volumes[0]);
    EXPECT_TRUE(t1.HasBlockCrc());
    // The tag must be non-zero, and each volume must carry the same tag and its own number counted
    // from 1.
    EXPECT_NE(t1.BuildTag(), 0u);
    for (size_t j = 0; j < good.volumes.size(); ++j) {
        const Package::PackageTrailer t = Package::ReadTrailer(good.volumes[j]);
        EXPECT_EQ(t.VolumeNumber(), j + 1);
        EXPECT_EQ(t.BuildTag(), t1.BuildTag());
    }
    ASSERT_TRUE(VerifyPackage(good.volumes[0]).ok) << VerifyPackage(good.volumes[0]).message;
    std::map<std::string, std::string> saved;
    for (const std::string& v : good.volumes) saved[v] = ReadAll(v);
    // another build of the same files and layout (another seed, another tag)
    Pack::BuildOptions other = o;
    other.output = Path("other.exe");
    // The same files and layout with another seed give a second set of volumes with another tag.
    other.seed = 12;
    const Pack::BuildResult second = Build(other);
    ASSERT_EQ(second.volumes.size(), good.volumes.size());

    const std::vector<BlockAt> first = BlockOffsets(good.volumes[0]);
    ASSERT_GE(first.size(), 5u);
    // block 2 is the package record; find a stored and a compressed file block
    size_t stored = 0, compressed = 0;
    // Index 2 is the first file block after the language table and the record. The sign of L picks
    // one stored and one compressed block, and reports count blocks from 1, hence i + 1.
    for (size_t i = 2; i < first.size(); ++i) {
        const int32_t L = int32_t(U32At(saved[good.volumes[0]], first[i].at));
        if (L < 0 && !stored) stored = i;
        if (L > 0 && !compressed) compressed = i;
    }
    ASSERT_NE(stored, 0u);
    ASSERT_NE(compressed, 0u);
    const std::vector<BlockAt> later = BlockOffsets(good.volumes[1]);
    ASSERT_FALSE(later.empty());

    const struct {
        const char* what;
        std::function<void()> spoil;
        std::string where;  // what the report names
    } cases[] = {
        {"a stored block's data", [&] { FlipByte(good.volumes[0], first[stored].at + 4 + first[stored].size / 2); },
         "block " + std::to_string(stored + 1) + " "},
        {"a compressed block's data",
         [&] { FlipByte(good.volumes[0], first[compressed].at + 4 + first[compressed].size / 2); },
         "block " + std::to_string(compressed + 1) + " "},
        {"the record's signer pin",
         [&] {
             const std::string& b = saved[good.volumes[0]];
             // The pin is stored as plain hex in the record, so its text can be found in the
             // bytes.
             const size_t pin = b.find(kPinA);
             ASSERT_NE(pin, std::string::npos);
             FlipByte(good.volumes[0], pin + 3);
         },
         "block 2 "},
        {"a stored CRC", [&] { FlipByte(good.volumes[0], first[stored].at + 4 + first[stored].size + 1); },
         "block " + std::to_string(stored + 1) + " "},
        {"a later volume's block", [&] { FlipByte(good.volumes[1], later[0].at + 4 + later[0].size / 2); },
         "setup.exe.002"},
        {"a volume of another build", [&] { WriteAll(good.volumes[1], ReadAll(second.volumes[1])); },
         "volume 2 (setup.exe.002) does not match the digest"},
        {"volumes out of their places",
         [&] {
             WriteAll(good.volumes[1], saved[good.volumes[2]]);
             WriteAll(good.volumes[2], saved[good.volumes[1]]);
         },
         "volume 2 (setup.exe.002) does not match the digest"},
    };
    for (const auto& c : cases) {
        for (const auto& [path, bytes] : saved) WriteAll(path, bytes);
        c.spoil();
        const VerifyReport v = VerifyPackage(good.volumes[0]);
        EXPECT_FALSE(v.ok) << c.what;
        EXPECT_NE(v.message.find(c.where), std::string::npos) << c.what << ": " << v.message;

        QuietHost host;
        ExtractInputs in;
        in.firstVolume = good.volumes[0];
        in.targetFolder = Path("out");
        const ExtractResult r = ExtractPackage(in, host);
        EXPECT_FALSE(r.checksumOk) << c.what;
        EXPECT_EQ(r.engineEntry, "") << c.what << ": an engine would start";
        EXPECT_NE(r.damage.Text().find(c.where), std::string::npos) << c.what << ": " << r.damage.Text();
        std::error_code ec;
        fs::remove_all(Path("out"), ec);
    }
    // a stored block names the file it seems to hold
    for (const auto& [path, bytes] : saved) WriteAll(path, bytes);
    // A byte three before the data's end leaves the stored header whole, so the report can still
    // name the file the block seems to hold.
    FlipByte(good.volumes[0], first[stored].at + 4 + first[stored].size - 3);
    const std::string m = VerifyPackage(good.volumes[0]).message;
    EXPECT_NE(m.find("block " + std::to_string(stored + 1) + " at offset " + std::to_string(first[stored].at) +
                     ": CRC mismatch"),
              std::string::npos)
        << m;
    const std::string head = saved[good.volumes[0]].substr(first[stored].at + 4, first[stored].size);
    std::string name = DelimitedList::GetItem(head.substr(0, head.find('\0')), 0);
    // The report names the file without the engine's '*' mark, so the mark is cut here too.
    name = name.substr(0, name.find('*'));
    ASSERT_FALSE(name.empty());
    EXPECT_NE(m.find("in file " + name), std::string::npos) << m;
    // a changed record is not read: no pin, no token
    for (const auto& [path, bytes] : saved) WriteAll(path, bytes);
    FlipByte(good.volumes[0], saved[good.volumes[0]].find(kPinA) + 3);
    const PackageInfo spoiled(good.volumes[0]);
    // A record that fails its CRC is not read at all: the record is empty, there is no token, and
    // Reading names header block 2.
    EXPECT_FALSE(spoiled.HeadersWhole());
    EXPECT_NE(spoiled.Reading().Text().find(": header block 2: CRC mismatch"), std::string::npos)
        << spoiled.Reading().Text();
    EXPECT_EQ(spoiled.PackageRecord(), "");
    bool tokenOk = true;
    spoiled.UpdateToken(&tokenOk);
    EXPECT_FALSE(tokenOk);
    for (const auto& [path, bytes] : saved) WriteAll(path, bytes);
    // With the bytes restored, headers and verification must pass again.
    EXPECT_TRUE(PackageInfo(good.volumes[0]).HeadersWhole());
    EXPECT_TRUE(VerifyPackage(good.volumes[0]).ok);
}
