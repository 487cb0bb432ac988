#pragma once

// Conventions of plain text files written for the user on this system.
namespace platform {

// The line end that the system's own text tools expect ("\r\n" on Windows,
// "\n" elsewhere).
const char* native_line_end();

}  // namespace platform
