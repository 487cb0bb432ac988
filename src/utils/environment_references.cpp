/*
 * Replaces %NAME%, ${NAME} and $NAME with the values of environment variables in a single pass
 * from left to right. Each reference is appended to the output and the index jumps behind it, so
 * an inserted value is not scanned again and references inside it stay unexpanded. Names that are
 * not set are copied as written.
 */
#include "utils/config.h"

QString expand_environment_references(const QString& text) {
    auto is_name_char = [](QChar c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    QString out;
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == '%') {
            const int end = int(text.indexOf('%', i + 1));
            if (end < 0) {  // no closing '%': the rest stays as written
                out += text.mid(i);
                break;
            }
            const QString name = text.mid(i + 1, end - i - 1);
            // The test is for being set, not for having content, so a variable set to an empty
            // value can expand to nothing.
            if (!name.isEmpty() && qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
                out += qEnvironmentVariable(name.toLocal8Bit().constData());
            else
                out += text.mid(i, end - i + 1);  // "%%" and unset names stay as written
            // The closing '%' is used up even when the name is unset and cannot open another
            // reference. In "%a%b%" with a unset, "%a%" is copied and the last '%' stands alone.
            i = end + 1;
            continue;
        }
        if (c == '$' && i + 1 < n) {
            if (text[i + 1] == '{') {
                const int end = int(text.indexOf('}', i + 2));
                if (end < 0) {
                    out += text.mid(i);
                    break;
                }
                const QString name = text.mid(i + 2, end - i - 2);
                if (!name.isEmpty() && qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
                    out += qEnvironmentVariable(name.toLocal8Bit().constData());
                else
                    out += text.mid(i, end - i + 1);
                i = end + 1;
                continue;
            }
            // The name ends at the first character outside ASCII letters, digits and '_':
            // "$HOME/x" reads HOME. For "$/" the name is empty and j is i + 1, so the '$' alone is
            // copied and the loop still advances.
            int j = i + 1;
            while (j < n && is_name_char(text[j])) ++j;
            const QString name = text.mid(i + 1, j - i - 1);
            if (!name.isEmpty() && qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
                out += qEnvironmentVariable(name.toLocal8Bit().constData());
                i = j;
                continue;
            }
            out += text.mid(i, j - i);
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}
