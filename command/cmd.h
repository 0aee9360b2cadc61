// Program entry, start-up and exit, command-line options, and the parts of
// the command language the rest of the program calls.
#pragma once

#include <cstdio>

#include "system/defs.h"

namespace plx {

// --- Start-up and exit ---
extern int xargc;            // command-line words not yet consumed
extern char **xargv;         // the current command-line word
extern char pelluxrc[100];   // name of the initialisation file
extern int16 rcflag;         // 1 when the name came from -y (used unchanged)
extern char line[1034];      // general work buffer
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
int doarg(char x);
void usage();

// --- Command language (the command loop and line editor) ---
constexpr int MAXTAKE = 20;  // TAKE-file streams
constexpr int CMDSTKL = 41;  // command levels: 0 keyboard, 1..40 TAKE files and macros
enum : int16 { CMD_KB = 0, CMD_TF = 1, CMD_MD = 2 };
struct cmdptr {
    int16 src;  // CMD_KB, CMD_TF, CMD_MD
    int16 val;  // TAKE level or macro level
};
extern int16 cmdlvl;
extern cmdptr cmdstk[CMDSTKL];
extern FILE *tfile[MAXTAKE];
extern int16 ifcmd[CMDSTKL], iftest[CMDSTKL], count[CMDSTKL];

void cmsetp(const char *s);  // set the prompt; cmerrp := prompt less a final '>'
extern char cmerrp[60];
int cmdgetc();               // one keystroke or stdin character; -4 at end of input
int parser();                // the command loop: returns a start state
void initmac();
int addmac(const char *nam, const char *def);
int setgen(char type, const char *arg1, const char *arg2, const char *arg3);

} // namespace plx
