// Extraction of hand-made packages: files, dates, progress, volumes, the
// auto-update copy, and damaged or hostile packages.
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include <map>

#include "package_fixture.h"
#include "setup/PackageFormat.h"
#include "setup/SetupRun.h"
#include "setup/PackageInfo.h"
#include "setup/UnPack.h"
#include "util/FilesPlatform.h"
#include "util/Sha256.h"

namespace {

using namespace fixture;

// Records what extraction asked of its window.
struct RecordingHost : ExtractHost {
    std::vector<uint32_t> ranges;
    int steps = 0;
    std::vector<std::string> prompts, errors;
    std::function<bool(int)> answer = [](int) { return false; };  // Cancel
    std::function<void(int)> beforeAnswer;
    std::function<bool()> closeRequested = [] { return false; };
    int autoPlay = 0;
    int pumps = 0;
    std::vector<std::string> captions;
    void ProgressRange(uint32_t max) override { ranges.push_back(max); }
    void ProgressStep() override { ++steps; }
    void Pump() override { ++pumps; }
    void Wait(uint32_t) override {}
    bool CloseRequested() override { return closeRequested(); }
    bool ConfirmOkCancel(const std::string& caption, const std::string& text, int, const std::string&) override {
        prompts.push_back(caption + ": " + text);
        if (beforeAnswer) beforeAnswer(int(prompts.size()));
        return answer(int(prompts.size()));
    }
    void ShowError(const std::string& caption, const std::string& text, int, const std::string&) override {
        captions.push_back(caption);
        errors.push_back(text);
    }
    void SuppressAutoPlay() override { ++autoPlay; }
    void EjectCD(const std::string&) override {}
};

// DOS date-time of 2021-06-15 13:45:30
constexpr uint32_t kDos = (uint32_t(2021 - 1980) << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 15u;

std::string Data(size_t n, int seed) {
    std::string s(n, '\0');
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 23);
    }
    return s;
}

struct Extracted {
    ExtractResult result;
    RecordingHost host;
};

ExtractResult Extract(const std::string& firstVolume, const std::string& target, RecordingHost& host,
                      const std::string& agent = "", bool forcePrompt = false) {
    ExtractInputs in;
    in.firstVolume = firstVolume;
    in.targetFolder = target;
    in.agentName = agent;
    in.forcePrompt = forcePrompt;
    return ExtractPackage(in, host);
}

class ExtractionTest : public ::testing::Test {
protected:
    void SetUp() override { ResetFailedWriteCount(); }
    TempDir dir;
};

TEST_F(ExtractionTest, WritesFilesDatesAndEngineEntry) {
    const std::string big = Data(300000, 1);
    Trailer t;
    t.filesCount = 5;
    const std::string pkg = MakePackage(
        {
            CompressedFileBlock("|readme.txt|" + std::to_string(kDos) + "|", "hello, world\r\n"),
            StoredFileBlock("|stored.bin|0|", Data(5000, 2)),
            CompressedFileBlock("|empty.dat|" + std::to_string(kDos) + "|", ""),
            // a file split over three blocks, compressed and stored
            CompressedFileBlock("|big.bin|" + std::to_string(kDos) + "|", big.substr(0, 100000)),
            StoredFileBlock("|big.bin|" + std::to_string(kDos) + "|", big.substr(100000, 100000)),
            CompressedFileBlock("|big.bin|" + std::to_string(kDos) + "|", big.substr(200000)),
            CompressedFileBlock("|Engine.exe* /X|0|", "MZ engine"),
            Block(""),                         // L = 0: nothing
            StoredBlock("no separator here"),  // header-less: skipped
        },
        t);
    Write(dir.path / "setup.exe", pkg);
    RecordingHost host;
    const ExtractResult r = Extract(dir / "setup.exe", dir / "out", host);

    EXPECT_TRUE(r.checksumOk);
    EXPECT_TRUE(r.damage.Ok()) << r.damage.Text();
    EXPECT_EQ(r.engineEntry, "Engine.exe* /X");
    EXPECT_EQ(Read(dir.path / "out" / "readme.txt"), "hello, world\r\n");
    EXPECT_EQ(Read(dir.path / "out" / "stored.bin"), Data(5000, 2));
    EXPECT_TRUE(fs::exists(dir.path / "out" / "empty.dat"));
    EXPECT_EQ(fs::file_size(dir.path / "out" / "empty.dat"), 0u);
    EXPECT_EQ(Read(dir.path / "out" / "big.bin"), big);
    EXPECT_EQ(Read(dir.path / "out" / "Engine.exe"), "MZ engine");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "out"), fs::directory_iterator()), 5);
    EXPECT_EQ(Files::FileDosTime(dir / "out/readme.txt"), kDos);
    EXPECT_EQ(Files::FileDosTime(dir / "out/big.bin"), kDos);
    // range 0, then the file count; one step per file, the split file once
    EXPECT_EQ(host.ranges, (std::vector<uint32_t>{0, 5}));
    EXPECT_EQ(host.steps, 5);
    EXPECT_TRUE(host.prompts.empty());
    EXPECT_TRUE(host.errors.empty());
}

