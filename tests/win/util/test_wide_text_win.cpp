// UTF-8 paths at the Win32 calls: conversions, and files, folders and trees
// named with characters outside the system's ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "util/Files.h"
#include "util/WideText_win.h"

namespace {

// The name mixes two scripts, so files named with it exercise the wide-character paths.
const std::string kFolderName = "\xE4\xB8\xB4\xE6\x97\xB6-\xD0\x92\xD1\x80\xD0\xB5\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xBD\xD0\xB0\xD1\x8F";  // 临时-Временная

TEST(WideText, Utf8RoundTrip) {
    const std::wstring w = Utils::Utf8ToWide(kFolderName);
    EXPECT_EQ(w, L"\u4e34\u65f6-\u0412\u0440\u0435\u043c\u0435\u043d\u043d\u0430\u044f");
    EXPECT_EQ(Utils::WideToUtf8(w), kFolderName);
    // Only the first three UTF-16 units are converted, giving the seven bytes shown.
    EXPECT_EQ(Utils::WideToUtf8Z(w.c_str(), 3), "\xE4\xB8\xB4\xE6\x97\xB6-");
    EXPECT_TRUE(Utils::Utf8ToWide("").empty());
}

TEST(WideText, AnsiCodePages) {
    EXPECT_EQ(Utils::AnsiToUtf8("caf\xE9", 1252), "caf\xC3\xA9");
    EXPECT_EQ(Utils::AnsiToUtf8("\xC2\xEE\xE4\xE0", 1251), "\xD0\x92\xD0\xBE\xD0\xB4\xD0\xB0");  // Вода
    EXPECT_EQ(Utils::Utf8ToAnsi("caf\xC3\xA9", 1252), "caf\xE9");
    // a character code page 1252 lacks is never dropped
    EXPECT_EQ(Utils::Utf8ToAnsi("\xE4\xB8\xB4", 1252).size(), 1u);
}

TEST(WideText, FilesAndFoldersOutsideTheCodePage) {
    // The process id keeps concurrent runs apart. TempFolder's result is used directly as a
    // prefix.
    const std::string base = Files::TempFolder(true) + "kwide_" + std::to_string(GetCurrentProcessId());
    const std::string folder = base + "\\" + kFolderName;
    ASSERT_TRUE(Files::CreateFolderTree(folder));
    EXPECT_TRUE(Files::DirectoryExists(folder));
    const std::string file = folder + "\\\xE6\x96\x87\xE4\xBB\xB6.txt";  // 文件.txt
    ASSERT_TRUE(Files::WriteFileData(file, "data", 0, false));
    EXPECT_TRUE(Files::FileExists(file));
    EXPECT_EQ(Files::ReadWhole(file), "data");
    EXPECT_EQ(Files::FileSizeByName(file), 4);
    // The search starts at base and must descend into the subfolder, returning the file's full
    // path.
    EXPECT_EQ(Files::FindFileInTree(base, "\xE6\x96\x87\xE4\xBB\xB6.txt"), file);
    const std::string copy = folder + "\\\xD0\xBA\xD0\xBE\xD0\xBF\xD0\xB8\xD1\x8F.txt";  // копия.txt
    EXPECT_TRUE(Files::CopyOneFile(file, copy, true));
    // The wildcard must match both the original and the copy.
    EXPECT_EQ(Files::MatchingFiles(folder + "\\*.txt").size(), 2u);
    EXPECT_TRUE(Files::DeleteTree(base, true));
    EXPECT_FALSE(Files::DirectoryExists(base));
}

}  // namespace
