// kelpix-pack build: the options a setup author gives and the build they make.
#include <cstdio>
#include <string>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "BlockCodec.h"
#include "PackageBuilder.h"
#include "ProgressLine.h"
#include "SignerCert.h"
#include "SolidCodec.h"
#include "setup/PackageFormat.h"
#include "setup/PackageInfo.h"

namespace PackCli {

// Registers every build option. Many keep their raw text in BuildCli (flags, levels and sizes),
// and the Read*Options functions parse that text later with NumberOption, so suffixes and range
// limits are checked in one place.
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
    // The option's pointer is kept so that CmdBuild can tell whether a token was given at all.
    b.token = app.add_option("--token", o.updateToken,
                             "the product's update token: the agent installs\nonly updates and news that carry the same\n"
                             "one, so give every release of a product the\nsame token (default: a new random one)")
                  ->type_name("TEXT");
    app.add_flag("--hidden", o.hidden,
                 "the setup shows no window and asks nothing, as\nif started with /hide (unattended installs)");
    // The path is read into b.signer; CmdBuild turns it into o.signerPin before the other options
    // are read.
    app.add_option("--signer", b.signer,
                   "your code-signing certificate (PEM or DER):\nsetups this one downloads (a web setup's full\n"
                   "setup, the agent's updates) run only when\nsigned with it")
        ->type_name("CERT");
    // Two values, the folder address and the full setup's path, which land in b.web.first and
    // b.web.second.
    app.add_option("--web", b.web,
                   "make a small web setup that downloads FULLSETUP\nfrom the folder address URL and runs it; "
                   "build\nFULLSETUP with --web-token first (its name,\nsize and token are taken from it); no --files\n"
                   "or --engine")
        ->type_name("URL FULLSETUP");
    // The pointers from --web-url, --web-file and --web-token are kept so that ReadWebOptions can
    // count them.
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
    // Text parsed by ReadWebOptions, with K/M/G allowed, up to INT64_MAX.
    app.add_option("--web-size", b.webSize, "... the full setup's size, when --web-file\nnames no file")
        ->type_name("BYTES");
    // Text parsed by ReadFlagOptions, 0..255, and OR-ed with the single-flag options below.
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
    // Kept as text; ReadCompressionOptions accepts exactly "zlib" or "best", and anything else is
    // refused.
    app.add_option("--compression", b.compression,
                   "zlib (default): fast to build, files compressed\none by one; best: the smallest download, the\n"
                   "files compressed together in LZMA streams (a\nminute per 100 MB on two cores; unpacking needs\n"
                   "the dictionary's size of memory). Files that do\nnot compress are stored as they are.")
        ->type_name("zlib|best");
    // Checked against the 1M minimum and Solid::kMaxDictionary, and refused unless --compression
    // is best.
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
    // Parsed straight into o.seed over the full 64-bit range; hasSeed marks that one was given, so
    // a seed of 0 still counts.
    app.add_option("--seed", b.seed,
                   "the same files and seed give the same setup\nbyte for byte (reproducible builds); the\n"
                   "random parts, a default token among them, come\nfrom N")
        ->type_name("N");
    app.add_flag("-q,--quiet", b.quiet, "no progress, no summary");
}

