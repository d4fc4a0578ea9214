#include "net/DownloadProgress.h"

void DownloadProgress::Start(uint32_t position, uint32_t steps) {
    RunPump();
    if (callback_) callback_(Event::Start, steps, position, 1, "");
    RunPump();
}

void DownloadProgress::Step(const std::string& text) {
    RunPump();
    if (callback_) callback_(Event::Step, 0, 0, 0, text);
    RunPump();
}

void DownloadProgress::Caption(const std::string& text) {
    // the window has no caption line of its own: the text is only kept
    caption_ = text;
    RunPump();
}
