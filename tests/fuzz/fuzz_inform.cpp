// libFuzzer target: any bytes as an inform file. The token line reader takes
// the token and the text, plain or "Scrambled=01"; a plain text and the same
// text scrambled read alike.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/PackageFormat.h"
#include "util/UtilsSys.h"

namespace {

void Require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string token, remainder;
    bool ok = false;
    Package::ReadTokenLine(text, token, remainder, &ok);
    if (text.compare(0, std::strlen(Utils::kScrambleMarker), Utils::kScrambleMarker) == 0) return 0;

    // the remainder is what follows the fourth "|" of the plain text
    size_t at = 0;
    int bars = 0;
    while (bars < 4 && (at = text.find('|', at)) != std::string::npos) ++bars, ++at;
    Require(remainder == (bars == 4 ? text.substr(at) : std::string()));

    // the same file scrambled, with a key taken from the input
    const int key = 33 + int(size % 90);
    const std::string scrambled = Utils::ScrambleWithKey(text, key, false);
    std::string token2, remainder2;
    bool ok2 = false;
    Package::ReadTokenLine(scrambled, token2, remainder2, &ok2);
    Require(ok2 == ok);
    Require(remainder2 == remainder);
    if (ok) Require(token2 == token);
    return 0;
}
