// Windows sink of the debug output: the log viewer window (class ".KDebug.",
// registered message ".K_DebugMsg."), the log file, or both, as fixed when the
// program is built.
#include <windows.h>

#include "util/KDebug.h"

#ifndef KELPIX_DEBUG_SINK
#define KELPIX_DEBUG_SINK 0
#endif

namespace KDebug {

struct TextDevice::Lock {
    CRITICAL_SECTION cs;
};
TextDevice::Lock* NewDeviceLock() {
    auto* lock = new TextDevice::Lock;
    InitializeCriticalSection(&lock->cs);
    return lock;
}
void DeleteDeviceLock(TextDevice::Lock* lock) {
    DeleteCriticalSection(&lock->cs);
    delete lock;
}
void EnterDeviceLock(TextDevice::Lock* lock) { EnterCriticalSection(&lock->cs); }
void LeaveDeviceLock(TextDevice::Lock* lock) { LeaveCriticalSection(&lock->cs); }

namespace {

constexpr unsigned kDebugSink = KELPIX_DEBUG_SINK;
constexpr WPARAM kMessageTag = 1;
// Any process can create a window of the viewer's class, and the stub runs
// elevated: a viewer that stops answering must not hang it.
constexpr UINT kSendTimeoutMs = 2000;

UINT DebugMsgId() {
    static const UINT id = RegisterWindowMessageA(".K_DebugMsg.");
    return id;
}

void AppendToFile(const std::string& text) {
    const std::string normalized = NormalizeLineBreaks(text);
    const std::string path = GetDebugFileName();
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    SetFilePointer(h, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(h, normalized.data(), static_cast<DWORD>(normalized.size()), &written, nullptr);
    CloseHandle(h);
}

void SendToViewer(const std::string& text) {
    HWND viewer = FindWindowA(".KDebug.", nullptr);
    if (!viewer) return;
    // A text longer than an atom can hold gives atom 0; the viewer then
    // receives the message without text.
    const ATOM atom = GlobalAddAtomA(text.c_str());
    DWORD_PTR result = 0;
    SendMessageTimeoutA(viewer, DebugMsgId(), kMessageTag, atom, SMTO_ABORTIFHUNG | SMTO_NORMAL, kSendTimeoutMs,
                        &result);
    if (atom) GlobalDeleteAtom(atom);
}

void DebugMsg(const std::string& text) { DebugMsgTo(kDebugSink, text); }

// The message id is registered at module start, ahead of the first line.
const UINT kRegisteredAtStart = DebugMsgId();

}  // namespace

void DebugMsgTo(unsigned sink, const std::string& text) {
    if (sink == 1 || sink == 2) AppendToFile(text);
    if (sink == 0 || sink == 2) SendToViewer(text);
}

TextDevice& Output() {
    static TextDevice device(DebugMsg);
    (void)kRegisteredAtStart;
    return device;
}

}  // namespace KDebug
