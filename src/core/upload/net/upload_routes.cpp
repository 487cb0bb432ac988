#include "core/upload/net/upload_routes.h"

#include "core/upload/net/upload_hooks.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

// The upload form's credential fields. Senders post them under these names,
// which happen to be the settings' keys; they are part of what a sender speaks.
constexpr const char* USER_FIELD = "http_sunucu_kullanici_adi";
constexpr const char* PASSWORD_FIELD = "http_sunucu_sifre";
constexpr const char* AUTH_REQUIRED_TEXT = "Authentication required (please check your user name and password)";
// Form fields other than the file are small texts; anything longer is cut here.
constexpr std::size_t MAX_FIELD_BYTES = 64 * 1024;

const char* reason(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        default: return "Unknown";
    }
}

// The replies of this server: compact, keys sorted, non-ASCII as \u escapes,
// one line feed at the end.
HttpReply json_reply(int status, const nlohmann::json& body) {
    HttpReply r;
    r.status = status;
    r.content_type = "application/json";
    r.body = body.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
    return r;
}

HttpReply failure(int status, const std::string& error) {
    return json_reply(status, nlohmann::json{{"success", false}, {"error", error}});
}

const char* allowed_methods(const std::string& path) {
    if (path == "/") return "GET, HEAD, OPTIONS, POST";
    if (path == "/upload") return "OPTIONS, POST";
    if (path == "/ping" || path == "/status") return "GET, HEAD, OPTIONS";
    return nullptr;
}

bool method_allowed(const char* allowed, const std::string& method) {
    const std::string list = std::string(", ") + allowed + ",";
    return list.find(" " + method + ",") != std::string::npos;
}

}  // namespace

// ---- HttpReply ------------------------------------------------------------------

std::string HttpReply::serialize(bool keep_alive) const {
    std::string out;
    out.reserve(160 + body.size());
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += reason(status);
    out += "\r\n";
    if (!keep_alive || close) out += "Connection: close\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    if (!content_type.empty()) out += "Content-Type: " + content_type + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    if (!head_only) out += body;
    return out;
}

HttpReply HttpReply::empty(int status, bool close) {
    HttpReply r;
    r.status = status;
    r.close = close;
    return r;
}

// ---- UploadRoutes ---------------------------------------------------------------

HttpReply UploadRoutes::status_reply(bool head_only) {
    nlohmann::json body;
    body["status"] = "running";
    body["izlenen_klasor"] = hooks_.watched_folder();
    body["port"] = port_;
    body["endpoints"] = {"/upload (POST)", "/status (GET)", "/ping (GET)"};
    HttpReply r = json_reply(200, body);
    r.head_only = head_only;
    return r;
}

UploadRoutes::Decision UploadRoutes::on_head(const RequestHead& head, const std::string& address) {
    Decision d;
    const std::string path = head.target.substr(0, head.target.find('?'));
    // Unknown paths and methods are answered before any body is read. Requests
    // that show no credentials are not logged one by one: the server counts the
    // refused ones and the log gets one line per address and minute.
    const char* allowed = allowed_methods(path);
    if (!allowed) {
        d.reply = HttpReply::empty(404, head.has_body());
        return d;
    }
    if (!method_allowed(allowed, head.method)) {
        d.reply = HttpReply::empty(405, head.has_body());
        d.reply->headers.emplace_back("Allow", allowed);
        return d;
    }
    if (head.method == "OPTIONS") {
        d.reply = HttpReply::empty(200, head.has_body());
        d.reply->headers.emplace_back("Allow", allowed);
        return d;
    }
    if (head.method == "GET" || head.method == "HEAD") {
        d.reply = status_reply(head.method == "HEAD");
        d.reply->close = head.has_body();
        return d;
    }

    // POST: an upload.
    const auto wait = hooks_.lockout_left(address);
    if (wait.count() > 0) {
        // A guessing address is refused unheard until its lockout ends.
        d.reply = failure(429, "Too many failed login attempts; try again later");
        d.reply->headers.emplace_back("Retry-After", std::to_string((wait.count() + 999) / 1000));
        d.reply->close = true;
        return d;
    }
    // Basic credentials are known before the body: a complete pair decides at once,
    // and a refused client's body is never read.
    std::optional<bool> verdict;
    if (const auto basic = hooks_.basic_credentials(head.authorization);
        basic && !basic->first.empty() && !basic->second.empty()) {
        hooks_.on_request(head.method, path);
        verdict = hooks_.check_credentials(address, basic->first, basic->second);
        if (!*verdict) {
            d.reply = failure(401, AUTH_REQUIRED_TEXT);
            d.reply->headers.emplace_back("WWW-Authenticate", "Basic realm=\"Login Required\"");
            d.reply->close = true;
            d.reply->credentials_heard = true;
            return d;
        }
    }
    if (head.content_length && *head.content_length > UploadBody::MAX_BODY_BYTES) {
        d.reply = HttpReply::empty(413);
        if (verdict) {
            hooks_.on_body_too_large();
            d.reply->credentials_heard = true;
        }
        return d;
    }
    d.body = std::make_unique<UploadBody>(hooks_, address, head.method + " " + path, head.content_type, verdict);
    return d;
}

// ---- UploadBody -----------------------------------------------------------------

UploadBody::UploadBody(UploadHooks& hooks, std::string address, std::string request, const std::string& content_type,
                       std::optional<bool> verdict)
    : hooks_(hooks),
      address_(std::move(address)),
      request_(std::move(request)),
      verdict_(verdict),
      heard_(verdict.has_value()) {
    multipart_request_ = MultipartStream::ascii_lower(content_type).rfind("multipart/form-data", 0) == 0;
    if (multipart_request_) {
        const std::string boundary = MultipartStream::boundary_of(content_type);
        if (!boundary.empty())
            multipart_.emplace(
                boundary, [this](const MultipartPart& p) { return on_part(p); },
                [this](const char* data, std::size_t n) { return on_data(data, n); });
    }
}

