// The command loop with its stack of command sources (keyboard, TAKE files,
// macros), the macro table and variables, the string processor and the
// generic-command packer.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "command/cmd.h"
#include "protocol/settings.h"
#include "system/console.h"
#include "system/line.h"
#include "system/output.h"
#include "terminal/screen.h"

namespace plx {

int16 cmdlvl = 0;
cmdptr cmdstk[CMDSTKL];
FILE *tfile[MAXTAKE];
int16 ifcmd[CMDSTKL], iftest[CMDSTKL], count[CMDSTKL];
int16 repars = 0;

int16 techo = 0;
int16 terror = 1;
int16 mecho = 0;
int16 merror = 0;
int16 incase = 0;

mtab mactab[MAC_MAX];
int16 nmac = 0;
int16 maclvl = -1;
const char *macp[MAXMACS];
const char *macbeg[MAXMACS];
int16 macx[MAXMACS];
int16 macargc[MAXMACS];
char *m_arg[MAXMACS][MAXARGS];
char *g_var[256];

char cmdstr[CMDSTRL];

namespace {

constexpr int MAXXDEPTH = 20;  // nesting of variable expansion

char *macdef[MAXMACS];  // owned copies behind macbeg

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

bool isword(const char *w, std::size_t n, const char *kw) {
    return std::strlen(kw) == n && isprefix(w, n, kw);
}

int16 cursrc() { return cmdstk[cmdlvl].src; }

bool takeended() {
    if (tlevel < 0 || !tfile[tlevel]) return true;
    return std::feof(tfile[tlevel]) || std::ferror(tfile[tlevel]);
}

// Keystrokes while a TAKE file or macro runs: carriage return stops every
// level, anything else only rings the bell.
void chkkbd() {
    for (int n = conchk(); n > 0; n--) {
        int c = coninc(0);
        if (c < 0) break;
        if ((c & 0x7F) == '\r') {
            printf(" Interrupted...\n");
            dostop();
        } else {
            bleep();
        }
    }
}

// The next macro command into the command buffer; false when the running
// definition is used up.
bool macnext() {
    const char *m = macp[maclvl];
    if (!m || !*m) return false;
    cmini(sysecho);
    int n = 0;
    while (*m && *m != ',' && n < CMDBL) cmdbuf[n++] = *m++;
    if (*m == ',') m++;
    macp[maclvl] = m;
    cmdbuf[n] = '\0';
    if (mecho) printf("%s\n", cmdbuf);
    cmdbuf[n] = '\r';
    cmdbuf[n + 1] = '\0';
    return true;
}

// The next TAKE-file line, with its continuation lines, into the command
// buffer; false at end of file.
bool takenext() {
    static char lbuf[CMDBL + 2];
    if (!std::fgets(lbuf, sizeof lbuf, tfile[tlevel])) return false;
    std::size_t n = 0;
    for (;;) {
        chkkbd();
        if (n == 0) cmini(sysecho);  // an interruption has started a new command too
        std::size_t l = std::strlen(lbuf);
        const bool ended = l > 0 && lbuf[l - 1] == '\n';
        if (n + l > CMDBL || (!ended && l == sizeof lbuf - 1))
            fatal("Command too long for internal buffer");
        std::memcpy(cmdbuf + n, lbuf, l);
        n += l;
        cmdbuf[n] = '\0';
        // Continuation: '-' or '\' right before the line end.
        std::size_t e = n;
        if (e && cmdbuf[e - 1] == '\n') e--;
        if (e && cmdbuf[e - 1] == '\r') e--;
        if (e == n || !e || (cmdbuf[e - 1] != '-' && cmdbuf[e - 1] != '\\')) break;
        n = e - 1;
        cmdbuf[n] = '\0';
        if (cursrc() != CMD_TF || !std::fgets(lbuf, sizeof lbuf, tfile[tlevel])) {
            // The file has ended (or was stopped) inside the command: run what there is.
            cmdbuf[n++] = '\n';
            cmdbuf[n] = '\0';
            break;
        }
    }
    untab(cmdbuf);
    if (techo) printf("%s", cmdbuf);
    return true;
}

// The command buffer up to its line end, for reports.
int cmdlen() { return static_cast<int>(std::strcspn(cmdbuf, "\r\n")); }

// A failed command: reported, and the TAKE file or macro ended when the
// user asked for that.
void cmderr() {
    printf("?Invalid - %.*s\n", cmdlen(), cmdbuf);
    success = 0;
    if (cursrc() == CMD_KB) cmflush();
    if (backgrd) fatal("Pellux command error in background execution");
    if (cursrc() == CMD_TF && terror) {
        ermsg("Pellux command error: take file terminated.");
        popclvl();
    }
    if (cursrc() == CMD_MD && merror) {
        ermsg("Pellux command error: macro terminated.");
        popclvl();
    }
    cmini(sysecho);
    repars = 0;
}

// A word that is no command but names a macro runs it: the command is
// rewritten as a DO.  False when the word names no macro.
bool macrocmd(int y) {
    if (!atmbuf[0] || nmac < 1 || mlook(mactab, atmbuf, nmac) < 0) return false;
    char nb[CMDBL + 4];
    int l = y == -2 ? std::snprintf(nb, sizeof nb, "do %s ", cmdbuf)
                    : std::snprintf(nb, sizeof nb, "do %s \r", atmbuf);
    if (l < 0 || l >= CMDBL) return false;
    std::memset(cmdbuf, 0, sizeof cmdbuf);
    std::memcpy(cmdbuf, nb, static_cast<std::size_t>(l));
    if (ifcmd[cmdlvl] == 2) ifcmd[cmdlvl]--;
    return true;
}

// Reads and carries out one command from the buffer, parsing it again for
// as long as the user edits back into it.
void runcmd() {
    repars = 1;
    displa = 0;
    while (repars) {
        cmres();
        const int x = cmdword();
        if (ifcmd[cmdlvl]) {
            ifcmd[cmdlvl]++;
            if (ifcmd[cmdlvl] > 2 && x != XXELS && x != XXCOM) ifcmd[cmdlvl] = 0;
        }
        int y = docmd(x);
        switch (y) {
        case -1:
            break;  // parse the same buffer again
        case -4:
            doexit(0);
        case -2:
        case -6:
            if (!macrocmd(y)) cmderr();
            break;
        default:
            repars = 0;
        }
    }
}

} // namespace

int cmdword(const char *xhlp, const char *xdef) {
    int x = cmkey2(cmdtab, ncmd, xhlp, xdef, toktab, xxstring);
    if (x == -5) {
        int t = chktok(toktab);
        ungword();
        x = tokcmd(t);
    }
    return x;
}

int parser() {
    concb(static_cast<char>(escape));
    conint(trap);
    ifcmd[0] = iftest[0] = count[0] = 0;
    if (local && !backgrd) printf("\n");
    sstate = 0;
    rprintf = rmailf = 0;
    optbuf[0] = '\0';

    while (sstate == 0) {
        while (cursrc() == CMD_TF && takeended()) {
            popclvl();
            cmini(sysecho);
            if (cmdlvl == 0) {
                conint(trap);
                return 0;
            }
        }
        if (cursrc() == CMD_MD) {
            chkkbd();
            if (cursrc() != CMD_MD) continue;  // stopped from the keyboard
            maclvl = cmdstk[cmdlvl].val;
            if (*savbuf) {
                popcmd();
            } else if (!macnext()) {
                popclvl();
                continue;
            }
        } else if (cursrc() == CMD_TF) {
            if (*savbuf) {
                popcmd();
            } else if (!takenext()) {
                continue;
            }
        } else {
            if (!backgrd) prompt();
            cmini(sysecho);
        }
        runcmd();
    }
    if (!local) connoi();
    return sstate;
}

int popclvl() {
    if (cmdlvl < 1) {
        cmdlvl = 0;
        tlevel = -1;
        maclvl = -1;
        return 0;
    }
    savbuf[0] = '\0';  // a command saved by IF belongs to the level ending
    if (cursrc() == CMD_TF) {
        if (tlevel >= 0) {
            if (tfile[tlevel]) std::fclose(tfile[tlevel]);
            tfile[tlevel] = nullptr;
            tlevel--;
        } else {
            tlevel = -1;
        }
        cmdlvl--;
    } else if (cursrc() == CMD_MD) {
        if (maclvl >= 0) {
            macp[maclvl] = "";
            maclvl--;
        } else {
            maclvl = -1;
        }
        std::memset(cmdbuf, 0, sizeof cmdbuf);
        cmdlvl--;
    }
    return cmdlvl > 0 ? cmdlvl : 0;
}

int dostop() {
    while (popclvl() > 0) {}
    cmini(sysecho);
    conint(trap);
    return 0;
}

bool macpush(int x, const char *def) {
    if (maclvl + 1 >= MAXMACS) {
        printf("Macros nested too deeply\n");
        return false;
    }
    if (cmdlvl + 1 >= CMDSTKL) {
        printf("?TAKE files and DO commands nested too deeply\n");
        return false;
    }
    // The level runs its own copy: the macro may be redefined or deleted
    // while it runs.
    char *copy = dupstr(def);
    if (!copy) {
        printf("?malloc error 3\n");
        return false;
    }
    maclvl++;
    cmdlvl++;
    delete[] macdef[maclvl];
    macdef[maclvl] = copy;
    macbeg[maclvl] = macp[maclvl] = copy;
    macx[maclvl] = static_cast<int16>(x);
    ifcmd[cmdlvl] = iftest[cmdlvl] = count[cmdlvl] = 0;
    cmdstk[cmdlvl] = {CMD_MD, maclvl};
    macargc[maclvl] = 0;
    for (auto &a : m_arg[maclvl]) freestr(a);
    return true;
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

const char *varlook(char *vnp) {
    if (!vnp[0] || !vnp[1]) return nullptr;
    vnp[1] = lc(vnp[1]);
    if (vnp[1] == 127) return nullptr;
    char **slot = varslot(vnp[1]);
    return slot ? *slot : nullptr;
}

int xxstring(const char *s, char **dp, const char *end) {
    static int depth = 0;
    char *d = *dp;
    auto put = [&](char c) {
        if (d < end - 1) *d++ = c;
    };
    if (++depth > MAXXDEPTH) {
        printf("?definition is circular or too deep\n");
        depth = 0;
        if (d < end) *d = '\0';
        return -1;
    }
    while (*s) {
        if (s[0] == '\\' && s[1] == '%' && s[2]) {
            char **slot = varslot(s[2]);
            s += 3;
            if (slot && *slot) {
                *d = '\0';
                if (xxstring(*slot, &d, end) < 0) {
                    *dp = d;
                    return -1;
                }
            }
            continue;
        }
        if (*s == '\\') {
            const char *p = s;
            int y = xxesc(&p);
            if (y >= 0) {
                put(static_cast<char>(y));
                s = p;
                continue;
            }
            put(*s++);  // not a code: the backslash and the next character as they are
            if (*s) put(*s++);
            continue;
        }
        put(*s++);
    }
    if (d < end) *d = '\0';
    *dp = d;
    depth--;
    return 0;
}

int xxstrcmp(const char *s1, const char *s2) {
    for (; *s1 && *s2; s1++, s2++)
        if (lc(*s1) != lc(*s2)) return 1;
    return (*s1 || *s2) ? 1 : 0;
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
