/*
 * Splits a multipart/form-data body that arrives in pieces of any size into parts, giving each
 * part's headers and then its bytes to callbacks. feed appends to buf_ and runs a state machine
 * until it needs more input: Start matches the opening delimiter, then Headers, Body and
 * AfterDelimiter repeat for each part until the closing delimiter leads to Done. What cannot be
 * judged yet stays in buf_, so a delimiter or header block may be split between calls. A malformed
 * body or a callback that returns false leads to Failed, which is final.
 */
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <functional>
#include <string>

// The headers of one part of a multipart/form-data body.
struct MultipartPart {
    std::string name;
    // Empty both when the parameter is missing and when it was sent empty.
    std::string filename;
    std::string content_type;
};

// A streaming multipart/form-data reader: it only searches for the delimiter, so
// a body is parsed in one linear pass as it arrives, and part contents go straight
// to the callback without being held.
class MultipartStream {
public:
    using HeaderFn = std::function<bool(const MultipartPart&)>;
    using DataFn = std::function<bool(const char*, size_t)>;

    // For boundary X, first_ is --X plus CRLF, and delimiter_ is CRLF plus --X. The line break
    // before a delimiter belongs to the delimiter, so it is never delivered as part content.
    MultipartStream(const std::string& boundary, HeaderFn on_header, DataFn on_data)
        : first_("--" + boundary + "\r\n"), delimiter_("\r\n--" + boundary),
          on_header_(std::move(on_header)), on_data_(std::move(on_data)) {}

    // Feeds the next bytes; false stops reading (malformed body or a callback said so).
    bool feed(const char* data, size_t n) {
        buf_.append(data, n);
        for (;;) {
            switch (state_) {
                case State::Start: {
                    // Too short to compare yet; the bytes stay in buf_ for the next call.
                    if (buf_.size() < first_.size()) return true;
                    if (buf_.compare(0, first_.size(), first_) != 0) return fail();
                    buf_.erase(0, first_.size());
                    state_ = State::Headers;
                    break;
                }
                case State::Headers: {
                    const size_t end = buf_.find("\r\n\r\n");
                    if (end == std::string::npos) {
                        // Bounds what buf_ may collect while the blank line after the headers has
                        // not come.
                        if (buf_.size() > 16384) return fail();
                        return true;
                    }
                    MultipartPart part;
                    // end + 2 keeps the CRLF of the last header line: parse_headers needs every
                    // line to end in one.
                    if (!parse_headers(buf_.substr(0, end + 2), &part)) return fail();
                    buf_.erase(0, end + 4);
                    if (!on_header_(part)) return fail();
                    state_ = State::Body;
                    break;
                }
                case State::Body: {
                    const size_t pos = buf_.find(delimiter_);
                    if (pos == std::string::npos) {
                        // Keep what could be the start of a delimiter.
                        if (buf_.size() >= delimiter_.size()) {
                            // All but the last delimiter_.size() - 1 bytes are certain to be
                            // content. For boundary X the delimiter has 5 bytes, so of 100
                            // buffered bytes 96 go out and 4 stay.
                            const size_t ready = buf_.size() - (delimiter_.size() - 1);
                            if (!on_data_(buf_.data(), ready)) return fail();
                            buf_.erase(0, ready);
                        }
                        return true;
                    }
                    // pos is 0 when the part is empty or its content has already gone out;
                    // on_data_ is then not called.
                    if (pos > 0 && !on_data_(buf_.data(), pos)) return fail();
                    buf_.erase(0, pos + delimiter_.size());
                    state_ = State::AfterDelimiter;
                    break;
                }
                case State::AfterDelimiter: {
                    // Two bytes are needed to tell the closing "--" from a line end.
                    if (buf_.size() < 2) return true;
                    if (buf_.compare(0, 2, "--") == 0) {
                        state_ = State::Done;
                        buf_.clear();
                        return true;
                    }
                    // Transport padding may follow the delimiter before its line end.
                    const size_t eol = buf_.find("\r\n");
                    // Padding without a line end may wait for more input only while buf_ holds
                    // fewer than 256 bytes.
                    if (eol == std::string::npos) return buf_.size() < 256 ? true : fail();
                    buf_.erase(0, eol + 2);
                    state_ = State::Headers;
                    break;
                }
                case State::Done:
                    buf_.clear();  // the epilogue is ignored
                    return true;
                case State::Failed:
                    return false;
            }
        }
    }

