// File and disk utilities against the real file system (under Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/Files.h"
#include "util/KDebug.h"
#include "util/UtilsWin.h"

namespace {

// Sends everything written through KDebug::Output() into text for the lifetime of the object, then
// puts back the sink that was there before. The installed lambda holds this object's address, so
// the object must stay where it was made while it is alive.
struct DebugCapture {
    std::string text;
    KDebug::TextDevice::Sink previous;
    // SetSink returns the sink it replaces, which is kept here so the destructor can restore it.
    DebugCapture() { previous = KDebug::Output().SetSink([this](const std::string& p) { text += p; }); }
    ~DebugCapture() { KDebug::Output().SetSink(previous); }
};

// A fresh folder under the temporary folder, removed with everything in it.
struct Scratch {
    std::string dir;
    // The process id in the name keeps two test runs from sharing a folder. TempFolder(true)
    // already ends with a backslash, so this gives, for example, "...\Temp\kelpix files rw 1234".
    explicit Scratch(const std::string& name) {
        dir = Files::TempFolder(true) + "kelpix files " + name + " " + std::to_string(GetCurrentProcessId());
        // A folder left behind by an earlier run under the same name is removed first, with
        // attributes cleared, so each test starts empty.
        Files::DeleteTree(dir, true);
        EXPECT_TRUE(Files::CreateFolderTree(dir));
    }
    ~Scratch() { Files::DeleteTree(dir, true); }
    // Joins with one backslash: s / "a\\b.txt" gives dir + "\\a\\b.txt".
    std::string operator/(const std::string& rel) const { return dir + "\\" + rel; }
};

// Writes a file, making its parent folders first. The ASSERTs here return only from this helper
// and not from the calling test.
void Put(const std::string& path, const std::string& text, DWORD attributes = 0) {
    ASSERT_TRUE(Files::CreateFolderTree(Files::FolderPart(path)));
    ASSERT_TRUE(Files::WriteFileData(path, text, 0, false)) << path;
    // The attributes are set after the write, so a read-only flag cannot block the write that
    // creates the file.
    if (attributes) SetFileAttributesA(path.c_str(), attributes);
}

// True for anything at the path, whether it is a file, a folder or a link.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Makes the empty folder `link` a junction to `target` (a full path).
bool MakeJunction(const std::string& link, const std::string& target) {
    if (!CreateDirectoryA(link.c_str(), nullptr)) return false;
    std::wstring sub = L"\\??\\";
    for (char c : target) sub += wchar_t(static_cast<unsigned char>(c));
    const std::wstring print;
    // REPARSE_DATA_BUFFER with the mount-point layout
    std::vector<char> buf(8 + 8 + (sub.size() + 1 + print.size() + 1) * 2, 0);
    auto* p = reinterpret_cast<uint8_t*>(buf.data());
    // Stores a 16-bit value little-endian at a byte offset.
    auto put16 = [&](size_t at, size_t v) { p[at] = uint8_t(v); p[at + 1] = uint8_t(v >> 8); };
    *reinterpret_cast<uint32_t*>(p) = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT
    // The data length leaves out the 8-byte header: 28 in the example above.
    put16(4, buf.size() - 8);
    put16(8, 0);                          // substitute name offset
    put16(10, sub.size() * 2);            // substitute name length
    // The print name starts after the substitute name's terminating null: (8+1)*2 = 18 in the
    // example.
    put16(12, (sub.size() + 1) * 2);      // print name offset
    put16(14, print.size() * 2);          // print name length
    // The names start at offset 16. The print name and both nulls stay zero from the vector's
    // fill.
    std::memcpy(p + 16, sub.data(), sub.size() * 2);
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all. FILE_FLAG_OPEN_REPARSE_POINT
    // opens the folder itself rather than anything it may point to.
    HANDLE h = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // On every failure the empty folder is removed again, so a false return leaves nothing at
    // link.
    if (h == INVALID_HANDLE_VALUE) {
        RemoveDirectoryA(link.c_str());
        return false;
    }
    DWORD done = 0;
    const BOOL ok = DeviceIoControl(h, 0x000900A4 /* FSCTL_SET_REPARSE_POINT */, buf.data(), DWORD(buf.size()),
                                    nullptr, 0, &done, nullptr);
    CloseHandle(h);
    if (!ok) RemoveDirectoryA(link.c_str());
    return ok != 0;
}

TEST(FilesFolders, OwnAndSystemFolders) {
    char buf[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, buf, MAX_PATH);
    const std::string own = buf;
    EXPECT_EQ(Files::OwnPath(false), own);
    // OwnPath(true) gives the bare name with no folder and no extension. The bool passed to
    // OwnFolder and SystemFolder chooses whether a trailing backslash is added.
    EXPECT_EQ(Files::OwnPath(true), "win_unit_tests");
    EXPECT_EQ(Files::OwnFolder(true) + "win_unit_tests.exe", own);
    EXPECT_EQ(Files::OwnFolder(false) + "\\win_unit_tests.exe", own);

    GetSystemDirectoryA(buf, MAX_PATH);
    EXPECT_EQ(Files::SystemFolder(false), std::string(buf));
    EXPECT_EQ(Files::SystemFolder(true), std::string(buf) + "\\");
    GetWindowsDirectoryA(buf, MAX_PATH);
    EXPECT_EQ(Files::WindowsFolder(true), std::string(buf) + "\\");
    GetTempPathA(MAX_PATH, buf);
    EXPECT_EQ(Files::TempFolder(true), std::string(buf));
    // GetTempPathA already ends in a backslash, so TempFolder(false) is the same path without it.
    EXPECT_EQ(Files::TempFolder(false) + "\\", std::string(buf));
}

TEST(FilesContents, WriteReadAndParts) {
    Scratch s("rw");
    const std::string f = s / "data.bin";
    std::string data;
    // The bytes repeat every 251, so nearby offsets hold different values and a read from the
    // wrong offset shows up.
    for (int i = 0; i < 1000; ++i) data += char(i % 251);
    ASSERT_TRUE(Files::WriteFileData(f, data, 0, false));
    EXPECT_EQ(Files::FileSizeByName(f), 1000);
    EXPECT_EQ(Files::ReadWhole(f), data);

    struct Case {
        int64_t count, offset;
        std::string want;
    } cases[] = {
        {10, 0, data.substr(0, 10)},
        {10, 995, data.substr(995)},  // the count is cut at the end
        {0, 990, data.substr(990)},   // 0 reads to the end
        {1, 999, data.substr(999)},
        {0, 1000, ""},                // offset at the end
        {5, 1001, ""},
        {5, -1, ""},                  // negative offset
        {-3, 0, ""},                  // negative count
    };
    // The streamed text names a failing case as count@offset.
    for (const auto& c : cases) EXPECT_EQ(Files::ReadPart(f, c.count, c.offset), c.want) << c.count << "@" << c.offset;
    EXPECT_EQ(Files::ReadPart(s / "missing.bin", 0, 0), "");
    EXPECT_EQ(Files::FileSizeByName(s / "missing.bin"), 0);

    // the file stays readable while another handle holds it open for writing
    HANDLE h = CreateFileA(f.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    // The other handle allows reading, so ReadPart can only succeed here if it opens the file
    // allowing writers.
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Files::ReadPart(f, 3, 0), data.substr(0, 3));
    EXPECT_EQ(Files::FileSizeOfHandle(h), 1000);
    CloseHandle(h);
}

// The last argument of WriteFileData chooses append (true) or rewrite (false). AppendText always
// appends and creates a missing file.
TEST(FilesContents, RewriteEmptiesAppendAppends) {
    Scratch s("append");
    const std::string f = s / "log.txt";
    ASSERT_TRUE(Files::WriteFileData(f, "first line\r\n", 0, false));
    ASSERT_TRUE(Files::WriteFileData(f, "second\r\n", 0, true));
    ASSERT_TRUE(Files::AppendText(f, "third\r\n", 0));
    EXPECT_EQ(Files::ReadWhole(f), "first line\r\nsecond\r\nthird\r\n");
    ASSERT_TRUE(Files::WriteFileData(f, "new", 0, false));
    EXPECT_EQ(Files::ReadWhole(f), "new");
    ASSERT_TRUE(Files::AppendText(s / "fresh.txt", "made", 0));  // a missing file is created
    EXPECT_EQ(Files::ReadWhole(s / "fresh.txt"), "made");
    ASSERT_TRUE(Files::WriteFileData(s / "empty.txt", "", 0, false));
    EXPECT_TRUE(Files::FileExists(s / "empty.txt"));
    EXPECT_EQ(Files::FileSizeByName(s / "empty.txt"), 0);
    // Unlike Put, neither call makes a missing folder, so both fail.
    EXPECT_FALSE(Files::WriteFileData(s / "no such dir\\x.txt", "x", 0, false));
    EXPECT_FALSE(Files::AppendText(s / "no such dir\\x.txt", "x", 0));
}

TEST(FilesContents, DateIsSetOnlyWhenGiven) {
    Scratch s("date");
    const std::string f = s / "dated.txt";
    // DOS date in the high 16 bits (year-1980 << 9 | month << 5 | day) and time in the low 16
    // (hour << 11 | minute << 5 | seconds/2). 35<<9 + 6<<5 + 15 = 18127; 10<<11 + 30<<5 + 10 =
    // 21450.
    const uint32_t dos = (uint32_t(((2015 - 1980) << 9) | (6 << 5) | 15) << 16) | ((10 << 11) | (30 << 5) | (20 / 2));
    ASSERT_TRUE(Files::WriteFileData(f, "abc", dos, false));
    // The time has an even number of seconds, so it comes back unchanged.
    EXPECT_EQ(Files::FileDosTime(f), dos);
    ASSERT_TRUE(Files::AppendText(f, "def", 0));
    EXPECT_NE(Files::FileDosTime(f), dos);  // no date given: the write's own time
    ASSERT_TRUE(Files::AppendText(f, "ghi", dos));
    EXPECT_EQ(Files::FileDosTime(f), dos);
}

TEST(FilesContents, ChunkedWritesReportProgress) {
    Scratch s("chunks");
    struct Case {
        size_t size;
        int64_t chunk;
    } cases[] = {{5000, 1024}, {3000000, 300000}, {700, 700}};
    for (const auto& c : cases) {
        std::string data(c.size, '\0');
        for (size_t i = 0; i < c.size; ++i) data[i] = char('A' + i % 23);
        std::vector<int64_t> seen;
        const std::string f = s / ("chunked" + std::to_string(c.size));
        // The callback gets the total size, the bytes written so far and a flag it may set to
        // stop.
        ASSERT_TRUE(Files::WriteFileData(f, data, 0, false, [&](int64_t total, int64_t done, bool&) {
            EXPECT_EQ(total, int64_t(c.size));
            seen.push_back(done);
        }));
        // The first report is 0 and the last is the full size. For 5000 the reports are 0, 1024,
        // 2048, 3072, 4096, 5000.
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen.front(), 0);
        EXPECT_EQ(seen.back(), int64_t(c.size));
        // The final step is skipped because the last chunk may be shorter (904 in the 5000 case).
        // With one chunk, as for 700, only the first and last reports are checked.
        for (size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i] - seen[i - 1], c.chunk) << c.size;
        EXPECT_EQ(Files::ReadWhole(f), data) << c.size;
    }
}

