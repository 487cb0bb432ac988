/*
 * Decides from a file's kind and size, without reading its content, whether the intake may read
 * it, and words the reason if not.
 */
#include "core/intake/intake_file_check.h"

#include "core/upload/http_file_server.h"
#include "platform/file_kind.h"

namespace intake_file_check {

namespace {

constexpr qint64 MIB = 1024 * 1024;

}  // namespace

qint64 max_bytes() {
    // Taken from the upload server, so a file it accepts for its size is not refused here for the
    // same size.
    return qint64(HTTPFileServer::MAX_BODY_BYTES);
}

QString refusal(const QString& path) {
    const platform::FileInfo info = platform::inspect_file(path.toStdString());
    switch (info.kind) {
        case platform::FileKind::Regular:
            // The size shown is rounded up so that it does not read as equal to the cap: N MiB
            // plus one byte gives N + 1.
            if (info.size > quint64(max_bytes()))
                return QStringLiteral("Dosya çok büyük: %1 MiB, en fazla %2 MiB")
                    .arg((info.size + MIB - 1) / MIB)
                    .arg(max_bytes() / MIB);
            return QString();
        case platform::FileKind::Missing:
            return QString();
        case platform::FileKind::Directory:
            return QStringLiteral("Normal dosya değil: klasör");
        case platform::FileKind::Pipe:
            return QStringLiteral("Normal dosya değil: adlandırılmış kanal (FIFO)");
        case platform::FileKind::Socket:
            return QStringLiteral("Normal dosya değil: soket");
        case platform::FileKind::Device:
            return QStringLiteral("Normal dosya değil: aygıt dosyası");
        // A kind without a wording of its own leaves the switch for the general reason below.
        case platform::FileKind::Other:
            break;
    }
    return QStringLiteral("Normal dosya değil");
}

}  // namespace intake_file_check
