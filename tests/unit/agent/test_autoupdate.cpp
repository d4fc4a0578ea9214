// The agent's descriptor rules and update decisions.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "agent/AUDecisions.h"
#include "agent/Descriptors.h"
#include "agent_fakes.h"

namespace {

using agentfakes::MapIni;

// Builds a DateTimeParts from year, month, day, hour, minute and second, in that argument order,
// so a test can name a clock time in one call.
Utils::DateTimeParts At(int y, int mo, int d, int h, int mi, int s) {
    Utils::DateTimeParts p;
    p.year = y, p.month = mo, p.day = d, p.hour = h, p.minute = mi, p.second = s;
    return p;
}

// Each case writes one text into ProbeSecondsInterval and reads it back through
// InstalledDescriptor. Text that is not a whole integer, such as "abc" or "1x", and the empty text
// read as 0. Surrounding blanks are ignored, so " 12 " gives 12. 4005892800 survives, so the
// interval is read as a 64-bit integer.
TEST(Descriptors, IntegersReadWithTheirDefaults) {
    const struct {
        const char* text;
        int64_t want;
    } cases[] = {{"abc", 0}, {"-1", -1}, {"", 0}, {"4005892800", 4005892800LL}, {" 12 ", 12}, {"1x", 0}};
    for (const auto& c : cases) {
        // A fresh map for each case keeps an earlier case's value from leaking into the next.
        MapIni ini;
        // MapIni keeps each setting under "Section/Key", so this is the ProbeSecondsInterval entry
        // of the OriginalSetup section.
        ini.values["OriginalSetup/ProbeSecondsInterval"] = c.text;
        EXPECT_EQ(AU::InstalledDescriptor(ini).ProbeSecondsInterval(), c.want) << c.text;
    }
}

// VersionOriginal and Stamp read as 32-bit values. 4294967297 keeps only its low 32 bits and reads
// as 1. A negative stamp keeps its sign, and the setter writes its value back as signed decimal
// text into the same map entry.
TEST(Descriptors, ThirtyTwoBitValuesTakeTheLowBits) {
    MapIni ini;
    ini.values["OriginalSetup/VersionOriginal"] = "4294967297";  // 2^32 + 1
    ini.values["OriginalSetup/Stamp"] = "-5";
    AU::InstalledDescriptor d(ini);
    EXPECT_EQ(d.VersionOriginal(), 1);
    EXPECT_EQ(d.Stamp(), -5);
    d.SetVersionOriginal(-7);
    EXPECT_EQ(ini.values["OriginalSetup/VersionOriginal"], "-7");
}

// ConfirmBeforeDownload is true only when the file's text is exactly "1", so the flag is compared
// as text. "01", "yes", "true", "0" and the empty text all give false, unlike AutoInform, which is
// read as an integer.
TEST(Descriptors, FlagsAreTrueOnlyForOne) {
    const struct {
        const char* text;
        bool want;
    } cases[] = {{"1", true}, {"01", false}, {"yes", false}, {"true", false}, {"", false}, {"0", false}};
    for (const auto& c : cases) {
        MapIni ini;
        // A default AgentOverrides holds 255 in every byte, as ListOrderAndParsing shows, which
        // leaves the decision to the file's text.
        AU::AgentOverrides o;
        ini.values["NewSetup/RequestConfirmationBeforeDownload"] = c.text;
        EXPECT_EQ(AU::PublishedDescriptor(ini, o).ConfirmBeforeDownload(), c.want) << c.text;
    }
}

// Override byte 1 takes over ConfirmBeforeDownload: 1 gives true and 0 gives false whatever the
// file says, and 255 hands the decision back to the file. With file "1", byte 7 gives false, so a
// byte other than 1 and 255 does not fall back to the file either.
TEST(Descriptors, OverrideBytesDecideAlone) {
    const struct {
        const char* file;
        int byte;
        bool want;
    } cases[] = {{"yes", 255, false}, {"yes", 1, true}, {"1", 0, false}, {"1", 255, true}, {"1", 7, false}};
    for (const auto& c : cases) {
        MapIni ini;
        AU::AgentOverrides o;
        o.Set(1, c.byte);
        ini.values["NewSetup/RequestConfirmationBeforeDownload"] = c.file;
        EXPECT_EQ(AU::PublishedDescriptor(ini, o).ConfirmBeforeDownload(), c.want) << c.file << " " << c.byte;
    }
}

// With nothing in the map, both descriptors report built-in values. These are the message box font
// and button list, a caption that falls back to the name asked for, fixed texts for some keys, an
// empty text for a key without one (s11), 360 for AutoInformW and AutoInformH, an empty update
// address and AutoInform off.
TEST(Descriptors, DefaultsOfAMissingFile) {
    MapIni ini;
    AU::AgentOverrides o;
    AU::InstalledDescriptor inst(ini);
    AU::PublishedDescriptor pub(ini, o);
    EXPECT_EQ(inst.FontName(), "Tahoma");
    EXPECT_EQ(inst.FontSize(), 8);
    EXPECT_EQ(inst.Buttons(), "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|");
    EXPECT_EQ(inst.Caption("Confirm"), "Confirm");
    EXPECT_EQ(inst.Text("s3"), "File Download Aborted!");
    EXPECT_EQ(inst.Text("s34"), "New Version");
    EXPECT_EQ(inst.Text("s11"), "");
    EXPECT_EQ(pub.AutoInformW(), 360);
    EXPECT_EQ(pub.AutoInformH(), 360);
    EXPECT_EQ(pub.DownloadUrlUpdate(), "");
    EXPECT_FALSE(pub.AutoInform());
}

// Only the integer value 1 turns AutoInform on; 2 gives false.
TEST(Descriptors, AutoInformOnlyAtOne) {
    for (const auto& c : {std::make_pair("1", true), std::make_pair("2", false), std::make_pair("01", true)}) {
        MapIni ini;
        AU::AgentOverrides o;
        ini.values["General/AutoInform"] = c.first;  // an integer: 01 is 1
        EXPECT_EQ(AU::PublishedDescriptor(ini, o).AutoInform(), c.second) << c.first;
    }
}

// ClockSeconds turns calendar parts into a count of seconds, and ClockSecondsText renders a count
// as DD-MON-YYYY HH:MM:SS. Each timestamp setter writes the number under its own key and the
// readable text under the same key prefixed with "__".
TEST(Descriptors, ClockSecondsAndTheirReadableCopy) {
    EXPECT_EQ(AU::ClockSeconds(At(2026, 12, 8, 12, 0, 0)), 4005892800LL);
    EXPECT_EQ(AU::ClockSecondsText(4005892800LL), "08-DEC-2026 12:00:00");
    MapIni ini;
    AU::InstalledDescriptor d(ini);
    d.SetProbeSecondsLast(4005892800LL);
    EXPECT_EQ(ini.values["OriginalSetup/ProbeSecondsLast"], "4005892800");
    EXPECT_EQ(ini.values["OriginalSetup/__ProbeSecondsLast"], "08-DEC-2026 12:00:00");
    // One second more shows as one second later in the readable copy.
    d.SetReAskSecondsLast(4005892801LL);
    EXPECT_EQ(ini.values["OriginalSetup/__ReAskSecondsLast"], "08-DEC-2026 12:00:01");
}

// The agent runs as the user: it reads the installed descriptor and writes
// only its own state, which shadows the installed values it has written.
TEST(UserState, WritesGoToTheStateAndShadowTheInstalledFile) {
    // installed holds the installed descriptor's values and state the user's own. UserStateIni
    // reads from both and writes only to state.
    MapIni installed, state;
    installed.values["OriginalSetup/ProbeSecondsInterval"] = "3600";
    installed.values["OriginalSetup/ProbeSecondsLast"] = "10";
    installed.values["OriginalSetup/VersionOriginal"] = "100";
    installed.values["OriginalSetup/Stamp"] = "1";
    installed.values["MsgBox/FontName"] = "Arial";
    // A full copy taken before any write, so the later comparison can prove that no setter touched
    // the installed map.
    const auto before = installed.values;
    AU::UserStateIni ini(installed, state);
    AU::InstalledDescriptor d(ini);
    // Before any write, reads fall through to the installed values.
    EXPECT_EQ(d.ProbeSecondsLast(), 10);
    d.SetProbeSecondsLast(4005892800LL);
    d.SetReAskSecondsLast(4005892801LL);
    d.SetProbeSecondsInterval(60);
    d.SetStamp(7);
    EXPECT_EQ(installed.values, before) << "the installed file was written";
    // Each written key now reads back the user's value, while keys never written, VersionOriginal
    // and FontName, still come from the installed map.
    EXPECT_EQ(d.ProbeSecondsLast(), 4005892800LL);
    EXPECT_EQ(d.ReAskSecondsLast(), 4005892801LL);
    EXPECT_EQ(d.ProbeSecondsInterval(), 60);
    EXPECT_EQ(d.Stamp(), 7);
    EXPECT_EQ(d.VersionOriginal(), 100);
    EXPECT_EQ(d.FontName(), "Arial");
    // The readable copy of a timestamp also lands in the state map, not the installed one.
    EXPECT_EQ(state.values["OriginalSetup/__ProbeSecondsLast"], "08-DEC-2026 12:00:00");
}

// The user's VersionOriginal and Stamp are tied to the installed version current when they were
// written. Once the installed VersionOriginal changes, both user values are ignored and the
// installed ones read through.
TEST(UserState, VersionAndStampHoldOnlyForTheVersionTheyWereRecordedAgainst) {
    MapIni installed, state;
    installed.values["OriginalSetup/VersionOriginal"] = "100";
    installed.values["OriginalSetup/Stamp"] = "1";
    AU::UserStateIni ini(installed, state);
    AU::InstalledDescriptor d(ini);
    // an inform page of 150 seen, an offer with stamp 7 asked about
    d.SetVersionOriginal(150);
    d.SetStamp(7);
    EXPECT_EQ(d.VersionOriginal(), 150);
    EXPECT_EQ(d.Stamp(), 7);
    // a setup installs 200 and records its stamp: the user's record is stale
    installed.values["OriginalSetup/VersionOriginal"] = "200";
    installed.values["OriginalSetup/Stamp"] = "9";
    // Only the installed map changed and nothing was written through d, so reads compare against
    // the installed version at the moment they are made.
    EXPECT_EQ(d.VersionOriginal(), 200);
    EXPECT_EQ(d.Stamp(), 9);
    // a stamp recorded now ties the record to 200 and keeps its version
    d.SetStamp(11);
    EXPECT_EQ(d.Stamp(), 11);
    EXPECT_EQ(d.VersionOriginal(), 200);
    // a state written before the installed file had a version never holds for one
    MapIni bare, early;
    // The user's 5 is written while the installed map has no version. Once bare gains one, reads
    // return the installed 100.
    AU::UserStateIni ini2(bare, early);
    AU::InstalledDescriptor d2(ini2);
    d2.SetVersionOriginal(5);
    bare.values["OriginalSetup/VersionOriginal"] = "100";
    EXPECT_EQ(d2.VersionOriginal(), 100);
}

// The name is the program name up to and including its dot ("Agent.", six characters) followed by
// eight lower-case hex digits, 14 characters in all. Another folder or another program name must
// give a different name.
TEST(UserState, HomeNamesTellInstallsApart) {
    const std::string a = AU::AgentHomeName("Agent.exe", "C:\\Program Files\\Product\\");
    EXPECT_EQ(a.substr(0, 6), "Agent.");
    EXPECT_EQ(a.size(), 6u + 8u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 6), std::string::npos) << a;
    // case and a trailing backslash do not make another install
    EXPECT_EQ(AU::AgentHomeName("Agent.exe", "c:\\program files\\product"), a);
    EXPECT_NE(AU::AgentHomeName("Agent.exe", "C:\\Program Files\\Product2"), a);
    EXPECT_NE(AU::AgentHomeName("Other.exe", "C:\\Program Files\\Product"), a);
    // the CRC-32 of "C:\PROGRAM FILES\PRODUCT"
    EXPECT_EQ(a, "Agent.89db3dc4");
}

