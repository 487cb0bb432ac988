#include "core/pdf/pdf_reader_refusals.h"

#include "utils/config.h"
#include "utils/logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace pdf_reader_refusals {

namespace {

std::mutex g_mutex;  // one writer at a time within this process

QString list_path() { return QDir(base_data_dir()).filePath(QLatin1String(FILE_NAME)); }

// Tabs and line ends in a name or cause would break the line format.
QString one_field(QString text) {
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

}  // namespace

QByteArray content_hash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    return hash.result().toHex();
}

std::optional<QString> find(const QByteArray& hash) {
    if (hash.isEmpty()) return std::nullopt;
    std::lock_guard<std::mutex> lock(g_mutex);
    QFile file(list_path());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 1 && fields.first() == hash)
            return fields.size() >= 3 ? QString::fromUtf8(fields.at(2)) : QString();
    }
    return std::nullopt;
}

void remember(const QByteArray& hash, const QString& path, const QString& cause) {
    if (hash.isEmpty()) return;
    if (find(hash)) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    QDir().mkpath(base_data_dir());
    QFile file(list_path());
    const QByteArray line =
        hash + '\t' + one_field(QFileInfo(path).fileName()).toUtf8() + '\t' + one_field(cause).toUtf8() + '\n';
    // One append of one whole line: a reader of the list never sees half of it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size())
        log_error(QStringLiteral("Cannot note %1 in %2: %3").arg(path, list_path(), file.errorString()));
}

}  // namespace pdf_reader_refusals
