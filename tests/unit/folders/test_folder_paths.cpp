// Path pieces of the folder resolvers and the run-time folder slots.
#include <gtest/gtest.h>

#include <string>

#include "util/Files.h"

namespace {

// With addSlash false, one trailing backslash is removed, but only from text longer than two
// characters: "C:\" becomes "C:" while "\\" stays. With addSlash true, one is added unless the
// text already ends in one, so empty text becomes "\".
TEST(FolderPath, NormalizeDirSlash) {
    struct Case {
        const char* path;
        bool addSlash;
        const char* expected;
    };
    const Case cases[] = {
        {R"(C:\)", false, "C:"},
        {R"(C:\)", true, R"(C:\)"},
        {"C:", true, R"(C:\)"},
        {"C:", false, "C:"},
        {R"(C:\Temp\)", false, R"(C:\Temp)"},
        {R"(C:\Temp)", true, R"(C:\Temp\)"},
        {R"(C:\Temp\\)", false, R"(C:\Temp\)"},  // only one backslash goes
        {R"(\\)", false, R"(\\)"},              // two characters: kept
        {"", false, ""},
        {"", true, "\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(Files::NormalizeDirSlash(c.path, c.addSlash, nullptr), c.expected) << c.path;
}

TEST(FolderPath, TrailingSecondByteOfDoubleByteCharacterStays) {
    // Marking 0x81 as a lead byte makes the final "\" the second half of a character, so removal
    // leaves it and adding appends another. With nullptr it is treated as a slash and dropped.
    const Files::LeadByteTest lead = [](char c) { return static_cast<unsigned char>(c) == 0x81; };
    const std::string dbcs = "C:\\\x81\\";  // ends in a double-byte character whose second byte is "\"
    EXPECT_EQ(Files::NormalizeDirSlash(dbcs, false, lead), dbcs);
    EXPECT_EQ(Files::NormalizeDirSlash(dbcs, true, lead), dbcs + "\\");
    EXPECT_EQ(Files::NormalizeDirSlash(dbcs, false, nullptr), "C:\\\x81");  // without the code page test
}

// FolderPart keeps everything through the last backslash, or through the drive colon when there is
// none. ParentFolder is the same without the trailing backslash, so the root "C:\" has parent
// "C:". A bare file name gives empty text for both.
TEST(FolderPath, FolderPartAndParent) {
    struct Case {
        const char* path;
        const char* folder;
        const char* parent;
    };
    const Case cases[] = {
        {R"(C:\ProgramData)", R"(C:\)", "C:"},
        {R"(C:\Documents and Settings\Ann\My Documents)", R"(C:\Documents and Settings\Ann\)",
         R"(C:\Documents and Settings\Ann)"},
        {R"(C:\App\setup.exe)", R"(C:\App\)", R"(C:\App)"},
        {"C:setup.exe", "C:", "C:"},
        {"setup.exe", "", ""},
        {R"(\\srv\share\a.exe)", R"(\\srv\share\)", R"(\\srv\share)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Files::FolderPart(c.path), c.folder) << c.path;
        EXPECT_EQ(Files::ParentFolder(c.path), c.parent) << c.path;
    }
}

}  // namespace
