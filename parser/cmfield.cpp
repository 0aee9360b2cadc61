// Field parsers: keywords, numbers, words, file and directory names, text
// and the confirmation, with '?' help, ESC completion and the column help
// listing.  Each takes its word from gtword() and passes a negative reader
// code straight back for the command loop to handle.
#include <cstring>

#include "parser/cmparse.h"
#include "system/files.h"
#include "system/output.h"
#include "window/window.h"

namespace plx {

namespace {

// Help listing: lines of hw columns holding columns hc wide.
constexpr int hw = 78, hc = 19;
char hlpbuf[100 + 4];
int hx = 0;  // fill position
int hh = 0;  // columns filled on the current line

// An empty s is a prefix of every keyword, which is how help on an empty field comes to list the
// whole table.
bool isprefix(const char *s, const char *kwd) { return std::strncmp(s, kwd, std::strlen(s)) == 0; }

// Runs the processor on s into atxbuf.  A failed expansion leaves the field
// empty (the processor has said why) rather than failing the field.
const char *expand(const char *s, xxfun f) {
    // Without a processor the result is s itself, not a copy. With one it is the shared atxbuf,
    // which the next expansion overwrites, so callers copy what they must keep.
    if (!f) return s;
    char *p = atxbuf;
    if (f(s, &p, atxbuf + CMDBL) < 0) atxbuf[0] = '\0';
    return atxbuf;
}

// Shows the prompt and the command so far again after help output, so typing resumes where it
// stopped. The buffer itself is not changed.
void reprompt() { printf("%s%s", cmprom, cmdbuf); }

// Adds the word's length to xc, the running total for the field. cmtxt and cmcfm test that total
// to learn whether anything has been typed yet.
int rdword(int &xc) {
    int z = gtword();
    xc += cc;
    return z;
}

// Trailing blanks off s, never its first character.
void trimblanks(char *s) {
    // The bound l > 1 leaves an empty string alone and cuts a string of blanks down to one blank.
    std::size_t l = std::strlen(s);
    while (l > 1 && s[l - 1] == ' ') s[--l] = '\0';
}

// Reads a file name: the reader keeps quoted blanks in the word meanwhile.
struct namefield {
    namefield() { cmfnam = 1; }
    ~namefield() { cmfnam = 0; }
    namefield(const namefield &) = delete;
    namefield &operator=(const namefield &) = delete;
};

// A file-name word as the name it stands for: the double quotes or braces
// around it dropped, and a backslash before a blank.  Other backslashes are
// left for the string processor.
const char *unquote(const char *s) {
    static char buf[ATMBL + 4];
    char close = *s == '"' ? '"' : *s == '{' ? '}' : 0;
    if (close) s++;
    int n = 0;
    for (; *s && n < ATMBL; s++) {
        if (close && *s == close) {
            close = 0;
            continue;
        }
        if (*s == '\\' && (s[1] == ' ' || s[1] == '\\')) {
            if (s[1] == '\\') buf[n++] = '\\';  // a pair: the processor makes one of it
            s++;
        }
        if (n < ATMBL) buf[n++] = *s;
    }
    buf[n] = '\0';
    return buf;
}

// The rest of a completed file name, written so that it reads back as the
// same name: blanks (and, for the string processor, backslashes) escaped,
// or the quote the word opened closed.
const char *quoteback(const char *rest, const char *word, bool processed) {
    static char buf[2 * ATMBL + 4];
    const char close = *word == '"' ? '"' : *word == '{' ? '}' : 0;
    const bool open = close && !std::strchr(word + 1, close);
    int n = 0;
    for (; *rest && n < 2 * ATMBL; rest++) {
        if (*rest == '\\' && processed)
            buf[n++] = '\\';
        else if (*rest == ' ' && !open)
            buf[n++] = '\\';
        buf[n++] = *rest;
    }
    if (open) buf[n++] = close;
    buf[n] = '\0';
    return buf;
}

int unexpected(int z) {
    printf("\n%d - Unexpected return code from gtword\n", z);
    cmflgs = cm_invalid;
    return cm_invalid;
}

// Expands the pattern s with '*' appended into the file layer's list.
int xpandstar(const char *s) {
    char pat[ATMBL + 4];
    // snprintf returns the length it needed, so a pattern that would be cut short counts as no
    // match instead of matching the wrong files.
    if (std::snprintf(pat, sizeof pat, "%s*", s) >= static_cast<int>(sizeof pat)) return 0;
    return zxpand(pat);
}

// The first word of a field: after a line end already read the field is
// empty and takes its default.
int firstword(const char *xdef, int &xc) {
    if (cmflgs == cm_eol) {
        setatm(xdef);
        return cm_eol;
    }
    return rdword(xc);
}

// Expands the atom (through f) with '*' appended into typed: the match
// count, or cm_invalid after the message for none or too many.
int starmatches(char (&typed)[ATMBL + 4], xxfun f, const char *toomany) {
    copystr(typed, expand(unquote(atmbuf), f));
    const int y = xpandstar(typed);
    if (y > 0) return y;
    printf(y == 0 ? "\n?No files match - %s\n" : toomany, typed);
    cmflgs = cm_invalid;
    return cm_invalid;
}

int cmifix(const char *xhlp, const char *xdef, char **xp, int *wild, xxfun f, bool path) {
    static char name[CMDBL + 4];
    const namefield nf;
    int xc = 0;
    *xp = const_cast<char *>("");
    *wild = 0;
    int z;
    z = firstword(xdef, xc);
    for (;;) {
        switch (z) {
        case cm_eof:
        case cm_invalid:
        case cm_reparse: return z;
        case cm_blank:
        case cm_eol: {
            if (cc == 0) setatm(xdef);
            if (cc == 0) return cm_empty;
            copystr(name, expand(unquote(atmbuf), f));
            if (!name[0]) return cm_empty;
            *wild = chkwld(name);
            if (*wild) {
                int y = zxpand(name);
                if (y == 0) {
                    printf("\n?No files match - %s\n", name);
                    return cm_invalid;
                }
                if (y < 0) {
                    printf("\n?Too many files match - %s\n", name);
                    return cm_invalid;
                }
                *xp = name;
                return z;
            }
            int64 y = zchki(name);
            if (y == -1 && path && !std::strchr(name, '/')) {
                const char *found = zfindfile(name);
                if (*found) {
                    copystr(name, found);
                    y = zchki(name);
                }
            }
            if (y == -3) {
                printf("\n?Read permission denied - %s\n", name);
                return cm_invalid;
            }
            if (y == -2) {
                printf("\n?File not readable - %s\n", name);
                return cm_invalid;
            }
            if (y < 0) {
                printf("\n?File not found - %s\n", name);
                return cm_invalid;
            }
            *xp = name;
            return z;
        }
        case cm_complete: {
            if (cc == 0) {
                if (*xdef) {
                    printf("%s ", xdef);
                    addbuf(xdef);
                    setatm(xdef);
                    z = cm_blank;  // taken as typed
                    continue;
                }
                bleep();
                break;
            }
            if (chkwld(atmbuf)) {
                bleep();
                break;
            }
            char typed[ATMBL + 4];
            const int y = starmatches(typed, f, "\n?Too many files match - %s\n");
            if (y < 0) return y;
            if (y > 1) {
                bleep();
                break;
            }
            znext(filbuf, sizeof filbuf);
            const std::size_t tl = std::strlen(typed);
            const char *rest =
                quoteback(std::strlen(filbuf) >= tl ? filbuf + tl : "", atmbuf, f != nullptr);
            printf("%s ", rest);
            addbuf(rest);
            setatm(pp);
            copystr(name, filbuf);
            *xp = name;
            cmflgs = cm_blank;
            return cm_blank;
        }
        case cm_help: {
            printf(" %s", *xhlp ? xhlp : "Input file specification");
            if (cc > 0) {
                char typed[ATMBL + 4];
                if (starmatches(typed, f, "\n?Too many file match - %s\n") < 0) return cm_invalid;
                printf(", one of the following:\n");
                clrhlp();
                while (znext(filbuf, sizeof filbuf)) addhlp(filbuf);
                dmphlp();
            } else {
                printf("\n");
            }
            reprompt();
            break;
        }
        default: return unexpected(z);
        }
        z = rdword(xc);
    }
}

}  // namespace

// --- Keyword lookup and the help listing ---

int lookup(const keytab *table, char *cmd, int n, int *x) {
    lower(cmd);
    if (!*cmd || n < 1) return -3;
    for (int i = 0; i < n; i++) {
        if (!isprefix(cmd, table[i].kwd)) continue;
        if (i == n - 1 || std::strcmp(table[i].kwd, cmd) == 0 || !isprefix(cmd, table[i + 1].kwd)) {
            *x = i;
            return table[i].kwval;
        }
        // Several keywords begin with cmd, one after another in the sorted
        // table.  Entries the listings leave out are there to shorten
        // abbreviations, never to make one the user can see ambiguous: one
        // visible keyword among them is the choice.
        int pick = -1;
        for (int j = i; j < n && isprefix(cmd, table[j].kwd); j++) {
            if (test(table[j].flgs, CM_INV)) continue;
            if (pick >= 0) return -2;
            pick = j;
        }
        if (pick < 0) return -2;
        *x = pick;
        return table[pick].kwval;
    }
    return -1;
}

void clrhlp() {
    hx = 0;
    hh = 0;
    hlpbuf[0] = '\0';
}

namespace {

void hlpline() {
    hlpbuf[hx] = '\0';
    printf(" %s\n", hlpbuf);
    clrhlp();
}

}  // namespace

// An entry is never cut: a long one takes as many columns as it needs, with
// at least one blank after it, and starts a new line when the columns left
// on this one are too few.  One wider than a whole line has lines of its own.
void addhlp(const char *s) {
    constexpr int ncol = hw / hc;
    const int len = static_cast<int>(std::strlen(s));
    const int span = (len + 1 + hc - 1) / hc;
    if (span > ncol) {
        if (hh) hlpline();
        for (int at = 0; at < len; at += hw) printf(" %.*s\n", hw, s + at);
        return;
    }
    if (hh + span > ncol) hlpline();
    const int end = hx + span * hc;
    std::memcpy(hlpbuf + hx, s, static_cast<std::size_t>(len));
    hx += len;
    hh += span;
    if (hh == ncol) {
        hlpline();
        return;
    }
    while (hx < end) hlpbuf[hx++] = ' ';
    hlpbuf[hx] = '\0';
}

void dmphlp() { hlpline(); }

// --- Field parsers ---

int cmkey(const keytab *table, int n, const char *xhlp, const char *xdef, xxfun f) {
    // With no token characters, the token results -5 and -6 cannot occur.
    return cmkey2(table, n, xhlp, xdef, "", f);
}

int cmkey2(const keytab *table, int n, const char *xhlp, const char *xdef, const char *tok,
           xxfun f) {
    const int tl = static_cast<int>(std::strlen(tok));
    int xc = 0, z, x = 0, y;
    z = firstword(xdef, xc);
    for (;;) {
        switch (z) {
        case cm_eof:
        case cm_invalid:
        case cm_reparse: return z;
        case cm_blank:
        case cm_eol:
            if (cc == 0) setatm(xdef);
            if (f) setatm(expand(atmbuf, f));
            y = lookup(table, atmbuf, n, &x);
            switch (y) {
            case -2:
                printf("\n?Ambiguous - %s\n", atmbuf);
                cmflgs = cm_invalid;
                return cm_invalid;
            case -1:
                if (tl && atmbuf[0] && std::strchr(tok, atmbuf[0])) {
                    ungword();
                    return cm_token;
                }
                if (tl && z == cm_eol) {
                    cmflgs = cm_lastword;
                    return cm_lastword;
                }
                cmflgs = cm_invalid;
                return cm_invalid;
            case -3: return cm_empty;
            default: return y;
            }
        case cm_complete: {
            bool dflt = false;
            if (cc == 0) {
                if (!*xdef) {
                    bleep();
                    break;
                }
                printf("%s ", xdef);
                addbuf(xdef);
                setatm(xdef);
                dflt = true;
            }
            if (f) setatm(expand(atmbuf, f));
            const std::size_t used = std::strlen(atmbuf);
            y = lookup(table, atmbuf, n, &x);
            if (y == -2 || y == -3) {
                bleep();
                break;
            }
            if (y == -1) {
                if (!tl) printf("\n?Invalid - %s\n", atmbuf);
                cmflgs = cm_invalid;
                return cm_invalid;
            }
            if (!dflt) {
                const char *kw = table[x].kwd;
                const char *rest = std::strlen(kw) >= used ? kw + used : "";
                printf("%s ", rest);
                addbuf(rest);
            }
            return y;
        }
        case cm_help:
            if (f) setatm(expand(atmbuf, f));
            y = lookup(table, atmbuf, n, &x);
            if (y >= 0) {
                printf(" %s\n", table[x].kwd);
                reprompt();
                break;
            }
            if (y == -1) {
                if (!tl) printf("\n?Invalid\n");
                cmflgs = cm_invalid;
                return cm_invalid;
            }
            if (*xhlp)
                printf(" %s, one of the following:\n", xhlp);
            else
                printf(" One of the following:\n");
            clrhlp();
            for (int i = 0; i < n; i++)
                if (!test(table[i].flgs, CM_INV) && isprefix(atmbuf, table[i].kwd))
                    addhlp(table[i].kwd);
            dmphlp();
            if (cc == 0 && tl == 1) printf("or the token '%c'\n", *tok);
            if (cc == 0 && tl > 1) printf("or one of the tokens '%s'\n", tok);
            reprompt();
            break;
        default: return unexpected(z);
        }
        z = rdword(xc);
    }
}

int cmfld(const char *xhlp, const char *xdef, char **xp, xxfun f) {
    int xc = 0, z;
    *xp = const_cast<char *>("");
    z = firstword(xdef, xc);
    for (;;) {
        switch (z) {
        case cm_eof:
        case cm_invalid:
        case cm_reparse: return z;
        case cm_blank:
        case cm_eol:
            if (cc == 0) setatm(xdef);
            if (f) setatm(expand(atmbuf, f));
            if (cc == 0) return cm_empty;
            if (!cmfnam) trimblanks(atmbuf);  // a file name's last blank is quoted
            *xp = atmbuf;
            return z;
        case cm_complete:
            if (cc == 0 && *xdef) {
                printf("%s ", xdef);
                addbuf(xdef);
                setatm(xdef);
                *xp = atmbuf;
                return cm_blank;
            }
            bleep();
            break;
        case cm_help:
            printf(" %s", *xhlp ? xhlp : "Please complete this field");
            printf("\n");
            reprompt();
            break;
        default: return unexpected(z);
        }
        z = rdword(xc);
    }
}

namespace {

// A number field; conv gives the value of a decimal number.
template <typename T, typename Conv>
int numfield(const char *xhlp, const char *xdef, int radix, T *n, Conv conv, xxfun f) {
    if (radix != 10) {
        printf("cmnum: illegal radix - %d\n", radix);
        return cm_invalid;  // a caller's mistake: a reparse would only repeat it
    }
    char *s;
    int x = cmfld(xhlp, xdef, &s, nullptr);
    if (x < 0) return x;
    if (chknum(atmbuf)) {
        *n = conv(atmbuf);
        return 0;
    }
    const char *p = atmbuf;
    int y = xxesc(&p);
    if (y > -1) {
        *n = y;
        if (*p) return cm_invalid;  // more follows the code; no message
        return 0;
    }
    if (f) {
        const char *e = expand(atmbuf, f);
        if (chknum(e)) {
            *n = conv(e);
            return 0;
        }
    }
    printf("\n?not a number - %s\n", atmbuf);
    return cm_invalid;
}

}  // namespace

int cmnum(const char *xhlp, const char *xdef, int radix, int *n, xxfun f) {
    return numfield(xhlp, xdef, radix, n, num16, f);
}

int cmnum32(const char *xhlp, const char *xdef, int radix, int32 *n, xxfun f) {
    return numfield(xhlp, xdef, radix, n, num32, f);
}

int cmofi(const char *xhlp, const char *xdef, char **xp, xxfun f) {
    static char name[CMDBL + 4];
    char *s;
    int x;
    {
        const namefield nf;
        x = cmfld(*xhlp ? xhlp : "Output file", xdef, &s, nullptr);
    }
    if (x < 0) return x;
    copystr(name, expand(unquote(s), f));
    if (!name[0]) return cm_empty;
    if (chkwld(name)) {
        printf("\n?Wildcards not allowed - %s\n", name);
        return cm_invalid;
    }
    if (zchko(name) < 0) {
        printf("\n?Write permission denied - %s\n", name);
        return cm_invalid;
    }
    *xp = name;
    return x;
}

int cmifi(const char *xhlp, const char *xdef, char **xp, int *wild, xxfun f) {
    return cmifix(xhlp, xdef, xp, wild, f, false);
}

int cmifip(const char *xhlp, const char *xdef, char **xp, int *wild, xxfun f) {
    return cmifix(xhlp, xdef, xp, wild, f, true);
}

int cmdir(const char *xhlp, const char *xdef, char **xp, xxfun f) {
    static char name[CMDBL + 4];
    const namefield nf;
    int xc = 0, z;
    *xp = const_cast<char *>("");
    z = firstword(xdef, xc);
    for (;;) {
        switch (z) {
        case cm_eof:
        case cm_invalid:
        case cm_reparse: return z;
        case cm_blank:
        case cm_eol: {
            if (cc == 0) setatm(xdef);
            if (cc == 0) return cm_empty;
            copystr(name, expand(unquote(atmbuf), f));
            if (!name[0]) return cm_empty;
            *xp = name;
            if (chkwld(name)) return 2;
            int64 y = zchki(name);
            if (y == -3) {
                printf("\n?Read permission denied - %s\n", name);
                return cm_invalid;
            }
            if (y < 0 && y != -2) {
                printf("\n?Not found - %s\n", name);
                return cm_invalid;
            }
            return z;
        }
        case cm_complete: bleep(); break;
        case cm_help:
            printf(" %s\n", *xhlp ? xhlp : "Directory name");
            reprompt();
            break;
        default: return unexpected(z);
        }
        z = rdword(xc);
    }
}

namespace {

// The names that begin with the word typed so far: their count, the first
// one's index in *first.
int matching(cmnames names, const char *typed, int *first) {
    const std::size_t tl = std::strlen(typed);
    int n = 0;
    const char *help = nullptr;
    for (int i = 0; const char *nm = names(i, &help); i++) {
        if (std::strncmp(nm, typed, tl) != 0) continue;
        if (n++ == 0) *first = i;
    }
    return n;
}

int cmtxtx(const char *xhlp, const char *xdef, char **xp, xxfun f, cmnames names) {
    static char empty[1];
    int xc = 0, z;
    if (cmflgs != cm_reparse) {
        empty[0] = '\0';
        *xp = empty;
        atmbuf[0] = '\0';
        cc = 0;
    }
    if (cmflgs != cm_eol) {
        z = rdword(xc);
        *xp = pp;
    } else {
        z = cm_eol;
    }
    for (;;) {
        switch (z) {
        case cm_eof:
        case cm_invalid:
        case cm_reparse: return z;
        case cm_blank:
            xc++;  // the blank
            break;
        case cm_eol: {
            const char *src = **xp ? *xp : xdef;
            if (f || src == xdef) {
                if (f) {
                    char *p = atxbuf;
                    if (f(src, &p, atxbuf + CMDBL) < 0) atxbuf[0] = '\0';
                } else {
                    copystr(atxbuf, src);
                }
                *xp = atxbuf;
            }
            trimblanks(*xp);
            return z;
        }
        case cm_complete: {
            int first = 0;
            const char *help = nullptr;
            if (xc == 0 && cc == 0 && !**xp && *xdef) {
                printf("%s ", xdef);
                addbuf(xdef);
            } else if (names && xc == cc && matching(names, atmbuf, &first) == 1) {
                // A name is one word: only the field's first word completes.
                const char *rest = names(first, &help) + cc;
                printf("%s ", rest);
                addbuf(rest);
            } else {
                bleep();
            }
            break;
        }
        case cm_help: {
            printf(" %s", *xhlp ? xhlp : "Text string");
            int first = 0;
            const char *help = nullptr;
            const char *typed = xc == cc ? atmbuf : nullptr;
            if (names && typed && matching(names, typed, &first) > 0) {
                printf(", or one of these:\n");
                for (int i = first; const char *nm = names(i, &help); i++)
                    if (std::strncmp(nm, typed, std::strlen(typed)) == 0)
                        printf(" %-32s %s\n", nm, help ? help : "");
            } else {
                printf("\n");
            }
            reprompt();
            break;
        }
        default: printf("\n?Unexpected return code from gtword() - %d\n", z); return cm_invalid;
        }
        z = rdword(xc);
    }
}

}  // namespace

int cmtxt(const char *xhlp, const char *xdef, char **xp, xxfun f) {
    return cmtxtx(xhlp, xdef, xp, f, nullptr);
}

int cmtxtn(const char *xhlp, const char *xdef, char **xp, xxfun f, cmnames names) {
    return cmtxtx(xhlp, xdef, xp, f, names);
}

int cmcfm() {
    int xc = 0;
    if (cmflgs == cm_eol) return 0;
    int z = rdword(xc);
    for (;;) {
        switch (z) {
        case cm_eof:
        case cm_invalid:
        case cm_reparse: return z;
        case cm_blank: break;  // a blank-ended word: counted, read on
        case cm_eol:
            if (xc == 0) return 0;
            printf("?Not confirmed - %s\n", atmbuf);
            return cm_invalid;
        case cm_complete: bleep(); break;
        case cm_help:
            if (xc > 0 || cc > 0) {
                printf("\n?Not confirmed - %s\n", atmbuf);
                return cm_invalid;
            }
            printf("\n Type a carriage return to confirm the command\n");
            reprompt();
            break;
        default: return unexpected(z);
        }
        z = rdword(xc);
    }
}

}  // namespace plx
