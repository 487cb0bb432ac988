/*
 * Keeps the unfinished print jobs in a map and mirrors each change of them as a JSON line in an
 * append-only file. open() must run first: it replays the old lines into jobs, then compact()
 * rewrites the file and opens it for appending. After that a job goes from accepted through queued
 * and sent to ended, where it leaves the map. Public calls take the mutex and the private helpers
 * rely on it being held, since it is not recursive. A failed write is logged but does not undo the
 * change in memory.
 */
#include "core/queue/print_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/durable_file.h"
#include "utils/json.h"
#include "utils/logger.h"

namespace {

// These words are the file format: apply_line() rejects a line whose stage word is not among them,
// so changing one makes existing lines unreadable.
const char* stage_word(PrintJournal::Stage stage) {
    switch (stage) {
        case PrintJournal::Stage::Accepted:
            return "accepted";
        case PrintJournal::Stage::Queued:
            return "queued";
        case PrintJournal::Stage::Sent:
            return "sent";
        case PrintJournal::Stage::Ended:
            return "ended";
    }
    return "accepted";
}

// Searches through stage_word(), so reading and writing cannot drift apart; `stage` is left
// untouched when no word matches.
bool stage_from_word(const std::string& word, PrintJournal::Stage* stage) {
    for (auto s : {PrintJournal::Stage::Accepted, PrintJournal::Stage::Queued, PrintJournal::Stage::Sent,
                   PrintJournal::Stage::Ended}) {
        if (word == stage_word(s)) {
            *stage = s;
            return true;
        }
    }
    return false;
}

std::string time_text(const QDateTime& t) {
    return t.toString(Qt::ISODateWithMs).toStdString();
}

// A missing, non-text or malformed time gives an invalid QDateTime, which callers test with
// isValid().
QDateTime time_of(const Json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return QDateTime();
    return QDateTime::fromString(QString::fromStdString(it->get<std::string>()), Qt::ISODateWithMs);
}

QString text_of(const Json& record, const char* key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The time of the stage a job has reached.
QDateTime& stage_time(PrintJournal::Job& job) {
    switch (job.stage) {
        case PrintJournal::Stage::Queued:
            return job.queued_at;
        case PrintJournal::Stage::Sent:
            return job.sent_at;
        case PrintJournal::Stage::Ended:
            return job.ended_at;
        case PrintJournal::Stage::Accepted:
            break;
    }
    return job.accepted_at;
}

// One line of the journal applied to what the lines before it said.
bool apply_line(const Json& record, std::map<quint64, PrintJournal::Job>* jobs, quint64* next_id) {
    // The return value only tells whether the line was understood. Lines are applied in file
    // order, so a later line of the same job overrides what an earlier one set.
    if (!record.is_object()) return false;
    if (const auto next = record.find("next_job"); next != record.end() && next->is_number_unsigned())
        *next_id = std::max<quint64>(*next_id, next->get<quint64>());
    // The head line of a rewritten file carries just the next number and no job, which is valid.
    // Job number 0 is refused because waiting_job() returns 0 for "none".
    const auto id_it = record.find("job");
    if (id_it == record.end()) return record.contains("next_job");
    if (!id_it->is_number_unsigned() || id_it->get<quint64>() == 0) return false;
    const auto stage_it = record.find("stage");
    PrintJournal::Stage stage;
    if (stage_it == record.end() || !stage_it->is_string() || !stage_from_word(stage_it->get<std::string>(), &stage))
        return false;
    // Numbers only move forward: after a line for job 7 the next new job gets at least 8, even if
    // job 7 has ended.
    const quint64 id = id_it->get<quint64>();
    *next_id = std::max(*next_id, id + 1);
    // Creates the job when its first line was lost; its path then stays empty and open() drops it.
    PrintJournal::Job& job = (*jobs)[id];
    job.id = id;
    // Only a whole record has a path. A short stage line skips this block, so the path, options
    // and earlier times already read are kept.
    if (record.contains("path")) {
        job.path = text_of(record, "path");
        if (const auto s = record.find("silent"); s != record.end() && s->is_boolean()) job.silent = s->get<bool>();
        job.page_mode = text_of(record, "page_mode");
        job.accepted_at = time_of(record, "accepted_at");
        job.queued_at = time_of(record, "queued_at");
        job.sent_at = time_of(record, "sent_at");
    }
    // Must be set before the time below, because stage_time() picks the field by the job's stage.
    job.stage = stage;
    if (const QDateTime at = time_of(record, "at"); at.isValid()) stage_time(job) = at;
    if (stage == PrintJournal::Stage::Ended) job.outcome = text_of(record, "outcome");
    return true;
}

// The line that records `job` reaching its stage; `whole`: with everything
// known of it. One line each: a line break in a file name is escaped.
std::string record_line(const PrintJournal::Job& job, bool whole) {
    Json record = Json::object();
    record["job"] = job.id;
    record["stage"] = stage_word(job.stage);
    // stage_time() hands out a modifiable reference, so it needs a copy of the const job.
    PrintJournal::Job copy = job;
    record["at"] = time_text(stage_time(copy));
    if (whole) {
        record["path"] = job.path.toStdString();
        record["silent"] = job.silent;
        record["page_mode"] = job.page_mode.toStdString();
        record["accepted_at"] = time_text(job.accepted_at);
        if (job.queued_at.isValid()) record["queued_at"] = time_text(job.queued_at);
        if (job.sent_at.isValid()) record["sent_at"] = time_text(job.sent_at);
    }
    if (job.stage == PrintJournal::Stage::Ended) record["outcome"] = job.outcome.toStdString();
    // Invalid UTF-8 is replaced instead of making dump() throw, so an odd path cannot stop the
    // record from being written.
    return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

QString PrintJournal::Job::name() const {
    return QFileInfo(path).fileName();
}

QString PrintJournal::file_name() {
    return QStringLiteral("print_journal.jsonl");
}

PrintJournal::PrintJournal(const QString& data_dir) : path_(QDir(data_dir).filePath(file_name())) {}

// Defined here, where AppendFile is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
PrintJournal::~PrintJournal() = default;

bool PrintJournal::open(QString* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    QFile in(path_);
    if (in.exists() && !in.open(QIODevice::ReadOnly))
        log_error(QStringLiteral("[Queue] Yazdırma günlüğü okunamadı: %1: %2").arg(path_, in.errorString()));
    std::map<quint64, Job> jobs;
    if (in.isOpen()) {
        const QByteArray all = in.readAll();
        // A text that ends in a line end yields an empty last element, which is skipped below.
        // Without that line end the last element is a partial line, and it is refused even if it
        // happens to parse.
        const QList<QByteArray> lines = all.split('\n');
        int line_number = 0;
        for (const QByteArray& line : lines) {
            ++line_number;
            if (line.trimmed().isEmpty()) continue;
            Json record;
            // A last line without its line end was cut short by a crash or a power cut.
            const bool torn = line_number == lines.size() && !all.endsWith('\n');
            if (torn || !json_io::parse(line, &record) || !apply_line(record, &jobs, &next_id_))
                log_warning(QStringLiteral("[Queue] Yazdırma günlüğünün %1. satırı okunamadı (%2), atlandı.")
                                .arg(line_number)
                                .arg(torn ? QStringLiteral("yarım kalmış") : QStringLiteral("bozuk")));
        }
    }
    for (auto& [id, job] : jobs) {
        // Ended jobs need nothing more, and a job without a path cannot be printed.
        if (job.stage == Stage::Ended || job.path.isEmpty()) continue;
        // A job that was waiting in the last run's queue waits for this run's.
        if (job.stage == Stage::Queued) job.stage = Stage::Accepted;
        // The job goes into both lists: left_open_ is handed out once, while open_ keeps it until
        // end() is called. A job that was sent keeps that stage, so accept() does not pick it up
        // again.
        open_.emplace(id, job);
        left_open_.push_back(job);
    }
    // Runs even when nothing was read, because it also creates the append file that the check
    // below looks at.
    compact();
    const bool ok = file_ && file_->is_open();
    if (!ok && error) *error = QStringLiteral("%1 yazılamıyor").arg(path_);
    return ok;
}

std::vector<PrintJournal::Job> PrintJournal::take_left_open() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Job> jobs;
    // The swap empties left_open_, so a second call returns nothing; the jobs themselves remain in
    // open_.
    jobs.swap(left_open_);
    return jobs;
}

std::vector<PrintJournal::Job> PrintJournal::open_jobs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Job> jobs;
    for (const auto& [id, job] : open_) jobs.push_back(job);
    return jobs;
}

quint64 PrintJournal::accept(const QString& path, bool silent, const QString& page_mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, job] : open_) {
        // A queued or sent job does not match, so asking again for a file already on its way makes
        // a second job with its own number.
        if (job.stage != Stage::Accepted || job.path != path) continue;
        if (job.silent != silent || job.page_mode != page_mode) {
            job.silent = silent;
            job.page_mode = page_mode;
            // Written whole because a short stage line does not carry the options.
            write_record(job, true);
        }
        return id;
    }
    return new_job(path, silent, page_mode);
}

