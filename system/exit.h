// The orderly exit: the one way the program ends.
#pragma once

namespace plx {

// Closes the line (removing its lock), restores the console unless quiet,
// closes the logs with their closing lines, stops the console device and
// ends the process with exitstat.
[[noreturn]] void doexit(int exitstat);
// The status a signal ends the program with: 0, or what a command-line
// action reports when it is cut short (its caller sets it).
extern int sigexit;
// "\r\nFatal: msg\n", a transaction-log entry, then doexit(1).
[[noreturn]] void fatal(const char *msg);

}  // namespace plx
