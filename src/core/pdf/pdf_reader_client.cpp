/*
 * Runs PDF reads in a bounded pool of child processes and turns each way a child can fail into a
 * ReadFailure. A Document takes a reader from the pool in open(), sends each request through
 * call() and exchange(), and keeps that reader until it is destroyed or the reader fails. A reader
 * that gives no whole answer goes through give_up_reader(), which works out the cause and drops
 * the process. The pool's lists and the busy and abandoned marks are shared under mutex_, and
 * freed_ wakes waiting reads whenever a reader, a place in the pool or the head of the queue may
 * have changed.
 */
#include "core/pdf/pdf_reader_client.h"

#include "platform/child_process.h"
#include "platform/executable_path.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <limits>

using pdf_text::FailureKind;
using pdf_text::ReadFailure;
namespace protocol = pdf_reader_protocol;

struct PdfReaderClient::Reader {
    platform::ChildProcess child;
    // Belongs to the process, not to a Document: bytes that arrived after one whole message stay
    // here for the next take().
    protocol::MessageBuffer buffer;
    const std::atomic<bool>* busy_for = nullptr;  // the stop flag of the read holding it
    bool busy = false;
    // Set by abandon() from another thread. The read holding the reader then reports Closing, and
    // release() does not put the reader back.
    bool abandoned = false;
    // Elapsed time of all calls made on this process, over every Document that held it; release()
    // compares it with RETIRE_AFTER_BUSY_MS.
    qint64 busy_ms = 0;
};

namespace {

const char* const READER_NAME = "orvella-pdf-reader";

ReadFailure closing_failure() {
    return {FailureKind::Closing, QStringLiteral("reading was given up: the program is ending")};
}

// Stands in when a Document was given no budget, because every Open request carries one.
pdf_text::ReadBudget unlimited_budget() {
    constexpr qint64 none = std::numeric_limits<qint64>::max();
    return pdf_text::ReadBudget(none, none, none, none);
}

}  // namespace

PdfReaderClient::PdfReaderClient(Options options) : options_(std::move(options)) {
    // With a pool of 0, acquire() could neither find a reader nor start one, and would wait until
    // stopped.
    options_.pool_size = std::max(1, options_.pool_size);
}

PdfReaderClient::~PdfReaderClient() {
    std::lock_guard<std::mutex> lock(mutex_);
    readers_.clear();  // each child is killed and reaped as it goes
}

std::shared_ptr<PdfReaderClient> PdfReaderClient::shared() {
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static const std::shared_ptr<PdfReaderClient> client = [] {
        return std::make_shared<PdfReaderClient>(Options());
    }();
    return client;
}

QString PdfReaderClient::installed_program() {
    const QString exe = QString::fromStdString(platform::executable_path());
    const QDir dir = QFileInfo(exe).absoluteDir();
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("%1.exe").arg(QLatin1String(READER_NAME));
#else
    const QString name = QLatin1String(READER_NAME);
#endif
    const QString beside = dir.filePath(name);
    QStringList candidates{beside};
#ifdef ORVELLA_PDF_READER_RELATIVE
    // An installation: the reader lives in the helper folder (libexec on Linux).
    candidates << QDir::cleanPath(dir.filePath(QStringLiteral(ORVELLA_PDF_READER_RELATIVE)));
#endif
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isExecutable()) return candidate;
    // Nothing executable was found. The path is returned all the same, so that start_reader() can
    // name it in its failure.
    return beside;
}

PdfReaderClient::Deadline PdfReaderClient::new_deadline() const { return Deadline(options_.deadline_ms); }

int PdfReaderClient::running_readers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(readers_.size());
}

int PdfReaderClient::waiting_reads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(waiting_.size());
}

