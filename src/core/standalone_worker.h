#pragma once

#include <QString>
#include <QThread>
#include <QVariant>

class StandaloneManager;

// Runs one intake of StandaloneManager on a thread of its own and reports the
// outcome once through `finished` (see process_and_copy for its three forms).
// Holds no widgets: it lives with the core so that every front end can use it.
class StandaloneWorker : public QThread {
    Q_OBJECT
public:
    StandaloneWorker(StandaloneManager* manager, const QString& filepath, const QString& dest_dir,
                     QObject* parent = nullptr);

    QString filepath() const { return filepath_; }

signals:
    void finished(const QVariant& outcome);

protected:
    void run() override;

private:
    StandaloneManager* manager_;
    QString filepath_;
    QString dest_dir_;
};