    // feed returning true only means nothing was wrong so far. A body cut off early is noticed
    // here, so ask after the last feed.
    bool complete() const { return state_ == State::Done; }

    // The boundary parameter of a multipart/form-data content type; "" when absent.
    static std::string boundary_of(const std::string& content_type) {
        // Used for searching only. Lowering keeps the length, so positions found here fit
        // content_type, from which the boundary is taken with its case intact.
        const std::string lower = ascii_lower(content_type);
        if (lower.rfind("multipart/form-data", 0) != 0) return std::string();
        const size_t at = lower.find("boundary=");
        if (at == std::string::npos) return std::string();
        // 9 is the length of "boundary=".
        std::string b = content_type.substr(at + 9);
        const size_t semi = b.find(';');
        if (semi != std::string::npos) b.erase(semi);
        while (!b.empty() && (b.back() == ' ' || b.back() == '\t')) b.pop_back();
        // A value of "X1" in quotes, followed by another parameter, has lost everything from the
        // semicolon on by now and becomes X1.
        if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
        // An overlong boundary is reported like a missing one. The limit also keeps the tail that
        // Body holds back small.
        return b.size() <= 200 ? b : std::string();
    }

    static std::string ascii_lower(std::string s) {
        // Changes A to Z only, whatever the locale, so the bytes of UTF-8 names pass through
        // unchanged.
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        return s;
    }

private:
    enum class State { Start, Headers, Body, AfterDelimiter, Done, Failed };

    // Returns false so that feed can record the failure and stop in one statement.
    bool fail() {
        state_ = State::Failed;
        return false;
    }

    static std::string trimmed(const std::string& s) {
        // The casts below matter: std::isspace is undefined for negative char values.
        size_t b = 0, e = s.size();
        while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
        return s.substr(b, e - b);
    }

    // The value of param="..." (or unquoted) inside a Content-Disposition value.
    static bool param(const std::string& line, const std::string& lower, const std::string& name, std::string* out) {
        // Positions are found in lower and used in line, so both must be the same text, and name
        // must be lower case.
        size_t at = 0;
        for (;;) {
            at = lower.find(name + "=", at);
            if (at == std::string::npos) return false;
            // Only a whole parameter name counts ("name" is also inside "filename").
            if (at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t') break;
            // In form-data; filename="a.pdf"; name="f" the first hit for name lies inside
            // filename; the search goes on from there to the real one.
            at += name.size();
        }
        size_t v = at + name.size() + 1;
        if (v < line.size() && line[v] == '"') {
            const size_t close = line.find('"', v + 1);
            // A quote that is never closed counts as no parameter: for name this rejects the part,
            // for filename it leaves the field empty.
            if (close == std::string::npos) return false;
            *out = line.substr(v + 1, close - v - 1);
        } else {
            const size_t end = line.find(';', v);
            *out = line.substr(v, end == std::string::npos ? std::string::npos : end - v);
        }
        return true;
    }

    static bool parse_headers(const std::string& block, MultipartPart* part) {
        bool disposition = false;
        size_t start = 0;
        while (start < block.size()) {
            // Cannot miss, since the caller passes a block whose last line still has its CRLF.
            const size_t end = block.find("\r\n", start);
            const std::string line = block.substr(start, end - start);
            start = end + 2;
            const std::string lower = ascii_lower(line);
            if (lower.rfind("content-disposition:", 0) == 0) {
                if (lower.find("form-data") == std::string::npos) return false;
                if (!param(line, lower, "name", &part->name)) return false;
                // The result is ignored because ordinary form fields have no filename.
                param(line, lower, "filename", &part->filename);
                disposition = true;
            } else if (lower.rfind("content-type:", 0) == 0) {
                part->content_type = trimmed(line.substr(13));
            }
        }
        // A part without a Content-Disposition header is refused, as it has no name.
        return disposition;
    }

    std::string first_;
    std::string delimiter_;
    HeaderFn on_header_;
    DataFn on_data_;
    std::string buf_;
    State state_ = State::Start;
};
