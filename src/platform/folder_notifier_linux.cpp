#include "platform/folder_notifier.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <set>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A rename gives MOVED_FROM and MOVED_TO with one cookie, normally in the same
// read. The old name waits this long for its partner before it counts as moved
// out of the watched folders (a deletion).
constexpr auto MOVE_PAIR_WAIT = std::chrono::milliseconds(25);

// Creations are reported at IN_CREATE (the name exists from then on and the
// readers downstream wait for a file that is still being written), so neither
// IN_MODIFY nor IN_CLOSE_WRITE is asked for: a copied file is reported once.
constexpr uint32_t WATCH_MASK =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A watched folder's parent is watched for folders that appear in it, so a
// watched folder deleted and made again (or moved back) is watched again at
// once. Added to whatever else watches that folder.
constexpr uint32_t PARENT_MASK = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_MASK_ADD;

std::string join(const std::string& folder, const char* name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The folder that holds `folder` and the name `folder` has in it.
std::pair<std::string, std::string> split_parent(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const auto slash = folder.rfind('/');
    if (slash == std::string::npos) return {".", folder};
    return {slash == 0 ? "/" : folder.substr(0, slash), folder.substr(slash + 1)};
}

// Which directory a path names now: a file system mounted on a watched folder
// gives the same path another identity, and the watch on the old one hears
// nothing of the new one.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator!=(const FolderIdentity& o) const { return device != o.device || inode != o.inode; }
};

bool identity_of(const std::string& folder, FolderIdentity* id) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    *id = {st.st_dev, st.st_ino};
    return true;
}

struct PendingMove {
    uint32_t cookie;
    std::string path;
    bool is_directory;
    Clock::time_point deadline;
};

}  // namespace

struct FolderNotifier::State {
    Callback callback;
    int inotify_fd = -1;
    int wake_fd = -1;
    // The mount table: it turns readable (POLLPRI) whenever a file system is
    // mounted or unmounted anywhere, and the watched folders are checked then.
    int mounts_fd = -1;
    std::map<int, std::string> folders;  // watch descriptor -> folder as given
    std::map<int, FolderIdentity> identities;  // watch descriptor -> the directory watched
    // Watch descriptor of a parent -> the watched folders in it, as given.
    std::map<int, std::vector<std::string>> parents;
    std::set<std::string> lost;  // watched folders that are gone for now

    std::timed_mutex callback_mutex;  // held while an event is delivered
    std::atomic<bool> active{true};

    std::mutex done_mutex;
    std::condition_variable done_cv;
    bool done = false;

    std::thread thread;
    bool started = false;
    bool stopped = false;

    ~State() {
        if (inotify_fd >= 0) ::close(inotify_fd);
        if (wake_fd >= 0) ::close(wake_fd);
        if (mounts_fd >= 0) ::close(mounts_fd);
    }

    void watch(int wd, const std::string& folder) {
        folders[wd] = folder;
        FolderIdentity id;
        if (identity_of(folder, &id)) identities[wd] = id;
    }

    void deliver(const FolderEvent& event) {
        std::lock_guard<std::timed_mutex> lock(callback_mutex);
        try {
            if (active && callback) callback(event);
        } catch (...) {
            // a failing receiver must not end the watching thread
        }
    }

    void flush_moves(std::vector<PendingMove>& pending, bool all) {
        const auto now = Clock::now();
        for (auto it = pending.begin(); it != pending.end();) {
            if (all || it->deadline <= now) {
                FolderEvent e;
                e.kind = FolderEvent::Kind::Deleted;
                e.is_directory = it->is_directory;
                e.path = it->path;
                deliver(e);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
    }

    void deliver_folder(FolderEvent::Kind kind, const std::string& folder) {
        FolderEvent e;
        e.kind = kind;
        e.is_directory = true;
        e.path = folder;
        deliver(e);
    }

    // Watches `folder` again if it exists again; true when it does.
    bool rearm(const std::string& folder) {
        if (!lost.count(folder)) return false;
        const int wd = ::inotify_add_watch(inotify_fd, folder.c_str(), WATCH_MASK);
        if (wd < 0) return false;
        watch(wd, folder);
        lost.erase(folder);
        deliver_folder(FolderEvent::Kind::FolderBack, folder);
        return true;
    }

    // A watched folder was deleted, moved away or its file system unmounted.
    void lose(int wd, bool moved) {
        const auto it = folders.find(wd);
        if (it == folders.end()) return;
        const std::string folder = it->second;
        folders.erase(it);
        identities.erase(wd);
        if (moved) ::inotify_rm_watch(inotify_fd, wd);  // the watch would follow the folder elsewhere
        lost.insert(folder);
        deliver_folder(FolderEvent::Kind::FolderLost, folder);
        rearm(folder);  // already made again before this event was read
    }

    // Each watched folder is still the directory its watch hears: a folder
    // gone, or another directory under its path (a file system mounted on it,
    // a folder made anew whose event was lost), counts as lost and, when a
    // folder is there, as back at once.
    void verify_folders() {
        for (const auto& [wd, folder] : std::map<int, std::string>(folders)) {
            FolderIdentity now;
            const bool exists = identity_of(folder, &now);
            const auto known = identities.find(wd);
            if (exists && (known == identities.end() || !(known->second != now))) continue;
            lose(wd, true);
        }
        for (const std::string& folder : std::set<std::string>(lost)) rearm(folder);
    }

    // The system's queue of events overflowed: what happened meanwhile is
    // unknown, so every watched folder is to be listed again.
    void events_lost() {
        verify_folders();
        std::set<std::string> reported;
        for (const auto& [wd, folder] : std::map<int, std::string>(folders))
            if (reported.insert(folder).second) deliver_folder(FolderEvent::Kind::EventsLost, folder);
    }

    void handle(const inotify_event* ev, std::vector<PendingMove>& pending) {
        if (ev->mask & IN_Q_OVERFLOW) {
            events_lost();
            return;
        }
        if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
            if (ev->mask & IN_IGNORED) parents.erase(ev->wd);
            lose(ev->wd, (ev->mask & IN_MOVE_SELF) != 0);
            return;
        }
        if ((ev->mask & (IN_CREATE | IN_MOVED_TO)) && (ev->mask & IN_ISDIR) && ev->len > 0) {
            const auto parent = parents.find(ev->wd);
            if (parent != parents.end())
                for (const std::string& folder : std::vector<std::string>(parent->second))
                    if (split_parent(folder).second == ev->name) rearm(folder);
        }
        const auto folder = folders.find(ev->wd);
        if (folder == folders.end() || ev->len == 0) return;
        FolderEvent e;
        e.is_directory = (ev->mask & IN_ISDIR) != 0;
        e.path = join(folder->second, ev->name);
        if (ev->mask & IN_CREATE) {
            e.kind = FolderEvent::Kind::Created;
            deliver(e);
        } else if (ev->mask & IN_DELETE) {
            e.kind = FolderEvent::Kind::Deleted;
            deliver(e);
        } else if (ev->mask & IN_MOVED_FROM) {
            pending.push_back({ev->cookie, e.path, e.is_directory, Clock::now() + MOVE_PAIR_WAIT});
        } else if (ev->mask & IN_MOVED_TO) {
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                if (it->cookie != ev->cookie) continue;
                e.kind = FolderEvent::Kind::Moved;
                e.new_path = e.path;
                e.path = it->path;
                pending.erase(it);
                deliver(e);
                return;
            }
            e.kind = FolderEvent::Kind::Created;  // moved in from outside
            deliver(e);
        }
    }