void UploadBody::judge_form_credentials() {
    if (user_.empty() && password_.empty()) {
        // Nothing was shown, so nothing was guessed: refused without a check.
        verdict_ = false;
        return;
    }
    const std::size_t space = request_.find(' ');
    hooks_.on_request(request_.substr(0, space),
                      space == std::string::npos ? std::string() : request_.substr(space + 1));
    verdict_ = hooks_.check_credentials(address_, user_, password_);
    heard_ = true;
}

bool UploadBody::name_is_pdf() const {
    return client_name_.size() >= 4 &&
           MultipartStream::ascii_lower(client_name_.substr(client_name_.size() - 4)) == ".pdf";
}

bool UploadBody::feed(const char* data, std::size_t n) {
    if (too_large_) return false;
    total_ += n;
    if (total_ > MAX_BODY_BYTES) {
        too_large_ = true;
        if (file_) file_->discard();
        return false;
    }
    if (!multipart_) return true;  // read and counted only
    return multipart_->feed(data, n);
}

bool UploadBody::on_part(const MultipartPart& part) {
    current_ = Part::Ignored;
    if (part.name == "file" && !file_seen_) {
        file_seen_ = true;
        current_ = Part::File;
        client_name_ = part.filename;
        if (!verdict_ && user_seen_ && password_seen_) judge_form_credentials();
        // Refused credentials end the request here; content that can never be
        // stored is read and dropped, never written.
        if (verdict_ && !*verdict_) return false;
        if (!client_name_.empty() && name_is_pdf()) {
            file_ = std::make_unique<UploadFile>();
            if (!file_->open(hooks_.watched_folder(), &storage_error_, &storage_detail_)) file_.reset();
        }
    } else if (part.filename.empty() && part.name == USER_FIELD && !user_seen_) {
        user_seen_ = true;
        current_ = Part::User;
    } else if (part.filename.empty() && part.name == PASSWORD_FIELD && !password_seen_) {
        password_seen_ = true;
        current_ = Part::Password;
    }
    return true;
}

bool UploadBody::on_data(const char* data, std::size_t n) {
    switch (current_) {
        case Part::File:
            if (!verdict_) {
                // Nobody has shown credentials yet: only a small file is held for them.
                unauthenticated_bytes_ += n;
                if (unauthenticated_bytes_ > MAX_UNAUTHENTICATED_FILE_BYTES) {
                    unauthenticated_too_large_ = true;
                    file_.reset();
                    return false;
                }
            }
            if (file_ && !file_->write(data, n)) {
                storage_error_ = "Write failed";
                storage_detail_ = "Write failed while receiving " + client_name_;
                file_.reset();
            }
            break;
        case Part::User:
            if (user_.size() < MAX_FIELD_BYTES) user_.append(data, std::min(n, MAX_FIELD_BYTES - user_.size()));
            break;
        case Part::Password:
            if (password_.size() < MAX_FIELD_BYTES)
                password_.append(data, std::min(n, MAX_FIELD_BYTES - password_.size()));
            break;
        default:
            break;
    }
    return true;
}

HttpReply UploadBody::refuse_unauthenticated() const {
    HttpReply r = failure(401, AUTH_REQUIRED_TEXT);
    r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"Login Required\"");
    return r;
}

HttpReply UploadBody::timed_out() {
    // Too slow, with or without credentials: whatever arrived is dropped.
    // Credentials that never came are not checked: nothing was guessed.
    file_.reset();
    HttpReply r = HttpReply::empty(408);
    r.credentials_heard = heard_;
    return r;
}

HttpReply UploadBody::finish(bool complete) {
    HttpReply r = [&] {
        if (too_large_) {
            if (heard_) hooks_.on_body_too_large();
            return HttpReply::empty(413);
        }
        if (unauthenticated_too_large_) return refuse_unauthenticated();
        // A multipart body must end with its closing delimiter.
        const bool body_ok = complete && (!multipart_request_ || (multipart_ && multipart_->complete()));
        if (!verdict_) judge_form_credentials();
        if (!*verdict_) {
            file_.reset();
            return refuse_unauthenticated();
        }
        if (!body_ok) {
            // A broken or cut-off body: whatever arrived is dropped.
            file_.reset();
            return failure(400, "Malformed request body");
        }
        if (!file_seen_) return failure(400, "No file provided");
        if (client_name_.empty()) return failure(400, "No file selected");
        if (!name_is_pdf()) return failure(400, "Only PDF files are allowed");
        if (!storage_error_.empty() || !file_) {
            file_.reset();
            const std::string error = storage_error_.empty() ? "Upload could not be stored" : storage_error_;
            hooks_.on_store_failed(storage_detail_.empty() ? error : storage_detail_);
            return failure(500, error);
        }
        // A taken name is never replaced: the upload gets the next free one.
        std::string filename, path, error, detail;
        if (!file_->commit(hooks_.stored_name(client_name_), &filename, &path, &error, &detail)) {
            file_.reset();
            hooks_.on_store_failed(detail);
            return failure(500, error);
        }
        file_.reset();
        hooks_.on_stored(filename, path);
        return json_reply(200, nlohmann::json{{"success", true},
                                              {"message", "File received: " + filename},
                                              {"filename", filename},
                                              {"stored_name", filename},
                                              {"path", path}});
    }();
    // A body that was not read to its end leaves the connection unusable.
    if (!complete) r.close = true;
    r.credentials_heard = heard_;
    return r;
}