// A file that is there before extraction (planted by another program) is
// never written into: the write fails, the planted bytes stay as they were,
// and no engine runs. Blocks that continue a file this run created still
// append to it.
TEST_F(ExtractionTest, ExistingFilesAreNeverWrittenInto) {
    const std::string big = Data(200000, 3);
    Trailer t;
    t.filesCount = 3;
    const std::string pkg = MakePackage(
        {
            CompressedFileBlock("|Big.bin|0|", big.substr(0, 100000)),
            StoredFileBlock("|Big.bin|0|", big.substr(100000)),
            CompressedFileBlock("|planted.dll|0|", "the package's bytes"),
            CompressedFileBlock("|Engine.exe*|0|", "MZ engine"),
        },
        t);
    Write(dir.path / "setup.exe", pkg);
    fs::create_directories(dir.path / "out");
    Write(dir.path / "out" / "planted.dll", "planted");
    RecordingHost host;
    const ExtractResult r = Extract(dir / "setup.exe", dir / "out", host);
    EXPECT_EQ(Read(dir.path / "out" / "planted.dll"), "planted");
    EXPECT_EQ(r.failedWrites, 1u);
    EXPECT_EQ(r.engineEntry, "");
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("planted.dll"), std::string::npos) << host.errors[0];
    EXPECT_TRUE(Read(dir.path / "out" / "Big.bin") == big) << "the continued file differs";
}

// The box names the cause of the call that failed, even when serving the
// window afterwards (progress, the message queue) left another last error.
TEST_F(ExtractionTest, AFailedWriteNamesItsOwnCause) {
    Trailer t;
    t.filesCount = 2;
    const std::string pkg = MakePackage(
        {CompressedFileBlock("|planted.dll|0|", "the package's bytes"), CompressedFileBlock("|Engine.exe*|0|", "MZ")},
        t);
    Write(dir.path / "setup.exe", pkg);
    fs::create_directories(dir.path / "out");
    Write(dir.path / "out" / "planted.dll", "planted");
    struct NoisyHost : RecordingHost {
        void ProgressStep() override { errno = ENOSPC; }
        void Pump() override { errno = ENOSPC; }
    } host;
    Extract(dir / "setup.exe", dir / "out", host);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find(std::strerror(EEXIST)), std::string::npos) << host.errors[0];
    EXPECT_EQ(host.errors[0].find(std::strerror(ENOSPC)), std::string::npos) << host.errors[0];
}

// The engine entry is item 0 of the last file header whose name item carries
// a "*": never the whole header, never a "*" in another item.
TEST_F(ExtractionTest, EngineIsTheNameItemOfTheLastStarredName) {
    struct Case {
        const char* what;
        std::vector<std::string> headers;  // one block each, data "f<index>"
        const char* engine;
    };
    const Case cases[] = {
        {"the later of two starred names", {"|First.exe*|0|", "|Second.exe* /a /b|0|"}, "Second.exe* /a /b"},
        {"the name item, not the whole header", {"|Setup.exe* /q|0|more*text|"}, "Setup.exe* /q"},
        {"a later star outside the name item is no engine", {"|First.exe* /z|0|", "|b.txt|0|Other.exe*|"},
         "First.exe* /z"},
        {"a star only outside the name item", {"|a.txt|0|x*|"}, ""},
    };
    for (const Case& c : cases) {
        TempDir d;
        std::vector<std::string> blocks;
        for (size_t i = 0; i < c.headers.size(); ++i)
            blocks.push_back(CompressedFileBlock(c.headers[i], "f" + std::to_string(i)));
        Write(d.path / "s.exe", MakePackage(blocks));
        RecordingHost host;
        const ExtractResult r = Extract(d / "s.exe", d / "out", host);
        EXPECT_TRUE(r.checksumOk) << c.what << ": " << r.damage.Text();
        EXPECT_EQ(r.engineEntry, c.engine) << c.what;
        // every file is written under the name before its "*"
        for (size_t i = 0; i < c.headers.size(); ++i) {
            std::string name = c.headers[i].substr(1, c.headers[i].find('|', 1) - 1);
            name = name.substr(0, name.find('*'));
            EXPECT_EQ(Read(d.path / "out" / name), "f" + std::to_string(i)) << c.what << ": " << name;
        }
    }
}

TEST_F(ExtractionTest, BlockLoopEndsWhenOnlyTheTrailerRemains) {
    // 74 bytes of trailer behind the last block: the loop ends exactly there
    Write(dir.path / "s.exe", MakePackage({StoredFileBlock("|a.txt|0|", "x")}));
    RecordingHost host;
    const ExtractResult r = Extract(dir / "s.exe", dir / "out", host);
    EXPECT_TRUE(r.checksumOk);
    EXPECT_TRUE(r.damage.Ok()) << r.damage.Text();
    EXPECT_EQ(Read(dir.path / "out" / "a.txt"), "x");
}

TEST_F(ExtractionTest, BlockLoopEndsWhereALongerTrailerBegins) {
    // a 90-byte trailer: its first bytes are not a block length
    Trailer t;
    t.length = 90;
    std::string file = Image();
    t.payloadStart = uint32_t(file.size());
    file += Block("\x02") + Block("|a|b|c|d|e|") + CompressedFileBlock("|a.txt|0|", "long trailer") +
            CompressedFileBlock("|Engine.exe*|0|", "e");
    const std::string tb = t.Bytes();
    file += tb.substr(0, 70) + std::string(16, 'z') + U32(90);
    StampLength(file);
    Write(dir.path / "s.exe", file);
    RecordingHost host;
    const ExtractResult r = Extract(dir / "s.exe", dir / "out", host);
    EXPECT_TRUE(r.checksumOk) << r.damage.Text();
    EXPECT_TRUE(r.damage.Ok()) << r.damage.Text();
    EXPECT_EQ(r.engineEntry, "Engine.exe*");
    EXPECT_EQ(Read(dir.path / "out" / "a.txt"), "long trailer");
    EXPECT_TRUE(VerifyPackage(dir / "s.exe").ok);
}

