#pragma once

#include <QString>

#include <exception>

// The message of a caught exception as text for the log or a reason shown to the
// user. Exception messages in this program (ours, the standard library's, the JSON
// library's) are UTF-8. Anything that is not a std::exception reads "bilinmeyen hata".
QString exception_text(const std::exception_ptr& error);

// exception_text() of the exception being handled; call it only inside a catch block.
inline QString current_exception_text() { return exception_text(std::current_exception()); }
