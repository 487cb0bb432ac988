#pragma once

#include <functional>
#include <memory>
#include <string>

// Watches folders (without their subfolders) for entries that are created,
// deleted or renamed, on a thread of its own. Plain C++17: no Qt in this layer.
namespace platform {

struct FolderEvent {
    // FolderLost: a watched folder itself was deleted or moved away (`path` is
    // the folder as given). FolderBack: a folder of that path exists again and
    // is watched again; entries made in it before this event are not reported
    // one by one, the receiver lists the folder. A folder that is a mount point
    // counts as lost when its file system is unmounted and as back, with what
    // the folder then holds, when one is mounted on it again.
    // EventsLost: the system dropped events of this folder (its queue of
    // events overflowed); the receiver lists the folder to learn what changed.
    enum class Kind { Created, Deleted, Moved, FolderLost, FolderBack, EventsLost };
    Kind kind = Kind::Created;
    bool is_directory = false;
    // The folder as it was given, joined with the entry's name. For a move this
    // is the old path and `new_path` the new one.
    std::string path;
    std::string new_path;
};

// Events are delivered on the notifier's thread, in the order they occurred.
// A rename inside the watched folders is one Moved event; an entry moved in
// from elsewhere is Created, one moved out is Deleted. A file is reported once
// when it appears, not for each write to it.
class FolderNotifier {
public:
    using Callback = std::function<void(const FolderEvent&)>;

    explicit FolderNotifier(Callback callback);
    ~FolderNotifier();  // stops (waiting up to 3 s)
    FolderNotifier(const FolderNotifier&) = delete;
    FolderNotifier& operator=(const FolderNotifier&) = delete;

    // Watches one more folder, not recursively, and its parent for the folder's
    // return: a folder deleted and made again is watched again at once.
    // Call before start(). False (with `error`) when the folder cannot be watched.
    bool add_folder(const std::string& folder, std::string* error = nullptr);
    // Starts the thread, even with no folder. False when it cannot.
    bool start(std::string* error = nullptr);
    // Ends watching, waiting at most `timeout_ms` in all. True when the thread
    // ended in time: then no event is being delivered and none will be. False
    // when a receiver or the thread did not finish in time; the thread is then
    // left to end on its own and owns the notifier state it still uses (no
    // new event starts, but a delivery already running may still complete).
    bool stop(int timeout_ms = 3000);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
