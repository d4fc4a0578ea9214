// libFuzzer target: any bytes as a downloaded text. The error-page test looks
// at the first 1000 characters only, and the report names the address exactly
// when the test holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/InetHTTP.h"

namespace {

void Require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool page = InetHTTP::IsErrorPageText(text);
    Require(page == InetHTTP::IsErrorPageText(text.substr(0, 1000)));
    Require(page == InetHTTP::IsErrorPage("", text));
    const std::string dflt = "\x01not a page";
    const std::string message = InetHTTP::ErrorPageMessage("", text, "http://h/x.exe", dflt);
    Require((message == dflt) == !page);
    if (page) Require(message.find("http://h/x.exe") != std::string::npos);
    return 0;
}
