#pragma once

#include <string>

namespace platform {

// Full path of the running executable, UTF-8; "" if the system cannot tell.
std::string executable_path();

}  // namespace platform
