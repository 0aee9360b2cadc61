// The log writer: the four logs and the two entry points every layer calls.
//
// debug()/tlog() kinds: bit 4 shows the label s1, bit 2 the text s2, bit 1
// the number n.  Both return at once while their log is closed.
#pragma once

#include "system/defs.h"

namespace plx {

constexpr int F000 = 0, F001 = 1, F010 = 2, F011 = 3, F100 = 4, F101 = 5, F110 = 6, F111 = 7;

// Log switches: nonzero while the log is open (SET DEBUG may turn deblog on
// without a file; then nothing is written).
extern int16 deblog, pktlog, seslog, tralog;
// Names of the open logs; empty while closed.
extern char debfil[50], pktfil[50], sesfil[50], trafil[50];

void debugx(int f, const char *s1, const char *s2, long n);
// The protocol calls this many times per packet: the closed-log test comes first.
inline void debug(int f, const char *s1, const char *s2, long n) {
    if (deblog) debugx(f, s1, s2, n);
}
void tlog(int f, const char *s1, const char *s2, long n);

int debopn(const char *name);  // 1 open, 0 not; sets deblog
int pktopn(const char *name);
int sesopn(const char *name);
int traopn(const char *name);
// Closes log file fn (zf_debuglog ...) and clears its switch and name: zclose's result.
int closelog(int fn);
// Closes every open log, the debugging and transaction logs with their
// closing lines, and clears its switch and name (at exit).
void closelogs();

}  // namespace plx
