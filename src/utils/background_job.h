#pragma once

#include <QObject>

#include <memory>

class QThread;

// One piece of slow work (a download, a check, a signature test) that runs once
// on a thread of its own, which this object owns: start() runs run() there,
// wait() joins it, and the destructor joins it too, so the thread never outlives
// the work's data. The object itself stays with the thread that made it:
// signals emitted from run() reach that thread's receivers queued.
class BackgroundJob : public QObject {
    Q_OBJECT
public:
    explicit BackgroundJob(QObject* parent = nullptr);
    ~BackgroundJob() override;

    // Runs run() on the job's thread; a job runs once, later calls do nothing.
    void start();
    // True once run() has returned (or when it never started); false when the time ran out.
    bool wait(int timeout_ms = -1);
    bool is_running() const;

signals:
    // run() has returned; emitted on the thread the object belongs to.
    void ended();

protected:
    // The work, on the job's own thread. A derived class whose run() uses its
    // own members calls wait() in its destructor, before they go.
    virtual void run() = 0;

private:
    std::unique_ptr<QThread> thread_;
};
