#pragma once

#include "core/upload/net/multipart_stream.h"
#include "core/upload/net/upload_file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class UploadHooks;

// One reply of the upload server, written by serialize().
struct HttpReply {
    int status = 200;
    std::string content_type;  // none when empty
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool head_only = false;  // HEAD: the body's length is sent, the body is not
    bool close = false;      // the connection ends after this reply
    // Credentials of this request were checked. A refusal without them is only
    // counted for the log (a flood of such requests must not flood it).
    bool credentials_heard = false;

    std::string serialize(bool keep_alive) const;
    static HttpReply empty(int status, bool close = true);
};

// What the server knows of a request once its head is complete.
struct RequestHead {
    std::string method;
    std::string target;
    std::string authorization;
    std::string content_type;
    std::optional<std::uint64_t> content_length;
    bool chunked = false;
    bool has_body() const { return chunked || (content_length && *content_length > 0); }
};

// The upload of one POST request while its body streams in: form fields are
// gathered, the file part goes to an UploadFile, credentials are checked as soon
// as they are known. A file part that arrives before valid credentials is held
// only up to MAX_UNAUTHENTICATED_FILE_BYTES.
class UploadBody {
public:
    static constexpr unsigned long long MAX_BODY_BYTES = 52428800ULL;
    static constexpr unsigned long long MAX_UNAUTHENTICATED_FILE_BYTES = 4ULL * 1024 * 1024;

    // `verdict`: the credential check already made on a Basic header, if any.
    // `request`: method and path, for the log once credentials are heard.
    UploadBody(UploadHooks& hooks, std::string address, std::string request, const std::string& content_type,
               std::optional<bool> verdict);

    // The next body bytes; false when reading should stop (the reply is then final).
    bool feed(const char* data, std::size_t n);
    // The reply once the body ended: `complete` is false when it was cut short.
    HttpReply finish(bool complete);
    // The reply when the body stopped arriving in time.
    HttpReply timed_out();
    // Valid credentials were shown.
    bool authenticated() const { return verdict_ && *verdict_; }

private:
    enum class Part { None, File, User, Password, Ignored };
    bool on_part(const MultipartPart& part);
    bool on_data(const char* data, std::size_t n);
    bool name_is_pdf() const;
    // The verdict on the form's credentials; none at all is a refusal, not an attempt.
    void judge_form_credentials();
    HttpReply refuse_unauthenticated() const;

    UploadHooks& hooks_;
    std::string address_;
    std::string request_;
    std::optional<MultipartStream> multipart_;
    bool multipart_request_ = false;
    unsigned long long total_ = 0;
    bool too_large_ = false;
    Part current_ = Part::None;
    bool file_seen_ = false;
    std::string client_name_;
    std::unique_ptr<UploadFile> file_;
    std::string storage_error_, storage_detail_;
    unsigned long long unauthenticated_bytes_ = 0;
    bool unauthenticated_too_large_ = false;
    bool user_seen_ = false, password_seen_ = false;
    std::string user_, password_;
    std::optional<bool> verdict_;
    bool heard_ = false;  // credentials came and were checked
};

// The routes of the upload server: GET/HEAD "/", "/ping", "/status" answer the
// status object; OPTIONS lists the methods; POST "/" and "/upload" store a PDF.
class UploadRoutes {
public:
    UploadRoutes(UploadHooks& hooks, int port) : hooks_(hooks), port_(port) {}

    struct Decision {
        std::optional<HttpReply> reply;     // answered from the head alone
        std::unique_ptr<UploadBody> body;   // or: read the body into this
    };
    Decision on_head(const RequestHead& head, const std::string& address);

private:
    HttpReply status_reply(bool head_only);

    UploadHooks& hooks_;
    int port_;
};
