// SET: one setting per command, read the way its parameter row says, and
// REMOTE SET, which sends the same parameters to a server as generic
// commands instead of changing them here.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "parser/parser.h"
#include "protocol/charset.h"
#include "protocol/packet.h"
#include "protocol/params.h"
#include "protocol/proto.h"
#include "protocol/settings.h"
#include "settings/setcmd.h"
#include "system/line.h"
#include "system/log.h"
#include "system/output.h"

namespace plx {

namespace {

// Values index spdval: a keyword's value is 16 bits, a rate is not.
// clang-format off
constexpr keytab spdtab[] = {
    {"0", 0, CM_INV}, {"110", 1, 0},     {"115200", 2, 0}, {"1200", 3, 0},  {"150", 4, 0},
    {"19200", 5, 0},  {"230400", 6, 0},  {"2400", 7, 0},   {"300", 8, 0},   {"3600", 9, 0},
    {"38400", 10, 0}, {"460800", 11, 0}, {"4800", 12, 0},  {"50", 13, 0},   {"57600", 14, 0},
    {"600", 15, 0},   {"921600", 16, 0}, {"9600", 17, 0},
};
// clang-format on
constexpr int32 spdval[] = {0,    110,   115200, 1200, 150, 19200, 230400, 2400,   300,
                            3600, 38400, 460800, 4800, 50,  57600, 600,    921600, 9600};
static_assert(std::size(spdtab) == std::size(spdval));
static_assert(sorted(spdtab));

// A REMOTE SET: generic command S with the parameter's code and value.
int remgen(int code, const char *val) {
    char c[12];
    std::snprintf(c, sizeof c, "%d", code);
    sstate = static_cast<CHAR>(setgen('S', c, val, ""));
    return sstate;
}
int remgen(int code, int val) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%d", val);
    return remgen(code, buf);
}

// REMOTE SET sends this row to the server rather than setting it here; the
// code is RECEIVE's on a SEND/RECEIVE row.
bool remote(const param &p, bool snd, int rmsflg) { return rmsflg && !snd && (p.flgs & P_REM); }

// A keyword of the list, then the confirmation; the value or a field result.
int keycfm(kwlist l, const char *hlp, const char *def) {
    int y = cmkey(l.t, l.n, hlp, def, xxstring);
    if (y < 0) return y;
    int z = cmcfm();
    return z < 0 ? z : y;
}

// The status IF SUCCESS sees after a setting routine: a failed field is a failure.
int16 ok(int y) { return static_cast<int16>(y == 1 ? 1 : 0); }

int done() {
    success = 1;
    return 1;
}

// A refused command still owns the rest of its line: read it, so that the
// command loop does not take it for the next command.
int refuse() {
    char *s = nullptr;
    const int y = cmtxt("", "", &s, nullptr);
    return y < 0 && y != cm_empty ? y : 0;
}

// 7 or 8 with its confirmation; the field result or cm_invalid.
int bytesize(const char *hlp, int32 *z) {
    int y = cmnum32(hlp, "8", 10, z, xxstring);
    if (y < 0) return y;
    if (*z != 7 && *z != 8) {
        printf("\n?The choices are 7 and 8\n");
        return cm_invalid;
    }
    return cmcfm();
}

// The value is stored on the side being set: SEND's, or the only one.
void store(const param &p, bool snd, int v) {
    (snd ? p.svar : p.var).put(v);
    if (int16 *f = snd ? p.sfix : p.fix) *f = 1;
}

// --- The kinds every row of reads the same way ---

int setonoff(const param &p, bool snd, int rmsflg) {
    int y;
    if (remote(p, snd, rmsflg)) {
        if ((y = keycfm(p.vals, "", "on")) < 0) return y;
        return remgen(p.rcode, y);
    }
    int16 v = 0;
    success = ok(y = seton(&v));
    if (y == 1) store(p, snd, v);
    return y;
}

int setkey(const param &p, bool snd, int rmsflg) {
    int y = keycfm(p.vals, p.fhlp, p.fdef);
    if (y < 0) return y;
    if (remote(p, snd, rmsflg)) return remgen(p.rcode, y);
    store(p, snd, y);
    return done();
}

int setnumber(const param &p, bool snd, int rmsflg) {
    int32 n = 0;
    int y = cmnum32(p.fhlp, p.fdef, 10, &n, xxstring);
    if (p.code == XYDELA) debug(lg_labelnum, "XYDELA: y", "", y);
    int16 v = 0;
    y = setnum(&v, n, y, p.hi);
    if (remote(p, snd, rmsflg)) {
        if (y != 1) return y;
        if (p.flgs & P_HERE) store(p, snd, v);
        return remgen(p.rcode, v);
    }
    success = ok(y);
    if (y == 1) store(p, snd, v);
    return y;
}

int setctl(const param &p, bool snd) {
    int32 n = 0;
    int y = cmnum32(p.fhlp, p.fdef, 10, &n, xxstring);
    int16 v = 0;
    success = ok(y = setcc(&v, n, y));
    if (y == 1) store(p, snd, v);
    return y;
}

// --- The parameters with SET code of their own ---

int setcount(const param &p) {
    char *s = nullptr;
    int y = cmfld(p.fhlp, p.fdef, &s, xxstring);
    if (y < 0) return y;
    int x;
    if (xxstrcmp(s, "argc") == 0)
        x = maclvl >= 0 ? macargc[maclvl] : 0;
    else if (chknum(s))
        x = num32(s);
    else
        return cm_invalid;
    debug(lg_labelnum, "XYCOUN: y", "", x);
    success = ok(y = setnum(&count[cmdlvl], x, y, p.hi));
    return y;
}

int setfiletype(const param &p, int rmsflg) {
    int y, x;
    int32 z;
    if ((y = cmkey(p.vals.t, p.vals.n, p.fhlp, p.fdef, xxstring)) < 0) return y;
    if ((x = bytesize("file byte size (7 or 8)", &z)) < 0) return x;
    // The byte size stays here: the request carries the type alone.
    if (remote(p, false, rmsflg)) return remgen(p.rcode, y);
    binary = static_cast<int16>(y);
    fmask = static_cast<int16>(z == 7 ? 127 : 255);
    return done();
}

// SET FLOW-CONTROL ODSR (2), IDSR (3), OCTS (4): on/off into that switch,
// which the next ttpkt or ttvt applies; seton's result, cm_invalid for another y.
int sethand(int y) {
    switch (y) {
    case 2: return seton(&odsr);
    case 3: return seton(&idsr);
    case 4: return seton(&octs);
    default: return cm_invalid;
    }
}

int setflow(const param &p) {
    int y, x;
    if ((y = cmkey(p.vals.t, p.vals.n, p.fhlp, p.fdef, xxstring)) < 0) return y;
    if (y >= 2) {
        success = ok(y = sethand(y));
        return y;
    }
    if ((x = cmcfm()) < 0) return x;
    flow = static_cast<int16>(y);
    return done();
}

int sethandshake(const param &p) {
    int y = keycfm(p.vals, p.fhlp, p.fdef);
    if (y < 0) return y;
    turnch = static_cast<int16>(y);
    turn = static_cast<int16>(y <= 87);
    return done();
}

int setlang(const param &p) {
    int y = keycfm(p.vals, p.fhlp, p.fdef);
    if (y < 0) return y;
    for (int i = 0; i < nlangs; i++) {
        if (langs[i].id != y) continue;
        language = static_cast<int16>(i);
        fcharset = langs[i].fc;
        tcharset = langs[i].tc;
        tslevel = static_cast<int16>(tcharset != 0);
        return done();
    }
    printf("internal error, sorry\n");
    return 0;
}

int setline(const param &p) {
    char *s = nullptr;
    int y = cmtxt(p.fhlp, dftty, &s, xxstring);
    if (y < 0) return y;
    char name[sizeof ttname];
    copystr(name, s);
    if (ttnewport(name)) return 1;
    perror("Sorry, can't open connection");
    return 0;
}

int setparity(const param &p) {
    int y = keycfm(p.vals, p.fhlp, p.fdef);
    if (y < 0) return y;
    parity = static_cast<int16>(y);
    ebqflg = static_cast<int16>(y != 0);
    return done();
}

int setprompt(const param &p) {
    char *s = nullptr;
    int y = cmtxt(p.fhlp, p.fdef, &s, xxstring);
    if (y < 0) return y;
    cmsetp(s);
    return done();
}

// Packet length n for SEND or RECEIVE, range and confirmation already done.
int setlen(const param &p, bool snd, int rmsflg, int n) {
    if (!snd) {
        if (remote(p, snd, rmsflg)) return remgen(p.rcode, n);
        urpsiz = static_cast<int16>(n);
        if (urpsiz * wslotsr > BIGBUFSIZ) {
            urpsiz = static_cast<int16>(BIGBUFSIZ / wslotsr - 1);
            if (cmdlvl == 0) printf("adjusted to %d for %d window slots\n", urpsiz, wslotsr);
        }
        rpsiz = static_cast<int16>(n > MAXNPKT ? MAXNPKT : n);
    } else {
        if (n * wslotsr > BIGBUFSIZ) {
            n = BIGBUFSIZ / wslotsr - 1;
            printf("adjusted to %d for %d window slots\n", n, wslotsr);
        }
        spsiz = static_cast<int16>(n);
        spsizf = 1;
    }
    if (cmdlvl == 0) {
        if (n > MAXNPKT) printf("Extended-length packets requested.\n");
        if (!network && n > 999 && speed <= 0)
            printf("Make sure your timeout interval is long enough for %d-byte packets.\n", n);
        if (bctr < 2) printf("Remember to SET BLOCK 2 or 3 for long packets.\n");
    }
    return done();
}

int setpktlen(const param &p, bool snd, int rmsflg) {
    int32 n = 0;
    int y = cmnum32(p.fhlp, p.fdef, 10, &n, xxstring);
    int16 v = 0;
    if ((y = setnum(&v, n, y, p.hi)) < 0) return y;
    return setlen(p, snd, rmsflg, v);
}

int setsrvtimo(const param &p, int rmsflg) {
    int32 x = 0;
    int y;
    if ((y = cmnum32(p.fhlp, p.fdef, 10, &x, xxstring)) < 0) return y;
    if (x < p.lo) {
        printf("\n?Specify a positive number, or 0 for no server NAKs\n");
        return cm_invalid;
    }
    if (x > p.hi) {  // only a number beyond 16 bits
        printf("\n?Sorry, %d is the maximum\n", p.hi);
        return cm_invalid;
    }
    if ((y = cmcfm()) < 0) return y;
    if (remote(p, false, rmsflg)) return remgen(p.rcode, x);
    srvtim = static_cast<int16>(x);
    return done();
}

int setspeed(const param &p) {
    if (network) {
        if (int y = refuse(); y < 0) return y;
        printf("\n?Speed cannot be set for network connections\n");
        success = 0;
        return 0;
    }
    char hlp[sizeof ttname + 16];
    std::snprintf(hlp, sizeof hlp, "%s%s", p.fhlp, ttname);
    int y = keycfm(kw(spdtab), hlp, "");
    if (y < 0) return y;
    const int32 v = spdval[y];
    if (chkspd(v) < 0) {
        printf("?Unsupported line speed - %ld\n", static_cast<long>(v));
        success = 0;
        return 0;
    }
    speed = v;
    if (cmdlvl == 0) {
        printf("%s, %ld bps", ttname, static_cast<long>(speed));
        if (!local) printf(" (speed not changed, used for information only)\n");
        printf("\n");
    }
    return done();
}

int setbytesize(const param &p) {
    int y;
    int32 z;
    if ((y = bytesize(p.fhlp, &z)) < 0) return y;
    cmask = static_cast<int16>(z == 7 ? 127 : 255);
    return done();
}

int settermtype(const param &p) {
    int y = keycfm(p.vals, p.fhlp, p.fdef);
    if (y < 0) return y;
    // Only the mode: a connection that starts in Tektronix mode opens the
    // plot file itself, and going back to the VT102 leaves it open.
    Term_mode = static_cast<int16>(y == 2 ? 1 : 0);
    return done();
}

int setxfercs(const param &p, int rmsflg) {
    int y = keycfm(p.vals, p.fhlp, p.fdef);
    if (y < 0) return y;
    if (remote(p, false, rmsflg)) {
        const char *d = "";
        for (const csinfo &t : tcsinfo)
            if (t.code == y) {
                d = t.designator;
                break;
            }
        return remgen(p.rcode, d);
    }
    tslevel = 1;
    tcharset = static_cast<int16>(y);
    return done();
}

int setwindow(const param &p, int rmsflg) {
    int32 n = 0;
    int y = cmnum32(p.fhlp, p.fdef, 10, &n, xxstring);
    if (y >= 0 && n < p.lo) n = p.lo;
    if ((y = setnum(&wslotsr, n, y, p.hi)) < 0) return y;
    if (remote(p, false, rmsflg)) return remgen(p.rcode, wslotsr);
    swcapr = static_cast<int16>(wslotsr > 1);
    if (wslotsr > 1 && urpsiz * wslotsr > BIGBUFSIZ) {
        urpsiz = static_cast<int16>(BIGBUFSIZ / wslotsr - 1);
        printf("Adjusting receive packet size to %d for %d window slots\n", urpsiz, wslotsr);
    }
    return done();
}

// The rest of a SET command after the keyword of row p; snd: a row of SET SEND.
int setrow(const param &p, bool snd, int rmsflg) {
    switch (p.k) {
    case how::family: {
        const family &f = *p.sub;
        const bool rem = remote(p, false, rmsflg);
        int x = cmkey(rem ? f.rkeys : f.keys, rem ? f.nr : f.n, p.fhlp, p.fdef, xxstring);
        if (x < 0) return x;
        for (int i = 0; i < f.n; i++)
            if (f.rows[i].code == x) return setrow(f.rows[i], p.code == XYSEND, rmsflg);
        return cm_invalid;
    }
    case how::moved: {
        if (int y = refuse(); y < 0) return y;
        printf("...Use 'set send' or 'set receive' instead.\n");
        printf("Type 'help set send' or 'help set receive' for more info.\n");
        return 0;
    }
    case how::onoff: return setonoff(p, snd, rmsflg);
    case how::key: return setkey(p, snd, rmsflg);
    case how::num: return setnumber(p, snd, rmsflg);
    case how::ctl: return setctl(p, snd);
    case how::count: return setcount(p);
    case how::filetype: return setfiletype(p, rmsflg);
    case how::flow: return setflow(p);
    case how::handshake: return sethandshake(p);
    case how::language: return setlang(p);
    case how::line: return setline(p);
    case how::parity: return setparity(p);
    case how::prompt: return setprompt(p);
    case how::pktlen: return setpktlen(p, snd, rmsflg);
    case how::srvtimo: return setsrvtimo(p, rmsflg);
    case how::speed: return setspeed(p);
    case how::bytesize: return setbytesize(p);
    case how::termtype: return settermtype(p);
    case how::xfercs: return setxfercs(p, rmsflg);
    case how::window: return setwindow(p, rmsflg);
    case how::alias: break;  // setparam gives the parameter's own row
    }
    printf("?Unknown parameter - %d\n", p.code);
    return cm_invalid;
}

}  // namespace