TEST_F(ExtractionTest, MissingFirstVolumeFailsTheCheck) {
    RecordingHost host;
    const ExtractResult r = Extract(dir / "none.exe", dir / "out", host);
    EXPECT_FALSE(r.checksumOk);
    EXPECT_EQ(r.engineEntry, "");
    EXPECT_FALSE(fs::exists(dir.path / "out"));
}

TEST_F(ExtractionTest, WrongChecksumStopsBeforeAnyFile) {
    Trailer t;
    t.checksum = 77;
    Write(dir.path / "s.exe", MakePackage({StoredFileBlock("|a.txt|0|", "x")}, t));
    RecordingHost host;
    const ExtractResult r = Extract(dir / "s.exe", dir / "out", host);
    EXPECT_FALSE(r.checksumOk);
    EXPECT_FALSE(fs::exists(dir.path / "out" / "a.txt"));
}

// The package record of a volume 1 that binds the given later volumes by
// their SHA-256 (none: a record of a build before volumes were bound).
std::string BindingRecord(const std::vector<std::string>& later) {
    std::string record = "|http:|info.ini|.exe|token|0|";
    if (later.empty()) return record;
    record += Package::kVolumeDigestsKey;
    for (size_t k = 0; k < later.size(); ++k) record += (k ? "," : "") + Sha256::Hex(later[k]);
    return record + "|";
}

// Three volumes: the first a program file (or a ".001" file), the later ones
// bare block files with their own trailers; big.bin continues across them.
// The first volume's record carries the digests of the later ones.
struct Volumes {
    std::string first, second, third, big = Data(200000, 9);
    Trailer t1;
    explicit Volumes(uint32_t files = 3) {
        t1.flags = Package::kFlagMoreVolumes;
        t1.filesCount = files;
        Trailer t2 = t1;
        t2.payloadStart = 0;
        second = CompressedFileBlock("|big.bin|0|", big.substr(50000, 100000)) + t2.Bytes();
        Trailer t3 = t2;
        t3.flags = 0;
        third = StoredFileBlock("|big.bin|0|", big.substr(150000)) +
                CompressedFileBlock("|Engine.exe*|0|", "engine") + t3.Bytes();
        first = First(BindingRecord({second, third}));
    }
    // Volume 1 with another package record.
    std::string First(const std::string& record) const {
        return MakePackage({CompressedFileBlock("|one.txt|0|", "first volume"),
                            CompressedFileBlock("|big.bin|0|", big.substr(0, 50000))},
                           t1, std::string(1, '\x02'), record);
    }
};

std::string Prompt(int disk) {
    return "Attention: Please insert <B>DISK #" + std::to_string(disk) + "</B> and press OK to continue";
}

// Volumes found next to the first one or asked for: one row per way a set
// of volumes arrives.
TEST_F(ExtractionTest, VolumesAndDiskPrompts) {
    struct Case {
        const char* what;
        const char* first;            // the first volume's name; later ones add ".002", ".003" or replace ".001"
        std::vector<int> present;     // later volumes there from the start
        bool forcePrompt;
        bool ok;                      // the answer to every prompt: OK or Cancel
        int insertThirdAtPrompt;      // volume 3 appears while this prompt is open (0: never)
        std::vector<std::string> prompts;
        bool cancelled;
        int steps, autoPlay;          // one step per file and one per volume change
    };
    const Case cases[] = {
        {"three volumes named after the program file", "setup.exe", {2, 3}, false, true, 0, {}, false, 3 + 2, 2},
        {"a .001 file, disk 3 inserted at the second prompt", "pkg.001", {2}, false, true, 2,
         {Prompt(3), Prompt(3)}, false, 3 + 2, 2},
        {"disk prompt cancelled", "setup.exe", {}, false, false, 0, {Prompt(2)}, true, 2 + 1, 1},
        {"forced prompt with every volume there", "setup.exe", {2, 3}, true, true, 0, {Prompt(2), Prompt(3)},
         false, 3 + 2, 2},
    };
    const Volumes v;
    for (const Case& c : cases) {
        TempDir d;
        const std::string first = d / c.first;
        const std::string base = std::string(c.first).rfind(".001") != std::string::npos
                                     ? first.substr(0, first.size() - 4)
                                     : first;
        const auto volume = [&](int j) { return base + ".00" + std::to_string(j); };
        Write(first, v.first);
        for (int j : c.present) Write(volume(j), j == 2 ? v.second : v.third);
        RecordingHost host;
        host.beforeAnswer = [&](int n) {
            if (n == c.insertThirdAtPrompt) Write(volume(3), v.third);
        };
        host.answer = [&](int) { return c.ok; };
        const ExtractResult r = Extract(first, d / "out", host, "", c.forcePrompt);
        EXPECT_EQ(host.prompts, c.prompts) << c.what;
        EXPECT_EQ(r.cancelled, c.cancelled) << c.what;
        EXPECT_EQ(host.steps, c.steps) << c.what;
        EXPECT_EQ(host.autoPlay, c.autoPlay) << c.what;
        EXPECT_EQ(Read(d.path / "out" / "one.txt"), "first volume") << c.what;
        if (c.cancelled) {
            EXPECT_EQ(r.engineEntry, "") << c.what;
        } else {
            EXPECT_TRUE(r.checksumOk) << c.what << ": " << r.damage.Text();
            EXPECT_EQ(r.engineEntry, "Engine.exe*") << c.what;
            EXPECT_EQ(Read(d.path / "out" / "big.bin"), v.big) << c.what;
        }
    }
}

