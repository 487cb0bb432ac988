#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class QThread;
class StandaloneManager;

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

// Runs one StandaloneWorker on a thread of its own and is the only owner of
// both: the thread quits once the worker has reported, and destroying the job
// waits for the thread, so neither outlives the manager it was built on.
class StandaloneJob : public QObject {
    Q_OBJECT
public:
    StandaloneJob(StandaloneManager* manager, const QString& filepath, const QString& dest_dir,
                  QObject* parent = nullptr);
    ~StandaloneJob() override;

    void start();
    // Waits until the intake has ended (true) or `ms` passed (false).
    bool wait(int ms);
    bool is_running() const;
    QString filepath() const { return filepath_; }

signals:
    // Delivered on the job's own thread (the thread that made it), after the
    // intake ended.
    void finished(const QVariant& outcome);

private:
    QString filepath_;
    QThread* thread_;
    StandaloneWorker* worker_;
};
