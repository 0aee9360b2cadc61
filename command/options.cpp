#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "command/cmd.h"
#include "protocol/proto.h"
#include "protocol/settings.h"
#include "settings/setcmd.h"
#include "system/console.h"
#include "system/exit.h"
#include "system/files.h"
#include "system/line.h"
#include "terminal/connect.h"

namespace plx {

// Zero means no action yet; otherwise the start state that cmdlin() returns and main() puts in
// sstate before calling proto().
int16 action = 0;
int16 cflg = 0;
// main() reads this after proto(); cmdlin() acts on it only when there is no action.
int16 cnflg = 0;

namespace {

constexpr const char *usagetext[] = {
    "\n",
    "Usage: pellux [-x arg [-x arg]...[-yyy]..]]\n",
    "  -x is an option requiring an argument, -y an option with no argument:\n\n",
    "actions:\n",
    "  -s files  send files                    -r  receive files\n",
    "  -s -      send files from stdin         -k  receive files to stdout\n",
    "  -x        enter server mode             -f  finish remote server\n\n",
    "  -g files  get remote files from server (quote wildcards)\n",
    "  -a name   alternate name, used with -s, -r, -g\n",
    "  -c        connect (before file transfer), used with -l and -b\n",
    "  -n        connect (after file transfer), used with -l and -b\n\n",
    "settings:\n",
    "  -l line   communication line device     -q  quiet during file transfer\n",
    "  -b bps    line speed, e.g. 1200         -i  binary file transfer\n",
    "  -p x      parity, x = e,o,m,s, or n     -t  half duplex, xon handshake\n",
    "  -y name   alternate init file name      -d  log debug info to debug.log\n",
    "  -e n      receive packet length         -w  don't write over files\n\n",
    "If no action command is included, enter interactive dialog.\n",
    "",
};

// Only the first action option may set the action.
void setaction(int16 a) {
    if (action) fatal("conflicting actions");
    action = a;
}

// Takes the argument word of the option letter at p: the letter must end
// its word, and a word must follow (one not beginning with '-' unless dashok).
const char *optword(const char *p, const char *bundling, const char *missing, bool dashok = false) {
    // Letters without an argument may stand in front: "-ql dev" passes, while "-lq dev" ends here.
    if (p[1]) fatal(bundling);
    xargv++;
    xargc--;
    // The count is tested first, so **xargv is read only when a word is there.
    if (xargc < 1 || (!dashok && **xargv == '-')) fatal(missing);
    return *xargv;
}

// The leading decimal number of s (0 when there is none), saturated to long.
long number(const char *s) { return std::strtol(s, nullptr, 10); }

// number() gives 0 for "abc" and 3 for "3x", so -u needs this to tell a real number from those.
bool decimal(const char *s) {
    if (!*s) return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// -s: the file words up to the next option word; a lone "-" means standard input.
void sendlist(const char *p) {
    setaction('s');
    if (p[1]) fatal("invalid argument bundling after -s");
    nfils = 0;
    int dashes = 0;
    // The list points into the argument vector itself; nfils says how many words belong to it.
    cmlist = xargv + 1;
    // xargc still counts the current word, so more than 1 means another follows. With "-s a b -i"
    // two names are taken and -i is left for cmdlin().
    while (xargc > 1) {
        const char *w = xargv[1];
        if (w[0] == '-' && w[1]) break;  // the next option
        if (w[0] == '-') dashes++;
        nfils++;
        xargv++;
        xargc--;
    }
    if (nfils < 1) fatal("missing filename for -s");
    if (dashes > 1) fatal("-s: too many -'s");
    if (dashes == 1) {
        if (nfils != 1) fatal("invalid mixture of filenames and '-' in -s");
        // Standard input is a source, not a file name, so the count goes back to 0 and stdinf
        // carries the choice.
        nfils = 0;
    }
    if (nfils == 0) {
        if (zisatty(0)) fatal("sending from terminal not allowed");
        stdinf = 1;
    }
}

}  // namespace

int cmdlin() {
    cmarg = "";
    cmarg2 = "";
    cflg = 0;
    action = 0;

    // main() sets xargc to argc, program name included, so the first decrement leaves the number
    // of option words.
    while (--xargc > 0) {
        xargv++;
        if (**xargv == '-') {
            // A lone "-" passes a NUL here, and doarg() then does nothing.
            doarg((*xargv)[1]);
        } else {
            usage();
            doexit(1);
        }
    }

    // Plain -r sets 'v', not 'r', so it passes without a line; -g and -c do not.
    if (!local && (action == 'r' || action == 'g' || cflg)) fatal("-l and -b required");
    if (*cmarg2 && action != 's' && action != 'r' && action != 'v')
        fatal("-a without -s, -r, or -g");
    if (action == 'v' && stdouf && !local && zisatty(1))
        fatal("unredirected -k can only be used in local mode");

    // The display is for local mode only, and is shut off again when the received data itself goes
    // to standard output.
    if (action == 's' || action == 'v' || action == 'r' || action == 'x') {
        if (local) displa = 1;
        if (stdouf) {
            displa = 0;
            quiet = 1;
        }
    }
    // Comes after the block above so that -q wins over the local display.
    if (quiet) displa = 0;

    if (cflg) {
        conect();
        // With nothing to transfer, both connects are done here and the program ends; returning 0
        // would send main() on to the interactive dialogue.
        if (!action) {
            if (cnflg) conect();
            doexit(0);
        }
    }
    if (displa) concb(static_cast<char>(escape));
    return action;
}

int doarg(char x) {
    const char *p = *xargv + 1;  // at the option letter x
    while (x) {
        switch (x) {
        case 'a':
            cmarg2 = optword(p, "invalid argument bundling after -a", "missing name in -a");
            break;
        case 'b': {
            const char *a = optword(p, "invalid argument bundling", "missing baud");
            long n = number(a);
            int32 s = (n < 0 || n > INT32_MAX) ? -1 : chkspd(static_cast<int32>(n));
            if (s < 0) fatal("unsupported baud rate");
            speed = s;
            break;
        }
        case 'c': cflg = 1; break;
        case 'd': break;  // prescan opened the debugging log
        case 'e': {
            const char *a = optword(p, "invalid argument bundling", "missing length");
            long n = number(a);
            if (n <= 10 || n >= maxrps) fatal("Unsupported packet length");
            urpsiz = rpsiz = static_cast<int16>(n);
            if (n > MAXNPKT) rpsiz = MAXNPKT;
            break;
        }
        case 'f': setaction(static_cast<int16>(setgen('F', "", "", ""))); break;
        case 'g':
            setaction('r');
            cmarg = optword(p, "invalid argument bundling after -g", "missing filename for -g");
            break;
        case 'h': usage(); doexit(0);
        case 'i': binary = 1; break;
        case 'k':
            setaction('v');
            stdouf = 1;
            break;
        case 'l': {
            const char *a = optword(p, "invalid argument bundling after -l",
                                    "communication line device name missing");
            // A line the init file (or an earlier -l) opened gives way:
            // opening keeps a line that is open already.
            ttclos();
            copystr(ttname, a);
            local = std::strcmp(ttname, "/dev/tty") != 0;
            ttopen(ttname, &local, 0);  // a failure is reported there and is not fatal
            network = ttnetline() ? 1 : 0;
            break;
        }
        case 'n': cnflg = 1; break;
        case 'p': {
            const char *a = optword(p, "invalid argument bundling", "missing parity");
            switch (*a) {
            case 'e':
            case 'o':
            case 'm':
            case 's': parity = *a; break;
            case 'n': parity = 0; break;
            default: fatal("invalid parity");
            }
            break;
        }
        case 'q': quiet = 1; break;
        case 'r': setaction('v'); break;
        case 's': sendlist(p); break;
        case 't':
            turn = 1;
            turnch = 17;  // XON
            duplex = 1;
            flow = 0;
            break;
        case 'u': {
            const char *a = optword(p, "invalid argument bundling", "missing handle");
            long h = number(a);
            if (!decimal(a) || h > INT_MAX || !ttiscom(static_cast<int>(h)))
                fatal("invalid handle");
            speed = ttrealspd() ? ttspeed() : -1;
            break;
        }
        case 'w': warn = 1; break;
        case 'x': setaction('x'); break;
        case 'y':  // prescan used the name
            optword(p, "invalid argument bundling after -y", "missing name in -y", true);
            break;
        default: fatal("invalid argument, type 'pellux -h' for help");
        }
        x = *++p;
    }
    return 0;
}

void usage() { conola(usagetext); }

int xitstat(int start) {
    // Tested first, so a line failure shows even for a server.
    if (xstatus == xs_line) return xit_line;
    // A server refuses what it must refuse, and its clients hear it; it
    // fails only when it cannot serve at all.
    if (start == 'x') return xit_ok;
    switch (xstatus) {
    case xs_failed: return xit_failed;
    case xs_cancelled: return xit_cancelled;
    // main() sets success to 1 before the action starts, so it is 0 here only if something cleared
    // it during the run.
    default: return success ? xit_ok : xit_failed;
    }
}

}  // namespace plx