TEST(FilesContents, AbortedWriteReportsFailureAndStops) {
    Scratch s("abort");
    const std::string f = s / "aborted.bin";
    EXPECT_FALSE(Files::WriteFileData(f, std::string(5000, 'q'), 0, false,
                                      [](int64_t, int64_t done, bool& abort) { abort = done >= 3072; }));
    EXPECT_EQ(Files::FileSizeByName(f), 3072);
}

TEST(FilesDisk, FreeSpaceOfTheSystemDrive) {
    ULARGE_INTEGER avail, total, freeAll;
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &avail, &total, &freeAll));
    const double got = Files::FreeSpace("C:\\windows\\system32");
    EXPECT_GT(got, 0);
    // other programs write meanwhile: within 64 MiB
    EXPECT_NEAR(got, double(avail.QuadPart), 64.0 * 1048576);
    // "1:" names no drive, and the answer is 0 rather than a failure.
    EXPECT_EQ(Files::FreeSpace("1:\\nowhere"), 0);
}

// The scenario test_files_small_fs.sh mounts an 8 MiB file system, maps it as a
// drive and runs this case with KELPIX_SMALL_DRIVE set to the letter.
TEST(FilesDisk, FreeSpaceOfASmallFileSystem) {
    const char* letter = std::getenv("KELPIX_SMALL_DRIVE");
    // Without the variable there is no small drive, so the case is skipped, not failed.
    if (!letter || !*letter) GTEST_SKIP() << "runs from test_files_small_fs.sh (needs a mounted small file system)";
    const std::string root = std::string(1, letter[0]) + ":\\";
    const double before = Files::FreeSpace(root + "some\\folder");
    // The 8 MiB file system needs some room for its own structures, so less than 8 MiB is free but
    // more than half of it.
    EXPECT_GT(before, 4.0 * 1048576);
    EXPECT_LE(before, 8.0 * 1048576);
    ASSERT_TRUE(Files::WriteFileData(root + "fill.bin", std::string(3 * 1048576, 'f'), 0, false));
    const double after = Files::FreeSpace(root);
    // The 64 KiB margin allows for cluster rounding and file-system bookkeeping around the 3 MiB
    // file.
    EXPECT_NEAR(before - after, 3.0 * 1048576, 64 * 1024);
    // Nothing is written between the two calls, so a path to a file on that drive must give
    // exactly the same figure as its root.
    EXPECT_EQ(Files::FreeSpace(root + "fill.bin"), after);  // the letter form answers for a file path too
    DeleteFileA((root + "fill.bin").c_str());
}

