// Solid packages: the builder's LZMA streams read back through the
// extractor in the shapes that matter (many similar files, one file across
// streams, data that does not compress, empty files, streams across
// volumes), damage inside a stream, and the decoder's limits.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "PackageBuilder.h"
#include "SolidCodec.h"
#include "setup/PackageFormat.h"
#include "setup/SolidStream.h"
#include "setup/UnPack.h"
#include "util/BinFile.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), std::streamsize(data.size()));
}

std::string Noise(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(g());
    return s;
}

// Data that compresses a little on its own and repeats itself at distances
// past zlib's window, as programs and libraries of one product do: pieces of
// 40 KiB from a shared pool of tables.
std::string Similar(size_t n, uint32_t seed) {
    static const std::vector<std::string> pool = [] {
        std::vector<std::string> p;
        for (uint32_t i = 0; i < 12; ++i) {
            std::mt19937 g(100 + i);
            std::string piece;
            while (piece.size() < (40u << 10)) piece += "entry " + std::to_string(g() % 100000) + " = " +
                                                         std::to_string(g() % 100000) + ";\n";
            piece.resize(40u << 10);
            p.push_back(piece);
        }
        return p;
    }();
    std::mt19937 g(seed);
    std::string s;
    while (s.size() < n) s += pool[g() % pool.size()];
    s.resize(n);
    return s;
}

std::map<std::string, std::string> Tree(const std::string& dir) {
    std::map<std::string, std::string> t;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) t[fs::relative(e.path(), dir).generic_string()] = ReadAll(e.path().string());
    return t;
}

struct Seen : PackageObserver {
    std::vector<SolidStreamSeen> streams;
    std::vector<FileBlockSeen> entries;
    void SolidStream(const SolidStreamSeen& s) override { streams.push_back(s); }
    void FileBlock(const FileBlockSeen& b) override { entries.push_back(b); }
};

class SolidTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root_ = (fs::temp_directory_path() / ("kelpix_solid_" + std::to_string(rd()))).string();
        fs::create_directories(root_);
        stub_ = Path("stub.bin");
        std::string image(0x400, '\0');
        image[0] = 'M';
        image[1] = 'Z';
        image.replace(Package::kPeHeaderAt, 4, std::string("PE\0\0", 4));
        WriteAll(stub_, image);
        files_ = Path("files");
        fs::create_directories(files_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string Path(const std::string& name) const { return (fs::path(root_) / name).string(); }
    void AddFile(const std::string& rel, const std::string& data) { WriteAll((fs::path(files_) / rel).string(), data); }
    Pack::BuildOptions Options(const std::string& out) const {
        Pack::BuildOptions o;
        o.stub = stub_;
        o.filesDir = files_;
        o.engine = "Engine.exe";
        o.output = Path(out);
        o.compression = Pack::BuildOptions::Compression::Best;
        o.threads = 2;
        o.hasSeed = true;
        o.seed = 5;
        return o;
    }
    ExtractResult Extract(const std::string& firstVolume, const std::string& target) {
        ResetFailedWriteCount();
        ExtractInputs in;
        in.firstVolume = firstVolume;
        in.targetFolder = target;
        QuietExtractHost host;
        return ExtractPackage(in, host);
    }

    std::string root_, stub_, files_;
};

}  // namespace

