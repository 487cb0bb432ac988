#pragma once

#include <QDateTime>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
class AppendFile;
}

// The print queue kept on disk, so that no label accepted for printing is lost
// to a stop, a crash or a power cut. Every step of a print job (accepted,
// queued, handed to the spooler, ended) is one JSON line appended to
// "print_journal.jsonl" in the data folder, on the disk before the call
// returns. At start the journal reads what the last run left open; a line torn
// by a power cut is skipped. The file is written anew with only the open jobs at
// start and whenever enough ended jobs have piled up, so it stays small.
//
// A line names its job ("job") and the stage reached ("stage", with "at", the
// local time); the first line of a job, and every line of a rewritten file,
// carries the job's whole record (path, options, the time of each stage).
// Readers skip keys they do not know, so later records can carry more.
//
// One intake writes it (the intake lock); its calls may come from any thread.
class PrintJournal {
public:
    enum class Stage {
        Accepted,  // taken in for printing; not in the print queue (yet)
        Queued,    // waiting in the print queue
        Sent,      // its labels were being handed to the spooler: the end is not known
        Ended,     // printed, failed or given up: nothing more to do
    };

    struct Job {
        quint64 id = 0;
        QString path;        // the PDF the job prints
        bool silent = true;  // an automatic print: no message boxes
        QString page_mode;   // "" (the configured pages) or "all"
        Stage stage = Stage::Accepted;
        QDateTime accepted_at, queued_at, sent_at, ended_at;
        QString outcome;  // Ended: how ("printed", "failed", "cancelled", a reason)
        QString name() const;
    };

    static QString file_name();  // "print_journal.jsonl"
    // Appended lines after which the file is written anew with the open jobs only.
    static constexpr int COMPACT_AFTER_LINES = 512;

    explicit PrintJournal(const QString& data_dir);
    ~PrintJournal();
    PrintJournal(const PrintJournal&) = delete;
    PrintJournal& operator=(const PrintJournal&) = delete;

    // Reads the file, keeps the jobs it leaves open and writes it anew with only
    // those. False (with `error`) when it cannot be written: the journal then
    // keeps its records in memory only and says so in the log.
    bool open(QString* error = nullptr);

    // The jobs the last run left open, in the order they were accepted: not
    // sent (to be printed now) or sent with no known end. Given out once.
    std::vector<Job> take_left_open();
    // Every job not ended yet, in the order they were accepted.
    std::vector<Job> open_jobs() const;

    // A job for `path`: the open job of that path that is not in the queue yet
    // (taken in by an upload or a folder event, or left by the last run), with
    // the options given now, or a new one.
    quint64 accept(const QString& path, bool silent, const QString& page_mode = QString());
    // A job for a file that has just come in (an upload, a folder event): the
    // open job of that path, whatever its stage, or a new one.
    quint64 take_in(const QString& path);
    // The open job of `path` that is not in the queue yet; 0 when none.
    quint64 waiting_job(const QString& path) const;
    void mark_queued(quint64 id);
    void mark_sent(quint64 id);
    void end(quint64 id, const QString& outcome);

private:
    quint64 new_job(const QString& path, bool silent, const QString& page_mode);  // under mutex_
    bool write_record(const Job& job, bool whole);                                // under mutex_
    void compact();                                                               // under mutex_
    void note_failure(const QString& what);                                       // under mutex_

    QString path_;
    mutable std::mutex mutex_;
    std::unique_ptr<platform::AppendFile> file_;
    std::map<quint64, Job> open_;  // by id: the order of acceptance
    std::vector<Job> left_open_;
    quint64 next_id_ = 1;
    int appended_ = 0;
    bool failing_ = false;  // the last write failed (and was logged)
};