// Unlike accept(), any open stage matches and the options of the job found are left alone, so
// repeated events for one file give one job.
quint64 PrintJournal::take_in(const QString& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, job] : open_)
        if (job.path == path) return id;
    return new_job(path, true, QString());
}

quint64 PrintJournal::new_job(const QString& path, bool silent, const QString& page_mode) {
    Job job;
    job.id = next_id_++;
    job.path = path;
    job.silent = silent;
    job.page_mode = page_mode;
    job.accepted_at = QDateTime::currentDateTime();
    open_.emplace(job.id, job);
    write_record(job, true);
    return job.id;
}

quint64 PrintJournal::waiting_job(const QString& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, job] : open_)
        if (job.stage == Stage::Accepted && job.path == path) return id;
    return 0;
}

void PrintJournal::mark_queued(quint64 id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = open_.find(id);
    // Only an accepted job moves on; a late call cannot take a sent job back to queued.
    if (it == open_.end() || it->second.stage != Stage::Accepted) return;
    it->second.stage = Stage::Queued;
    it->second.queued_at = QDateTime::currentDateTime();
    write_record(it->second, false);
}

void PrintJournal::mark_sent(quint64 id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = open_.find(id);
    // The queued stage may be skipped, and a repeated call keeps the first sent time.
    if (it == open_.end() || it->second.stage == Stage::Sent) return;
    it->second.stage = Stage::Sent;
    it->second.sent_at = QDateTime::currentDateTime();
    write_record(it->second, false);
}

