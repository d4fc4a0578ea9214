// The agent on Windows: its descriptors in the product's folder and the
// user's agent folder, WinINet for fetches, the system's clock, processes,
// shell and locks.
#pragma once

#include <memory>

#include "agent/Agent.h"

namespace AU {

class SystemAgent {
public:
    // Reads /SleepX= and /TRANSIENTx= of the X_ copy's command line. The
    // program and the window must outlive the agent.
    SystemAgent(const Setup::Program& program, AgentWindow& window);
    ~SystemAgent();
    SystemAgent(const SystemAgent&) = delete;
    SystemAgent& operator=(const SystemAgent&) = delete;
    Agent& Get();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace AU