namespace {

// A usage error's text, or empty when the options read well.
using Refusal = std::string;

// --web URL FULLSETUP and the piecewise --web-* options.
Refusal ReadWebOptions(BuildCli& b, const CLI::App& app) {
    Pack::BuildOptions& o = b.o;
    std::string err;
    uint64_t n = 0;
    // --web fills the address and file from its pair and marks the package a web setup.
    if (app.count("--web") > 0) {
        // the web setup of a full setup: its address, and the full setup
        // file, which gives the name, the size and the download token
        o.webUrl = b.web.first;
        o.webFile = b.web.second;
        o.webSetup = 1;
    }
    // Counted rather than tested for emptiness, so --web-token "" still counts as a given token.
    o.hasWebToken = b.webToken->count() > 0;
    // Any web option at all makes the build a web build, which also makes PrintSummary show the
    // download token.
    o.web = app.count("--web") > 0 || b.webUrl->count() || b.webFile->count() || o.webNoLocal || o.hasWebToken ||
            app.count("--web-size") > 0;
    if (app.count("--web-size") > 0) {
        // The limit is INT64_MAX because webSize is signed.
        if (!NumberOption("--web-size", b.webSize, n, true, uint64_t(INT64_MAX), err)) return "build: " + err;
        o.webSize = int64_t(n);
    }
    return "";
}

// --flags and the options that set one flag or trailer byte each.
Refusal ReadFlagOptions(BuildCli& b, const CLI::App& app) {
    Pack::BuildOptions& o = b.o;
    std::string err;
    uint64_t n = 0;
    // OR-ed into o.flags rather than assigned, and the single-flag options are OR-ed in after it,
    // so --flags 1 --spanned sets both bits.
    if (app.count("--flags") > 0) {
        if (!NumberOption("--flags", b.flags, n, false, 255, err)) return "build: " + err;
        o.flags = uint8_t(o.flags | n);
    }
    if (b.alwaysTempNote) o.flags |= Package::kFlagAlwaysShowTempNote;
    if (b.spanned) o.flags |= Package::kFlagSpanned;
    if (b.activityBar) o.flags |= Package::kFlagActivityBar;
    if (b.agentLog) o.flags |= Package::kFlagAgentLog;
    // These four are trailer bytes, each set to 1, rather than bits of o.flags.
    if (b.webSetup) o.webSetup = 1;
    if (b.askDownload) o.askDownload = 1;
    if (b.createAgent) o.createAgent = 1;
    if (b.agentProgram) o.isAgent = 1;
    return "";
}

// The agent's pin rule and the product version.
Refusal ReadAgentOptions(BuildCli& b, const CLI::App& app) {
    Pack::BuildOptions& o = b.o;
    std::string err;
    uint64_t n = 0;
    // An agent that takes any update its token matches can be handed an older
    // or another build of the same publisher: its updates are pinned to the
    // publisher's signing certificate unless that is asked for by name.
    if (b.createAgent && o.signerPin.empty() && !b.unpinnedUpdates)
        return "build: --create-agent needs --signer CERT, which pins the agent's updates to the publisher's "
               "signing certificate; give --unpinned-updates to build an agent that takes updates by their "
               "token alone";
    o.unpinnedUpdates = b.unpinnedUpdates;
    if (app.count("--product-version") > 0) {
        // The upper limit is INT32_MAX.
        if (!NumberOption("--product-version", b.productVersion, n, false, uint64_t(INT32_MAX), err))
            return "build: " + err;
        o.productVersion = int64_t(n);
    }
    return "";
}

// --compression, --level and --dictionary.
Refusal ReadCompressionOptions(BuildCli& b, const CLI::App& app) {
    Pack::BuildOptions& o = b.o;
    std::string err;
    uint64_t n = 0;
    // The level is parsed even with --compression best or --store, and its range is 0..9.
    if (app.count("--level") > 0) {
        if (!NumberOption("--level", b.level, n, false, 9, err)) return "build: " + err;
        o.level = int(n);
    }
    if (b.compression == "best") {
        o.compression = Pack::BuildOptions::Compression::Best;
    } else if (b.compression != "zlib") {
        return "build: --compression is zlib or best, not " + b.compression;
    }
    // This must come after --compression is read, because the check below refuses a dictionary
    // without best. Both limits are in bytes: "512K" is refused as below the minimum.
    if (app.count("--dictionary") > 0) {
        if (!NumberOption("--dictionary", b.dictionary, n, true, Solid::kMaxDictionary, err)) return "build: " + err;
        if (n < Pack::kMinDictionary) return "build: --dictionary must be at least 1M";
        if (o.compression != Pack::BuildOptions::Compression::Best)
            return "build: --dictionary goes with --compression best";
        o.dictionary = uint32_t(n);
    }
    return "";
}

// --block-size, --volume-size, --threads and --seed.
Refusal ReadLayoutOptions(BuildCli& b, const CLI::App& app) {
    Pack::BuildOptions& o = b.o;
    std::string err;
    uint64_t n = 0;
    if (app.count("--block-size") > 0) {
        // The block size must lie between Pack::kMinBlockSize and Pack::kMaxBlockSize, and
        // suffixes are allowed.
        if (!NumberOption("--block-size", b.blockSize, n, true, Pack::kMaxBlockSize, err)) return "build: " + err;
        if (n < Pack::kMinBlockSize) return "build: --block-size must be at least " + std::to_string(Pack::kMinBlockSize);
        o.blockSize = uint32_t(n);
    }
    if (app.count("--volume-size") > 0) {
        // At most UINT32_MAX, so "4G" (4,294,967,296) is refused. Zero is refused separately
        // because it parses well.
        if (!NumberOption("--volume-size", b.volumeSize, n, true, UINT32_MAX, err)) return "build: " + err;
        if (n == 0) return "build: --volume-size must not be 0";
        o.volumeSize = n;
    }
    if (app.count("--threads") > 0) {
        // Zero passes this check; only values above 64 are refused.
        if (!NumberOption("--threads", b.threads, n, false, 64, err)) return "build: " + err;
        o.threads = unsigned(n);
    }
    if (app.count("--seed") > 0) {
        if (!NumberOption("--seed", b.seed, o.seed, false, UINT64_MAX, err)) return "build: " + err;
        o.hasSeed = true;
    }
    return "";
}

// A web setup made with --web takes the full setup's download token, unless
// one is given.
Refusal TakeFullSetupToken(Pack::BuildOptions& o, bool webFromFile) {
    // Only with --web, and only when no --web-token was given; otherwise o stays as it is.
    if (!webFromFile || o.hasWebToken) return "";
    // The full setup must have a package, a non-empty web record and a readable download token.
    // Otherwise the build is refused, naming the file.
    const PackageInfo full(o.webFile);
    bool tokenOk = false;
    const std::string token = full.DownloadToken(&tokenOk);
    if (!full.HasPackage() || full.WebRecord().empty() || !tokenOk)
        return "build: --web: " + o.webFile + " is no setup with a download token (build it with --web-token TEXT)";
    o.webToken = token;
    o.hasWebToken = true;
    return "";
}

// The options every build needs (a web setup has no files of its own).
Refusal CheckRequiredOptions(const Pack::BuildOptions& o) {
    // A web-only setup is one marked as a web setup with neither --files nor --engine. If one of
    // them is given, the other is required as well.
    const bool webOnly = o.webSetup && o.filesDir.empty() && o.engine.empty();
    if (o.filesDir.empty() && !webOnly) return "build: --files is missing";
    if (o.engine.empty() && !webOnly) return "build: --engine is missing";
    if (o.output.empty()) return "build: -o is missing";
    return "";
}

void PrintSummary(const Pack::BuildOptions& o, const Pack::BuildResult& r, double seconds) {
    // The library named at the end is "stored" for --store, the LZMA library when solid streams
    // were written, and the block compressor's otherwise.
    std::printf("built %s: %u files, %u blocks, %llu -> %llu bytes, %zu volume(s), %.2f s (%s)\n",
                r.volumes.front().c_str(), r.files, r.blocks, (unsigned long long)r.unpackedBytes,
                (unsigned long long)r.packedBytes, r.volumes.size(), seconds,
                o.store            ? "stored"
                : r.solidStreams   ? Pack::SolidLibraryName()
                                   : Pack::BlockCompressor::LibraryName());
    if (r.solidStreams)
        std::printf("solid: %u stream(s), dictionary %u KiB, %u file(s) stored beside them\n", r.solidStreams,
                    r.dictionary >> 10, r.besideFiles);
    // Volume 0 is already named on the summary's first line, so the rest are listed from index 1.
    for (size_t i = 1; i < r.volumes.size(); ++i) std::printf("  volume %s\n", r.volumes[i].c_str());
    if (!r.firstLevel.empty()) std::printf("  first-disk program %s\n", r.firstLevel.c_str());
    std::printf("engine: %s\n", r.engineEntry.c_str());
    std::printf("update token: %s\n", r.updateToken.c_str());
    // The download token is shown only for web builds; the update token is always shown.
    if (o.web) std::printf("download token: %s\n", r.webToken.c_str());
    if (!o.signerPin.empty()) std::printf("signer pin: %s\n", o.signerPin.c_str());
    if (o.productVersion >= 0) std::printf("product version: %lld\n", (long long)o.productVersion);
}

// The build itself, with its progress line, warnings and summary.
int RunBuild(Pack::BuildOptions& o, bool quiet) {
    const std::unique_ptr<Pack::ProgressMeter> meter = MakeMeter(quiet);
    // The callback refers to this call's local meter, so o.progress is valid only while RunBuild
    // runs.
    o.progress = [&meter](uint64_t done, uint64_t total) { meter->Update(done, total); };
    const double start = Pack::SteadySeconds();
    const Pack::BuildResult r = Pack::BuildPackage(o);
    const double seconds = Pack::SteadySeconds() - start;
    // The meter is finished before any warning or error goes to standard error.
    meter->Finish();
    // Warnings are printed even when the build failed, before the failure message.
    for (const std::string& w : r.warnings) std::fprintf(stderr, "kelpix-pack: warning: %s\n", w.c_str());
    if (!r.ok) {
        std::fprintf(stderr, "kelpix-pack: build failed: %s\n", r.error.c_str());
        return 1;
    }
    if (!quiet) PrintSummary(o, r, seconds);
    return 0;
}

}  // namespace

