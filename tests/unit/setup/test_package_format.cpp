// The package reader against hand-made files.
#include <gtest/gtest.h>

#include "package_fixture.h"
#include "setup/PackageFormat.h"
#include "setup/PackageInfo.h"
#include "util/UtilsText.h"

namespace {

using namespace fixture;

TEST(PackageTrailer, FieldsAreReadFromTheirOffsets) {
    TempDir dir;
    Trailer t;
    t.headerBlocks = 3;
    t.filesCount = 0x01020304;
    t.checksum = 0xA1B2C3D4;
    for (int k = 0; k < 9; ++k) t.space[k] = 1000u * uint32_t(k + 1);
    t.flags = 0x1F;
    t.web = 1;
    t.ask = 2;
    t.createAgent = 3;
    t.isAgent = 4;
    const std::string bytes = MakePackage({}, t, "\x02", "|http://h/|up/Info.File.ini|Agent.exe|tok|1|",
                                      "|http://dl/|Setup.exe|1|wtok|12345|");
    Write(dir.path / "p.exe", bytes);

    const Package::PackageTrailer r = Package::ReadTrailer(dir / "p.exe");
    EXPECT_EQ(r.format, 1);
    EXPECT_EQ(r.headerBlocks, 3);
    EXPECT_EQ(r.payloadStart, 0x400u);
    EXPECT_EQ(r.filesCount, 0x01020304u);
    EXPECT_EQ(r.magic, Package::kMagic);
    EXPECT_EQ(r.checksum, 0xA1B2C3D4u);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(r.space[k], 1000u * uint32_t(k + 1)) << k;
    EXPECT_EQ(r.flags, 0x1F);
    EXPECT_EQ(r.webSetup, 1);
    EXPECT_EQ(r.askDownload, 2);
    EXPECT_EQ(r.createAgent, 3);
    EXPECT_EQ(r.isAgent, 4);
    EXPECT_EQ(r.length, 74u);
    t.payloadStart = 0x400;
    EXPECT_EQ(r.Serialize(), t.Bytes());

    PackageInfo info(dir / "p.exe");
    EXPECT_EQ(info.PackageRecord(), "|http://h/|up/Info.File.ini|Agent.exe|tok|1|");
    EXPECT_EQ(info.WebRecord(), "|http://dl/|Setup.exe|1|wtok|12345|");
    EXPECT_EQ(info.AgentName(), "Agent.exe");
    EXPECT_EQ(info.InfoFileName(), "Info.File.ini");
    EXPECT_EQ(info.DescriptorName(), "Info.original");
    EXPECT_EQ(info.DescriptorPath("C:\\App"), "C:\\App\\Info.original");
    EXPECT_TRUE(info.Hidden());
    EXPECT_TRUE(info.NoLocal());
    EXPECT_EQ(info.WebItem(Records::kWebSize), "12345");
    EXPECT_TRUE(info.Flag(Package::kFlagAgentLog));
}

TEST(PackageFormat, ProgramImageMarksInMemory) {
    std::string image = Image();
    EXPECT_TRUE(Package::IsProgramImage(image));
    EXPECT_TRUE(Package::IsProgramImage(image.substr(0, Package::kPeHeaderAt + 2)));
    EXPECT_FALSE(Package::IsProgramImage(image.substr(0, Package::kPeHeaderAt + 1)));  // "P" only
    EXPECT_FALSE(Package::IsProgramImage(""));
    image[1] = 'X';
    EXPECT_FALSE(Package::IsProgramImage(image));
    image = Image();
    image[Package::kPeHeaderAt + 1] = 'X';
    EXPECT_FALSE(Package::IsProgramImage(image));
}

TEST(PackageTrailer, LogicalEndRules) {
    TempDir dir;
    const std::string base = MakePackage({}, Trailer());
    struct Case {
        const char* what;
        std::string bytes;
        bool hasPackage;
    };
    std::string unstamped = base;
    Put32(unstamped, 0xFC, 0);
    std::string signedAfter = base + std::string(100, 'S');  // a signature behind the stamped end
    std::string stampPastEnd = base;
    Put32(stampPastEnd, 0xFC, uint32_t(base.size() + 10));
    std::string highHalf = base;
    Put32(highHalf, 0xF8, 1);  // a stamp of 4 GiB and more in a small file
    std::string notImage = base;
    notImage[0x100] = 'X';  // "MZ" without "PE" at 0x100: the stamp is not read
    std::string notImagePadded = notImage + std::string(100, 'S');
    const Case cases[] = {
        {"stamp equal to the physical length", base, true},
        {"no stamp", unstamped, true},
        {"100 bytes behind the stamped end", signedAfter, true},
        {"stamp past the end of the file", stampPastEnd, false},
        {"stamp with a high half", highHalf, false},
        {"not a program image: physical length", notImage, true},
        {"not a program image with bytes behind the trailer", notImagePadded, false},
    };
    for (const auto& c : cases) {
        Write(dir.path / "p.bin", c.bytes);
        const Package::PackageTrailer t = Package::ReadTrailer(dir / "p.bin");
        EXPECT_EQ(t.HasMagic(), c.hasPackage) << c.what;
        if (c.hasPackage) {
            EXPECT_EQ(t.payloadStart, 0x400u) << c.what;
            PackageInfo info(dir / "p.bin");
            EXPECT_EQ(info.PackageRecord(), "|http:|info.ini|.exe|token|0|") << c.what;
        }
    }
}

TEST(PackageTrailer, DamagedTrailersReadAsNoTrailer) {
    TempDir dir;
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"no magic", [](std::string& b) { Put32(b, b.size() - 74 + 12, 0x12345678); }},
        {"length field larger than the file", [](std::string& b) { Put32(b, b.size() - 4, 0x7FFFFFF0); }},
        {"length field below 4", [](std::string& b) { Put32(b, b.size() - 4, 3); }},
        {"payload start behind the trailer", [](std::string& b) { Put32(b, b.size() - 74 + 4, uint32_t(b.size())); }},
        {"payload start far outside", [](std::string& b) { Put32(b, b.size() - 74 + 4, 0xFFFFFFF0); }},
    };
    for (const auto& c : cases) {
        std::string bytes = MakePackage({}, Trailer());
        c.damage(bytes);
        Write(dir.path / "p.exe", bytes);
        const Package::PackageTrailer t = Package::ReadTrailer(dir / "p.exe");
        EXPECT_FALSE(t.HasMagic()) << c.what;
        EXPECT_EQ(t.flags, 0) << c.what;
        EXPECT_EQ(t.payloadStart, 0u) << c.what;
        PackageInfo info(dir / "p.exe");
        EXPECT_EQ(info.PackageRecord(), "") << c.what;
    }
    // a file too small for any trailer, and a missing one
    Write(dir.path / "tiny", "MZ");
    EXPECT_FALSE(Package::ReadTrailer(dir / "tiny").HasMagic());
    EXPECT_FALSE(PackageInfo(dir / "missing.exe").HasPackage());
}

