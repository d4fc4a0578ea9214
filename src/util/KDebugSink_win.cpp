// Windows sink of the debug output: the log viewer window (class ".KDebug.",
// registered message ".K_DebugMsg."), the log file, or both, as fixed when the
// program is built.
#include <windows.h>

#include <string>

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
// elevated: a viewer that stops answering must not hang it (see ViewerQueue).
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

// Lines reach the viewer from a thread of their own: the program's thread
// only queues a line and goes on, so a viewer that is slow, hung or hostile
// costs it no wait at all (the sending thread waits up to kSendTimeoutMs a
// line). The queue is bounded; lines beyond it are dropped. The thread starts
// with the first line that finds a viewer.
class ViewerQueue {
public:
    ViewerQueue() {
        InitializeCriticalSection(&cs_);
        wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        idle_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    }
    ViewerQueue(const ViewerQueue&) = delete;
    ViewerQueue& operator=(const ViewerQueue&) = delete;

    void Push(const std::string& text) {
        if (!wake_ || !idle_) return;
        if (!FindWindowA(".KDebug.", nullptr)) return;
        EnterCriticalSection(&cs_);
        if (count_ < kMaxQueued) {
            lines_[(first_ + count_) % kMaxQueued] = text;
            ++count_;
            ResetEvent(idle_);
        }
        if (!thread_) thread_ = CreateThread(nullptr, 64 * 1024, Worker, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        LeaveCriticalSection(&cs_);
        SetEvent(wake_);
    }

    // Waits at most ms milliseconds for the queued lines to be delivered.
    void Drain(DWORD ms) {
        if (thread_ && idle_) WaitForSingleObject(idle_, ms);
    }

private:
    static constexpr unsigned kMaxQueued = 1024;

    static DWORD WINAPI Worker(void* self) {
        auto& q = *static_cast<ViewerQueue*>(self);
        for (;;) {
            WaitForSingleObject(q.wake_, INFINITE);
            std::string line;
            while (q.Take(line)) SendToViewer(line);
        }
    }

    // The next line to send; false (and the queue marked idle) when none is left.
    bool Take(std::string& line) {
        EnterCriticalSection(&cs_);
        const bool any = count_ > 0;
        if (any) {
            line.swap(lines_[first_]);
            first_ = (first_ + 1) % kMaxQueued;
            --count_;
        } else {
            SetEvent(idle_);
        }
        LeaveCriticalSection(&cs_);
        return any;
    }

    CRITICAL_SECTION cs_;
    HANDLE wake_ = nullptr, idle_ = nullptr, thread_ = nullptr;
    std::string lines_[kMaxQueued];
    unsigned first_ = 0, count_ = 0;
};

ViewerQueue& Viewer() {
    static ViewerQueue* queue = new ViewerQueue;  // never destroyed: its thread may still send at exit
    return *queue;
}

void DebugMsg(const std::string& text) { DebugMsgTo(kDebugSink, text); }

// The message id is registered at module start, ahead of the first line.
const UINT kRegisteredAtStart = DebugMsgId();

}  // namespace

void DebugMsgTo(unsigned sink, const std::string& text) {
    if (sink == 1 || sink == 2) AppendToFile(text);
    if (sink == 0 || sink == 2) Viewer().Push(text);
}

void DrainViewer(unsigned ms) { Viewer().Drain(ms); }

TextDevice& Output() {
    static TextDevice device(DebugMsg);
    (void)kRegisteredAtStart;
    return device;
}

}  // namespace KDebug