// With no one at the screen nothing is asked: every volume there extracts
// (even where the setting asks to prompt for each disk), and a missing one
// is an incomplete set, reported as damage with no engine.
TEST_F(ExtractionTest, UnattendedRunNeverAsksForADisk) {
    const Volumes v;
    struct Case {
        const char* what;
        std::vector<int> present;
        bool forcePrompt;
        bool complete;
    };
    const Case cases[] = {
        {"every volume there, prompts forced", {2, 3}, true, true},
        {"volume 3 missing", {2}, false, false},
        {"volume 2 missing, prompts forced", {}, true, false},
    };
    for (const Case& c : cases) {
        TempDir d;
        const std::string first = d / "setup.exe";
        Write(first, v.first);
        for (int j : c.present) Write(first + ".00" + std::to_string(j), j == 2 ? v.second : v.third);
        RecordingHost host;
        host.answer = [](int) { return true; };
        ExtractInputs in;
        in.firstVolume = first;
        in.targetFolder = d / "out";
        in.forcePrompt = c.forcePrompt;
        in.unattended = true;
        const ExtractResult r = ExtractPackage(in, host);
        EXPECT_TRUE(host.prompts.empty()) << c.what;
        EXPECT_FALSE(r.cancelled) << c.what;
        EXPECT_EQ(r.checksumOk, c.complete) << c.what << ": " << r.damage.Text();
        if (c.complete) {
            EXPECT_EQ(r.engineEntry, "Engine.exe*") << c.what;
            EXPECT_EQ(Read(d.path / "out" / "big.bin"), v.big) << c.what;
        } else {
            EXPECT_EQ(r.engineEntry, "") << c.what;
            EXPECT_NE(r.damage.Text().find("is missing"), std::string::npos) << c.what << ": " << r.damage.Text();
        }
    }
}

// A later volume is there only because the one before says so: when it is cut
// short, unreadable or not a volume, the set is incomplete.
TEST_F(ExtractionTest, DamagedLaterVolumeIsDamageNotTheEndOfTheSet) {
    Volumes v;
    struct Case {
        const char* what;
        std::string second;  // empty: a folder stands where volume 2 should be
    };
    const Case cases[] = {
        {"cut short", v.second.substr(0, v.second.size() - 100)},
        {"cut inside the trailer", v.second.substr(0, v.second.size() - 10)},
        {"not a volume", std::string(4000, 'x')},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        TempDir d;
        Write(d.path / "setup.exe", v.first);
        Write(d.path / "setup.exe.002", c.second);
        Write(d.path / "setup.exe.003", v.third);
        RecordingHost host;
        host.answer = [](int) { return true; };
        const ExtractResult r = Extract(d / "setup.exe", d / "out", host);
        EXPECT_FALSE(r.checksumOk) << c.what;
        EXPECT_FALSE(r.cancelled) << c.what;
        EXPECT_EQ(r.engineEntry, "") << c.what;
        EXPECT_NE(r.damage.Text().find("setup.exe.002"), std::string::npos) << c.what << ": " << r.damage.Text();
        const VerifyReport vr = VerifyPackage(d / "setup.exe");
        EXPECT_FALSE(vr.ok) << c.what;
        EXPECT_NE(vr.message.find("setup.exe.002"), std::string::npos) << c.what << ": " << vr.message;
    }
}

// A later volume is used only when it is, byte for byte, the file whose
// SHA-256 the first volume's record carries: a volume rewritten into another
// well-formed one (its own trailer, blocks that inflate), or one the record
// has no digest for, is damage before any file of it is written.
TEST_F(ExtractionTest, LaterVolumesAreBoundByTheFirstVolumesDigests) {
    const Volumes v;
    // volume 2 rewritten: a file of its own, an engine, and more for big.bin
    Trailer t2;
    t2.flags = Package::kFlagMoreVolumes;
    t2.filesCount = 3;
    const std::string rewritten = CompressedFileBlock("|planted.exe*|0|", "not the publisher's") +
                                  CompressedFileBlock("|big.bin|0|", "appended") + t2.Bytes();
    struct Case {
        const char* what;
        std::string first, second;
        const char* damage;  // "" when the set is whole
    };
    const Case cases[] = {
        {"every volume as the record binds it", v.first, v.second, ""},
        {"volume 2 rewritten", v.first, rewritten,
         "volume 2 (setup.exe.002) does not match the digest its first volume carries"},
        {"a record without digests: volumes of a build before binding", v.First(BindingRecord({})), v.second,
         "volume 2 (setup.exe.002) is not bound to its first volume"},
        {"a record with no digest for volume 3", v.First(BindingRecord({v.second})), v.second,
         "volume 3 (setup.exe.003) has no digest in its first volume"},
    };
    for (const Case& c : cases) {
        TempDir d;
        Write(d.path / "setup.exe", c.first);
        Write(d.path / "setup.exe.002", c.second);
        Write(d.path / "setup.exe.003", v.third);
        RecordingHost host;
        const ExtractResult r = Extract(d / "setup.exe", d / "out", host);
        const VerifyReport vr = VerifyPackage(d / "setup.exe");
        if (!*c.damage) {
            EXPECT_TRUE(r.checksumOk) << c.what << ": " << r.damage.Text();
            EXPECT_EQ(r.engineEntry, "Engine.exe*") << c.what;
            EXPECT_EQ(Read(d.path / "out" / "big.bin"), v.big) << c.what;
            EXPECT_TRUE(vr.ok) << c.what << ": " << vr.message;
            continue;
        }
        EXPECT_FALSE(r.checksumOk) << c.what;
        EXPECT_EQ(r.engineEntry, "") << c.what;
        EXPECT_NE(r.damage.Text().find(c.damage), std::string::npos) << c.what << ": " << r.damage.Text();
        // nothing of the refused volume reached the folder: no file of its
        // own, and the file it continues holds only what the volumes before it gave
        EXPECT_FALSE(fs::exists(d.path / "out" / "planted.exe")) << c.what;
        const std::string big = Read(d.path / "out" / "big.bin");
        EXPECT_TRUE(big == v.big.substr(0, big.size()) && big.size() < v.big.size()) << c.what;
        EXPECT_FALSE(vr.ok) << c.what;
        EXPECT_NE(vr.message.find(c.damage), std::string::npos) << c.what << ": " << vr.message;
    }
}

