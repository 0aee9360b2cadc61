// SET: one setting per command, and REMOTE SET, which sends the same
// parameters to a server as generic commands instead of changing them here.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "parser/parser.h"
#include "protocol/charset.h"
#include "protocol/packet.h"
#include "protocol/proto.h"
#include "protocol/settings.h"
#include "system/log.h"
#include "settings/setcmd.h"
#include "system/line.h"
#include "system/output.h"

namespace plx {

// Settings of modules not built yet; SET stores them and SHOW shows them.
int16 indef = 1;
int16 intime = 0;
int16 inecho = 1;
int16 Term_mode = 0;

constexpr keytab onoff[] = {{"off", 0, 0}, {"on", 1, 0}};

namespace {

template <std::size_t N> constexpr int len(const keytab (&)[N]) { return static_cast<int>(N); }


// SET FILE sub-parameters.
enum : int { XYFILN = 0, XYFILT = 1, XYFILW = 2, XYFILD = 3, XYFILC = 4 };
// SET INPUT sub-parameters.
enum : int { IN_DEF = 0, IN_TIM = 1, IN_CAS = 2, IN_ECH = 3 };


constexpr keytab blktab[] = {{"1", 1, 0}, {"2", 2, 0}, {"3", 3, 0}};
// Values index spdval: a keyword's value is 16 bits, a rate is not.
constexpr keytab spdtab[] = {
    {"0", 0, CM_INV}, {"110", 1, 0},     {"115200", 2, 0}, {"1200", 3, 0},  {"150", 4, 0},
    {"19200", 5, 0},  {"230400", 6, 0},  {"2400", 7, 0},   {"300", 8, 0},   {"3600", 9, 0},
    {"38400", 10, 0}, {"460800", 11, 0}, {"4800", 12, 0},  {"50", 13, 0},   {"57600", 14, 0},
    {"600", 15, 0},   {"921600", 16, 0}, {"9600", 17, 0},
};
constexpr int32 spdval[] = {0,    110,   115200, 1200, 150,   19200,  230400, 2400,  300,
                            3600, 38400, 460800, 4800, 50,    57600, 600,    921600, 9600};
static_assert(std::size(spdtab) == std::size(spdval));
constexpr keytab dpxtab[] = {{"full", 0, 0}, {"half", 1, 0}};
constexpr keytab filtab[] = {
    {"character-set", XYFILC, 0}, {"display", XYFILD, 0}, {"names", XYFILN, 0},
    {"type", XYFILT, 0},          {"warning", XYFILW, 0},
};
constexpr keytab rfiltab[] = {{"type", XYFILT, 0}};
constexpr keytab srtab[] = {
    {"end-of-packet", XYEOL, 0}, {"packet-length", XYLEN, 0},   {"pad-character", XYPADC, 0},
    {"padding", XYNPAD, 0},      {"start-of-packet", XYMARK, 0}, {"timeout", XYTIMO, 0},
};
constexpr keytab rsrtab[] = {{"packet-length", XYLEN, 0}, {"timeout", XYTIMO, 0}};
constexpr keytab flotab[] = {
    {"idsr", 3, 0}, {"none", 0, 0}, {"octs", 4, 0}, {"odsr", 2, 0}, {"xon/xoff", 1, 0},
};
constexpr keytab hshtab[] = {
    {"bell", 7, 0}, {"cr", 13, 0},   {"esc", 27, 0}, {"lf", 10, 0},
    {"none", 999, 0}, {"xoff", 19, 0}, {"xon", 17, 0},
};
constexpr keytab fntab[] = {{"converted", 1, 0}, {"literal", 0, 0}};
constexpr keytab fttab[] = {{"binary", 1, 0}, {"text", 0, 0}};
constexpr keytab partab[] = {
    {"even", 'e', 0}, {"mark", 'm', 0}, {"none", 0, 0}, {"odd", 'o', 0}, {"space", 's', 0},
};
constexpr keytab inptab[] = {
    {"case", IN_CAS, 0}, {"default-timeout", IN_DEF, 0}, {"echo", IN_ECH, 0},
    {"timeout-action", IN_TIM, 0},
};
constexpr keytab intimt[] = {{"proceed", 0, 0}, {"quit", 1, 0}};
constexpr keytab incast[] = {{"ignore", 0, 0}, {"observe", 1, 0}};
constexpr keytab ifdtab[] = {{"discard", 0, 0}, {"keep", 1, 0}};
constexpr keytab taktab[] = {{"echo", 0, 0}, {"error", 1, 0}};
constexpr keytab trmtab[] = {{"bytesize", 0, 0}, {"type", 1, 0}};
constexpr keytab ttyptab[] = {{"tek4014", 2, 0}, {"vt100", 1, 0}};
constexpr keytab srvtab[] = {{"timeout", 0, 0}};
constexpr keytab tstab[] = {{"character-set", 1, 0}};
constexpr keytab tcstab[] = {{"ascii", TC_USASCII, 0}, {"latin1", TC_1LATIN, 0}};

static_assert(sorted(blktab) && sorted(spdtab) && sorted(dpxtab) && sorted(filtab) &&
              sorted(srtab) && sorted(rsrtab) && sorted(flotab) && sorted(hshtab) &&
              sorted(fntab) && sorted(fttab) && sorted(partab) && sorted(inptab) &&
              sorted(intimt) && sorted(incast) && sorted(ifdtab) && sorted(taktab) &&
              sorted(trmtab) && sorted(ttyptab) && sorted(tcstab));

// A REMOTE SET: generic command S with the parameter's code and value.
int remgen(const char *code, const char *val) {
    sstate = static_cast<CHAR>(setgen('S', code, val, ""));
    return sstate;
}
int remgen(const char *code, int val) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%d", val);
    return remgen(code, buf);
}

// A keyword of table t, then the confirmation; the value or a field result.
template <std::size_t N>
int keycfm(const keytab (&t)[N], const char *hlp, const char *def) {
    int y = cmkey(t, len(t), hlp, def, xxstring);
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
    return y < 0 && y != -3 ? y : 0;
}

// 7 or 8 with its confirmation; the field result or -2.
int bytesize(const char *hlp, int *z) {
    int y = cmnum(hlp, "8", 10, z, xxstring);
    if (y < 0) return y;
    if (*z != 7 && *z != 8) {
        printf("\n?The choices are 7 and 8\n");
        return -2;
    }
    return cmcfm();
}

int setfile(int rmsflg) {
    int x = rmsflg ? cmkey(rfiltab, len(rfiltab), "File parameter", "", xxstring)
                   : cmkey(filtab, len(filtab), "File parameter", "", xxstring);
    if (x < 0) return x;
    int y, z;
    switch (x) {
    case XYFILN:
        if ((y = keycfm(fntab, "how to handle filenames", "converted")) < 0) return y;
        fncnv = static_cast<int16>(y);
        return done();
    case XYFILT:
        if ((y = cmkey(fttab, len(fttab), "type of file", "text", xxstring)) < 0) return y;
        if ((x = bytesize("file byte size (7 or 8)", &z)) < 0) return x;
        if (rmsflg) return remgen("300", y ? "1" : "0");
        binary = static_cast<int16>(y);
        fmask = static_cast<int16>(z == 7 ? 127 : 255);
        return done();
    case XYFILW:
        success = ok(y = seton(&warn));
        return y;
    case XYFILD:
        if ((y = keycfm(onoff, "", "on")) < 0) return y;
        quiet = static_cast<int16>(!y);
        return done();
    case XYFILC:
        if ((y = cmkey(fcstab, nfcstab, "local file code", "ascii", xxstring)) < 0) return y;
        if ((z = cmcfm()) < 0) return z;
        fcharset = static_cast<int16>(y);
        return done();
    default: return -2;
    }
}

// Packet length n for SEND or RECEIVE, range and confirmation already done.
int setlen(int xx, int rmsflg, int n) {
    if (xx == XYRECV) {
        if (rmsflg) return remgen("401", n);
        urpsiz = static_cast<int16>(n);
        if (urpsiz * wslotsr > BIGBUFSIZ) {
            urpsiz = static_cast<int16>(BIGBUFSIZ / wslotsr - 1);
            if (cmdlvl == 0) printf("adjusted to %d for %d window slots\n", urpsiz, wslotsr);
        }
        rpsiz = static_cast<int16>(n > 94 ? 94 : n);
    } else {
        if (n * wslotsr > BIGBUFSIZ) {
            n = BIGBUFSIZ / wslotsr - 1;
            printf("adjusted to %d for %d window slots\n", n, wslotsr);
        }
        spsiz = static_cast<int16>(n);
        spsizf = 1;
    }
    if (cmdlvl == 0) {
        if (n > 94) printf("Extended-length packets requested.\n");
        if (!network && n > 999 && speed <= 0)
            printf("Make sure your timeout interval is long enough for %d-byte packets.\n", n);
        if (bctr < 2) printf("Remember to SET BLOCK 2 or 3 for long packets.\n");
    }
    return done();
}

// SEND (outbound packets) and RECEIVE (inbound): the receive global first.
int setsr(int xx, int rmsflg) {
    const bool rcv = xx == XYRECV;
    int x = rmsflg ? cmkey(rsrtab, len(rsrtab), "Parameter for inbound packets", "", xxstring)
                   : cmkey(srtab, len(srtab),
                           rcv ? "Parameter for inbound packets" : "Parameter for outbound packets",
                           "", xxstring);
    if (x < 0) return x;
    int n = 0, y;
    int16 v = 0;
    switch (x) {
    case XYEOL:
        y = cmnum("Decimal ASCII code for packet terminator", "13", 10, &n, xxstring);
        y = setcc(rcv ? &eol : &seol, n, y);
        break;
    case XYMARK:
        y = cmnum("Code for packet-start character", "1", 10, &n, xxstring);
        y = setcc(rcv ? &stchr : &mystch, n, y);
        break;
    case XYNPAD:
        y = cmnum("How many padding characters for inbound packets", "0", 10, &n, xxstring);
        y = setnum(rcv ? &mypadn : &npad, n, y, 94);
        break;
    case XYPADC:
        y = cmnum("Decimal ASCII code for inbound pad character", "0", 10, &n, xxstring);
        y = setcc(rcv ? &mypadc : &padch, n, y);
        break;
    case XYTIMO:
        y = cmnum("Interpacket timeout interval", "5", 10, &n, xxstring);
        if ((y = setnum(&v, n, y, 94)) < 0) return y;
        if (!rcv) {
            rtimo = v;
        } else if (rmsflg) {
            return remgen("402", v);
        } else {
            timef = 1;
            timint = v;
        }
        break;
    case XYLEN:
        y = cmnum("Maximum number of characters in a packet", "90", 10, &n, xxstring);
        if ((y = setnum(&v, n, y, 2048)) < 0) return y;
        return setlen(xx, rmsflg, v);
    default: return -2;
    }
    success = ok(y);
    return y;
}

int setinput() {
    int x = cmkey(inptab, len(inptab), "", "", xxstring);
    if (x < 0) return x;
    int n = 0, y;
    switch (x) {
    case IN_DEF:
        y = cmnum("Positive number", "", 10, &n, xxstring);
        success = ok(y = setnum(&indef, n, y, 94));
        return y;
    case IN_TIM:
        if ((y = keycfm(intimt, "", "")) < 0) return y;
        intime = static_cast<int16>(y);
        return done();
    case IN_CAS:
        if ((y = keycfm(incast, "", "")) < 0) return y;
        incase = static_cast<int16>(y);
        return done();
    case IN_ECH:
        success = ok(y = seton(&inecho));
        return y;
    default: return -2;
    }
}

int setlang() {
    int y = keycfm(lngtab, "", "ascii");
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

// SET FLOW-CONTROL ODSR (2), IDSR (3), OCTS (4): on/off into that switch,
// which the next ttpkt or ttvt applies; seton's result, -2 for another y.
int sethand(int y) {
    switch (y) {
    case 2: return seton(&odsr);
    case 3: return seton(&idsr);
    case 4: return seton(&octs);
    default: return -2;
    }
}

} // namespace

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
    debug(F111, "set line ", ttname, local);
    success = 1;
    return 1;
}

