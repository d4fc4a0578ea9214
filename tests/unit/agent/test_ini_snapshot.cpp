// The descriptor snapshot: reads as the system's private-profile reader answers
// (the same table runs against the system reader under Wine), refusals,
// memory writes, and the published descriptor read through it.
#include <gtest/gtest.h>

#include <string>

#include "agent/Descriptors.h"
#include "agent/IniSnapshot.h"
#include "ini_cases.h"

namespace {

TEST(IniSnapshot, ReadsAsTheSystemReader) {
    // A fresh snapshot per row keeps keys of one text from answering a read of another.
    for (const ini_cases::Case& c : ini_cases::kCases) {
        AU::IniSnapshot ini;
        std::string why;
        ASSERT_TRUE(ini.Parse(c.text, &why)) << c.what << ": " << why;
        EXPECT_EQ(ini.Read(c.section, c.key, c.dflt), c.expected) << c.what;
    }
}

// A refused Parse reports its reason through why, and afterwards every Read falls back to the
// default, so nothing half-read survives.
TEST(IniSnapshot, RefusesTextsTheSystemReadsOtherwise) {
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {std::string("[S]\r\nk=v\0w\r\n", 12), "NUL byte in the text"},
        {std::string("\0", 1), "NUL byte in the text"},
        {"\xFF\xFE[S]\r\n", "UTF-16 text"},
        {"\xFE\xFF[S]\r\n", "UTF-16 text"},
        {"\xEF\xBB\xBF[S]\r\nk=\xC3\xA9\r\n", "UTF-8 text with non-ASCII characters"},
    };
    for (const auto& c : cases) {
        AU::IniSnapshot ini;
        std::string why;
        EXPECT_FALSE(ini.Parse(c.text, &why)) << c.why;
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(ini.Read("S", "k", "D"), "D") << "a refused text leaves nothing to read";
    }
    // bytes above 127 without a byte-order mark are the system's code page: kept
    AU::IniSnapshot ini;
    EXPECT_TRUE(ini.Parse("[S]\r\nk=\xC3\xA9\r\n"));
    EXPECT_EQ(ini.Read("S", "k", ""), "\xC3\xA9");
}

// Each Parse discards the previous content, and a refused Parse empties the snapshot too: b reads
// as the default after it.
TEST(IniSnapshot, ParseReplacesTheOldContent) {
    AU::IniSnapshot ini;
    ASSERT_TRUE(ini.Parse("[S]\r\na=1\r\n"));
    ASSERT_TRUE(ini.Parse("[S]\r\nb=2\r\n"));
    EXPECT_EQ(ini.Read("S", "a", "D"), "D");
    EXPECT_EQ(ini.Read("S", "b", "D"), "2");
    EXPECT_FALSE(ini.Parse(std::string("[S]\r\nc=3\0", 10)));
    EXPECT_EQ(ini.Read("S", "b", "D"), "D");
}

// Has is true for any key written with "=", even with an empty value, and false for a bare line.
// Section and key names match case-blind with surrounding blanks ignored. An empty section or key
// is never found.
TEST(IniSnapshot, HasTellsKeysWithAValue) {
    AU::IniSnapshot ini;
    ASSERT_TRUE(ini.Parse("[S]\r\nk=v\r\nempty=\r\nbare\r\n k2 = x \r\n"));
    const struct {
        const char* section;
        const char* key;
        bool want;
    } cases[] = {{"S", "k", true},     {"s", "K", true},      {"S", "empty", true}, {"S", "bare", false},
                 {"S", "missing", false}, {"T", "k", false}, {"S", " k2 ", true},  {"", "k", false},
                 {"S", "", false}};
    for (const auto& c : cases) EXPECT_EQ(ini.Has(c.section, c.key), c.want) << c.section << "/" << c.key;
}

// Write matches the section and key case-blind, fills a bare key so Has turns true, and adds keys
// and sections that are absent. An empty section name is refused, so even a blank-named read finds
// nothing.
TEST(IniSnapshot, WritesStayInMemoryAndAreRead) {
    AU::IniSnapshot ini;
    ASSERT_TRUE(ini.Parse("[S]\r\nk=old\r\nk=hidden\r\nbare\r\n[S]\r\nz=1\r\n"));
    ini.Write("s", "K", "new");
    EXPECT_EQ(ini.Read("S", "k", "D"), "new");
    ini.Write("S", "bare", "now");
    EXPECT_TRUE(ini.Has("S", "bare"));
    EXPECT_EQ(ini.Read("S", "bare", "D"), "now");
    ini.Write("S", "added", "a");
    EXPECT_EQ(ini.Read("S", "added", "D"), "a");
    ini.Write("New", "x", "1");
    EXPECT_EQ(ini.Read("new", "x", "D"), "1");
    ini.Write("", "x", "1");  // refused, as the system writer refuses
    EXPECT_EQ(ini.Read(" ", "x", "D"), "D");
}

TEST(IniSnapshot, CarriesThePublishedDescriptor) {
    AU::IniSnapshot ini;
    // The URL value is read with its quotes and surrounding blanks removed.
    ASSERT_TRUE(ini.Parse("[General]\r\nAutoInform=1\r\n"
                          "[NewSetup]\r\nDownloadURL_UPDATE = \"https://h/p\" \r\nNameOfUpdateFile=Update.exe\r\n"
                          "SizeOfUpdateFile=12345\r\nVersionNew=200\r\nStamp=-3\r\nRestartProcess=1\r\n"
                          "BackgroundUpdate=yes\r\n"
                          "[AutoInform]\r\nNameOfInformFile=News.txt\r\n"));
    AU::AgentOverrides o;
    AU::PublishedDescriptor d(ini, o);
    EXPECT_EQ(d.DownloadUrlUpdate(), "https://h/p");
    EXPECT_EQ(d.NameOfUpdateFile(), "Update.exe");
    EXPECT_EQ(d.SizeOfUpdateFile(), 12345);
    EXPECT_EQ(d.VersionNew(), 200);
    {
        AU::IniSnapshot big;
        // 6442450944 does not fit in 32 bits, so this shows SizeOfUpdateFile keeps a 64-bit value.
        ASSERT_TRUE(big.Parse("[NewSetup]\r\nSizeOfUpdateFile=6442450944\r\n"));
        AU::PublishedDescriptor b(big, o);
        EXPECT_EQ(b.SizeOfUpdateFile(), 6442450944) << "an update of 6 GiB";
    }
    EXPECT_EQ(d.Stamp(), -3);
    EXPECT_TRUE(d.RestartProcess());
    // "yes" does not count as true here; the flags set with 1 do.
    EXPECT_FALSE(d.BackgroundUpdate());
    EXPECT_TRUE(d.AutoInform());
    EXPECT_EQ(d.NameOfInformFile(), "News.txt");
    // The text has no AutoInformW key, so 360 comes from the descriptor's own default.
    EXPECT_EQ(d.AutoInformW(), 360);
}

}  // namespace
