// The command buffer, the prompt and the word reader with its line editor.
//
// Typed characters are echoed and edited in place.  Characters already in
// the buffer (a reparse, or text the command loop placed there from a TAKE
// file or a macro) are read back silently and carry no editing meaning:
// only a blank, a line end and a comment character act on them.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "parser/cmparse.h"
#include "system/console.h"
#include "system/files.h"
#include "system/output.h"
#include "window/window.h"

namespace plx {

int16 cmflgs = cm_reset;
int16 cmintr = 0;
std::atomic<bool> cmdkbwait{false};
int16 cmsubp = 0;
char cmdbuf[CMDBL + 4];
char savbuf[CMDBL + 4];
char atmbuf[ATMBL + 4];
char atxbuf[CMDBL + 4];
char filbuf[ATMBL + 4];
char cmprom[PROMPTL];
char cmerrp[PROMPTL];
int16 psetf = 0;

char *bp = cmdbuf, *np = cmdbuf, *pp = cmdbuf;
int16 cc = 0;
int16 dpx = 1;
int16 inword = 0;
int16 cmfnam = 0;

namespace {

constexpr const char *dfprom = "Command? ";

char atybuf[ATMBL + 4];  // scratch copy when the atom is set from itself
int16 cmflgsav = 0;      // cmflgs saved by ungword
int16 ungw = 0;          // a word is pushed back
bool eolread = false;    // the reader has reached the line end of this command

char *const cmdend = cmdbuf + CMDBL;

// Keys come from a terminal (commands piped in are no keyboard).
bool kbdtty() {
    static const bool t = zisatty(0);
    return t;
}

}  // namespace

// --- Prompt ---

void cmsetp(const char *s) {
    copystr(cmprom, s);
    copystr(cmerrp, cmprom);
    std::size_t l = std::strlen(cmerrp);
    if (l && cmerrp[l - 1] == '>') cmerrp[l - 1] = '\0';
    psetf = 1;
}

void cmsavp(char *s, int n) {
    if (n > 0) strlcpy_(s, cmprom, static_cast<std::size_t>(n));
}

void prompt() {
    if (!psetf) cmsetp(dfprom);
    printf("\r%s", cmprom);
}

// --- Buffer ---

void cmini(int d) {
    std::memset(cmdbuf, 0, sizeof cmdbuf);
    atmbuf[0] = '\0';
    cc = 0;
    // Commands piped in are not echoed, and a '?' in them is an ordinary
    // character rather than a request for help.
    dpx = static_cast<int16>(d && kbdtty());
    inword = 0;
    eolread = false;
    cmintr = 0;
    cmres();
}

void cmres() {
    cc = 0;
    bp = np = pp = cmdbuf;
    cmflgs = cm_reset;
    ungw = 0;
    inword = 0;  // a parse always starts outside any word
}

void pushcmd() {
    copystr(savbuf, np);
    cmres();
}

void popcmd() {
    copystr(cmdbuf, savbuf);
    savbuf[0] = '\0';
    cmres();
}

namespace {

// The closing character of a file-name word opened by c, or 0.
char closer(char c) { return c == '"' ? '"' : c == '{' ? '}' : 0; }

// The end of the word at p: its first blank, line end or NUL, but in a file
// name not a blank kept in the word.
const char *wordend(const char *p) {
    char close = cmfnam ? closer(*p) : 0;
    if (close) p++;
    int bs = 0;  // backslashes just before *p
    for (; *p && *p != '\n' && *p != '\r'; p++) {
        if (*p == ' ' && !close && bs % 2 == 0) break;
        if (close && *p == close) close = 0;
        bs = (cmfnam && *p == '\\') ? bs + 1 : 0;
    }
    return p;
}

}  // namespace

int setatm(const char *p) {
    if (p == atmbuf) {
        copystr(atybuf, atmbuf);
        p = atybuf;
    }
    while (*p == ' ') p++;
    // A longer word is cut to the atom's capacity.
    const int n = static_cast<int>(std::min<std::ptrdiff_t>(wordend(p) - p, ATMBL));
    std::memcpy(atmbuf, p, static_cast<std::size_t>(n));
    atmbuf[n] = '\0';
    cc = static_cast<int16>(n);
    return n;
}

int addbuf(const char *p) {
    int n = 0;
    while (*p && bp < cmdend - 1) {
        *bp++ = *p++;
        n++;
    }
    *bp++ = ' ';
    *bp = '\0';
    np = bp;
    return n;
}

int ungword() {
    if (ungw) return 0;
    cmflgsav = cmflgs;
    ungw = 1;
    cmflgs = cm_blank;
    return 0;
}

// --- Console side of the editor ---

int cmdgetc() {
    int c;
    if (zisatty(0)) {
        c = coninc(0);
    } else {
        c = std::getchar();
        // A Ctrl-C at the terminal also ends whatever pipes the commands in:
        // its signal goes before the end of input it causes.
        conintrun();
    }
    if (c < 0) return cm_eof;
    return c;
}

void cmflush() {
    // A TAKE file or macro has its whole line in the buffer already.
    if (eolread || cmdstk[cmdlvl].src != CMD_KB) return;
    eolread = true;
    if (!zisatty(0)) {
        for (int c; (c = std::getchar()) != EOF && c != '\n' && c != '\r';) {}
        return;
    }
    // At the keyboard the rest may be there already, typed ahead or pasted,
    // or still arriving: it goes up to its line end, for as long as keys
    // keep coming.  A user who has stopped typing loses nothing.
    constexpr int quiet_ms = 100, step_ms = 10;
    for (int waited = 0; waited < quiet_ms;) {
        if (conchk() <= 0) {
            msleep(step_ms);
            waited += step_ms;
            continue;
        }
        const int c = coninc(0);
        if (c < 0) return;
        if ((c & 0x7F) == '\r' || (c & 0x7F) == '\n') return;
        waited = 0;
    }
}

void cmdecho(char c, int q) {
    conoc(c);
    if (q == 1 && c == '\r') conoc('\n');
}

void cmdnewl(char c) {
    conoc(c);
    if (c == '\r') conoc('\n');
}

void cmdchardel() { conol("\b \b"); }

void cmdclrscn() {
    const CHAR blank[2] = {' ', 7};
    AVIOScrollUp(0, 0, -1, -1, -1, blank);
    AVIOSetCurPos(0, 0);
}

// --- Word reader ---

namespace {

int done(int code) {
    cmflgs = static_cast<int16>(code);
    return code;
}

void erase1() {
    if (dpx) cmdchardel();
    bp--;
}

// A blank met at bp inside a file-name word that it does not end.
bool keepblank() {
    if (!cmfnam || !inword) return false;
    int bs = 0;
    for (const char *q = bp; q > pp && q[-1] == '\\'; q--) bs++;
    if (bs % 2) return true;
    const char close = closer(*pp);
    return close && !std::memchr(pp + 1, close, static_cast<std::size_t>(bp - pp - 1));
}

}  // namespace

int gtword() {
    if (ungw) {
        // The token character that made the word be pushed back is dropped.
        while (*pp == ' ') pp++;
        if (*pp) pp++;
        setatm(pp);
        ungw = 0;
        return done(cmflgsav);
    }

    pp = np;
    bool quote = false, comment = false;
    char *cstart = nullptr;
    while (bp < cmdend) {
        int c = static_cast<CHAR>(*bp);
        bool typed = false;
        if (c == 0) {
            cmdkbwait = cmdstk[cmdlvl].src == CMD_KB && cmsubp == 0;
            c = cmdgetc();
            cmdkbwait = false;
            if (c == cm_eof) {
                *bp = '\0';
                return done(cm_eof);
            }
            c &= 0x7F;
            typed = true;
        }
        const bool echo = typed && dpx;

        if (quote) {
            // A typed backslash stays before an ordinary character and is
            // dropped before '?', blank, DEL and controls, taken literally;
            // in a file name it stays before a blank, which then reads back
            // as part of the word.
            quote = false;
            if ((c > ' ' && c != '?' && c != 127) || (c == ' ' && cmfnam)) {
                if (bp >= cmdend - 1) break;
                *bp++ = '\\';
            }
        } else if (c == '\\' && typed && !comment) {
            quote = true;
        } else {
            if (typed && c == 12) {  // form feed: clear the screen, then a line end
                cmdclrscn();
                c = '\n';
            }
            if (c == '\t') c = (comment || !typed) ? ' ' : 27;
            if ((c == ';' || c == '#') && !inword && !comment) {
                comment = true;
                cstart = bp;
            }
            if (c == ' ' && !comment && !keepblank()) {
                *bp++ = ' ';
                if (typed) *bp = '\0';
                if (echo) conoc(' ');
                if (!inword) {
                    pp++;
                    continue;
                }
                np = bp;
                setatm(pp);
                inword = 0;
                return done(cm_blank);
            }
            if (c == '\r' || c == '\n') {
                if (echo) cmdnewl(static_cast<char>(c));
                if (typed && bp > cmdbuf && bp[-1] == '-') {
                    *--bp = '\0';  // continuation: the next line joins this command
                    continue;
                }
                *bp = '\0';
                if (comment) {
                    bp = cstart;
                    *bp = '\0';
                }
                np = bp;
                setatm(pp);
                inword = 0;
                eolread = true;
                return done(cm_eol);
            }
            if (typed) {
                if (c == '?' && !comment && dpx) {
                    cmdecho('?', 0);
                    *bp = '\0';
                    setatm(pp);
                    return done(cm_help);
                }
                if (c == 27) {
                    if (comment) {
                        bleep();
                        continue;
                    }
                    *bp = '\0';
                    setatm(pp);
                    return done(cm_complete);
                }
                if (c == 8 || c == 127) {
                    if (bp > cmdbuf) {
                        erase1();
                        if (*bp == ' ' && !(cmfnam && pp < bp)) inword = 0;
                        *bp = '\0';
                        if (comment && bp <= cstart) comment = false;
                    } else {
                        bleep();
                        cmres();
                    }
                    if (pp < bp) continue;
                    return done(cm_reparse);
                }
                if (c == 21) {  // Ctrl-U: the whole line
                    while (bp > cmdbuf) erase1();
                    *bp = '\0';
                    cmres();
                    inword = 0;
                    return done(cm_reparse);
                }
                if (c == 23) {  // Ctrl-W: the last word and the blanks after it
                    if (bp <= cmdbuf) {
                        bleep();
                        cmres();
                        return done(cm_reparse);
                    }
                    while (bp > cmdbuf && bp[-1] == ' ') erase1();
                    while (bp > cmdbuf && bp[-1] != ' ') erase1();
                    *bp = '\0';
                    inword = 0;
                    return done(cm_reparse);
                }
                if (c == 3 && kbdtty()) {  // Ctrl-C: the line is given up
                    if (dpx) printf("^C\n");
                    *bp = '\0';
                    cmintr = 1;
                    eolread = true;  // nothing of this line is left to drop
                    return done(cm_invalid);
                }
                if (c == 18) {  // Ctrl-R: show the line again
                    *bp = '\0';
                    printf("\n%s%s", cmprom, cmdbuf);
                    continue;
                }
                if (c < ' ') {
                    bleep();
                    continue;
                }
            }
        }

        // Deposit.
        if (echo) cmdecho(static_cast<char>(c), quote ? 1 : 0);
        if (!comment) inword = 1;
        if (quote) continue;
        if (c != '\n') {
            *bp++ = static_cast<char>(c);
            if (typed) *bp = '\0';
        }
    }
    *cmdend = '\0';
    bleep();
    printf("\n?Buffer full\n");
    return done(cm_invalid);
}

// --- Small text routines ---

void untab(char *s) {
    for (; *s; s++)
        if (*s == '\t') *s = ' ';
}

int lower(char *s) {
    int n = 0;
    for (; *s; s++, n++)
        if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s + ('a' - 'A'));
    return n;
}