namespace {

int setline() {
    char *s = nullptr;
    int y = cmtxt("Device name", dftty, &s, xxstring);
    if (y < 0) return y;
    char name[sizeof ttname];
    copystr(name, s);
    if (ttnewport(name)) return 1;
    perror("Sorry, can't open connection");
    return 0;
}

int setspeed() {
    if (network) {
        if (int y = refuse(); y < 0) return y;
        printf("\n?Speed cannot be set for network connections\n");
        success = 0;
        return 0;
    }
    char hlp[sizeof ttname + 16];
    std::snprintf(hlp, sizeof hlp, "Baud rate for %s", ttname);
    int y = keycfm(spdtab, hlp, "");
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

// SET TAKE and SET MACRO: echo or error, then on/off.
int setecho(int16 *echo, int16 *error) {
    int x = cmkey(taktab, len(taktab), "", "", xxstring);
    if (x < 0) return x;
    int y = seton(x == 0 ? echo : error);
    success = ok(y);
    return y;
}

int setcount() {
    char *s = nullptr;
    int y = cmfld("Positive number, numeric variable, or 'argc'", "", &s, xxstring);
    if (y < 0) return y;
    int x;
    if (xxstrcmp(s, "argc") == 0)
        x = maclvl >= 0 ? macargc[maclvl] : 0;
    else if (chknum(s))  // digits only: never negative
        x = static_cast<int>(std::min(std::strtol(s, nullptr, 10), 100000L));
    else
        return -2;
    debug(F101, "XYCOUN: y", "", x);
    success = ok(y = setnum(&count[cmdlvl], x, y, 10000));
    return y;
}

int setwindow(int rmsflg) {
    int n = 0;
    int y = cmnum("Number of sliding-window slots, 1 to 31", "1", 10, &n, xxstring);
    if (y >= 0 && n < 1) n = 1;
    if ((y = setnum(&wslotsr, n, y, 31)) < 0) return y;
    if (rmsflg) return remgen("406", wslotsr);
    swcapr = static_cast<int16>(wslotsr > 1);
    if (wslotsr > 1 && urpsiz * wslotsr > BIGBUFSIZ) {
        urpsiz = static_cast<int16>(BIGBUFSIZ / wslotsr - 1);
        printf("Adjusting receive packet size to %d for %d window slots\n", urpsiz, wslotsr);
    }
    return done();
}

int setterm() {
    int x = cmkey(trmtab, len(trmtab), "", "bytesize", xxstring);
    if (x < 0) return x;
    int y, z;
    if (x == 0) {
        if ((y = bytesize("bytesize for terminal connection", &z)) < 0) return y;
        cmask = static_cast<int16>(z == 7 ? 127 : 255);
        return done();
    }
    if ((y = keycfm(ttyptab, "", "vt100")) < 0) return y;
    // SEAM: entering Tektronix mode also initialises its screen once the
    // Tektronix emulator exists; until then only the mode is stored.
    Term_mode = static_cast<int16>(y == 2 ? 1 : 0);
    return done();
}

int setxfer(int rmsflg) {
    int y = cmkey(tstab, len(tstab), "", "normal", xxstring);
    if (y < 0) return y;
    if ((y = keycfm(tcstab, "", "ascii")) < 0) return y;
    if (rmsflg) {
        const char *d = "";
        for (const csinfo &t : tcsinfo)
            if (t.code == y) {
                d = t.designator;
                break;
            }
        return remgen("405", d);
    }
    tslevel = 1;
    tcharset = static_cast<int16>(y);
    return done();
}

} // namespace

constexpr keytab prmtab[] = {
    {"attributes", XYATTR, 0},
    {"baud", XYSPEE, CM_INV},
    {"block-check", XYBCHK, 0},
    {"count", XYCOUN, 0},
    {"debug", XYDEBU, CM_INV},
    {"delay", XYDELA, 0},
    {"duplex", XYDUPL, 0},
    {"end-of-packet", XYEOL, CM_INV},
    {"escape-character", XYESC, 0},
    {"file", XYFILE, 0},
    {"flow-control", XYFLOW, 0},
    {"handshake", XYHAND, 0},
    {"incomplete", XYIFD, 0},
    {"input", XYINPU, 0},
    {"l", XYLINE, CM_INV},
    {"language", XYLANG, 0},
    {"line", XYLINE, 0},
    {"macro", XYMACR, 0},
    {"modem-dialer", XYMODM, 0},
    {"packet-length", XYLEN, CM_INV},
    {"pad-character", XYPADC, CM_INV},
    {"padding", XYNPAD, CM_INV},
    {"parity", XYPARI, 0},
    {"port", XYLINE, CM_INV},
    {"prompt", XYPROM, 0},
    {"receive", XYRECV, 0},
    {"retry", XYRETR, 0},
    {"send", XYSEND, 0},
    {"server", XYSERV, 0},
    {"speed", XYSPEE, 0},
    {"start-of-packet", XYMARK, CM_INV},
    {"take", XYTAKE, 0},
    {"terminal", XYTERM, 0},
    {"timeout", XYTIMO, CM_INV},
    {"transfer", XYXFER, 0},
    {"unknown-character-set", XYUNCS, 0},
    {"window", XYWIND, 0},
};
static_assert(std::size(prmtab) == 37 && sorted(prmtab));
const int nprm = len(prmtab);

constexpr keytab rmstab[] = {
    {"attributes", XYATTR, 0}, {"block-check", XYBCHK, 0}, {"file", XYFILE, 0},
    {"incomplete", XYIFD, 0},  {"receive", XYRECV, 0},     {"retry", XYRETR, 0},
    {"server", XYSERV, 0},     {"transfer", XYXFER, 0},    {"window", XYWIND, 0},
};
static_assert(sorted(rmstab));
const int nrms = len(rmstab);

constexpr keytab mdmtab[] = {
    {"att7300", 15, 0},     {"attdtdm", 1, 0},         {"attmodem", 2, 0},
    {"cermetek", 3, 0},     {"concord", 14, 0},        {"df03-ac", 4, 0},
    {"df100-series", 5, 0}, {"df200-series", 6, 0},    {"direct", 0, 0},
    {"gendatacomm", 7, 0},  {"hayes", 8, 0},           {"microcom", 17, 0},
    {"none", 0, 0},         {"penril", 9, 0},          {"racalvadic", 10, 0},
    {"rolm", 16, 0},        {"unknown", 11, 0},        {"usrobotics-212a", 12, 0},
    {"ventel", 13, 0},
};
static_assert(std::size(mdmtab) == 19 && sorted(mdmtab));
const int nmdm = len(mdmtab);

int seton(int16 *p) {
    int y = keycfm(onoff, "", "on");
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
    return -2;
}
} // namespace

