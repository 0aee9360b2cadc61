// Login scripts.
//
// A script is one line of fields, expect and send in turn: "login: joe
// ssword: secret".  Each expect waits, bounded by the alarm, until the last
// characters received match it, and then its send goes out with a carriage
// return.  An expect may carry alternates, "login:--login:": when it times
// out, the send between the hyphens goes out and the next expect is tried.
// '~' escapes put control characters, pauses, a break or an end of
// transmission into a field.  The transaction log records every step
// (never the text of a send field: those carry passwords); the session log
// gets what is received, and in half duplex what is sent.
#pragma once

#include "system/defs.h"

namespace plx {

extern int16 EXP_ALRM;  // seconds an expect waits: 15; ~w sets it, and it stays for later scripts

// SCRIPT: 1 when the script ran to its end, 0 otherwise (the reason printed).
int login(const char *cmdstr);

}  // namespace plx