void PrintJournal::end(quint64 id, const QString& outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = open_.find(id);
    // Ending an unknown or already ended job does nothing, so the first outcome stands.
    if (it == open_.end()) return;
    Job job = it->second;
    // Removed before the possible rewrite below, which writes out whatever is still in open_.
    open_.erase(it);
    job.stage = Stage::Ended;
    job.ended_at = QDateTime::currentDateTime();
    job.outcome = outcome;
    write_record(job, false);
    // A job that passes through all four stages appends four lines, so 128 such jobs reach the
    // limit of 512.
    if (appended_ >= COMPACT_AFTER_LINES) compact();
}

bool PrintJournal::write_record(const Job& job, bool whole) {
    std::string why;
    // `why` stays empty when there is no file object, and the message then falls back to the path.
    if (!file_ || !file_->append(record_line(job, whole), &why)) {
        note_failure(QString::fromStdString(why.empty() ? path_.toStdString() + ": not open" : why));
        return false;
    }
    ++appended_;
    failing_ = false;
    return true;
}

// Replaces the file by its current state. The head line keeps numbers from being reused once ended
// jobs are gone: with jobs 1 to 7 ended, the file holds just next_job 8.
void PrintJournal::compact() {
    // The open jobs, each on one whole line, after the number the next job gets.
    std::string text = Json{{"next_job", next_id_}}.dump() + "\n";
    for (const auto& [id, job] : open_) text += record_line(job, true);
    // Closed before the replacement, since the old handle would not follow the path to the new
    // file.
    if (file_) file_->close();
    QString write_error;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    if (!json_io::write_file_atomic(path_, QByteArray::fromStdString(text), &write_error)) {
        note_failure(write_error);
    } else {
        // The new name must outlast a power cut as well as its contents.
        platform::sync_folder(QFile::encodeName(QFileInfo(path_).absolutePath()).toStdString());
    }
    // Reset after a failed rewrite too, so the next attempt comes after another 512 lines and not
    // at each job's end.
    appended_ = 0;
    file_ = std::make_unique<platform::AppendFile>(QFile::encodeName(path_).toStdString());
    std::string why;
    if (!file_->open(&why)) note_failure(QString::fromStdString(why));
}

void PrintJournal::note_failure(const QString& what) {
    // Printing goes on; what is not on the disk is lost to a crash only. Said
    // once until a write succeeds again, so a full disk does not flood the log.
    if (!failing_) log_error(QStringLiteral("[Queue] Yazdırma günlüğüne yazılamadı: %1").arg(what));
    failing_ = true;
}