TEST(SolidPlan, StreamsPerThreadAlignedAndBounded) {
    const struct {
        uint64_t total;
        unsigned threads;
        uint64_t history, maxStream;
        size_t streams;
    } cases[] = {
        {1000, 2, 16u << 20, 128u << 20, 1},               // small: one stream
        {7u << 20, 2, 16u << 20, 128u << 20, 1},           // two would be under 4 MiB each
        {134214816, 2, 16u << 20, 128u << 20, 2},          // one per thread
        {134214816, 8, 16u << 20, 128u << 20, 8},
        {(1ull << 30) + 7, 2, 16u << 20, 128u << 20, 9},   // bounded by the stream size
        {(5ull << 30) + 3, 2, 16u << 20, 128u << 20, 41},  // past 4 GiB
    };
    for (const auto& c : cases) {
        const std::vector<uint64_t> ends = Pack::PlanSolidStreams(c.total, c.threads, c.history, c.maxStream);
        ASSERT_EQ(ends.size(), c.streams) << c.total << " on " << c.threads;
        EXPECT_EQ(ends.back(), c.total);
        uint64_t start = 0;
        for (size_t k = 0; k < ends.size(); ++k) {
            EXPECT_GT(ends[k], start);
            if (k + 1 < ends.size()) {
                EXPECT_EQ(ends[k] % 16, 0u) << "stream " << k << " of " << c.total;
            }
            EXPECT_LE(ends[k] - start, c.maxStream + 16 * ends.size()) << "stream " << k << " of " << c.total;
            start = ends[k];
        }
        // all running at once: the first takes more, the others first read history
        if (ends.size() > 1 && ends.size() <= c.threads) {
            EXPECT_GT(ends[0], ends[1] - ends[0]);
        }
    }
    EXPECT_TRUE(Pack::PlanSolidStreams(0, 2, 0).empty());
}

// The Windows build of kelpix-pack writes zlib packages only: tests that
// need the encoder run in the native build (the stub's decoder is run under
// Wine by the solid setup scenario).
#define NEEDS_ENCODER() \
    if (!Pack::SolidCodecAvailable()) GTEST_SKIP() << Pack::SolidLibraryName()

TEST_F(SolidTest, RoundTripsOfTheShapesThatMatter) {
    NEEDS_ENCODER();
    AddFile("Engine.exe", Similar(40000, 1));
    for (int i = 0; i < 120; ++i) AddFile("lib/part" + std::to_string(i) + ".dll", Similar(3000 + i * 37, 2 + i % 3));
    AddFile("big/one.bin", Similar(9u << 20, 7));   // longer than a stream: runs on into the next
    AddFile("media/packed.cab", Noise(300000, 3));  // does not compress: stored beside the streams
    AddFile("empty/none.txt", "");
    AddFile("empty/also.dat", "");
    Pack::BuildOptions zo = Options("zlib.exe");
    zo.compression = Pack::BuildOptions::Compression::Zlib;
    const Pack::BuildResult zlib = Pack::BuildPackage(zo);
    ASSERT_TRUE(zlib.ok) << zlib.error;
    const struct {
        const char* name;
        unsigned threads;
        uint64_t volumeSize;
    } cases[] = {
        {"one volume", 2, 0},
        {"streams across volumes", 4, 60000},
    };
    int n = 0;
    for (const auto& c : cases) {
        Pack::BuildOptions o = Options("s" + std::to_string(++n) + ".exe");
        o.threads = c.threads;
        o.volumeSize = c.volumeSize;
        o.engineArgs = "/S";
        o.blockSize = 16384;  // the stored file's blocks fit into a volume
        const Pack::BuildResult r = Pack::BuildPackage(o);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
        EXPECT_GE(r.solidStreams, 2u) << c.name;
        EXPECT_EQ(r.besideFiles, 1u) << c.name;
        EXPECT_EQ(r.dictionary, 16u << 20) << c.name;  // the smallest power of two above the data
        if (c.volumeSize) {
            EXPECT_GE(r.volumes.size(), 3u) << c.name;
        }
        EXPECT_TRUE(Package::ReadTrailer(r.volumes[0]).IsSolid());
        // files that repeat each other at long distances: far smaller than zlib's
        EXPECT_LT(r.packedBytes, zlib.packedBytes / 3) << c.name;

        const std::string target = Path("out" + std::to_string(n));
        const ExtractResult x = Extract(r.volumes[0], target);
        EXPECT_TRUE(x.checksumOk) << c.name << ": " << x.damage.Text();
        EXPECT_TRUE(x.damage.Ok()) << x.damage.Text() << c.name;
        EXPECT_EQ(x.engineEntry, "Engine.exe* /S") << c.name;
        EXPECT_EQ(x.filesWritten, 125u) << c.name;
        EXPECT_TRUE(Tree(target) == Tree(files_)) << c.name;

        Seen seen;
        const VerifyReport v = VerifyPackage(r.volumes[0], &seen);
        EXPECT_TRUE(v.ok) << c.name << ": " << v.message;
        EXPECT_EQ(v.unpackedBytes, r.unpackedBytes) << c.name;
        ASSERT_EQ(seen.streams.size(), r.solidStreams) << c.name;
        EXPECT_FALSE(seen.streams[0].keepsDictionary);
        for (size_t k = 1; k < seen.streams.size(); ++k) {
            EXPECT_TRUE(seen.streams[k].keepsDictionary) << c.name;
        }
        EXPECT_EQ(seen.streams[0].dictionary, 16u << 20) << c.name;
        if (c.volumeSize) {
            EXPECT_GT(seen.streams.back().volume, 1u) << c.name;
        }
        size_t solidEntries = 0, stored = 0;
        uint64_t storedPacked = 0;
        for (const FileBlockSeen& e : seen.entries) {
            solidEntries += e.solid;
            stored += e.stored;
            if (e.stored) storedPacked += e.packedBytes - e.dataBytes;  // the header only
        }
        EXPECT_LT(storedPacked, 40u * stored) << c.name;  // the noise is not expanded: headers only
        EXPECT_EQ(solidEntries, 124u) << c.name;
        EXPECT_EQ(stored, 300000u / 16384 + 1) << c.name;
    }
}