int test(int x, int m) { return (x & m) ? 1 : 0; }

int chktok(const char *) { return static_cast<CHAR>(atmbuf[0]); }

int unhex(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int xxesc(const char **s) {
    const char *p = *s;
    if (*p != '\\') return -1;
    p++;
    const bool brace = *p == '{';
    if (brace) p++;
    int base;
    switch (*p) {
    case 'd':
    case 'D':
        base = 10;
        p++;
        break;
    case 'o':
    case 'O':
        base = 8;
        p++;
        break;
    case 'x':
    case 'X':
    case 'h':
    case 'H':
        base = 16;
        p++;
        break;
    case '\\':
        p++;
        if (brace && *p == '}') p++;
        *s = p;
        return 92;
    default:
        if (*p >= '0' && *p <= '9') {
            base = 10;
            break;
        }
        *s = p;
        return -1;
    }
    int x = 0;
    if (base == 16) {
        int a = unhex(static_cast<CHAR>(p[0]));
        if (a < 0) {
            *s = p;
            return -1;
        }
        int b = unhex(static_cast<CHAR>(p[1]));
        if (b < 0) {
            *s = p;
            return -1;
        }
        x = a * 16 + b;
        p += 2;
    } else {
        int n = 0;
        const char top = base == 8 ? '7' : '9';
        while (n < 3 && *p >= '0' && *p <= top && x * base < 256) {
            x = x * base + (*p++ - '0');
            n++;
        }
        if (n == 0 || x > 255) {
            *s = p;
            return -1;
        }
    }
    if (brace && *p == '}') p++;
    *s = p;
    return x;
}

int chknum(const char *s) {
    while (*s == ' ' || *s == '\t') s++;
    if (*s == '+' || *s == '-') s++;
    int digits = 0;
    for (; *s >= '0' && *s <= '9'; s++) digits++;
    return (*s == '\0' && digits > 0) ? 1 : 0;
}

int16 num16(const char *s) {
    while (*s == ' ' || *s == '\t') s++;
    const bool neg = *s == '-';
    if (*s == '+' || *s == '-') s++;
    unsigned v = 0;
    for (; *s >= '0' && *s <= '9'; s++) v = v * 10 + static_cast<unsigned>(*s - '0');
    return static_cast<int16>(neg ? 0u - v : v);
}

int32 num32(const char *s) {
    while (*s == ' ' || *s == '\t') s++;
    const bool neg = *s == '-';
    if (*s == '+' || *s == '-') s++;
    constexpr long long top = INT32_MAX + 1LL;  // held here: more digits change nothing
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; s++) v = std::min(v * 10 + (*s - '0'), top);
    if (neg) v = -v;
    return static_cast<int32>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

int chkwld(const char *s) { return (std::strchr(s, '*') || std::strchr(s, '?')) ? 1 : 0; }

}  // namespace plx
