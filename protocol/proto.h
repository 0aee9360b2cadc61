// Protocol entry: runs one transaction from the start state in sstate.
#pragma once

namespace plx {

void proto();

// Generic server commands.
constexpr int CMDSTRL = 256;
extern char cmdstr[CMDSTRL];  // the packed generic command; also the host command of an X transfer
// Appends one length-prefixed field at dest, never past end; returns the position after it.
char *bldlen(const char *str, char *dest, const char *end);
// cmdstr := type and the fields that are not empty (each needs the one
// before it); cmarg points at it.  Returns the start state 'g'.
int setgen(char type, const char *arg1, const char *arg2, const char *arg3);

}  // namespace plx
