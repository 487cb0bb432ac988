/*
 * Runs a helper inside a job object that carries its limits, with one anonymous pipe for each
 * direction. Starting builds the job, the pipes and the list of inheritable handles, creates the
 * process suspended, puts it in the job and lets it run. From then on a non-null process handle
 * means "not yet settled"; waiting and killing both go through the same settling step, which
 * records how the child ended and closes every handle. Reads and writes after that find no pipe
 * and report the channel as gone.
 */
#include "platform/child_process.h"

#include "platform/win_strings.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace platform {

namespace {

// Clears the handle as well, so releasing twice does no harm.
void close_quietly(HANDLE& h) {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
}

// Call it straight after the failure: a later Windows call may replace the thread's last error.
std::string last_error_text(const std::string& what) {
    return what + ": Windows error " + std::to_string(GetLastError());
}

}  // namespace

std::string ChildStatus::describe() const {
    char hex[16];
    switch (end) {
        case ChildEnd::Running: return "still running";
        case ChildEnd::Exited: return "exit code " + std::to_string(code);
        case ChildEnd::Crashed:
            // The cast keeps a code with the top bit set from being a negative number: 0xC0000005
            // prints as just that.
            std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
            return std::string("exception ") + hex;
        case ChildEnd::MemoryLimit: return "memory limit";
        case ChildEnd::CpuLimit: return "CPU time limit";
        case ChildEnd::Killed: return "killed";
    }
    return "unknown";
}

// TerminateProcess from outside leaves an exit code of the killer's choice: not told apart.
bool ChildStatus::ended_from_outside() const { return false; }

struct ChildProcess::Impl {
    HANDLE job = nullptr;
    HANDLE process = nullptr;
    HANDLE to_child = nullptr;    // the child's standard input
    HANDLE from_child = nullptr;  // the child's standard output
    bool killed = false;
    ChildStatus status;

    void release() {
        close_quietly(to_child);
        close_quietly(from_child);
        close_quietly(process);
        close_quietly(job);  // kill-on-close: nothing of the child outlives this
    }

    // Returns true once the child has ended and its status is stored, also when there is no child;
    // false when the wait runs out. The order of the tests matters: `killed` comes first because
    // TerminateJobObject gives exit code 1, which would otherwise read as an ordinary exit. Codes
    // from 0xC0000000 up are the system's error statuses, such as 0xC0000005 for an access
    // violation.
    bool settle(DWORD timeout_ms) {
        if (!process) return true;
        if (WaitForSingleObject(process, timeout_ms) != WAIT_OBJECT_0) return false;
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        if (killed) status = {ChildEnd::Killed, long(code)};
        else if (code == DWORD(CHILD_OUT_OF_MEMORY_EXIT)) status = {ChildEnd::MemoryLimit, long(code)};
        else if (code == ERROR_NOT_ENOUGH_QUOTA) status = {ChildEnd::CpuLimit, long(code)};
        else if (code >= 0xC0000000u) status = {ChildEnd::Crashed, long(code)};
        else status = {ChildEnd::Exited, long(code)};
        release();
        return true;
    }
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() { kill(); }

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args, const ChildLimits& limits,
                         std::string* error) {
    // Ends and settles an earlier child first, so its handles are not overwritten below.
    kill();
    impl_->killed = false;
    impl_->status = ChildStatus();
    auto fail = [&](const std::string& what) {
        // The text is taken before release(), whose calls could change the last error.
        if (error) *error = last_error_text(what);
        impl_->release();
        return false;
    };

    impl_->job = CreateJobObjectW(nullptr, nullptr);
    if (!impl_->job) return fail("CreateJobObject");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info = {};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (limits.memory_bytes > 0) {
        info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        info.ProcessMemoryLimit = SIZE_T(limits.memory_bytes);
    }
    if (limits.cpu_seconds > 0) {
        info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_TIME;
        // The limit is in units of 100 nanoseconds: 5 seconds become 50000000.
        info.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = LONGLONG(limits.cpu_seconds) * 10000000LL;
    }
    if (!SetInformationJobObject(impl_->job, JobObjectExtendedLimitInformation, &info, sizeof info))
        return fail("SetInformationJobObject");

    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_in = nullptr, child_out = nullptr;
    if (!CreatePipe(&child_in, &impl_->to_child, &inherit, 0)) return fail("CreatePipe");
    if (!CreatePipe(&impl_->from_child, &child_out, &inherit, 0)) {
        // child_in is a local handle that release() does not know, so it is closed here.
        CloseHandle(child_in);
        return fail("CreatePipe");
    }
    // Our ends must stay out of the child: if it held the write end of its own input, it would
    // never see that input close.
    SetHandleInformation(impl_->to_child, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(impl_->from_child, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                  nullptr);

    // Only these three handles are inherited, whatever else is inheritable.
    HANDLE handles[3] = {child_in, child_out, null_out};
    SIZE_T attr_size = 0;
    // This first call only asks for the size; it fails by design and fills in attr_size.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<char> attr_storage(attr_size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.data());
    // The list refers to `handles` rather than copying it, so the array must live until the list
    // is deleted. If NUL could not be opened, just the first two entries are passed.
    bool ok = InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size) &&
              UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                        null_out != INVALID_HANDLE_VALUE ? sizeof handles : 2 * sizeof(HANDLE), nullptr,
                                        nullptr);

    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_in;
    startup.StartupInfo.hStdOutput = child_out;
    startup.StartupInfo.hStdError = null_out != INVALID_HANDLE_VALUE ? null_out : nullptr;
    startup.lpAttributeList = attrs;

    const std::wstring wide_program = to_wide(program);
    // The program is repeated as the first argument, as a child expects in argv[0]. CreateProcessW
    // may write to the command line, hence the modifiable buffer.
    std::wstring command = quote_argument(wide_program);
    for (const std::string& a : args) command += L" " + quote_argument(to_wide(a));
    PROCESS_INFORMATION pi = {};
    if (ok)
        ok = CreateProcessW(wide_program.c_str(), command.data(), nullptr, nullptr, TRUE,
                            CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                            &startup.StartupInfo, &pi);
    // Kept now, since the clean-up calls below may replace the last error.
    std::string failure = ok ? std::string() : last_error_text(program);
    DeleteProcThreadAttributeList(attrs);
    // Our copies of the child's ends must go: while a write end stays open here, from_child would
    // never report a broken pipe after the child ends.
    CloseHandle(child_in);
    CloseHandle(child_out);
    if (null_out != INVALID_HANDLE_VALUE) CloseHandle(null_out);
    if (!ok) {
        if (error) *error = failure;
        impl_->release();
        return false;
    }
    impl_->process = pi.hProcess;
    // The limits hold before the child's first instruction: it starts suspended.
    if (!AssignProcessToJobObject(impl_->job, pi.hProcess)) {
        const std::string why = last_error_text("AssignProcessToJobObject");
        // The child is not in the job, so closing the job would leave it suspended; it has to be
        // ended directly.
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        if (error) *error = why;
        impl_->release();
        return false;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    return true;
}

