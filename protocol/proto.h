// Protocol entry: runs one transaction from the start state in sstate.
#pragma once

#include "system/defs.h"

namespace plx {

void proto();

// How the last proto() went, the worst of what happened in it; a
// command-line action exits with a status made from it.
enum : int16 {
    xs_done = 0,       // every file went, every request was done
    xs_cancelled = 1,  // a file or the batch was cancelled, here or by the peer
    xs_failed = 2,     // an error ended it (either side), or a file was skipped
    xs_line = 3,       // the line could not be opened or made ready
};
extern int16 xstatus;
void xnote(int16 s);  // xstatus := s when that is worse

// Generic server commands.
constexpr int CMDSTRL = 256;
extern char cmdstr[CMDSTRL];  // the packed generic command; also the host command of an X transfer
// Appends one length-prefixed field at dest, never past end; returns the position after it.
char *bldlen(const char *str, char *dest, const char *end);
// cmdstr := type and the fields that are not empty (each needs the one
// before it); cmarg points at it.  Returns the start state 'g'.
int setgen(char type, const char *arg1, const char *arg2, const char *arg3);

}  // namespace plx
