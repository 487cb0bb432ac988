/*
 * Rethrows the stored exception, as its message can be read only once a catch clause has it.
 */
#include "utils/error_text.h"

QString exception_text(const std::exception_ptr& error) {
    if (!error) return QStringLiteral("bilinmeyen hata");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("bilinmeyen hata");
    }
}
