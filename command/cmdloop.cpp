// The command loop: reads each command from its source (keyboard, TAKE
// file, macro) and hands it to the dispatcher.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "command/cmd.h"
#include "protocol/settings.h"
#include "system/console.h"
#include "system/exit.h"
#include "system/line.h"
#include "system/output.h"
#include "window/window.h"

namespace plx {

namespace {

int16 cursrc() { return cmdstk[cmdlvl].src; }

bool takeended() {
    if (tlevel < 0 || !tfile[tlevel]) return true;
    return ztend(tfile[tlevel]);
}

void interrupted() {
    printf(" Interrupted...\n");
    dostop();
}

// Keystrokes while a TAKE file or macro runs: carriage return or Ctrl-C
// stops every level, anything else only rings the bell.
void chkkbd() {
    for (int n = conchk(); n > 0; n--) {
        int c = coninc(0);
        if (c < 0) break;
        if ((c & 0x7F) == '\r' || (c & 0x7F) == 3) {
            interrupted();
        } else {
            bleep();
        }
    }
}

// The next macro command into the command buffer; false when the running
// definition is used up.
bool macnext() {
    const char *m = macp[maclvl];
    if (!m || !*m) return false;
    cmini(sysecho);
    int n = 0;
    while (*m && *m != ',' && n < CMDBL) cmdbuf[n++] = *m++;
    if (*m == ',') m++;
    macp[maclvl] = m;
    cmdbuf[n] = '\0';
    if (mecho) printf("%s\n", cmdbuf);
    cmdbuf[n] = '\r';
    cmdbuf[n + 1] = '\0';
    return true;
}

// The next TAKE-file line, with its continuation lines, into the command
// buffer; false at end of file.
bool takenext() {
    static char lbuf[CMDBL + 2];
    if (!ztgets(tfile[tlevel], lbuf, sizeof lbuf)) return false;
    std::size_t n = 0;
    for (;;) {
        chkkbd();
        if (n == 0) cmini(sysecho);  // an interruption has started a new command too
        std::size_t l = std::strlen(lbuf);
        const bool ended = l > 0 && lbuf[l - 1] == '\n';
        if (n + l > CMDBL || (!ended && l == sizeof lbuf - 1))
            fatal("Command too long for internal buffer");
        std::memcpy(cmdbuf + n, lbuf, l);
        n += l;
        cmdbuf[n] = '\0';
        // Continuation: '-' or '\' right before the line end.
        std::size_t e = n;
        if (e && cmdbuf[e - 1] == '\n') e--;
        if (e && cmdbuf[e - 1] == '\r') e--;
        if (e == n || !e || (cmdbuf[e - 1] != '-' && cmdbuf[e - 1] != '\\')) break;
        n = e - 1;
        cmdbuf[n] = '\0';
        if (cursrc() != CMD_TF || !ztgets(tfile[tlevel], lbuf, sizeof lbuf)) {
            // The file has ended (or was stopped) inside the command: run what there is.
            cmdbuf[n++] = '\n';
            cmdbuf[n] = '\0';
            break;
        }
    }
    untab(cmdbuf);
    if (techo) printf("%s", cmdbuf);
    return true;
}

// The command buffer up to its line end, for reports.
int cmdlen() { return static_cast<int>(std::strcspn(cmdbuf, "\r\n")); }

// A failed command: reported, and the TAKE file or macro ended when the
// user asked for that.
void cmderr() {
    printf("?Invalid - %.*s\n", cmdlen(), cmdbuf);
    success = 0;
    if (cursrc() == CMD_KB) cmflush();
    if (cursrc() == CMD_TF && terror) {
        ermsg("Pellux command error: take file terminated.");
        popclvl();
    }
    if (cursrc() == CMD_MD && merror) {
        ermsg("Pellux command error: macro terminated.");
        popclvl();
    }
    cmini(sysecho);
    repars = 0;
}

// A word that is no command but names a macro runs it: the command is
// rewritten as a DO.  False when the word names no macro.
bool macrocmd(int y) {
    if (!atmbuf[0] || nmac < 1 || mlook(mactab, atmbuf, nmac) < 0) return false;
    char nb[CMDBL + 4];
    int l = y == cm_invalid ? std::snprintf(nb, sizeof nb, "do %s ", cmdbuf)
                            : std::snprintf(nb, sizeof nb, "do %s \r", atmbuf);
    if (l < 0 || l >= CMDBL) return false;
    std::memset(cmdbuf, 0, sizeof cmdbuf);
    std::memcpy(cmdbuf, nb, static_cast<std::size_t>(l));
    if (ifcmd[cmdlvl] == 2) ifcmd[cmdlvl]--;
    return true;
}

// Reads and carries out one command from the buffer, parsing it again for
// as long as the user edits back into it.
void runcmd() {
    repars = 1;
    displa = 0;
    while (repars) {
        cmres();
        const int x = cmdword();
        if (ifcmd[cmdlvl]) {
            ifcmd[cmdlvl]++;
            if (ifcmd[cmdlvl] > 2 && x != XXELS && x != XXCOM) ifcmd[cmdlvl] = 0;
        }
        int y = docmd(x);
        if (cmintr) {
            // Given up with Ctrl-C: no error.  A TAKE file or macro that
            // was waiting for the rest of its line from the keyboard stops.
            if (cursrc() != CMD_KB) interrupted();
            cmini(sysecho);
            repars = 0;
            continue;
        }
        switch (y) {
        case cm_reparse: break;  // parse the same buffer again
        case cm_eof: doexit(0);
        case cm_invalid:
        case cm_lastword:
            if (!macrocmd(y)) cmderr();
            break;
        default: repars = 0;
        }
    }
}

}  // namespace

int cmdword(const char *xhlp, const char *xdef) {
    int x = cmkey2(cmdtab, ncmd, xhlp, xdef, toktab, xxstring);
    if (x == cm_token) {
        int t = chktok(toktab);
        ungword();
        x = tokcmd(t);
    }
    return x;
}

int parser() {
    concb(static_cast<char>(escape));
    conint(trap, stptrap);
    ifcmd[0] = iftest[0] = count[0] = 0;
    if (local) printf("\n");
    sstate = 0;
    rprintf = rmailf = 0;
    optbuf[0] = '\0';

    while (sstate == 0) {
        while (cursrc() == CMD_TF && takeended()) {
            popclvl();
            cmini(sysecho);
            if (cmdlvl == 0) {
                conint(trap, stptrap);
                return 0;
            }
        }
        if (cursrc() == CMD_MD) {
            chkkbd();
            if (cursrc() != CMD_MD) continue;  // stopped from the keyboard
            maclvl = cmdstk[cmdlvl].val;
            if (*savbuf) {
                popcmd();
            } else if (!macnext()) {
                popclvl();
                continue;
            }
        } else if (cursrc() == CMD_TF) {
            if (*savbuf) {
                popcmd();
            } else if (!takenext()) {
                continue;
            }
        } else {
            prompt();
            cmini(sysecho);
        }
        runcmd();
    }
    if (!local) connoi();
    return sstate;
}

int dostop() {
    while (popclvl() > 0) {}
    cmini(sysecho);
    conint(trap, stptrap);
    return 0;
}

}  // namespace plx
