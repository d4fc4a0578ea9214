// kelpix-pack: builds packages behind the stub image, lists, verifies and
// extracts them, and scrambles the "Scrambled=01" texts of inform files.
// The command line is read with CLI11; every subcommand has its own --help.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include "AgentFiles.h"
#include "BlockCodec.h"
#include "PackageBuilder.h"
#include "SolidCodec.h"
#include "ProgressLine.h"
#include "SignerCert.h"
#include "net/SignerRule.h"
#include "setup/PackageFormat.h"
#include "setup/PackageInfo.h"
#include "setup/UnPack.h"
#include "util/BinFile.h"
#include "util/DelimitedList.h"
#include "util/UtilsSys.h"
#include "util/UtilsText.h"

namespace {

const char kSynopsis[] =
    "usage:\n"
    "  kelpix-pack build --stub FILE --files DIR --engine NAME [options] -o OUT\n"
    "  kelpix-pack list PACKAGE\n"
    "  kelpix-pack verify PACKAGE\n"
    "  kelpix-pack extract PACKAGE DIR\n"
    "  kelpix-pack scramble [--hex] [--key N] TEXT | --file IN -o OUT\n"
    "  kelpix-pack unscramble [--hex] TEXT | --file IN -o OUT\n"
    "  kelpix-pack publish --url URL (--update PACKAGE | --inform FILE [--link URL])\n"
    "                      --version N --stamp N [--set [SECTION.]KEY=VALUE]...\n"
    "                      -o OUT\n"
    "  kelpix-pack inform (--token TEXT | --package PACKAGE) --text-file FILE\n"
    "                     [--scrambled] -o OUT\n"
    "\n"
    "\"kelpix-pack COMMAND --help\" describes a command and its options. On a\n"
    "terminal, build and extract show their progress when they take more than\n"
    "a second (not with -q).";

// The subcommand the parser got to, for the hint after an error.
std::string g_command;

int Usage(const std::string& error) {
    const std::string help = g_command.empty() ? "kelpix-pack --help" : "kelpix-pack " + g_command + " --help";
    std::fprintf(stderr, "kelpix-pack: %s\n(try %s)\n", error.c_str(), help.c_str());
    return 2;
}

// Decimal or 0x hex, with an optional K, M or G (binary) suffix.
bool ParseNumber(const std::string& text, uint64_t& value, bool allowSuffix) {
    if (text.empty()) return false;
    std::string t = text;
    uint64_t mul = 1;
    if (allowSuffix) {
        const char c = char(std::toupper(static_cast<unsigned char>(t.back())));
        if (c == 'K' || c == 'M' || c == 'G') {
            mul = c == 'K' ? 1024 : c == 'M' ? 1024 * 1024 : 1024ull * 1024 * 1024;
            t.pop_back();
        }
    }
    if (t.empty() || t[0] == '-' || t[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(t.c_str(), &end, 0);
    if (errno != 0 || end == t.c_str() || *end != '\0') return false;
    if (v > UINT64_MAX / mul) return false;
    value = uint64_t(v) * mul;
    return true;
}

bool WriteFile(const std::string& path, const std::string& data) {
    BinFile f;
    return f.Create(path) && f.Write(data.data(), data.size()) && f.Flush();
}

// --- progress ---------------------------------------------------------------------

// The progress line is for a person watching: only when both standard output
// and standard error are a terminal.
bool OnTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) && _isatty(_fileno(stderr));
#else
    return isatty(STDOUT_FILENO) && isatty(STDERR_FILENO);
#endif
}

// A progress line on standard error. KELPIX_PACK_PROGRESS_AFTER_MS changes
// the second it waits before the first line (the tests use 0).
std::unique_ptr<Pack::ProgressMeter> MakeMeter(bool quiet) {
    double delay = 1.0;
    if (const char* e = std::getenv("KELPIX_PACK_PROGRESS_AFTER_MS")) {
        uint64_t ms = 0;
        if (ParseNumber(e, ms, false) && ms <= 3600000) delay = double(ms) / 1000;
    }
    return std::make_unique<Pack::ProgressMeter>(
        !quiet && OnTerminal(),
        [](const std::string& s) {
            std::fputs(s.c_str(), stderr);
            std::fflush(stderr);
        },
        Pack::SteadySeconds, delay);
}

// --- build ------------------------------------------------------------------------

struct BuildCli {
    Pack::BuildOptions o;
    std::pair<std::string, std::string> web;  // URL FULLSETUP
    std::string signer, webSize, flags, level, blockSize, volumeSize, threads, seed, productVersion;
    std::string compression = "zlib", dictionary;
    bool alwaysTempNote = false, spanned = false, activityBar = false, agentLog = false;
    bool webSetup = false, askDownload = false, createAgent = false, agentProgram = false;
    bool quiet = false, unpinnedUpdates = false;
    CLI::Option *token = nullptr, *webUrl = nullptr, *webFile = nullptr, *webToken = nullptr;
};

void AddBuild(CLI::App& app, BuildCli& b) {
    Pack::BuildOptions& o = b.o;
    app.add_option("--stub", o.stub,
                   "the stub program the setup starts as\n(KelpixStub.exe: the 32-bit build runs on every\n"
                   "Windows, the 64-bit one on 64-bit Windows only)")
        ->type_name("FILE");
    app.add_option("--files", o.filesDir,
                   "the folder whose whole tree the setup unpacks\ninto its private temporary folder")
        ->type_name("DIR");
    app.add_option("--engine", o.engine,
                   "the program in DIR the setup starts once the\nfiles are unpacked (your installer); its exit\n"
                   "code is the setup's")
        ->type_name("NAME");
    app.add_option("--engine-args", o.engineArgs,
                   "arguments the setup always gives the engine,\nbefore the ones the user typed")
        ->type_name("TEXT");
    app.add_option("-o,--output", o.output, "the setup file to write (its first volume)")->type_name("OUT");
    app.add_option("--info-url", o.infoUrl,
                   "where the installed product's agent looks for\nupdates: the folder address of the published\n"
                   "descriptor (see publish)")
        ->type_name("URL");
    app.add_option("--info-file", o.infoFile, "the published descriptor's file name at\n--info-url, e.g. Product.info")
        ->type_name("NAME");
    app.add_option("--agent", o.agentName,
                   "the file name of the product's auto-update\nprogram, e.g. Agent.exe (it names the agent's\n"
                   "window and folder too)")
        ->type_name("NAME");
    b.token = app.add_option("--token", o.updateToken,
                             "the product's update token: the agent installs\nonly updates and news that carry the same\n"
                             "one, so give every release of a product the\nsame token (default: a new random one)")
                  ->type_name("TEXT");
    app.add_flag("--hidden", o.hidden,
                 "the setup shows no window and asks nothing, as\nif started with /hide (unattended installs)");
    app.add_option("--signer", b.signer,
                   "your code-signing certificate (PEM or DER):\nsetups this one downloads (a web setup's full\n"
                   "setup, the agent's updates) run only when\nsigned with it")
        ->type_name("CERT");
    app.add_option("--web", b.web,
                   "make a small web setup that downloads FULLSETUP\nfrom the folder address URL and runs it; "
                   "build\nFULLSETUP with --web-token first (its name,\nsize and token are taken from it); no --files\n"
                   "or --engine")
        ->type_name("URL FULLSETUP");
    b.webUrl = app.add_option("--web-url", o.webUrl,
                              "a web setup made piece by piece: the folder\naddress it downloads from")
                   ->type_name("URL");
    b.webFile = app.add_option("--web-file", o.webFile,
                               "... the full setup's file name (a path to the\nfile also gives its size)")
                    ->type_name("NAME|PATH");
    app.add_flag("--web-no-local", o.webNoLocal,
                 "a web setup normally runs a copy of the full\nsetup lying next to it (a disc, a share)\n"
                 "instead of downloading; this always downloads");
    b.webToken = app.add_option("--web-token", o.webToken,
                                "the token a web setup requires of the full\nsetup it downloads: give the full setup and\n"
                                "its web setup the same one")
                     ->type_name("TEXT");
    app.add_option("--web-size", b.webSize, "... the full setup's size, when --web-file\nnames no file")
        ->type_name("BYTES");
    app.add_option("--flags", b.flags,
                   "every option flag of the package at once, as\none number (for tools; the options below are\n"
                   "the usual way)")
        ->type_name("N");
    app.add_flag("--always-temp-note", b.alwaysTempNote,
                 "always tell the user, before unpacking, which\ndrive the setup unpacks to and how much room\n"
                 "it needs (shown anyway when room is short)");
    app.add_flag("--spanned", b.spanned,
                 "the setup comes on several disks, one volume\neach (with --volume-size): it asks for the next");
    app.add_flag("--activity-bar", b.activityBar, "a small moving bar in the window while the\nfiles are unpacked");
    app.add_flag("--agent-log", b.agentLog,
                 "the agent writes a log of what it does (in its\nfolder under the user's local application data)");
    app.add_flag("--web-setup", b.webSetup, "mark a setup made with --web-url ... as a web\nsetup (--web does it)");
    app.add_flag("--ask-download", b.askDownload, "a web setup asks the user before it downloads");
    app.add_flag("--create-agent", b.createAgent,
                 "the setup also writes the product's auto-update\nprogram (--agent NAME) for the engine to "
                 "install;\nneeds --signer, or --unpinned-updates");
    app.add_flag("--unpinned-updates", b.unpinnedUpdates,
                 "let the agent install updates that are not\nsigned with --signer's certificate (the token\n"
                 "alone decides): for tests and private use only");
    app.add_option("--product-version", b.productVersion,
                   "the version this setup installs: the agent takes\nit as an update only when the descriptor offers\n"
                   "exactly this version (an old release cannot\npass for a new one)")
        ->type_name("N");
    app.add_flag("--agent-program", b.agentProgram,
                 "this package is the auto-update program itself\n(runs as the user, without elevation, e.g. at\n"
                 "logon)");
    app.add_option("--languages", o.languagesFile,
                   "the setup's texts in other languages:\n\"[Language]\" sections of key=value lines; the\n"
                   "user's language is chosen at run time")
        ->type_name("FILE");
    app.add_option("--compression", b.compression,
                   "zlib (default): fast to build, files compressed\none by one; best: the smallest download, the\n"
                   "files compressed together in LZMA streams (a\nminute per 100 MB on two cores; unpacking needs\n"
                   "the dictionary's size of memory). Files that do\nnot compress are stored as they are.")
        ->type_name("zlib|best");
    app.add_option("--dictionary", b.dictionary,
                   "with --compression best: how far back the\ncompressor looks, and the memory unpacking\n"
                   "takes (default 64M, 1M..256M; less when the\nfiles are smaller)")
        ->type_name("BYTES");
    app.add_flag("--store", o.store, "no compression: for files that are compressed\nalready, or the fastest build");
    app.add_option("--level", b.level,
                   "zlib's level (default 6): higher is a little\nsmaller and slower to build; unpacking speed\n"
                   "hardly changes")
        ->type_name("0..9");
    app.add_option("--block-size", b.blockSize,
                   "how much of a file one checked block holds\n(default 4M; K, M, G): smaller blocks find damage\n"
                   "sooner and cost a little size")
        ->type_name("BYTES");
    app.add_option("--volume-size", b.volumeSize,
                   "split the setup into files of at most this size\n(discs, upload limits); the setup finds the "
                   "next\nfile beside the first")
        ->type_name("BYTES");
    app.add_flag("--first-volume-001", o.firstVolume001,
                 "name the first volume OUT.001 (later ones\nOUT.002, ...); with --spanned, OUT is the small\n"
                 "program that starts from the first disk");
    app.add_option("--threads", b.threads, "compression threads (default: one per core)")->type_name("N");
    app.add_option("--seed", b.seed,
                   "the same files and seed give the same setup\nbyte for byte (reproducible builds); the\n"
                   "random parts, a default token among them, come\nfrom N")
        ->type_name("N");
    app.add_flag("-q,--quiet", b.quiet, "no progress, no summary");
}

// A number option given as text: false with the message in err.
bool NumberOption(const char* name, const std::string& text, uint64_t& value, bool suffix, uint64_t max,
                  std::string& err) {
    if (!ParseNumber(text, value, suffix) || value > max) {
        err = std::string(name) + ": not a valid number: " + text;
        return false;
    }
    return true;
}

int CmdBuild(BuildCli& b, const CLI::App& app) {
    Pack::BuildOptions& o = b.o;
    std::string err;
    uint64_t n = 0;
    auto given = [&](const char* name) { return app.count(name) > 0; };
    o.hasUpdateToken = b.token->count() > 0;
    if (given("--signer") && !Pack::SignerPinFromFile(b.signer, o.signerPin, err))
        return Usage("build: --signer: " + err);
    const bool webFromFile = given("--web");
    if (webFromFile) {
        // the web setup of a full setup: its address, and the full setup
        // file, which gives the name, the size and the download token
        o.webUrl = b.web.first;
        o.webFile = b.web.second;
        o.webSetup = 1;
    }
    o.hasWebToken = b.webToken->count() > 0;
    o.web = webFromFile || b.webUrl->count() || b.webFile->count() || o.webNoLocal || o.hasWebToken ||
            given("--web-size");
    if (given("--web-size")) {
        if (!NumberOption("--web-size", b.webSize, n, true, uint64_t(INT64_MAX), err)) return Usage("build: " + err);
        o.webSize = int64_t(n);
    }
    if (given("--flags")) {
        if (!NumberOption("--flags", b.flags, n, false, 255, err)) return Usage("build: " + err);
        o.flags = uint8_t(o.flags | n);
    }
    if (b.alwaysTempNote) o.flags |= Package::kFlagAlwaysShowTempNote;
    if (b.spanned) o.flags |= Package::kFlagSpanned;
    if (b.activityBar) o.flags |= Package::kFlagActivityBar;
    if (b.agentLog) o.flags |= Package::kFlagAgentLog;
    if (b.webSetup) o.webSetup = 1;
    if (b.askDownload) o.askDownload = 1;
    if (b.createAgent) o.createAgent = 1;
    // An agent that takes any update its token matches can be handed an older
    // or another build of the same publisher: its updates are pinned to the
    // publisher's signing certificate unless that is asked for by name.
    if (b.createAgent && o.signerPin.empty() && !b.unpinnedUpdates)
        return Usage("build: --create-agent needs --signer CERT, which pins the agent's updates to the publisher's "
                     "signing certificate; give --unpinned-updates to build an agent that takes updates by their "
                     "token alone");
    o.unpinnedUpdates = b.unpinnedUpdates;
    if (given("--product-version")) {
        if (!NumberOption("--product-version", b.productVersion, n, false, uint64_t(INT32_MAX), err))
            return Usage("build: " + err);
        o.productVersion = int64_t(n);
    }
    if (b.agentProgram) o.isAgent = 1;
    if (given("--level")) {
        if (!NumberOption("--level", b.level, n, false, 9, err)) return Usage("build: " + err);
        o.level = int(n);
    }
    if (b.compression == "best") {
        o.compression = Pack::BuildOptions::Compression::Best;
    } else if (b.compression != "zlib") {
        return Usage("build: --compression is zlib or best, not " + b.compression);
    }
    if (given("--dictionary")) {
        if (!NumberOption("--dictionary", b.dictionary, n, true, Solid::kMaxDictionary, err))
            return Usage("build: " + err);
        if (n < Pack::kMinDictionary) return Usage("build: --dictionary must be at least 1M");
        if (o.compression != Pack::BuildOptions::Compression::Best)
            return Usage("build: --dictionary goes with --compression best");
        o.dictionary = uint32_t(n);
    }
    if (given("--block-size")) {
        if (!NumberOption("--block-size", b.blockSize, n, true, Pack::kMaxBlockSize, err))
            return Usage("build: " + err);
        if (n < Pack::kMinBlockSize)
            return Usage("build: --block-size must be at least " + std::to_string(Pack::kMinBlockSize));
        o.blockSize = uint32_t(n);
    }
    if (given("--volume-size")) {
        if (!NumberOption("--volume-size", b.volumeSize, n, true, UINT32_MAX, err)) return Usage("build: " + err);
        if (n == 0) return Usage("build: --volume-size must not be 0");
        o.volumeSize = n;
    }
    if (given("--threads")) {
        if (!NumberOption("--threads", b.threads, n, false, 64, err)) return Usage("build: " + err);
        o.threads = unsigned(n);
    }
    if (given("--seed")) {
        if (!NumberOption("--seed", b.seed, o.seed, false, UINT64_MAX, err)) return Usage("build: " + err);
        o.hasSeed = true;
    }

    if (o.stub.empty()) return Usage("build: --stub is missing");
    if (webFromFile && !o.hasWebToken) {
        // the web stub and the full setup share one download token
        const PackageInfo full(o.webFile);
        bool tokenOk = false;
        const std::string token = full.DownloadToken(&tokenOk);
        if (!full.HasPackage() || full.WebRecord().empty() || !tokenOk)
            return Usage("build: --web: " + o.webFile +
                         " is no setup with a download token (build it with --web-token TEXT)");
        o.webToken = token;
        o.hasWebToken = true;
    }
    const bool webOnly = o.webSetup && o.filesDir.empty() && o.engine.empty();
    if (o.filesDir.empty() && !webOnly) return Usage("build: --files is missing");
    if (o.engine.empty() && !webOnly) return Usage("build: --engine is missing");
    if (o.output.empty()) return Usage("build: -o is missing");

    const std::unique_ptr<Pack::ProgressMeter> meter = MakeMeter(b.quiet);
    o.progress = [&meter](uint64_t done, uint64_t total) { meter->Update(done, total); };
    const double start = Pack::SteadySeconds();
    const Pack::BuildResult r = Pack::BuildPackage(o);
    const double seconds = Pack::SteadySeconds() - start;
    meter->Finish();
    for (const std::string& w : r.warnings) std::fprintf(stderr, "kelpix-pack: warning: %s\n", w.c_str());
    if (!r.ok) {
        std::fprintf(stderr, "kelpix-pack: build failed: %s\n", r.error.c_str());
        return 1;
    }
    if (!b.quiet) {
        std::printf("built %s: %u files, %u blocks, %llu -> %llu bytes, %zu volume(s), %.2f s (%s)\n",
                    r.volumes.front().c_str(), r.files, r.blocks, (unsigned long long)r.unpackedBytes,
                    (unsigned long long)r.packedBytes, r.volumes.size(), seconds,
                    o.store                ? "stored"
                    : r.solidStreams ? Pack::SolidLibraryName()
                                           : Pack::BlockCompressor::LibraryName());
        if (r.solidStreams)
            std::printf("solid: %u stream(s), dictionary %u KiB, %u file(s) stored beside them\n", r.solidStreams,
                        r.dictionary >> 10, r.besideFiles);
        for (size_t i = 1; i < r.volumes.size(); ++i) std::printf("  volume %s\n", r.volumes[i].c_str());
        if (!r.firstLevel.empty()) std::printf("  first-disk program %s\n", r.firstLevel.c_str());
        std::printf("engine: %s\n", r.engineEntry.c_str());
        std::printf("update token: %s\n", r.updateToken.c_str());
        if (o.web) std::printf("download token: %s\n", r.webToken.c_str());
        if (!o.signerPin.empty()) std::printf("signer pin: %s\n", o.signerPin.c_str());
        if (o.productVersion >= 0) std::printf("product version: %lld\n", (long long)o.productVersion);
    }
    return 0;
}

// --- list -----------------------------------------------------------------------------

std::string FlagsText(uint8_t f) {
    static const char* const names[] = {"always-temp-note", "more-volumes", "spanned", "activity-bar", "agent-log"};
    std::string s;
    for (int b = 0; b < 8; ++b) {
        if (!(f & (1 << b))) continue;
        if (!s.empty()) s += ", ";
        s += b < 5 ? names[b] : "bit" + std::to_string(b);
    }
    return s.empty() ? "none" : s;
}

std::string Printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Collects what the shared package reader sees: volumes, and files made of
// their consecutive blocks.
struct Listing : PackageObserver {
    struct Vol {
        VolumeSeen seen;
        Package::PackageTrailer trailer;
    };
    struct File {
        std::string item0;
        uint32_t dosDateTime = 0, blocks = 0, storedBlocks = 0, firstVolume = 0;
        uint64_t size = 0;
        bool solid = false;
    };
    std::vector<Vol> volumes;
    std::vector<File> files;
    std::vector<SolidStreamSeen> streams;
    void Volume(const VolumeSeen& v, const Package::PackageTrailer& t) override { volumes.push_back({v, t}); }
    void SolidStream(const SolidStreamSeen& s) override { streams.push_back(s); }
    void FileBlock(const FileBlockSeen& b) override {
        if (files.empty() || files.back().item0 != b.item0) {
            files.push_back(File());
            files.back().item0 = b.item0;
            files.back().dosDateTime = b.dosDateTime;
            files.back().firstVolume = b.volume;
        }
        File& f = files.back();
        f.size += b.dataBytes;
        ++f.blocks;
        if (b.stored) ++f.storedBlocks;
        f.solid = f.solid || b.solid;
    }
};

int CmdList(const std::string& path) {
    if (!BinFile::Exists(path)) {
        std::fprintf(stderr, "kelpix-pack: no such file: %s\n", path.c_str());
        return 1;
    }
    Listing l;
    const VerifyReport report = VerifyPackage(path, &l);
    for (const Listing::Vol& v : l.volumes) {
        const Package::PackageTrailer& t = v.trailer;
        std::printf("volume %u: %s\n", v.seen.number, v.seen.path.c_str());
        std::printf("  program image: %s, logical length %lld, file size %lld\n", v.seen.programImage ? "yes" : "no",
                    (long long)v.seen.logicalLength, (long long)BinFile::SizeOf(v.seen.path));
        if (!t.HasMagic()) continue;
        std::printf("  format %u, header blocks %u, payload start %u (0x%X), files %u, magic 0x%08X\n", t.format,
                    t.headerBlocks, t.payloadStart, t.payloadStart, t.filesCount, t.magic);
        const bool sumOk = Package::ChecksumMatches(v.seen.computedChecksum, t.checksum);
        std::printf("  checksum stored %u, computed %u: %s\n", t.checksum, v.seen.computedChecksum,
                    sumOk ? "ok" : "MISMATCH");
        std::printf("  flags 0x%02X (%s); web setup %u, ask download %u, create agent %u, agent program %u\n",
                    t.flags, FlagsText(t.flags).c_str(), t.webSetup, t.askDownload, t.createAgent, t.isAgent);
        std::printf("  trailer length %u, blocks %u\n", t.length, v.seen.blocks);
        if (t.HasBlockCrc())
            std::printf("  block checks: CRC-32 of every block; build tag 0x%08X, volume number %u\n", t.BuildTag(),
                        unsigned(t.VolumeNumber()));
        else
            std::printf("  block checks: none (a package built before them: zlib checks compressed blocks only)\n");
        if (t.IsSolid())
            std::printf("  compression: solid LZMA streams (byte 20 bit 1); stored blocks beside them\n");
        else
            std::printf("  compression: a zlib stream per block\n");
        if (v.seen.number == 1) {
            std::printf("  space: unpacked %u", t.space[0]);
            for (int k = 1; k < 9; ++k) std::printf(", %u: %u", 1u << (8 + k), t.space[k]);
            std::printf("\n");
        }
    }
    const PackageInfo info(path);
    if (info.HasPackage()) {
        const std::string& table = info.LanguageTable();
        const int sections = DelimitedList::Count(table);
        std::printf("languages: %d section(s)\n", sections);
        for (int s = 0; s < sections; ++s) {
            const std::string section = DelimitedList::GetItem(table, s, "");
            std::printf("  [%s]\n", Printable(DelimitedList::GetItem(section, 0, "")).c_str());
            for (int k = 1; k < DelimitedList::Count(section); ++k)
                std::printf("    %s\n", Printable(DelimitedList::GetItem(section, k, "")).c_str());
        }
        bool tokenOk = false;
        std::printf("package record: %s\n", Printable(info.PackageRecord()).c_str());
        std::printf("  info folder: %s\n", info.PackageItem(0).c_str());
        std::printf("  info file: %s\n", info.PackageItem(1).c_str());
        std::printf("  agent: %s\n", info.AgentName().c_str());
        const std::string updateToken = info.UpdateToken(&tokenOk);
        std::printf("  update token: %s\n", tokenOk ? updateToken.c_str() : "(damaged)");
        std::printf("  hidden: %s\n", info.Hidden() ? "yes" : "no");
        bool pinned = false;
        const std::string pin = info.SignerPin(&pinned);
        std::printf("  signer pin: %s\n", !pinned                       ? (info.UnpinnedUpdates() ? "none (unpinned updates: the token alone decides)" : "none")
                                          : Signature::IsSignerPin(pin) ? pin.c_str()
                                                                        : "(damaged)");
        const int64_t version = info.ProductVersion();
        if (version >= 0) std::printf("  product version: %lld\n", (long long)version);
        else std::printf("  product version: none (an agent's update of it is not bound to a version)\n");
        if (!info.HeadersWhole()) std::printf("  the header blocks do not match their checks: damaged\n");
        if (info.Trailer().headerBlocks >= 3) {
            std::printf("web record: %s\n", Printable(info.WebRecord()).c_str());
            std::printf("  folder: %s\n", info.WebItem(0).c_str());
            std::printf("  file: %s\n", info.WebItem(1).c_str());
            std::printf("  no local copy: %s\n", info.NoLocal() ? "yes" : "no");
            const std::string webToken = info.DownloadToken(&tokenOk);
            std::printf("  download token: %s\n", tokenOk ? webToken.c_str() : "(damaged)");
            std::printf("  size: %s\n", info.WebItem(4).c_str());
        } else {
            std::printf("web record: none\n");
        }
    }
    if (!l.streams.empty()) {
        uint64_t unpacked = 0, packed = 0;
        for (const SolidStreamSeen& st : l.streams) {
            unpacked += st.unpackedBytes;
            packed += st.packedBytes;
        }
        std::printf("solid streams: %zu, %llu -> %llu bytes; dictionary %u KiB (the memory unpacking needs)\n",
                    l.streams.size(), (unsigned long long)unpacked, (unsigned long long)packed,
                    l.streams.front().dictionary >> 10);
        for (const SolidStreamSeen& st : l.streams)
            std::printf("  stream %u: vol %u, %llu -> %llu bytes%s\n", st.number, st.volume,
                        (unsigned long long)st.unpackedBytes, (unsigned long long)st.packedBytes,
                        st.keepsDictionary ? ", goes on from the dictionary before it" : "");
    }
    std::printf("files: %zu, %llu bytes\n", l.files.size(), (unsigned long long)report.unpackedBytes);
    for (const Listing::File& f : l.files) {
        const std::string how = f.solid ? "solid          "
                                        : std::to_string(f.blocks) + " block(s)" +
                                              (f.storedBlocks == f.blocks ? " stored"
                                               : f.storedBlocks           ? " mixed "
                                                                          : "       ");
        std::printf("  %12llu  %s  %s  vol %u  %s\n", (unsigned long long)f.size,
                    Pack::DosDateTimeText(f.dosDateTime).c_str(), how.c_str(), f.firstVolume,
                    Printable(f.item0).c_str());
    }
    std::printf("engine: %s\n", report.engineEntry.empty() ? "(none)" : Printable(report.engineEntry).c_str());
    if (!report.ok) {
        std::fprintf(stderr, "kelpix-pack: %s\n", report.message.c_str());
        return 1;
    }
    return 0;
}

// --- scramble ----------------------------------------------------------------------------

struct ScrambleCli {
    bool hex = false;
    std::string key, in, out, text;
};

void AddScramble(CLI::App& app, ScrambleCli& s, bool scramble) {
    app.add_flag("--hex", s.hex, "the scrambled text in hex digits");
    if (scramble) app.add_option("--key", s.key, "scramble with this key (default random)")->type_name("1..255");
    app.add_option("--file", s.in, "read the text from this file (with -o)")->type_name("IN");
    app.add_option("-o,--output", s.out, "write the result to this file")->type_name("OUT");
    app.add_option("TEXT", s.text, "the text (after \"--\" when it begins with \"-\")");
}

int CmdScramble(const ScrambleCli& s, const CLI::App& app, bool scramble) {
    const std::string cmd = scramble ? "scramble" : "unscramble";
    uint64_t key = 0;
    const bool hasKey = scramble && app.count("--key") > 0;
    if (hasKey && (!ParseNumber(s.key, key, false) || key < 1 || key > 255))
        return Usage(cmd + ": --key must be 1..255");
    const bool haveText = app.count("TEXT") > 0;
    if (haveText == !s.in.empty()) return Usage(cmd + ": give either a TEXT or --file IN");
    if (!s.in.empty() && s.out.empty()) return Usage(cmd + ": --file needs -o OUT");
    std::string text = s.text;
    if (!s.in.empty() && !Pack::ReadWholeFile(s.in, text)) {
        std::fprintf(stderr, "kelpix-pack: cannot read %s\n", s.in.c_str());
        return 1;
    }
    std::string result;
    if (scramble) {
        if (text.compare(0, std::strlen(Utils::kScrambleMarker), Utils::kScrambleMarker) == 0) {
            std::fprintf(stderr, "kelpix-pack: the text is already scrambled\n");
            return 1;
        }
        result = hasKey ? Utils::ScrambleWithKey(text, int(key), s.hex)
                        : Utils::ScrambleText(text, Utils::ScrambleDir::Scramble, s.hex);
    } else if (!Utils::TryUnscramble(text, s.hex, result)) {
        std::fprintf(stderr, "kelpix-pack: not a scrambled text%s\n", s.hex ? " (hex)" : "");
        return 1;
    }
    if (!s.out.empty()) {
        if (!WriteFile(s.out, result)) {
            std::fprintf(stderr, "kelpix-pack: cannot write %s\n", s.out.c_str());
            return 1;
        }
        return 0;
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // scrambled bytes go out unchanged
#endif
    std::fwrite(result.data(), 1, result.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

// --- agent files -------------------------------------------------------------------------

struct PublishCli {
    Pack::PublishOptions o;
    std::string update, inform, out, version, stamp, rollout;
    std::vector<std::string> set;
};

void AddPublish(CLI::App& app, PublishCli& p) {
    app.add_option("--url", p.o.url, "folder address the update (or inform file) is\ndownloaded from")
        ->type_name("URL");
    app.add_option("--update", p.update, "the update package on offer (its name and size\nare published)")
        ->type_name("PACKAGE");
    app.add_option("--inform", p.inform, "an inform file on offer instead of an update")->type_name("FILE");
    app.add_option("--link", p.o.informLink, "the inform page's link (DownloadURL_INFORM)")->type_name("URL");
    app.add_option("--version", p.version, "the version on offer (VersionNew): installs of a\nlower version take it")->type_name("N");
    app.add_option("--stamp", p.stamp, "the offer's stamp: change it to ask again the\ninstalls that declined this offer")->type_name("N");
    app.add_option("--set", p.set,
                   "a further key, in section NewSetup unless named\n"
                   "(repeatable), e.g. --set RestartProcess=1\n"
                   "--set \"ShutDownMethod=Using WM_CLOSE\"")
        ->type_name("[SECTION.]KEY=VALUE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--rollout", p.rollout,
                   "offer the update to this share of the installs\n(0..100, RolloutPercent; default: all); raise it\n"
                   "over days to stage a release")
        ->type_name("PERCENT");
    app.add_option("-o,--output", p.out, "the descriptor file to write")->type_name("OUT");
}

int CmdPublish(PublishCli& p, const CLI::App& app) {
    Pack::PublishOptions& o = p.o;
    const bool haveVersion = app.count("--version") > 0, haveStamp = app.count("--stamp") > 0;
    for (const char* name : {"--version", "--stamp"}) {
        if (app.count(name) == 0) continue;
        const int64_t n = Utils::StrToInt64Def(name[2] == 'v' ? p.version : p.stamp, INT64_MIN);
        if (n < INT32_MIN || n > INT32_MAX) return Usage(std::string("publish: ") + name + " needs a 32-bit integer");
        (name[2] == 'v' ? o.version : o.stamp) = int32_t(n);
    }
    for (const std::string& v : p.set) {
        const size_t eq = v.find('=');
        if (eq == std::string::npos) return Usage("publish: --set needs KEY=VALUE");
        o.extra.push_back({v.substr(0, eq), v.substr(eq + 1)});
    }
    if (app.count("--rollout") > 0) {
        const int64_t n = Utils::StrToInt64Def(p.rollout, -1);
        if (n < 0 || n > 100 || p.rollout.find_first_not_of("0123456789") != std::string::npos)
            return Usage("publish: --rollout needs a percentage 0..100");
        o.extra.push_back({"RolloutPercent", std::to_string(n)});
    }
    if (o.url.empty() || p.out.empty() || !haveVersion || !haveStamp || p.update.empty() == p.inform.empty())
        return Usage("publish needs --url, --version, --stamp, -o and one of --update or --inform");
    const std::string file = p.update.empty() ? p.inform : p.update;
    std::string bytes;
    if (!Pack::ReadWholeFile(file, bytes)) {
        std::fprintf(stderr, "kelpix-pack: cannot read %s\n", file.c_str());
        return 1;
    }
    if (!p.update.empty() && !PackageInfo(p.update).HasPackage()) {
        std::fprintf(stderr, "kelpix-pack: %s is no package\n", p.update.c_str());
        return 1;
    }
    const size_t cut = file.find_last_of("/\\");
    o.fileName = cut == std::string::npos ? file : file.substr(cut + 1);
    o.fileSize = int64_t(bytes.size());
    o.inform = !p.inform.empty();
    std::string text, err;
    if (!Pack::PublishedDescriptorText(o, text, err)) return Usage("publish: " + err);
    if (!WriteFile(p.out, text)) {
        std::fprintf(stderr, "kelpix-pack: cannot write %s\n", p.out.c_str());
        return 1;
    }
    return 0;
}

struct InformCli {
    std::string token, package, textFile, out;
    bool scrambled = false;
};

void AddInform(CLI::App& app, InformCli& i) {
    app.add_option("--token", i.token, "the product's update token: agents show only\npages that carry their own")->type_name("TEXT");
    app.add_option("--package", i.package, "take the update token from an installed agent\nor update package")
        ->type_name("PACKAGE");
    app.add_option("--text-file", i.textFile, "the page the agent shows the user: RTF or plain\ntext")->type_name("FILE");
    app.add_flag("--scrambled", i.scrambled, "write the page scrambled (\"Scrambled=01\"), not\nas plain text");
    app.add_option("-o,--output", i.out, "the inform file to write")->type_name("OUT");
}

int CmdInform(InformCli& i) {
    if (i.token.empty() == i.package.empty() || i.textFile.empty() || i.out.empty())
        return Usage("inform needs one of --token or --package, --text-file and -o");
    std::string token = i.token;
    if (!i.package.empty()) {
        bool ok = false;
        token = PackageInfo(i.package).UpdateToken(&ok);
        if (!ok) {
            std::fprintf(stderr, "kelpix-pack: %s carries no update token\n", i.package.c_str());
            return 1;
        }
    }
    std::string text;
    if (!Pack::ReadWholeFile(i.textFile, text)) {
        std::fprintf(stderr, "kelpix-pack: cannot read %s\n", i.textFile.c_str());
        return 1;
    }
    std::mt19937 rng(std::random_device{}());
    if (!WriteFile(i.out, Pack::InformFileText(token, text, i.scrambled, rng))) {
        std::fprintf(stderr, "kelpix-pack: cannot write %s\n", i.out.c_str());
        return 1;
    }
    return 0;
}

// --- verify and extract --------------------------------------------------------------

int CmdVerify(const std::string& path) {
    const VerifyReport r = VerifyPackage(path);
    if (!r.ok) {
        std::fprintf(stderr, "kelpix-pack: verify failed: %s\n", r.message.c_str());
        return 1;
    }
    std::printf("OK %s: %u volume(s), %u blocks, %u files, %llu bytes, engine %s\n", path.c_str(), r.volumes,
                r.blocks, r.files, (unsigned long long)r.unpackedBytes,
                r.engineEntry.empty() ? "(none)" : r.engineEntry.c_str());
    return 0;
}

// Mark-up text of the extractor's messages as plain console text.
std::string PlainText(const std::string& markup) {
    std::string s = Utils::ReplaceCI(markup, "<P>", "\n");
    s = Utils::ReplaceCI(s, "<T>", "\t");
    s = Utils::ReplaceCI(s, "<B>", "");
    return Utils::ReplaceCI(s, "</B>", "");
}

// The extractor's window side on a console: progress on a terminal, no
// waiting, and a missing volume cancels with a message naming the file.
class ConsoleHost : public QuietExtractHost {
public:
    ConsoleHost(std::string firstVolume, Pack::ProgressMeter& meter, uint64_t total)
        : firstVolume_(std::move(firstVolume)), meter_(meter), total_(total) {}
    void ProgressBytes(uint64_t unpackedBytes) override { meter_.Update(unpackedBytes, total_); }
    // The prompt text is set to the bare disk number (see CmdExtract).
    bool ConfirmOkCancel(const std::string&, const std::string& text, int, const std::string&) override {
        meter_.Finish();
        const int64_t j = Utils::StrToInt64Def(text, 0);
        std::fprintf(stderr, "kelpix-pack: volume %lld is missing: %s\n", (long long)j,
                     j > 1 ? VolumePath(firstVolume_, uint32_t(j)).c_str() : "?");
        return false;
    }
    void ShowError(const std::string&, const std::string& text, int, const std::string&) override {
        meter_.Finish();
        std::fprintf(stderr, "kelpix-pack: %s\n", PlainText(text).c_str());
    }

private:
    std::string firstVolume_;
    Pack::ProgressMeter& meter_;
    uint64_t total_;
};

int CmdExtract(const std::string& package, const std::string& dir, bool quiet) {
    if (!BinFile::Exists(package)) {
        std::fprintf(stderr, "kelpix-pack: no such file: %s\n", package.c_str());
        return 1;
    }
    ExtractInputs in;
    in.firstVolume = package;
    in.targetFolder = dir;
    in.promptText = "<DISK_NUM>";
    // the trailer's sum of the file sizes, when it did not saturate
    const uint32_t space = PackageInfo(package).Trailer().space[0];
    const std::unique_ptr<Pack::ProgressMeter> meter = MakeMeter(quiet);
    ConsoleHost host(package, *meter, space == UINT32_MAX ? 0 : space);
    const ExtractResult r = ExtractPackage(in, host);
    meter->Finish();
    bool ok = true;
    if (!r.checksumOk) {
        std::fprintf(stderr, "kelpix-pack: %s\n", r.damage.empty() ? "checksum mismatch" : r.damage.c_str());
        ok = false;
    } else if (!r.damage.empty()) {
        std::fprintf(stderr, "kelpix-pack: %s\n", r.damage.c_str());
        ok = false;
    }
    if (r.cancelled) {
        std::fprintf(stderr, "kelpix-pack: extraction cancelled\n");
        ok = false;
    }
    if (r.failedWrites > 0) {
        std::fprintf(stderr, "kelpix-pack: %u file write(s) failed\n", r.failedWrites);
        ok = false;
    }
    if (!quiet || !ok)
        std::printf("%s: %u files written to %s, engine %s\n", ok ? "extracted" : "incomplete", r.filesWritten,
                    dir.c_str(), r.engineEntry.empty() ? "(none)" : r.engineEntry.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("kelpix-pack: builds and inspects Kelpix setup packages", "kelpix-pack");
    app.require_subcommand(1);
    app.footer(kSynopsis);
    app.get_formatter()->column_width(30);
    // an option given twice counts as given last (subcommands take this over)
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    CLI::App* help = app.add_subcommand("help", "this text");

    BuildCli build;
    CLI::App* buildCmd =
        app.add_subcommand("build", "builds a package: the stub image, then the files\nof DIR");
    AddBuild(*buildCmd, build);

    std::string package, dir;
    bool extractQuiet = false;
    CLI::App* listCmd = app.add_subcommand("list", "shows the trailer, records, tokens and files of\na package");
    listCmd->add_option("PACKAGE", package, "the package (its first volume)")->type_name("")->required();
    CLI::App* verifyCmd =
        app.add_subcommand("verify", "reads and inflates every block of every volume;\nnames the first damage");
    verifyCmd->add_option("PACKAGE", package, "the package (its first volume)")->type_name("")->required();
    CLI::App* extractCmd = app.add_subcommand("extract", "unpacks the files of a package into a folder");
    extractCmd->add_option("PACKAGE", package, "the package (its first volume)")->type_name("")->required();
    extractCmd->add_option("DIR", dir, "the folder to write into (made when missing)")->type_name("")->required();
    extractCmd->add_flag("-q,--quiet", extractQuiet, "no progress, no summary (errors are still\nshown)");

    ScrambleCli scramble, unscramble;
    CLI::App* scrambleCmd =
        app.add_subcommand("scramble", "makes a \"Scrambled=01\" text (for inform files)\nof TEXT or a file");
    AddScramble(*scrambleCmd, scramble, true);
    CLI::App* unscrambleCmd = app.add_subcommand("unscramble", "reads a \"Scrambled=01\" text");
    AddScramble(*unscrambleCmd, unscramble, false);

    PublishCli publish;
    CLI::App* publishCmd = app.add_subcommand(
        "publish", "writes the published descriptor the auto-update\n"
                   "agent fetches: the update package's (or inform\n"
                   "file's) name and size, the version and stamp on\n"
                   "offer, and further keys");
    AddPublish(*publishCmd, publish);

    InformCli inform;
    CLI::App* informCmd = app.add_subcommand(
        "inform", "writes an inform file (plain, or \"Scrambled=01\")\nwith the product's update token");
    AddInform(*informCmd, inform);

    // the synopsis is the top level's alone
    for (CLI::App* sub : app.get_subcommands({})) sub->footer("");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);  // the help of the command given, if any
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        const auto given = app.get_subcommands();
        if (!given.empty()) g_command = given.front()->get_name();
        if (argc < 2) return Usage("no command");
        const std::string first = argv[1];
        if (given.empty() && !first.empty() && first[0] != '-') return Usage("unknown command " + first);
        // a missing argument is checked before surplus ones: name an unknown option first
        if (!given.empty() && e.get_name() == "RequiredError") {
            for (const std::string& extra : given.front()->remaining())
                if (extra.size() > 1 && extra[0] == '-') return Usage("unknown option " + extra);
        }
        return Usage(e.what());
    }

    if (help->parsed()) {
        std::fputs(app.get_formatter()->make_help(&app, "kelpix-pack", CLI::AppFormatMode::Normal).c_str(), stdout);
        return 0;
    }
    if (buildCmd->parsed()) return CmdBuild(build, *buildCmd);
    if (listCmd->parsed()) return CmdList(package);
    if (verifyCmd->parsed()) return CmdVerify(package);
    if (extractCmd->parsed()) return CmdExtract(package, dir, extractQuiet);
    if (scrambleCmd->parsed()) return CmdScramble(scramble, *scrambleCmd, true);
    if (unscrambleCmd->parsed()) return CmdScramble(unscramble, *unscrambleCmd, false);
    if (publishCmd->parsed()) return CmdPublish(publish, *publishCmd);
    if (informCmd->parsed()) return CmdInform(inform);
    return Usage("no command");
}
