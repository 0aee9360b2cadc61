// INPUT, REINPUT and OUTPUT.  See dialing/inout.h.
#include "dialing/inout.h"

#include <cstdlib>
#include <cstring>

#include "parser/parser.h"
#include "protocol/settings.h"
#include "system/console.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"
#include "system/output.h"

namespace plx {

CHAR inpbuf[INPBUFSIZ];
int inpbp = 0;

namespace {

int lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// s as the comparisons see it: a lower-case copy unless case is observed.
// The caller frees it; null when memory is short (after the message).
char *target(const char *s, const char *nomem) {
    const std::size_t n = std::strlen(s);
    char *t = static_cast<char *>(std::malloc(n + 1));
    if (!t) {
        printf("%s", nomem);
        return nullptr;
    }
    for (std::size_t i = 0; i <= n; i++)
        t[i] = static_cast<char>(incase == 1 ? s[i] : lower(static_cast<CHAR>(s[i])));
    return t;
}

// One step of the match: the position after c.  A character that breaks
// the match starts it again without being compared with the text's first.
int match(const char *t, int i, int c) {
    debug(lg_char, "compare char", "", static_cast<CHAR>(t[i]));
    return c == static_cast<CHAR>(t[i]) ? i + 1 : 0;
}

void seslogc(CHAR c) {
    if (seslog && zchout(zf_seslog, static_cast<char>(c)) < 0) seslog = 0;
}

// One character to the line in local mode, to the console in remote mode.
int xxout(CHAR c) { return local ? ttoc(c) : conoc(static_cast<char>(c)); }

bool outc(CHAR c) {
    if (xxout(dopar(c)) < 0) {
        printf("output error.\n");
        return false;
    }
    seslogc(c);
    return true;
}

}  // namespace

void clrinp() {
    std::memset(inpbuf, 0, sizeof inpbuf);
    inpbp = 0;
}

int doinput(int n, const char *s) {
    debug(lg_all, "doinput", s, static_cast<long>(std::strlen(s)));
    if (n < 1) n = 1;
    char *t = target(s, "?malloc error 5\n");
    if (!t) return 0;
    int result = 0;
    for (int i = 0;;) {
        debug(lg_label, "input calling ttinc(0)", "", 0);
        int y;
        if (local) {
            y = ttinc(1);
            debug(lg_labelnum, "input ttinc(1) returns", "", y);
            if (conchk() > 0) {
                debug(lg_labelnum, "input interrupted from keyboard", "", n);
                for (int k = conchk(); k > 0; k--)
                    if (coninc(1) < 0) break;
                break;
            }
        } else {
            y = coninc(1);
            debug(lg_labelnum, "input coninc(1) returns", "", y);
        }
        if (y < 0) {
            if (n == 1) break;
            debug(lg_labelnum, "input timo", "", --n);
            continue;
        }
        CHAR c = static_cast<CHAR>(y & cmask);
        if (c == 0) continue;  // a NUL is line noise, and no silence either
        inpbuf[inpbp] = c;
        if (++inpbp >= INPBUFSIZ) inpbp = 0;
        if (inecho) conoc(static_cast<char>(c));
        seslogc(c);
        if (incase != 1) c = static_cast<CHAR>(lower(c));
        debug(lg_char, "doinput char", "", c);
        i = match(t, i, c);
        if (!t[i]) {
            result = 1;
            break;
        }
    }
    std::free(t);
    return result;
}

int doreinp(int, const char *s) {
    debug(lg_all, "doinput", s, static_cast<long>(std::strlen(s)));
    char *t = target(s, "?malloc error 6\n");
    if (!t) return 0;
    int result = 0;
    for (int k = 0, i = 0; k < INPBUFSIZ; k++) {
        int c = inpbuf[(inpbp + k) % INPBUFSIZ];
        if (incase != 1) c = lower(c);
        debug(lg_char, "doreinp char", "", c);
        i = match(t, i, c);
        if (!t[i]) {
            result = 1;
            break;
        }
    }
    std::free(t);
    return result;
}

int dooutput(const char *s) {
    if (local && !tvtflg) {
        // The line opens at its first use, as for the other commands.
        if (ttopen(ttname, &local, mdmtyp) < 0 || ttvt(speed, flow) < 0) return 0;
        tvtflg = 1;
    }
    bool esc = false;  // a backslash waits for the character after it
    for (; *s; s++) {
        const CHAR c = static_cast<CHAR>(*s);
        if (esc) {
            if (c == '\\') continue;
            esc = false;
            if (c == 'b' || c == 'B') {
                debug(lg_label, "output BREAK", "", 0);
                ttsndb();
                continue;
            }
            if (!outc('\\')) return 0;
        } else if (c == '\\') {
            esc = true;
            continue;
        }
        if (!outc(c)) return 0;
    }
    return 1;
}

}  // namespace plx
