#include "system/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "system/console.h"
#include "system/files.h"
#include "system/line.h"
#include "system/version.h"

namespace plx {

int16 deblog = 0, pktlog = 0, seslog = 0, tralog = 0;
char debfil[50], pktfil[50], sesfil[50], trafil[50];

namespace {

constexpr std::size_t DEBBUFL = 2300;  // longest debug entry
constexpr std::size_t TLOGBUFL = 300;  // longest transaction entry
// The overflow tests budget for 16-bit numbers; the buffers get room for
// any long so that a wide number is never cut off.
constexpr std::size_t NUMROOM = 24;

const char *nz(const char *s) { return s ? s : ""; }

// Formats one entry into the log's buffer and writes it to log file n.
template <std::size_t N>
__attribute__((format(printf, 3, 4))) void put(int n, char (&buf)[N], const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ::vsnprintf(buf, N, fmt, ap);
    va_end(ap);
    zsout(n, buf);
}

// The debug entry, without the log-open tests.
void debfmt(int f, const char *s1, const char *s2, long n) {
    static char buf[DEBBUFL + NUMROOM];
    const std::size_t l1 = std::strlen(s1), l2 = std::strlen(s2);
    std::size_t need = 0;  // bytes the overflow test counts
    switch (f) {
    case lg_char: need = l2 + l1 + 5; break;
    case lg_text: need = l2 + 4; break;
    case lg_textnum: need = l2 + 15; break;
    case lg_labelnum: need = l1 + 15; break;
    case lg_labeltext: need = l2 + l1 + 4; break;
    case lg_all: need = l2 + l1 + 15; break;
    default: break;
    }
    if (need > DEBBUFL) {
        zsout(zf_debuglog, "DEBUG string too long\n");
        return;
    }
    switch (f) {
    case lg_char:
        if (n >= 32 && n <= 126)
            put(zf_debuglog, buf, "%s%s:%c\n", s1, s2, static_cast<int>(n));
        else if ((n >= 0 && n <= 31) || n == 127)
            put(zf_debuglog, buf, "%s%s:^%c\n", s1, s2, static_cast<int>((n + 64) & 127));
        else if (n >= 128 && n <= 159)
            put(zf_debuglog, buf, "%s%s:~^%c\n", s1, s2, static_cast<int>((n - 64) & 127));
        else if (n >= 160 && n <= 255)
            put(zf_debuglog, buf, "%s%s:~%c\n", s1, s2, static_cast<int>(n & 127));
        else
            put(zf_debuglog, buf, "%s%s:%ld\n", s1, s2, n);
        break;
    case lg_num: put(zf_debuglog, buf, "=%ld\n", n); break;
    case lg_text: put(zf_debuglog, buf, "[%s]\n", s2); break;
    case lg_textnum: put(zf_debuglog, buf, "[%s]=%ld\n", s2, n); break;
    case lg_label: zsoutl(zf_debuglog, s1); return;
    case lg_labelnum: put(zf_debuglog, buf, "%s=%ld\n", s1, n); break;
    case lg_labeltext: put(zf_debuglog, buf, "%s[%s]\n", s1, s2); break;
    case lg_all: put(zf_debuglog, buf, "%s[%s]=%ld\n", s1, s2, n); break;
    default: put(zf_debuglog, buf, "\n?Invalid format for debug() - %d\n", f); break;
    }
}

// The transaction entry, without the log-open tests.
void tlogfmt(int f, const char *s1, const char *s2, long n) {
    static char buf[TLOGBUFL + NUMROOM];
    const std::size_t l1 = std::strlen(s1), l2 = std::strlen(s2);
    std::size_t need = 0;
    switch (f) {
    case lg_char: need = l2 + l1 + 15; break;
    case lg_text: need = l2 + 6; break;
    case lg_textnum: need = l2 + 6; break;
    case lg_labelnum: need = l1 + 15; break;
    case lg_labeltext: need = l2 + l1 + 4; break;
    case lg_all: need = l2 + l1 + 15; break;
    default: break;
    }
    if (need > TLOGBUFL) {
        zsout(zf_translog, "?T-Log string too long\n");
        return;
    }
    switch (f) {
    case lg_char: put(zf_translog, buf, "%s %ld %s\n", s1, n, s2); break;
    case lg_num: put(zf_translog, buf, " %ld\n", n); break;
    case lg_text: put(zf_translog, buf, "[%s]\n", s2); break;
    case lg_textnum: put(zf_translog, buf, "[%s] %ld\n", s2, n); break;
    case lg_label: zsoutl(zf_translog, s1); return;
    case lg_labelnum: put(zf_translog, buf, "%s: %ld\n", s1, n); break;
    case lg_labeltext: put(zf_translog, buf, "%s %s\n", s1, s2); break;
    case lg_all: put(zf_translog, buf, "%s %s: %ld\n", s1, s2, n); break;
    default: put(zf_translog, buf, "\n?Invalid format for tlog() - %ld\n", n); break;
    }
}

// Closes log file n, then opens it anew on name unless name is empty.
// The name buffer keeps the name only while the file is open.
template <std::size_t N> int reopen(int n, char (&fil)[N], const char *name) {
    zclose(n);
    fil[0] = '\0';
    if (!name || !*name) return 0;
    if (zopeno(n, name) <= 0) return 0;
    copystr(fil, name);
    return 1;
}

// The date and time as one line, without ztime's own line end.
const char *now() {
    static char buf[32];
    char *t = nullptr;
    ztime(&t);
    copystr(buf, t ? t : "");
    if (std::size_t l = std::strlen(buf); l && buf[l - 1] == '\n') buf[l - 1] = '\0';
    return buf;
}

}  // namespace

void debugx(int f, const char *s1, const char *s2, long n) {
    // SET DEBUG ON without a log file turns deblog on: write nothing then.
    if (!deblog || chkfn(zf_debuglog) != 1) return;
    debfmt(f, nz(s1), nz(s2), n);
}

void tlog(int f, const char *s1, const char *s2, long n) {
    if (!tralog || chkfn(zf_translog) != 1) return;
    tlogfmt(f, nz(s1), nz(s2), n);
}

int debopn(const char *name) {
    deblog = static_cast<int16>(reopen(zf_debuglog, debfil, name));
    if (deblog) {
        debfmt(lg_labeltext, "Debug Log ", versio, 0);
        debfmt(lg_label, ckxsys, "", 0);
        debfmt(lg_label, now(), "", 0);
    }
    return deblog;
}

int pktopn(const char *name) { return reopen(zf_pktlog, pktfil, name); }

int sesopn(const char *name) { return reopen(zf_seslog, sesfil, name); }

// The caller sets tralog from the result; the header goes out either way.
int traopn(const char *name) {
    int y = reopen(zf_translog, trafil, name);
    if (y) {
        tlogfmt(lg_labeltext, "Transaction Log:", versio, 0);
        tlogfmt(lg_label, ckxsys, "", 0);
        tlogfmt(lg_label, now(), "", 0);
    }
    return y;
}

namespace {

struct logfile {
    int fn;
    int16 *flag;
    char *name;
};
constexpr logfile logfiles[] = {{zf_debuglog, &deblog, debfil},
                                {zf_pktlog, &pktlog, pktfil},
                                {zf_seslog, &seslog, sesfil},
                                {zf_translog, &tralog, trafil}};

}  // namespace

int closelog(int fn) {
    for (const logfile &l : logfiles) {
        if (l.fn != fn) continue;
        *l.name = '\0';
        *l.flag = 0;
    }
    return zclose(fn);
}

void closelogs() {
    for (const logfile &l : logfiles) {
        if (!*l.flag && chkfn(l.fn) != 1) continue;
        if (l.fn == zf_debuglog) debug(lg_label, "Debug Log Closed", "", 0);
        if (l.fn == zf_translog) tlog(lg_label, "Transaction Log Closed", "", 0);
        closelog(l.fn);
    }
}

}  // namespace plx
