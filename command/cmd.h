// Program entry, start-up and exit, command-line options, and the parts of
// the command language the rest of the program calls.
//
// The program runs in four phases: system start, the initialisation file,
// the command-line action (which ends the program when one was named) and
// the interactive loop.  The only way out is doexit().
#pragma once

#include <cstdio>

#include "system/defs.h"

namespace plx {

// --- Start-up and exit ---
extern int xargc;            // command-line words not yet consumed (cmdlin decrements it)
extern char **xargv;         // the current command-line word (cmdlin advances it)
extern char pelluxrc[100];   // name of the initialisation file
extern int16 rcflag;         // 1 when the name came from -y (used unchanged)
extern char line[1034];      // general work buffer; at start-up the init file's path
extern int16 cnflg;          // (declared with the protocol settings)
extern int16 success;        // status of the last command: IF SUCCESS / IF FAILURE

void prescan();
void cmdini();
void herald();
[[noreturn]] void doexit(int exitstat);
[[noreturn]] void fatal(const char *msg);
void ermsg(const char *msg);
void trap(int sig, int code);
void stptrap(int sig, int code);

// --- Command-line options ---
extern int16 action;  // start state chosen by an action option, 0 none
extern int16 cflg;    // connect before the transfer (-c)
int cmdlin();         // start state, 0 when no action option was given
int doarg(char x);    // 0; every error ends the program through fatal()
void usage();

// --- Command language (the command loop and line editor) ---
constexpr int MAXTAKE = 20;  // TAKE-file streams
constexpr int CMDSTKL = 41;  // command levels: 0 keyboard, 1..40 TAKE files and macros
enum : int16 { CMD_KB = 0, CMD_TF = 1, CMD_MD = 2 };
struct cmdptr {
    int16 src;  // CMD_KB, CMD_TF, CMD_MD
    int16 val;  // TAKE level or macro level
};
extern int16 cmdlvl;  // index of the current cmdstk entry (0..40)
extern cmdptr cmdstk[CMDSTKL];
extern FILE *tfile[MAXTAKE];  // open TAKE files by TAKE level (tlevel: protocol settings)
extern int16 ifcmd[CMDSTKL], iftest[CMDSTKL], count[CMDSTKL];

// Prompt and line-editor pieces.
constexpr int PROMPTL = 60;  // prompt buffers, terminator included
constexpr int CMDBL = 1024;  // command buffer capacity
extern char cmprom[PROMPTL];  // the prompt
extern char cmerrp[PROMPTL];  // the prompt less a final '>': prefix of error reports
extern int16 psetf;           // a prompt has been set
void cmsetp(const char *s);   // set the prompt (at most 59 characters kept)
void prompt();                // "\r" and the prompt (the default one if none was set)
int cmdgetc();                // one keystroke or stdin character; -4 at end of input
int parser();                 // the command loop: returns a start state

// Macro table and variables.  Texts are heap copies owned by the table.
constexpr int MAC_MAX = 256;  // macro table entries
constexpr int MAXMACS = 20;   // macro levels
constexpr int MAXARGS = 10;   // %0 (the macro's name) .. %9
struct mtab {
    char *kwd;   // name in small letters; nullptr for an empty entry
    char *val;   // definition
    int16 flgs;  // always 0 (the table doubles as a keyword table for DO)
};
extern mtab mactab[MAC_MAX];  // ascending byte order of kwd
extern int16 nmac;            // macros defined
extern int16 maclvl;          // current macro level, -1 none
extern char *m_arg[MAXMACS][MAXARGS];  // argument variables per macro level; nullptr undefined
extern char *g_var[256];               // global variables by character code ('!'..'~' used)
void initmac();
int addmac(const char *nam, const char *def);  // index, 0 for a variable, -1 failure
int delmac(const char *nam);                   // 0, or a negative lookup result
int mlook(mtab *table, const char *nam, int n);   // index, -1 none, -2 ambiguous, -3 empty
int mxlook(mtab *table, const char *nam, int n);  // index, -1 none, -3 empty

// Generic server commands.
constexpr int CMDSTRL = 256;
extern char cmdstr[CMDSTRL];  // the packed generic command
// Appends one length-prefixed field at dest, never past end; returns the position after it.
char *bldlen(const char *str, char *dest, const char *end);
int setgen(char type, const char *arg1, const char *arg2, const char *arg3);  // 'g'

} // namespace plx
