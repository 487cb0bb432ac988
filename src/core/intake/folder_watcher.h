#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {
class FolderNotifier;
struct FolderEvent;
}  // namespace platform

// Turns the notifier's events into PDF reports. Its signals are emitted on the
// notifier's thread.
class PDFHandler : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static bool is_pdf(const QString& path);
    void on_event(const platform::FolderEvent& event);

signals:
    void new_file_detected(const QString& path);
    void file_deleted(const QString& path);
    void file_moved(const QString& old_path, const QString& new_path);
    void folder_lost(const QString& folder);
    void folder_returned(const QString& folder);
    void events_lost(const QString& folder);
};

// Reports PDFs that appear in, disappear from or are renamed within a set of
// folders (not their subfolders). Started once and stopped once; the owner
// builds a new watcher when the folders change. Reports reach receivers on
// other threads queued, in the order the events occurred.
class FolderWatcher : public QObject {
    Q_OBJECT
public:
    explicit FolderWatcher(const QString& watch_folder, QObject* parent = nullptr);
    explicit FolderWatcher(const QStringList& watch_folders, QObject* parent = nullptr);
    ~FolderWatcher() override;

    void start();
    void stop();

    QStringList watch_folders() const { return watch_folders_; }
    // Folders actually being watched after start().
    QStringList watched_folders() const { return watched_; }
    // Emits on the notifier's own thread (a receiver connected directly runs there).
    PDFHandler* handler() const { return handler_; }

signals:
    void file_detected(const QString& path);
    void file_deleted(const QString& path);
    void file_moved(const QString& old_path, const QString& new_path);
    // A watched folder was deleted or moved away; it is watched again as soon
    // as a folder of its path is back, and folder_returned says so. Files put
    // in it before folder_returned are not reported one by one: list them.
    void folder_lost(const QString& folder);
    void folder_returned(const QString& folder);
    // The system dropped events of this folder (too many at once): what
    // appeared, left or was renamed meanwhile was not reported. List it.
    void events_lost(const QString& folder);

private:
    QStringList watch_folders_;
    QStringList watched_;
    PDFHandler* handler_;
    std::unique_ptr<platform::FolderNotifier> observer_;
    bool started_ = false;
    bool stopped_ = false;
};