// Each read draws a ticket and only the one at the front may take an idle reader or start a new
// one, so a late read cannot overtake an earlier one. The pointer returned stays owned by readers_
// and must go back through release().
PdfReaderClient::Reader* PdfReaderClient::acquire(const std::atomic<bool>* stop, ReadFailure* failure) {
    std::unique_lock<std::mutex> lock(mutex_);
    const quint64 ticket = next_ticket_++;
    waiting_.push_back(ticket);
    // Whatever way this read leaves the queue, the next one may now be served.
    auto leave_queue = [&] {
        waiting_.remove(ticket);
        freed_.notify_all();
    };
    for (;;) {
        // Tested before the place in the queue, so a stopped read leaves from any position and
        // does not have to reach the front first.
        if (stop && stop->load()) {
            leave_queue();
            *failure = closing_failure();
            return nullptr;
        }
        if (waiting_.front() == ticket) {
            for (auto it = readers_.begin(); it != readers_.end();) {
                Reader* r = it->get();
                if (r->busy) {
                    ++it;
                    continue;
                }
                // A reader that ended while idle (killed from outside) is not
                // handed a file that would then be blamed for it.
                if (r->child.wait(0).end != platform::ChildEnd::Running) {
                    it = readers_.erase(it);
                    continue;
                }
                r->busy = true;
                r->busy_for = stop;
                r->abandoned = false;
                leave_queue();
                return r;
            }
            // Readers still starting hold a place too. With a pool of 2, one busy reader and one
            // starting give 1 + 1 < 2, which is false, so this read waits.
            if (int(readers_.size()) + starting_ < options_.pool_size) break;
        }
        freed_.wait(lock);
    }
    // The ticket goes before the slow start, so the next read can be served meanwhile. The waiters
    // woken here cannot run until the lock is released, and by then starting_ already counts this
    // reader.
    leave_queue();
    ++starting_;
    lock.unlock();
    auto reader = std::make_unique<Reader>();
    // Marked busy before it enters readers_, so no other read can take it in between.
    reader->busy = true;
    reader->busy_for = stop;
    const bool started = start_reader(reader.get(), failure);
    lock.lock();
    --starting_;
    // After a failed start the place is free again, and the read now at the front may try a start
    // of its own.
    freed_.notify_all();
    if (!started) return nullptr;
    ++started_;
    readers_.push_back(std::move(reader));
    // The list holds pointers to the readers, so this address stays valid while others are added
    // or erased.
    return readers_.back().get();
}

// Called without mutex_ held, since it may wait up to start_ms. The one way to succeed is a Hello
// reply marked ok; each failure is reported as ReaderMissing, which puts it on the reader and not
// on a file.
bool PdfReaderClient::start_reader(Reader* reader, ReadFailure* failure) {
    const QString program = options_.program.isEmpty() ? installed_program() : options_.program;
    auto no_reader = [&](const QString& why) {
        *failure = {FailureKind::ReaderMissing, QStringLiteral("the PDF reader %1 %2").arg(program, why)};
        return false;
    };
    std::string error;
    platform::ChildLimits limits;
    limits.memory_bytes = options_.memory_bytes;
    limits.cpu_seconds = options_.cpu_seconds;
    // When the program is not executable, start() is not tried and error stays empty, so the
    // message ends without a reason after a colon.
    if (!QFileInfo(program).isExecutable() || !reader->child.start(program.toStdString(), {}, limits, &error))
        return no_reader(QStringLiteral("cannot be started%1")
                             .arg(error.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(error)));
    // The greeting: a reader that ends or says nothing at its start (a
    // missing library, a loader that cannot run it, a machine too busy to
    // start it in time) is not given a file that would be blamed for it.
    protocol::Request hello;
    hello.command = protocol::Command::Hello;
    const QByteArray message = protocol::encode(hello);
    QElapsedTimer timer;
    timer.start();
    QString cause;
    if (reader->child.write_all(message.constData(), std::size_t(message.size()))) {
        char chunk[4096];
        for (;;) {
            QByteArray body;
            bool garbled = false;
            if (reader->buffer.take(&body, &garbled)) {
                const auto reply = protocol::decode_reply(body);
                if (reply && reply->command == protocol::Command::Hello && reply->ok) return true;
                cause = QStringLiteral("answered its greeting with something else");
                break;
            }
            if (garbled) {
                cause = QStringLiteral("answered its greeting with something else");
                break;
            }
            // The limit covers the whole greeting, not each read: with 10000 ms allowed and a
            // partial answer after 4000, the next read may wait 6000.
            const qint64 left = options_.start_ms - timer.elapsed();
            std::size_t got = 0;
            const platform::ChildRead r =
                left > 0 ? reader->child.read_some(chunk, sizeof chunk, int(left), &got) : platform::ChildRead::TimedOut;
            if (r == platform::ChildRead::Data) {
                reader->buffer.append(chunk, qsizetype(got));
                continue;
            }
            cause = r == platform::ChildRead::TimedOut
                        ? QStringLiteral("did not answer within %1 ms of its start").arg(options_.start_ms)
                        : QString();
            break;
        }
    }
    // An empty cause means that the greeting could not be written or the output ended, so the
    // child's own end has to explain it.
    if (cause.isEmpty()) {
        // The output can close shortly before the process is gone, hence the short wait. A child
        // still running after it has only closed its output.
        const platform::ChildStatus status = reader->child.wait(200);
        cause = QStringLiteral("ended at its start (%1)")
                    .arg(QString::fromStdString(status.end == platform::ChildEnd::Running ? std::string("closed its output")
                                                                                         : status.describe()));
    }
    reader->child.kill();
    return no_reader(cause);
}

