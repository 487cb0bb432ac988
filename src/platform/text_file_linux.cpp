/*
 * Gives text files on Linux a bare line feed.
 */
#include "platform/text_file.h"

namespace platform {

const char* native_line_end() { return "\n"; }

}  // namespace platform