TEST_F(SolidTest, ZlibPackagesStayAsTheyWere) {
    AddFile("Engine.exe", Similar(40000, 1));
    AddFile("a.txt", Similar(100000, 2));
    Pack::BuildOptions o = Options("z.exe");
    o.compression = Pack::BuildOptions::Compression::Zlib;
    const Pack::BuildResult r = Pack::BuildPackage(o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.solidStreams, 0u);
    EXPECT_FALSE(Package::ReadTrailer(r.volumes[0]).IsSolid());
    Seen seen;
    EXPECT_TRUE(VerifyPackage(r.volumes[0], &seen).ok);
    EXPECT_TRUE(seen.streams.empty());
}

namespace {

struct BlockAt {
    size_t at, size;
};
std::vector<BlockAt> Blocks(const std::string& path) {
    const std::string f = ReadAll(path);
    const Package::PackageTrailer t = Package::ReadTrailer(path);
    std::vector<BlockAt> out;
    for (size_t at = t.payloadStart; f.size() - at > Package::kTrailerSize;) {
        const int32_t L = int32_t(GetU32(reinterpret_cast<const uint8_t*>(f.data() + at)));
        const size_t n = size_t(L < 0 ? -int64_t(L) : L);
        out.push_back({at, n});
        at += 8 + n;
    }
    return out;
}

// Changes a byte of a block's data and, when asked, stores the CRC of the
// changed data, so that only the stream's own checks can tell.
void Spoil(const std::string& path, const BlockAt& b, size_t offset, bool fixCrc) {
    std::string f = ReadAll(path);
    f[b.at + 4 + offset] = char(f[b.at + 4 + offset] ^ 0x5A);
    if (fixCrc) {
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(f.data() + b.at + 4), uInt(b.size));
        PutU32(reinterpret_cast<uint8_t*>(&f[b.at + 4 + b.size]), uint32_t(crc));
    }
    WriteAll(path, f);
}

}  // namespace

