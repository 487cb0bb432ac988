#include "core/engines/language_engine.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// Decodes one UTF-8 code point at p; returns its length, or 0 for an invalid sequence.
std::size_t decode_utf8(const std::string& s, std::size_t p, char32_t* cp) {
    const unsigned char c = static_cast<unsigned char>(s[p]);
    const std::size_t n = s.size();
    auto cont = [&](std::size_t i) { return i < n && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF && cont(p + 1)) {
        *cp = (char32_t(c & 0x1F) << 6) | (static_cast<unsigned char>(s[p + 1]) & 0x3F);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF && cont(p + 1) && cont(p + 2)) {
        const char32_t v = (char32_t(c & 0x0F) << 12) | (char32_t(static_cast<unsigned char>(s[p + 1]) & 0x3F) << 6) |
                           (static_cast<unsigned char>(s[p + 2]) & 0x3F);
        if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return 0;  // overlong or a lone surrogate
        *cp = v;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(p + 1) && cont(p + 2) && cont(p + 3)) {
        const char32_t v = (char32_t(c & 0x07) << 18) | (char32_t(static_cast<unsigned char>(s[p + 1]) & 0x3F) << 12) |
                           (char32_t(static_cast<unsigned char>(s[p + 2]) & 0x3F) << 6) |
                           (static_cast<unsigned char>(s[p + 3]) & 0x3F);
        if (v < 0x10000 || v > 0x10FFFF) return 0;
        *cp = v;
        return 4;
    }
    return 0;
}

}  // namespace

std::string LanguageEngine::drop_controls(std::string text) {
    std::size_t w = 0;
    const std::size_t n = text.size();
    for (std::size_t r = 0; r < n; ++r) {
        const unsigned char c = static_cast<unsigned char>(text[r]);
        if (c < 0x20 || c == 0x7F) continue;
        if (c == 0xC2 && r + 1 < n) {
            const unsigned char d = static_cast<unsigned char>(text[r + 1]);
            if (d >= 0x80 && d <= 0x9F) {  // C1 control
                ++r;
                continue;
            }
        }
        text[w++] = static_cast<char>(c);
    }
    text.resize(w);
    return text;
}

std::string LanguageEngine::filled_value(const DesignElement& element, const LabelRecord& record) {
    const Json* v = element.find("value");
    if (!v) return {};
    return drop_controls(_apply_mapping(*v, record));
}

bool LanguageEngine::folding_enabled() const {
    return json_truthy(setting("turkce_karakter_donusumu", false));
}

std::string LanguageEngine::speed_text() const { return value_text(setting("yazici_hizi", 2)); }

int LanguageEngine::scaled_darkness(int max_level) const {
    double darkness = 150;
    if (!json_read_number(setting("yazici_koyuluk", 150), &darkness)) darkness = 150;
    const double v = std::trunc(darkness / 255.0 * max_level);
    if (!(v > 0)) return 0;
    return v >= max_level ? max_level : static_cast<int>(v);
}

std::string LanguageEngine::join_lines(const LabelLines& lines, bool final_crlf, std::size_t reserve) {
    std::string out;
    if (!reserve) {
        for (const auto& l : lines) reserve += l.size() + 2;
    }
    out.reserve(reserve);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "\r\n";
        out += lines[i];
    }
    if (final_crlf && !lines.empty()) out += "\r\n";
    return out;
}

void LanguageEngine::append_lines(std::string& out, const LabelLines& lines) {
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
}

QByteArray LanguageEngine::encode_utf8(const std::string& text) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(text.size()));
    const std::size_t n = text.size();
    for (std::size_t p = 0; p < n;) {
        char32_t cp = 0;
        const std::size_t len = decode_utf8(text, p, &cp);
        if (!len) {
            out += '?';
            ++p;
            continue;
        }
        out.append(text.data() + p, static_cast<qsizetype>(len));
        p += len;
    }
    return out;
}

QByteArray LanguageEngine::encode_latin1_replace(const std::string& text) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(text.size()));
    const std::size_t n = text.size();
    for (std::size_t p = 0; p < n;) {
        char32_t cp = 0;
        const std::size_t len = decode_utf8(text, p, &cp);
        if (!len) {
            out += '?';
            ++p;
            continue;
        }
        out += cp < 0x100 ? static_cast<char>(cp) : '?';
        p += len;
    }
    return out;
}

QByteArray LanguageEngine::encode_latin1_strict(const std::string& text) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(text.size()));
    const std::size_t n = text.size();
    for (std::size_t p = 0; p < n;) {
        char32_t cp = 0;
        const std::size_t len = decode_utf8(text, p, &cp);
        if (!len) throw std::runtime_error("encoding error: the text is not valid UTF-8");
        if (cp >= 0x100) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
            throw std::runtime_error(std::string("encoding error: character ") + hex + " ('" + text.substr(p, len) +
                                     "') cannot be encoded in ISO-8859-1");
        }
        out += static_cast<char>(cp);
        p += len;
    }
    return out;
}
