// What a setup run needs of the program that runs it, handed down from above:
// the program's window (label, bars, visibility, close requests) as a small
// interface, and the facts of the running stub. The setup code never looks
// at the program's own state or window.
#pragma once

#include <cstdint>
#include <string>

class PackageInfo;

namespace Setup {

// What a call of WindowHost::Progress does with the window's two bars.
enum class Bars : int {
    Start = 0,  // the file bar's range 0..maximum, its position and step; the activity bar reset
    Step = 1,   // one step of the file bar and of the activity counter
};

// The stub window as the setup and the agent use it. The program implements it.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual void SetLabel(const std::string& text, const std::string& face, int charset, int pointSize) = 0;
    virtual void Progress(Bars what, uint32_t maximum, uint32_t step, uint32_t position) = 0;
    // n steps of Bars::Step, shown at once.
    virtual void ProgressSteps(uint32_t n) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void ShowActivityBar() = 0;
    // The window, as the owner of boxes and download dialogs.
    virtual uintptr_t Handle() = 0;
    // Close requests and destroys of the window so far: a change while
    // extraction runs cancels it.
    virtual uint32_t CloseRequests() = 0;
};

// The running stub as a setup sees it.
struct Program {
    std::string ownPath;      // the stub's own file
    std::string ownFolder;    // its folder, with a trailing backslash
    std::string commandTail;  // the arguments it was started with
    const PackageInfo* own = nullptr;  // its own package
    bool autoUpdate = false;          // an auto-update program
    bool yCopy = false;               // the spanned restart's Y_ copy, which extracts into its own folder
    // The agent's two places: the product's folder, where the installed
    // descriptor and the auto-update program lie (the installer writes it),
    // and the user's own folder for what the agent writes (its X_ copy, log,
    // descriptor copy and state). Both with a trailing backslash.
    std::string installedFolder;
    std::string agentHome;
};

// Hands the setup code the program and its window, once, before any setup
// function runs. Both must outlive every setup run.
void Attach(const Program& program, WindowHost& window);
const Program& AttachedProgram();
WindowHost& Window();

}  // namespace Setup
