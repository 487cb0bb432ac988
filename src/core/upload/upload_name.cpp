#include "core/upload/upload_name.h"

#include <QStringList>

namespace {

bool is_ascii_word_separator(ushort c) {
    // Blank, tab, line feed, vertical tab, form feed, carriage return and the
    // four ASCII information separators (0x1c-0x1f) end a word.
    return c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f);
}

bool is_device_name(const QString& stem) {
    static const QStringList names = [] {
        QStringList n{"CON", "PRN", "AUX", "NUL"};
        for (int i = 0; i <= 9; ++i) n << QString("COM%1").arg(i) << QString("LPT%1").arg(i);
        return n;
    }();
    return names.contains(stem.toUpper());
}

QString strip_chars(const QString& s, const QString& chars) {
    qsizetype b = 0, e = s.size();
    while (b < e && chars.contains(s[b])) ++b;
    while (e > b && chars.contains(s[e - 1])) --e;
    return s.mid(b, e - b);
}

// `name` cut to at most `max_bytes` UTF-8 bytes: the stem loses whole characters
// from its end, the extension (up to 16 characters after the last ".") stays.
QString shorten_to_bytes(const QString& name, int max_bytes) {
    if (name.toUtf8().size() <= max_bytes) return name;
    const qsizetype dot = name.lastIndexOf('.');
    const QString ext = (dot > 0 && name.size() - dot <= 16) ? name.mid(dot) : QString();
    const QString whole_stem = name.left(name.size() - ext.size());
    const int room = max_bytes - static_cast<int>(ext.toUtf8().size());
    // Whole characters (a surrogate pair counts as one) while they fit.
    int used = 0;
    qsizetype keep = 0;
    while (keep < whole_stem.size()) {
        const bool pair = whole_stem[keep].isHighSurrogate() && keep + 1 < whole_stem.size() &&
                          whole_stem[keep + 1].isLowSurrogate();
        const ushort u = whole_stem[keep].unicode();
        const int bytes = pair ? 4 : (u < 0x80 ? 1 : (u < 0x800 ? 2 : 3));
        if (used + bytes > room) break;
        used += bytes;
        keep += pair ? 2 : 1;
    }
    QString stem = whole_stem.left(keep);
    // A name must not end in a blank or dot before its extension on Windows.
    while (!stem.isEmpty() && (stem.back() == ' ' || stem.back() == '.')) stem.chop(1);
    return stem + ext;
}

}  // namespace

QString make_stored_upload_name(const QString& client_name, long long now_seconds) {
    // a. Decompose and keep ASCII only; path separators become blanks; words are
    //    joined with "_"; anything but letters, digits, "_", "." and "-" goes.
    const QString decomposed = client_name.normalized(QString::NormalizationForm_KD);
    QString ascii;
    for (QChar c : decomposed) {
        if (c.unicode() >= 0x80) continue;
        ascii += (c == '\\' || c == '/') ? QChar(' ') : c;
    }
    QStringList words;
    QString word;
    for (QChar c : ascii) {
        if (is_ascii_word_separator(c.unicode())) {
            if (!word.isEmpty()) words << word;
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty()) words << word;
    QString name;
    for (QChar c : words.join('_')) {
        const ushort u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '.' || u == '-')
            name += c;
    }
    name = strip_chars(name, QStringLiteral("._"));
    if (is_device_name(name.section('.', 0, 0))) name.prepend('_');

    // b. Too little left: the client's own name with only the characters that no
    //    file system takes (control characters, DEL and <>:"/\\|?*) replaced,
    //    else a name made from the time.
    if (name.isEmpty() || name == QLatin1String(".pdf") || name.size() < 5) {
        QString fallback;
        for (QChar c : client_name) {
            const ushort u = c.unicode();
            const bool bad = u < 0x20 || u == 0x7f || QStringLiteral("<>:\"/\\|?*").contains(c);
            fallback += bad ? QChar('_') : c;
        }
        fallback = strip_chars(fallback, QStringLiteral(". "));
        if (!fallback.isEmpty() && fallback.toLower().endsWith(QLatin1String(".pdf")))
            name = fallback;
        else
            name = QStringLiteral("upload_%1.pdf").arg(now_seconds);
    }
    return shorten_to_bytes(name, MAX_STORED_NAME_BYTES);
}
