// Program entry and start-up, command-line options, the command loop, the
// top-level commands and help.
//
// The program runs in four phases: system start, the initialisation file,
// the command-line action (which ends the program when one was named) and
// the interactive loop.  The only way out is doexit().
#pragma once

#include "parser/parser.h"
#include "system/defs.h"

namespace plx {

// --- Start-up and exit ---
extern int xargc;     // command-line words not yet consumed (cmdlin decrements it)
extern char **xargv;  // the current command-line word (cmdlin advances it)
extern int16 rcflag;  // 1 when the name came from -y (used unchanged)
extern int16 cnflg;   // CONNECT after the command-line action (-n)

void prescan();
void cmdini();
void herald();
// SIGINT in the command language ("^C..."), SIGTERM and SIGHUP: doexit(sigexit).
[[noreturn]] void trap(int sig, int code);
[[noreturn]] void stptrap(int sig, int code);

// --- Command-line options ---
extern int16 action;  // start state chosen by an action option, 0 none
extern int16 cflg;    // connect before the transfer (-c)
int cmdlin();         // start state, 0 when no action option was given
int doarg(char x);    // 0; every error ends the program through fatal()
void usage();
// Exit statuses of a command-line action; 1 is a fatal error or bad options.
enum : int { xit_ok = 0, xit_line = 2, xit_failed = 3, xit_cancelled = 4 };
int xitstat(int start);  // the status the action with start state `start` ends with

// --- Command loop ---
int parser();  // the command loop: a start state, or 0 when the last TAKE level ended
// The command word of a new parse: a cmdtab code (a token gives its command) or a field result.
int cmdword(const char *xhlp = "Command", const char *xdef = "");
int dostop();  // end every TAKE file and macro; 0

// --- Top-level commands ---
// Command codes of cmdtab.  Codes 4, 16, 19, 20, 23, 27, 35, 39, 58 and 61
// belong to no keyword.
// clang-format off
enum : int {
    XXBYE = 0, XXCLE = 1, XXCLS = 2, XXCON = 3, XXCWD = 5, XXDEF = 6, XXDEL = 7,
    XXDIR = 8, XXDIS = 9, XXECH = 10, XXEXI = 11, XXFIN = 12, XXGET = 13,
    XXHLP = 14, XXINP = 15, XXLOG = 17, XXMAI = 18, XXOUT = 21, XXPAU = 22,
    XXQUI = 24, XXREC = 25, XXREM = 26, XXSEN = 28, XXSER = 29, XXSET = 30,
    XXSHE = 31, XXSHO = 32, XXSPA = 33, XXSTA = 34, XXTAK = 36, XXTRA = 37,
    XXTYP = 38, XXDIAL = 40, XXSCRI = 41, XXCOM = 42, XXHAN = 43, XXXLA = 44,
    XXIF = 45, XXLBL = 46, XXGOTO = 47, XXEND = 48, XXSTO = 49, XXDO = 50,
    XXPWD = 51, XXTES = 52, XXASK = 53, XXASKQ = 54, XXASS = 55, XXREI = 56,
    XXINC = 57, XXDEC = 59, XXELS = 60, XXWAI = 62, XXVER = 63, XXENA = 64,
};
// clang-format on
extern const keytab cmdtab[];  // the top-level keyword table
extern const int ncmd;
constexpr const char *toktab = "!#;&:";  // token characters of the top level
extern char tmpbuf[50];                  // work buffer
int docmd(int cx);    // a command code of cmdtab, or a negative keyword-field result
int tokcmd(int tok);  // the command a token character selects

// --- Command-language commands and help ---
int docmdlang(int cx);  // DEFINE, DO, IF, TAKE, ... (command codes of cmdtab)
int dohlp(int x);
int hmsg(const char *s);
int hmsga(const char *const *s);  // ends at an empty entry
int dohset(int x);
int dohrmt(int x);

}  // namespace plx
