// The stub's one top-level window: a label, a file progress bar and an
// activity bar, the one-second timer that starts the work, and the window
// procedure that receives the messages of other programs.
#pragma once

#include <cstdint>
#include <string>

#include "setup/SetupHost.h"

namespace StubWin {

// What the first and later timer ticks do (the setup run, or the agent's step).
using TickHandler = void (*)();
// The agent's commands of wm_AgentMsg beyond those the window answers itself.
using AgentCommandHandler = intptr_t (*)(uintptr_t code, intptr_t argument);

struct Options {
    std::string className = "KelpixStub";
    std::string caption = "Kelpix Installation Suite";
    int charset = 0;  // of the own package: 177 and 178 read right to left
    TickHandler onTick = nullptr;
    // The setup's one tick comes as soon as the loop runs; the agent's ticks
    // keep their one-second rhythm from the start.
    bool firstTickAtOnce = false;
    AgentCommandHandler onAgentCommand = nullptr;
    // Called when the window is destroyed: removes the setup folder.
    void (*onDestroy)() = nullptr;
};

// Creates the window (hidden) and runs the message loop until it ends.
void Run(const Options& options);

// Creates the window without running a loop (tests).
uintptr_t Create(const Options& options);
uintptr_t Handle();

// mode 0: file bar range 0..maximum, position, step; activity bar reset.
// mode 1: one step of the file bar and of the activity counter.
void Progress(Setup::Bars what, uint32_t maximum, uint32_t step, uint32_t position);
// The same as n steps of mode 1, with one update of each bar: extraction
// gathers the steps of many small files and shows them a few times a second.
void ProgressSteps(uint32_t n);
void SetLabel(const std::string& text, const std::string& face, int charset, int pointSize);
void ShowWindow();
void HideWindow();
void ShowActivityBar();
void StopTimer();
void PostQuit();

}  // namespace StubWin
