// The server's services: change directory, host and system commands, the
// help text and REMOTE SET (applied as the parameter's row says).  The
// state machine dispatches to them and sends the failure texts; each one
// here does the work and says whether it did.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "parser/parser.h"
#include "protocol/charset.h"
#include "protocol/engine.h"
#include "protocol/packet.h"
#include "protocol/params.h"
#include "protocol/proto.h"
#include "system/files.h"
#include "system/log.h"

namespace plx {

const char *hlptxt = "Pellux Server REMOTE Commands:\n\n"
                     "GET files  REMOTE CWD [dir]    REMOTE DIRECTORY [files]\n"
                     "SEND files REMOTE SPACE [dir]  REMOTE HOST command\n"
                     "FINISH     REMOTE DELETE files REMOTE TYPE files\n"
                     "BYE        REMOTE HELP\n\n";

const char *srvtxt = "\r\nPellux server starting.  Return to your local machine by typing\r\n"
                     "its escape sequence for closing the connection, and issue further\r\n"
                     "commands from there.  To shut down the Pellux server, issue the\r\n"
                     "BYE command to logout, or the FINISH command and then reconnect.\r\n\r\n";

namespace {

// Length of the argument whose length character is at f, never past the
// decoded data: a client's length cannot make a field reach beyond them.
std::size_t arglen(const char *f) {
    if (!*f) return 0;
    const int n = unchar(static_cast<CHAR>(*f));
    if (n <= 0) return 0;
    const std::size_t have = std::strlen(f + 1);
    return static_cast<std::size_t>(n) < have ? static_cast<std::size_t>(n) : have;
}

// Decimal value of a REMOTE SET field; text that is no number gives 0, and
// a number too big for an int is kept out of range rather than wrapped.
long decval(const char *s) {
    errno = 0;
    const long v = std::strtol(s, nullptr, 10);
    if (errno == ERANGE) return v < 0 ? LONG_MIN : LONG_MAX;
    return v;
}

// A text transfer of a reply: text mode for it alone, restored by the next
// transaction's reset.
void textreply() {
    nfils = 0;
    xflg = 1;
    if (binary) {
        binary = 0;
        savmod = 1;
    }
}

// A receive length the receive buffers hold with the given window.
int16 fitlen(long len, int slots) {
    if (slots < 1) slots = 1;
    if (len > BIGBUFSIZ || len * slots > BIGBUFSIZ) len = BIGBUFSIZ / slots - 1;
    return static_cast<int16>(len);
}

// A value SET accepts for the row: one of its keywords' values, or a
// number within its bounds.
bool accepts(const param &p, long v) {
    if (p.vals.t) return v >= SHRT_MIN && v <= SHRT_MAX && hasval(p.vals, static_cast<int>(v));
    return v >= p.lo && v <= p.hi;
}

}  // namespace

char *srvarg1(char *v) {
    v[1 + arglen(v)] = '\0';
    return v + 1;
}

int cwd(char *vdir) {
    const char *name = srvarg1(vdir);
    // A second field, the password, is never looked at, logged or shown:
    // nothing here has a password to compare it with.
    tlog(lg_labeltext, "Directory requested: ", name, 0);
    if (!zchdir(name)) {
        tlog(lg_labeltext, "Failed to change directory to", name, 0);
        return 0;
    }
    const char *now = zgtdir();
    tlog(lg_labeltext, "Changed directory to ", now, 0);
    encstr(now);
    ack1(reinterpret_cast<const char *>(encbuf));
    return 1;
}

int syscmd(const char *prefix, const char *suffix, bool literal) {
    if (!prefix || !*prefix) return 0;
    if (!shcmd(cmdstr, sizeof cmdstr, prefix, suffix ? suffix : "", literal)) {
        debug(lg_labeltext, "syscmd too long", prefix, 0);
        return 0;
    }
    debug(lg_labeltext, "syscmd", cmdstr, 0);
    if (zopeni(zf_syscmd, cmdstr) <= 0) {
        debug(lg_label, "syscmd zopeni failed", "", 0);
        return 0;
    }
    sndsrc = 0;
    hcflg = 1;
    textreply();
    return sinit();
}

int sndhlp() {
    textreply();
    copystr(cmdstr, "help text");
    memptr = hlptxt;
    memstr = 1;
    first = 1;
    return sinit();
}

int remset(char *s) {
    const std::size_t l1 = arglen(s);
    // The value runs from after its own length character to the end.
    const char next = s[1 + l1];
    const char *val = next ? s + 2 + l1 : "";
    const long n = decval(srvarg1(s));
    const long v = decval(val);
    debug(lg_all, "remset", val, n);
    const param *p = remparam(n);
    if (!p) return 0;
    switch (p->rk) {
    case rs::on: p->var.put(v != 0); return 1;
    case rs::off: p->var.put(v != 1); return 1;
    case rs::offon:
        if (v != 0 && v != 1) return 0;
        p->var.put(v == 0);
        return 1;
    case rs::num:
        if (!accepts(*p, v)) return 0;
        p->var.put(static_cast<int>(v));
        if (p->fix) *p->fix = 1;
        return 1;
    case rs::len:
        // A negative length cannot be meant, and would garble the
        // parameters this side offers.
        if (v < 0) return 0;
        p->var.put(fitlen(v, wslotsr));
        return 1;
    case rs::win:
        if (v < 0 || v > p->hi) return 0;
        p->var.put(v ? static_cast<int>(v) : 1);
        swcapr = 1;
        urpsiz = fitlen(urpsiz, wslotsr);
        return 1;
    case rs::cset: return xlsetd(val) == 0;
    case rs::none: break;
    }
    return 0;
}

}  // namespace plx
