// SET, SHOW and STATISTICS, LOG and CLOSE, REMOTE, TRANSMIT, TYPE and
// XLATE: the command handlers behind the top-level dispatcher.
//
// Each handler is called after its keyword has been parsed and reads the
// rest of the command itself.  Results follow the field parsers: a negative
// value is a field result passed back to the command loop.
#pragma once

#include "protocol/params.h"
#include "system/defs.h"

namespace plx {

// Keyword tables: REMOTE (HELP reads it too); SET's and REMOTE SET's are
// built from the parameter rows (protocol/params.h).
extern const keytab remcmd[];
// Values of the REMOTE keyword table.
// clang-format off
enum : int {
    XZCWD = 1, XZDEL = 2, XZDIR = 3, XZHLP = 4, XZHOS = 5, XZPRI = 12, XZSET = 14,
    XZSPA = 15, XZTYP = 17, XZWHO = 18,
};
// clang-format on
extern const int nrmt;
int dormt(int x);  // REMOTE after its keyword: a start state, 0, or a negative field result
extern const keytab shotab[];  // SHOW
extern const int nsho;

// SET LINE: closes the line and opens s as the new one, setting local,
// network and success; 1 opened, 0 failed.
int ttnewport(const char *s);

// x when it is 0 or a rate the line supports, else -1.
int32 chkspd(int32 x);

// SET after its keyword, a code of the SET table (flag 1: REMOTE SET, a code
// of its table); 1 set, 0 refused, a negative field result, or with flag 1
// the generic-command start state.
int doprm(int type, int flag);
int doshow(int x);    // SHOW after its keyword
int dostat();         // STATISTICS: always 1
int dolog(int x);     // LOG after its keyword: 1 open, 0 not, or a field result
int doclslog(int x);  // CLOSE after its keyword and confirmation: 1 closed, else 0

// REMOTE DELETE and TYPE: generic command t on the file name or pattern s; the
// start state, or cm_invalid after a message when s is empty or too long.
int rfilop(const char *s, char t);

// Files moved without the packet protocol.  Each reads its input as stream
// 2; Ctrl-C from the keyboard ends TRANSMIT and TYPE early, Ctrl-S pauses
// them until Ctrl-Q.
int transmit(const char *name, int t);  // 1 all sent, 0 not; t: turnaround character, 0 none
int dotype(const char *name);           // 1 at the end of the file, 0 not
// From the file character set to the transfer character set; out
// "/dev/tty" is the console.  1 when the whole file was translated, 0 not.
int xlate(const char *in, const char *out);

// Field-and-store helpers of SET.  y is the result of the field parser
// that read x; each confirms the command before storing and returns 1 or a
// negative field result (cm_invalid after its own message).
int seton(int16 *p);                          // on/off (default on)
int setnum(int16 *p, int x, int y, int max);  // 0..max
int setcc(int16 *p, int x, int y);            // a control character: 0-31 or 127
int setcc(CHAR *p, int x, int y);

}  // namespace plx
