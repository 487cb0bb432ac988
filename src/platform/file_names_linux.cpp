/*
 * Supplies the Linux answers: names are case-sensitive, and only the watched folder has a default.
 */
#include "platform/file_names.h"

#include "platform/data_dir.h"

namespace platform {

bool file_names_ignore_case() { return false; }

std::string default_watched_folder() { return data_directory() + "/PAYLASIM"; }

std::string default_standalone_source_folder() { return std::string(); }

}  // namespace platform