// A spanned set's first-disk program (the Y_ copy that runs it) binds every
// volume from its ".001" on: the file handed to it as volume 1 is used only
// when it is the one the program's own record names.
TEST_F(ExtractionTest, FirstDiskProgramBindsItsFirstVolumeToo) {
    const Volumes v;
    const std::string volume1 = v.first;
    auto firstDisk = [&](const std::vector<std::string>& all, uint16_t number, uint8_t flags) {
        Trailer t;
        t.flags = flags;
        t.filesCount = 3;
        std::string program = MakePackage({}, t, std::string(1, '\x02'), BindingRecord(all));
        program[program.size() - 74 + 21] = char(number);  // the trailer's volume number
        return program;
    };
    struct Case {
        const char* what;
        std::string program, volume1;
        const char* damage;
    };
    const Case cases[] = {
        {"the volumes its record names", firstDisk({volume1, v.second, v.third}, 0, Package::kFlagSpanned), volume1, ""},
        {"another .001", firstDisk({volume1, v.second, v.third}, 0, Package::kFlagSpanned),
         v.First(BindingRecord({v.second, v.third}) + "another item|"), "volume 1 (cd.exe.001) does not match the digest the first-disk program carries"},
        {"a program that is not a first-disk program", firstDisk({volume1, v.second, v.third}, 1, 0), volume1,
         "volume 1 (cd.exe.001) is not bound"},
        {"a first-disk program without digests", firstDisk({}, 0, Package::kFlagSpanned), volume1,
         "volume 1 (cd.exe.001) is not bound"},
    };
    for (const Case& c : cases) {
        TempDir d;
        Write(d.path / "Y_cd.exe", c.program);
        Write(d.path / "cd.exe.001", c.volume1);
        Write(d.path / "cd.exe.002", v.second);
        Write(d.path / "cd.exe.003", v.third);
        RecordingHost host;
        ExtractInputs in;
        in.firstVolume = d / "cd.exe.001";
        in.boundBy = d / "Y_cd.exe";
        in.targetFolder = d / "out";
        const ExtractResult r = ExtractPackage(in, host);
        if (!*c.damage) {
            EXPECT_TRUE(r.checksumOk) << c.what << ": " << r.damage.Text();
            EXPECT_EQ(Read(d.path / "out" / "big.bin"), v.big) << c.what;
            continue;
        }
        EXPECT_FALSE(r.checksumOk) << c.what;
        EXPECT_EQ(r.engineEntry, "") << c.what;
        EXPECT_NE(r.damage.Text().find(c.damage), std::string::npos) << c.what << ": " << r.damage.Text();
        EXPECT_FALSE(fs::exists(d.path / "out" / "one.txt")) << c.what;
    }
}

TEST_F(ExtractionTest, ProgramFileCutShortIsDamage) {
    // an interrupted download: the stamp points past the end of the file
    const std::string pkg = MakePackage({CompressedFileBlock("|Engine.exe*|0|", Data(20000, 4))});
    Write(dir.path / "s.exe", pkg.substr(0, pkg.size() / 2));
    RecordingHost host;
    const ExtractResult r = Extract(dir / "s.exe", dir / "out", host);
    EXPECT_FALSE(r.checksumOk);
    EXPECT_EQ(r.engineEntry, "");
    EXPECT_NE(r.damage.Text().find("cut short"), std::string::npos) << r.damage.Text();
    EXPECT_FALSE(VerifyPackage(dir / "s.exe").ok);
}

