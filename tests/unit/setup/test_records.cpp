// The records of a package: what the builder's writers lay down, the stub's
// readers give back, item by item.
#include <gtest/gtest.h>

#include <random>

#include "package_fixture.h"
#include "setup/PackageFormat.h"
#include "setup/PackageInfo.h"
#include "setup/Records.h"
#include "setup/SolidStream.h"

namespace {

using namespace fixture;

Records::PackageRecord SamplePackageRecord() {
    Records::PackageRecord r;
    r.infoFolder = "http://updates.example/app/";
    r.infoFile = "up/Product.info";
    r.agentName = "Agent.exe";
    r.updateToken = "scrambled-token";
    r.hidden = true;
    r.optional = {std::string(Package::kSignerPinKey) + std::string(64, 'a'),
                  std::string(Package::kProductVersionKey) + "42", std::string(Package::kUnpinnedUpdatesKey) + "1"};
    return r;
}

// A package record is one text with '|' before the first item and after every item: the four
// strings in order, hidden as 1 or 0, then each optional item, so with none the text ends at the
// flag.
TEST(Records, PackageRecordIsTheFiveItemsThenTheOptionalOnes) {
    Records::PackageRecord r = SamplePackageRecord();
    r.optional.clear();
    EXPECT_EQ(Records::WritePackageRecord(r), "|http://updates.example/app/|up/Product.info|Agent.exe|scrambled-token|1|");
    r.hidden = false;
    r.optional = {"ProductVersion=7"};
    EXPECT_EQ(Records::WritePackageRecord(r),
              "|http://updates.example/app/|up/Product.info|Agent.exe|scrambled-token|0|ProductVersion=7|");
}

TEST(Records, PackageRecordRoundTrip) {
    const Records::PackageRecord w = SamplePackageRecord();
    const std::string text = Records::WritePackageRecord(w);
    const Records::PackageRecord r = Records::ReadPackageRecord(text);
    EXPECT_EQ(r.infoFolder, w.infoFolder);
    EXPECT_EQ(r.infoFile, w.infoFile);
    EXPECT_EQ(r.agentName, w.agentName);
    EXPECT_EQ(r.updateToken, w.updateToken);
    EXPECT_EQ(r.hidden, w.hidden);
    EXPECT_EQ(r.optional, w.optional);
    // Item takes one item from the written text by its index constant, so a reader can get the
    // agent name or the first optional item without reading the whole record.
    EXPECT_EQ(Records::Item(text, Records::kAgentName), "Agent.exe");
    EXPECT_EQ(Records::Item(text, Records::kFirstOptional), w.optional[0]);
}

// A web record is five items framed the same way, with noLocal as 1 or 0; the last check shows a
// written 0 reads back as false.
TEST(Records, WebRecordRoundTrip) {
    Records::WebRecord w;
    w.folder = "http://dl/";
    w.file = "Setup.exe";
    w.noLocal = true;
    w.token = "wtok";
    w.size = "12345";
    const std::string text = Records::WriteWebRecord(w);
    EXPECT_EQ(text, "|http://dl/|Setup.exe|1|wtok|12345|");
    const Records::WebRecord r = Records::ReadWebRecord(text);
    EXPECT_EQ(r.folder, w.folder);
    EXPECT_EQ(r.file, w.file);
    EXPECT_EQ(r.noLocal, w.noLocal);
    EXPECT_EQ(r.token, w.token);
    EXPECT_EQ(r.size, w.size);
    w.noLocal = false;
    EXPECT_FALSE(Records::ReadWebRecord(Records::WriteWebRecord(w)).noLocal);
}

TEST(Records, EntryHeaderRoundTrip) {
    Records::EntryHeader w;
    w.name = "Engine.exe* /S";
    w.dosDateTime = 0x5A6B7C8D;
    const std::string block = Records::WriteEntryHeader(w);
    // The date-time is written as the decimal of its 32-bit value (0x5A6B7C8D gives 1516993677),
    // and a NUL follows the last '|'.
    EXPECT_EQ(block, std::string("|Engine.exe* /S|1516993677|") + '\0');
    Records::EntryHeader r = Records::ReadEntryHeader(block);
    EXPECT_EQ(r.name, w.name);
    EXPECT_EQ(r.dosDateTime, w.dosDateTime);
    EXPECT_EQ(r.size, -1);  // a file block's header has no size item

    // With a size set, a third item follows the date-time; the 13-digit value shows sizes past 32
    // bits survive.
    w.size = 1234567890123;
    const std::string entry = Records::WriteEntryHeader(w);
    EXPECT_EQ(entry, std::string("|Engine.exe* /S|1516993677|1234567890123|") + '\0');
    r = Records::ReadEntryHeader(entry);
    EXPECT_EQ(r.name, w.name);
    EXPECT_EQ(r.dosDateTime, w.dosDateTime);
    EXPECT_EQ(r.size, w.size);
    // The solid stream's reader gets the header without its closing NUL and must find the same
    // size.
    EXPECT_EQ(Solid::EntryReader::EntrySize(entry.substr(0, entry.size() - 1)), w.size);
}

// Only an unsigned run of digits counts as a size; letters, an empty item and a sign all read as
// -1, the same as no size item, while 0 is a real size.
TEST(Records, SizeItemIsPlainDecimalOnly) {
    EXPECT_EQ(Records::ReadEntryHeader("|a|0|12x|").size, -1);
    EXPECT_EQ(Records::ReadEntryHeader("|a|0||").size, -1);
    EXPECT_EQ(Records::ReadEntryHeader("|a|0|-5|").size, -1);
    // Refused although the value fits in a signed 64-bit integer.
    EXPECT_EQ(Records::ReadEntryHeader("|a|0|1234567890123456789|").size, -1);  // 19 digits
    EXPECT_EQ(Records::ReadEntryHeader("|a|0|0|").size, 0);
}

// What the builder writes, the stub's package description reads.
TEST(Records, PackageInfoReadsWhatTheWritersWrote) {
    TempDir dir;
    // A fixed seed makes the scrambled tokens the same on every run; the reader must unscramble
    // each back to its plain text and set ok.
    std::mt19937 rng(5);
    Records::PackageRecord p = SamplePackageRecord();
    p.updateToken = Package::ScrambleField("the-update-token", rng);
    Records::WebRecord w;
    w.folder = "http://dl/";
    w.file = "Full.exe";
    w.noLocal = true;
    w.token = Package::ScrambleField("the-download-token", rng);
    w.size = "99";
    Trailer t;
    t.headerBlocks = 3;
    Write(dir.path / "p.exe",
          MakePackage({}, t, "\x02", Records::WritePackageRecord(p), Records::WriteWebRecord(w)));

    const PackageInfo info(dir / "p.exe");
    ASSERT_TRUE(info.HeadersWhole());
    EXPECT_EQ(info.PackageFields().infoFolder, p.infoFolder);
    // Only the last part of the record's "up/Product.info" comes back.
    EXPECT_EQ(info.InfoFileName(), "Product.info");
    EXPECT_EQ(info.AgentName(), "Agent.exe");
    bool ok = false;
    EXPECT_EQ(info.UpdateToken(&ok), "the-update-token");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(info.Hidden());
    bool present = false;
    // Optional items are found by their key prefix and given as the value after it: the pin text,
    // 42 parsed as a number, and the flag from "1".
    EXPECT_EQ(info.SignerPin(&present), std::string(64, 'a'));
    EXPECT_TRUE(present);
    EXPECT_EQ(info.ProductVersion(), 42);
    EXPECT_TRUE(info.UnpinnedUpdates());
    EXPECT_EQ(info.WebFields().folder, "http://dl/");
    EXPECT_EQ(info.WebFields().file, "Full.exe");
    EXPECT_EQ(info.WebFields().size, "99");
    EXPECT_TRUE(info.NoLocal());
    EXPECT_EQ(info.DownloadToken(&ok), "the-download-token");
    EXPECT_TRUE(ok);
}

// A package that cannot be read says why: the file, the trailer, or the
// header block and what is wrong with it; its records then read as empty.
TEST(Records, PackageInfoSaysWhyItCouldNotRead) {
    TempDir dir;
    const std::string whole = MakePackage({});
    Trailer noMagic;
    noMagic.magic = 0;
    // the package record's length made to run past the trailer
    std::string overlong = whole;
    const size_t recordAt = Image().size() + 4 + 1;
    // With 0x7f here the reader reports header block 2, so the package record is the second header
    // block.
    overlong[recordAt] = '\x7f';
    struct Case {
        const char* what;
        std::string bytes;  // empty: no file at all
        std::string says;
    };
    const Case cases[] = {
        {"no file", "", "cannot be opened for reading"},
        {"no trailer", MakePackage({}, noMagic), ": no package trailer"},
        {"a record past the end", overlong, ": header block 2: its length runs past the end of the package"},
    };
    // Each case has its own file name so no case reads another's file; the no-file case writes
    // nothing, so its path does not exist.
    for (const Case& c : cases) {
        const std::string path = dir / (std::string(c.what) + ".exe");
        if (!c.bytes.empty()) Write(path, c.bytes);
        const PackageInfo info(path);
        EXPECT_FALSE(info.HeadersWhole()) << c.what;
        EXPECT_EQ(info.PackageRecord(), "") << c.what;
        const std::string text = info.Reading().Text();
        // rfind from position 0 only matches at the start, so the reason must begin with the path.
        EXPECT_EQ(text.rfind(path, 0), 0u) << c.what << ": " << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << c.what << ": " << text;
    }
    Write(dir / "whole.exe", whole);
    EXPECT_TRUE(PackageInfo(dir / "whole.exe").Reading().Ok());
}

}  // namespace
