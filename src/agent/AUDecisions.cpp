/*
 * Works out the update cycle's decisions from plain values passed in, with no window or network
 * involved. GetOkToPerformAU runs a chain of tests in a fixed order and uses ReAskTimePassed,
 * ValidVersionsHold and SizeHolds along the way; OfferText turns the code it reached into text.
 * DescriptorAddressAllowed accepts either an address that InformLinkAllowed passes or the
 * package's own folder, compared through FolderKey. ProductProgram and InsideFolder limit which
 * programs may be touched, and the remaining functions pick texts or enum values from flags and
 * strings.
 */
#include "agent/AUDecisions.h"

#include "setup/DescriptorKeys.h"
#include "util/Files.h"
#include "util/DelimitedList.h"
#include "util/UtilsText.h"

namespace AU {

// Only a probe that is allowed, or a check-now request, can change the status. Test mode shortens
// the interval to 5 s, but the 0 and -1 tests still look at the stored interval. Example: last
// 1000, interval 21600, offset 300: at now 22900 a probe is due, as long as notBefore is at or
// below 22900. Interval -1 turns any probe off, unless checkNow forces it.
int ShotTime(const ShotInputs& in) {
    int status = kNoProbe;
    if (in.probeAllowed || in.checkNow) {
        const int64_t interval = in.testMode ? 5 : in.interval;
        if (in.now >= in.last + interval + in.offset && in.now >= in.notBefore) status = kProbe;
        if (in.interval == 0 && status == kProbe) status = kProbeOncePerRun;
        if (in.interval == -1) status = kNoProbe;
        if (in.checkNow) status = kProbe;
    }
    return status;
}

// The seven items, in order, match the OfferCode values from kOfferNotFetched to kOfferTaken.
std::string OfferText(int code) {
    static const char* const kTexts =
        "|Error downloading .INFO file|Error reading .ORIGINAL file|Too early for retesting|New version is not "
        "higher then old version|\"Valid for version\" mismatch|Download file size error|OK|";
    return DelimitedList::GetItem(kTexts, code, "");
}

// The time must be strictly past. An interval of 0 or less never passes, so then only a new stamp
// or a user check gets past kOfferTooEarly.
bool ReAskTimePassed(int64_t now, int64_t last, int64_t interval) { return interval > 0 && now > last + interval; }

// Each entry must match whole. For "100,110", installed 110 matches ",110," but installed 11 does
// not. An empty list accepts any version.
bool ValidVersionsHold(const std::string& validVersions, int32_t installed) {
    if (validVersions.empty()) return true;
    return ("," + validVersions + ",").find("," + std::to_string(installed) + ",") != std::string::npos;
}

// Example: with 1000 expected, an actual size of 1099 holds and 1100 does not.
bool SizeHolds(int64_t expected, int64_t actual) {
    if (actual < 0 || expected <= 0) return false;
    const int64_t d = actual - expected;
    return (d < 0 ? -d : d) < 100;
}

// Each test that passes moves the code one step further, so the first test that fails fixes the
// result. Example: fetched, versionOriginal 5, the same stamp, re-ask not passed and no user
// check: the result is 2, "Too early for retesting".
int GetOkToPerformAU(const OfferInputs& in, std::string& text) {
    int code = kOfferNotFetched;
    if (in.fetched) {
        code = kOfferNoInstalledVersion;
        if (in.versionOriginal > 0) {
            code = kOfferTooEarly;
            if (in.publishedStamp != in.installedStamp || ReAskTimePassed(in.now, in.reAskLast, in.reAskInterval) ||
                in.userCheck) {
                code = kOfferNotNewer;
                if (in.versionNew > in.versionOriginal) {
                    code = kOfferNotForThisVersion;
                    if (ValidVersionsHold(in.validVersions, in.versionOriginal)) {
                        code = kOfferSizeMismatch;
                        if (SizeHolds(in.expectedSize, in.actualSize)) code = kOfferTaken;
                    }
                }
            }
        }
    }
    text = OfferText(code);
    return code;
}

// Example: "..\\x/setup.exe" gives "setup.exe". "dir\\" leaves an empty part and is refused, and
// so is "C:x" because of the colon.
std::string SafeFileName(const std::string& name) {
    const size_t cut = name.find_last_of("\\/");
    const std::string part = cut == std::string::npos ? name : name.substr(cut + 1);
    if (part.empty() || part == "." || part == ".." || part.find_first_of(":*?") != std::string::npos) return "";
    if (Files::IsDeviceName(part)) return "";
    return part;
}

namespace {
// "c:\\pub\\" and "C:\\PUB" give the same key, so the comparison ignores trailing separators,
// outer blanks and case as UpperCase handles it.
std::string FolderKey(const std::string& folder) {
    std::string f = Utils::Trim(folder);
    while (!f.empty() && (f.back() == '\\' || f.back() == '/')) f.pop_back();
    return Utils::UpperCase(f);
}
}  // namespace

// The own-folder route needs a non-empty package folder that is not itself an http(s) link. The
// address must be that very folder: a file or subfolder below it gives a different key and is
// refused.
bool DescriptorAddressAllowed(const std::string& address, const std::string& packageFolder) {
    if (InformLinkAllowed(address)) return true;
    const std::string own = FolderKey(packageFolder);
    return !own.empty() && !InformLinkAllowed(packageFolder) && FolderKey(address) == own;
}

bool InformLinkAllowed(const std::string& link) {
    const std::string l = Utils::Trim(link);
    std::string rest;
    if (Utils::StartsWith("http://", l, true)) rest = l.substr(7);
    else if (Utils::StartsWith("https://", l, true)) rest = l.substr(8);
    else return false;
    // a host must follow, and nothing the shell would read as more than an address
    if (rest.empty() || rest[0] == '/' || rest[0] == '\\') return false;
    for (unsigned char c : l)
        if (c < 0x21 || c == '"' || c == 0x7F) return false;
    return true;
}

// The lists are built once and live for the whole program. Both share the download URL, new
// version and stamp keys; update adds the update file's name and size, and inform adds the inform
// file's.
const std::vector<IniKey>& RequiredPublishedKeys(bool inform) {
    namespace DK = DescriptorKeys;
    static const std::vector<IniKey> update = {{DK::kNewSetup, DK::kDownloadUrlUpdate},
                                               {DK::kNewSetup, DK::kNameOfUpdateFile},
                                               {DK::kNewSetup, DK::kSizeOfUpdateFile},
                                               {DK::kNewSetup, DK::kVersionNew},
                                               {DK::kNewSetup, DK::kStamp}};
    static const std::vector<IniKey> informKeys = {{DK::kNewSetup, DK::kDownloadUrlUpdate},
                                                   {DK::kNewSetup, DK::kVersionNew},
                                                   {DK::kNewSetup, DK::kStamp},
                                                   {DK::kAutoInform, DK::kNameOfInformFile},
                                                   {DK::kAutoInform, DK::kSizeOfInformFile}};
    return inform ? informKeys : update;
}

// With no installed folders the answer is false.
bool ProductProgram(const std::string& program, const std::vector<std::string>& installedFolders) {
    for (const std::string& folder : installedFolders)
        if (InsideFolder(program, folder)) return true;
    return false;
}

// s23 is added only when the location has at least two characters and the second is not ':'.
// "C:\\Pub" gives s22+s24, while "\\\\srv\\pub" gives all three. PROG_NAME is replaced in the
// test-mode note as well.
std::string CheckNowText(const std::string& s22, const std::string& s23, const std::string& s24,
                         const std::string& location, bool testMode, const std::string& programName) {
    std::string text = s22;
    if (!(location.size() < 2 || location[1] == ':')) text += s23;
    text += s24;
    if (testMode) text += "<P><P><T><B>PLEASE NOTE</B> - You are now running in <B>Test Mode</B>!";
    return Utils::Replace(text, "PROG_NAME", programName);
}

std::string DownloadQuestionText(const std::string& s11, const std::string& s12, const std::string& s13,
                                 const std::string& s18, const std::string& s19, bool confirmInstall,
                                 bool downloadForce) {
    std::string second = confirmInstall ? s13 : s12;
    // When downloadForce is set it picks s19 or s18, overriding s13 and s12.
    if (downloadForce) second = confirmInstall ? s19 : s18;
    return s11 + second;
}

// The matches are exact. Any other text, the empty one included, only waits.
ShutDown ShutDownMethodOf(const std::string& text) {
    if (text == "Issue a Message Box") return ShutDown::AskUser;
    if (text == "Using WM_CLOSE") return ShutDown::Close;
    if (text == "Using WM_QUIT") return ShutDown::Quit;
    if (text == "Using Terminate Process") return ShutDown::Terminate;
    if (text == "Don't Shut Down") return ShutDown::None;
    return ShutDown::WaitOnly;
}

// The folder must keep at least two characters once trailing separators are removed. The backslash
// that gets added stops "C:\\App" from matching "C:\\Apps\\x.exe". A ".." after the prefix
// refuses, so "C:\\App\\..\\Win\\x.exe" is false.
bool InsideFolder(const std::string& path, const std::string& folder) {
    std::string f = folder;
    while (!f.empty() && (f.back() == '\\' || f.back() == '/')) f.pop_back();
    if (f.size() < 2) return false;
    f += "\\";
    return path.size() > f.size() && Utils::StartsWith(f, path, true) &&
           path.find("..", f.size()) == std::string::npos;
}

XCopyStart ChooseXCopyStart(bool elevated, bool shellTokenReady) {
    if (!elevated) return XCopyStart::OwnRights;
    return shellTokenReady ? XCopyStart::ShellToken : XCopyStart::Nothing;
}

}  // namespace AU