TEST(FilesDisk, EjectTouchesOnlyCdDrives) {
    DebugCapture cap;
    EXPECT_FALSE(Files::EjectCD("C:\\windows"));
    EXPECT_FALSE(Files::EjectCD("1:\\"));
    EXPECT_FALSE(Files::EjectCD(""));
    dbg::WriteLn("");
    // EjectCD logs a line marked EjectCD-2 when it opens a device. Its absence shows that all
    // three refusals happened before any device was opened.
    EXPECT_EQ(cap.text.find("EjectCD-2"), std::string::npos) << cap.text;  // no device was opened
    // a CD drive, when the prefix has one
    for (char d = 'D'; d <= 'Z'; ++d) {
        const std::string root = std::string(1, d) + ":\\";
        if (GetDriveTypeA(root.c_str()) != DRIVE_CDROM) continue;
        Files::EjectCD(root);
        dbg::WriteLn("");
        EXPECT_NE(cap.text.find(std::string("EjectCD-2: \\\\.\\") + d + ": "), std::string::npos) << cap.text;
        EXPECT_NE(cap.text.find(std::string("EjectCD-3: \\\\.\\") + d + ": "), std::string::npos) << cap.text;
        return;
    }
    std::printf("note: no CD-ROM drive in this prefix; only the refusals were checked\n");
}

