#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <condition_variable>
#include <memory>
#include <mutex>

class StandaloneManager;
class WorkerPool;

// One intake of StandaloneManager as a worker object: run() does the intake on
// whatever thread the object lives on and reports the outcome once through
// `finished` (see process_and_copy for its three forms). Holds no widgets.
class StandaloneWorker : public QObject {
    Q_OBJECT
public:
    StandaloneWorker(StandaloneManager* manager, const QString& filepath, const QString& dest_dir);

    QString filepath() const { return filepath_; }

public slots:
    void run();

signals:
    void finished(const QVariant& outcome);

private:
    StandaloneManager* manager_;
    QString filepath_;
    QString dest_dir_;
};

// Runs one StandaloneWorker on a thread of a shared WorkerPool: the intake of
// many sources at once needs no thread per source, and a source that finds no
// free thread waits in the pool's queue, never dropped. The job owns its
// worker; destroying it drops an intake not begun yet and waits for one that
// runs, so neither outlives the manager it was built on.
class StandaloneJob : public QObject {
    Q_OBJECT
public:
    StandaloneJob(StandaloneManager* manager, const QString& filepath, const QString& dest_dir, WorkerPool* pool,
                  QObject* parent = nullptr);
    ~StandaloneJob() override;

    void start();
    // Waits until the intake has ended (true) or `ms` passed (false).
    bool wait(int ms);
    // Started and not ended yet (also while it waits for a thread).
    bool is_running() const;
    QString filepath() const { return filepath_; }

signals:
    // Delivered on the job's own thread (the thread that made it), after the
    // intake ended.
    void finished(const QVariant& outcome);

private:
    enum class Stage { NotStarted, Waiting, Running, Ended, Dropped };
    // Shared with the task in the pool, which may outlive the job.
    struct Progress {
        std::mutex mutex;
        std::condition_variable changed;
        Stage stage = Stage::NotStarted;
    };

    QString filepath_;
    WorkerPool* pool_;
    std::unique_ptr<StandaloneWorker> worker_;
    std::shared_ptr<Progress> progress_;
};
