// The command loop, the prompt, keystroke input, the macro table and the
// generic-command packer.
//
// SEAM: the command loop here is a stand-in until the command-language
// issue brings the parser, the dispatcher, TAKE files and macros.  It reads
// keyboard lines and knows only EXIT and QUIT; TAKE levels (the init file)
// are closed unread, so an init file has no effect yet.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "command/cmd.h"
#include "protocol/settings.h"
#include "system/console.h"
#include "system/files.h"
#include "system/line.h"
#include "system/output.h"
#include "terminal/screen.h"

namespace plx {

int16 cmdlvl = 0;
cmdptr cmdstk[CMDSTKL];
FILE *tfile[MAXTAKE];
int16 ifcmd[CMDSTKL], iftest[CMDSTKL], count[CMDSTKL];

char cmprom[PROMPTL];
char cmerrp[PROMPTL];
int16 psetf = 0;

mtab mactab[MAC_MAX];
int16 nmac = 0;
int16 maclvl = -1;
char *m_arg[MAXMACS][MAXARGS];
char *g_var[256];

char cmdstr[CMDSTRL];

namespace {

constexpr const char *dfprom = "Command? ";

char lc(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// A heap copy of s, nullptr when memory runs out.
char *dupstr(const char *s) {
    std::size_t n = std::strlen(s) + 1;
    char *p = new (std::nothrow) char[n];
    if (p) std::memcpy(p, s, n);
    return p;
}

void freestr(char *&p) {
    delete[] p;
    p = nullptr;
}

// The place of variable %c: a digit inside a macro is that level's
// argument, any other printable character a global folded to small letters.
char **varslot(char c) {
    if (c >= '0' && c <= '9' && maclvl >= 0) return &m_arg[maclvl][c - '0'];
    if (c >= '!' && c <= '~') return &g_var[static_cast<unsigned char>(lc(c))];
    return nullptr;
}

// Removes table entry x, closing the gap.
void macremove(int x) {
    freestr(mactab[x].kwd);
    freestr(mactab[x].val);
    for (int i = x; i < nmac - 1; i++) mactab[i] = mactab[i + 1];
    nmac--;
    mactab[nmac] = {nullptr, nullptr, 0};
}

// Small-letter byte comparison of nam (length n) with a table name.
// Returns <0, 0 or >0 like strcmp, looking at the first n characters of nam.
int namecmp(const char *nam, std::size_t n, const char *kwd) {
    for (std::size_t i = 0; i < n; i++) {
        unsigned char a = static_cast<unsigned char>(lc(nam[i]));
        unsigned char b = static_cast<unsigned char>(kwd[i]);
        if (a != b || !b) return a - b;
    }
    return -static_cast<unsigned char>(kwd[n]);
}

bool isprefix(const char *nam, std::size_t n, const char *kwd) {
    for (std::size_t i = 0; i < n; i++)
        if (!kwd[i] || lc(nam[i]) != kwd[i]) return false;
    return true;
}

// Closes every TAKE level, back to the keyboard.
void endtakes() {
    for (; tlevel >= 0; tlevel--) {
        if (tfile[tlevel]) std::fclose(tfile[tlevel]);
        tfile[tlevel] = nullptr;
    }
    tlevel = -1;
    cmdlvl = 0;
}

bool isword(const char *w, std::size_t n, const char *kw) {
    return std::strlen(kw) == n && isprefix(w, n, kw);
}

// Reads and carries out one keyboard line.
void kbcommand() {
    static char buf[CMDBL + 1];
    const bool echo = sysecho && zisatty(0);
    std::size_t n = 0;
    bool full = false;
    for (;;) {
        int c = cmdgetc();
        if (c == -4) {
            if (!quiet && !backgrd) conoll("");
            doexit(0);
        }
        c &= 0x7F;
        if (c == '\r' || c == '\n') {
            if (echo) conoll("");
            break;
        }
        if (c == 8 || c == 127) {
            if (n > 0) {
                n--;
                if (echo) conol("\b \b");
            }
            continue;
        }
        if (c == '\t') c = ' ';
        if (c < ' ') continue;  // no line editing beyond erasing yet
        if (full) continue;
        if (n == CMDBL) {
            bleep();
            printf("\n?Buffer full\n");
            full = true;
            continue;
        }
        buf[n++] = static_cast<char>(c);
        if (echo) conoc(static_cast<char>(c));
    }
    buf[n] = '\0';
    if (full) {
        success = 0;
        return;
    }

    const char *w = buf;
    while (*w == ' ') w++;
    std::size_t wl = std::strcspn(w, " ");
    if (wl == 0) return;
    if (isword(w, wl, "exit") || isword(w, wl, "quit")) doexit(0);
    printf("?Command not available in this version: %.*s\n", static_cast<int>(wl), w);
    success = 0;
}

} // namespace

void cmsetp(const char *s) {
    copystr(cmprom, s);
    copystr(cmerrp, cmprom);
    std::size_t l = std::strlen(cmerrp);
    if (l && cmerrp[l - 1] == '>') cmerrp[l - 1] = '\0';
    psetf = 1;
}

void prompt() {
    if (!psetf) cmsetp(dfprom);
    printf("\r%s", cmprom);
}

int cmdgetc() {
    int c = zisatty(0) ? coninc(0) : std::getchar();
    return c < 0 ? -4 : c;
}

int parser() {
    if (tlevel > -1) {
        // SEAM: TAKE files cannot be interpreted yet; the level ends unread
        // and silently, as if the file had not been there.
        endtakes();
        return 0;
    }

    concb(static_cast<char>(escape));
    conint(trap);
    ifcmd[0] = iftest[0] = count[0] = 0;
    if (local && !backgrd) printf("\n");
    sstate = 0;
    rprintf = rmailf = 0;  // the MAIL address buffer comes with the transfer commands
    // SEAM: no command here starts a transfer yet, so the keyboard loop
    // never returns; EXIT, QUIT and end of input leave through doexit.
    for (;;) {
        if (!backgrd) prompt();
        kbcommand();
    }
}

void initmac() {
    for (auto &m : mactab) {
        freestr(m.kwd);
        freestr(m.val);
        m.flgs = 0;
    }
    nmac = 0;
    for (auto &lvl : m_arg)
        for (auto &a : lvl) freestr(a);
    for (auto &v : g_var) freestr(v);
}

int addmac(const char *nam, const char *def) {
    if (!def) def = "";
    if (*nam == '%') {
        delmac(nam);
        char **slot = varslot(nam[1]);
        if (!slot) return -1;
        char *v = dupstr(def);
        if (!v) {
            printf("?malloc error 2\n");
            return -1;
        }
        *slot = v;
        return 0;
    }

    int old = mxlook(mactab, nam, nmac);
    if (old >= 0) macremove(old);
    if (nmac >= MAC_MAX) return -1;

    const std::size_t nl = std::strlen(nam);
    int y = 0;
    while (y < nmac && namecmp(nam, nl, mactab[y].kwd) > 0) y++;

    char *k = dupstr(nam);
    if (!k) {
        printf("?malloc error 4\n");
        return -1;
    }
    for (char *p = k; *p; p++) *p = lc(*p);
    char *v = dupstr(def);
    if (!v) {
        delete[] k;
        printf("?malloc error 5\n");
        return -1;
    }
    for (int i = nmac; i > y; i--) mactab[i] = mactab[i - 1];
    mactab[y] = {k, v, 0};
    nmac++;
    return y;
}

int delmac(const char *nam) {
    if (*nam == '%') {
        if (char **slot = varslot(nam[1])) freestr(*slot);
        return 0;
    }
    int x = mlook(mactab, nam, nmac);
    if (x < 0) return x;
    macremove(x);
    return 0;
}

int mlook(mtab *table, const char *nam, int n) {
    const std::size_t l = std::strlen(nam);
    if (l == 0 || n < 1) return -3;
    for (int i = 0; i < n - 1; i++) {
        bool here = isprefix(nam, l, table[i].kwd);
        if (here && table[i].kwd[l] == '\0') return i;
        if (here) return isprefix(nam, l, table[i + 1].kwd) ? -2 : i;
    }
    return isprefix(nam, l, table[n - 1].kwd) ? n - 1 : -1;
}

int mxlook(mtab *table, const char *nam, int n) {
    const std::size_t l = std::strlen(nam);
    if (l == 0 || n < 1) return -3;
    for (int i = 0; i < n; i++)
        if (isword(nam, l, table[i].kwd)) return i;
    return -1;
}

// A field's length travels as one printable character, so 94 is the most
// one field can carry.
char *bldlen(const char *str, char *dest, const char *end) {
    std::size_t len = std::strlen(str);
    if (len > 94) len = 94;
    if (dest >= end - 1) return dest;
    if (len > static_cast<std::size_t>(end - dest - 2)) len = static_cast<std::size_t>(end - dest - 2);
    *dest++ = static_cast<char>(tochar(static_cast<int>(len)));
    std::memcpy(dest, str, len);
    dest += len;
    *dest = '\0';
    return dest;
}

int setgen(char type, const char *arg1, const char *arg2, const char *arg3) {
    char *const end = cmdstr + sizeof cmdstr;
    char *p = cmdstr;
    *p++ = type;
    *p = '\0';
    if (*arg1) {
        p = bldlen(arg1, p, end);
        if (*arg2) {
            p = bldlen(arg2, p, end);
            if (*arg3) p = bldlen(arg3, p, end);
        }
    }
    cmarg = cmdstr;
    return 'g';
}

} // namespace plx
