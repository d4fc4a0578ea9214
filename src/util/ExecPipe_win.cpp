// Run and capture: a child with its standard handles on three anonymous pipes,
// read while it runs so that a child with much output never stalls on a full pipe.
#include "util/UtilsSysWin.h"
#include "util/ExecPipe_win.h"

#include <windows.h>

#include "util/Files.h"
#include "util/KDebug.h"
#include "util/Process.h"
#include "util/Result.h"
#include "util/SystemSource.h"
#include "util/UtilsWin.h"
#include "util/WideText_win.h"

namespace ExecPipe {

namespace {

constexpr DWORD kReadMax = 30000;
constexpr size_t kMaxCommandLine = 32766;

struct Pipe {
    HANDLE read = nullptr, write = nullptr;
    bool Make(SECURITY_ATTRIBUTES& sa, bool parentReads) {
        if (!CreatePipe(&read, &write, &sa, 0)) return false;
        // the parent's end stays with the parent: a child (or its children)
        // holding it would keep the pipe open
        SetHandleInformation(parentReads ? read : write, HANDLE_FLAG_INHERIT, 0);
        return true;
    }
    void Close() {
        if (read) CloseHandle(read);
        if (write) CloseHandle(write);
        read = write = nullptr;
    }
};

// Reads what the pipe holds, at most 30000 bytes, into text. True when more
// bytes were waiting than were read.
bool Drain(HANDLE pipe, std::string& text, bool& got) {
    DWORD avail = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr) || avail == 0) return false;
    std::string buf(avail < kReadMax ? avail : kReadMax, '\0');
    DWORD done = 0;
    if (!ReadFile(pipe, &buf[0], DWORD(buf.size()), &done, nullptr) || done == 0) return false;
    buf.resize(done);
    OemToCharBuffA(buf.data(), &buf[0], done);
    text += buf;
    got = true;
    return avail > done;
}

}  // namespace

Result RunAndCapture(const std::string& program, const std::string& params, int show, uint32_t lingerMs,
                     uint32_t limitMs) {
    Result r;
    Pipe in, out, err;
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    if (!in.Make(sa, false) || !out.Make(sa, true) || !err.Make(sa, true)) {
        in.Close();
        out.Close();
        err.Close();
        return r;
    }
    const std::string line = Process::CommandLine(program, params);
    std::wstring wline = Utils::Utf8ToWide(line);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW | STARTF_FORCEONFEEDBACK;
    si.wShowWindow = static_cast<WORD>(show);
    si.hStdInput = in.read;
    si.hStdOutput = out.write;
    si.hStdError = err.write;
    PROCESS_INFORMATION pi{};
    if (line.size() > kMaxCommandLine) {
        r.exitCode = 21;
        r.err = "Command line is too long";
    } else if (!CreateProcessW(nullptr, &wline[0], nullptr, nullptr, TRUE, IDLE_PRIORITY_CLASS, nullptr, nullptr,
                               &si, &pi)) {
        r.exitCode = 21;
        r.err = line.substr(0, 256) + " --- " + Sys::ErrorText(Sys::LastErrorCode());
    } else {
        // The end is the process handle being signalled, never the exit
        // code: a child may well end with 259 (STILL_ACTIVE).
        DWORD poll = 100, code = STILL_ACTIVE;
        bool gotOutput = false, moreOut = false, moreErr = false, ended = false;
        const int64_t start = Utils::SteadyMs();
        do {
            ended = WaitForSingleObject(pi.hProcess, poll) != WAIT_TIMEOUT;
            moreOut = Drain(out.read, r.out, gotOutput);
            moreErr = Drain(err.read, r.err, gotOutput);
            if (gotOutput && poll > 10) poll -= 10;
        } while ((!ended || moreOut || moreErr) && Utils::SteadyMs() - start < limitMs);
        if (!ended) {
            // past the limit: the child is ended rather than left holding the pipes
            TerminateProcess(pi.hProcess, kTimedOut);
            WaitForSingleObject(pi.hProcess, 1000);
            r.err += (r.err.empty() ? "" : "\r\n") + line.substr(0, 256) + " --- time limit reached";
        }
        if (!GetExitCodeProcess(pi.hProcess, &code)) code = kTimedOut;
        if (!ended) code = kTimedOut;
        Utils::Wait(lingerMs);
        while (Drain(out.read, r.out, gotOutput)) {
        }
        while (Drain(err.read, r.err, gotOutput)) {
        }
        r.exitCode = code;
        r.ok = code == 0;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    in.Close();
    out.Close();
    err.Close();
    return r;
}

bool ShellOpen(const std::string& file, const std::string& params, int show) {
    using ShellExecuteFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    static ShellExecuteFn fn = nullptr;
    if (!fn) fn = Utils::EntryPointAs<ShellExecuteFn>("shell32.dll", "ShellExecuteW");
    if (!fn) return false;
    const std::wstring wfile = Utils::Utf8ToWide(file), wparams = Utils::Utf8ToWide(params);
    const HINSTANCE h = fn(GetDesktopWindow(), nullptr, wfile.c_str(), params.empty() ? nullptr : wparams.c_str(),
                           nullptr, show);
    return reinterpret_cast<INT_PTR>(h) > 32;
}

void* ShellStart(const std::string& verb, const std::string& file, const std::string& params,
                 const std::string& folder, void* window, int show) {
    const std::wstring wverb = Utils::Utf8ToWide(verb), wfile = Utils::Utf8ToWide(file),
                       wparams = Utils::Utf8ToWide(params), wfolder = Utils::Utf8ToWide(folder);
    SHELLEXECUTEINFOW sei = {};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    sei.hwnd = static_cast<HWND>(window);
    sei.lpVerb = verb.empty() ? nullptr : wverb.c_str();
    sei.lpFile = wfile.c_str();
    sei.lpParameters = wparams.c_str();
    sei.lpDirectory = folder.empty() ? nullptr : wfolder.c_str();
    sei.nShow = show;
    if (!ShellExecuteExW(&sei)) return nullptr;
    return sei.hProcess;
}

}  // namespace ExecPipe
