/*
 * Watches a list of folders through the platform's notifier and passes on what concerns PDF files
 * as Qt signals. The notifier calls PDFHandler::on_event on its own thread; the handler filters
 * and translates the event, and FolderWatcher forwards the handler's signals under its own name. A
 * watcher goes through start and stop once, since neither flag is ever cleared. Folders that
 * cannot be made or watched are logged and left out while the others go on.
 */
#include "core/intake/folder_watcher.h"

#include "platform/folder_notifier.h"
#include "utils/logger.h"

#include <QDir>
#include <QFileInfo>

// Looks at the name's ending alone, in either case: "A.PDF" passes, "a.pdf.part" does not.
bool PDFHandler::is_pdf(const QString& path) { return path.toLower().endsWith(QLatin1String(".pdf")); }

void PDFHandler::on_event(const platform::FolderEvent& event) {
    const QString path = QString::fromStdString(event.path);
    if (event.kind == platform::FolderEvent::Kind::FolderLost) {
        emit folder_lost(path);
        return;
    }
    if (event.kind == platform::FolderEvent::Kind::FolderBack) {
        emit folder_returned(path);
        return;
    }
    if (event.kind == platform::FolderEvent::Kind::EventsLost) {
        emit events_lost(path);
        return;
    }
    // Must follow the three folder reports above, which concern directories themselves; from here
    // on a directory is of no interest, even one named "x.pdf".
    if (event.is_directory) return;
    switch (event.kind) {
        case platform::FolderEvent::Kind::Created:
            if (is_pdf(path)) emit new_file_detected(path);
            break;
        case platform::FolderEvent::Kind::Deleted:
            if (is_pdf(path)) emit file_deleted(path);
            break;
        case platform::FolderEvent::Kind::Moved: {
            const QString new_path = QString::fromStdString(event.new_path);
            const bool old_pdf = is_pdf(path);
            const bool new_pdf = is_pdf(new_path);
            // A rename is judged by both names: "a.pdf.part" to "a.pdf" is reported as a new file,
            // "a.pdf" to "a.bak" as a deletion, and a rename between two other names not at all.
            if (old_pdf && new_pdf) {
                emit file_moved(path, new_path);
            } else if (old_pdf) {
                emit file_deleted(path);
            } else if (new_pdf) {
                emit new_file_detected(new_path);
            }
            break;
        }
        case platform::FolderEvent::Kind::FolderLost:
        case platform::FolderEvent::Kind::FolderBack:
        case platform::FolderEvent::Kind::EventsLost:
            break;  // reported above
    }
}

FolderWatcher::FolderWatcher(const QString& watch_folder, QObject* parent)
    : FolderWatcher(QStringList{watch_folder}, parent) {}

FolderWatcher::FolderWatcher(const QStringList& watch_folders, QObject* parent)
    : QObject(parent), watch_folders_(watch_folders), handler_(new PDFHandler(this)) {
    // The handler emits on the notifier's thread; receivers living on other
    // threads (the window) therefore get each report queued.
    connect(handler_, &PDFHandler::new_file_detected, this, &FolderWatcher::file_detected);
    connect(handler_, &PDFHandler::file_deleted, this, &FolderWatcher::file_deleted);
    connect(handler_, &PDFHandler::file_moved, this, &FolderWatcher::file_moved);
    connect(handler_, &PDFHandler::folder_lost, this, &FolderWatcher::folder_lost);
    connect(handler_, &PDFHandler::folder_returned, this, &FolderWatcher::folder_returned);
    connect(handler_, &PDFHandler::events_lost, this, &FolderWatcher::events_lost);
}

FolderWatcher::~FolderWatcher() { stop(); }

void FolderWatcher::start() {
    if (started_) return;
    started_ = true;
    // The callback holds the handler by plain pointer. The handler is a child object and so is
    // destroyed after the members, observer_ among them.
    PDFHandler* handler = handler_;
    observer_ = std::make_unique<platform::FolderNotifier>(
        [handler](const platform::FolderEvent& event) { handler->on_event(event); });
    for (const QString& folder : watch_folders_) {
        if (folder.isEmpty()) continue;
        // A missing folder is created first, so watching can begin before anything has been put
        // there.
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
            log_warning(QStringLiteral("İzlenecek klasör oluşturulamadı: %1").arg(folder));
            continue;
        }
        std::string error;
        if (!observer_->add_folder(folder.toStdString(), &error)) {
            log_warning(QStringLiteral("Klasör izlenemiyor: %1 (%2)").arg(folder, QString::fromStdString(error)));
            continue;
        }
        watched_ << folder;
    }
    std::string error;
    if (!observer_->start(&error))
        log_error(QStringLiteral("Klasör izleyici başlatılamadı: %1").arg(QString::fromStdString(error)));
}

void FolderWatcher::stop() {
    // Without a start there is no observer, and the call leaves stopped_ unset, so a later start
    // can still be stopped.
    if (stopped_ || !observer_) return;
    stopped_ = true;
    // No report is emitted once this returns; the thread is given at most 3 s.
    if (!observer_->stop(3000)) log_warning(QStringLiteral("Klasör izleyici 3 saniyede durmadı."));
}