TEST(FilesSearch, FileAndFolderInTree) {
    Scratch s("search");
    Put(s / "a\\b\\c\\target.txt", "x");
    Put(s / "a\\z\\other.txt", "y");
    ASSERT_TRUE(Files::CreateFolderTree(s / "a\\b\\Deep Folder"));
    // The search goes down through nested folders. A start path with a trailing backslash gives
    // the same form of result.
    EXPECT_EQ(Files::FindFileInTree(s.dir, "target.txt"), s / "a\\b\\c\\target.txt");
    EXPECT_EQ(Files::FindFileInTree(s.dir + "\\", "other.txt"), s / "a\\z\\other.txt");
    EXPECT_EQ(Files::FindFileInTree(s.dir, "missing.txt"), "");
    EXPECT_EQ(Files::FindFileInTree(s.dir, "c"), "");  // a folder is not a file
    // Names match without regard to case, and the result has the case on disk. The start folder
    // itself can be the match.
    EXPECT_EQ(Files::FindFolderInTree(s.dir, "deep folder"), s / "a\\b\\Deep Folder");
    EXPECT_EQ(Files::FindFolderInTree(s / "a\\b\\c", "C"), s / "a\\b\\c");
    EXPECT_EQ(Files::FindFolderInTree(s.dir, "nope"), "");
}

