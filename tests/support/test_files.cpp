/*
 * File helpers for the tests, and a small generator of PDFs. deflate_repeated() compresses a
 * content stream piece by piece, pdf_with_content() wraps it into a one-page document, and
 * write_reader_stopping_pdf() joins the two to get a small file whose page content unpacks to many
 * megabytes.
 */
#include "test_files.h"

#include "utils/logger.h"

#include <QDir>
#include <QTcpServer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <zlib.h>

// An unreadable file gives the same empty result as an empty one.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString read_text(const QString& path) { return QString::fromUtf8(read_all(path)); }

bool write_all(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// ReadWrite keeps the content, where WriteOnly alone would truncate it; a missing file is created
// empty.
bool set_modified(const QString& path, const QDateTime& when) {
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

bool write_encrypted_pdf(const QString& source, const QString& target, const QString& user_password) {
    // With an old target gone, the size check below can only be met by what qpdf writes now.
    QFile::remove(target);
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), user_password, QStringLiteral("Sahip-Parola-1"),
                                        QStringLiteral("256"), QStringLiteral("--"), source, target});
    return qpdf.waitForFinished(30000) && qpdf.exitStatus() == QProcess::NormalExit && qpdf.exitCode() == 0 &&
           QFileInfo(target).size() > 0;
}

QString read_log() { return read_text(get_logger().log_file()); }

// `stream` must already be zlib-compressed, since the object declares /FlateDecode and takes the
// bytes as they are.
QByteArray pdf_with_content(const QByteArray& stream) {
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Filter /FlateDecode /Length " + QByteArray::number(stream.size()) +
            " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The xref table needs the byte position of each object: the first starts at 9, right
        // after "%PDF-1.4\n", and is listed as 0000000009.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // Entry 0 is the head of the free list, so five objects make a table of size 6.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets) out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray deflate_repeated(const QByteArray& head, const QByteArray& unit, int repeat, const QByteArray& tail) {
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray out;
    char buffer[1 << 16];
    auto feed = [&](const QByteArray& data, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        z.avail_in = uInt(data.size());
        // A full buffer may mean that more output is pending, so deflate runs again until it
        // leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    for (int i = 0; i < repeat; ++i) feed(unit, Z_NO_FLUSH);
    feed(tail, Z_FINISH);
    deflateEnd(&z);
    return out;
}

bool write_reader_stopping_pdf(const QString& path, int megabytes, int variant) {
    // The text operand is one string of `megabytes` MiB of "A"; `variant` makes files of equal
    // size differ.
    const QByteArray head = "BT /F1 10 Tf 10 80 Td (STOPPER " + QByteArray::number(variant) + ") Tj ET\nBT (";
    return write_all(path, pdf_with_content(deflate_repeated(head, QByteArray(1 << 20, 'A'), megabytes, ") Tj ET")));
}

// Port 0 lets the system choose; the probe releases the port on return. 0 means that listening
// failed.
int free_port() {
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, 0) ? probe.serverPort() : 0;
}
