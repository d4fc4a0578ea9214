// The auto-update agent of the X_ copy: the update cycle run by the stub
// window's timer, the agent commands of wm_AgentMsg, the update installation
// and the inform page.
#pragma once

#include <cstdint>

namespace StubAU {

// Reads /SleepX= and /TRANSIENTx= of the X_ copy's command line.
void Init();
// One tick of timer 1.
void Tick();
// wm_AgentMsg commands other than 30 (which the window answers itself).
intptr_t Command(uintptr_t code, intptr_t argument);

}  // namespace StubAU
