// The auto-update agent of the X_ copy: the update cycle run by the stub
// window's timer, the agent commands of wm_AgentMsg, the update installation
// and the inform page.
#pragma once

#include <cstdint>

#include "setup/SetupHost.h"

namespace StubAU {

// What the agent needs of the program above it beyond the window the setup
// uses: the notifications to a registered listener, the end of the message
// loop, and the count of ticks left before the agent ends (set from outside
// by wm_ShutDown and command 30).
class Host : public Setup::WindowHost {
public:
    virtual void Notify(uintptr_t code, intptr_t value) = 0;
    virtual void Quit() = 0;
    virtual int32_t ShutdownTicks() = 0;
    virtual void SetShutdownTicks(int32_t ticks) = 0;
};

// Takes the program and its window (both must outlive the agent) and reads
// /SleepX= and /TRANSIENTx= of the X_ copy's command line.
void Init(const Setup::Program& program, Host& host);
// One tick of timer 1.
void Tick();
// wm_AgentMsg commands other than 30 (which the window answers itself).
intptr_t Command(uintptr_t code, intptr_t argument);

}  // namespace StubAU
