// Command-language state: the stack of command levels (keyboard, TAKE
// files, macros), the macro table and variables, the string processor and
// the generic-command packer.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "parser/parser.h"
#include "system/exit.h"
#include "system/files.h"
#include "system/log.h"
#include "system/output.h"
#include "system/version.h"

namespace plx {

// Outcome of the last command; xitstat() turns it into the exit code when xstatus tells nothing
// more exact.
int16 success = 1;
char line[1034];
// Holds the init file name to look for; after cmdini() it is the name of the file read, or empty
// if there was none.
char pelluxrc[1034];
char optbuf[95];

// Index of the running level in cmdstk; 0 is the keyboard.
int16 cmdlvl = 0;
// Index of the innermost open TAKE file, -1 when there is none. main() runs the init file until
// this drops below 0.
int16 tlevel = -1;
// Each entry pairs the kind of source with its index: tlevel for a TAKE file, maclvl for a macro.
cmdptr cmdstk[CMDSTKL];
FILE *tfile[MAXTAKE];
// Indexed by cmdlvl, so each level has its own IF state and loop count, cleared when the level is
// entered.
int16 ifcmd[CMDSTKL], iftest[CMDSTKL], count[CMDSTKL];
int16 repars = 0;

int16 techo = 0;
int16 terror = 1;
int16 mecho = 0;
int16 merror = 0;
int16 incase = 0;
int16 indef = 1;
int16 intime = 0;
int16 inecho = 1;
int16 Term_mode = 0;

// The first nmac entries are kept sorted by small-letter name; mlook() depends on that order. The
// table owns both strings of an entry.
mtab mactab[MAC_MAX];
int16 nmac = 0;
int16 maclvl = -1;
// Both pointers start at the beginning of the level's copy in macdef; popclvl() points macp at an
// empty text when the level ends.
const char *macp[MAXMACS];
const char *macbeg[MAXMACS];
int16 macx[MAXMACS];
int16 macargc[MAXMACS];
// Arguments by macro level and digit; each is a heap string or nullptr.
char *m_arg[MAXMACS][MAXARGS];
char *g_var[256];

namespace {

// Stops a variable that refers to itself, such as \%a defined as text containing \%a.
constexpr int MAXXDEPTH = 20;  // nesting of variable expansion

char *macdef[MAXMACS];  // owned copies behind macbeg

// tolower() is undefined for negative values, which a plain char can hold, hence the cast.
char lc(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// A heap copy of s, nullptr when memory runs out.
char *dupstr(const char *s) {
    std::size_t n = std::strlen(s) + 1;
    char *p = new (std::nothrow) char[n];
    if (p) std::memcpy(p, s, n);
    return p;
}

void freestr(char *&p) {
    // The pointer is cleared so that a second call does nothing: delete[] accepts nullptr.
    delete[] p;
    p = nullptr;
}

// The place of variable %c: a digit inside a macro is that level's
// argument, any other printable character a global folded to small letters.
char **varslot(char c) {
    // Outside macros a digit falls through to the next line and names a global.
    if (c >= '0' && c <= '9' && maclvl >= 0) return &m_arg[maclvl][c - '0'];
    if (c >= '!' && c <= '~') return &g_var[static_cast<unsigned char>(lc(c))];
    return nullptr;
}

// Removes table entry x, closing the gap.
void macremove(int x) {
    freestr(mactab[x].kwd);
    freestr(mactab[x].val);
    // Entries move by copying pointers, so ownership moves along; the vacated last entry is
    // cleared below, or its strings would have two owners.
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
    // All of nam matched: 0 if the table name ends here too, otherwise negative, which sorts
    // "dial" before "dialog".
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

}  // namespace

// Ends the current level and returns the new one, 0 for the keyboard. At the keyboard it only
// resets the level indexes.
int popclvl() {
    if (cmdlvl < 1) {
        cmdlvl = 0;
        tlevel = -1;
        maclvl = -1;
        return 0;
    }
    savbuf[0] = '\0';  // a command saved by IF belongs to the level ending
    if (cmdstk[cmdlvl].src == CMD_TF) {
        if (tlevel >= 0) {
            if (tfile[tlevel]) ztclose(tfile[tlevel]);
            tfile[tlevel] = nullptr;
            tlevel--;
        } else {
            tlevel = -1;
        }
        cmdlvl--;
    } else if (cmdstk[cmdlvl].src == CMD_MD) {
        if (maclvl >= 0) {
            macp[maclvl] = "";
            maclvl--;
        } else {
            maclvl = -1;
        }
        // Text of the ended macro may still be in the command buffer, and gtword() reads whatever
        // is there before asking for keys.
        std::memset(cmdbuf, 0, sizeof cmdbuf);
        cmdlvl--;
    }
    return cmdlvl > 0 ? cmdlvl : 0;
}

bool macpush(int x, const char *def) {
    // Both limits and the copy are settled before an index moves, so a refused push leaves the
    // levels as they were.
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
    // popclvl() does not free the copy; it stays until the next macro at this depth replaces it.
    delete[] macdef[maclvl];
    macdef[maclvl] = copy;
    macbeg[maclvl] = macp[maclvl] = copy;
    macx[maclvl] = static_cast<int16>(x);
    ifcmd[cmdlvl] = iftest[cmdlvl] = count[cmdlvl] = 0;
    cmdstk[cmdlvl] = {CMD_MD, maclvl};
    macargc[maclvl] = 0;
    // Arguments left by an earlier macro at this depth go here, so new ones must be stored after
    // the push.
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

// Defines a variable (%c) or a macro, replacing an old definition. Returns 0 for a variable, the
// table index for a macro, and -1 on failure.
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

    // Exact lookup: defining "di" must not replace "dial". The old entry leaves before the
    // full-table test, so a redefinition fits in a full table.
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
    // Nothing can fail from here on, so the table is never left with a gap.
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
    // mlook() also accepts an abbreviation that fits one macro only; an ambiguous name returns -2
    // and deletes nothing.
    int x = mlook(mactab, nam, nmac);
    if (x < 0) return x;
    macremove(x);
    return 0;
}

// Looks up a name or its abbreviation: -1 not found, -2 ambiguous, -3 empty name or table. With
// "dial", "dialog" and "do", "dial" gives 0 as an exact match, "dialo" gives 1 and "di" gives -2.
int mlook(mtab *table, const char *nam, int n) {
    const std::size_t l = std::strlen(nam);
    if (l == 0 || n < 1) return -3;
    for (int i = 0; i < n - 1; i++) {
        bool here = isprefix(nam, l, table[i].kwd);
        if (here && table[i].kwd[l] == '\0') return i;
        // Names with a common prefix are neighbours and the exact one comes first, so looking at
        // the next entry settles whether the abbreviation is unique.
        if (here) return isprefix(nam, l, table[i + 1].kwd) ? -2 : i;
    }
    // The last entry has no neighbour to compare with.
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
    // The caller's text is changed: its variable letter becomes small.
    vnp[1] = lc(vnp[1]);
    if (vnp[1] == 127) return nullptr;
    char **slot = varslot(vnp[1]);
    return slot ? *slot : nullptr;
}

// Expands variables and character codes from s to *dp and moves *dp to the closing NUL, so a
// nested call continues in the same output. Text that does not fit before end is dropped without
// an error.
int xxstring(const char *s, char **dp, const char *end) {
    static int depth = 0;
    char *d = *dp;
    auto put = [&](char c) {
        if (d < end - 1) *d++ = c;
    };
    if (++depth > MAXXDEPTH) {
        printf("?definition is circular or too deep\n");
        // The outer calls return -1 without counting down, so the counter is reset here for the
        // next expansion.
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
                // A value may itself hold variables and codes. An unset variable adds nothing.
                if (xxstring(*slot, &d, end) < 0) {
                    *dp = d;
                    return -1;
                }
            }
            continue;
        }
        if (*s == '\\') {
            const char *p = s;
            // xxesc() moves its pointer even on failure, so it works on a copy. "\65" puts out
            // 'A'.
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

// Compares without regard to case: 0 if equal, 1 if not, with no ordering.
int xxstrcmp(const char *s1, const char *s2) {
    for (; *s1 && *s2; s1++, s2++)
        if (lc(*s1) != lc(*s2)) return 1;
    return (*s1 || *s2) ? 1 : 0;
}

void ermsg(const char *msg) {
    // quiet silences the screen only; the transaction log call below is made either way.
    if (!quiet) printf("\r\n%s - %s\n", cmerrp, msg);
    tlog(lg_labeltext, "Error -", msg, 0);
}

void takeline(char *dst, int n, const char *what) {
    std::FILE *f = tlevel >= 0 && tlevel < MAXTAKE ? tfile[tlevel] : nullptr;
    if (!f || !ztgets(f, dst, n)) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "take file ends prematurely in '%s'", what);
        fatal(msg);
    }
    std::size_t l = std::strlen(dst);
    // No line end means the line was longer than dst; its rest is skipped so that the next read
    // starts on a new line. This must be tested before the line end is stripped.
    if (l && dst[l - 1] != '\n') ztskip(f);
    while (l && (dst[l - 1] == '\n' || dst[l - 1] == '\r')) dst[--l] = '\0';
}

}  // namespace plx
