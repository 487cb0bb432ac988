#include "platform/file_names.h"

#include "platform/data_dir.h"

namespace platform {

bool file_names_ignore_case() { return false; }

std::string default_watched_folder() { return data_directory() + "/PAYLASIM"; }

}  // namespace platform