TEST(PackageTrailer, ShortAndLongTrailerLengths) {
    TempDir dir;
    Trailer t;
    t.headerBlocks = 0;  // stored 0 reads as 2
    std::string bytes = MakePackage({}, t);
    Write(dir.path / "p.exe", bytes);
    EXPECT_EQ(Package::ReadTrailer(dir / "p.exe").headerBlocks, 2);

    // A longer trailer area: only the 70 bytes of fields are read, the rest skipped.
    Trailer longer;
    longer.length = 90;
    std::string file = Image();
    longer.payloadStart = uint32_t(file.size());
    file += Block("\x02") + Block("|a|b|c|d|e|");
    std::string tb = longer.Bytes();
    file += tb.substr(0, 70) + std::string(16, 'z') + U32(90);
    StampLength(file);
    Write(dir.path / "long.exe", file);
    const Package::PackageTrailer r = Package::ReadTrailer(dir / "long.exe");
    EXPECT_TRUE(r.HasMagic());
    EXPECT_EQ(r.length, 90u);
    EXPECT_EQ(PackageInfo(dir / "long.exe").PackageRecord(), "|a|b|c|d|e|");
}

TEST(PackageTrailer, HeaderLengthsAreBoundedByTheFile) {
    TempDir dir;
    std::string bytes = MakePackage({}, Trailer());
    Put32(bytes, 0x400, 0x7FFFFFFF);  // language table "length"
    Write(dir.path / "p.exe", bytes);
    PackageInfo info(dir / "p.exe");
    EXPECT_TRUE(info.HasPackage());
    EXPECT_EQ(info.LanguageTable(), "");
    EXPECT_EQ(info.PackageRecord(), "");
}

