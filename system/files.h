// File system interface: numbered streams, buffered file input and output,
// name checks and conversions, wildcard expansion, new names on collision,
// PATH search, attributes of a file to send, and command output as input.
//
// Buffered input (stream 2): decrement zincnt; if still >= 0 take *zinptr++,
// else call zinfill().  Buffered output (stream 3): *zoutptr++ = c,
// ++zoutcnt, zoutdump() when it reaches ZBUFSIZ.
#pragma once

#include <cstddef>
#include <cstdio>

#include "system/attr.h"
#include "system/defs.h"

namespace plx {

// clang-format off
enum : int {
    zf_console = 0,  // opening for output points stream 3 at the console (window layer)
    zf_stdio = 1,    // input: stream 2 := standard input; output: stream 3 := fd 1, raw
    zf_infile = 2,   // file being sent or typed
    zf_outfile = 3,  // file being received
    zf_debuglog = 4,
    zf_translog = 5,
    zf_pktlog = 6,
    zf_seslog = 7,
    zf_syscmd = 8,  // pipe from a system command; stream 2 reads it too
    ZNFILS = 9
};
// clang-format on

constexpr int ZBUFSIZ = 1024;
extern CHAR zinbuffer[ZBUFSIZ], zoutbuffer[ZBUFSIZ];
extern CHAR *zinptr, *zoutptr;
extern int16 zincnt, zoutcnt;

extern int16 binary;  // file type, SET FILE TYPE: 0 text (Ctrl-Z ends what zchin reads), 1 binary

constexpr int ZMAXNAMES = 10000;  // zxpand beyond this: "Too many files"

extern int64 iflen;  // length of the file last checked by zchki; -1 after zclose

// Server-side system commands (the argument is appended as one quoted word).
// WHOCM2 is who with a user: the lines of who that name the user.
extern const char *DELCMD, *PWDCMD, *TYPCMD, *DIRCMD, *WHOCMD, *WHOCM2, *SPACMD, *SPACM2;
// REMOTE DELETE: without -f, so that a file that is not there is reported.
// The command has no terminal to ask questions on.
extern const char *RDELCMD;
// Appends name to dst (n bytes in all) as one word for the command
// interpreter.  '*' and '?' stay outside the quotes so that it still matches
// them; everything else is literal, and a leading '-' is hidden behind "./"
// so the name cannot become an option.  A literal word is quoted whole and
// kept as it is: a text, not a file name.  False when it does not fit.
bool shword(char *dst, std::size_t n, const char *name, bool literal = false);
// dst := prefix, then "-- " and operand as one shell word (nothing when
// operand is empty), so that neither the name nor one its wildcards match
// can become an option; false when it does not fit in n.
bool shcmd(char *dst, std::size_t n, const char *prefix, const char *operand, bool literal = false);
extern const char *ckzv;    // version of the file module
extern const char *ckzsys;  // " Linux"

int zopeni(int n, const char *name);  // 1 opened, 0 not
int zopeno(int n, const char *name);  // 1 opened, 0 not
int zclose(int n);                    // 1 closed, 0 not open, -1 flush/close failed

// Stream 3 on a regular file (a received file, a translation's output) is
// written under a temporary name in the file's own directory,
// "." name ZTMPMARK and six characters, and takes its name only when it is
// whole, so that a crash or a kill never leaves a partial file under the
// name, and a file being replaced stays as it was until then.  A leftover
// temporary is a hidden file, passed over by wildcards.  zclose() flushes,
// syncs and renames it; when any of that fails, the file is handled as
// unfinished.  zabandon() ends a file that will not be finished (a
// cancelled or failed transfer, the orderly exit): with zoutkeep(true)
// (set after each open) what was written takes the name, else it is
// removed.  zabandon: 1 done, 0 nothing open, -1 the kept file could not be
// written out or renamed.
constexpr const char *ZTMPMARK = ".pellux-";
constexpr std::size_t ZTMPNAMEMAX = 200;  // name bytes kept in a temporary's name
void zoutkeep(bool keep);
int zabandon();
bool ztmpname(const char *name);  // the name is such a temporary's
int chkfn(int n);                 // 1 open, 0 not, -1 out of range
int zinfill();                    // first byte of the refilled buffer, -1 at end
int zchin(int n, int *c);
int zsout(int n, const char *s);
int zsoutl(int n, const char *s);
int zsoutx(int n, const char *s, int x);
int zchout(int n, char c);
int zoutdump();

int64 zchki(const char *name);  // size, -1 missing, -2 not regular, -3 unreadable
int zchko(const char *name);    // 0 may be written, -1 not
// Bytes this program may still write on the file system where a file of
// this name is created, -1 when that is not known.
int64 zfree(const char *name);
int zdelet(const char *name);              // 0 deleted, -1 not
bool zsame(const char *a, const char *b);  // both names are one existing file
// Received names become plain names of the current directory (no
// directory part, no control characters, never "." or ".."); zrtol also
// turns a name in the common form (no lower-case letter) to lower case,
// zrlit keeps the name's case as it is.
void zrtol(const char *name, char *name2, std::size_t n2);  // common form -> local
void zrlit(const char *name, char *name2, std::size_t n2);
// Local name -> common form: the directory dropped, letters upper case,
// digits, '.', '-' and '_' kept, anything else 'X'.
void zltor(const char *name, char *name2, std::size_t n2);
int zchdir(const char *dir);  // 1 changed, 0 not
const char *zgtdir();
int zchdsk(int c);                        // always 0: no drive letters here
int zxpand(const char *fn);               // sorted matches (directories left out), -1 too many
int znext(char *fn, std::size_t n);       // nonzero while a name was delivered
int zleft();                              // names found that znext has not delivered yet
void znewn(const char *fn, char **s);     // *s: unused numbered name, "" when none can be made
const char *zfindfile(const char *name);  // path found along PATH, or ""
int zsattr(zattr *xx);
// A command whose output, standard error included, is read as stream 2 (and
// 8); zclosf ends it and keeps its outcome for zxstatus.
int zxcmd(const char *cmd);  // 1 started, 0 not
int zclosf();                // 1
int zxstatus();              // the last command's exit status, 128 + signal, -1 none
[[noreturn]] void zkself();
// Mail file f to address p with sendmail, or print it with lp -c and the
// options p (words beginning with '-'; after -d, -n, -o, -t, -H, -P or -q a
// separate value).  No shell sees either.  0 done, -1 failed: zerrmsg() says
// why (tool missing, refused arguments, the tool's own failure).
int zmail(const char *p, const char *f);
int zprint(const char *p, const char *f);
// Modification time of file f := its date attribute, "[yy]yymmdd[ hh:mm[:ss]]"
// in local time (a two-digit year is 19yy).  0 set; -1 for an absent or
// malformed date or a file whose time cannot be set (zerrmsg() says which).
int zstime(const char *f, zattr *yy);
const char *zerrmsg();         // why the last zmail, zprint or zstime failed
extern int zwaitmax;           // seconds lp or sendmail may run before it is stopped (30)
extern const char *zmailpath;  // searched for sendmail after PATH: "/usr/sbin:/usr/lib"

// Command files (TAKE files, the init file): text read a line at a time.
std::FILE *ztopen(const char *name);          // nullptr when it cannot be read
bool ztgets(std::FILE *f, char *dst, int n);  // next line, line end kept; false at the end
void ztskip(std::FILE *f);                    // the rest of the current line
bool ztend(std::FILE *f);                     // at the end, or reading failed
void ztrewind(std::FILE *f);
void ztclose(std::FILE *f);
// The user's home directory, "" when unknown.
const char *zhome();

// True when the descriptor fd (0 standard input, 1 standard output) is a terminal.
bool zisatty(int fd);
// The console is a window with a keyboard of its own (set by its front end
// before it starts): standard input counts as the user's terminal, whatever
// it is, since the keys come from the window.
extern bool zwinkbd;
// Received data will go to standard output (-k): it is kept for them, and
// everything else written there (the console, the commands run) goes to the
// error output from now on.  A terminal is left as it is: there the data
// and the messages meet anyway.
void zdataout();

}  // namespace plx
