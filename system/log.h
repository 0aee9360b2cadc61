// The log writer: the four logs and the two entry points every layer calls.
//
// debug()/tlog() kinds say what an entry shows: the label s1, the text s2,
// the number n.  Both return at once while their log is closed.
#pragma once

#include "system/defs.h"

namespace plx {

enum : int {
    lg_char = 0,       // s1, s2 and n: n as a character in debug, between them in tlog
    lg_num = 1,        // n
    lg_text = 2,       // s2
    lg_textnum = 3,    // s2 and n
    lg_label = 4,      // s1
    lg_labelnum = 5,   // s1 and n
    lg_labeltext = 6,  // s1 and s2
    lg_all = 7,        // s1, s2 and n
};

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
