/*
 * Hooks into Beast's incremental HTTP parser: the head callbacks copy the method, the target and a
 * few headers into head, and body bytes go on to on_body as they are parsed. Plain and chunked
 * bodies meet in take, where a refusal by on_body ends the parse.
 */
#pragma once

#include "core/upload/net/upload_routes.h"

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <functional>
#include <string>

namespace upload_detail {

namespace http = boost::beast::http;
using boost::system::error_code;

// ASCII letters compared without case; `b` is lower case.
inline bool iequals(boost::beast::string_view a, const char* b) {
    const std::size_t n = std::char_traits<char>::length(b);
    // Equal lengths let one index serve both strings below.
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (c != b[i]) return false;
    }
    return true;
}

// Beast's request parser, keeping only what the routes need from the head and
// handing body bytes (plain or de-chunked) straight to `on_body`.
class RequestParser : public http::basic_parser<true> {
public:
    RequestHead head;
    bool expect_continue = false;
    // May be left empty: take then drops the body but still reports it as consumed.
    std::function<bool(const char*, std::size_t)> on_body;
    // Tells a refusal by on_body from Beast's own body_limit error, which has the same code.
    bool body_stopped = false;

private:
    void on_request_impl(http::verb, boost::beast::string_view method, boost::beast::string_view target, int,
                         error_code&) override {
        // The views point into the parser's input, so what must outlive the call is copied.
        head.method.assign(method.data(), method.size());
        head.target.assign(target.data(), target.size());
    }
    // Not called for requests, but pure virtual in the base class, so it must exist.
    void on_response_impl(int, boost::beast::string_view, int, error_code&) override {}
    void on_field_impl(http::field name, boost::beast::string_view, boost::beast::string_view value,
                       error_code&) override {
        // If one of these two headers is repeated, the first non-empty value stays; for Expect the
        // last one decides.
        if (name == http::field::authorization && head.authorization.empty())
            head.authorization.assign(value.data(), value.size());
        else if (name == http::field::content_type && head.content_type.empty())
            head.content_type.assign(value.data(), value.size());
        else if (name == http::field::expect)
            expect_continue = iequals(value, "100-continue");
    }
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(boost::beast::string_view body, error_code& ec) override { return take(body, ec); }
    void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, error_code& ec) override {
        return take(body, ec);
    }
    void on_finish_impl(error_code&) override {}

    std::size_t take(boost::beast::string_view body, error_code& ec) {
        if (on_body && !on_body(body.data(), body.size())) {
            body_stopped = true;
            ec = http::error::body_limit;  // any error: it only ends the parse
        }
        // The return value tells Beast how many bytes were used, here the whole piece.
        return body.size();
    }
};

}  // namespace upload_detail
