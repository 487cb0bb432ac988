#pragma once

// From now on the log of this process writes to the console alone: no logs
// folder, no app.log, no archiving and no mark in config.json. For commands
// that only read and must leave the data directory as they found it; takes
// effect when called before the log is first used.
void log_to_console_only();
