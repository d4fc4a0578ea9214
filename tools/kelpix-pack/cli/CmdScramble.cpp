// kelpix-pack scramble and unscramble: "Scrambled=01" texts.
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "PackageBuilder.h"
#include "util/Files.h"
#include "util/UtilsSys.h"
#include "util/UtilsText.h"

namespace PackCli {

// --key exists only on scramble; both commands share one ScrambleCli.
void AddScramble(CLI::App& app, ScrambleCli& s, bool scramble) {
    app.add_flag("--hex", s.hex, "the scrambled text in hex digits");
    if (scramble) app.add_option("--key", s.key, "scramble with this key (default random)")->type_name("1..255");
    app.add_option("--file", s.in, "read the text from this file (with -o)")->type_name("IN");
    app.add_option("-o,--output", s.out, "write the result to this file")->type_name("OUT");
    app.add_option("TEXT", s.text, "the text (after \"--\" when it begins with \"-\")");
}

// Needs exactly one of TEXT or --file, and --file also needs -o; the result goes to -o, or else to
// stdout followed by a newline.
int CmdScramble(const ScrambleCli& s, const CLI::App& app, bool scramble) {
    const std::string cmd = scramble ? "scramble" : "unscramble";
    uint64_t key = 0;
    // scramble is tested first because unscramble never adds --key, and asking the parser to count
    // an option it lacks throws.
    const bool hasKey = scramble && app.count("--key") > 0;
    // Keys are 1..255; 0 is refused like 256.
    if (hasKey && (!ParseNumber(s.key, key, false) || key < 1 || key > 255))
        return Usage(cmd + ": --key must be 1..255");
    const bool haveText = app.count("TEXT") > 0;
    // True when both or neither were given.
    if (haveText == !s.in.empty()) return Usage(cmd + ": give either a TEXT or --file IN");
    if (!s.in.empty() && s.out.empty()) return Usage(cmd + ": --file needs -o OUT");
    std::string text = s.text;
    if (!s.in.empty() && !Files::ReadWhole(s.in, text)) {
        std::fprintf(stderr, "kelpix-pack: cannot read %s\n", s.in.c_str());
        return 1;
    }
    std::string result;
    if (scramble) {
        // Input that already starts with kScrambleMarker is refused, so a text is never scrambled
        // twice.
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
        // A file gets exactly the result bytes, with no newline added.
        return 0;
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // scrambled bytes go out unchanged
#endif
    std::fwrite(result.data(), 1, result.size(), stdout);
    // The newline only ends the terminal line; it is not part of the result.
    std::fputc('\n', stdout);
    return 0;
}

}  // namespace PackCli
