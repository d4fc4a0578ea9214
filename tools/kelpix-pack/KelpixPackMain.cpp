// kelpix-pack: builds packages behind the stub image, lists, verifies and
// extracts them, and scrambles the "Scrambled=01" texts of inform files.
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "AgentFiles.h"
#include "BlockCodec.h"
#include "PackageBuilder.h"
#include "SignerCert.h"
#include "util/BinFile.h"
#include "setup/PackageFormat.h"
#include "setup/TGFileInfo.h"
#include "setup/UnPack.h"
#include "net/SignerRule.h"
#include "util/KSUB.h"
#include "util/UtilsSys.h"
#include "util/UtilsText.h"

namespace {

const char kUsage[] =
    "kelpix-pack: builds and inspects Kelpix setup packages\n"
    "\n"
    "usage:\n"
    "  kelpix-pack build --stub FILE --files DIR --engine NAME [options] -o OUT\n"
    "  kelpix-pack list PACKAGE\n"
    "  kelpix-pack verify PACKAGE\n"
    "  kelpix-pack extract PACKAGE DIR\n"
    "  kelpix-pack scramble [--hex] [--key N] TEXT | --file IN -o OUT\n"
    "  kelpix-pack unscramble [--hex] TEXT | --file IN -o OUT\n"
    "  kelpix-pack publish --url URL (--update PACKAGE | --inform FILE [--link URL])\n"
    "                      --version N --stamp N [--set [SECTION.]KEY=VALUE]... -o OUT\n"
    "      writes the published descriptor the auto-update agent fetches: the update\n"
    "      package's (or inform file's) name and size, the version and stamp on offer,\n"
    "      and further keys (section NewSetup unless named), e.g.\n"
    "      --set \"ShutDownMethod=Using WM_CLOSE\" --set RestartProcess=1\n"
    "  kelpix-pack inform (--token TEXT | --package PACKAGE) --text-file FILE\n"
    "                     [--scrambled] -o OUT\n"
    "      writes an inform file (plain, or \"Scrambled=01\") with the product's\n"
    "      update token, taken from an installed agent or update PACKAGE\n"
    "\n"
    "build options:\n"
    "  --stub FILE            program image of the stub (MZ at 0, PE at 0x100)\n"
    "  --files DIR            folder tree to pack (names stored relative, with \"\\\")\n"
    "  --engine NAME          the setup engine, a file of DIR\n"
    "  --engine-args TEXT     extra engine arguments (file header \"NAME* TEXT\")\n"
    "  -o, --output OUT       package file (first volume)\n"
    "  --info-url TEXT        folder address of the update info file (default \"http:\")\n"
    "  --info-file NAME       update info file name (default empty)\n"
    "  --agent NAME           auto-update agent file name (default \".exe\")\n"
    "  --token TEXT           update token (default 40 random lowercase letters)\n"
    "  --hidden               setup runs without prompts (package record item 4 \"1\")\n"
    "  --signer CERT          pin the publisher's signing certificate (a PEM or DER\n"
    "                         file): its SHA-256 goes into the package record, and\n"
    "                         a setup this stub downloads (web setup, agent update)\n"
    "                         runs only when signed with that certificate\n"
    "  --web URL FULLSETUP    a web setup (byte 66) that downloads FULLSETUP from the\n"
    "                         folder address URL; name, size and download token come\n"
    "                         from FULLSETUP (built with --web-token); no --files or\n"
    "                         --engine needed\n"
    "  --web-url TEXT         web record: download folder address\n"
    "  --web-file NAME|PATH   web record: setup file name; an existing file gives the size\n"
    "  --web-no-local         web record: never use a copy lying next to the stub\n"
    "  --web-token TEXT       web record: download token (default random)\n"
    "  --web-size BYTES       web record: setup file size\n"
    "                         (any --web-* option adds the web record: 3 header blocks)\n"
    "  --flags N              trailer byte 65 (bit 1 is set by the builder)\n"
    "  --always-temp-note     byte 65 bit 0     --spanned        byte 65 bit 2\n"
    "  --activity-bar         byte 65 bit 3     --agent-log      byte 65 bit 4\n"
    "  --web-setup            byte 66           --ask-download   byte 67\n"
    "  --create-agent         byte 68           --agent-program  byte 69\n"
    "  --languages FILE       language table: \"[Language]\" sections of key=value lines\n"
    "  --store                store blocks without compression\n"
    "  --level 0..9           compression level (default 6)\n"
    "  --block-size BYTES     file bytes per block (default 4M; K, M, G suffixes)\n"
    "  --volume-size BYTES    split into volumes of at most this size\n"
    "  --first-volume-001     first volume is OUT.001 (later ones OUT.002, ...); with\n"
    "                         --spanned, OUT is the program for the first disk\n"
    "  --threads N            compression threads (default: one per core)\n"
    "  --seed N               reproducible build (random letters, markers, tokens)\n"
    "  -q, --quiet            no summary\n";

int Usage(const std::string& error) {
    std::fprintf(stderr, "kelpix-pack: %s\n(try kelpix-pack --help)\n", error.c_str());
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

// Walks "--name value" and "--name=value" arguments.
class Args {
public:
    Args(int argc, char** argv, int from) {
        for (int i = from; i < argc; ++i) a_.push_back(argv[i]);
    }
    bool Done() const { return i_ >= a_.size(); }
    // The next argument; splits "--x=v" into the option and a pending value.
    std::string Next() {
        std::string s = a_[i_++];
        const size_t eq = s.find('=');
        if (s.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            pending_ = s.substr(eq + 1);
            hasPending_ = true;
            s.resize(eq);
        }
        return s;
    }
    bool Value(const std::string& option, std::string& v, std::string& error) {
        if (hasPending_) {
            v = pending_;
            hasPending_ = false;
            return true;
        }
        if (i_ >= a_.size()) {
            error = option + " needs a value";
            return false;
        }
        v = a_[i_++];
        return true;
    }
    bool NoValue(const std::string& option, std::string& error) {
        if (!hasPending_) return true;
        hasPending_ = false;
        error = option + " takes no value";
        return false;
    }

private:
    std::vector<std::string> a_;
    size_t i_ = 0;
    std::string pending_;
    bool hasPending_ = false;
};

bool WriteFile(const std::string& path, const std::string& data) {
    BinFile f;
    return f.Create(path) && f.Write(data.data(), data.size()) && f.Flush();
}

// --- build ------------------------------------------------------------------------

int CmdBuild(int argc, char** argv) {
    Pack::BuildOptions o;
    bool quiet = false, webFromFile = false;
    Args args(argc, argv, 2);
    std::string err;
    auto text = [&](const std::string& opt, std::string& target) { return args.Value(opt, target, err); };
    auto number = [&](const std::string& opt, uint64_t& target, bool suffix, uint64_t max) {
        std::string v;
        if (!args.Value(opt, v, err)) return false;
        if (!ParseNumber(v, target, suffix) || target > max) {
            err = opt + ": not a valid number: " + v;
            return false;
        }
        return true;
    };
    auto flag = [&](const std::string& opt) { return args.NoValue(opt, err); };
    while (!args.Done()) {
        const std::string opt = args.Next();
        uint64_t n = 0;
        bool ok = true;
        if (opt == "--stub") ok = text(opt, o.stub);
        else if (opt == "--files") ok = text(opt, o.filesDir);
        else if (opt == "--engine") ok = text(opt, o.engine);
        else if (opt == "--engine-args") ok = text(opt, o.engineArgs);
        else if (opt == "-o" || opt == "--output") ok = text(opt, o.output);
        else if (opt == "--info-url") ok = text(opt, o.infoUrl);
        else if (opt == "--info-file") ok = text(opt, o.infoFile);
        else if (opt == "--agent") ok = text(opt, o.agentName);
        else if (opt == "--token") ok = (o.hasUpdateToken = text(opt, o.updateToken));
        else if (opt == "--hidden") ok = (o.hidden = flag(opt));
        else if (opt == "--signer") {
            std::string cert;
            ok = text(opt, cert) && Pack::SignerPinFromFile(cert, o.signerPin, err);
            if (!ok && !cert.empty()) err = opt + ": " + err;
        }
        else if (opt == "--web") {
            // the web setup of a full setup: its address, and the full setup
            // file, which gives the name, the size and the download token
            ok = text(opt, o.webUrl) && text(opt, o.webFile);
            o.web = true;
            o.webSetup = 1;
            webFromFile = true;
        } else if (opt == "--web-url") ok = (o.web = text(opt, o.webUrl));
        else if (opt == "--web-file") ok = (o.web = text(opt, o.webFile));
        else if (opt == "--web-no-local") ok = (o.web = o.webNoLocal = flag(opt));
        else if (opt == "--web-token") ok = (o.web = o.hasWebToken = text(opt, o.webToken));
        else if (opt == "--web-size") {
            ok = o.web = number(opt, n, true, uint64_t(INT64_MAX));
            o.webSize = int64_t(n);
        } else if (opt == "--flags") {
            ok = number(opt, n, false, 255);
            o.flags = uint8_t(o.flags | n);
        }
        else if (opt == "--always-temp-note") { ok = flag(opt); o.flags |= Package::kFlagAlwaysShowTempNote; }
        else if (opt == "--spanned") { ok = flag(opt); o.flags |= Package::kFlagSpanned; }
        else if (opt == "--activity-bar") { ok = flag(opt); o.flags |= Package::kFlagActivityBar; }
        else if (opt == "--agent-log") { ok = flag(opt); o.flags |= Package::kFlagAgentLog; }
        else if (opt == "--web-setup") { ok = flag(opt); o.webSetup = 1; }
        else if (opt == "--ask-download") { ok = flag(opt); o.askDownload = 1; }
        else if (opt == "--create-agent") { ok = flag(opt); o.createAgent = 1; }
        else if (opt == "--agent-program") { ok = flag(opt); o.isAgent = 1; }
        else if (opt == "--languages") ok = text(opt, o.languagesFile);
        else if (opt == "--store") ok = (o.store = flag(opt));
        else if (opt == "--level") {
            ok = number(opt, n, false, 9);
            o.level = int(n);
        } else if (opt == "--block-size") {
            ok = number(opt, n, true, Pack::kMaxBlockSize);
            if (ok && n < Pack::kMinBlockSize) {
                err = "--block-size must be at least " + std::to_string(Pack::kMinBlockSize);
                ok = false;
            }
            o.blockSize = uint32_t(n);
        } else if (opt == "--volume-size") {
            ok = number(opt, n, true, UINT32_MAX);
            if (ok && n == 0) {
                err = "--volume-size must not be 0";
                ok = false;
            }
            o.volumeSize = n;
        }
        else if (opt == "--first-volume-001") ok = (o.firstVolume001 = flag(opt));
        else if (opt == "--threads") {
            ok = number(opt, n, false, 64);
            o.threads = unsigned(n);
        } else if (opt == "--seed") {
            ok = o.hasSeed = number(opt, o.seed, false, UINT64_MAX);
        }
        else if (opt == "-q" || opt == "--quiet") ok = (quiet = flag(opt));
        else if (opt == "-h" || opt == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            return Usage("build: unknown argument " + opt);
        }
        if (!ok) return Usage("build: " + err);
    }
    if (o.stub.empty()) return Usage("build: --stub is missing");
    if (webFromFile && !o.hasWebToken) {
        // the web stub and the full setup share one download token
        const TGFileInfo full(o.webFile);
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

    const auto start = std::chrono::steady_clock::now();
    const Pack::BuildResult r = Pack::BuildPackage(o);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const std::string& w : r.warnings) std::fprintf(stderr, "kelpix-pack: warning: %s\n", w.c_str());
    if (!r.ok) {
        std::fprintf(stderr, "kelpix-pack: build failed: %s\n", r.error.c_str());
        return 1;
    }
    if (!quiet) {
        std::printf("built %s: %u files, %u blocks, %llu -> %llu bytes, %zu volume(s), %.2f s (%s)\n",
                    r.volumes.front().c_str(), r.files, r.blocks, (unsigned long long)r.unpackedBytes,
                    (unsigned long long)r.packedBytes, r.volumes.size(), seconds,
                    o.store ? "stored" : Pack::BlockCompressor::LibraryName());
        for (size_t i = 1; i < r.volumes.size(); ++i) std::printf("  volume %s\n", r.volumes[i].c_str());
        if (!r.firstLevel.empty()) std::printf("  first-disk program %s\n", r.firstLevel.c_str());
        std::printf("engine: %s\n", r.engineEntry.c_str());
        std::printf("update token: %s\n", r.updateToken.c_str());
        if (o.web) std::printf("download token: %s\n", r.webToken.c_str());
        if (!o.signerPin.empty()) std::printf("signer pin: %s\n", o.signerPin.c_str());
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
    };
    std::vector<Vol> volumes;
    std::vector<File> files;
    void Volume(const VolumeSeen& v, const Package::PackageTrailer& t) override { volumes.push_back({v, t}); }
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
        if (v.seen.number == 1) {
            std::printf("  space: unpacked %u", t.space[0]);
            for (int k = 1; k < 9; ++k) std::printf(", %u: %u", 1u << (8 + k), t.space[k]);
            std::printf("\n");
        }
    }
    const TGFileInfo info(path);
    if (info.HasPackage()) {
        const std::string& table = info.LanguageTable();
        const int sections = SUB::Count(table);
        std::printf("languages: %d section(s)\n", sections);
        for (int s = 0; s < sections; ++s) {
            const std::string section = SUB::GetItem(table, s, "");
            std::printf("  [%s]\n", Printable(SUB::GetItem(section, 0, "")).c_str());
            for (int k = 1; k < SUB::Count(section); ++k)
                std::printf("    %s\n", Printable(SUB::GetItem(section, k, "")).c_str());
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
        std::printf("  signer pin: %s\n", !pinned                       ? "none"
                                          : Signature::IsSignerPin(pin) ? pin.c_str()
                                                                        : "(damaged)");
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
    std::printf("files: %zu, %llu bytes\n", l.files.size(), (unsigned long long)report.unpackedBytes);
    for (const Listing::File& f : l.files) {
        std::printf("  %12llu  %s  %3u block(s)%s  vol %u  %s\n", (unsigned long long)f.size,
                    Pack::DosDateTimeText(f.dosDateTime).c_str(), f.blocks,
                    f.storedBlocks == f.blocks ? " stored" : f.storedBlocks ? " mixed " : "       ", f.firstVolume,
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

int CmdScramble(int argc, char** argv, bool scramble) {
    const char* cmd = scramble ? "scramble" : "unscramble";
    bool hex = false, hasKey = false;
    uint64_t key = 0;
    std::string in, out, textArg;
    bool haveText = false;
    Args args(argc, argv, 2);
    std::string err;
    while (!args.Done()) {
        const std::string opt = args.Next();
        bool ok = true;
        if (opt == "--hex") ok = (hex = args.NoValue(opt, err));
        else if (opt == "--file") ok = args.Value(opt, in, err);
        else if (opt == "-o" || opt == "--output") ok = args.Value(opt, out, err);
        else if (opt == "--key" && scramble) {
            std::string v;
            ok = args.Value(opt, v, err);
            if (ok && (!ParseNumber(v, key, false) || key < 1 || key > 255)) {
                err = "--key must be 1..255";
                ok = false;
            }
            hasKey = true;
        } else if (opt == "-h" || opt == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (opt == "--") {
            if (args.Done()) return Usage(std::string(cmd) + ": -- needs a text");
            textArg = args.Next();
            haveText = true;
        } else if (!opt.empty() && opt[0] == '-' && opt != "-") {
            return Usage(std::string(cmd) + ": unknown option " + opt);
        } else {
            if (haveText) return Usage(std::string(cmd) + ": only one text");
            textArg = opt;
            haveText = true;
        }
        if (!ok) return Usage(std::string(cmd) + ": " + err);
    }
    if (haveText == !in.empty()) return Usage(std::string(cmd) + ": give either a TEXT or --file IN");
    if (!in.empty() && out.empty()) return Usage(std::string(cmd) + ": --file needs -o OUT");
    std::string text = textArg;
    if (!in.empty() && !Pack::ReadWholeFile(in, text)) {
        std::fprintf(stderr, "kelpix-pack: cannot read %s\n", in.c_str());
        return 1;
    }
    std::string result;
    if (scramble) {
        if (text.compare(0, std::strlen(Utils::kScrambleMarker), Utils::kScrambleMarker) == 0) {
            std::fprintf(stderr, "kelpix-pack: the text is already scrambled\n");
            return 1;
        }
        result = hasKey ? Utils::ScrambleWithKey(text, int(key), hex)
                        : Utils::ScrambleText(text, Utils::ScrambleDir::Scramble, hex);
    } else if (!Utils::TryUnscramble(text, hex, result)) {
        std::fprintf(stderr, "kelpix-pack: not a scrambled text%s\n", hex ? " (hex)" : "");
        return 1;
    }
    if (!out.empty()) {
        if (!WriteFile(out, result)) {
            std::fprintf(stderr, "kelpix-pack: cannot write %s\n", out.c_str());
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

int CmdPublish(int argc, char** argv) {
    Pack::PublishOptions o;
    std::string update, inform, out, err, v;
    bool haveVersion = false, haveStamp = false;
    Args args(argc, argv, 2);
    while (!args.Done()) {
        const std::string opt = args.Next();
        bool ok = true;
        if (opt == "--url") ok = args.Value(opt, o.url, err);
        else if (opt == "--update") ok = args.Value(opt, update, err);
        else if (opt == "--inform") ok = args.Value(opt, inform, err);
        else if (opt == "--link") ok = args.Value(opt, o.informLink, err);
        else if (opt == "-o" || opt == "--output") ok = args.Value(opt, out, err);
        else if (opt == "--version" || opt == "--stamp") {
            ok = args.Value(opt, v, err);
            const int64_t n = Utils::StrToInt64Def(v, INT64_MIN);
            if (ok && (n < INT32_MIN || n > INT32_MAX)) {
                err = opt + " needs a 32-bit integer";
                ok = false;
            }
            (opt == "--version" ? o.version : o.stamp) = int32_t(n);
            (opt == "--version" ? haveVersion : haveStamp) = true;
        } else if (opt == "--set") {
            ok = args.Value(opt, v, err);
            const size_t eq = v.find('=');
            if (ok && eq == std::string::npos) {
                err = "--set needs KEY=VALUE";
                ok = false;
            }
            if (ok) o.extra.push_back({v.substr(0, eq), v.substr(eq + 1)});
        } else return Usage("publish: unknown option " + opt);
        if (!ok) return Usage("publish: " + err);
    }
    if (o.url.empty() || out.empty() || !haveVersion || !haveStamp || update.empty() == inform.empty())
        return Usage("publish needs --url, --version, --stamp, -o and one of --update or --inform");
    const std::string file = update.empty() ? inform : update;
    std::string bytes;
    if (!Pack::ReadWholeFile(file, bytes)) {
        std::fprintf(stderr, "kelpix-pack: cannot read %s\n", file.c_str());
        return 1;
    }
    if (!update.empty() && !TGFileInfo(update).HasPackage()) {
        std::fprintf(stderr, "kelpix-pack: %s is no package\n", update.c_str());
        return 1;
    }
    const size_t cut = file.find_last_of("/\\");
    o.fileName = cut == std::string::npos ? file : file.substr(cut + 1);
    o.fileSize = int64_t(bytes.size());
    o.inform = !inform.empty();
    std::string text;
    if (!Pack::PublishedDescriptorText(o, text, err)) return Usage("publish: " + err);
    if (!WriteFile(out, text)) {
        std::fprintf(stderr, "kelpix-pack: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

int CmdInform(int argc, char** argv) {
    std::string token, package, textFile, out, err;
    bool scrambled = false;
    Args args(argc, argv, 2);
    while (!args.Done()) {
        const std::string opt = args.Next();
        bool ok = true;
        if (opt == "--token") ok = args.Value(opt, token, err);
        else if (opt == "--package") ok = args.Value(opt, package, err);
        else if (opt == "--text-file") ok = args.Value(opt, textFile, err);
        else if (opt == "-o" || opt == "--output") ok = args.Value(opt, out, err);
        else if (opt == "--scrambled") ok = (scrambled = args.NoValue(opt, err));
        else return Usage("inform: unknown option " + opt);
        if (!ok) return Usage("inform: " + err);
    }
    if (token.empty() == package.empty() || textFile.empty() || out.empty())
        return Usage("inform needs one of --token or --package, --text-file and -o");
    if (!package.empty()) {
        bool ok = false;
        token = TGFileInfo(package).UpdateToken(&ok);
        if (!ok) {
            std::fprintf(stderr, "kelpix-pack: %s carries no update token\n", package.c_str());
            return 1;
        }
    }
    std::string text;
    if (!Pack::ReadWholeFile(textFile, text)) {
        std::fprintf(stderr, "kelpix-pack: cannot read %s\n", textFile.c_str());
        return 1;
    }
    std::mt19937 rng(std::random_device{}());
    if (!WriteFile(out, Pack::InformFileText(token, text, scrambled, rng))) {
        std::fprintf(stderr, "kelpix-pack: cannot write %s\n", out.c_str());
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

// The extractor's window side on a console: no progress, no waiting, and a
// missing volume cancels with a message naming the file.
class ConsoleHost : public QuietExtractHost {
public:
    explicit ConsoleHost(std::string firstVolume) : firstVolume_(std::move(firstVolume)) {}
    // The prompt text is set to the bare disk number (see CmdExtract).
    bool ConfirmOkCancel(const std::string&, const std::string& text, int, const std::string&) override {
        const int64_t j = Utils::StrToInt64Def(text, 0);
        std::fprintf(stderr, "kelpix-pack: volume %lld is missing: %s\n", (long long)j,
                     j > 1 ? VolumePath(firstVolume_, uint32_t(j)).c_str() : "?");
        return false;
    }
    void ShowError(const std::string&, const std::string& text, int, const std::string&) override {
        std::fprintf(stderr, "kelpix-pack: %s\n", PlainText(text).c_str());
    }

private:
    std::string firstVolume_;
};

int CmdExtract(const std::string& package, const std::string& dir) {
    if (!BinFile::Exists(package)) {
        std::fprintf(stderr, "kelpix-pack: no such file: %s\n", package.c_str());
        return 1;
    }
    ExtractInputs in;
    in.firstVolume = package;
    in.targetFolder = dir;
    in.promptText = "<DISK_NUM>";
    ConsoleHost host(package);
    const ExtractResult r = ExtractPackage(in, host);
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
    std::printf("%s: %u files written to %s, engine %s\n", ok ? "extracted" : "incomplete", r.filesWritten,
                dir.c_str(), r.engineEntry.empty() ? "(none)" : r.engineEntry.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command");
    const std::string cmd = argv[1];
    if (cmd == "-h" || cmd == "--help" || cmd == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (cmd == "build") return CmdBuild(argc, argv);
    if (cmd == "publish") return CmdPublish(argc, argv);
    if (cmd == "inform") return CmdInform(argc, argv);
    if (cmd == "scramble" || cmd == "unscramble") return CmdScramble(argc, argv, cmd == "scramble");
    if (cmd == "list") {
        if (argc != 3) return Usage("list needs exactly one PACKAGE");
        return CmdList(argv[2]);
    }
    if (cmd == "verify") {
        if (argc != 3) return Usage("verify needs exactly one PACKAGE");
        return CmdVerify(argv[2]);
    }
    if (cmd == "extract") {
        if (argc != 4) return Usage("extract needs PACKAGE and DIR");
        return CmdExtract(argv[2], argv[3]);
    }
    return Usage("unknown command " + cmd);
}
