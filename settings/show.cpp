// SHOW and STATISTICS.  The layouts line up with the columns users and
// their scripts read, so the formats are kept exactly.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "parser/parser.h"
#include "protocol/charset.h"
#include "protocol/params.h"
#include "protocol/settings.h"
#include "settings/setcmd.h"
#include "system/console.h"
#include "system/devlist.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"
#include "system/output.h"
#include "system/version.h"

namespace plx {

namespace {

// clang-format off
enum : int {
    SHPAR = 0, SHVER = 1, SHCOM = 2, SHPRO = 3, SHFIL = 4, SHLNG = 5, SHCOU = 6, SHMAC = 7,
    SHKEY = 8, SHSCR = 9, SHSPD = 10, SHSTA = 11, SHSER = 12, SHTRM = 13,
    SHLIN = 14,
};
// clang-format on

// Version texts of the modules that keep none of their own.
constexpr const char *modvers[] = {
    "Protocol engine 1.0",
    "Protocol functions 1.0",
    "User interface 1.0",
    "Command parser 1.0",
};
// Kept apart from modvers because shover prints the ckxv and ckzv lines between the two groups.
constexpr const char *modvers2[] = {
    "Connect mode 1.0",
    "Script interpreter 1.0",
    "Modem dialer 1.0",
};

// Looks at the first character, so f must not be null; an empty name means no file is set.
const char *logname(const char *f) { return *f ? f : "none"; }

// The rows of what the screens show: their labels, variables and values.
const param &row(int code) { return *setparam(code); }
// The lookup result is dereferenced unchecked, here and in the one-argument form, so pass only
// codes that have a row in the parameter tables.
const param &row(int fam, int code) { return *subparam(fam, code); }

// The keyword SET takes for the row's value now; a value no keyword has
// shows as its number.
const char *valkw(const param &p) {
    // kwof gives null when no keyword matches. The number then goes into one static buffer that
    // the next such call overwrites, so use or copy the result before calling again. Twelve bytes
    // hold "-2147483648" and its terminator.
    if (const char *k = kwof(p.vals, p.var.get())) return k;
    static char n[12];
    std::snprintf(n, sizeof n, "%d", p.var.get());
    return n;
}

// A label and the keyword of its value, the way the script settings show:
// "On", "Observe".
void showcap(const param &p) {
    // Works on a copy, since valkw may hand back the keyword table's own text. Only a lower-case
    // first letter is changed: "on" becomes "On", while a number stays as it is.
    char v[24];
    copystr(v, valkw(p));
    if (*v >= 'a' && *v <= 'z') *v = static_cast<char>(*v - 'a' + 'A');
    printf(" %-16s%s\n", p.label, v);
}

const char *tcsname(int code) {
    // Matches the code field, not the position in the table, so a code without an entry gives
    // "unknown" rather than a read outside the array.
    for (const csinfo &t : tcsinfo)
        if (t.code == code) return t.name;
    return "unknown";
}

// Prints no newline of its own at the start, so the caller must already be on a fresh line; the
// last line it prints is ended.
void shoparc() {
    printf("Communications Parameters:");
    if (network) {
        printf(" Host: %s", ttname);
    } else {
        printf(" %s %s, %s ", row(XYLINE).label, ttname, row(XYSPEE).label);
        // A negative speed stands for one that could not be determined.
        if (speed < 0)
            printf("unknown");
        else
            printf("%ld", static_cast<long>(speed));
    }
    printf(", mode: %s", local ? "local" : "remote");
    if (!network) {
        const param &m = row(XYMODM);
        printf(", %s %s", m.label, valkw(m));
    }
    // Any nonzero parity takes the eighth bit of each byte, which leaves 7 for data.
    printf("\n Bits: %d", parity ? 7 : 8);
    const param &par = row(XYPARI);
    // Calls kwof directly instead of valkw, so that a parity without a keyword is marked invalid
    // and not shown as a bare number.
    if (const char *k = kwof(par.vals, parity))
        printf(", %s %s", par.label, k);
    else
        printf(", %s invalid - %d", par.label, parity);
    printf(", %s %s, ", row(XYDUPL).label, valkw(row(XYDUPL)));
    // The handshake switches share the keyword table but are no flow value.
    printf("%s ", row(XYFLOW).label);
    if (flow == 1 || flow == 0)
        printf("%s", valkw(row(XYFLOW)));
    else
        printf("%d", flow);
    printf(", %s ", row(XYHAND).label);
    // turn tells whether a handshake is in use, turnch which character it is. The character is
    // shown as its decimal code, so a carriage return appears as 13.
    if (turn)
        printf("%d\n", turnch);
    else
        printf("none\n");
    printf("%s %d bits\n", row(XYTERM, TM_BYTE).label, cmask == 127 ? 7 : 8);
}

// A SEND/RECEIVE row of the protocol screen: label, send value, receive value.
void sendrecv(int code) {
    // In the XYSEND family one row carries both directions: svar is the send value and var the
    // receive value. The line is left open for the caller to add a right-hand column and the
    // newline.
    const param &p = row(XYSEND, code);
    printf(" %-14s%11d%9d", p.label, p.svar.get(), p.var.get());
}

// A number in the right-hand column of the protocol screen.
void right(const param &p) { printf("        %-12s %6d\n", p.label, p.var.get()); }

void shoparp() {
    const param &to = row(XYSEND, XYTIMO), &len = row(XYSEND, XYLEN);
    const param &srv = row(XYSERV, SV_TIMO), &win = row(XYWIND);
    printf("\nProtocol Parameters:   Send    Receive");
    if (*to.fix || *len.sfix) printf("    (* = override)");
    printf("\n");
    sendrecv(XYTIMO);
    printf("%s", *to.fix ? "*" : " ");
    printf("       %s%4d\n", srv.label, srv.var.get());
    printf("\n");
    sendrecv(XYNPAD);
    right(row(XYBCHK));
    sendrecv(XYPADC);
    right(row(XYDELA));
    sendrecv(XYMARK);
    right(row(XYRETR));
    sendrecv(XYEOL);
    if (ebqflg) printf("        8th-Bit Prefix: '%c'", ebq);
    printf("\n %-14s%11d", len.label, len.svar.get());
    printf("%s", *len.sfix ? "*" : " ");
    printf("%8d", len.var.get());
    if (len.var.get() > MAXNPKT)
        printf(" (%d)", MAXNPKT);
    else
        printf("     ");
    if (rptflg) printf("   Repeat Prefix:  '%c'", rptq);
    printf("\n Length Limit: %11d%9d", maxsps, maxrps);
    printf("        %s%12d%4d\n", win.label, win.var.get(), wslotsn);
    const param &xb = row(XYEXTN, XE_BUF), &xc = row(XYEXTN, XE_CRC), &xu = row(XYEXTN, XE_CTL);
    const param &xs = row(XYEXTN, XE_STR);
    printf("\n %s %s, %s %s, %s %s\n", xb.label, valkw(xb), xc.label, valkw(xc), xu.label,
           valkw(xu));
    printf(" %s %s\n", xs.label, valkw(xs));
}

void shocharset() {
    // An fcharset outside the table falls back to entry 0, which keeps the index within bounds.
    const csinfo &f = fcsinfo[fcharset >= 0 && fcharset < nfilc ? fcharset : 0];
    printf("\n%s %s (", row(XYFILE, XYFILC).label, f.name);
    printf("%s", f.size == 128 ? "7-bit)" : "8-bit)");
    printf("\n%s ", row(XYXFER, XF_CSET).label);
    if (tslevel == 2)
        printf("(international)");
    else
        printf("%s", tcsname(tcharset));
}

// A file setting of the file screen: its label and the keyword of its value.
void filerow(int code) {
    // Starts with a newline and ends without one, so shoparf can put a log file name to the right
    // of each setting.
    const param &p = row(XYFILE, code);
    printf("\n %-14s%-12s", p.label, valkw(p));
}

void shoparf() {
    const param &attr = row(XYATTR);
    printf("\nFile parameters:              %-18s%s", attr.label, valkw(attr));
    filerow(XYFILN);
    printf("   Debugging Log:    %s", logname(debfil));
    filerow(XYFILT);
    printf("   Packet Log:       %s", logname(pktfil));
    filerow(XYFILW);
    printf("   Session Log:      %s", logname(sesfil));
    filerow(XYFILD);
    printf("   Transaction Log:  %s", logname(trafil));
    if (binary)
        printf("\n");
    else
        shocharset();
    const param &disp = row(XYXFER, XF_DISP);
    printf("\n%s %s", disp.label, valkw(disp));
    printf("\nFile Byte Size: %d", fmask == 127 ? 7 : 8);
    const param &ifd = row(XYIFD);
    printf(", %s %s", ifd.label, valkw(ifd));
    printf(", Init file: %s", logname(pelluxrc));
    printf("\n");
}

void shoparl() {
    printf("\nAvailable Languages:\n");
    for (const langinfo &l : langs) printf(" %s\n", l.description);
    printf("\n%s %s\n", row(XYLANG).label,
           langs[language >= 0 && language < nlangs ? language : 0].description);
    shocharset();
    printf("\n\n");
}

void shopar() {
    // The system description runs over several lines: the communications
    // parameters begin a line of their own after it.
    printf("\n%s,%s\n", versio, ckxsys);
    // shoparc must start on a fresh line, whereas shoparp and shoparf bring their own leading
    // newline.
    shoparc();
    shoparp();
    shoparf();
}

void shover() {
    printf("\nVersions:\n %s\n Numeric: %ld\n", versio, static_cast<long>(vernum));
    for (const char *v : modvers) printf(" %s\n", v);
    // The format has no space after "for", so any separation has to come from the start of ckxsys.
    printf(" %s for%s\n", ckxv, ckxsys);
    printf(" %s for%s\n", ckzv, ckxsys);
    for (const char *v : modvers2) printf(" %s\n", v);
    printf("\n");
}

// A macro may have a null value, and a null pointer must not reach printf's %s.
const char *nz(const char *s) { return s ? s : ""; }

int shomac() {
    char *s = nullptr;
    // The name is optional: cm_empty is let through and means list everything, while other
    // negative results go back to the caller. The text is copied out before cmcfm parses further,
    // so it does not depend on what s points to afterwards.
    int y = cmfld("Macro name, variable name, or carriage return", "", &s, nullptr);
    if (y < 0 && y != cm_empty) return y;
    char name[ATMBL + 4] = "";
    if (y != cm_empty) copystr(name, s);
    if ((y = cmcfm()) < 0) return y;
    // A name starting with a backslash or % is a variable, not a macro; it gets the full listing
    // below, which includes the variables.
    if (*name && *name != '\\' && *name != '%') {
        const std::size_t n = std::strlen(name);
        lower(name);
        // A result of 0 or more is an index into mactab. On -2, an ambiguous abbreviation, each
        // macro starting with the typed letters is listed: "di" would show both "dial" and "disc".
        // strncmp minds case, hence the lowering first.
        switch (int x = mlook(mactab, name, nmac)) {
        case -1:
        case -3: printf("%s - not found\n", name); break;
        case -2:
            for (int i = 0; i < nmac; i++)
                if (std::strncmp(mactab[i].kwd, name, n) == 0)
                    printf(" %s = %s\n", mactab[i].kwd, nz(mactab[i].val));
            break;
        default: printf(" %s = %s\n", mactab[x].kwd, nz(mactab[x].val)); break;
        }
        success = 1;
        return 0;
    }
    printf("Macros:\n");
    for (int i = 0; i < nmac; i++) printf(" %s = %s\n", mactab[i].kwd, nz(mactab[i].val));
    bool head = false;
    // Covers the printable codes from "!" to "}". The heading waits for the first variable that is
    // set, so no empty section appears.
    for (int c = 33; c <= 125; c++) {
        if (!g_var[c]) continue;
        if (!head) printf("Global variables:\n");
        head = true;
        printf(" %%%c = %s\n", c, g_var[c]);
    }
    // A negative maclvl means no macro is running, and it must not be used as an index into m_arg.
    if (maclvl >= 0) {
        printf("Macro arguments at level %d\n", maclvl);
        for (int i = 0; i < MAXARGS; i++)
            if (m_arg[maclvl][i]) printf("%%%d = %s\n", i, m_arg[maclvl][i]);
    }
    success = 1;
    return 1;
}

void shoscr() {
    for (int fam : {XYTAKE, XYMACR, XYINPU}) {
        // Each of these families needs a sub table, as sub is dereferenced unchecked. Rows without
        // a label are left off the screen.
        const family &f = *row(fam).sub;
        for (int i = 0; i < f.n; i++)
            if (f.rows[i].label) showcap(f.rows[i]);
    }
}

void shoser() {
    // Inside this function the struct hides the row() lookup. Each name is itself a printf format
    // and must hold exactly one %s for the status.
    struct row {
        const char *name;
        const int16 *flag;
    };
    // clang-format off
    const row rows[] = {
        {" GET                %s\n", &en_get}, {" SEND               %s\n", &en_sen},
        {" REMOTE CD/CWD      %s\n", &en_cwd}, {" REMOTE DIRECTORY   %s\n", &en_dir},
        {" REMOTE HOST        %s\n", &en_hos}, {" REMOTE SET         %s\n", &en_set},
        {" REMOTE SPACE       %s\n", &en_spa}, {" REMOTE TYPE        %s\n", &en_typ},
        {" REMOTE WHO         %s\n", &en_who},
    };
    // clang-format on
    printf("Function           Status:\n");
    for (const row &r : rows) printf(r.name, *r.flag ? "enabled" : "disabled");
    printf("Server Timeout: %d\n\n", srvtim);
}

// The serial devices present, with what the system says of each.
void sholines() {
    ttdev d[TTDEVMAX];
    const int n = ttdevices(d, TTDEVMAX);
    printf("\nSerial lines:\n");
    if (n == 0) printf(" none found\n");
    for (int i = 0; i < n; i++) {
        printf(" %s\n", d[i].name);
        if (d[i].help[0]) printf("     %s\n", d[i].help);
        if (d[i].pid) printf("     in use by process %d\n", d[i].pid);
    }
    printf("Reconnect in CONNECT: %s\n\n", ttreconn ? "on" : "off");
}

}  // namespace

// clang-format off
constexpr keytab shotab[] = {
    {"communications", SHCOM, 0}, {"count", SHCOU, 0},      {"file", SHFIL, 0},
    {"key", SHKEY, CM_INV},       {"languages", SHLNG, 0},
    {"lines", SHLIN, 0},
    {"macros", SHMAC, 0},
    {"parameters", SHPAR, CM_INV}, {"protocol", SHPRO, 0},  {"scripts", SHSCR, 0},
    {"server", SHSER, 0},         {"speed", SHSPD, CM_INV}, {"status", SHSTA, 0},
    {"terminal", SHTRM, 0},       {"versions", SHVER, 0},
};
// clang-format on
static_assert(sorted(shotab));
// The extern declaration in the header gives this const external linkage; without it other sources
// could not link to the count.
const int nsho = static_cast<int>(std::size(shotab));

int doshow(int x) {
    if (x == SHMAC) return shomac();
    if (int y = cmcfm(); y < 0) return y;
    switch (x) {
    case SHPAR: shopar(); break;
    case SHVER: shover(); break;
    case SHCOM:
        printf("\n");
        shoparc();
        printf("\n");
        break;
    case SHPRO:
        shoparp();
        printf("\n");
        break;
    case SHFIL:
        shoparf();
        printf("\n");
        break;
    case SHLNG: shoparl(); break;
    case SHCOU: printf(" %d\n", count[cmdlvl]); break;
    case SHKEY: {
        printf(" Press key: ");
        int c = coninc(0);
        printf("\\%d\n", c & 0xff);
        break;
    }
    case SHSCR: shoscr(); break;
    case SHSPD: {
        const int32 s = ttgspd();
        if (s < 0)
            printf("%s, speed unknown\n", ttname);
        else
            printf("%s, estimated speed: %ld\n", ttname, static_cast<long>(s));
        break;
    }
    case SHSTA: printf(success ? " SUCCESS\n" : " FAILURE\n"); break;
    case SHLIN: sholines(); break;
    case SHSER: shoser(); break;
    case SHTRM:
        printf("%s %d bits\n", row(XYTERM, TM_BYTE).label, cmask == 127 ? 7 : 8);
        printf("%s %s\n", row(XYTERM, TM_TYPE).label, Term_mode == 1 ? "tek4014" : "vt100");
        printf("%s %s\n", row(XYTERM, TM_CSET).label, valkw(row(XYTERM, TM_CSET)));
        break;
    default: printf("?Unknown SHOW item - %d\n", x); return cm_invalid;
    }
    success = 1;
    return 1;
}

int dostat() {
    printf("\nMost recent transaction --\n");
    printf(" files: %ld\n", static_cast<long>(filcnt));
    printf(" total file characters  : %ld\n", static_cast<long>(tfc));
    printf(" communication line in  : %ld\n", static_cast<long>(tlci));
    printf(" communication line out : %ld\n", static_cast<long>(tlco));
    printf(" packets sent           : %ld\n", static_cast<long>(spackets));
    printf(" packets received       : %ld\n", static_cast<long>(rpackets));
    printf(" damaged packets rec'd  : %ld\n", static_cast<long>(crunched));
    printf(" timeouts               : %ld\n", static_cast<long>(timeouts));
    printf(" retransmissions        : %ld\n", static_cast<long>(retrans));
    printf(" window slots used      : %d\n", wmax);
    printf(" elapsed time           : %d sec\n", tsecs);
    // Without a file there is no transfer to describe, so the rate, packet length and encoding
    // lines are left out.
    if (filcnt < 1) {
        printf("\n");
        return 1;
    }
    // A rate from a second or more of transfer, figured to the millisecond:
    // a fraction of a second is never counted as a whole one.  Efficiency
    // needs a line whose speed is real.
    if (tmsecs >= 1000) {
        // Widened before multiplying, because the product would pass 32 bits once tfc exceeds
        // 2,147,483. For example, 30000 characters in 2500 ms give 12000 cps.
        const long rate = static_cast<long>(static_cast<long long>(tfc) * 1000 / tmsecs);
        printf(" effective data rate    : %ld cps\n", rate);
        // Counts ten line bits per character. The integer division comes before the times ten, so
        // the figure moves in steps of 10: 900 cps at 9600 gives 90000 / 9600 = 9, shown as 90 %.
        // The test on tspeed also prevents a division by zero.
        if (tspeed > 0) printf(" efficiency             : %ld %%\n", (rate * 100 / tspeed) * 10);
    }
    printf(" packet length          : %d (send), %d (receive)\n", spsiz, urpsiz);
    printf(" block check type used  : %d\n", bctu);
    printf(" compression            : ");
    if (rptflg)
        printf("yes [%c] (%d)\n", rptq, rptn);
    else
        printf("no\n");
    printf(" 8th bit prefixing      : ");
    if (ebqflg)
        printf("yes [%c]\n", ebq);
    else
        printf("no\n\n");
    return 1;
}

}  // namespace plx