// ToList prints the eight override bytes in order between bars, each 255 by default. Set's first
// argument is not always the byte position: 1 lands in byte 1, but 2 lands in byte 6 and 4 in byte
// 7. Only the low byte of the value is kept, so 0x102 stores 2.
TEST(Overrides, ListOrderAndParsing) {
    AU::AgentOverrides o;
    EXPECT_EQ(o.ToList(), "|255|255|255|255|255|255|255|255|");
    o.Set(1, 1);
    EXPECT_EQ(o.ToList(), "|255|1|255|255|255|255|255|255|");
    o.Set(2, 0x102);  // low byte
    o.Set(4, 4);
    EXPECT_EQ(o.ToList(), "|255|1|255|255|255|255|2|4|");
    AU::AgentOverrides p;
    // The field "x" is not a number, so byte 1 stays 255. The third field, 2, reads back from byte
    // 3, not byte 2.
    p.Parse("|1|x|2|");
    EXPECT_EQ(p.Get(0), 1);
    EXPECT_EQ(p.Get(1), 255);
    EXPECT_EQ(p.Get(3), 2);
    EXPECT_TRUE(p.AskBeforeChecking());
    AU::AgentOverrides q;
    // Parsing ToList's own output rebuilds the same bytes, so the list survives a round trip.
    q.Parse(o.ToList());
    EXPECT_EQ(q.ToList(), o.ToList());
    // ByteOfCommand maps command codes 20 through 25 onto bytes 0, 1, 3, 5, 6 and 7 in that order,
    // skipping bytes 2 and 4. Codes 19 and 26, just outside that range, give -1.
    const int bytes[] = {0, 1, 3, 5, 6, 7};
    for (uintptr_t code = 20; code <= 25; ++code) EXPECT_EQ(AU::AgentOverrides::ByteOfCommand(code), bytes[code - 20]);
    EXPECT_EQ(AU::AgentOverrides::ByteOfCommand(19), -1);
    EXPECT_EQ(AU::AgentOverrides::ByteOfCommand(26), -1);
}

