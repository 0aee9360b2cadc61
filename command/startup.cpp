#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "command/cmd.h"
#include "protocol/settings.h"
#include "settings/setcmd.h"
#include "system/console.h"
#include "system/exit.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"
#include "system/output.h"
#include "system/version.h"

namespace plx {

int xargc = 0;
char **xargv = nullptr;
int16 rcflag = 0;

namespace {

constexpr const char *INIFILE = "pellux.ini";

// The user's home directory is tried after the search path, as a plain and
// then as a hidden file, so that a personal init file works as expected.
void homeini(char *dst, std::size_t n) {
    const char *home = zhome();
    if (!home || !*home) return;
    for (const char *fmt : {"%s/%s", "%s/.%s"}) {
        int l = ::snprintf(dst, n, fmt, home, pelluxrc);
        if (l > 0 && static_cast<std::size_t>(l) < n && zchki(dst) >= 0) return;
    }
    dst[0] = '\0';
}

}  // namespace

namespace {

// Whether the options ask for the received data on standard output (-k,
// alone or bundled), the words that are option arguments skipped.
bool datatostdout() {
    for (int i = 1; i < xargc; i++) {
        const char *w = xargv[i];
        if (w[0] != '-' || !w[1]) continue;
        for (const char *p = w + 1; *p; p++) {
            if (*p == 'k') return true;
            if (*p == 's') {  // its file names, up to the next option
                while (i + 1 < xargc && !(xargv[i + 1][0] == '-' && xargv[i + 1][1])) i++;
                break;
            }
            if (std::strchr("abeglpuy", *p)) {  // its argument is the next word
                i++;
                break;
            }
        }
    }
    return false;
}

}  // namespace

void prescan() {
    // Before the init file can print a word.
    if (datatostdout()) zdataout();
    copystr(pelluxrc, INIFILE);
    for (int i = 1; i < xargc; i++) {
        const char *w = xargv[i];
        if (w[0] != '-') continue;
        if (w[1] == 'y') {
            if (i + 1 >= xargc) fatal("missing name in -y");
            copystr(pelluxrc, xargv[i + 1]);
            rcflag = 1;
            return;
        }
        if (w[1] == 'd') {
            debopn("debug.log");
            return;
        }
    }
}

void cmdini() {
    cmdlvl = 0;
    cmdstk[0] = {CMD_KB, 0};
    tlevel = -1;
    cmsetp("Pellux>");

    initmac();
    addmac("ibm-linemode", "set parity mark, set dupl half, set handsh xon, set flow none");

    if (rcflag) {
        copystr(line, pelluxrc);
    } else {
        copystr(line, zfindfile(pelluxrc));
        if (!line[0]) homeini(line, sizeof line);
    }

    errno = ENOENT;  // an empty name
    tfile[0] = line[0] ? ztopen(line) : nullptr;
    // A file the user named and cannot have is worth a word; one not found
    // in the search is the ordinary case.  Either way the program goes on
    // with its built-in settings.
    if (!tfile[0] && rcflag)
        std::fprintf(stderr, "?Init file %s: %s\n", line, std::strerror(errno));
    // SHOW FILE names the file read, wherever the search found it.
    copystr(pelluxrc, tfile[0] ? line : "");
    if (tfile[0]) {
        tlevel = 0;
        cmdlvl = 1;
        cmdstk[1] = {CMD_TF, 0};
        ifcmd[1] = iftest[1] = count[1] = 0;
        debug(lg_labeltext, "init file", line, 0);
    } else {
        debug(lg_label, "no init file", "", 0);
    }
    congm();
    conint(trap, stptrap);  // from here on a signal ends the program through doexit()
}

void herald() { printf("%s,%s\nType ? or 'help' for help\n", versio, ckxsys); }

// SIGINT in the command language.
[[noreturn]] void trap(int sig, int code) {
    printf("^C...\n");
    debug(lg_labelnum, "trap() caught signal", "", sig);
    debug(lg_labelnum, " code", "", code);
    doexit(sigexit);
}

// SIGTERM and SIGHUP, at any time.
[[noreturn]] void stptrap(int sig, int code) {
    debug(lg_labelnum, "stptrap() caught signal", "", sig);
    debug(lg_labelnum, " code", "", code);
    conres();
    doexit(sigexit);
}

}  // namespace plx