// May destroy the reader, so the caller must not use its pointer afterwards.
void PdfReaderClient::release(Reader* reader, bool healthy) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(readers_.begin(), readers_.end(), [reader](const auto& r) { return r.get() == reader; });
    if (it == readers_.end()) return;
    reader->busy = false;
    reader->busy_for = nullptr;
    // A reader retires after a long working life: its processor-time limit
    // counts its whole life and must never stop a healthy one.
    if (!healthy || reader->abandoned || reader->busy_ms > RETIRE_AFTER_BUSY_MS) readers_.erase(it);
    freed_.notify_all();
}

bool PdfReaderClient::abandoned(Reader* reader) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reader->abandoned;
}

// The caller must set the flag before calling this, as the function only compares the pointer. A
// waiting read that wakes to an unset flag would go back to waiting.
void PdfReaderClient::abandon(const std::atomic<bool>* stop) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& r : readers_) {
        if (!r->busy || r->busy_for != stop) continue;
        r->abandoned = true;
        // The reader is not erased here, because the thread holding it still uses the pointer.
        // That thread sees its exchange fail and releases the reader itself.
        r->child.interrupt();
    }
    freed_.notify_all();  // reads waiting for a reader look at their stop flag again
}

// ---------------------------------------------------------------------------
// Document

PdfReaderClient::Document::Document(PdfReaderClient& client, Deadline* deadline, pdf_text::ReadBudget* budget,
                                    const std::atomic<bool>* stop)
    : client_(client), deadline_(deadline), budget_(budget), stop_(stop) {}

PdfReaderClient::Document::~Document() {
    // After a failure give_up_reader() has already released the reader and cleared the pointer, so
    // it is not released twice.
    if (reader_) client_.release(reader_, true);
}

bool PdfReaderClient::Document::open(const QString& path, ReadFailure* failure) {
    // A reader already held is used again for another open. After a failure that cost the reader,
    // a new one is acquired here, while the deadline keeps what was spent.
    if (!reader_) {
        reader_ = client_.acquire(stop_, failure);
        if (!reader_) return false;
    }
    protocol::Request request;
    request.command = protocol::Command::Open;
    request.path = path;
    request.budget = budget_ ? *budget_ : unlimited_budget();
    protocol::Reply reply;
    return call(request, &reply, failure);
}

bool PdfReaderClient::Document::count_pages(int limit, int* pages, ReadFailure* failure) {
    protocol::Request request;
    request.command = protocol::Command::CountPages;
    request.number = limit;
    protocol::Reply reply;
    if (!call(request, &reply, failure)) return false;
    *pages = reply.number;
    return true;
}

bool PdfReaderClient::Document::page_text(int index, QString* text, ReadFailure* failure) {
    protocol::Request request;
    request.command = protocol::Command::PageText;
    request.number = index;
    protocol::Reply reply;
    // On failure the output is left untouched, as in the other request methods.
    if (!call(request, &reply, failure)) return false;
    *text = reply.text;
    return true;
}

bool PdfReaderClient::Document::page_texts(int first, int count, QStringList* texts, ReadFailure* failure) {
    protocol::Request request;
    request.command = protocol::Command::PageTexts;
    request.number = first;
    request.count = count;
    protocol::Reply reply;
    if (!call(request, &reply, failure)) return false;
    *texts = reply.texts;
    return true;
}