// Stays true for a child that has ended until wait() or kill() settles it.
bool ChildProcess::running() const { return impl_->process != nullptr; }

bool ChildProcess::write_all(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (!impl_->to_child) return false;
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 256 MiB: 600
        // MiB is sent as 256, 256 and 88.
        const DWORD chunk = size > 0x10000000 ? 0x10000000 : DWORD(size);
        if (!WriteFile(impl_->to_child, p, chunk, &written, nullptr)) return false;
        p += written;
        size -= written;
    }
    return true;
}

ChildRead ChildProcess::read_some(void* buffer, std::size_t size, int timeout_ms, std::size_t* got) {
    *got = 0;
    if (!impl_->from_child) return ChildRead::Closed;
    // Anonymous pipes cannot be waited on: look, then sleep a little.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(impl_->from_child, nullptr, 0, nullptr, &available, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE ? ChildRead::Closed : ChildRead::Failed;
        if (available > 0) {
            DWORD n = 0;
            // Asking for no more than is already there keeps ReadFile from blocking past the
            // timeout.
            const DWORD want = available < size ? available : DWORD(size);
            if (!ReadFile(impl_->from_child, buffer, want, &n, nullptr))
                return GetLastError() == ERROR_BROKEN_PIPE ? ChildRead::Closed : ChildRead::Failed;
            *got = n;
            return ChildRead::Data;
        }
        // Tested after the look at the pipe, so a timeout of 0 still picks up waiting data.
        if (std::chrono::steady_clock::now() >= end) return ChildRead::TimedOut;
        Sleep(1);
    }
}

void ChildProcess::interrupt() {
    if (!impl_->process) return;
    // Set before the child ends, so that settling reports Killed. The handles stay open because
    // another thread may be reading or writing through them.
    impl_->killed = true;
    TerminateJobObject(impl_->job, 1);
}

void ChildProcess::kill() {
    if (!impl_->process) return;
    // A child that had already ended keeps its own status instead of Killed.
    if (impl_->settle(0)) return;
    impl_->killed = true;
    TerminateJobObject(impl_->job, 1);
    impl_->settle(INFINITE);
}

ChildStatus ChildProcess::wait(int timeout_ms) {
    // A negative timeout counts as 0. Once settled, later calls return the stored status at once.
    if (!impl_->settle(DWORD(timeout_ms < 0 ? 0 : timeout_ms))) return ChildStatus();
    return impl_->status;
}

void use_binary_standard_streams() {
    // Text mode would turn each line feed written into two bytes and take Ctrl-Z in the input for
    // its end.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

// The program's job object (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) ends the helper with it.
void exit_when_input_closes() {}

}  // namespace platform
