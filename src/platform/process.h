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

// Hands this process's command line over to another program: `argv` (as main()
// got it, argv[0] included) runs as `program`. On Linux the program replaces
// this process (execv): the process id stays, so signals and service managers
// reach the program. On Windows it runs as a child on the same console, with
// this process's own command line after its name, and is waited for.
// Returns the program's exit code (Windows), or -1 with `error` set when it
// could not be started; on Linux it returns only then.
int hand_over(const std::string& program, char** argv, std::string* error);

}  // namespace platform
