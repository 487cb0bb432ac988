/*
 * Turns requests and replies into length-prefixed messages and back, refusing any body that does
 * not parse exactly. The encode functions write the fields in a fixed order that the matching
 * decode function reads back, so both must change together. MessageBuffer cuts the incoming byte
 * stream into bodies, which are then given to a decode function.
 */
#include "core/pdf/pdf_reader_protocol.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

namespace pdf_reader_protocol {

namespace {

// Fixes how Qt types are laid out in the stream, so the bytes do not depend on the default of the
// Qt in use.
constexpr QDataStream::Version STREAM_VERSION = QDataStream::Qt_6_4;

QByteArray with_length(const QByteArray& body) {
    QByteArray message(4, '\0');
    // The length counts the body without these 4 bytes: a body of 300 bytes starts with 00 00 01
    // 2C.
    qToBigEndian(quint32(body.size()), message.data());
    message.append(body);
    return message;
}

// Relies on Open being the lowest and Hello the highest value; a command added after Hello is
// refused until this range is widened.
bool valid_command(quint8 c) { return c >= quint8(Command::Open) && c <= quint8(Command::Hello); }

}  // namespace

QByteArray encode(const Request& request) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(STREAM_VERSION);
    out << VERSION << quint8(request.command) << request.path << qint32(request.number) << qint32(request.count);
    request.budget.save(out);
    return with_length(body);
}

QByteArray encode(const Reply& reply) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(STREAM_VERSION);
    out << VERSION << quint8(reply.command) << reply.ok << qint32(reply.failure.kind) << reply.failure.detail
        << qint32(reply.number) << reply.text << reply.texts;
    reply.budget.save(out);
    return with_length(body);
}

std::optional<Request> decode_request(const QByteArray& body) {
    QDataStream in(body);
    in.setVersion(STREAM_VERSION);
    quint16 version = 0;
    quint8 command = 0;
    qint32 number = 0, count = 0;
    Request request;
    in >> version >> command >> request.path >> number >> count;
    if (in.status() != QDataStream::Ok || version != VERSION || !valid_command(command)) return std::nullopt;
    request.budget.restore(in);
    // Bytes left over after the budget make the request invalid, just as missing ones do.
    if (in.status() != QDataStream::Ok || !in.atEnd()) return std::nullopt;
    request.command = Command(command);
    request.number = number;
    request.count = count;
    return request;
}

std::optional<Reply> decode_reply(const QByteArray& body) {
    QDataStream in(body);
    in.setVersion(STREAM_VERSION);
    quint16 version = 0;
    quint8 command = 0;
    qint32 kind = 0, number = 0;
    Reply reply;
    in >> version >> command >> reply.ok >> kind >> reply.failure.detail >> number >> reply.text >> reply.texts;
    // Both numbers are checked before they are cast to enums. The upper bound assumes Closing is
    // the last FailureKind, and kind must be in range even when ok is true.
    if (in.status() != QDataStream::Ok || version != VERSION || !valid_command(command) || kind < 0 ||
        kind > qint32(pdf_text::FailureKind::Closing))
        return std::nullopt;
    reply.budget.restore(in);
    if (in.status() != QDataStream::Ok || !in.atEnd()) return std::nullopt;
    reply.command = Command(command);
    reply.failure.kind = pdf_text::FailureKind(kind);
    reply.number = number;
    return reply;
}

bool MessageBuffer::take(QByteArray* body, bool* garbled) {
    *garbled = false;
    if (buffer_.size() < 4) return false;
    const quint32 length = qFromBigEndian<quint32>(buffer_.constData());
    // Checked before waiting for the body, so an impossible length is reported at once instead of
    // being collected. The bound also keeps 4 + length from overflowing.
    if (length > MAX_MESSAGE_BYTES) {
        *garbled = true;
        return false;
    }
    if (buffer_.size() < qsizetype(4 + length)) return false;
    *body = buffer_.mid(4, length);
    // Bytes beyond this message stay for the next call: with 310 held and a length of 300, 304 go
    // and 6 remain.
    buffer_.remove(0, 4 + length);
    return true;
}

}  // namespace pdf_reader_protocol
