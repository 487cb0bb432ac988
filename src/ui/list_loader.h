#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// A list of choices read from the system, or why it could not be read.
struct ChoiceList {
    QStringList names;
    QString error;  // empty when the system answered
};

// Reads a list of choices on a thread of its own, so a system service that does
// not answer (a spooler, a name resolver) never freezes a window. The loader and
// its thread delete themselves when the read is over; a receiver that is gone by
// then simply gets nothing.
class ListLoader : public QObject {
    Q_OBJECT
public:
    using Source = std::function<ChoiceList()>;

    // Starts the read. The thread starts from the event loop, so connecting to
    // `listed` right after this call never misses the result.
    static ListLoader* start(Source source, const QString& name);

signals:
    void listed(const QStringList& names, const QString& error);

private:
    explicit ListLoader(Source source);
    void run();

    Source source_;
};
