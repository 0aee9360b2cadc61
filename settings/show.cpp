// SHOW and STATISTICS.  The layouts line up with the columns users and
// their scripts read, so the formats are kept exactly.
#include <cstring>
#include <iterator>

#include "parser/parser.h"
#include "protocol/charset.h"
#include "protocol/settings.h"
#include "system/log.h"
#include "settings/setcmd.h"
#include "system/console.h"
#include "system/files.h"
#include "system/line.h"
#include "system/output.h"
#include "system/version.h"

namespace plx {

namespace {

enum : int {
    SHPAR = 0, SHVER = 1, SHCOM = 2, SHPRO = 3, SHFIL = 4, SHLNG = 5, SHCOU = 6, SHMAC = 7,
    SHKEY = 8, SHSCR = 9, SHSPD = 10, SHSTA = 11, SHSER = 12,
};

// Version texts of the modules that keep none of their own.
constexpr const char *modvers[] = {
    "Protocol engine 1.0",
    "Protocol functions 1.0",
    "User interface 1.0",
    "Command parser 1.0",
};
constexpr const char *modvers2[] = {
    "Connect mode 1.0",
    "Script interpreter 1.0",
    "Modem dialer 1.0",
};

const char *onf(int x) { return x ? "on" : "off"; }
const char *Onf(int x) { return x ? "On" : "Off"; }
const char *logname(const char *f) { return *f ? f : "none"; }

// The first keyword of the modem table with this type.
const char *mdmname(int t) {
    for (int i = 0; i < nmdm; i++)
        if (mdmtab[i].kwval == t) return mdmtab[i].kwd;
    return nullptr;
}

const char *tcsname(int code) {
    for (const csinfo &t : tcsinfo)
        if (t.code == code) return t.name;
    return "unknown";
}

void shoparc() {
    printf("Communications Parameters:");
    if (network) {
        printf(" Host: %s", ttname);
    } else {
        printf(" Line: %s, speed: ", ttname);
        if (speed < 0)
            printf("unknown");
        else
            printf("%ld", static_cast<long>(speed));
    }
    printf(", mode: %s", local ? "local" : "remote");
    if (!network) {
        if (const char *m = mdmname(mdmtyp))
            printf(", modem-dialer: %s", m);
        else
            printf(", modem-dialer: %d", mdmtyp);
    }
    printf("\n Bits: %d", parity ? 7 : 8);
    printf(", parity: ");
    switch (parity) {
    case 0: printf("none"); break;
    case 'e': printf("even"); break;
    case 'o': printf("odd"); break;
    case 'm': printf("mark"); break;
    case 's': printf("space"); break;
    default: printf("invalid - %d", parity); break;
    }
    printf(", duplex: %s", duplex ? "half, " : "full, ");
    printf("flow: ");
    if (flow == 1)
        printf("xon/xoff");
    else if (flow == 0)
        printf("none");
    else
        printf("%d", flow);
    printf(", handshake: ");
    if (turn)
        printf("%d\n", turnch);
    else
        printf("none\n");
    printf("Terminal emulation: %d bits\n", cmask == 127 ? 7 : 8);
}

void shoparp() {
    printf("\nProtocol Parameters:   Send    Receive");
    if (timef || spsizf) printf("    (* = override)");
    printf("\n Timeout:      %11d%9d", rtimo, timint);
    printf("%s", timef ? "*" : " ");
    printf("       Server timeout:%4d\n", srvtim);
    printf("\n Padding:      %11d%9d", npad, mypadn);
    printf("        Block Check: %6d\n", bctr);
    printf(" Pad Character:%11d%9d", padch, mypadc);
    printf("        Delay:       %6d\n", delay);
    printf(" Packet Start: %11d%9d", mystch, stchr);
    printf("        Max Retries: %6d\n", maxtry);
    printf(" Packet End:   %11d%9d", seol, eol);
    if (ebqflg) printf("        8th-Bit Prefix: '%c'", ebq);
    printf("\n Packet Length:%11d", spsiz);
    printf("%s", spsizf ? "*" : " ");
    printf("%8d", urpsiz);
    printf("%s", urpsiz > 94 ? " (94)" : "     ");
    if (rptflg) printf("   Repeat Prefix:  '%c'", rptq);
    printf("\n Length Limit: %11d%9d", maxsps, maxrps);
    printf("        Window:%12d%4d\n", wslotsr, wslotsn);
}

void shocharset() {
    const csinfo &f = fcsinfo[fcharset >= 0 && fcharset < nfilc ? fcharset : 0];
    printf("\nFile Character-Set: %s (", f.name);
    printf("%s", f.size == 128 ? "7-bit)" : "8-bit)");
    printf("\nTransfer Character Set");
    if (tslevel == 2)
        printf(": (international)");
    else
        printf(": %s", tcsname(tcharset));
}

void shoparf() {
    printf("\nFile parameters:              Attributes:       %s", onf(atcapr));
    printf("\n File Names:   %-12s", fncnv ? "converted" : "literal");
    printf("   Debugging Log:    %s", logname(debfil));
    printf("\n File Type:    %-12s", binary ? "binary" : "text");
    printf("   Packet Log:       %s", logname(pktfil));
    printf("\n File Warning: %-12s", onf(warn));
    printf("   Session Log:      %s", logname(sesfil));
    printf("\n File Display: %-12s", onf(!quiet));
    printf("   Transaction Log:  %s", logname(trafil));
    if (binary)
        printf("\n");
    else
        shocharset();
    printf("\nFile Byte Size: %d", fmask == 127 ? 7 : 8);
    printf(", Incomplete File Disposition: %s", keep ? "keep" : "discard");
    printf(", Init file: %s", pelluxrc);
    printf("\n");
}

void shoparl() {
    printf("\nAvailable Languages:\n");
    for (const langinfo &l : langs) printf(" %s\n", l.description);
    printf("\nCurrent Language: %s\n",
           langs[language >= 0 && language < nlangs ? language : 0].description);
    shocharset();
    printf("\n\n");
}

void shopar() {
    printf("\n%s,%s, ", versio, ckxsys);
    shoparc();
    shoparp();
    shoparf();
}

void shover() {
    printf("\nVersions:\n %s\n Numeric: %ld\n", versio, static_cast<long>(vernum));
    for (const char *v : modvers) printf(" %s\n", v);
    printf(" %s for%s\n", ckxv, ckxsys);
    printf(" %s for%s\n", ckzv, ckxsys);
    for (const char *v : modvers2) printf(" %s\n", v);
    printf("\n");
}

const char *nz(const char *s) { return s ? s : ""; }

int shomac() {
    char *s = nullptr;
    int y = cmfld("Macro name, variable name, or carriage return", "", &s, nullptr);
    if (y < 0 && y != -3) return y;
    char name[ATMBL + 4] = "";
    if (y != -3) copystr(name, s);
    if ((y = cmcfm()) < 0) return y;
    if (*name && *name != '\\' && *name != '%') {
        const std::size_t n = std::strlen(name);
        lower(name);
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
    for (int c = 33; c <= 125; c++) {
        if (!g_var[c]) continue;
        if (!head) printf("Global variables:\n");
        head = true;
        printf(" %%%c = %s\n", c, g_var[c]);
    }
    if (maclvl >= 0) {
        printf("Macro arguments at level %d\n", maclvl);
        for (int i = 0; i < MAXARGS; i++)
            if (m_arg[maclvl][i]) printf("%%%d = %s\n", i, m_arg[maclvl][i]);
    }
    success = 1;
    return 1;
}

void shoscr() {
    printf(" Take  Echo:     %s\n", Onf(techo));
    printf(" Take  Error:    %s\n", Onf(terror));
    printf(" Macro Echo:     %s\n", Onf(mecho));
    printf(" Macro Error:    %s\n", Onf(merror));
    printf(" Input Case:     %s\n", incase ? "Observe" : "Ignore");
    printf(" Input Echo:     %s\n", Onf(inecho));
    printf(" Input Timeout:  %s\n", intime ? "Quit" : "Proceed");
}

void shoser() {
    struct row {
        const char *name;
        const int16 *flag;
    };
    const row rows[] = {
        {" GET                %s\n", &en_get}, {" SEND               %s\n", &en_sen},
        {" REMOTE CD/CWD      %s\n", &en_cwd}, {" REMOTE DIRECTORY   %s\n", &en_dir},
        {" REMOTE HOST        %s\n", &en_hos}, {" REMOTE SET         %s\n", &en_set},
        {" REMOTE SPACE       %s\n", &en_spa}, {" REMOTE TYPE        %s\n", &en_typ},
        {" REMOTE WHO         %s\n", &en_who},
    };
    printf("Function           Status:\n");
    for (const row &r : rows) printf(r.name, *r.flag ? "enabled" : "disabled");
    printf("Server Timeout: %d\n\n", srvtim);
}

} // namespace

constexpr keytab shotab[] = {
    {"communications", SHCOM, 0}, {"count", SHCOU, 0},      {"file", SHFIL, 0},
    {"key", SHKEY, CM_INV},       {"languages", SHLNG, 0},  {"macros", SHMAC, 0},
    {"parameters", SHPAR, CM_INV}, {"protocol", SHPRO, 0},  {"scripts", SHSCR, 0},
    {"server", SHSER, 0},         {"speed", SHSPD, CM_INV}, {"status", SHSTA, 0},
    {"versions", SHVER, 0},
};
static_assert(std::size(shotab) == 13);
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
    case SHSER: shoser(); break;
    default:
        printf("?Unknown SHOW item - %d\n", x);
        return -2;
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
    if (filcnt < 1) {
        printf("\n");
        return 1;
    }
    if (tsecs > 0) {
        const long rate = static_cast<long>(tfc) / tsecs;
        printf(" effective data rate    : %ld cps\n", rate);
        if (speed > 0 && !network)
            printf(" efficiency             : %ld %%\n", (rate * 100 / speed) * 10);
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

} // namespace plx
