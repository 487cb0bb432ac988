#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A helper program run as a child with limits the operating system enforces,
// spoken to over its standard input and output. Plain C++17: no Qt in this layer.
namespace platform {

// The exit code of a helper whose memory ran out (its allocation failure
// handler ends it with this code): reported as ChildEnd::MemoryLimit.
constexpr int CHILD_OUT_OF_MEMORY_EXIT = 86;

struct ChildLimits {
    std::uint64_t memory_bytes = 0;  // address space (Linux) / committed memory (Windows); 0: none
    int cpu_seconds = 0;             // processor time; 0: none
};

// How a child ended, as far as the system tells.
enum class ChildEnd {
    Running,
    Exited,       // ended by itself; `code` is its exit code
    Crashed,      // ended by a fault (Linux: the signal in `code`; Windows: the exception code)
    MemoryLimit,  // its memory limit stopped it
    CpuLimit,     // its processor-time limit stopped it
    Killed,       // ended by kill()
};

struct ChildStatus {
    ChildEnd end = ChildEnd::Running;
    long code = 0;
    // "exit code 3", "signal 11 (SIGSEGV)", "CPU time limit", ... for the log.
    std::string describe() const;
    // Ended by someone else's kill (Linux: SIGKILL that kill() did not send:
    // an administrator, the system's memory killer), not by its own doing.
    bool ended_from_outside() const;
};

enum class ChildRead { Data, Closed, TimedOut, Failed };

class ChildProcess {
public:
    ChildProcess();
    ~ChildProcess();  // kills a child still running and reaps it
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with `args` (argv[1]...): standard input and output are
    // a channel to this object, standard error goes nowhere, no other handle of
    // this process is inherited, and the limits hold from its first
    // instruction. False with `error` when it could not be started. A child
    // whose parent is gone sees its input end and is expected to exit.
    bool start(const std::string& program, const std::vector<std::string>& args, const ChildLimits& limits,
               std::string* error);
    bool running() const;

    // Writes all of `data` to the child's standard input; false when the child is gone.
    bool write_all(const void* data, std::size_t size);
    // Reads what is there (at least one byte) into `buffer`, waiting at most
    // `timeout_ms`. `*got` is the number of bytes read on Data.
    ChildRead read_some(void* buffer, std::size_t size, int timeout_ms, std::size_t* got);

    // Ends the child at once (SIGKILL; TerminateJobObject) and reaps it.
    void kill();
    // Ends the child at once without reaping it: the one call that may come
    // from another thread while a read or write is under way (the reader then
    // sees the channel close). Never at the same time as start, kill or wait.
    void interrupt();
    // Waits up to `timeout_ms` for the child to end and tells how it ended
    // (Running when it has not). After kill(): Killed.
    ChildStatus wait(int timeout_ms);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Standard input and output carry bytes as they are (Windows opens them in
// text mode, which would change line ends). A helper's first call.
void use_binary_standard_streams();

// A helper ends at once when the program on the other end of its standard
// input is gone, even while it is busy with a request (Linux: a thread that
// waits for the channel's hang-up; Windows: the job object the program put it
// in already ends it with the program, so nothing more is needed there).
void exit_when_input_closes();

}  // namespace platform
