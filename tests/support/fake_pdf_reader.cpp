// A stand-in for orvella-pdf-reader that speaks its protocol and misbehaves
// when the file it is asked to open says so by name:
//   "crash"   aborts (SIGABRT)            "hang"    never answers
//   "garbage" answers bytes that are no reply   "exit"   exits at once
//   "memory"  allocates until the memory limit ends it
//   "spin"    computes until the processor-time limit ends it
//   "short"   has three pages, but answers a request for all of them one text short
//   "killed"  is killed (SIGKILL) as if by someone else
//   "rewrite" appends to the file it reads, then aborts (a file that changed while read)
//   "kaynak…" (at the start) reads with its own base name as the patient's name
// Any other file opens as a one-page label. Every path it is asked to open is
// appended to "opened.log" in that file's folder.

#include "core/pdf/pdf_reader_protocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

using namespace pdf_reader_protocol;

namespace {

bool read_exact(char* data, std::size_t size) { return std::fread(data, 1, size, stdin) == size; }

void send(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void note_opened(const QString& path) {
    QFile log(QFileInfo(path).absoluteDir().filePath(QStringLiteral("opened.log")));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) log.write(path.toUtf8() + '\n');
}

void misbehave(const QString& name) {
    if (name.contains(QLatin1String("crash"))) std::abort();
    if (name.contains(QLatin1String("killed"))) ::raise(SIGKILL);
    if (name.contains(QLatin1String("exit"))) std::exit(3);
    if (name.contains(QLatin1String("spin")))
        for (volatile unsigned long n = 0;; n = n + 1) {
        }
    if (name.contains(QLatin1String("hang")))
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (name.contains(QLatin1String("memory"))) {
        std::vector<char*> blocks;
        for (;;) {
            char* block = new char[64 << 20];
            std::memset(block, 1, 64 << 20);
            blocks.push_back(block);
        }
    }
    if (name.contains(QLatin1String("garbage"))) send(QByteArray("\0\0\0\x08garbage!", 12));
}

// "kaynak" files carry their own name as the patient's, so that each gets a
// name of its own when the standalone intake copies it.
QString page_text(const QString& opened) {
    const QString patient = opened.startsWith(QLatin1String("kaynak")) ? QFileInfo(opened).completeBaseName()
                                                                       : QStringLiteral("FAKE READER");
    return patient + QStringLiteral("\n01.01.2026 10:00\n70500001\nLAB\nDR");
}

}  // namespace

int main() {
    std::set_new_handler([] { std::_Exit(86); });
    QString opened;  // the open file's name
    for (;;) {
        char length_bytes[4];
        if (!read_exact(length_bytes, 4)) return 0;
        QByteArray body(qsizetype(qFromBigEndian<quint32>(length_bytes)), '\0');
        if (!body.isEmpty() && !read_exact(body.data(), std::size_t(body.size()))) return 0;
        const auto request = decode_request(body);
        if (!request) return 2;
        Reply reply;
        reply.command = request->command;
        reply.budget = request->budget;
        reply.ok = true;
        if (request->command == Command::Open) {
            note_opened(request->path);
            const QString name = QFileInfo(request->path).fileName();
            opened = name;
            if (name.contains(QLatin1String("rewrite"))) {
                QFile file(request->path);
                if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write("\n% written again\n");
                file.close();
                std::abort();
            }
            misbehave(name);
            if (name.contains(QLatin1String("garbage"))) continue;
        } else if (request->command == Command::CountPages) {
            // "short": three pages, and a batch answer one text short of them.
            reply.number = opened.contains(QLatin1String("short")) ? 3 : 1;
        } else if (request->command == Command::PageTexts) {
            const int texts = opened.contains(QLatin1String("short")) ? request->count - 1 : request->count;
            for (int i = 0; i < texts; ++i) reply.texts << page_text(opened);
        } else {
            reply.text = page_text(opened);
        }
        send(encode(reply));
    }
}