TEST_F(ExtractionTest, CloseRequestStopsExtractionAndRemovesTheHalfFile) {
    const std::string big = Data(3000000, 5);
    Write(dir.path / "s.exe", MakePackage({CompressedFileBlock("|first.txt|0|", "one"),
                                           StoredFileBlock("|big.bin|0|", big),
                                           CompressedFileBlock("|Engine.exe*|0|", "e")}));
    RecordingHost host;
    // the user closes the window while big.bin is being written
    host.closeRequested = [&] { return host.pumps > 8; };
    const ExtractResult r = Extract(dir / "s.exe", dir / "out", host);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.checksumOk);  // not damage: the user's choice
    EXPECT_EQ(r.engineEntry, "");
    EXPECT_EQ(Read(dir.path / "out" / "first.txt"), "one");
    EXPECT_FALSE(fs::exists(dir.path / "out" / "big.bin"));
    EXPECT_FALSE(fs::exists(dir.path / "out" / "Engine.exe"));
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(ExtractionTest, AutoUpdateCopyIsTheImageAndHeadersMarkedAsAgent) {
    Trailer t;
    t.createAgent = 1;
    t.filesCount = 1;
    const std::string pkg = MakePackage({CompressedFileBlock("|a.txt|0|", "a")}, t, "\x02",
                                        "|http://u/|info.ini|Agent.exe|tok|0|");
    Write(dir.path / "Setup.EXE", pkg);
    RecordingHost host;
    Extract(dir / "Setup.EXE", dir / "out", host, "Agent.exe");
    const std::string copy = Read(dir.path / "out" / "Agent.exe");
    const size_t headerEnd = 0x400 + 4 + 1 + 4 + std::string("|http://u/|info.ini|Agent.exe|tok|0|").size();
    ASSERT_EQ(copy.size(), headerEnd + 74);
    std::string expectedImage = pkg.substr(0, headerEnd);
    Put32(expectedImage, 0xF8, 0);
    Put32(expectedImage, 0xFC, 0);
    EXPECT_EQ(copy.substr(0, headerEnd), expectedImage);
    PackageInfo info(dir / "out/Agent.exe");
    EXPECT_TRUE(info.HasPackage());
    EXPECT_TRUE(info.IsAgent());
    EXPECT_EQ(info.AgentName(), "Agent.exe");
    EXPECT_EQ(info.Trailer().length, 74u);
    // only from a program file or its ".001" volume
    Write(dir.path / "setup.bin", pkg);
    Extract(dir / "setup.bin", dir / "out2", host, "Agent.exe");
    EXPECT_FALSE(fs::exists(dir.path / "out2" / "Agent.exe"));
}

// --- damaged and hostile packages -------------------------------------------------

TEST_F(ExtractionTest, DamagedPackagesFailTheCheckAndStartNoEngine) {
    std::string corrupt = Deflate(FileContent("|a.bin|0|", Data(100000, 3)));
    for (size_t i = 40; i < 80; ++i) corrupt[i] = char(corrupt[i] ^ 0x5A);
    const std::string truncatedStream = Deflate(FileContent("|a.bin|0|", Data(100000, 3))).substr(0, 500);
    struct Case {
        const char* what;
        std::string package;
        const char* damage;
    };
    std::string runsPast = MakePackage({CompressedFileBlock("|Engine.exe*|0|", "e"), U32(100000) + "short"});
    std::string mostNegative = MakePackage({CompressedFileBlock("|Engine.exe*|0|", "e"), U32(0x80000000u) + "x"});
    // the trailer claims a longer file than there is: a short read
    const Case cases[] = {
        {"corrupt zlib stream", MakePackage({CompressedFileBlock("|Engine.exe*|0|", "e"), Block(corrupt)}), "zlib"},
        {"stream cut short", MakePackage({CompressedFileBlock("|Engine.exe*|0|", "e"), Block(truncatedStream)}),
         "zlib"},
        {"block length past the trailer", runsPast, "runs past"},
        {"most negative block length", mostNegative, "runs past"},
        // a file header past 64 KiB: its file cannot be placed
        {"overlong file header, compressed",
         MakePackage({CompressedFileBlock("|Engine.exe*|0|", "e"),
                      CompressedFileBlock("|a.bin|0|" + std::string(70000, 'x') + "|", "data")}),
         "file header longer than 65536 bytes"},
        {"overlong file header, stored",
         MakePackage({CompressedFileBlock("|Engine.exe*|0|", "e"),
                      StoredFileBlock("|a.bin|0|" + std::string(70000, 'x') + "|", "data")}),
         "file header longer than 65536 bytes"},
        {"overlong file header without its end",
         MakePackage({CompressedFileBlock("|Engine.exe*|0|", "e"), StoredBlock("|a.bin|0|" + std::string(70000, 'x'))}),
         "file header longer than 65536 bytes"},
    };
    for (const auto& c : cases) {
        TempDir d;
        Write(d.path / "s.exe", c.package);
        RecordingHost host;
        const ExtractResult r = Extract(d / "s.exe", d / "out", host);
        EXPECT_FALSE(r.checksumOk) << c.what;
        EXPECT_EQ(r.engineEntry, "") << c.what;
        EXPECT_NE(r.damage.Text().find(c.damage), std::string::npos) << c.what << ": " << r.damage.Text();
        EXPECT_NE(r.damage.Text().find("block 4"), std::string::npos) << c.what << ": " << r.damage.Text();
        // the damaged block's file is not left behind as if it were whole
        EXPECT_FALSE(fs::exists(d.path / "out" / "a.bin")) << c.what;
        const VerifyReport v = VerifyPackage(d / "s.exe");
        EXPECT_FALSE(v.ok) << c.what;
        EXPECT_EQ(v.message, r.damage.Text()) << c.what;
    }
}

