// The command parser and the command-language state every command reads.
//
// A command is read field by field from one command buffer by the field
// parsers below, the only way any command reads its fields.  The command
// loop (command/) feeds the buffer from the keyboard, TAKE files and macros;
// the command handlers of every layer above read their fields here, look at
// the command level, the macros and variables, and report their outcome in
// `success`.
#pragma once

#include <atomic>
#include <cstdio>

#include "system/defs.h"

namespace plx {

// --- Status, reports and shared buffers ---
extern int16 success;        // status of the last command: IF SUCCESS / IF FAILURE
extern char line[1034];      // general work buffer; at start-up the init file's path
extern char pelluxrc[1034];  // init file: the name looked for, then the path read ("" none)
// The MAIL address or the remote print options: one attribute field.
extern char optbuf[MAXFIELD + 1];
// A command error: "\r\n<prompt less '>'> - msg\n" unless quiet, and a
// transaction-log entry.
void ermsg(const char *msg);

// --- Words and fields ---
//
// A command is read field by field from one command buffer.  The word reader
// gtword() hands the field parsers one word (the atom) and a code saying how
// it ended; typed characters are echoed and edited in place, and deleting
// back into a field already parsed makes the whole buffer be parsed again
// (a reparse).  The command loop parser() feeds the buffer from the keyboard,
// TAKE files and macros, and hands each command to docmd().

// Field-end codes of gtword(), also kept in cmflgs, and the field parsers'
// results.  A field parser's success is 0 or more; a negative result goes
// back to the command loop unchanged.
enum : int16 {
    cm_blank = 0,      // the word ended at a blank
    cm_eol = 1,        // the word ended the line
    cm_complete = 2,   // completion asked (ESC or TAB)
    cm_help = 3,       // help asked ('?')
    cm_reparse = -1,   // the buffer was edited back into: parse the whole command again
    cm_invalid = -2,   // the field is invalid; its message has been shown
    cm_empty = -3,     // the field is empty and has no default
    cm_eof = -4,       // end of console input
    cm_reset = -5,     // cmflgs only: a parse that has read nothing yet
    cm_token = -5,     // cmkey2: the word begins with a token character (pushed back)
    cm_lastword = -6,  // cmkey2 with tokens: no keyword, and the word ended the line
};
extern int16 cmflgs;  // how the last word ended
// The command was given up with Ctrl-C at the keyboard: its field returned
// cm_invalid, with nothing to report.  Cleared by cmini().
extern int16 cmintr;
// The word reader waits for a key of a command typed at the keyboard level,
// with no command asking a question of its own: text typed now makes a
// command.  Read on other threads (a window's menus type commands).
extern std::atomic<bool> cmdkbwait;
// Commands asking at a prompt of their own (GET's names, ASK), nested.
extern int16 cmsubp;
struct cmsubprompt {
    cmsubprompt() { cmsubp++; }
    ~cmsubprompt() { cmsubp--; }
    cmsubprompt(const cmsubprompt &) = delete;
    cmsubprompt &operator=(const cmsubprompt &) = delete;
};

// String processor: expands s into the area from *dp up to (not including)
// end, leaves *dp at the terminating NUL; 0, or -1 when nested too deep.
// Text that does not fit is dropped.
using xxfun = int (*)(const char *s, char **dp, const char *end);

// Buffers.  Each holds a few bytes more than its capacity for terminators.
constexpr int CMDBL = 1024;     // command buffer capacity
constexpr int ATMBL = 256;      // atom capacity
constexpr int PROMPTL = 60;     // prompt buffers, terminator included
extern char cmdbuf[CMDBL + 4];  // the command being read
extern char savbuf[CMDBL + 4];  // a command saved by pushcmd() for the loop to run next
extern char atmbuf[ATMBL + 4];  // the current atom
extern char atxbuf[CMDBL + 4];  // result of a field's string processor
extern char cmprom[PROMPTL];    // the prompt
extern char cmerrp[PROMPTL];    // the prompt less a final '>': prefix of error reports
extern int16 psetf;             // a prompt has been set

// Prompt, reader and small text routines.
void cmsetp(const char *s);   // set the prompt (at most 59 characters kept)
void cmsavp(char *s, int n);  // copy the prompt into s (at most n-1 characters)
void prompt();                // "\r" and the prompt (the default one if none was set)
void cmini(int d);            // new command: empty buffer, echo d, rewind
void cmres();                 // rewind for a (re)parse; the buffer is kept
void pushcmd();               // the unparsed rest of the command into savbuf
void popcmd();                // savbuf back into the command buffer
// Next word into atmbuf: its field-end code, or cm_reparse, cm_invalid (buffer
// full) or cm_eof.
int gtword();
int ungword();  // push the current word back (the next gtword gives it less its first character)
int setatm(const char *p);      // atom := first word of p; its length
int addbuf(const char *p);      // append p and a blank to the buffer; characters of p copied
void untab(char *s);            // TABs to blanks
int lower(char *s);             // A-Z to a-z in place; the length
int test(int x, int m);         // 1 when x and m share a bit
int chktok(const char *tlist);  // the atom's first character
int xxesc(const char **p);      // backslash code at *p (advanced), or -1
int unhex(int c);               // one hexadecimal digit, or -1
int chknum(const char *s);      // 1 when s is a decimal number
int16 num16(const char *s);     // value of a number chknum accepts, kept to 16 bits
int32 num32(const char *s);     // the same, whole, held at the int32 bounds
int chkwld(const char *s);      // 1 when s holds '*' or '?'
int cmdgetc();                  // one keystroke or stdin character; cm_eof at end of input
// Drops the rest of the current line when a command failed before its end,
// so the rest is never taken as a command of its own: piped input up to its
// next line end; at the keyboard what was typed or pasted ahead, up to its
// line end.
void cmflush();
void cmdclrscn();
void cmdnewl(char c);
void cmdchardel();
void cmdecho(char c, int q);

// Field parsers.  Help text, default text, result, processor (or nullptr).
int lookup(const keytab *table, char *cmd, int n, int *x);  // val, -1 none, -2 ambiguous, -3 empty
int cmkey(const keytab *table, int n, const char *xhlp, const char *xdef, xxfun f);
int cmkey2(const keytab *table, int n, const char *xhlp, const char *xdef, const char *tok,
           xxfun f);
int cmnum(const char *xhlp, const char *xdef, int radix, int *n, xxfun f);  // *n is 16-bit signed
// As cmnum, with the whole number in *n (held at the int32 bounds), for a
// field that must tell a number beyond 16 bits from the one it would wrap to.
int cmnum32(const char *xhlp, const char *xdef, int radix, int32 *n, xxfun f);
int cmfld(const char *xhlp, const char *xdef, char **xp, xxfun f);
int cmofi(const char *xhlp, const char *xdef, char **xp, xxfun f);
int cmifi(const char *xhlp, const char *xdef, char **xp, int *wild, xxfun f);
// As cmifi; a plain name missing from the current directory is looked for
// along PATH (TAKE files).
int cmifip(const char *xhlp, const char *xdef, char **xp, int *wild, xxfun f);
int cmdir(const char *xhlp, const char *xdef, char **xp, xxfun f);  // 2: the name has wildcards
int cmtxt(const char *xhlp, const char *xdef, char **xp, xxfun f);
// As cmtxt, with names to offer: names(i, &help) gives the ith (and its help
// text), nullptr past the last.  '?' lists those the field's first word
// begins, ESC completes the one it alone begins.
using cmnames = const char *(*)(int i, const char **help);
int cmtxtn(const char *xhlp, const char *xdef, char **xp, xxfun f, cmnames names);
int cmcfm();
void clrhlp();
void addhlp(const char *s);
void dmphlp();

// --- Command loop, TAKE files, macros and variables ---
constexpr int MAXTAKE = 20;  // TAKE-file streams
constexpr int CMDSTKL = 41;  // command levels: 0 keyboard, 1..40 TAKE files and macros
enum : int16 { CMD_KB = 0, CMD_TF = 1, CMD_MD = 2 };
struct cmdptr {
    int16 src;  // CMD_KB, CMD_TF, CMD_MD
    int16 val;  // TAKE level or macro level
};
extern int16 cmdlvl;  // index of the current cmdstk entry (0..40)
extern cmdptr cmdstk[CMDSTKL];
extern FILE *tfile[MAXTAKE];  // open TAKE files by TAKE level
extern int16 tlevel;          // current TAKE level, -1 none (at most 19)
extern int16 ifcmd[CMDSTKL], iftest[CMDSTKL], count[CMDSTKL];
extern int16 repars;  // the current command must be parsed again

// SET TAKE / SET MACRO (written by the SET commands).
extern int16 techo;   // 0: show each TAKE-file command before running it
extern int16 terror;  // 1: a command error ends the TAKE file
extern int16 mecho;   // 0: show each macro command
extern int16 merror;  // 0: a command error ends the macro
// SET INPUT and SET TERMINAL TYPE, kept here, below SET's parameter rows,
// until the INPUT commands and the terminal bring their settings.
extern int16 incase;  // SET INPUT CASE: 0 ignore (IF EQUAL compares regardless of case), 1 observe
extern int16 indef;   // SET INPUT DEFAULT-TIMEOUT, seconds (1)
extern int16 intime;  // SET INPUT TIMEOUT-ACTION: 0 proceed, 1 quit the command file
extern int16 inecho;  // SET INPUT ECHO: show what INPUT reads (1)
extern int16 Term_mode;  // SET TERMINAL TYPE: 0 VT102, 1 Tektronix

int popclvl();  // end the current TAKE file or macro; the new cmdlvl (0 at the keyboard)
// One line of the current TAKE file into dst (at most n-1 characters, the
// rest of a longer line dropped), without its line end; at the end of the
// file the program ends: "take file ends prematurely in '<what>'".
void takeline(char *dst, int n, const char *what);

// Macro table and variables.  Texts are heap copies owned by the table.
constexpr int MAC_MAX = 256;  // macro table entries
constexpr int MAXMACS = 20;   // macro levels
constexpr int MAXARGS = 10;   // %0 (the macro's name) .. %9
struct mtab {
    char *kwd;   // name in small letters; nullptr for an empty entry
    char *val;   // definition
    int16 flgs;  // always 0 (the table doubles as a keyword table for DO)
};
extern mtab mactab[MAC_MAX];           // ascending byte order of kwd
extern int16 nmac;                     // macros defined
extern int16 maclvl;                   // current macro level, -1 none
extern const char *macp[MAXMACS];      // read position in the running definition, per macro level
extern const char *macbeg[MAXMACS];    // start of that definition (the level's own copy)
extern int16 macx[MAXMACS];            // mactab index of the macro started at each level
extern int16 macargc[MAXMACS];         // arguments given, per macro level
extern char *m_arg[MAXMACS][MAXARGS];  // argument variables per macro level; nullptr undefined
extern char *g_var[256];               // global variables by character code ('!'..'~' used)
void initmac();
int addmac(const char *nam, const char *def);     // index, 0 for a variable, -1 failure
int delmac(const char *nam);                      // 0, or a negative lookup result
int mlook(mtab *table, const char *nam, int n);   // index, -1 none, -2 ambiguous, -3 empty
int mxlook(mtab *table, const char *nam, int n);  // index, -1 none, -3 empty
const char *varlook(char *vnp);  // value of "%x" (x folded in place), nullptr when undefined
int xxstring(const char *s, char **dp, const char *end);
int xxstrcmp(const char *s1, const char *s2);  // 0 when equal ignoring case
// Starts macro level maclvl+1 (a new command level) running a copy of def,
// the definition of mactab entry x; false, with the message shown and
// nothing changed, when the macro or command levels are used up.
bool macpush(int x, const char *def);

}  // namespace plx