// Damage inside a solid block fails verify and extraction, starts no engine
// and leaves no file of the damaged stream behind as if it were whole. With
// the block's CRC made to match, the stream's own sizes and the coder's end
// check still tell.
TEST_F(SolidTest, DamageInASolidBlockIsDamage) {
    NEEDS_ENCODER();
    AddFile("Engine.exe", Similar(40000, 1));
    AddFile("data/big.bin", Similar(600000, 4));
    AddFile("data/small.txt", Similar(20000, 5));
    AddFile("noise.cab", Noise(60000, 6));  // past the whole-file checksum's size: only block checks see damage
    const Pack::BuildResult good = Pack::BuildPackage(Options("d.exe"));
    ASSERT_TRUE(good.ok) << good.error;
    const std::string saved = ReadAll(good.volumes[0]);
    const std::vector<BlockAt> blocks = Blocks(good.volumes[0]);
    ASSERT_EQ(blocks.size(), 4u);  // language table, package record, one solid block, the stored file
    const BlockAt solid = blocks[2];
    const struct {
        const char* what;
        size_t offset;
        bool fixCrc;
        const char* says;
    } cases[] = {
        {"data, CRC left", solid.size / 2, false, "CRC mismatch"},
        {"data, CRC matching", solid.size / 2, true, "solid stream 1"},
        {"the stream's size, CRC matching", 7 + 2, true, "solid stream 1"},
        {"the codec byte, CRC matching", 0, true, "unknown codec"},
        {"the dictionary, CRC matching", 2 + 4, true, "dictionary"},
    };
    int n = 0;
    for (const auto& c : cases) {
        WriteAll(good.volumes[0], saved);
        Spoil(good.volumes[0], solid, c.offset, c.fixCrc);
        const VerifyReport v = VerifyPackage(good.volumes[0]);
        EXPECT_FALSE(v.ok) << c.what;
        EXPECT_NE(v.message.find(c.says), std::string::npos) << c.what << ": " << v.message;
        const std::string target = Path("out" + std::to_string(++n));
        const ExtractResult x = Extract(good.volumes[0], target);
        EXPECT_FALSE(x.checksumOk) << c.what;
        EXPECT_EQ(x.engineEntry, "") << c.what;
        EXPECT_NE(x.damage.Text().find("block 3"), std::string::npos) << c.what << ": " << x.damage.Text();
        // the file being written when the damage showed is gone
        for (const char* name : {"data/big.bin", "data/small.txt"})
            if (fs::exists(fs::path(target) / name)) {
                EXPECT_EQ(ReadAll((fs::path(target) / name).string()), ReadAll((fs::path(files_) / name).string()))
                    << c.what << ": " << name;
            }
    }
}

// A package cut after its first volume's stream started, and a stored block
// in the middle of a stream: both end as damage, not as a short file.
TEST_F(SolidTest, StreamsMustEndWhereThePackageSays) {
    NEEDS_ENCODER();
    AddFile("Engine.exe", Similar(400000, 1));
    AddFile("z.bin", Similar(2u << 20, 9));
    Pack::BuildOptions o = Options("v.exe");
    o.volumeSize = 20000;
    const Pack::BuildResult r = Pack::BuildPackage(o);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_GE(r.volumes.size(), 2u);
    // the last volume lost: an unattended run sees an incomplete set
    fs::remove(r.volumes.back());
    ExtractInputs in;
    in.firstVolume = r.volumes[0];
    in.targetFolder = Path("cut");
    in.unattended = true;
    QuietExtractHost host;
    ResetFailedWriteCount();
    const ExtractResult x = ExtractPackage(in, host);
    EXPECT_FALSE(x.checksumOk);
    EXPECT_EQ(x.engineEntry, "");
    EXPECT_NE(x.damage.Text().find("is missing"), std::string::npos) << x.damage.Text();
    // the program comes last in the streams (by extension): it was cut and is gone
    EXPECT_FALSE(fs::exists(fs::path(Path("cut")) / "Engine.exe"));
    if (fs::exists(fs::path(Path("cut")) / "z.bin")) {
        EXPECT_EQ(ReadAll(Path("cut/z.bin")), ReadAll((fs::path(files_) / "z.bin").string()));
    }
}

