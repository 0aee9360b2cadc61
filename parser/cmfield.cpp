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

// Help listing: lines of hw columns holding entries hc columns wide.
constexpr int hw = 78, hc = 19;
// A row takes hw / hc = 78 / 19 = 4 entries of 19 columns, so at most 76 characters and the NUL go
// in here. Widening hw or hc means checking this size again.
char hlpbuf[100 + 4];
int hx = 0;  // fill position
int hh = 0;  // entries on the current line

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

// Setting cmflgs along with the result keeps the recorded word ending in step with the failure
// handed back.
int unexpected(int z) {
    printf("\n%d - Unexpected return code from gtword\n", z);
    cmflgs = -2;
    return -2;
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
    // cmflgs is 1 when the previous field's word ended the line. Reading another word would go
    // beyond this command, so the default becomes the atom and the caller handles it like a word
    // that ended the line.
    if (cmflgs == 1) {
        setatm(xdef);
        return 1;
    }
    return rdword(xc);
}

// Expands the atom (through f) with '*' appended into typed: the match
// count, or -2 after the message for none or too many.
int starmatches(char (&typed)[ATMBL + 4], xxfun f, const char *toomany) {
    // typed is left without the '*', because callers use its length to find the part of a match
    // not yet typed. toomany serves as a printf format and must hold exactly one %s.
    copystr(typed, expand(atmbuf, f));
    const int y = xpandstar(typed);
    if (y > 0) return y;
    printf(y == 0 ? "\n?No files match - %s\n" : toomany, typed);
    cmflgs = -2;
    return -2;
}