// With probing allowed and an interval of 60, ShotTime gives 1 once more than 60 seconds have
// passed (61 gives 1, 59 gives 0). An interval of 0 gives 2, and a negative interval gives 0
// unless checkNow is set. checkNow gives 1 even when probing is not allowed.
TEST(Decisions, ShotTime) {
    const int64_t now = 1000000;
    const struct {
        bool allowed, checkNow, test;
        int64_t interval, last;
        int want;
    } cases[] = {
        {true, false, false, 60, now - 61, 1},  {true, false, false, 60, now - 59, 0},
        {true, false, false, 0, 0, 2},          {true, false, false, -1, 0, 0},
        {true, true, false, -1, 0, 1},          {false, false, false, 60, 0, 0},
        {false, true, false, 3600, now, 1},     {true, false, true, 3600, now - 6, 1},
        {true, false, true, 3600, now - 4, 0},  {true, false, true, 0, now, 0},
    };
    // In test mode the given interval is not used. With 3600, six seconds since the last probe
    // fires and four does not, and an interval of 0 gives 0 rather than 2.
    for (const auto& c : cases) {
        AU::ShotInputs in;
        in.probeAllowed = c.allowed, in.checkNow = c.checkNow, in.testMode = c.test;
        in.interval = c.interval, in.last = c.last, in.now = now;
        EXPECT_EQ(AU::ShotTime(in), c.want) << c.interval << " " << c.last;
    }
    // this install's offset lengthens the interval; a back-off holds every
    // scheduled probe, but not a check the user asked for
    const struct {
        bool checkNow;
        int64_t interval, last, offset, notBefore;
        int want;
    } spread[] = {
        {false, 60, now - 61, 5, 0, 0},     {false, 60, now - 65, 5, 0, 1},  {false, 60, now - 600, 0, now + 1, 0},
        {false, 60, now - 600, 0, now, 1},  {true, 60, now, 0, now + 999, 1}, {false, 0, 0, 0, now + 10, 0},
    };
    // The offset adds to the interval: with 60 and offset 5, 61 seconds is too soon but 65 fires.
    // A notBefore of now+1 holds the probe and now releases it. An interval of 0 under a later
    // notBefore gives 0 instead of 2.
    for (const auto& c : spread) {
        AU::ShotInputs in;
        in.checkNow = c.checkNow, in.interval = c.interval, in.last = c.last, in.now = now;
        in.offset = c.offset, in.notBefore = c.notBefore;
        EXPECT_EQ(AU::ShotTime(in), c.want) << c.interval << " " << c.last << " " << c.offset << " " << c.notBefore;
    }
}