TEST(SolidDecoder, RefusesWhatItCannotUnpack) {
    NEEDS_ENCODER();
    std::string raw = Similar(100000, 3);
    std::string stream, error;
    Pack::SolidSettings settings;
    settings.dictionary = 1u << 20;
    ASSERT_TRUE(Pack::EncodeSolidStream(nullptr, 0, reinterpret_cast<const uint8_t*>(raw.data()), raw.size(),
                                        settings, stream, error))
        << error;
    auto decode = [](const std::string& bytes, uint32_t maxDictionary, std::string& out, std::string& damage) {
        Solid::StreamDecoder d(maxDictionary);
        out.clear();
        const bool ok = d.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               [&](const uint8_t* p, size_t n) {
                                   out.append(reinterpret_cast<const char*>(p), n);
                                   return true;
                               },
                               damage);
        return ok && d.BetweenStreams();
    };
    std::string out, damage;
    ASSERT_TRUE(decode(stream, Solid::kMaxDictionary, out, damage)) << damage;
    EXPECT_EQ(out, raw);
    // piece by piece, a byte at a time, gives the same
    {
        Solid::StreamDecoder d;
        std::string got;
        for (char c : stream)
            ASSERT_TRUE(d.Feed(reinterpret_cast<const uint8_t*>(&c), 1,
                               [&](const uint8_t* p, size_t n) {
                                   got.append(reinterpret_cast<const char*>(p), n);
                                   return true;
                               },
                               damage))
                << damage;
        EXPECT_TRUE(d.BetweenStreams());
        EXPECT_EQ(got, raw);
    }
    // a dictionary above what this run allows is refused before allocating
    EXPECT_FALSE(decode(stream, 64u << 10, out, damage));
    EXPECT_NE(damage.find("dictionary of 1 MiB is larger"), std::string::npos) << damage;
    std::string huge = stream;
    PutU32(reinterpret_cast<uint8_t*>(&huge[3]), 0xFFFFFFFFu);
    EXPECT_FALSE(decode(huge, Solid::kMaxDictionary, out, damage));
    EXPECT_NE(damage.find("dictionary"), std::string::npos) << damage;
    // cut short: not between streams
    EXPECT_FALSE(decode(stream.substr(0, stream.size() - 3), Solid::kMaxDictionary, out, damage));
    // a first stream that claims to go on from a dictionary
    std::string keeps = stream;
    keeps[1] = char(Solid::kKeepsDictionary);
    EXPECT_FALSE(decode(keeps, Solid::kMaxDictionary, out, damage));
    EXPECT_NE(damage.find("goes on from"), std::string::npos) << damage;
    // a stream that says it unpacks to more than it does
    std::string longer = stream;
    longer[7] = char(longer[7] + 1);
    EXPECT_FALSE(decode(longer, Solid::kMaxDictionary, out, damage));
}

TEST(SolidEntries, SizesSplitTheFlow) {
    std::string flow = std::string("|a.txt|0|3|") + '\0' + "abc" + "|e|0|0|" + '\0' + "|b|0|2|" + '\0' + "xy";
    for (size_t piece : {size_t(1), size_t(2), size_t(5), flow.size()}) {
        Solid::EntryReader r;
        std::vector<std::string> headers, datas;
        int ends = 0;
        Solid::EntryReader::Handler h;
        h.onHeader = [&](const std::string& header) {
            headers.push_back(header);
            datas.emplace_back();
            return true;
        };
        h.onData = [&](const uint8_t* p, size_t n) {
            datas.back().append(reinterpret_cast<const char*>(p), n);
            return true;
        };
        h.onEnd = [&] {
            ++ends;
            return true;
        };
        std::string damage;
        for (size_t i = 0; i < flow.size(); i += piece)
            ASSERT_TRUE(r.Feed(reinterpret_cast<const uint8_t*>(flow.data() + i), std::min(piece, flow.size() - i),
                               h, damage))
                << damage;
        EXPECT_TRUE(r.BetweenEntries());
        EXPECT_EQ(headers, (std::vector<std::string>{"|a.txt|0|3|", "|e|0|0|", "|b|0|2|"})) << piece;
        EXPECT_EQ(datas, (std::vector<std::string>{"abc", "", "xy"})) << piece;
        EXPECT_EQ(ends, 3) << piece;
    }
    for (const char* bad : {"|a|0||", "|a|0|-1|", "|a|0|12x|", "|a|0|"}) {
        Solid::EntryReader r;
        Solid::EntryReader::Handler h{[](const std::string&) { return true; },
                                      [](const uint8_t*, size_t) { return true; }, [] { return true; }};
        std::string damage, text = std::string(bad) + '\0';
        EXPECT_FALSE(r.Feed(reinterpret_cast<const uint8_t*>(text.data()), text.size(), h, damage)) << bad;
    }
}
