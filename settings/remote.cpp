// REMOTE: requests to a server at the other end of the line.  Each command
// only builds its request and leaves the start state in sstate; the
// protocol engine sends it and shows the answer.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "parser/parser.h"
#include "protocol/proto.h"
#include "protocol/settings.h"
#include "settings/setcmd.h"
#include "system/console.h"
#include "system/files.h"
#include "system/log.h"
#include "system/output.h"
#include "window/window.h"

namespace plx {

// clang-format off
constexpr keytab remcmd[] = {
    {"cd", XZCWD, CM_INV}, {"cwd", XZCWD, 0},   {"delete", XZDEL, 0}, {"directory", XZDIR, 0},
    {"help", XZHLP, 0},    {"host", XZHOS, 0},  {"print", XZPRI, 0},  {"set", XZSET, 0},
    {"space", XZSPA, 0},   {"type", XZTYP, 0},  {"who", XZWHO, 0},
};
// clang-format on
const int nrmt = static_cast<int>(std::size(remcmd));

namespace {

constexpr int PSWDL = 49;  // longest CWD password

char pswd[PSWDL + 1];
char hostcmd[CMDBL + 4];  // cmarg of a host command, kept past the next parse

// A field the length character cannot describe would reach the server cut
// short, and a cut file pattern can name other files.
bool toolong(const char *s) {
    if (std::strlen(s) <= MAXFIELD) return false;
    printf("?Too long for a remote command, %d characters at most\n", MAXFIELD);
    return true;
}

int gen(char type, const char *arg1, const char *arg2) {
    if (toolong(arg1) || toolong(arg2)) return cm_invalid;
    sstate = static_cast<CHAR>(setgen(type, arg1, arg2, ""));
    return sstate;
}

// The password comes from the next line of the command file, so that a
// script can answer the prompt.
void takepswd() {
    // The rest of an overlong line is still password, never a command.
    char buf[CMDBL + 4];
    takeline(buf, sizeof buf, "remote cwd");
    if (std::strlen(buf) > PSWDL) buf[PSWDL] = '\0';
    copystr(pswd, buf);
    debug(lg_label, " pswd from take file", "", 0);
}

// Typed without echo.
void kbpswd() {
    int n = 0;
    printf(" Password: ");
    for (;;) {
        int c = cmdgetc();
        if (c < 0) break;
        c &= 0x7F;
        if (c == '\r' || c == '\n') break;
        switch (c) {
        case '?':
            printf("? Password of remote directory\n Password: ");
            n = 0;
            break;
        case 27: bleep(); break;
        case 8:
        case 127:
            if (n > 0) n--;
            break;
        case 21: n = 0; break;
        default:
            if (n < PSWDL) pswd[n++] = static_cast<char>(c);
        }
    }
    pswd[n] = '\0';
    printf("\n");
}

int rcwd() {
    char *s;
    int x = cmtxt("Remote directory name", "", &s, xxstring);
    if (x < 0) return x;
    char dir[CMDBL + 4];
    copystr(dir, s);
    if (toolong(dir)) return cm_invalid;
    pswd[0] = '\0';
    if (*dir) {
        if (tlevel > -1)
            takepswd();
        else
            kbpswd();
        debug(lg_label, " password", "", 0);
    }
    debug(lg_labeltext, "XZCWD: ", dir, 0);
    if ((x = gen('C', dir, pswd)) < 0) return x;
    return 0;
}

// A text field, then a generic command with it as the only argument.
int onetext(const char *xhlp, char type) {
    char *s;
    int x = cmtxt(xhlp, "", &s, xxstring);
    if (x < 0) return x;
    return gen(type, s, "");
}

int rfile(const char *xhlp, char type) {
    char *s;
    int x = cmtxt(xhlp, "", &s, xxstring);
    if (x < 0) return x;
    return rfilop(s, type);
}

int rprint() {
    char *s;
    int wild = 0;
    int x = cmifi("Local file(s) to print on remote printer", "", &s, &wild, xxstring);
    if (x == cm_empty) {
        printf("?A file specification is required\n");
        return cm_invalid;
    }
    if (x < 0) return x;
    copystr(line, s);
    if ((x = cmtxt("Options for remote print command", "", &s, xxstring)) < 0) return x;
    if (std::strlen(s) > MAXFIELD) {
        printf("?Option string too long\n");
        return cm_invalid;
    }
    copystr(optbuf, s);
    nfils = -1;
    cmarg = line;
    rprintf = 1;
    sstate = 's';
    if (local) displa = 1;
    return 0;
}

int rhost() {
    char *s;
    int x = cmtxt("Command for remote system", "", &s, xxstring);
    if (x < 0) return x;
    copystr(hostcmd, s);
    cmarg = hostcmd;
    sstate = 'c';
    return 'c';
}

int rset() {
    int x = cmkey(rmstab, nrms, "Parameter", "", xxstring);
    if (x == cm_empty) {
        printf("?You must specify a parameter to set\n");
        return cm_invalid;
    }
    if (x < 0) return x;
    return doprm(x, 1);
}

}  // namespace

int rfilop(const char *s, char t) {
    if (!*s) {
        printf("?File specification required\n");
        return cm_invalid;
    }
    debug(lg_all, "rfilop", s, t);
    return gen(t, s, "");
}

int dormt(int x) {
    if (x < 0) return x;
    switch (x) {
    case XZCWD: return rcwd();
    case XZDEL: return rfile("Name of remote file(s) to delete", 'E');
    case XZDIR: return onetext("Remote directory or file specification", 'D');
    case XZHLP: {
        int y = cmcfm();
        if (y < 0) return y;
        sstate = static_cast<CHAR>(setgen('H', "", "", ""));
        return 0;
    }
    case XZHOS: return rhost();
    case XZPRI: return rprint();
    case XZSET: return rset();
    case XZSPA: return onetext("Confirm, or remote directory name", 'U');
    case XZTYP: return rfile("Remote file specification", 'T');
    case XZWHO: return onetext("Remote user name, or carriage return", 'W');
    default: printf("?Not a remote command - %d\n", x); return cm_invalid;
    }
}

}  // namespace plx
