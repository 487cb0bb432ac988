/*
 * Runs a blocking read on a thread made for it and hands the answer back as a signal, after which
 * loader and thread are freed.
 */
#include "ui/list_loader.h"

#include "utils/error_text.h"

#include <QThread>

ListLoader::ListLoader(Source source) : source_(std::move(source)) {}

ListLoader* ListLoader::start(Source source, const QString& name) {
    auto* loader = new ListLoader(std::move(source));
    auto* thread = new QThread;
    thread->setObjectName(name);
    loader->moveToThread(thread);
    connect(thread, &QThread::started, loader, &ListLoader::run);
    connect(thread, &QThread::finished, loader, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QMetaObject::invokeMethod(thread, [thread] { thread->start(); }, Qt::QueuedConnection);
    return loader;
}

void ListLoader::run() {
    ChoiceList result;
    try {
        result = source_();
    } catch (...) {
        // The names stay empty here, as the assignment never happened; the listener still gets its
        // one signal.
        result.error = current_exception_text();
    }
    emit listed(result.names, result.error);
    thread()->quit();
}
