// The decisions of a web setup that need no window: the download question,
// where the setup file is looked for, the auto-update copy of the web stub
// and the exit codes of a web setup that ran nothing. The signer rule that
// downloaded setup files are held to is the signature code's
// (net/SignerRule.h).
#pragma once

#include <cstdint>
#include <string>

#include "setup/SetupRun.h"

namespace WebSetup {

constexpr const char* kDefaultQuestion =
    "<b>INTERNET DOWNLOAD</b><p><p>Kelpix will download the Setup File from the Internet...<p>Please make sure "
    "your Internet connection is properly set.<p><p>Continue with Setup?<p><P>Size: <SIZE> MB<P>";
constexpr const char* kDefaultNoConnection = "No valid Internet Connection.<p>Can not Download File!";
constexpr const char* kBadToken = "Bad Secret Token!";

// Exit codes of a web setup that started no engine (a run that started one
// ends with the engine's code), from the one table of setup exit codes.
// Scripts running a setup with /hide, which shows no box, tell the failures
// apart by them.
enum Exit : int {
    kExitDeclined = Setup::kExitCancelled,             // the user answered No or closed the window
    kExitNoConnection = Setup::kExitNoConnection,      // no Internet connection
    kExitDownloadFailed = Setup::kExitDownloadFailed,  // address, status, read, short
    kExitBadToken = Setup::kExitDamaged,               // not the setup file of this product (token, error page)
    kExitBadSignature = Setup::kExitRefused,           // setup file refused by the signer rule
};

// The question before a download: <SIZE> becomes the size item in megabytes
// (0 when the item is not a number).
std::string DownloadQuestion(const std::string& text, const std::string& sizeItem);

// Source folder with one trailing backslash, then the file name.
std::string LocalPath(const std::string& source, const std::string& fileName);
// Address of the setup file: source, "/", name.
std::string DownloadUrl(const std::string& source, const std::string& fileName);

// Turns the bytes of the web stub's own file into its auto-update copy: cut at
// the stamped logical length, which must end in a package trailer with the
// magic; the stamp (0xF8-0xFF) cleared, since the copy carries nothing behind
// its end; the trailer's auto-update byte set. False (bytes untouched, why
// says what was wrong) when no trailer lies at the stamp.
bool MakeAgentCopy(std::string& bytes, std::string& why);

}  // namespace WebSetup