// The longest file header read is 65536 bytes; one byte more is damage, so
// the stub ends with the damaged-package code and starts nothing.
TEST_F(ExtractionTest, FileHeaderOf64KiBIsReadAndOneByteMoreIsDamage) {
    const auto header = [](size_t size) {
        const std::string start = "|a.txt|0|";
        return start + std::string(size - start.size() - 1, 'x') + "|";
    };
    ASSERT_EQ(header(65536).size(), 65536u);
    Write(dir.path / "ok.exe", MakePackage({CompressedFileBlock(header(65536), "kept"),
                                            CompressedFileBlock("|Engine.exe*|0|", "e")}));
    RecordingHost host;
    ExtractResult r = Extract(dir / "ok.exe", dir / "out", host);
    EXPECT_TRUE(r.checksumOk) << r.damage.Text();
    EXPECT_EQ(r.engineEntry, "Engine.exe*");
    EXPECT_EQ(Read(dir.path / "out" / "a.txt"), "kept");
    EXPECT_TRUE(VerifyPackage(dir / "ok.exe").ok);

    Write(dir.path / "long.exe", MakePackage({CompressedFileBlock(header(65537), "dropped"),
                                              CompressedFileBlock("|Engine.exe*|0|", "e")}));
    RecordingHost host2;
    r = Extract(dir / "long.exe", dir / "out2", host2);
    EXPECT_FALSE(r.checksumOk);
    EXPECT_EQ(r.engineEntry, "");
    EXPECT_EQ(r.damage.Text(), dir / "long.exe" + ": block 3 at offset 1062: file header longer than 65536 bytes");
    EXPECT_EQ(Setup::ExitCodeFor(Setup::EndOfExtraction(r), 0), 1620);
    EXPECT_FALSE(fs::exists(dir.path / "out2" / "a.txt"));
    EXPECT_FALSE(fs::exists(dir.path / "out2" / "Engine.exe"));
    const VerifyReport v = VerifyPackage(dir / "long.exe");
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(v.message, r.damage.Text());
}

// Names that cannot stay inside the target folder: rooted, a drive, a
// parent, a device, nothing but dots and blanks, a character Windows refuses.
const char* const kRefusedNames[] = {
    "..\\evil.txt", "../evil.txt", "sub\\..\\..\\evil.txt", "C:\\evil.txt", "C:evil.txt",
    "\\\\server\\share\\evil.txt", "\\evil.txt", "/tmp/evil.txt", "a:stream", "CON",
    "nul.txt", "com1", "...", ". .", ".. \\x", "x\\..", "x\\\\y", "a\\", "", "CON. ",
    "CON .txt", "sub\\Aux .log", "lpt0.dat"};

TEST(EntryNames, WrittenAsWindowsWritesThemOrRefused) {
    // trailing blanks and dots go, as Windows drops them; a part of nothing
    // else is refused
    const std::pair<const char*, const char*> kept[] = {
        {"a.txt", "a.txt"},           {"sub\\b.txt", "sub\\b.txt"}, {"sub/c.txt", "sub\\c.txt"},
        {"..a", "..a"},               {"a..b", "a..b"},             {"Console\\x.txt", "Console\\x.txt"},
        {"trail. ", "trail"},         {"Engine.exe ", "Engine.exe"}, {"dots...\\x", "dots\\x"},
        {"readme.", "readme"},
    };
    for (const auto& k : kept) EXPECT_EQ(SafeEntryName(k.first), k.second) << k.first;
    for (const char* r : kRefusedNames) EXPECT_EQ(SafeEntryName(r), "") << r;

    // Shift-JIS: the character 95 5C ends in the byte of "\", and 81 7C in
    // that of "|"; both are whole characters of a valid name
    const LeadByteTest sjis = [](unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); };
    EXPECT_EQ(SafeEntryName("\x95\x5C", sjis), "\x95\x5C");
    EXPECT_EQ(SafeEntryName("dir\x95\x5C\\file\x81\x7C.txt", sjis), "dir\x95\x5C\\file\x81\x7C.txt");
    EXPECT_EQ(SafeEntryName("\x95\x5C..\\evil", sjis), "\x95\x5C\\evil");
    EXPECT_EQ(SafeEntryName("\x95\x5C\\..\\..\\evil", sjis), "");
    // without the code page, the same bytes end in a separator
    EXPECT_EQ(SafeEntryName("\x95\x5C", [](unsigned char) { return false; }), "");
}

TEST_F(ExtractionTest, EngineNameIsTrimmedAndTakenOnlyFromTheNameItem) {
    Write(dir.path / "s.exe", MakePackage({CompressedFileBlock("|Engine.exe * /X|0|", "engine"),
                                           CompressedFileBlock("|data.txt.|0|", "data")}));
    RecordingHost host;
    ExtractResult r = Extract(dir / "s.exe", dir / "out", host);
    EXPECT_EQ(r.failedWrites, 0u);
    EXPECT_EQ(r.engineEntry, "Engine.exe * /X");
    EXPECT_EQ(Read(dir.path / "out" / "Engine.exe"), "engine");
    EXPECT_EQ(Read(dir.path / "out" / "data.txt"), "data");
    EXPECT_TRUE(VerifyPackage(dir / "s.exe").ok);

    // a "*" in another item names no engine, and verify says so
    TempDir d;
    Write(d.path / "s.exe", MakePackage({CompressedFileBlock("|a.txt|0|..\\..\\..\\Windows\\notepad.exe*|", "a")}));
    RecordingHost host2;
    r = Extract(d / "s.exe", d / "out", host2);
    EXPECT_EQ(r.engineEntry, "");
    EXPECT_EQ(Read(d.path / "out" / "a.txt"), "a");
    const VerifyReport v = VerifyPackage(d / "s.exe");
    EXPECT_FALSE(v.ok);
    EXPECT_NE(v.message.find("engine mark outside"), std::string::npos) << v.message;
}

TEST(AgentCopy, WholeStampClearedAndMarkedAsAgent) {
    std::string image = Image();
    Put32(image, 0xF8, 1);  // a first volume of 4 GiB and more
    Put32(image, 0xFC, 0x1234);
    Package::PackageTrailer t;
    t.magic = Package::kMagic;
    t.length = 90;
    const std::string copy = AgentCopyBytes(image, t);
    ASSERT_EQ(copy.size(), image.size() + 74);
    EXPECT_EQ(copy.substr(0xF8, 8), std::string(8, '\0'));
    EXPECT_EQ(copy.substr(0, 0xF8), image.substr(0, 0xF8));
    EXPECT_EQ(copy.substr(0x100, image.size() - 0x100), image.substr(0x100));
    EXPECT_EQ(copy[image.size() + 69], 1);  // the auto-update program
    EXPECT_EQ(copy.substr(copy.size() - 4), U32(74));
}

