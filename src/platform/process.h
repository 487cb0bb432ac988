#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Other processes, looked up by id. Plain C++17: no Qt in this layer.
namespace platform {

using ProcessId = std::int64_t;

enum class ProcessLookup { Found, NotFound, AccessDenied };

struct ProcessInfo {
    ProcessLookup status = ProcessLookup::NotFound;
    std::string executable_name;  // file name of the image, e.g. "orvella" or "orvella.exe"
};

ProcessInfo find_process(ProcessId pid);

// Asks the process to end (SIGTERM; WM_CLOSE/TerminateProcess where nothing gentler exists).
bool request_terminate(ProcessId pid);
// Ends it by force (SIGKILL; TerminateProcess).
bool kill_process(ProcessId pid);
// Waits until the process has ended; true if it did within the time.
bool wait_for_exit(ProcessId pid, int timeout_ms);

ProcessId current_process_id();

}  // namespace platform
