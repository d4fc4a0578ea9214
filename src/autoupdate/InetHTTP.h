// HTTP and HTTPS downloads over WinINet: the connection test, the size query,
// the download into a file or into memory with progress and rate, and the test
// that tells a server's error page from the file that was asked for.
//
// The rules (addresses, read sizes, temporary names, error pages and texts) are
// portable (InetHTTP.cpp); the WinINet calls are Win32 (InetHTTP_win.cpp).
// WinINet is bound by name from the system folder on first use and released
// when the stub's message loop has ended.
#pragma once

#include <cstdint>
#include <string>

class TProgBar;

namespace InetHTTP {

constexpr const char* kAgentProbe = "HTTP_Connect_2";     // size query
constexpr const char* kAgentDownload = "HTTP_Connect_3";  // download
constexpr uint32_t kTimeoutMs = 180000;
// Reads are a tenth of the expected size for small files (about ten progress
// steps) and at most this much, so a fast link is not held back.
constexpr uint32_t kMaxRead = 65536;
constexpr uint64_t kUnknownSize = UINT64_MAX;

// --- rules (portable) -------------------------------------------------------------
// The address as it is opened: "http://" and "https://" addresses as given, an
// address without a scheme gets "http://" in front. Any other scheme (ftp:,
// file:, ...) is refused: false.
bool DownloadAddress(const std::string& url, std::string& address);
// The URL with "/" turned into "\" and cut after the last "\".
std::string DisplayName(const std::string& url);
uint32_t ReadSize(uint64_t expected);
// Progress steps announced at the start: size / read size rounded up, plus 1.
uint32_t StepCount(uint64_t size, uint32_t readSize);
// target + "." + decimal (size + packed modification time), as 32-bit sums.
std::string TemporaryName(const std::string& target, uint64_t size, uint32_t dosDateTime);
// A leftover of an earlier download of target: the target's file name, ".",
// and nothing but digits. Other files that merely start with the name are the
// user's own.
bool IsStaleTemporary(const std::string& fileName, const std::string& targetFileName);
// Parses a Content-Length header value; false when it is not a plain number.
bool ParseContentLength(const std::string& text, uint64_t& length);
// The error text of a response that is not 2xx.
std::string StatusError(const std::string& url, uint32_t status);

// --- error pages --------------------------------------------------------------------
// The test on a text (at most its first 1000 characters are looked at).
bool IsErrorPageText(const std::string& text);
// With an existing file the text is the file's first 1000 bytes.
bool IsErrorPage(const std::string& fileName, const std::string& text);
// The "404 File Not Found" report when the file or text is an error page, else dflt.
std::string ErrorPageMessage(const std::string& fileName, const std::string& text, const std::string& url,
                             const std::string& dflt);

// --- error texts ------------------------------------------------------------------------
std::string ErrNoInternetHandle();  // Unable to initialize "WinINet.dll"
std::string ErrCannotOpen(const std::string& url);
std::string ErrNotFound(const std::string& url);
std::string ErrRead(const std::string& displayName, const std::string& detail);
std::string ErrWrite(const std::string& displayName, const std::string& detail);
std::string ErrShort(const std::string& displayName, uint64_t received, uint64_t size);
std::string ErrNoLength(const std::string& displayName);
constexpr const char* kErrAborted = "Download Aborted";

// --- WinINet (Win32) ----------------------------------------------------------------------
// The process-wide abort flag: read after every read of a download.
bool& AbortDownloads();
// Serves pending window messages between reads, at most every 10 ms and
// without sleeping, so the window stays responsive and the download keeps
// its speed.
void PumpMessages();
bool IsInternetConnected(std::string& error);
int32_t HTTP_GetFileSize(const std::string& url);
// window: shown when the server reports a size (values above 10 are windows).
// target: the file to write; empty downloads into *content. error is empty on
// success; on failure no target file and no temporary file are left.
void HTTP_DownloadFile_Incremental(uintptr_t window, const std::string& url, const std::string& target,
                                   std::string& error, TProgBar* progress, std::string* content);
// Frees the library; the next call binds it again.
void ReleaseInet();

}  // namespace InetHTTP