// The agent copy asks for no elevation: its manifest says asInvoker where the
// setup's says requireAdministrator, with every other byte where it was.
TEST(AgentCopy, ManifestRunsAsInvoker) {
    const std::string manifest =
        "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>";
    std::string image = Image() + manifest + std::string(64, 'z');
    Package::PackageTrailer t;
    t.magic = Package::kMagic;
    const std::string copy = AgentCopyBytes(image, t);
    const std::string want = "<requestedExecutionLevel level=\"asInvoker\"            uiAccess=\"false\"/>";
    ASSERT_EQ(want.size(), manifest.size());
    EXPECT_EQ(copy.substr(Image().size(), want.size()), want);
    EXPECT_EQ(copy.find("requireAdministrator"), std::string::npos);
    EXPECT_EQ(copy.size(), image.size() + 74);
    std::string plain = Image();
    EXPECT_FALSE(Package::RunAsInvoker(plain));
    EXPECT_EQ(plain, Image());
}

TEST_F(ExtractionTest, HostileNamesAreRefusedAndNothingLandsOutside) {
    for (const char* name : kRefusedNames) EXPECT_FALSE(IsSafeEntryName(name)) << name;

    // every refused name that can stand in a file header (not the empty one)
    std::vector<std::string> blocks;
    for (const std::string name : kRefusedNames)
        if (!name.empty()) blocks.push_back(CompressedFileBlock("|" + name + "|0|", "owned"));
    blocks.push_back(CompressedFileBlock("|Engine.exe*|0|", "engine"));
    blocks.push_back(CompressedFileBlock("|good\\inner.txt|0|", "fine"));
    Write(dir.path / "s.exe", MakePackage(blocks));
    fs::create_directories(dir.path / "a" / "b");
    RecordingHost host;
    const ExtractResult r = Extract(dir / "s.exe", (dir.path / "a" / "b" / "out").string(), host);
    EXPECT_TRUE(r.checksumOk);
    EXPECT_EQ(r.failedWrites, blocks.size() - 2);
    EXPECT_EQ(r.engineEntry, "");  // no engine on an incomplete set of files
    ASSERT_EQ(host.errors.size(), 1u);  // one report per process
    EXPECT_NE(host.errors[0].find("Unable to save Extracted File!"), std::string::npos);
    EXPECT_EQ(Read(dir.path / "a" / "b" / "out" / "good" / "inner.txt"), "fine");
    const VerifyReport v = VerifyPackage(dir / "s.exe");
    EXPECT_FALSE(v.ok);
    EXPECT_NE(v.message.find("outside the target folder: ..\\evil.txt"), std::string::npos) << v.message;
    // nothing anywhere else in the tree but the package and the target folder
    for (const auto& e : fs::recursive_directory_iterator(dir.path)) {
        const std::string p = e.path().string();
        EXPECT_TRUE(p.find("out") != std::string::npos || e.path().filename() == "s.exe" || e.is_directory())
            << p;
        EXPECT_EQ(e.path().filename().string().find("evil"), std::string::npos) << p;
    }
}

TEST_F(ExtractionTest, AgentNameOutsideTheFolderIsRefused) {
    Trailer t;
    t.createAgent = 1;
    Write(dir.path / "s.exe", MakePackage({CompressedFileBlock("|a.txt|0|", "a")}, t));
    fs::create_directories(dir.path / "x");
    RecordingHost host;
    const ExtractResult r = Extract(dir / "s.exe", (dir.path / "x" / "out").string(), host, "..\\..\\agent.exe");
    EXPECT_EQ(r.failedWrites, 1u);
    EXPECT_FALSE(fs::exists(dir.path / "agent.exe"));
    EXPECT_FALSE(fs::exists(dir.path / "x" / "agent.exe"));
}

TEST_F(ExtractionTest, OnlyTheFirstFailedWriteOfTheProcessIsReported) {
    Write(dir.path / "s.exe", MakePackage({CompressedFileBlock("|..\\x|0|", "a")}));
    RecordingHost first, second;
    Extract(dir / "s.exe", dir / "out", first);
    Extract(dir / "s.exe", dir / "out", second);
    EXPECT_EQ(first.errors.size(), 1u);
    EXPECT_EQ(second.errors.size(), 0u);
}

TEST_F(ExtractionTest, VerifyReadsEverythingAndWritesNothing) {
    Volumes v;
    Write(dir.path / "setup.exe", v.first);
    Write(dir.path / "setup.exe.002", v.second);
    Write(dir.path / "setup.exe.003", v.third);
    VerifyReport r = VerifyPackage(dir / "setup.exe");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.volumes, 3u);
    EXPECT_EQ(r.files, 3u);
    EXPECT_EQ(r.unpackedBytes, v.big.size() + std::string("first volume").size() + 6);
    EXPECT_EQ(r.engineEntry, "Engine.exe*");
    fs::remove(dir.path / "setup.exe.003");
    r = VerifyPackage(dir / "setup.exe");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("setup.exe.003"), std::string::npos) << r.message;
    Write(dir.path / "plain.bin", std::string(500, 'x'));
    EXPECT_FALSE(VerifyPackage(dir / "plain.bin").ok);
}

}  // namespace
