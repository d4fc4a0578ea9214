// kelpix-pack: builds packages behind the stub image, lists, verifies and
// extracts them, and scrambles the "Scrambled=01" texts of inform files.
// The command line is read with CLI11; every subcommand has its own --help.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/CliCommon.h"
#include "cli/Commands.h"

using namespace PackCli;

namespace {

// Footer of the top-level help only. Every subcommand's footer is cleared after they are added, so
// it does not repeat under each command's --help.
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


}  // namespace

int main(int argc, char** argv) {
    CLI::App app("kelpix-pack: builds and inspects Kelpix setup packages", "kelpix-pack");
    // Exactly one subcommand is needed; none or two end in a ParseError handled below.
    app.require_subcommand(1);
    app.footer(kSynopsis);
    app.get_formatter()->column_width(30);
    // an option given twice counts as given last (subcommands take this over)
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    // Its help is printed with make_help on the top-level app, so "help" shows the same text as a
    // bare --help.
    CLI::App* help = app.add_subcommand("help", "this text");

    BuildCli build;
    CLI::App* buildCmd =
        app.add_subcommand("build", "builds a package: the stub image, then the files\nof DIR");
    AddBuild(*buildCmd, build);

    // list, verify and extract share these variables; only one subcommand is ever parsed, so they
    // never clash.
    std::string package, dir;
    bool extractQuiet = false;
    CLI::App* listCmd = app.add_subcommand("list", "shows the trailer, records, tokens and files of\na package");
    // An empty type name drops the type placeholder from the help line.
    listCmd->add_option("PACKAGE", package, "the package (its first volume)")->type_name("")->required();
    CLI::App* verifyCmd =
        app.add_subcommand("verify", "reads and inflates every block of every volume;\nnames the first damage");
    verifyCmd->add_option("PACKAGE", package, "the package (its first volume)")->type_name("")->required();
    CLI::App* extractCmd = app.add_subcommand("extract", "unpacks the files of a package into a folder");
    extractCmd->add_option("PACKAGE", package, "the package (its first volume)")->type_name("")->required();
    extractCmd->add_option("DIR", dir, "the folder to write into (made when missing)")->type_name("")->required();
    extractCmd->add_flag("-q,--quiet", extractQuiet, "no progress, no summary (errors are still\nshown)");

    // Both commands use the same option set and handler; the boolean chooses the direction.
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
        // The subcommand given, if any, is recorded in CommandName() before Usage reports the
        // error.
        const auto given = app.get_subcommands();
        if (!given.empty()) CommandName() = given.front()->get_name();
        if (argc < 2) return Usage("no command");
        const std::string first = argv[1];
        // A first word that is not an option and matched no subcommand is a mistyped command, as
        // in "kelpix-pack bild" giving "unknown command bild".
        if (given.empty() && !first.empty() && first[0] != '-') return Usage("unknown command " + first);
        // a missing argument is checked before surplus ones: name an unknown option first
        if (!given.empty() && e.get_name() == "RequiredError") {
            // For example, "list --frob" with no PACKAGE reports "unknown option --frob" instead
            // of the missing argument; a lone "-" is not counted as an option.
            for (const std::string& extra : given.front()->remaining())
                if (extra.size() > 1 && extra[0] == '-') return Usage("unknown option " + extra);
        }
        // Otherwise the message CLI11 produced is passed on as it is.
        return Usage(e.what());
    }

    if (help->parsed()) {
        std::fputs(app.get_formatter()->make_help(&app, "kelpix-pack", CLI::AppFormatMode::Normal).c_str(), stdout);
        return 0;
    }
    // At most one of these is parsed, so the first match is the command run.
    if (buildCmd->parsed()) return CmdBuild(build, *buildCmd);
    if (listCmd->parsed()) return CmdList(package);
    if (verifyCmd->parsed()) return CmdVerify(package);
    if (extractCmd->parsed()) return CmdExtract(package, dir, extractQuiet);
    if (scrambleCmd->parsed()) return CmdScramble(scramble, *scrambleCmd, true);
    if (unscrambleCmd->parsed()) return CmdScramble(unscramble, *unscrambleCmd, false);
    if (publishCmd->parsed()) return CmdPublish(publish, *publishCmd);
    if (informCmd->parsed()) return CmdInform(inform);
    // Reached only when parsing succeeded but no listed subcommand was marked parsed.
    return Usage("no command");
}