// GetOkToPerformAU checks in a fixed order and returns the index of the first check that fails, or
// 6 when all pass. Each case breaks one check of ok, so the code names the failing step.
TEST(Decisions, OfferCodesClimbUntilATestFails) {
    AU::OfferInputs ok;
    // ok passes every check: a fetched descriptor, installed version 100 with stamp 1, new version
    // 101 with a different stamp, and 5050 bytes against 5000 expected.
    ok.fetched = true, ok.versionOriginal = 100, ok.installedStamp = 1, ok.versionNew = 101, ok.publishedStamp = 2;
    ok.expectedSize = 5000, ok.actualSize = 5050, ok.now = 10000;
    struct Case {
        const char* what;
        AU::OfferInputs in;
        int want;
    };
    std::vector<Case> cases;
    cases.push_back({"all pass", ok, 6});
    AU::OfferInputs c = ok;
    c.fetched = false;
    cases.push_back({"not fetched", c, 0});
    c = ok, c.versionOriginal = 0;
    cases.push_back({"no version", c, 1});
    // A stamp equal to the installed one fails with 2, unless the user asked for the check or the
    // re-ask wait has passed.
    c = ok, c.publishedStamp = 1;
    cases.push_back({"same stamp", c, 2});
    c.userCheck = true;
    cases.push_back({"same stamp, user check", c, 6});
    // With reAskInterval 100 and now 10000, reAskLast 9899 is 101 seconds ago and passes. 9900 is
    // exactly 100 seconds and still fails, so the wait must be strictly exceeded.
    c = ok, c.publishedStamp = 1, c.reAskInterval = 100, c.reAskLast = 9899;
    cases.push_back({"same stamp, re-ask passed", c, 6});
    c.reAskLast = 9900;
    cases.push_back({"same stamp, re-ask exactly now", c, 2});
    // A new version equal to the original fails, so it must be strictly higher.
    c = ok, c.versionNew = 100;
    cases.push_back({"not higher", c, 3});
    // validVersions is matched as exact comma-separated text. "99,100" contains 100, but "99, 100"
    // holds " 100" with a blank and fails with 4.
    c = ok, c.validVersions = "99,100";
    cases.push_back({"valid", c, 6});
    c.validVersions = "99, 100";
    cases.push_back({"valid with blank", c, 4});
    // 5050 against 5000 passes but 5100 fails, so the allowed difference lies between 50 and 100
    // bytes.
    c = ok, c.actualSize = 5100;
    cases.push_back({"size off by 100", c, 5});
    // a size nobody knows is no size that matches: the update must have one
    c = ok, c.expectedSize = 0, c.actualSize = -1;
    // An expected size of zero or less, or an actual size of -1, fails with 5 whatever the other
    // side holds.
    cases.push_back({"no size on either side", c, 5});
    c = ok, c.actualSize = -1;
    cases.push_back({"server sent no length", c, 5});
    c = ok, c.expectedSize = 0, c.actualSize = 50;
    cases.push_back({"descriptor gives no size", c, 5});
    c = ok, c.expectedSize = -60, c.actualSize = 0;
    cases.push_back({"negative expected size", c, 5});
    // updates above 2 and 4 GiB: sizes are 64-bit from the descriptor to the check
    c = ok, c.expectedSize = 5368709120, c.actualSize = 5368709150;
    cases.push_back({"a 5 GiB update", c, 6});
    // 5368709120 cut to 32 bits is 1073741824, exactly the actual size here. Only a 64-bit
    // comparison makes this case fail.
    c = ok, c.expectedSize = 5368709120, c.actualSize = 1073741824;
    cases.push_back({"a 5 GiB update, 1 GiB on the server", c, 5});
    // the result text of each code, as the offer check states it
    const char* const kText[] = {"Error downloading .INFO file",
                                 "Error reading .ORIGINAL file",
                                 "Too early for retesting",
                                 "New version is not higher then old version",
                                 "\"Valid for version\" mismatch",
                                 "Download file size error",
                                 "OK"};
    // The range assertion stops the test before an out-of-range code indexes kText. The text
    // filled in must match that code's text.
    for (const auto& k : cases) {
        std::string text;
        const int code = AU::GetOkToPerformAU(k.in, text);
        EXPECT_EQ(code, k.want) << k.what;
        ASSERT_TRUE(code >= 0 && code <= 6) << k.what << ": " << code;
        EXPECT_EQ(text, kText[code]) << k.what;
    }
    // OfferText gives the same texts from the code alone.
    for (int code = 0; code <= 6; ++code) EXPECT_EQ(AU::OfferText(code), kText[code]) << code;
}