int ttnewport(const char *s) {
    int16 mode = std::strcmp(s, dftty) == 0 ? dfloc : -1;
    int16 mdm = mdmtyp;
    ttclos();
    tvtflg = 0;
    if (ttopen(s, &mode, mdm) < 0) {
        local = dfloc;
        network = 0;
        success = 0;
        return 0;
    }
    if (mode >= 0) local = mode;
    network = mdm < 0 ? 1 : 0;
    copystr(ttname, s);
    debug(lg_all, "set line ", ttname, local);
    success = 1;
    return 1;
}

int seton(int16 *p) {
    int y = keycfm(kw(onoff), "", "on");
    if (y < 0) return y;
    *p = static_cast<int16>(y);
    return 1;
}

namespace {
// A negative number would be stored as a nonsense count, timeout or
// character code (a negative timeout even means hundredths).
int negative(int x) {
    if (x >= 0) return 0;
    printf("\n?Sorry, 0 is the minimum\n");
    return cm_invalid;
}
}  // namespace

int setnum(int16 *p, int x, int y, int max) {
    debug(lg_labelnum, "setnum", "", y);
    if (y < 0) return y;
    if (x > max) {
        printf("\n?Sorry, %d is the maximum\n", max);
        return cm_invalid;
    }
    if ((y = negative(x)) < 0) return y;
    if ((y = cmcfm()) < 0) return y;
    *p = static_cast<int16>(x);
    return 1;
}

namespace {
template <typename T> int setccx(T *p, int x, int y) {
    if (y < 0) return y;
    if (x < 0 || (x > 31 && x != 127)) {
        printf("\n?Not in ASCII control range - %d\n", x);
        return cm_invalid;
    }
    if ((y = cmcfm()) < 0) return y;
    *p = static_cast<T>(x);
    return 1;
}
}  // namespace

int setcc(int16 *p, int x, int y) { return setccx(p, x, y); }
int setcc(CHAR *p, int x, int y) { return setccx(p, x, y); }

int doprm(int xx, int rmsflg) {
    const param *p = setparam(xx);
    if (!p) {
        printf("?Unknown parameter - %d\n", xx);
        return cm_invalid;
    }
    return setrow(*p, false, rmsflg);
}

}  // namespace plx
