// orvella-pdf-reader: the only program that opens PDFs with the PDF library.
// The programs run it as a child with memory and processor limits, and speak
// to it over standard input and output (core/pdf_reader_protocol.h): a file
// that crashes the library, spins or swallows memory ends this process, never
// theirs. It opens nothing but the files it is asked to read and writes
// nothing but its replies.

#include "core/pdf/pdf_reader_protocol.h"
#include "pdfreader/pdf_text.h"
#include "platform/child_process.h"

#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

using namespace pdf_reader_protocol;

bool read_exact(char* data, std::size_t size) { return std::fread(data, 1, size, stdin) == size; }

std::optional<QByteArray> next_message() {
    char length_bytes[4];
    if (!read_exact(length_bytes, sizeof length_bytes)) return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(length_bytes);
    if (length > MAX_MESSAGE_BYTES) return std::nullopt;
    QByteArray body(qsizetype(length), '\0');
    if (length > 0 && !read_exact(body.data(), length)) return std::nullopt;
    return body;
}

bool send(const Reply& reply) {
    const QByteArray message = encode(reply);
    return std::fwrite(message.constData(), 1, std::size_t(message.size()), stdout) == std::size_t(message.size()) &&
           std::fflush(stdout) == 0;
}

// One open document and the budget of the call reading it.
class Session {
public:
    Reply answer(const Request& request) {
        Reply reply;
        reply.command = request.command;
        switch (request.command) {
            case Command::Open:
                budget_ = request.budget;
                document_ = std::make_unique<pdf_text::PdfTextReader>(&budget_);
                reply.ok = document_->open(request.path, &reply.failure);
                break;
            case Command::CountPages:
                if (!has_document(&reply)) break;
                reply.number = document_->count_pages(request.number);
                reply.ok = true;
                break;
            case Command::PageText:
                if (!has_document(&reply)) break;
                reply.ok = document_->page_text(request.number, &reply.text, &reply.failure);
                break;
            case Command::PageTexts:
                if (!has_document(&reply)) break;
                reply.ok = true;
                for (int i = request.number; i < request.number + request.count && reply.ok; ++i) {
                    QString text;
                    reply.ok = document_->page_text(i, &text, &reply.failure);
                    if (reply.ok) reply.texts << text;
                }
                break;
            case Command::Hello: reply.ok = true; break;
        }
        reply.budget = budget_;
        return reply;
    }

private:
    bool has_document(Reply* reply) const {
        if (document_) return true;
        reply->failure = {pdf_text::FailureKind::CannotOpen, QStringLiteral("no document is open")};
        return false;
    }

    pdf_text::ReadBudget budget_;
    std::unique_ptr<pdf_text::PdfTextReader> document_;
};

}  // namespace

int main() {
    platform::use_binary_standard_streams();
    // A program that was killed never says goodbye: a file being read must
    // not keep this process alive after it.
    platform::exit_when_input_closes();
    // Memory that cannot be had (the limit the program set) ends the reader
    // with a code the program recognises; half-built library state is never used.
    std::set_new_handler([] { std::_Exit(platform::CHILD_OUT_OF_MEMORY_EXIT); });
    Session session;
    while (const auto body = next_message()) {
        const auto request = decode_request(*body);
        if (!request) return 2;  // not our program on the other side
        if (!send(session.answer(*request))) return 0;
    }
    return 0;  // the program closed the pipe: it is done or gone
}