// SafeFileName keeps the last path part after either slash. It returns "" for drive prefixes, "."
// or "..", wildcards, an empty or trailing-separator name, a colon stream, and device names NUL,
// CON, AUX, COMn, LPTn and CONIN$, with or without extension or trailing blank. Names that only
// start like one, such as Console, COM10 or NULL, pass, while com0 is refused.
TEST(Decisions, FileNamesFromADescriptor) {
    const struct {
        const char* in;
        const char* want;
    } cases[] = {{"Update.exe", "Update.exe"}, {"..\\..\\evil.exe", "evil.exe"}, {"a/b/c.exe", "c.exe"},
                 {"C:evil.exe", ""},           {"..", ""},                    {".", ""},
                 {"x\\..", ""},                {"a*.exe", ""},                {"a?.exe", ""},
                 {"", ""},                     {"dir\\", ""},                 {"file.exe:stream", ""},
                 {"NUL", ""},                  {"con.txt", ""},               {"x\\COM1.exe", ""},
                 {"lpt9", ""},                 {"Aux .exe", ""},              {"CONIN$", ""},
                 {"Console.exe", "Console.exe"}, {"COM10.exe", "COM10.exe"}, {"NULL.exe", "NULL.exe"},
                 {"com0.exe", ""}};
    for (const auto& c : cases) EXPECT_EQ(AU::SafeFileName(c.in), c.want) << c.in;
}