TEST(PackageChecksum, SmallHandComputedFile) {
    TempDir dir;
    // Not a program image, 100 bytes, trailer length 74: only the words that
    // leave more than 4 bytes before the trailer count: the first five.
    std::string b(100, '\0');
    for (uint32_t i = 0; i < 25; ++i) Put32(b, 4 * i, i + 1);
    Write(dir.path / "c.bin", b);
    EXPECT_EQ(Package::PackageChecksum(dir / "c.bin", 74), 1u + 2 + 3 + 4 + 5);
}

TEST(PackageChecksum, FortyThousandBytePackage) {
    TempDir dir;
    std::string payload(39000, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(i * 31 + 7);
    Trailer t;
    const std::string good = MakePackage({StoredFileBlock("|a.bin|0|", payload)}, t);
    ASSERT_LE(good.size(), 51200u);
    Write(dir.path / "p.exe", good);
    const uint32_t sum = Package::PackageChecksum(dir / "p.exe", 74);
    EXPECT_NE(sum, Package::kNoChecksum);

    struct Case {
        uint32_t stored;
        bool passes;
    };
    for (const Case c : {Case{sum, true}, Case{sum + 1, false}, Case{Package::kNoChecksum, true}}) {
        t.checksum = c.stored;
        Write(dir.path / "p.exe", MakePackage({StoredFileBlock("|a.bin|0|", payload)}, t));
        EXPECT_EQ(Package::ChecksumMatches(Package::PackageChecksum(dir / "p.exe", 74), c.stored), c.passes)
            << c.stored;
    }
    // one changed data byte changes the sum; the trailer itself is not summed
    std::string changed = good;
    changed[0x600] ^= 0x40;
    Write(dir.path / "q.exe", changed);
    EXPECT_NE(Package::PackageChecksum(dir / "q.exe", 74), sum);
    std::string otherTrailer = good;
    Put32(otherTrailer, otherTrailer.size() - 74 + 16, 99);
    Write(dir.path / "r.exe", otherTrailer);
    EXPECT_EQ(Package::PackageChecksum(dir / "r.exe", 74), sum);

    // beyond 51,200 bytes nothing is verified
    Write(dir.path / "big.exe", MakePackage({StoredFileBlock("|a.bin|0|", std::string(60000, 'x'))}, t));
    EXPECT_EQ(Package::PackageChecksum(dir / "big.exe", 74), Package::kNoChecksum);
}

// Hex pairs shifted by 50, as stored in a package record.
std::string Stored(const std::string& bytes) {
    std::string hex = Utils::HexEncode(bytes, false, false);
    for (char& c : hex) c = char(c + 50);
    return hex;
}

TEST(TokenField, HandMadeFieldUnscrambles) {
    // b0, p=0, q=1, "hi", check, b_last with key b0 ^ b_last = 0
    std::string b = {char(0x10), char(0), char(1), 'h', 'i', char(0), char(0x10)};
    b[5] = char(0x10 + 0 + 1 + 'h' + 'i' + 0x10);
    std::string out;
    EXPECT_TRUE(Package::TryUnscrambleField(Stored(b), out));
    EXPECT_EQ(out, "hi");
    EXPECT_EQ(Package::UnscrambleField(Stored(b)), "hi");
    // stored tokens read as lower-case letters
    for (char c : Stored(b)) EXPECT_TRUE(c >= 'b' && c <= 'x') << c;

    // with a key: the middle bytes are XOR-ed
    // p = 1 padding byte in front, q = 2: one padding byte behind
    std::string k = {char(0x21), char(1 ^ 0x33), char(2 ^ 0x33), char('p' ^ 0x33), char('o' ^ 0x33), char('k' ^ 0x33),
                     char('q' ^ 0x33), char(0), char(0x21 ^ 0x33)};
    uint8_t sum = 0;
    for (size_t i = 0; i < k.size(); ++i)
        if (i != k.size() - 2) sum = uint8_t(sum + uint8_t(k[i]));
    k[k.size() - 2] = char(sum);
    EXPECT_TRUE(Package::TryUnscrambleField(Stored(k), out));
    EXPECT_EQ(out, "ok");
}

TEST(TokenField, DamagedFieldsFailAndGiveRandomNumbers) {
    std::string b = {char(0x10), char(0), char(1), 'h', 'i', char(0), char(0x10)};
    b[5] = char(0x10 + 0 + 1 + 'h' + 'i' + 0x10);
    std::string badCheck = b;
    badCheck[5] = char(badCheck[5] + 1);
    std::string hugePadding = b;
    hugePadding[1] = char(200);  // p beyond the field
    hugePadding[5] = char(0x10 + 200 + 1 + 'h' + 'i' + 0x10);
    const std::string inputs[] = {"", "bb", Stored("abcd"), Stored(badCheck), Stored(hugePadding), "not hex at all!"};
    for (const auto& in : inputs) {
        std::string out = "x";
        EXPECT_FALSE(Package::TryUnscrambleField(in, out)) << in;
        EXPECT_EQ(out, "");
        const std::string r = Package::UnscrambleField(in);
        ASSERT_FALSE(r.empty());
        EXPECT_TRUE(r.find_first_not_of("0123456789") == std::string::npos) << r;
        EXPECT_LE(std::stoi(r), 99998);
    }
}

TEST(TokenField, ScrambleFieldRoundTrips) {
    std::mt19937 rng(7);
    for (const std::string& plain : {std::string(), std::string("a"), std::string(40, 'q'), std::string("\0\xff|x", 4)}) {
        const std::string stored = Package::ScrambleField(plain, rng);
        std::string out;
        EXPECT_TRUE(Package::TryUnscrambleField(stored, out));
        EXPECT_EQ(out, plain);
    }
}

TEST(TokenField, TokenLineReadsTokenAndRemainder) {
    std::mt19937 rng(3);
    const std::string field = Package::ScrambleField("secret", rng);
    std::string token, rest;
    bool ok = false;
    Package::ReadTokenLine("x|" + field + "|a|b|<P>page text|with bar", token, rest, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(token, "secret");
    EXPECT_EQ(rest, "<P>page text|with bar");
    Package::ReadTokenLine("|" + field + "|", token, rest, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(rest, "");
    Package::ReadTokenLine("no bars", token, rest, &ok);
    EXPECT_FALSE(ok);
}

struct LanguageCase {
    const char* what;
    std::string table;
    std::string user;
    std::string key;
    std::string expected;
};

TEST(LanguageStrings, SectionChoiceAndLookup) {
    const std::string german = "|German|s1=Dateien werden entpackt|Error=Fehler|";
    const std::string english = "|English|s1=Extracting|";
    const std::string french = "|French|s1 =Extraction|s2  = deux|";
    const LanguageCase cases[] = {
        {"one section serves every language", "\x02" + german + "\x02", "JAPANESE", "s1", "Dateien werden entpackt"},
        {"user language found, case-blind", "\x02" + german + "\x02" + english + "\x02", "GERMAN", "Error", "Fehler"},
        {"neither: English", "\x02" + german + "\x02" + english + "\x02", "SPANISH", "s1", "Extracting"},
        {"blank before the equals sign", "\x02" + french + "\x02" + english + "\x02", "FRENCH", "s1", "Extraction"},
        {"run of blanks before the equals sign", "\x02" + french + "\x02" + english + "\x02", "FRENCH", "s2", " deux"},
        {"missing key: default", "\x02" + german + "\x02", "GERMAN", "s7", "<default>"},
        {"no section at all: default", "\x02", "ENGLISH", "s1", "<default>"},
        {"two sections, neither matching nor English: default",
         "\x02" + german + "\x02" + french + "\x02", "SPANISH", "s1", "<default>"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        static std::string user;
        user = c.user;
        PackageInfo::SetUserLanguageProvider([] { return user; });
        PackageInfo::ResetLanguageChoice();
        Write(dir.path / "p.exe", MakePackage({}, Trailer(), c.table));
        PackageInfo info(dir / "p.exe");
        EXPECT_EQ(info.LanguageString(c.key, "<default>"), c.expected) << c.what;
    }
    PackageInfo::SetUserLanguageProvider(nullptr);
    PackageInfo::ResetLanguageChoice();
}

TEST(LanguageStrings, ChoiceIsKeptForThePackagesThatFollow) {
    TempDir dir;
    PackageInfo::ResetLanguageChoice();
    Write(dir.path / "de.exe", MakePackage({}, Trailer(), "\x02|German|s1=Eins|FontSize=x|Charset=238|\x02"));
    Write(dir.path / "en.exe", MakePackage({}, Trailer(), "\x02|English|s1=One|\x02"));
    PackageInfo de(dir / "de.exe"), en(dir / "en.exe");
    EXPECT_EQ(de.LanguageString("s1", ""), "Eins");
    EXPECT_EQ(en.LanguageString("s1", ""), "Eins");  // the German section stays chosen
    EXPECT_EQ(en.Charset(), 238);
    EXPECT_EQ(en.FontSize(), 8);  // not a number
    EXPECT_EQ(en.FontName(), "Tahoma");
    PackageInfo::ResetLanguageChoice();
}

TEST(SpaceNeed, LastQualifyingClusterEntryWins) {
    TempDir dir;
    Trailer t;
    for (int k = 0; k < 9; ++k) t.space[k] = 100u + uint32_t(k);
    Write(dir.path / "p.exe", MakePackage({}, t));
    PackageInfo info(dir / "p.exe");
    EXPECT_EQ(info.SpaceNeed(0), 100u);
    EXPECT_EQ(info.SpaceNeed(511), 100u);
    EXPECT_EQ(info.SpaceNeed(512), 101u);
    EXPECT_EQ(info.SpaceNeed(4096), 104u);
    EXPECT_EQ(info.SpaceNeed(65536), 108u);
    EXPECT_EQ(info.SpaceNeed(1u << 20), 108u);
}

// Above 4 GiB the trailer's 32-bit figures are cut: the record's full ones count.
TEST(SpaceNeed, FiguresBeyondTheTrailersReachComeFromTheRecord) {
    TempDir dir;
    Trailer t;
    for (int k = 0; k < 9; ++k) t.space[k] = k < 4 ? 4000000000u + uint32_t(k) : UINT32_MAX;
    const std::string full = "SpaceNeed=4000000000,4000000001,4000000002,4000000003,"
                             "5000000004,5000000005,5000000006,5000000007,6000000008";
    Write(dir.path / "p.exe", MakePackage({}, t, std::string(1, '\x02'), "|http:|info.ini|.exe|token|0|" + full + "|"));
    PackageInfo info(dir / "p.exe");
    EXPECT_EQ(info.SpaceNeed(0), 4000000000u);
    EXPECT_EQ(info.SpaceNeed(4096), 5000000004u);
    EXPECT_EQ(info.SpaceNeed(65536), 6000000008u);
    // without the item (or with a damaged one) the cut figure is all there is
    Write(dir.path / "old.exe", MakePackage({}, t));
    EXPECT_EQ(PackageInfo(dir / "old.exe").SpaceNeed(65536), uint64_t(UINT32_MAX));
    Write(dir.path / "bad.exe", MakePackage({}, t, std::string(1, '\x02'), "|http:|info.ini|.exe|token|0|SpaceNeed=x|"));
    EXPECT_EQ(PackageInfo(dir / "bad.exe").SpaceNeed(65536), uint64_t(UINT32_MAX));
}

// The signer pin is found by its key behind the five items of the package
// record, in any case; in place of one of the five it is no pin; an empty or
// damaged value still counts as a pin (which then matches no certificate).
TEST(PackageInfo, SignerPinItem) {
    TempDir dir;
    struct Case {
        const char* record;
        bool pinned;
        const char* pin;
    } cases[] = {
        {"|http:|i|a.exe|t|0|", false, ""},
        {"|http:|i|a.exe|t|0|SignerSHA256=abc|", true, "abc"},
        {"|http:|i|a.exe|t|0|Other=1|signersha256=ABC|", true, "ABC"},
        {"|http:|i|a.exe|t|0|SignerSHA256=|", true, ""},
        {"|SignerSHA256=abc|i|a.exe|t|0|", false, ""},
        {"|http:|i|a.exe|t|SignerSHA256=abc|", false, ""},
    };
    for (const Case& c : cases) {
        Write(dir.path / "p.exe", MakePackage({}, Trailer(), "\x02", c.record, ""));
        const PackageInfo info(dir / "p.exe");
        ASSERT_TRUE(info.HasPackage()) << c.record;
        bool pinned = !c.pinned;
        EXPECT_EQ(info.SignerPin(&pinned), c.pin) << c.record;
        EXPECT_EQ(pinned, c.pinned) << c.record;
    }
}

}  // namespace
