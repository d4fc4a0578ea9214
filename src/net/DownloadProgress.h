// The progress reporter of a download: the loop says "start" and "step", and
// the reporter hands each event to the callback its owner installed, letting
// the message queue run before and after.
#pragma once

#include <cstdint>
#include <string>

class DownloadProgress {
public:
    // Start: maximum = the step count, the position, step 1. Step: one step, with its text.
    enum class Event { Start, Step };
    using Callback = void (*)(Event event, uint32_t maximum, uint32_t position, uint32_t step,
                              const std::string& text);
    // Serves pending window messages once (the stub passes its message pump).
    using Pump = void (*)();

    explicit DownloadProgress(Callback callback, Pump pump = nullptr) : callback_(callback), pump_(pump) {}

    void Start(uint32_t position, uint32_t steps);
    void Step(const std::string& text);
    void Caption(const std::string& text);
    const std::string& LastCaption() const { return caption_; }

private:
    void RunPump() const {
        if (pump_) pump_();
    }
    Callback callback_;
    Pump pump_;
    std::string caption_;
};
