// The setup engine's process: started in the folder it was unpacked into,
// held with everything it starts in a job object, and waited for while the
// stub's message queue is served.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "setup/SetupRun.h"
#include "util/OwnedHandle_win.h"

namespace Setup {

// Up to the most handles one wait can take, closed together.
struct HandleSet {
    HANDLE h[MAXIMUM_WAIT_OBJECTS - 1] = {};
    DWORD count = 0;
    HandleSet() = default;
    HandleSet(const HandleSet&) = delete;
    HandleSet& operator=(const HandleSet&) = delete;
    ~HandleSet() {
        while (count > 0) CloseHandle(h[--count]);
    }
    bool Full() const { return count == MAXIMUM_WAIT_OBJECTS - 1; }
};

class EngineProcess {
public:
    // Starts the engine suspended, puts it into a new job (explicit breakaway
    // allowed, processes not killed when the job closes), then lets it run.
    // Where no job can be made or the engine cannot join one (an older
    // Windows running the stub inside another job), the engine runs outside
    // and only its own process is waited for. False when nothing started;
    // error then says why.
    bool Start(const EngineLaunch& launch, const std::string& workingFolder, bool visible, std::string& error);

    // Waits until the engine has ended and no process of its job is left
    // whose program lies inside one of the folders (the engine's folder, the
    // temporary folder): a copy of the engine started from the temporary
    // folder keeps the wait, a product started from its installed folder
    // does not. The queue is served meanwhile; once the program is quitting
    // (its window destroyed) the wait goes on without serving it. The wait
    // for the other processes lasts at most afterEndMs past the engine's end
    // (INFINITE: as long as they run).
    void WaitForEnd(const std::vector<std::string>& folders, DWORD afterEndMs = INFINITE);

    // True when the process is the engine or, when the engine runs in its
    // job, one of the job's processes (what the engine started, unless it
    // broke away). A process outside is another program's.
    bool Holds(DWORD pid) const;
    // GetTickCount64 at the end of the engine's own process (0 until seen).
    ULONGLONG EndedAt() const { return endedAt_; }

    // The engine's own exit code (0 when it cannot be read).
    int ExitCode() const;
    bool InJob() const { return inJob_; }

private:
    // The processes of the job (the engine aside) whose program lies inside
    // one of the folders.
    void ProcessesNeedingFolders(const std::vector<std::string>& folderForms, HandleSet& found) const;

    OwnedHandle process_, job_;
    DWORD pid_ = 0;
    bool inJob_ = false;
    ULONGLONG endedAt_ = 0;
};

// Waits for one of the handles, or for the time limit (INFINITE: none),
// serving the message queue meanwhile. Returns the index of the signalled
// handle, or -1 when the time ran out or the wait failed.
int WaitServingQueue(const HANDLE* handles, DWORD count, DWORD limitMs);

}  // namespace Setup
