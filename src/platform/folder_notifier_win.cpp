/*
 * Reports entries created, deleted and renamed in the watched folders by means of
 * ReadDirectoryChangesW. add_folder() opens a folder and gives it an event, and start() creates a
 * single thread for all of them. That thread keeps one overlapped read per folder outstanding and
 * waits on their events together with the stop event; parse() turns each filled buffer into
 * FolderEvents, which deliver() passes on under a lock. Notifier and thread share ownership of the
 * state, so a thread that outlasts stop() still has valid memory. Folders must be added before
 * start().
 */
#include "platform/folder_notifier.h"

#include "platform/win_strings.h"

#include <windows.h>

#include <vector>

namespace platform {

namespace {

// A folder given with forward slashes keeps them: "C:/in" and "a.txt" give "C:/in\a.txt".
std::string join(const std::string& folder, const std::wstring& name) {
    std::string out = folder;
    if (out.empty() || (out.back() != '\\' && out.back() != '/')) out += '\\';
    return out + to_utf8(name);
}

// The change records do not say whether an entry is a directory, so the disk is asked. An entry
// that is already gone gives false, and deletions are therefore reported without asking.
bool is_directory_now(const std::string& path) {
    const DWORD attrs = GetFileAttributesW(to_wide(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string last_error_text() { return "Windows error " + std::to_string(GetLastError()); }

// One watched folder with its outstanding overlapped read.
struct Watch {
    std::string folder;
    HANDLE dir = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    // The system writes to this structure while a read is outstanding, so a Watch must not move in
    // memory during that time.
    OVERLAPPED overlapped{};
    std::vector<DWORD> buffer = std::vector<DWORD>(16 * 1024);  // 64 KiB, DWORD-aligned
    // True while a read is outstanding; run() cancels just these when it ends.
    bool reading = false;

    // Starts the next read, which also resets the event. Changes made between two reads are not
    // missed, because the system collects them for the open handle. False means the folder can no
    // longer be read.
    bool issue() {
        ZeroMemory(&overlapped, sizeof(overlapped));
        overlapped.hEvent = event;
        reading = ReadDirectoryChangesW(dir, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(DWORD)), FALSE,
                                        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME, nullptr,
                                        &overlapped, nullptr) != FALSE;
        return reading;
    }
};

}  // namespace

struct FolderNotifier::State {
    Callback callback;
    std::vector<Watch> watches;
    HANDLE stop_event = nullptr;

    // Win32 primitives: the mingw tool chain of the Windows check has no std::thread.
    SRWLOCK callback_lock = SRWLOCK_INIT;  // held while an event is delivered
    volatile LONG active = 1;

    HANDLE thread = nullptr;
    bool started = false;
    bool stopped = false;

    // Runs when the last owner lets go, which may be the thread itself after a stop() that timed
    // out.
    ~State() {
        for (auto& w : watches) {
            if (w.dir != INVALID_HANDLE_VALUE) CloseHandle(w.dir);
            if (w.event) CloseHandle(w.event);
        }
        if (stop_event) CloseHandle(stop_event);
        if (thread) CloseHandle(thread);
    }

    void deliver(const FolderEvent& event) {
        AcquireSRWLockExclusive(&callback_lock);
        try {
            // The exchange of 1 for 1 is just an atomic read. It has to happen under the lock:
            // stop() clears the flag first and then takes the lock once, so no callback can start
            // after that. The lock is not recursive, so a receiver that calls stop() waits out the
            // whole timeout and gets false.
            if (InterlockedCompareExchange(&active, 1, 1) == 1 && callback) callback(event);
        } catch (...) {
            // a failing receiver must not end the watching thread
        }
        ReleaseSRWLockExclusive(&callback_lock);
    }

    // A rename inside one folder arrives as RENAMED_OLD_NAME directly followed by
    // RENAMED_NEW_NAME in the same buffer; an old name without its partner means
    // the entry left the folder.
    void parse(Watch& w, DWORD bytes) {
        if (bytes == 0) return;  // nothing in the buffer (run() reports that as lost events)
        const auto* base = reinterpret_cast<const BYTE*>(w.buffer.data());
        std::string old_path;
        bool have_old = false;
        for (DWORD offset = 0;;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + offset);
            // FileNameLength counts bytes and the name has no terminator: 10 bytes are 5
            // characters.
            const std::wstring name(info->FileName, info->FileNameLength / sizeof(WCHAR));
            const std::string path = join(w.folder, name);
            FolderEvent e;
            // The pending old name is settled before the current record, which keeps the order:
            // old name "a" followed by added "b" gives Deleted a, then Created b.
            if (have_old && info->Action != FILE_ACTION_RENAMED_NEW_NAME) {
                e.kind = FolderEvent::Kind::Deleted;
                e.path = old_path;
                deliver(e);
                have_old = false;
            }
            switch (info->Action) {
                case FILE_ACTION_ADDED:
                    e.kind = FolderEvent::Kind::Created;
                    e.path = path;
                    e.is_directory = is_directory_now(path);
                    deliver(e);
                    break;
                case FILE_ACTION_REMOVED:
                    e.kind = FolderEvent::Kind::Deleted;
                    e.path = path;
                    deliver(e);
                    break;
                case FILE_ACTION_RENAMED_OLD_NAME:
                    old_path = path;
                    have_old = true;
                    break;
                case FILE_ACTION_RENAMED_NEW_NAME:
                    // Only the new name exists by now, so it answers for the type of the moved
                    // entry.
                    e.is_directory = is_directory_now(path);
                    if (have_old) {
                        e.kind = FolderEvent::Kind::Moved;
                        e.path = old_path;
                        e.new_path = path;
                        have_old = false;
                    } else {
                        // A new name without an old one is a new entry to the receiver.
                        e.kind = FolderEvent::Kind::Created;
                        e.path = path;
                    }
                    deliver(e);
                    break;
                default:
                    break;  // contents changed: not used
            }
            if (info->NextEntryOffset == 0) break;
            // The offset is relative to the current record, not to the start of the buffer.
            offset += info->NextEntryOffset;
        }
        // An old name at the end of the buffer is not carried over to the next read.
        if (have_old) {
            FolderEvent e;
            e.kind = FolderEvent::Kind::Deleted;
            e.path = old_path;
            deliver(e);
        }
    }

    void run() {
        // The stop event comes first because the wait reports the lowest signalled index, so
        // stopping takes precedence over pending changes.
        std::vector<HANDLE> handles{stop_event};
        std::vector<size_t> index;
        // One wait takes at most 64 handles, which leaves room for 63 folders beside the stop
        // event.
        for (size_t i = 0; i < watches.size() && handles.size() < MAXIMUM_WAIT_OBJECTS; ++i) {
            if (!watches[i].issue()) continue;
            handles.push_back(watches[i].event);
            index.push_back(i);
        }
        for (;;) {
            const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
            if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) break;
            const DWORD slot = r - WAIT_OBJECT_0;
            if (slot == 0 || slot >= handles.size()) break;
            // handles[slot] belongs to watches[index[slot - 1]]. If the first of two folders could
            // not be read, index is {1}, and slot 1 leads to watches[1].
            Watch& w = watches[index[slot - 1]];
            DWORD bytes = 0;
            // The event is already signalled, so there is no need to wait; the error is fetched
            // before another call can replace it.
            const bool ok = GetOverlappedResult(w.dir, &w.overlapped, &bytes, FALSE) != FALSE;
            const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
            w.reading = false;
            if (ok && bytes > 0) {
                parse(w, bytes);
            } else if (ok || error == ERROR_NOTIFY_ENUM_DIR) {
                // More changes than the buffer holds: the system dropped them
                // all, and only a new listing of the folder tells what happened.
                FolderEvent e;
                e.kind = FolderEvent::Kind::EventsLost;
                e.is_directory = true;
                e.path = w.folder;
                deliver(e);
            }
            // The next read starts only after parse() is done, since it reuses the same buffer.
            if (!w.issue()) {
                // The folder went away: stop waiting on it.
                handles.erase(handles.begin() + slot);
                // Both lists lose the same folder, so the slots after it still match: slot 2 goes
                // together with index[1].
                index.erase(index.begin() + (slot - 1));
            }
        }
        for (auto& w : watches) {
            if (!w.reading) continue;
            CancelIoEx(w.dir, &w.overlapped);
            DWORD bytes = 0;
            GetOverlappedResult(w.dir, &w.overlapped, &bytes, TRUE);  // the buffer must outlive the read
            w.reading = false;
        }
    }

