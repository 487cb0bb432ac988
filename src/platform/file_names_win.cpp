/*
 * Supplies the Windows answers: letter case is ignored, and both folders are fixed paths.
 */
#include "platform/file_names.h"

namespace platform {

bool file_names_ignore_case() { return true; }

std::string default_watched_folder() { return "C:/ProgramData/Orvella/PAYLASIM"; }

std::string default_standalone_source_folder() { return "C:/ZADUVO/Source/Temp"; }

}  // namespace platform
