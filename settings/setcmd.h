// SET, SHOW and STATISTICS, LOG and CLOSE, REMOTE, TRANSMIT, TYPE and
// XLATE: the command handlers behind the top-level dispatcher.
//
// Each handler is called after its keyword has been parsed and reads the
// rest of the command itself.  Results follow the field parsers: a negative
// value is a field result passed back to the command loop.
#pragma once

#include "system/defs.h"

namespace plx {

// Keyword tables: SET, REMOTE (HELP reads them too).
extern const keytab prmtab[];
extern const int nprm;
extern const keytab remcmd[];
// Values of the REMOTE keyword table.
enum : int {
    XZCWD = 1, XZDEL = 2, XZDIR = 3, XZHLP = 4, XZHOS = 5, XZPRI = 12, XZSET = 14,
    XZSPA = 15, XZTYP = 17, XZWHO = 18,
};
extern const int nrmt;
int dormt(int x);  // REMOTE after its keyword: a start state, 0, or a negative field result
extern const keytab rmstab[];  // REMOTE SET: the parameters a server can change
extern const int nrms;
extern const keytab shotab[];  // SHOW
extern const int nsho;
extern const keytab onoff[];   // every ON/OFF field
extern const keytab mdmtab[];  // SET MODEM-DIALER: value = modem type (0 direct)
extern const int nmdm;

// Settings kept here until the modules that act on them exist.
extern int16 indef;      // SET INPUT DEFAULT-TIMEOUT, seconds (1)
extern int16 intime;     // SET INPUT TIMEOUT-ACTION: 0 proceed, 1 quit the command file
extern int16 inecho;     // SET INPUT ECHO: show what INPUT reads (1)
extern int16 Term_mode;  // SET TERMINAL TYPE: 0 VT102, 1 Tektronix

// SET LINE: closes the line and opens s as the new one, setting local,
// network and success; 1 opened, 0 failed.
int ttnewport(const char *s);

// x when it is 0 or a rate the line supports, else -1.
int32 chkspd(int32 x);

// SET parameters: the values of prmtab.
enum : int {
    XYBCHK = 1, XYDEBU = 2, XYDELA = 3, XYDUPL = 4, XYEOL = 5, XYESC = 6, XYFILE = 7,
    XYFLOW = 9, XYHAND = 10, XYIFD = 11, XYINPU = 13, XYLEN = 14, XYLINE = 15, XYMARK = 17,
    XYNPAD = 18, XYPADC = 19, XYPARI = 20, XYPROM = 22, XYRETR = 26, XYSPEE = 27,
    XYTIMO = 29, XYMODM = 30, XYSEND = 31, XYRECV = 32, XYTERM = 33, XYATTR = 34,
    XYSERV = 35, XYWIND = 36, XYXFER = 37, XYLANG = 38, XYCOUN = 39, XYTAKE = 40,
    XYUNCS = 41, XYMACR = 43,
};

// SET after its keyword (flag 1: REMOTE SET); 1 set, 0 refused, a negative
// field result, or with flag 1 the generic-command start state.
int doprm(int type, int flag);
int doshow(int x);    // SHOW after its keyword
int dostat();         // STATISTICS: always 1
int dolog(int x);     // LOG after its keyword: 1 open, 0 not, or a field result
int doclslog(int x);  // CLOSE after its keyword and confirmation: 1 closed, else 0

// REMOTE DELETE and TYPE: generic command t on the file name or pattern s; the
// start state, or -2 after a message when s is empty or too long.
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
// negative field result (-2 after its own message).
int seton(int16 *p);                         // on/off (default on)
int setnum(int16 *p, int x, int y, int max); // 0..max
int setcc(int16 *p, int x, int y);           // a control character: 0-31 or 127
int setcc(CHAR *p, int x, int y);

} // namespace plx
