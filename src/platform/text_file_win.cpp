/*
 * Gives text files on Windows carriage return plus line feed.
 */
#include "platform/text_file.h"

namespace platform {

const char* native_line_end() { return "\r\n"; }

}  // namespace platform