TEST(FilesSearch, OnDrivesOfAType) {
    const std::string name = "kelpix find " + std::to_string(GetCurrentProcessId()) + ".txt";
    Put("C:\\" + name, "x");
    // The file is put at the root of C:, which has to be a fixed drive for this to pass.
    EXPECT_EQ(Files::FindFileOnDrives(name, DRIVE_FIXED), "C:\\" + name);
    // A type of -1 matches no drive.
    EXPECT_EQ(Files::FindFileOnDrives(name, -1), "");
    EXPECT_EQ(Files::FindFileOnDrives(name, DRIVE_CDROM), "");
    DeleteFileA(("C:\\" + name).c_str());
    // FindFolderOnDrives takes a full path and returns it only when its drive is of the given
    // type.
    EXPECT_EQ(Files::FindFolderOnDrives("C:\\windows", DRIVE_FIXED), "C:\\windows");
    EXPECT_EQ(Files::FindFolderOnDrives("C:\\windows", DRIVE_CDROM), "");
    EXPECT_EQ(Files::FindFolderOnDrives("C:\\no such folder", DRIVE_FIXED), "");
}

TEST(FilesDelete, FilesByMaskWithAndWithoutClearingAttributes) {
    Scratch s("mask");
    Put(s / "a.tmp", "1", FILE_ATTRIBUTE_READONLY);
    Put(s / "b.tmp", "2", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    Put(s / "c.keep", "3");
    // Without clearing attributes, hidden and system files are still deleted but a read-only one
    // is not, and the call still returns true.
    EXPECT_TRUE(Files::DeleteFiles(s / "*.tmp", false));
    EXPECT_TRUE(Exists(s / "a.tmp"));  // read-only survives without the flag
    EXPECT_FALSE(Exists(s / "b.tmp"));
    EXPECT_TRUE(Files::DeleteFiles(s / "*.tmp", true));
    EXPECT_FALSE(Exists(s / "a.tmp"));
    EXPECT_TRUE(Exists(s / "c.keep"));
    // A mask that matches no file gives false.
    EXPECT_FALSE(Files::DeleteFiles(s / "*.tmp", true));  // nothing matched
}

TEST(FilesDelete, TreeWithProtectedFiles) {
    Scratch s("tree");
    const std::string root = s / "root";
    Put(root + "\\f1.txt", "1", FILE_ATTRIBUTE_READONLY);
    Put(root + "\\sub\\f2.txt", "2", FILE_ATTRIBUTE_HIDDEN);
    Put(root + "\\sub\\deeper\\f3.txt", "3", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(Files::CreateFolderTree(root + "\\empty"));
    // A trailing backslash on the folder is accepted, and read-only, hidden and system files deep
    // inside go too.
    EXPECT_TRUE(Files::DeleteTree(root + "\\", true));
    EXPECT_FALSE(Exists(root));
    EXPECT_FALSE(Files::DeleteTree(root, true));  // no longer there
    EXPECT_FALSE(Files::DeleteTree(s / "never existed", true));

    Put(root + "\\ro.txt", "1", FILE_ATTRIBUTE_READONLY);
    // Without clearing attributes the read-only file stays, so its folder cannot be removed and
    // the call returns false.
    EXPECT_FALSE(Files::DeleteTree(root, false));  // the read-only file keeps the folder
    EXPECT_TRUE(Exists(root + "\\ro.txt"));
    EXPECT_TRUE(Files::DeleteTree(root, true));
}

TEST(FilesDelete, TreeRefusesRootsAndRelativePaths) {
    Scratch s("roots");
    Put(s / "canary.txt", "1");
    // a drive of its own whose root is the scratch folder
    char letter = 0;
    // Looks from Z down to M for an unused letter and maps it to the scratch folder. A letter is
    // kept only if the canary can be seen through it; otherwise its mapping is removed at once.
    for (char d = 'Z'; d >= 'M' && !letter; --d)
        if (GetDriveTypeA((std::string(1, d) + ":\\").c_str()) == DRIVE_NO_ROOT_DIR &&
            DefineDosDeviceA(DDD_RAW_TARGET_PATH, (std::string(1, d) + ":").c_str(), ("\\??\\" + s.dir).c_str())) {
            if (Exists(std::string(1, d) + ":\\canary.txt")) {
                letter = d;
            } else {
                DefineDosDeviceA(DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH, (std::string(1, d) + ":").c_str(),
                                 nullptr);
            }
        }
    if (letter) {
        const std::string drive(1, letter);
        // Both forms of a drive root are refused even with attributes cleared, and the canary
        // shows nothing under the root was deleted.
        EXPECT_FALSE(Files::DeleteTree(drive + ":\\", true));
        EXPECT_FALSE(Files::DeleteTree(drive + ":", true));
        EXPECT_TRUE(Exists(drive + ":\\canary.txt"));
        DefineDosDeviceA(DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH, (drive + ":").c_str(), nullptr);
    } else {
        // the portable rule table covers roots where the system maps no drive
        std::printf("note: no drive letter could be mapped to a folder here; roots not tried on a drive\n");
    }
    // relative to the current folder, and drive-relative
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, cwd);
    // With the current folder set to the scratch folder, "rel" resolves to an existing folder, so
    // only a refusal of relative paths stops the deletion.
    ASSERT_TRUE(SetCurrentDirectoryA(s.dir.c_str()));
    ASSERT_TRUE(Files::CreateFolderTree(s / "rel"));
    EXPECT_FALSE(Files::DeleteTree("rel", true));
    // The first two characters are the drive, e.g. "C:", so this is the drive-relative "C:rel".
    EXPECT_FALSE(Files::DeleteTree(s.dir.substr(0, 2) + "rel", true));
    // A path with ".." is refused although it resolves to the scratch folder itself.
    EXPECT_FALSE(Files::DeleteTree(s / "rel\\..", true));
    // The current folder is restored before the checks, so a failed expectation cannot leave it
    // inside the scratch folder.
    SetCurrentDirectoryA(cwd);
    EXPECT_TRUE(Exists(s / "rel"));
    EXPECT_TRUE(Exists(s / "canary.txt"));
    EXPECT_TRUE(Files::DeleteTree(s / "rel", true));
}

// Junctions first (what installers meet in user profiles), then directory
// symbolic links; each kind is skipped when the system cannot make it.
TEST(FilesDelete, TreeRemovesLinksWithoutEnteringThem) {
    Scratch s("links");
    const std::string outside = s / "outside";
    Put(outside + "\\precious.txt", "keep me");
    struct Kind {
        const char* name;
        // A plain function pointer, which the lambda below converts to because it captures
        // nothing.
        bool (*make)(const std::string& link, const std::string& target);
    } kinds[] = {
        {"junction", MakeJunction},
        {"symbolic link",
         [](const std::string& link, const std::string& target) {
             return CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;
         }},
    };
    int tested = 0;
    for (const auto& k : kinds) {
        Put(s / "tree\\inner.txt", "x");
        const std::string link = s / "tree\\link";
        const bool made = k.make(link, outside);
        const DWORD a = GetFileAttributesA(link.c_str());
        // A link counts as working only if it was made, shows as a reparse point and actually
        // leads to the outside folder.
        if (!made || a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT) ||
            !Files::FileExists(link + "\\precious.txt")) {
            std::printf("note: no working %s here (made %d, attributes %lx); that kind is not checked\n", k.name,
                        int(made), static_cast<unsigned long>(a));
            // The link is removed on its own first, so the tree deletion that follows cannot reach
            // the outside folder through it.
            RemoveDirectoryA(link.c_str());
            Files::DeleteTree(s / "tree", true);
            continue;
        }
        ++tested;
        // The tree is deleted without entering the link, which the unchanged outside file confirms
        // below.
        EXPECT_TRUE(Files::DeleteTree(s / "tree", true)) << k.name;
        EXPECT_FALSE(Exists(s / "tree")) << k.name;
        EXPECT_EQ(Files::ReadWhole(outside + "\\precious.txt"), "keep me") << k.name;

        // a link handed in directly is removed itself as well
        ASSERT_TRUE(k.make(s / "direct", outside));
        EXPECT_TRUE(Files::DeleteTree(s / "direct", true)) << k.name;
        EXPECT_FALSE(Exists(s / "direct")) << k.name;
        EXPECT_EQ(Files::ReadWhole(outside + "\\precious.txt"), "keep me") << k.name;
    }
    // If neither kind could be made here, the test is reported as skipped rather than passed.
    if (tested == 0) GTEST_SKIP() << "this system makes neither junctions nor directory symbolic links";
}

// The self-delete batch deletes the program that makes it, so it is tested
// with a copy of ktestapp in tests/wine/test_self_delete.sh.

}  // namespace