// Each pass of the loop handles one gtword() code: a finished name is checked and returned, while
// a beep or help leaves the switch and reads on. The name returned lives in a static buffer shared
// by cmifi and cmifip, so a caller needing two file names must copy the first before asking for
// the second.
int cmifix(const char *xhlp, const char *xdef, char **xp, int *wild, xxfun f, bool path) {
    static char name[CMDBL + 4];
    int xc = 0;
    *xp = const_cast<char *>("");
    *wild = 0;
    int z;
    z = firstword(xdef, xc);
    for (;;) {
        switch (z) {
        case -4:
        case -2:
        case -1: return z;
        case 0:
        case 1: {
            if (cc == 0) setatm(xdef);
            // setatm() updates cc, so this second test is true only when the default was empty as
            // well.
            if (cc == 0) return -3;
            copystr(name, expand(atmbuf, f));
            if (!name[0]) return -3;
            *wild = chkwld(name);
            // For a wildcard the expansion only proves that something matches. The caller gets the
            // pattern itself, with *wild nonzero, and not a file name.
            if (*wild) {
                int y = zxpand(name);
                if (y == 0) {
                    printf("\n?No files match - %s\n", name);
                    return -2;
                }
                if (y < 0) {
                    printf("\n?Too many files match - %s\n", name);
                    return -2;
                }
                *xp = name;
                return z;
            }
            int64 y = zchki(name);
            // The PATH search runs only for -1, not found. A file that exists but cannot be read
            // keeps its own error and is not replaced by a namesake elsewhere, and a name with a
            // slash is taken literally.
            if (y == -1 && path && !std::strchr(name, '/')) {
                const char *found = zfindfile(name);
                if (*found) {
                    copystr(name, found);
                    y = zchki(name);
                }
            }
            if (y == -3) {
                printf("\n?Read permission denied - %s\n", name);
                return -2;
            }
            if (y == -2) {
                printf("\n?File not readable - %s\n", name);
                return -2;
            }
            // Catches the remaining negative codes, so it must stay after the tests for -3 and -2,
            // which have messages of their own.
            if (y < 0) {
                printf("\n?File not found - %s\n", name);
                return -2;
            }
            *xp = name;
            return z;
        }
        case 2: {
            // ESC on an empty field puts the default on the screen and in the command buffer, then
            // goes round again with z = 0, so the default passes the same checks as a typed name.
            // The buffer must get it too, or a reparse would lose it.
            if (cc == 0) {
                if (*xdef) {
                    printf("%s ", xdef);
                    addbuf(xdef);
                    setatm(xdef);
                    z = 0;  // taken as typed
                    continue;
                }
                bleep();
                break;
            }
            // A pattern cannot be completed, since the matching name need not begin with the
            // characters typed.
            if (chkwld(atmbuf)) {
                bleep();
                break;
            }
            char typed[ATMBL + 4];
            const int y = starmatches(typed, f, "\n?Too many files match - %s\n");
            if (y < 0) return y;
            // With several matches nothing is filled in, not even a common beginning; the user
            // types more and tries again.
            if (y > 1) {
                bleep();
                break;
            }
            znext(filbuf, sizeof filbuf);
            const std::size_t tl = std::strlen(typed);
            // Only the untyped tail is added: with "read" typed and "readme.txt" the one match,
            // rest is "me.txt". The length test keeps the pointer inside filbuf if the match is
            // shorter than the typed text.
            const char *rest = std::strlen(filbuf) >= tl ? filbuf + tl : "";
            printf("%s ", rest);
            addbuf(rest);
            // Reloads the atom from the start of the field in the command buffer, which now holds
            // the completed text.
            setatm(pp);
            copystr(name, filbuf);
            *xp = name;
            // gtword() left the completion code here; 0 makes the field count as ended by a blank.
            cmflgs = 0;
            return 0;
        }
        case 3: {
            printf(" %s", *xhlp ? xhlp : "Input file specification");
            if (cc > 0) {
                char typed[ATMBL + 4];
                // Help on a beginning with no matches, or too many, fails the field instead of
                // prompting again.
                if (starmatches(typed, f, "\n?Too many file match - %s\n") < 0) return -2;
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
        // Reached only after a beep or help, with the field still open.
        z = rdword(xc);
    }
}

}  // namespace

// --- Keyword lookup and the help listing ---

int lookup(const keytab *table, char *cmd, int n, int *x) {
    // Folds the caller's buffer in place, so table keywords must be in small letters to be found.
    // Their values must not be negative, or callers would take them for the error results.
    lower(cmd);
    if (!*cmd || n < 1) return -3;
    for (int i = 0; i < n - 1; i++) {
        const bool here = isprefix(cmd, table[i].kwd);
        if (!here) continue;
        // Only the next entry is compared, so the table must be sorted, keeping keywords with a
        // common beginning together and a shorter one first. With "set", "show", "space", typing
        // "s" is ambiguous, while "sh" gives "show". An exact match wins even when a longer
        // keyword follows it.
        if (std::strcmp(table[i].kwd, cmd) == 0 || !isprefix(cmd, table[i + 1].kwd)) {
            *x = i;
            return table[i].kwval;
        }
        return -2;
    }
    // The last entry has no neighbour to compare with, and no earlier one matched, so a prefix is
    // enough here.
    if (isprefix(cmd, table[n - 1].kwd)) {
        *x = n - 1;
        return table[n - 1].kwval;
    }
    return -1;
}

void clrhlp() {
    hx = 0;
    hh = 0;
    hlpbuf[0] = '\0';
}

void addhlp(const char *s) {
    hh++;
    int j = 0;
    for (; j < hc && s[j]; j++) hlpbuf[hx++] = s[j];
    // A longer name has its last column replaced to show the cut: 23 characters become the first
    // 18 and '+'.
    if (j == hc && s[j]) hlpbuf[hx - 1] = '+';
    // Entries one to three are padded to the full column so the next one lines up. The fourth
    // needs no padding; it prints the row and starts a new one.
    if (hh < hw / hc) {
        for (; j < hc; j++) hlpbuf[hx++] = ' ';
        hlpbuf[hx] = '\0';
    } else {
        hlpbuf[hx] = '\0';
        printf(" %s\n", hlpbuf);
        clrhlp();
    }
}

// Prints the unfinished row. It does so even when the row is empty, so a listing of exactly four
// or eight entries ends with a blank line.
void dmphlp() {
    hlpbuf[hx] = '\0';
    printf(" %s\n", hlpbuf);
    clrhlp();
}

// --- Field parsers ---

int cmkey(const keytab *table, int n, const char *xhlp, const char *xdef, xxfun f) {
    // With no token characters, the token results -5 and -6 cannot occur.
    return cmkey2(table, n, xhlp, xdef, "", f);
}

// Two results come from each lookup: y, the keyword's value or an error, and x, its table index,
// which completion and help use to reach the keyword's text.
int cmkey2(const keytab *table, int n, const char *xhlp, const char *xdef, const char *tok,
           xxfun f) {
    const int tl = static_cast<int>(std::strlen(tok));
    int xc = 0, z, x = 0, y;
    z = firstword(xdef, xc);
    for (;;) {
        switch (z) {
        case -4:
        case -2:
        case -1: return z;
        case 0:
        case 1:
            if (cc == 0) setatm(xdef);
            // setatm() keeps only the first word of the expansion. An atom left empty here needs
            // no test of its own, since lookup() answers -3 for it.
            if (f) setatm(expand(atmbuf, f));
            y = lookup(table, atmbuf, n, &x);
            switch (y) {
            case -2:
                printf("\n?Ambiguous - %s\n", atmbuf);
                cmflgs = -2;
                return -2;
            case -1:
                // Tokens are tried only after the keyword lookup has failed, so a keyword wins
                // over a token. The word is pushed back so that the caller's next read gets what
                // follows the token character: with '!' as a token, "!abc" is read next as "abc".
                if (tl && atmbuf[0] && std::strchr(tok, atmbuf[0])) {
                    ungword();
                    return -5;
                }
                if (tl && z == 1) {
                    cmflgs = -6;
                    return -6;
                }
                cmflgs = -2;
                return -2;
            case -3: return -3;
            default: return y;
            }
        case 2: {
            bool dflt = false;
            if (cc == 0) {
                if (!*xdef) {
                    bleep();
                    break;
                }
                printf("%s ", xdef);
                addbuf(xdef);
                setatm(xdef);
                // The default has already been shown and added whole; the flag stops its tail
                // being added a second time below.
                dflt = true;
            }
            if (f) setatm(expand(atmbuf, f));
            // The length of the typed part, used to skip it in the full keyword: "sh" completing
            // to "show" adds "ow".
            const std::size_t used = std::strlen(atmbuf);
            y = lookup(table, atmbuf, n, &x);
            if (y == -2 || y == -3) {
                bleep();
                break;
            }
            if (y == -1) {
                if (!tl) printf("\n?Invalid - %s\n", atmbuf);
                cmflgs = -2;
                return -2;
            }
            if (!dflt) {
                const char *kw = table[x].kwd;
                const char *rest = std::strlen(kw) >= used ? kw + used : "";
                printf("%s ", rest);
                addbuf(rest);
            }
            return y;
        }
        case 3:
            if (f) setatm(expand(atmbuf, f));
            y = lookup(table, atmbuf, n, &x);
            // A single match is shown alone and the field stays open. Only an ambiguous or empty
            // atom gets as far as the listing, which leaves out entries flagged CM_INV.
            if (y >= 0) {
                printf(" %s\n", table[x].kwd);
                reprompt();
                break;
            }
            if (y == -1) {
                if (!tl) printf("\n?Invalid\n");
                cmflgs = -2;
                return -2;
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
            // Tokens are offered only while nothing is typed, because a token has to be the first
            // character of the word.
            if (cc == 0 && tl == 1) printf("or the token '%c'\n", *tok);
            if (cc == 0 && tl > 1) printf("or one of the tokens '%s'\n", tok);
            reprompt();
            break;
        default: return unexpected(z);
        }
        z = rdword(xc);
    }
}

// The result points at atmbuf itself, so it holds only until the next word is read. Callers must
// use or copy it before parsing another field.
int cmfld(const char *xhlp, const char *xdef, char **xp, xxfun f) {
    int xc = 0, z;
    *xp = const_cast<char *>("");
    z = firstword(xdef, xc);
    for (;;) {
        switch (z) {
        case -4:
        case -2:
        case -1: return z;
        case 0:
        case 1:
            if (cc == 0) setatm(xdef);
            if (f) setatm(expand(atmbuf, f));
            // Tested after the expansion, so a word that expands to nothing counts as an empty
            // field too.
            if (cc == 0) return -3;
            trimblanks(atmbuf);
            *xp = atmbuf;
            return z;
        case 2:
            if (cc == 0 && *xdef) {
                printf("%s ", xdef);
                addbuf(xdef);
                setatm(xdef);
                *xp = atmbuf;
                return 0;
            }
            bleep();
            break;
        case 3:
            printf(" %s", *xhlp ? xhlp : "Please complete this field");
            printf("\n");
            reprompt();
            break;
        default: return unexpected(z);
        }
        z = rdword(xc);
    }
}

int cmnum(const char *xhlp, const char *xdef, int radix, int *n, xxfun f) {
    if (radix != 10) {
        printf("cmnum: illegal radix - %d\n", radix);
        return -2;  // a caller's mistake: a reparse would only repeat it
    }
    char *s;
    // Read without the processor, so that a backslash code reaches xxesc() below as typed. The
    // forms are tried in order: plain decimal, backslash code, then the expanded text.
    int x = cmfld(xhlp, xdef, &s, nullptr);
    if (x < 0) return x;
    if (chknum(atmbuf)) {
        *n = num16(atmbuf);
        return 0;
    }
    const char *p = atmbuf;
    int y = xxesc(&p);
    if (y > -1) {
        *n = y;
        // xxesc() moves p past the code, so anything left over makes the field invalid. *n has
        // been set even then, and callers must go by the result.
        return *p ? -2 : 0;
    }
    if (f) {
        // The expansion goes to atxbuf, leaving atmbuf as typed for the error message.
        const char *e = expand(atmbuf, f);
        if (chknum(e)) {
            *n = num16(e);
            return 0;
        }
    }
    printf("\n?not a number - %s\n", atmbuf);
    return -2;
}

int cmofi(const char *xhlp, const char *xdef, char **xp, xxfun f) {
    static char name[CMDBL + 4];
    char *s;
    // The processor is held back and run on the result below, because cmfld would keep only the
    // first word of the expansion.
    int x = cmfld(*xhlp ? xhlp : "Output file", xdef, &s, nullptr);
    if (x < 0) return x;
    copystr(name, expand(s, f));
    if (!name[0]) return -3;
    if (chkwld(name)) {
        printf("\n?Wildcards not allowed - %s\n", name);
        return -2;
    }
    if (zchko(name) < 0) {
        printf("\n?Write permission denied - %s\n", name);
        return -2;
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
    int xc = 0, z;
    *xp = const_cast<char *>("");
    z = firstword(xdef, xc);
    for (;;) {
        switch (z) {
        case -4:
        case -2:
        case -1: return z;
        case 0:
        case 1: {
            if (cc == 0) setatm(xdef);
            if (cc == 0) return -3;
            copystr(name, expand(atmbuf, f));
            if (!name[0]) return -3;
            *xp = name;
            // A pattern is returned before any check that it matches something. The 2 replaces the
            // word's own end code, which remains in cmflgs.
            if (chkwld(name)) return 2;
            int64 y = zchki(name);
            if (y == -3) {
                printf("\n?Read permission denied - %s\n", name);
                return -2;
            }
            // Code -2, which cmifix rejects as not readable, is accepted here; other negative
            // codes mean the name was not found.
            if (y < 0 && y != -2) {
                printf("\n?Not found - %s\n", name);
                return -2;
            }
            return z;
        }
        case 2: bleep(); break;
        case 3:
            printf(" %s\n", *xhlp ? xhlp : "Directory name");
            reprompt();
            break;
        default: return unexpected(z);
        }
        z = rdword(xc);
    }
}

// Takes the rest of the line as one text. *xp is set to the field's start after the first word,
// and later words are only read past, so the blanks between them survive. Without a processor,
// typed text is returned in place in the command buffer.
int cmtxt(const char *xhlp, const char *xdef, char **xp, xxfun f) {
    static char empty[1];
    int xc = 0, z;
    if (cmflgs != -1) {
        empty[0] = '\0';
        *xp = empty;
        atmbuf[0] = '\0';
        cc = 0;
    }
    if (cmflgs != 1) {
        z = rdword(xc);
        *xp = pp;
    } else {
        z = 1;
    }
    for (;;) {
        switch (z) {
        case -4:
        case -2:
        case -1: return z;
        case 0:
            // Counting the blank as well keeps xc above zero once a word has ended, so ESC offers
            // the default only at the very start of the field.
            xc++;  // the blank
            break;
        case 1: {
            const char *src = **xp ? *xp : xdef;
            // The default is copied even without a processor, because the trimming below writes
            // into the text. An empty default gives an empty text and success, not -3 as in the
            // other parsers.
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
        case 2:
            // The default is added but the field is not finished; reading goes on until the line
            // ends.
            if (xc == 0 && cc == 0 && !**xp && *xdef) {
                printf("%s ", xdef);
                addbuf(xdef);
            } else {
                bleep();
            }
            break;
        case 3:
            printf(" %s\n", *xhlp ? xhlp : "Text string");
            reprompt();
            break;
        default: printf("\n?Unexpected return code from gtword() - %d\n", z); return -2;
        }
        z = rdword(xc);
    }
}

int cmcfm() {
    int xc = 0;
    // The last field's word already ended the line, so the command is confirmed without reading
    // more.
    if (cmflgs == 1) return 0;
    int z = rdword(xc);
    for (;;) {
        switch (z) {
        case -4:
        case -2:
        case -1: return z;
        case 0: break;  // a blank-ended word: counted, read on
        case 1:
            // The line end confirms only if no characters came before it in this field; otherwise
            // the command has surplus words and is refused.
            if (xc == 0) return 0;
            printf("?Not confirmed - %s\n", atmbuf);
            return -2;
        case 2: bleep(); break;
        case 3:
            // Asking for help after surplus text is refused like a line end would be, since no
            // confirmation could follow.
            if (xc > 0 || cc > 0) {
                printf("\n?Not confirmed - %s\n", atmbuf);
                return -2;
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