    // The thread owns one reference to the state for as long as it runs.
    static DWORD WINAPI thread_main(LPVOID param) {
        // This is the heap copy made by start(). Deleting it may destroy the state, so nothing may
        // touch the state afterwards.
        auto* state = static_cast<std::shared_ptr<State>*>(param);
        (*state)->run();
        delete state;
        return 0;
    }
};

FolderNotifier::FolderNotifier(Callback callback) : state_(std::make_shared<State>()) {
    state_->callback = std::move(callback);
    // A manual-reset event stays signalled once set. A failure shows up as null and is reported by
    // start().
    state_->stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

FolderNotifier::~FolderNotifier() { stop(3000); }

bool FolderNotifier::add_folder(const std::string& folder, std::string* error) {
    // The thread holds references into the vector and has reads running on its elements, so it
    // must not grow any more.
    if (state_->started) {
        if (error) *error = "already started";
        return false;
    }
    // Opening a directory requires BACKUP_SEMANTICS, and the reads require OVERLAPPED. Sharing
    // deletion lets others rename or delete the folder while it is watched.
    HANDLE dir = CreateFileW(to_wide(folder).c_str(), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (dir == INVALID_HANDLE_VALUE) {
        if (error) *error = last_error_text();
        return false;
    }
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
        // The text is built before CloseHandle, which could replace the last error.
        if (error) *error = last_error_text();
        CloseHandle(dir);
        return false;
    }
    Watch w;
    w.folder = folder;
    w.dir = dir;
    w.event = event;
    // From here on the state's destructor closes both handles.
    state_->watches.push_back(std::move(w));
    return true;
}

bool FolderNotifier::start(std::string* error) {
    if (state_->started) return true;
    if (!state_->stop_event) {
        if (error) *error = "no stop event";
        return false;
    }
    // The thread needs a reference that does not depend on this notifier. thread_main() deletes
    // it, or the failure branch below when no thread was created.
    auto* ref = new std::shared_ptr<State>(state_);
    state_->thread = CreateThread(nullptr, 0, &State::thread_main, ref, 0, nullptr);
    if (!state_->thread) {
        if (error) *error = last_error_text();
        delete ref;
        return false;
    }
    state_->started = true;
    return true;
}

bool FolderNotifier::stop(int timeout_ms) {
    State& s = *state_;
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
    InterlockedExchange(&s.active, 0);
    // Once the lock is ours no delivery is running, and none starts after it.
    bool quiet = false;
    // An SRW lock has no timed acquire, so it is tried every 5 ms. With a timeout of 0 there is
    // still one attempt.
    for (;;) {
        if (TryAcquireSRWLockExclusive(&s.callback_lock)) {
            ReleaseSRWLockExclusive(&s.callback_lock);
            quiet = true;
            break;
        }
        if (GetTickCount64() >= deadline) break;
        Sleep(5);
    }
    // Without a thread, or on a repeated call, the answer only says whether a delivery is still
    // running.
    if (!s.started || s.stopped) return quiet;
    s.stopped = true;
    SetEvent(s.stop_event);
    // A thread that does not end in time keeps running on its own reference to the state.
    const ULONGLONG now = GetTickCount64();
    // Both waits share one deadline: if 1200 of 3000 ms went on the lock, 1800 remain for the
    // thread.
    const DWORD left = static_cast<DWORD>(now >= deadline ? 0 : deadline - now);
    return WaitForSingleObject(s.thread, left) == WAIT_OBJECT_0 && quiet;
}

}  // namespace platform
