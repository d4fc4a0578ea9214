// The update cycle's decisions, free of Windows: when to probe, whether an
// offer is taken, which file names and links from a published descriptor are
// acceptable, the inform file's layout and the texts of the agent's questions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace AU {

// --- probe timing ------------------------------------------------------------------
struct ShotInputs {
    bool probeAllowed = true;
    bool checkNow = false;
    bool testMode = false;
    int64_t interval = 0;  // stored ProbeSecondsInterval
    int64_t last = 0;      // ProbeSecondsLast
    int64_t now = 0;       // clock seconds
    int64_t offset = 0;     // this install's fixed addition to the interval
    int64_t notBefore = 0;  // back-off: no scheduled probe before this second
};
// Whether a probe is due. A check the user asked for probes whatever the
// schedule and the back-off say.
enum ShotStatus : int { kNoProbe = 0, kProbe = 1, kProbeOncePerRun = 2 /* interval 0 */ };
int ShotTime(const ShotInputs& in);

// --- the offer --------------------------------------------------------------------------
struct OfferInputs {
    bool fetched = false;
    int32_t versionOriginal = 0, installedStamp = 0;
    int32_t versionNew = 0, publishedStamp = 0;
    int64_t now = 0, reAskLast = 0, reAskInterval = 0;
    bool userCheck = false;  // a check the user asked for
    std::string validVersions;
    int64_t expectedSize = 0, actualSize = -1;  // 64-bit: updates above 2 GiB
};
// How far an offer got: each code means that every test before it passed.
enum OfferCode : int {
    kOfferNotFetched = 0,          // no usable published descriptor
    kOfferNoInstalledVersion = 1,  // the installed descriptor names no version
    kOfferTooEarly = 2,            // the same stamp, asked again too soon
    kOfferNotNewer = 3,            // the version on offer is not above the installed one
    kOfferNotForThisVersion = 4,   // the installed version is not among ValidVersions
    kOfferSizeMismatch = 5,        // the file's size is not the published one
    kOfferTaken = 6,
};
// The code reached and its text.
int GetOkToPerformAU(const OfferInputs& in, std::string& text);
std::string OfferText(int code);
bool ReAskTimePassed(int64_t now, int64_t last, int64_t interval);
bool ValidVersionsHold(const std::string& validVersions, int32_t installed);
// The sizes agree within 100 bytes. An unknown actual size (-1, the server
// sent no length) or an expected size that is not positive never holds: the
// update's download is checked against that size.
bool SizeHolds(int64_t expected, int64_t actual);

// --- outside input ------------------------------------------------------------------------
// A file name from a published descriptor: cut after the last "\" or "/";
// empty (refused) when it holds ":", "*", "?", is "." or "..", or is a
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension).
std::string SafeFileName(const std::string& name);

// An inform page opens only http:// and https:// addresses, in the browser;
// nothing on the machine (a downloaded file, a program, a share) is opened.
bool InformLinkAllowed(const std::string& link);

// Where a published descriptor may send the agent for its update or inform
// file: an http:// or https:// address, or the very folder the package names
// for the descriptor itself (a publisher's share or local folder, from the
// signed package: the agent reads there already). Any other path, a UNC
// share above all, is refused before it is touched: on Windows a look at
// \\host\share logs on to that host with the user's credentials.
bool DescriptorAddressAllowed(const std::string& address, const std::string& packageFolder);

// The keys a published descriptor must hold for its offer to be taken (an
// update, or an inform page with inform true): without them the offer is
// refused rather than read with defaults.
struct IniKey {
    const char* section;
    const char* key;
};
const std::vector<IniKey>& RequiredPublishedKeys(bool inform);

// The program an update closes and restarts must lie inside one of the
// installed folders: the descriptor names it, and only the product's own
// programs may be touched.
bool ProductProgram(const std::string& program, const std::vector<std::string>& installedFolders);

// The inform file's token and text are read by Package::ReadTokenLine.

// --- texts ------------------------------------------------------------------------------------
// s22 + s23 + s24 (+ the test-mode note), PROG_NAME replaced; s23 is left out
// for a local drive location.
std::string CheckNowText(const std::string& s22, const std::string& s23, const std::string& s24,
                         const std::string& location, bool testMode, const std::string& programName);
// s11 + (s13 or s12), or (s19 or s18) when the notice cannot be declined.
std::string DownloadQuestionText(const std::string& s11, const std::string& s12, const std::string& s13,
                                 const std::string& s18, const std::string& s19, bool confirmInstall,
                                 bool downloadForce);

// The five shut-down methods; any other text only waits.
enum class ShutDown { AskUser, Close, Quit, Terminate, None, WaitOnly };
ShutDown ShutDownMethodOf(const std::string& text);

// Terminating is allowed only for a program inside one of the installed folders.
bool InsideFolder(const std::string& path, const std::string& folder);

// How the plain auto-update program starts its resident X_ copy, which lies
// in the user's own folder (the user's unelevated programs can replace it).
// Unelevated, it starts the copy itself. Elevated (started by an elevated
// installer), it starts the copy only with the shell's token, as the user;
// when that token cannot be had it writes and starts nothing, and the logon
// start runs the agent as the user later: a file the user's programs can
// replace is never started elevated.
enum class XCopyStart { OwnRights, ShellToken, Nothing };
XCopyStart ChooseXCopyStart(bool elevated, bool shellTokenReady);

}  // namespace AU
