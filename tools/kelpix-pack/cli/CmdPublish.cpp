// kelpix-pack publish and inform: the files a publisher puts on its server.
#include <cstdio>
#include <random>
#include <string>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "AgentFiles.h"
#include "PackageBuilder.h"
#include "setup/PackageInfo.h"
#include "util/Files.h"
#include "util/UtilsText.h"

namespace PackCli {

// --version, --stamp and --rollout bind to strings so CmdPublish can range-check them itself;
// --url and --link go straight into the PublishOptions.
void AddPublish(CLI::App& app, PublishCli& p) {
    app.add_option("--url", p.o.url, "folder address the update (or inform file) is\ndownloaded from")
        ->type_name("URL");
    app.add_option("--update", p.update, "the update package on offer (its name and size\nare published)")
        ->type_name("PACKAGE");
    app.add_option("--inform", p.inform, "an inform file on offer instead of an update")->type_name("FILE");
    app.add_option("--link", p.o.informLink, "the inform page's link (DownloadURL_INFORM)")->type_name("URL");
    app.add_option("--version", p.version, "the version on offer (VersionNew): installs of a\nlower version take it")->type_name("N");
    app.add_option("--stamp", p.stamp, "the offer's stamp: change it to ask again the\ninstalls that declined this offer")->type_name("N");
    // TakeAll keeps every --set in order, and allow_extra_args(false) limits each occurrence to
    // one value, so a second KEY=VALUE needs its own --set.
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

// Turns the raw strings into p.o, takes the offered file's name and size, renders the descriptor
// and writes it to -o; returns 0, Usage's code for bad arguments, or 1 for read, package or write
// failures.
int CmdPublish(PublishCli& p, const CLI::App& app) {
    Pack::PublishOptions& o = p.o;
    // Presence comes from the parser counts because 0 is a valid version or stamp, so the
    // converted fields cannot show whether the option was given.
    const bool haveVersion = app.count("--version") > 0, haveStamp = app.count("--stamp") > 0;
    for (const char* name : {"--version", "--stamp"}) {
        if (app.count(name) == 0) continue;
        // name[2] is 'v' for --version and 's' for --stamp; the fallback INT64_MIN lies outside
        // the 32-bit range, so a value that falls back is refused, as is 2147483648.
        const int64_t n = Utils::StrToInt64Def(name[2] == 'v' ? p.version : p.stamp, INT64_MIN);
        if (n < INT32_MIN || n > INT32_MAX) return Usage(std::string("publish: ") + name + " needs a 32-bit integer");
        (name[2] == 'v' ? o.version : o.stamp) = int32_t(n);
    }
    // Splits at the first '=', so the value may hold '=': "A=b=c" gives key A and value "b=c"; any
    // section prefix stays in the key.
    for (const std::string& v : p.set) {
        const size_t eq = v.find('=');
        if (eq == std::string::npos) return Usage("publish: --set needs KEY=VALUE");
        o.extra.push_back({v.substr(0, eq), v.substr(eq + 1)});
    }
    if (app.count("--rollout") > 0) {
        // Only plain digits pass the character check, whatever the number parse makes of "+50";
        // the value is written back with to_string, so "007" is published as 7.
        const int64_t n = Utils::StrToInt64Def(p.rollout, -1);
        if (n < 0 || n > 100 || p.rollout.find_first_not_of("0123456789") != std::string::npos)
            return Usage("publish: --rollout needs a percentage 0..100");
        o.extra.push_back({"RolloutPercent", std::to_string(n)});
    }
    // The last test is true when both or neither of --update and --inform were given; exactly one
    // is required.
    if (o.url.empty() || p.out.empty() || !haveVersion || !haveStamp || p.update.empty() == p.inform.empty())
        return Usage("publish needs --url, --version, --stamp, -o and one of --update or --inform");
    const std::string file = p.update.empty() ? p.inform : p.update;
    std::string bytes;
    // The whole file is read only for its size; the read comes first, so a missing path reports
    // "cannot read" rather than failing the package check.
    if (!Files::ReadWhole(file, bytes)) {
        std::fprintf(stderr, "kelpix-pack: cannot read %s\n", file.c_str());
        return 1;
    }
    // Only an update must be a package; an inform file is published whatever it holds.
    if (!p.update.empty() && !PackageInfo(p.update).HasPackage()) {
        std::fprintf(stderr, "kelpix-pack: %s is no package\n", p.update.c_str());
        return 1;
    }
    // Both separators count: out\pkg.exe and out/pkg.exe both publish the name pkg.exe.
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

void AddInform(CLI::App& app, InformCli& i) {
    app.add_option("--token", i.token, "the product's update token: agents show only\npages that carry their own")->type_name("TEXT");
    app.add_option("--package", i.package, "take the update token from an installed agent\nor update package")
        ->type_name("PACKAGE");
    app.add_option("--text-file", i.textFile, "the page the agent shows the user: RTF or plain\ntext")->type_name("FILE");
    app.add_flag("--scrambled", i.scrambled, "write the page scrambled (\"Scrambled=01\"), not\nas plain text");
    app.add_option("-o,--output", i.out, "the inform file to write")->type_name("OUT");
}

// Takes the token from exactly one of --token or --package, reads the page text whole and writes
// InformFileText's result, with the generator seeded from std::random_device on each run.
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
    if (!Files::ReadWhole(i.textFile, text)) {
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

}  // namespace PackCli