    void run() {
        alignas(inotify_event) char buffer[64 * 1024];
        std::vector<PendingMove> pending;
        for (;;) {
            int timeout = -1;
            if (!pending.empty()) {
                auto first = pending.front().deadline;
                for (const auto& p : pending) first = std::min(first, p.deadline);
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now()).count();
                timeout = static_cast<int>(std::max<long long>(0, left) + 1);
            }
            pollfd fds[3] = {{wake_fd, POLLIN, 0}, {inotify_fd, POLLIN, 0}, {mounts_fd, POLLPRI, 0}};
            const int n = ::poll(fds, mounts_fd >= 0 ? 3 : 2, timeout);
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[0].revents) break;
            if (fds[1].revents & POLLIN) {
                const ssize_t len = ::read(inotify_fd, buffer, sizeof(buffer));
                if (len < 0 && errno != EINTR && errno != EAGAIN) break;
                for (ssize_t off = 0; len > 0 && off < len;) {
                    const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
                    handle(ev, pending);
                    off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                }
            } else if (fds[1].revents) {
                break;  // the descriptor failed
            }
            // After the events read above: an unmount's own events come first.
            if (mounts_fd >= 0 && (fds[2].revents & (POLLPRI | POLLERR))) verify_folders();
            flush_moves(pending, false);
        }
        flush_moves(pending, true);  // delivered only while still active
        std::lock_guard<std::mutex> lock(done_mutex);
        done = true;
        done_cv.notify_all();
    }
};

FolderNotifier::FolderNotifier(Callback callback) : state_(std::make_shared<State>()) {
    state_->callback = std::move(callback);
    state_->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    state_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Without it a file system mounted on a watched folder goes unnoticed;
    // everything else is watched all the same.
    state_->mounts_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
}

FolderNotifier::~FolderNotifier() { stop(3000); }

bool FolderNotifier::add_folder(const std::string& folder, std::string* error) {
    if (state_->inotify_fd < 0) {
        if (error) *error = "inotify is not available";
        return false;
    }
    const int wd = ::inotify_add_watch(state_->inotify_fd, folder.c_str(), WATCH_MASK);
    if (wd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    state_->watch(wd, folder);
    // Without its parent watched a deleted folder is found again only by the
    // owner's own checks; watching goes on either way.
    const int parent = ::inotify_add_watch(state_->inotify_fd, split_parent(folder).first.c_str(), PARENT_MASK);
    if (parent >= 0) state_->parents[parent].push_back(folder);
    return true;
}

bool FolderNotifier::start(std::string* error) {
    if (state_->started) return true;
    if (state_->inotify_fd < 0 || state_->wake_fd < 0) {
        if (error) *error = "inotify or eventfd is not available";
        return false;
    }
    try {
        auto state = state_;  // the thread keeps the state alive as long as it runs
        state_->thread = std::thread([state] { state->run(); });
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    state_->started = true;
    return true;
}

bool FolderNotifier::stop(int timeout_ms) {
    State& s = *state_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
    s.active = false;
    // Once the lock is ours no delivery is running, and none starts after it.
    bool quiet = s.callback_mutex.try_lock_until(deadline);
    if (quiet) s.callback_mutex.unlock();
    if (!s.started || s.stopped) return quiet;
    s.stopped = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(s.wake_fd, &one, sizeof(one));
    bool ended;
    {
        std::unique_lock<std::mutex> lock(s.done_mutex);
        ended = s.done_cv.wait_until(lock, deadline, [&] { return s.done; });
    }
    if (ended) {
        s.thread.join();
    } else {
        s.thread.detach();
    }
    return ended && quiet;
}

}  // namespace platform
