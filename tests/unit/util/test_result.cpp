// The result type, and the failures of files that carry it: what failed names
// the file, and the system's code and text are the ones of the call that
// failed, whatever happened after it.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

#include <functional>
#include <string>

#include "../setup/package_fixture.h"
#include "util/BinFile.h"
#include "util/FilesPlatform.h"
#include "util/Result.h"

namespace {

using fixture::TempDir;

#ifdef _WIN32
constexpr uint32_t kNoFile = ERROR_FILE_NOT_FOUND, kNoFolder = ERROR_PATH_NOT_FOUND, kExists = ERROR_FILE_EXISTS;
void SetLastSystemError(uint32_t code) { SetLastError(code); }
#else
constexpr uint32_t kNoFile = ENOENT, kNoFolder = ENOENT, kExists = EEXIST;
void SetLastSystemError(uint32_t code) { errno = int(code); }
#endif

TEST(ResultType, SuccessAndFailuresSayWhatAndWhy) {
    const Result ok;
    EXPECT_TRUE(ok.Ok());
    EXPECT_TRUE(static_cast<bool>(ok));
    EXPECT_EQ(ok.Text(), "");
    EXPECT_TRUE(ok.In("setup.exe").Ok());

    const Result damaged = Result::Failed("block 3: CRC mismatch");
    EXPECT_FALSE(damaged);
    EXPECT_EQ(damaged.Code(), 0u);
    EXPECT_EQ(damaged.Text(), "block 3: CRC mismatch");
    EXPECT_EQ(damaged.In("setup.exe").Text(), "setup.exe: block 3: CRC mismatch");

    const Result refused = Result::Failed("a.dat: cannot be written", 5, "Access is denied");
    EXPECT_EQ(refused.Text(), "a.dat: cannot be written (Access is denied)");
    EXPECT_EQ(refused.In("x").Code(), 5u);
    EXPECT_EQ(refused.In("x").Detail(), "Access is denied");

    const ResultOf<int> value(7), failed(refused);
    EXPECT_TRUE(value.Ok());
    EXPECT_EQ(value.Value(), 7);
    EXPECT_FALSE(failed.Ok());
    EXPECT_EQ(failed.Code(), 5u);
}

// The code and the text are taken at the failing call: a later call that
// sets another error (as closing a file or serving a window may) leaves them.
TEST(ResultType, TheSystemsReasonIsTakenAtTheCall) {
    TempDir dir;
    BinFile f;
    const Result opened = f.OpenRead(dir / "missing.bin");
    const std::string textThen = Sys::ErrorText(kNoFile);
    SetLastSystemError(kExists);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.Code(), kNoFile);
    EXPECT_EQ(opened.Detail(), textThen);
    EXPECT_FALSE(textThen.empty());
    EXPECT_NE(opened.What().find("missing.bin"), std::string::npos) << opened.What();
    EXPECT_NE(opened.What().find("cannot be opened for reading"), std::string::npos) << opened.What();
    EXPECT_EQ(Sys::LastErrorCode(), kExists);
}

TEST(ResultType, FileCallsNameTheFileAndTheCause) {
    TempDir dir;
    const std::string there = dir / "there.bin";
    {
        BinFile f;
        ASSERT_TRUE(f.Create(there));
        ASSERT_TRUE(f.Write("12345", 5));
        ASSERT_TRUE(f.Flush());
    }
    struct Case {
        const char* what;
        std::function<Result()> call;
        uint32_t code;
        const char* says;
    };
    BinFile f;
    const Case cases[] = {
        {"a file in a folder that is not there", [&] { return f.Create(dir / "no-folder/a.bin"); }, kNoFolder,
         "cannot be created"},
        {"a file that is there, created new",
         [&] { return Result(f.CreateOrAppend(there, false)); }, kExists, "cannot be created"},
        {"a read past the end", [&] {
             BinFile r;
             char buf[8];
             const Result opened = r.OpenRead(there);
             return opened ? r.ReadAt(2, buf, sizeof buf) : opened;
         }, 0, "ends before byte 10"},
        {"a write with no file open", [&] { return BinFile().Write("x", 1); }, 0, "no file is open"},
        // the failure names the file in the way, not the folder asked for
        {"a folder below a file", [&] { return Files::CreateFolderTree(dir / "there.bin/sub"); },
#ifdef _WIN32
         ERROR_ALREADY_EXISTS,
#else
         EEXIST,
#endif
         "there.bin: the folder cannot be created"},
    };
    for (const Case& c : cases) {
        const Result r = c.call();
        EXPECT_FALSE(r.Ok()) << c.what;
        EXPECT_EQ(r.Code(), c.code) << c.what << ": " << r.Text();
        EXPECT_NE(r.What().find(c.says), std::string::npos) << c.what << ": " << r.Text();
        EXPECT_EQ(r.Detail().empty(), c.code == 0) << c.what << ": " << r.Text();
    }
    // a file this run may go on with is appended to
    const ResultOf<BinFile::Opened> appending = f.CreateOrAppend(there, true);
    ASSERT_TRUE(appending) << appending.Text();
    EXPECT_EQ(appending.Value(), BinFile::Opened::Appending);
}

#ifndef _WIN32
// A full disk shows as the write or the flush that failed, with the
// system's reason, not as a short file.
TEST(ResultType, AFullDiskIsTheWritesOwnFailure) {
    BinFile f;
    if (!f.Create("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const std::string block(1 << 20, 'k');
    Result r = f.Write(block.data(), block.size());
    if (r) r = f.Flush();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.Code(), uint32_t(ENOSPC));
    EXPECT_EQ(r.Text(), "/dev/full: cannot be written (" + std::string(std::strerror(ENOSPC)) + ")");
}
#endif

}  // namespace