// Separates two kinds of failure. A well-formed reply that says no is passed on and the reader
// stays in use; a missing or malformed one ends the reader.
bool PdfReaderClient::Document::call(const protocol::Request& request, protocol::Reply* reply, ReadFailure* failure) {
    // True before a successful acquire and again after a reader was given up, so further calls
    // fail until open() is called again.
    if (!reader_) {
        *failure = {FailureKind::CannotOpen, QStringLiteral("no document is open")};
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    QByteArray body;
    QString cause;
    const bool answered = exchange(request, &body, &cause);
    const qint64 spent = timer.elapsed();
    // Charged whether or not an answer came, so failed attempts count too: from 5000 ms, an open
    // of 1200 and a page of 3000 leave 800 for the rest.
    deadline_->spend(spent);
    reader_->busy_ms += spent;

    if (answered) {
        const auto decoded = protocol::decode_reply(body);
        // A whole answer to this request: a batch has a text for every page asked for.
        const bool whole = decoded && decoded->command == request.command &&
                           (request.command != protocol::Command::PageTexts || !decoded->ok ||
                            decoded->texts.size() == request.count);
        if (whole) {
            *reply = *decoded;
            // Taken over from a refusal as well, since the work done before it has been spent.
            if (budget_) *budget_ = reply->budget;
            if (reply->ok) return true;
            *failure = reply->failure;
            return false;
        }
        cause = QStringLiteral("garbled answer");
    }
    give_up_reader(cause, failure);
    return false;
}

bool PdfReaderClient::Document::exchange(const protocol::Request& request, QByteArray* body, QString* cause) {
    Reader* reader = reader_;
    QElapsedTimer timer;
    timer.start();
    const qint64 left = deadline_->left_ms();
    const QString out_of_time = QStringLiteral("time limit of %1 ms reached").arg(deadline_->limit_ms());
    // The last call may have overrun and left a negative value, so not only zero counts as used
    // up.
    if (left <= 0) {
        *cause = out_of_time;
        return false;
    }
    const QByteArray message = protocol::encode(request);
    if (!reader->child.write_all(message.constData(), std::size_t(message.size()))) {
        *cause = QStringLiteral("its input closed");
        return false;
    }
    char chunk[64 * 1024];
    for (;;) {
        bool garbled = false;
        // Tried before each read, as one read may bring part of a message and a large answer takes
        // many rounds.
        if (reader->buffer.take(body, &garbled)) return true;
        if (garbled) {
            *cause = QStringLiteral("garbled answer");
            return false;
        }
        const qint64 remaining = left - timer.elapsed();
        std::size_t got = 0;
        const platform::ChildRead r =
            remaining > 0
                ? reader->child.read_some(chunk, sizeof chunk, int(std::min<qint64>(remaining, 1 << 30)), &got)
                : platform::ChildRead::TimedOut;
        if (r == platform::ChildRead::Data) {
            reader->buffer.append(chunk, qsizetype(got));
        } else {
            *cause = r == platform::ChildRead::TimedOut ? out_of_time : QStringLiteral("ended");
            return false;
        }
    }
}

// The cause texts double as codes: "ended" and the prefix "time limit of" must match what
// exchange() writes, or the failure is sorted wrongly.
void PdfReaderClient::Document::give_up_reader(QString cause, ReadFailure* failure) {
    // The reader is done for: learn how it ended, and never use it again.
    Reader* reader = reader_;
    // Noted first, because cause may be rewritten below.
    const bool timed_out = cause.startsWith(QLatin1String("time limit of"));
    {
        // Guards the abandoned mark against abandon(). The block must close before release(),
        // which locks the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(client_.mutex_);
        if (reader->abandoned) {
            *failure = closing_failure();
        } else {
            if (cause == QLatin1String("ended")) {
                platform::ChildStatus status = reader->child.wait(200);
                if (status.end == platform::ChildEnd::Running) {
                    reader->child.kill();
                    cause = QStringLiteral("closed its output");
                } else if (status.end == platform::ChildEnd::MemoryLimit) {
                    // The shift turns bytes into MiB: 536870912 >> 20 is 512.
                    cause = QStringLiteral("memory limit of %1 MiB").arg(client_.options_.memory_bytes >> 20);
                } else if (status.ended_from_outside()) {
                    // Not a limit of ours and not the library's fault: someone
                    // (an administrator, the system's memory killer) ended it.
                    *failure = {FailureKind::ReaderMissing,
                                QStringLiteral("the PDF reader was ended from outside (%1)")
                                    .arg(QString::fromStdString(status.describe()))};
                    // The failure is already complete; an empty cause keeps the general
                    // ReaderStopped message below from replacing it.
                    cause.clear();
                } else {
                    cause = QString::fromStdString(status.describe());
                }
            } else {
                reader->child.kill();
            }
            if (!cause.isEmpty()) {
                *failure = {FailureKind::ReaderStopped, QStringLiteral("the PDF reader stopped: %1").arg(cause)};
                failure->out_of_time = timed_out;
            }
        }
    }
    // Unhealthy, so the reader is erased from the pool and its place becomes free for a new one.
    client_.release(reader, false);
    reader_ = nullptr;
}