// Accepted links are only http or https addresses in any letter case with a host after "//", outer
// blanks trimmed. Drive paths, shares, file: and ftp: addresses, bare program names, backslash
// forms, a missing host, and a blank or quote inside are refused.
TEST(Decisions, InformLinksAreWebAddressesOnly) {
    const struct {
        const char* link;
        bool want;
    } cases[] = {{"http://example.com/new", true},    {"HTTPS://example.com", true},
                 {"  https://example.com/a?b=c  ", true},
                 // nothing on the machine: not even a file in the agent's own folder
                 {"C:\\Product\\readme.html", false}, {"C:\\Product\\News.cmd", false},
                 {"\\\\server\\share\\x.exe", false}, {"file:///C:/x.exe", false},
                 {"calc.exe", false},                  {"ftp://example.com", false},
                 {"http://", false},                   {"http:///C:/x.exe", false},
                 {"http:\\\\server\\x.exe", false},     {"http://example.com/a b", false},
                 {"http://example.com/\"x", false},    {"", false}};
    for (const auto& c : cases) EXPECT_EQ(AU::InformLinkAllowed(c.link), c.want) << c.link;
}

// An http or https address is accepted whatever the package folder. Any other address must be the
// package folder itself, compared without regard to letter case or a trailing backslash.
// Subfolders, other shares, long UNC forms, file: addresses, other drive paths and the empty
// address are refused.
TEST(Decisions, DescriptorAddressesAreWebAddressesOrThePackagesOwnFolder) {
    const struct {
        const char* address;
        const char* packageFolder;
        bool want;
    } cases[] = {
        {"http://downloads.example.com/product", "http://example.com/info", true},
        {"HTTPS://downloads.example.com", "", true},
        // never a share or a path the server chose: a look at it logs on to its host
        {"\\\\evil\\share", "http://example.com/info", false},
        {"//evil/share", "http://example.com/info", false},
        {"\\\\?\\UNC\\evil\\share", "http://example.com/info", false},
        {"file://evil/share", "http://example.com/info", false},
        {"C:\\Users\\u\\Downloads", "http://example.com/info", false},
        {"Z:\\mapped", "", false},
        {"", "", false},
        // the folder the signed package reads its descriptor from, as given
        {"\\\\intranet\\deploy\\product\\", "\\\\INTRANET\\deploy\\product", true},
        {"D:\\Deploy", "d:\\deploy\\", true},
        // ...and no other folder, not even one inside it
        {"\\\\intranet\\deploy\\other", "\\\\intranet\\deploy\\product", false},
        {"D:\\Deploy\\sub", "D:\\Deploy", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AU::DescriptorAddressAllowed(c.address, c.packageFolder), c.want) << c.address;
}

// names lists each required key as Section.Key followed by a blank, so the expectations also fix
// their order. With inform, the update file's name and size give way to the inform file's name and
// size in AutoInform.
TEST(Decisions, RequiredKeysOfAnOffer) {
    auto names = [](bool inform) {
        std::string all;
        for (const AU::IniKey& k : AU::RequiredPublishedKeys(inform)) all += std::string(k.section) + "." + k.key + " ";
        return all;
    };
    EXPECT_EQ(names(false),
              "NewSetup.DownloadURL_UPDATE NewSetup.NameOfUpdateFile NewSetup.SizeOfUpdateFile NewSetup.VersionNew "
              "NewSetup.Stamp ");
    EXPECT_EQ(names(true),
              "NewSetup.DownloadURL_UPDATE NewSetup.VersionNew NewSetup.Stamp AutoInform.NameOfInformFile "
              "AutoInform.SizeOfInformFile ");
}

// CheckNowText places the middle text between the first and last only for an http address, with
// PROG_NAME replaced by the product name. For a drive path or plain text the middle is left out.
// Test mode adds a bold Test Mode notice.
TEST(Decisions, Texts) {
    EXPECT_EQ(AU::CheckNowText("A PROG_NAME ", "B ", "C", "http://x", false, "Prod"), "A Prod B C");
    EXPECT_EQ(AU::CheckNowText("A", "B", "C", "C:\\updates", false, ""), "AC");
    EXPECT_EQ(AU::CheckNowText("A", "B", "C", "x", false, ""), "AC");
    EXPECT_NE(AU::CheckNowText("A", "B", "C", "\\\\srv\\x", true, "").find("<B>Test Mode</B>!"), std::string::npos);
    // Each result here begins with the first text and picks the next from the two flags: neither
    // gives 12, the first alone 13, the second alone 18, both 19.
    EXPECT_EQ(AU::DownloadQuestionText("11", "12", "13", "18", "19", false, false), "1112");
    EXPECT_EQ(AU::DownloadQuestionText("11", "12", "13", "18", "19", true, false), "1113");
    EXPECT_EQ(AU::DownloadQuestionText("11", "12", "13", "18", "19", false, true), "1118");
    EXPECT_EQ(AU::DownloadQuestionText("11", "12", "13", "18", "19", true, true), "1119");
}

// ShutDownMethodOf matches exact, case-sensitive names, and a lower-case spelling or the empty
// name gives WaitOnly. InsideFolder ignores letter case and a trailing backslash and needs a
// separator after the folder, so C:\Product is not inside C:\Prod. A path climbing out with ".."
// and an empty folder both give false.
TEST(Decisions, ShutDownMethodsAndFolders) {
    EXPECT_EQ(AU::ShutDownMethodOf("Issue a Message Box"), AU::ShutDown::AskUser);
    EXPECT_EQ(AU::ShutDownMethodOf("Using WM_CLOSE"), AU::ShutDown::Close);
    EXPECT_EQ(AU::ShutDownMethodOf("Using WM_QUIT"), AU::ShutDown::Quit);
    EXPECT_EQ(AU::ShutDownMethodOf("Using Terminate Process"), AU::ShutDown::Terminate);
    EXPECT_EQ(AU::ShutDownMethodOf("Don't Shut Down"), AU::ShutDown::None);
    EXPECT_EQ(AU::ShutDownMethodOf("using wm_close"), AU::ShutDown::WaitOnly);
    EXPECT_EQ(AU::ShutDownMethodOf(""), AU::ShutDown::WaitOnly);
    EXPECT_TRUE(AU::InsideFolder("C:\\Prod\\app.exe", "C:\\Prod"));
    EXPECT_TRUE(AU::InsideFolder("c:\\prod\\bin\\app.exe", "C:\\Prod\\"));
    EXPECT_FALSE(AU::InsideFolder("C:\\Product\\app.exe", "C:\\Prod"));
    EXPECT_FALSE(AU::InsideFolder("C:\\Prod\\..\\Windows\\x.exe", "C:\\Prod"));
    EXPECT_FALSE(AU::InsideFolder("C:\\x.exe", ""));
    // ProductProgram is true when the path lies inside any non-empty installed folder. Empty
    // entries match nothing, so an all-empty list or an empty path gives false.
    const std::vector<std::string> installed = {"C:\\Prod", "", "D:\\Shared\\"};
    EXPECT_TRUE(AU::ProductProgram("C:\\Prod\\app.exe", installed));
    EXPECT_TRUE(AU::ProductProgram("d:\\shared\\tool.exe", installed));
    EXPECT_FALSE(AU::ProductProgram("C:\\Windows\\notepad.exe", installed));
    EXPECT_FALSE(AU::ProductProgram("", installed));
    EXPECT_FALSE(AU::ProductProgram("C:\\Prod\\app.exe", {"", ""}));
}

}  // namespace

// The X_ copy lies in the user's folder, where the user's unelevated programs
// can replace it: an elevated auto-update program starts it only as the user
// (the shell's token), never with its own rights; without the shell's token
// it starts nothing (and writes nothing).
TEST(Decisions, AnElevatedProgramStartsTheXCopyOnlyAsTheUser) {
    using AU::XCopyStart;
    // Only the elevated rows depend on whether the shell token is ready.
    const struct {
        bool elevated, shellTokenReady;
        XCopyStart want;
    } cases[] = {
        {false, false, XCopyStart::OwnRights},
        {false, true, XCopyStart::OwnRights},  // unelevated, its own rights are the user's
        {true, true, XCopyStart::ShellToken},
        {true, false, XCopyStart::Nothing},
    };
    // The enum values are cast to int so a failing case prints readable numbers.
    for (const auto& c : cases)
        EXPECT_EQ(int(AU::ChooseXCopyStart(c.elevated, c.shellTokenReady)), int(c.want))
            << "elevated " << c.elevated << ", shell token " << c.shellTokenReady;
}
