#pragma once

#include "core/pdf/pdf_read.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What the program and its PDF reader process say to each other: one request,
// one reply, each a message of a 4-byte big-endian length and a QDataStream
// body that starts with the protocol version. Anything else is garbled.
namespace pdf_reader_protocol {

constexpr quint16 VERSION = 3;
// No reply is larger: a page's text is bounded by the glyph budget.
constexpr quint32 MAX_MESSAGE_BYTES = 16u * 1024 * 1024;

enum class Command : quint8 {
    Open = 1,        // `path` with `budget`: reads and opens the file
    CountPages = 2,  // pages up to `number` + 1
    PageText = 3,    // text of page `number` (from 0)
    PageTexts = 4,   // texts of `count` pages from page `number`: a whole file in one round trip
    Hello = 5,       // answered at once: a reader that was just started is up and listening
};

struct Request {
    Command command = Command::Open;
    QString path;
    int number = 0;
    int count = 0;  // PageTexts
    pdf_text::ReadBudget budget;
};

struct Reply {
    Command command = Command::Open;
    bool ok = false;
    pdf_text::ReadFailure failure;  // when !ok
    int number = 0;                 // CountPages: the count
    QString text;                   // PageText: the text
    QStringList texts;              // PageTexts: the texts, in page order
    pdf_text::ReadBudget budget;    // what the call has spent so far
};

QByteArray encode(const Request& request);
QByteArray encode(const Reply& reply);
// nullopt for a body of another version or that does not parse whole.
std::optional<Request> decode_request(const QByteArray& body);
std::optional<Reply> decode_reply(const QByteArray& body);

// Collects bytes as they arrive and hands out whole message bodies.
class MessageBuffer {
public:
    void append(const char* data, qsizetype size) { buffer_.append(data, size); }
    // True with `body` when a whole message is there. `garbled` is set when
    // the length is impossible: nothing after it can be trusted.
    bool take(QByteArray* body, bool* garbled);

private:
    QByteArray buffer_;
};

}  // namespace pdf_reader_protocol
