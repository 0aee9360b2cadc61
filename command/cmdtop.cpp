// Top-level commands: the keyword table, the dispatcher and the commands
// that are not a family of their own.
//
// A transfer command only parses its fields, fills the file-name globals and
// leaves the start state in sstate; the command loop hands that to main.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "command/cmd.h"
#include "dialing/dial.h"
#include "dialing/inout.h"
#include "dialing/script.h"
#include "protocol/proto.h"
#include "protocol/settings.h"
#include "settings/setcmd.h"
#include "system/console.h"
#include "system/exit.h"
#include "system/files.h"
#include "system/line.h"
#include "system/output.h"
#include "system/version.h"
#include "terminal/connect.h"

namespace plx {

// clang-format off
constexpr keytab cmdtab[] = {
    {"!", XXSHE, 0},         {"#", XXCOM, CM_INV},     {":", XXLBL, CM_INV},
    {"ask", XXASK, 0},       {"askq", XXASKQ, 0},      {"assign", XXASS, 0},
    {"bye", XXBYE, 0},       {"c", XXCON, CM_INV},     {"cd", XXCWD, 0},
    {"clear", XXCLE, 0},     {"close", XXCLS, 0},      {"comment", XXCOM, 0},
    {"connect", XXCON, 0},   {"cwd", XXCWD, CM_INV},   {"decrement", XXDEC, 0},
    {"define", XXDEF, 0},    {"delete", XXDEL, 0},     {"dial", XXDIAL, 0},
    {"directory", XXDIR, 0}, {"disable", XXDIS, 0},    {"do", XXDO, 0},
    {"echo", XXECH, 0},      {"else", XXELS, CM_INV},  {"enable", XXENA, 0},
    {"end", XXEND, 0},       {"exit", XXEXI, 0},       {"finish", XXFIN, 0},
    {"get", XXGET, 0},       {"goto", XXGOTO, 0},      {"hangup", XXHAN, 0},
    {"help", XXHLP, 0},      {"if", XXIF, 0},          {"increment", XXINC, 0},
    {"input", XXINP, 0},     {"l", XXLOG, CM_INV},     {"log", XXLOG, 0},
    {"ls", XXDIR, CM_INV},   {"mail", XXMAI, 0},       {"output", XXOUT, 0},
    {"pause", XXPAU, 0},     {"pop", XXEND, CM_INV},   {"push", XXSHE, 0},
    {"pwd", XXPWD, 0},       {"quit", XXQUI, 0},       {"r", XXREC, CM_INV},
    {"receive", XXREC, 0},   {"reinput", XXREI, 0},    {"remote", XXREM, 0},
    {"replay", XXTYP, 0},    {"rm", XXDEL, CM_INV},    {"run", XXSHE, 0},
    {"s", XXSEN, CM_INV},    {"script", XXSCRI, 0},    {"send", XXSEN, 0},
    {"server", XXSER, 0},    {"set", XXSET, 0},        {"show", XXSHO, 0},
    {"space", XXSPA, 0},     {"statistics", XXSTA, 0}, {"stop", XXSTO, 0},
    {"take", XXTAK, 0},      {"test", XXTES, CM_INV},  {"translate", XXXLA, 0},
    {"transmit", XXTRA, 0},  {"type", XXTYP, 0},       {"version", XXVER, 0},
    {"wait", XXWAI, CM_INV},
};
// clang-format on
static_assert(sorted(cmdtab));
const int ncmd = static_cast<int>(std::size(cmdtab));

char tmpbuf[50];

namespace {

// clang-format off
enum : int {
    EN_ALL = 0, EN_CWD = 1, EN_DIR = 2, EN_FIN = 3, EN_GET = 4, EN_HOS = 5,
    EN_SEN = 8, EN_SET = 9, EN_SPA = 10, EN_TYP = 11, EN_WHO = 12,
};
// clang-format on
// clang-format off
constexpr keytab enatab[] = {
    {"all", EN_ALL, 0},       {"bye", EN_FIN, 0},    {"cd", EN_CWD, 0},
    {"cwd", EN_CWD, CM_INV},  {"directory", EN_DIR, 0}, {"finish", EN_FIN, 0},
    {"get", EN_GET, 0},       {"host", EN_HOS, 0},   {"send", EN_SEN, 0},
    {"set", EN_SET, 0},       {"space", EN_SPA, 0},  {"type", EN_TYP, 0},
    {"who", EN_WHO, 0},
};
// clang-format on
static_assert(sorted(enatab));

// clang-format off
constexpr keytab logtab[] = {
    {"debugging", 0, 0}, {"packets", 1, 0}, {"session", 2, 0}, {"transactions", 3, 0},
};
// clang-format on

// The name to send or store under: cmarg2 points here, so it outlives the
// parse buffers until the transfer has used it.
char altnam[CMDBL + 4];

// A system command line: a prefix and one file name quoted for the shell.
constexpr int SYSCMDL = 4 * CMDBL + 64;
char syscmdbuf[SYSCMDL];

// Runs a system command with the console in its ordinary mode.
void runcooked(const char *cmd) {
    concooked();
    system(cmd);
    conraw();
}

void startxfer(CHAR st) {
    sstate = st;
    if (local) displa = 1;
}

int nocmd() {
    printf("Not available - %s\n", cmdbuf);
    return cm_invalid;
}

// --- File transfer ---

// SEND and MAIL share the file field; MAIL then reads the address.
int dosend(bool mail) {
    char *s;
    int wild = 0;
    cmarg = cmarg2 = "";
    altnam[0] = '\0';
    int x = cmifi("File(s) to send", "", &s, &wild, xxstring);
    if (x == cm_empty) {
        printf("?A file specification is required\n");
        return cm_invalid;
    }
    if (x < 0) return x;
    copystr(line, s);
    if (mail) {
        if ((x = cmtxt("Address to mail to", "", &s, xxstring)) < 0) return x;
        if (std::strlen(s) > MAXFIELD) {
            printf("?Option string too long\n");
            return cm_invalid;
        }
        copystr(optbuf, s);
        rmailf = 1;
    } else if (!wild) {
        if ((x = cmtxt("Name to send it with", "", &s, xxstring)) < 0) return x;
        copystr(altnam, s);
        cmarg2 = altnam;
    } else if ((x = cmcfm()) < 0) {
        return x;
    }
    nfils = -1;
    cmarg = line;
    startxfer('s');
    return 0;
}

int dorecv() {
    char *s;
    cmarg2 = "";
    int x = cmofi("Name under which to store the file, or CR", "", &s, xxstring);
    if (x == cm_reparse || x == cm_invalid) return x;
    if (x >= 0) {
        copystr(altnam, s);
        cmarg2 = altnam;
    }
    if ((x = cmcfm()) < 0) return x;
    startxfer('v');
    return 0;
}

// The keyboard form of GET: both names at prompts of their own; 1 when both
// were given and confirmed, 0 cancelled.  Each field is read again after an
// edit that reaches back into it.
int getprompted() {
    const cmsubprompt asking;
    char psave[40];
    char *s;
    int x;
    cmsavp(psave, sizeof psave);
    auto leave = [&](int r) {
        cmsetp(psave);
        return r;
    };
    auto ask = [](const char *p) {
        cmsetp(p);
        cmini(sysecho);
        prompt();
    };

    ask(" Remote file specification: ");
    while ((x = cmtxt("Name of remote file(s)", "", &s, xxstring)) == cm_reparse) cmres();
    if (x < 0) return leave(x);
    if (!*s) {
        printf("(cancelled)\n");
        return leave(0);
    }
    copystr(line, s);
    cmarg = line;

    ask(" Local name to store it under: ");
    for (;;) {
        x = cmofi("Local file name", "", &s, xxstring);
        if (x == cm_reparse) {
            cmres();
            continue;
        }
        if (x == cm_empty) {
            printf("(cancelled)\n");
            return leave(0);
        }
        if (x < 0) return leave(x);
        copystr(altnam, s);
        cmarg2 = altnam;
        x = cmcfm();
        if (x != cm_reparse) break;
        cmres();
    }
    return leave(x < 0 ? x : 1);
}

int doget() {
    char *s;
    int x = cmtxt("Name of remote file(s), or carriage return", "", &s, xxstring);
    if (x == cm_reparse || x == cm_invalid) return x;
    if (*s) {
        copystr(line, s);
        cmarg = line;
    } else if (tlevel > -1) {
        // In a command file the two names follow on lines of their own.
        takeline(line, 101, "get");
        cmarg = line;
        takeline(cmdbuf, CMDBL + 1, "get");
        cmarg2 = cmdbuf[0] ? cmdbuf : line;
        printf("%s", cmarg2);
    } else {
        if ((x = getprompted()) <= 0) return x;
    }
    startxfer('r');
    return 0;
}

int doenable(int16 v) {
    int x = cmkey(enatab, static_cast<int>(std::size(enatab)), "Server function to enable", "",
                  xxstring);
    if (x < 0) return x;
    int y = cmcfm();
    if (y < 0) return y;
    switch (x) {
    case EN_ALL:
        en_cwd = en_del = en_dir = en_fin = en_get = en_hos = en_sen = en_set = en_spa = en_typ =
            en_who = v;
        break;
    case EN_CWD: en_cwd = v; break;
    case EN_DIR: en_dir = v; break;
    case EN_FIN: en_fin = v; break;
    case EN_GET: en_get = v; break;
    case EN_HOS: en_hos = v; break;
    case EN_SEN: en_sen = v; break;
    case EN_SET: en_set = v; break;
    case EN_SPA: en_spa = v; break;
    case EN_TYP: en_typ = v; break;
    case EN_WHO: en_who = v; break;
    }
    return 0;
}

// --- Local files and system commands ---

int docwd() {
    char *s;
    int x = cmdir("Name of local directory, or carriage return", "", &s, xxstring);
    if (x == 2) {
        printf("\n?Wildcards not allowed in directory name\n");
        return cm_invalid;
    }
    if (x < 0 && x != cm_empty) return x;
    // There are no drive letters here: every name is a directory path.
    if (x == cm_empty || zchdir(s))
        success = 1;
    else {
        perror(s);
        success = 0;
    }
    runcooked(PWDCMD);
    return 0;
}

int dodir() {
    char *s;
    int x = cmdir("Directory/file specification", "*", &s, xxstring);
    if (x < 0) return x;
    char name[CMDBL + 4];
    copystr(name, s);
    if ((x = cmcfm()) < 0) return x;
    if (!shcmd(syscmdbuf, sizeof syscmdbuf, DIRCMD, name)) {
        printf("?Name too long for a system command\n");
        return cm_invalid;
    }
    runcooked(syscmdbuf);
    success = 1;
    return 1;
}

int dodel() {
    char *s;
    int wild = 0;
    int x = cmifi("File(s) to delete", "", &s, &wild, xxstring);
    if (x == cm_empty) {
        printf("?A file specification is required\n");
        return cm_invalid;
    }
    if (x < 0) return x;
    // The check and the report use the whole name: a cut one could name a
    // file that never existed and report the deletion as done.
    char name[CMDBL + 4];
    copystr(name, s);
    copystr(tmpbuf, s);
    if ((x = cmcfm()) < 0) return x;
    if (!shcmd(syscmdbuf, sizeof syscmdbuf, DELCMD, name)) {
        printf("?Name too long for a system command\n");
        return cm_invalid;
    }
    system(syscmdbuf);
    // A pattern is deleted when nothing matches it any more.
    success = (wild ? zxpand(name) == 0 : zchki(name) == -1) ? 1 : 0;
    if (cmdlvl == 0) printf("%s - %s\n", name, success ? "deleted" : "not deleted");
    return success;
}

int dopush() {
    char *s;
    int x = cmtxt("Shell command to execute", "", &s, xxstring);
    if (x < 0) return x;
    conres();
    // An empty command starts the user's own shell.
    runcooked(*s ? s : "\"${SHELL:-/bin/sh}\"");
    concb(static_cast<char>(escape));
    success = 1;
    return 1;
}

int doversion() {
    int x = cmcfm();
    if (x < 0) return x;
    printf("%s,%s\n Numeric: %ld\n", versio, ckxsys, static_cast<long>(vernum));
    success = 1;
    return 1;
}

// --- TYPE, TRANSMIT, TRANSLATE, and the dialogue with the line ---

// TYPE, TRANSMIT and TRANSLATE all start with one existing, single file.
int onefile(const char *xhlp, const char *wildmsg, char **s) {
    int wild = 0;
    int x = cmifi(xhlp, "", s, &wild, xxstring);
    if (x == cm_empty) {
        printf("?Name of an existing file\n");
        return cm_invalid;
    }
    if (x < 0) return x;
    if (wild) {
        printf("%s", wildmsg);
        return cm_invalid;
    }
    return x;
}

int dotypecmd() {
    char *s;
    int x = onefile("File to type", "?A single file please\n", &s);
    if (x < 0) return x;
    if ((x = cmcfm()) < 0) return x;
    success = static_cast<int16>(dotype(s));
    return success;
}

int dotransmit() {
    char *s;
    int n = 0;
    int x = onefile("File to transmit", "?Only a single file may be transmitted\n", &s);
    if (x < 0) return x;
    x = cmnum("Decimal ASCII value of line turnaround character", "10", 10, &n, xxstring);
    if (x < 0) return x;
    if (n < 0 || n > 127) {
        printf("?Decimal number between 0 and 127\n");
        return cm_invalid;
    }
    if ((x = cmcfm()) < 0) return x;
    success = static_cast<int16>(transmit(s, n));
    return success;
}

int dotranslate() {
    char *in, *out;
    int x = onefile("File to translate", "?A single file please\n", &in);
    if (x < 0) return x;
    if ((x = cmofi("Output file", "", &out, xxstring)) < 0 && x != cm_empty) return x;
    // No output file: the console.
    if (x == cm_empty || !*out) out = const_cast<char *>("/dev/tty");
    if ((x = cmcfm()) < 0) return x;
    success = static_cast<int16>(xlate(in, out));
    return success;
}

// DIAL, SCRIPT and OUTPUT: one text, handed to the command's own code.
int dotextcmd(const char *xhlp, int (*act)(const char *)) {
    char *s;
    int x = cmtxt(xhlp, "", &s, xxstring);
    if (x < 0) return x;
    success = static_cast<int16>(act(s));
    return success;
}

int doinputcmd(bool re) {
    int n = 0;
    int x = cmnum("seconds to wait for input", "1", 10, &n, xxstring);
    if (x < 0) return x;
    if (n <= 0) n = 1;
    char *s;
    if ((x = cmtxt("Material to be input", "", &s, xxstring)) < 0) return x;
    if (re) {
        success = static_cast<int16>(doreinp(n, s));
    } else {
        if (local && !tvtflg) {
            // The line opens at its first use, as for the other commands.
            if (ttopen(ttname, &local, mdmtyp) < 0 || ttvt(speed, flow) < 0) {
                printf("?Can't condition line for INPUT\n");
                success = 0;
                return 0;
            }
            tvtflg = 1;
        }
        success = static_cast<int16>(doinput(n, s));
    }
    // SET INPUT TIMEOUT-ACTION QUIT: the command file or macro gives up.
    if (intime && !success && popclvl() == 0) printf(re ? "Reinput failed\n" : "Input timed out\n");
    return success;
}

int confirmed(int (*act)()) {
    int x = cmcfm();
    return x < 0 ? x : act();
}

}  // namespace

int tokcmd(int tok) {
    switch (tok) {
    case '!': return XXSHE;
    case '#':
    case ';': return XXCOM;
    case '&': return XXECH;
    case ':': return XXLBL;
    default: return cm_invalid;
    }
}

int docmd(int cx) {
    int x, y;
    switch (cx) {
    case cm_lastword:
    case cm_invalid:
    case cm_reparse: return cx;
    case cm_empty: return 0;
    case cm_eof:
        if (!quiet) printf("\r\n");
        doexit(0);

    case XXDEF:
    case XXASS:
    case XXDO:
    case XXASK:
    case XXASKQ:
    case XXINC:
    case XXDEC:
    case XXIF:
    case XXELS:
    case XXGOTO:
    case XXLBL:
    case XXCOM:
    case XXTAK:
    case XXEND:
    case XXSTO:
    case XXECH:
    case XXPAU:
    case XXWAI:
    case XXTES: return docmdlang(cx);

    case XXSEN: return dosend(false);
    case XXMAI: return dosend(true);
    case XXREC: return dorecv();
    case XXGET: return doget();
    case XXSER:
        if ((x = cmcfm()) < 0) return x;
        startxfer('x');
        return 0;
    case XXBYE:
    case XXFIN:
        if ((x = cmcfm()) < 0) return x;
        sstate = static_cast<CHAR>(setgen(cx == XXBYE ? 'L' : 'F', "", "", ""));
        return 0;
    case XXREM:
        x = cmkey(remcmd, nrmt, "Remote Pellux server command", "", xxstring);
        if (x == cm_empty) {
            printf("?You must specify a command for the remote server\n");
            return cm_invalid;
        }
        return dormt(x);

    case XXHAN:
        if ((x = cmcfm()) < 0) return x;
        success = tthang() > -1 ? 1 : 0;
        return success;
    case XXCLE:
        if ((x = cmcfm()) < 0) return x;
        if (!local) {
            printf("You have to 'set line' first\n");
            return 0;
        }
        clrinp();
        success = ttflui() == 0 ? 1 : 0;
        return 0;

    case XXSET:
        x = cmkey(prmtab, nprm, "Parameter", "", xxstring);
        if (x == cm_empty) {
            printf("?You must specify a parameter to set\n");
            return cm_invalid;
        }
        if (x < 0) return x;
        return doprm(x, 0);
    case XXSHO:
        if ((x = cmkey(shotab, nsho, "", "parameters", xxstring)) < 0) return x;
        success = static_cast<int16>(doshow(x));
        return success;
    case XXSTA:
        if ((x = cmcfm()) < 0) return x;
        success = static_cast<int16>(dostat());
        return success;
    case XXLOG:
        x = cmkey(logtab, static_cast<int>(std::size(logtab)), "What to log", "", xxstring);
        if (x == cm_empty) {
            printf("?You must specify what is to be logged\n");
            return cm_invalid;
        }
        if (x < 0) return x;
        y = dolog(x);
        if (y == cm_invalid) cmflush();  // no command error follows to drop the rest
        success = y > 0 ? 1 : 0;
        return success;
    case XXCLS:
        x = cmkey(logtab, static_cast<int>(std::size(logtab)), "Which log to close", "", xxstring);
        if (x == cm_empty) {
            printf("?You must tell which log\n");
            return cm_invalid;
        }
        if (x < 0) return x;
        if ((y = cmcfm()) < 0) return y;
        success = doclslog(x) == 1 ? 1 : 0;
        return success;
    case XXENA: return doenable(1);
    case XXDIS: return doenable(0);
    case XXHLP:
        x = cmdword("Pellux command", "help");
        y = dohlp(x);
        if (y == cm_invalid || y == cm_lastword) cmflush();  // as after a command error
        success = y > -1 ? 1 : 0;
        return success;
    case XXVER: return doversion();
    case XXEXI:
    case XXQUI:
        if ((x = cmcfm()) < 0) return x;
        doexit(0);

    case XXCWD: return docwd();
    case XXPWD:
        if ((x = cmcfm()) < 0) return x;
        system(PWDCMD);
        success = 1;
        return 1;
    case XXDIR: return dodir();
    case XXDEL: return dodel();
    case XXSPA:
        if ((x = cmcfm()) < 0) return x;
        // The usage of the device holding the current directory.
        std::snprintf(syscmdbuf, sizeof syscmdbuf, "%s.", SPACMD);
        runcooked(syscmdbuf);
        success = 1;
        return 1;
    case XXSHE: return dopush();

    case XXTYP: return dotypecmd();
    case XXTRA: return dotransmit();
    case XXXLA: return dotranslate();
    case XXCON:
        return confirmed([] {
            const int r = doconect();
            success = r > 0;
            return r > 0 ? 1 : r;  // a connection that could not start: reason printed
        });
    case XXDIAL: return dotextcmd("Number to be dialed", pldial);
    case XXSCRI: return dotextcmd("Text of login script", login);
    case XXINP: return doinputcmd(false);
    case XXREI: return doinputcmd(true);
    case XXOUT: return dotextcmd("Material to be output", dooutput);
    default: return nocmd();
    }
}

}  // namespace plx
