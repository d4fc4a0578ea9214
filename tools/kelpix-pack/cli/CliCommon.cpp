/*
 * Helpers the subcommands share. CommandName holds the subcommand the parser reached, and Usage
 * uses it to point at the matching --help. ParseNumber reads decimal or 0x numbers with an
 * optional binary K/M/G suffix, and NumberOption adds an upper limit and an error message to it.
 * WriteFile creates, writes and flushes one file. MakeMeter builds a progress meter on standard
 * error that is enabled only when not quiet and both standard streams are terminals.
 */
#include <cctype>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cli/CliCommon.h"
#include "util/BinFile.h"

namespace PackCli {

// A function-local static, so every caller shares one string; it stays empty until something
// assigns it.
std::string& CommandName() {
    static std::string name;
    return name;
}

int Usage(const std::string& error) {
    // An empty name points at the general help instead of a subcommand's.
    const std::string help = CommandName().empty() ? "kelpix-pack --help" : "kelpix-pack " + CommandName() + " --help";
    std::fprintf(stderr, "kelpix-pack: %s\n(try %s)\n", error.c_str(), help.c_str());
    return 2;
}

bool ParseNumber(const std::string& text, uint64_t& value, bool allowSuffix) {
    if (text.empty()) return false;
    std::string t = text;
    uint64_t mul = 1;
    if (allowSuffix) {
        // Only the last character can be a suffix, in either case: "4m" becomes 4 × 1,048,576 =
        // 4,194,304.
        const char c = char(std::toupper(static_cast<unsigned char>(t.back())));
        if (c == 'K' || c == 'M' || c == 'G') {
            mul = c == 'K' ? 1024 : c == 'M' ? 1024 * 1024 : 1024ull * 1024 * 1024;
            t.pop_back();
        }
    }
    // A sign is refused because strtoull would accept "-1" and wrap it to a huge value.
    if (t.empty() || t[0] == '-' || t[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 takes 0x as hex, and a leading 0 as octal, so "010" reads as 8. Trailing text after
    // the digits is refused.
    const unsigned long long v = std::strtoull(t.c_str(), &end, 0);
    if (errno != 0 || end == t.c_str() || *end != '\0') return false;
    // Overflow is checked before multiplying, so "17179869184G" is refused instead of wrapping.
    if (v > UINT64_MAX / mul) return false;
    value = uint64_t(v) * mul;
    return true;
}

bool WriteFile(const std::string& path, const std::string& data) {
    BinFile f;
    // Each step runs only if the one before it succeeded; a failed create, write or flush gives
    // false.
    return f.Create(path) && f.Write(data.data(), data.size()) && f.Flush();
}

// The progress line is for a person watching: only when both standard output
// and standard error are a terminal.
static bool OnTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) && _isatty(_fileno(stderr));
#else
    return isatty(STDOUT_FILENO) && isatty(STDERR_FILENO);
#endif
}

// A progress line on standard error. KELPIX_PACK_PROGRESS_AFTER_MS changes
// the second it waits before the first line (the tests use 0).
std::unique_ptr<Pack::ProgressMeter> MakeMeter(bool quiet) {
    // The delay defaults to one second. The variable is used only when it parses as a plain number
    // of at most 3,600,000 ms; otherwise it is ignored.
    double delay = 1.0;
    if (const char* e = std::getenv("KELPIX_PACK_PROGRESS_AFTER_MS")) {
        uint64_t ms = 0;
        if (ParseNumber(e, ms, false) && ms <= 3600000) delay = double(ms) / 1000;
    }
    // A quiet run or a non-terminal still gets a meter object, only disabled, so callers can
    // always call Update and Finish.
    return std::make_unique<Pack::ProgressMeter>(
        !quiet && OnTerminal(),
        [](const std::string& s) {
            std::fputs(s.c_str(), stderr);
            std::fflush(stderr);
        },
        Pack::SteadySeconds, delay);
}

bool NumberOption(const char* name, const std::string& text, uint64_t& value, bool suffix, uint64_t max,
                  std::string& err) {
    // Both a parse failure and a value above max give the same message.
    if (!ParseNumber(text, value, suffix) || value > max) {
        err = std::string(name) + ": not a valid number: " + text;
        return false;
    }
    return true;
}

}  // namespace PackCli