// Order matters: the token count, then the signer pin (ReadAgentOptions needs it), then the
// readers in turn, then the --stub check, the full setup's token and the required options. Usage
// errors return 2, and a failed build returns 1.
int CmdBuild(BuildCli& b, const CLI::App& app) {
    Pack::BuildOptions& o = b.o;
    std::string err;
    o.hasUpdateToken = b.token->count() > 0;
    if (app.count("--signer") > 0 && !Pack::SignerPinFromFile(b.signer, o.signerPin, err))
        return Usage("build: --signer: " + err);
    // The first reader that refuses stops the rest.
    for (auto read : {ReadWebOptions, ReadFlagOptions, ReadAgentOptions, ReadCompressionOptions, ReadLayoutOptions}) {
        const Refusal refusal = read(b, app);
        if (!refusal.empty()) return Usage(refusal);
    }
    if (o.stub.empty()) return Usage("build: --stub is missing");
    // A refusal here skips CheckRequiredOptions, so only the first problem is reported.
    Refusal refusal = TakeFullSetupToken(o, app.count("--web") > 0);
    if (refusal.empty()) refusal = CheckRequiredOptions(o);
    if (!refusal.empty()) return Usage(refusal);
    return RunBuild(o, b.quiet);
}

}  // namespace PackCli
