// The handle owners: each closes what it holds once, with its own closer;
// Release hands a handle on unclosed.
#include <gtest/gtest.h>

#include <vector>

#include "util/OwnedHandle_win.h"

namespace {

std::vector<void*> g_closed;
BOOL WINAPI CountingClose(void* h) {
    g_closed.push_back(h);
    return TRUE;
}

TEST(OwnedInternet, ClosesThroughTheBoundCloserOnce) {
    const InternetHandleCloser::CloseFn saved = InternetHandleCloser::close;
    InternetHandleCloser::close = CountingClose;
    g_closed.clear();
    void* const a = reinterpret_cast<void*>(0x10);
    void* const b = reinterpret_cast<void*>(0x20);
    void* const c = reinterpret_cast<void*>(0x30);
    {
        OwnedInternet first(a);
        OwnedInternet second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.Get(), a);
        second.Reset(b);  // a closed
        OwnedInternet third(c);
        EXPECT_EQ(third.Release(), c);  // handed on, never closed here
        EXPECT_FALSE(third);
    }  // b closed
    EXPECT_EQ(g_closed, (std::vector<void*>{a, b}));
    InternetHandleCloser::close = saved;
}

TEST(OwnedHandle, InvalidHandleValueIsHeldAsNone) {
    OwnedHandle none(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(none);
    OwnedHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    ASSERT_TRUE(event);
    const HANDLE h = event.Get();
    OwnedHandle moved = std::move(event);
    EXPECT_EQ(moved.Get(), h);
    EXPECT_FALSE(event);
}

}  // namespace