int setnum(int16 *p, int x, int y, int max) {
    debug(F101, "setnum", "", y);
    if (y < 0) return y;
    if (x > max) {
        printf("\n?Sorry, %d is the maximum\n", max);
        return -2;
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
        return -2;
    }
    if ((y = cmcfm()) < 0) return y;
    *p = static_cast<T>(x);
    return 1;
}
} // namespace

int setcc(int16 *p, int x, int y) { return setccx(p, x, y); }
int setcc(CHAR *p, int x, int y) { return setccx(p, x, y); }

int doprm(int xx, int rmsflg) {
    int x = 0, y;
    switch (xx) {
    case XYEOL: case XYLEN: case XYMARK: case XYNPAD: case XYPADC: case XYTIMO:
        if ((y = refuse()) < 0) return y;
        printf("...Use 'set send' or 'set receive' instead.\n");
        printf("Type 'help set send' or 'help set receive' for more info.\n");
        return 0;

    case XYATTR:
        if (rmsflg) {
            if ((y = keycfm(onoff, "", "on")) < 0) return y;
            return remgen("132", y ? "1" : "0");
        }
        if ((y = seton(&atcapr)) < 0) return y;
        return done();

    case XYBCHK:
        if ((y = keycfm(blktab, "", "1")) < 0) return y;
        if (rmsflg) return remgen("400", y);
        bctr = static_cast<int16>(y);
        return done();

    case XYCOUN: return setcount();

    case XYDEBU:
        success = ok(y = seton(&deblog));
        return y;

    case XYDELA:
        y = cmnum("Number of seconds before starting to send", "5", 10, &x, xxstring);
        debug(F101, "XYDELA: y", "", y);
        success = ok(y = setnum(&delay, x, y, 94));
        return y;

    case XYDUPL:
        if ((y = keycfm(dpxtab, "", "full")) < 0) return y;
        duplex = static_cast<int16>(y);
        return done();

    case XYESC:
        y = cmnum("Decimal ASCII code for escape character", "", 10, &x, xxstring);
        success = ok(y = setcc(&escape, x, y));
        return y;

    case XYFILE: return setfile(rmsflg);

    case XYFLOW:
        if ((y = cmkey(flotab, len(flotab), "", "xon/xoff", xxstring)) < 0) return y;
        if (y >= 2) {
            success = ok(y = sethand(y));
            return y;
        }
        if ((x = cmcfm()) < 0) return x;
        flow = static_cast<int16>(y);
        return done();

    case XYHAND:
        if ((y = keycfm(hshtab, "", "none")) < 0) return y;
        turnch = static_cast<int16>(y);
        turn = static_cast<int16>(y <= 87);
        return done();

    case XYIFD:
        if ((y = keycfm(ifdtab, "", "discard")) < 0) return y;
        if (rmsflg) return remgen("310", y ? "1" : "0");
        keep = static_cast<int16>(y);
        return done();

    case XYINPU: return setinput();
    case XYLANG: return setlang();
    case XYLINE: return setline();
    case XYMACR: return setecho(&mecho, &merror);

    case XYMODM:
        if ((y = keycfm(mdmtab, "type of modem, direct means none", "direct")) < 0) return y;
        mdmtyp = static_cast<int16>(y);
        return done();

    case XYPARI:
        if ((y = keycfm(partab, "", "none")) < 0) return y;
        parity = static_cast<int16>(y);
        ebqflg = static_cast<int16>(y != 0);
        return done();

    case XYPROM: {
        char *s = nullptr;
        if ((y = cmtxt("Program's command prompt", "Pellux>", &s, xxstring)) < 0) return y;
        cmsetp(s);
        return done();
    }

    case XYRECV:
    case XYSEND: return setsr(xx, rmsflg);

    case XYRETR:
        y = cmnum("Maximum retries per packet", "10", 10, &x, xxstring);
        if ((y = setnum(&maxtry, x, y, 94)) < 0) return y;
        if (rmsflg) return remgen("403", maxtry);
        return done();

    case XYSERV:
        if ((y = cmkey(srvtab, len(srvtab), "", "", xxstring)) < 0) return y;
        if ((y = cmnum("interval for server NAKs, 0 = none", "30", 10, &x, xxstring)) < 0)
            return y;
        if (x < 0) {
            printf("\n?Specify a positive number, or 0 for no server NAKs\n");
            return -2;
        }
        if ((y = cmcfm()) < 0) return y;
        if (rmsflg) return remgen("404", x);
        srvtim = static_cast<int16>(x);
        return done();

    case XYSPEE: return setspeed();
    case XYTAKE: return setecho(&techo, &terror);
    case XYTERM: return setterm();
    case XYXFER: return setxfer(rmsflg);

    case XYUNCS:
        if ((y = keycfm(ifdtab, "", "discard")) < 0) return y;
        unkcs = static_cast<int16>(y);
        return done();

    case XYWIND: return setwindow(rmsflg);

    default:
        printf("?Unknown parameter - %d\n", xx);
        return -2;
    }
}

} // namespace plx
