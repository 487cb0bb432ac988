#pragma once

// The program's version: shown in the about dialog, part of the application
// user model id, and compared by the update check.
inline constexpr const char* VERSION = "2.6.3";
