// The published descriptor and inform files kelpix-pack writes for the agent.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "AgentFiles.h"
#include "setup/PackageFormat.h"

namespace {

// Each expected fragment is found by substring, so the order of the pieces is not pinned, but the
// CRLF endings inside each fragment are. The extra entries show three --set forms. "Stamp"
// replaces a value the writer emits itself. A key without a dot is written as Key=Value.
// "AutoInform.AutoInformW" lands under its own [AutoInform] header.
TEST(AgentFiles, UpdateDescriptorCarriesTheOffer) {
    Pack::PublishOptions o;
    o.url = "https://example.com/upd";
    o.fileName = "Update.exe";
    o.fileSize = 12345;
    o.version = 200;
    // The negative stamp is there only so the last check can show that the --set value replaced
    // it: "Stamp=-3" must not appear anywhere.
    o.stamp = -3;
    o.extra = {{"ShutDownMethod", "Using WM_CLOSE"}, {"Stamp", "9"}, {"AutoInform.AutoInformW", "500"}};
    std::string text, error;
    ASSERT_TRUE(Pack::PublishedDescriptorText(o, text, error)) << error;
    // "[General]\r\nAutoInform=0" also pins that an update descriptor writes AutoInform=0 directly
    // under its [General] header.
    const char* const want[] = {"[General]\r\nAutoInform=0\r\n", "[NewSetup]\r\n",
                                "DownloadURL_UPDATE=https://example.com/upd\r\n", "NameOfUpdateFile=Update.exe\r\n",
                                "SizeOfUpdateFile=12345\r\n", "VersionNew=200\r\n",
                                "Stamp=9\r\n",  // a --set replaces the value
                                "ShutDownMethod=Using WM_CLOSE\r\n", "[AutoInform]\r\nAutoInformW=500\r\n"};
    for (const char* w : want) EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
    EXPECT_EQ(text.find("Stamp=-3"), std::string::npos);
}

// With inform set, the name and size go to the inform keys, the link goes to DownloadURL_INFORM
// and AutoInform becomes 1. NameOfUpdateFile is still written, empty.
TEST(AgentFiles, InformDescriptorNamesTheInformFile) {
    Pack::PublishOptions o;
    o.url = "http://x";
    o.fileName = "News.txt";
    o.fileSize = 77;
    o.inform = true;
    o.informLink = "https://example.com/news";
    std::string text, error;
    ASSERT_TRUE(Pack::PublishedDescriptorText(o, text, error));
    for (const char* w : {"AutoInform=1\r\n", "NameOfInformFile=News.txt\r\n", "SizeOfInformFile=77\r\n",
                          "DownloadURL_INFORM=https://example.com/news\r\n", "NameOfUpdateFile=\r\n"})
        EXPECT_NE(text.find(w), std::string::npos) << w;
}

// Each case alone must make the writer fail: an empty key, a section with nothing after the dot, a
// dot with no section, a value holding a line feed, and a bracket inside the key.
TEST(AgentFiles, BadExtraKeysAreRefused) {
    const std::pair<std::string, std::string> bad[] = {
        {"", "x"}, {"NewSetup.", "x"}, {".Key", "x"}, {"Key", "a\nb"}, {"K[ey", "x"}};
    for (const auto& b : bad) {
        Pack::PublishOptions o;
        o.extra = {b};
        std::string text, error;
        EXPECT_FALSE(Pack::PublishedDescriptorText(o, text, error)) << b.first;
    }
}

TEST(AgentFiles, NoValueCanAddLines) {
    // every name and value the descriptor gets, each with a CR, an LF or a NUL
    struct Case {
        const char* what;
        // A captureless lambda converts to this plain function pointer, so each case appends the
        // break text to exactly one field.
        void (*spoil)(Pack::PublishOptions&, const std::string&);
    };
    const Case cases[] = {
        {"--url", [](Pack::PublishOptions& o, const std::string& s) { o.url += s; }},
        {"update file name", [](Pack::PublishOptions& o, const std::string& s) { o.fileName += s; }},
        {"inform file name",
         [](Pack::PublishOptions& o, const std::string& s) {
             o.inform = true;
             o.fileName += s;
         }},
        {"--link",
         [](Pack::PublishOptions& o, const std::string& s) {
             o.inform = true;
             o.informLink += s;
         }},
        {"--set value", [](Pack::PublishOptions& o, const std::string& s) { o.extra = {{"Key", "v" + s}}; }},
        {"--set value replacing a written one",
         [](Pack::PublishOptions& o, const std::string& s) { o.extra = {{"VersionNew", "1" + s}}; }},
        {"--set key", [](Pack::PublishOptions& o, const std::string& s) { o.extra = {{"K" + s + "ey", "v"}}; }},
        {"--set section", [](Pack::PublishOptions& o, const std::string& s) { o.extra = {{"Se" + s + "c.Key", "v"}}; }},
    };
    // Every field is tried with four breaks: a lone CR, a lone LF, a CRLF followed by a whole
    // "X=1" line, and a single NUL. Each must be refused with a non-empty error.
    for (const Case& c : cases)
        for (const std::string& brk : {std::string("\r"), std::string("\n"), std::string("\r\nX=1"), std::string(1, '\0')}) {
            Pack::PublishOptions o;
            o.url = "https://example.com/upd";
            o.fileName = "Update.exe";
            o.informLink = "https://example.com/news";
            c.spoil(o, brk);
            std::string text, error;
            // int(brk[0]) prints the code of the break's first character, so a failure names which
            // break got through.
            EXPECT_FALSE(Pack::PublishedDescriptorText(o, text, error)) << c.what << " " << int(brk[0]);
            EXPECT_FALSE(error.empty()) << c.what;
        }
    // the same options without the break are written
    Pack::PublishOptions o;
    o.url = "https://example.com/upd";
    o.fileName = "Update.exe";
    o.extra = {{"Key", "v"}, {"Sec.Key", "w"}};
    std::string text, error;
    EXPECT_TRUE(Pack::PublishedDescriptorText(o, text, error)) << error;
}

TEST(AgentFiles, InformFilesCarryTheTokenAndTheText) {
    // The fixed seed makes the scrambled output repeatable between runs.
    std::mt19937 rng(5);
    for (bool scramble : {false, true}) {
        // The text holds a '|' and RTF backslashes, so the round trip also shows that separators
        // inside the text survive.
        const std::string file = Pack::InformFileText("secret-token", "{\\rtf1 News | more}", scramble, rng);
        // rfind at position 0 is a prefix test: only the scrambled form may start with
        // "Scrambled=01".
        EXPECT_EQ(file.rfind("Scrambled=01", 0) == 0, scramble);
        std::string token, text;
        bool ok = false;
        Package::ReadTokenLine(file, token, text, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(token, "secret-token");
        EXPECT_EQ(text, "{\\rtf1 News | more}");
    }
}

}  // namespace
