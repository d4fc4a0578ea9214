#include "net/TProgBar.h"

void TProgBar::Start(uint32_t position, uint32_t steps) {
    RunPump();
    if (callback_) callback_(0, 0, steps, position, 1, "");
    RunPump();
}

void TProgBar::Step(const std::string& text) {
    RunPump();
    if (callback_) callback_(1, 0, 0, 0, 0, text);
    RunPump();
}

void TProgBar::Caption(const std::string& text) {
    // the window has no caption line of its own: the text is only kept
    caption_ = text;
    RunPump();
}
