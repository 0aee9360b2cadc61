// Pellux: serial-line file transfer, terminal emulation and dialing.
#include "command/cmd.h"
#include "protocol/proto.h"
#include "protocol/settings.h"
#include "system/console.h"
#include "system/exit.h"
#include "system/line.h"
#include "terminal/connect.h"
#include "window/window.h"

int main(int argc, char **argv) {
    using namespace plx;
    xargc = argc;
    xargv = argv;
    sstate = 0;

    // System start: the window layer as the console, then the front end.
    PM_console();
    if (sysinit() < 0) doexit(1);

    // Line defaults into the settings.
    copystr(ttname, dftty);
    local = dfloc;
    parity = dfprty;
    flow = dfflow;

    // The options that act first (-y, -d), then the command language and the init file.
    prescan();
    cmdini();

    // Initialisation file: its transfers run as they come.
    while (tlevel > -1) {
        sstate = static_cast<CHAR>(parser());
        if (sstate) proto();
    }

    // Command-line action: run it and exit.
    if (argc > 1) {
        sstate = static_cast<CHAR>(cmdlin());
        if (sstate) {
            // The action is a command of its own: what came before it does
            // not decide how it went.  Cut short by a signal, it has failed.
            success = 1;
            sigexit = sstate == 'x' ? xit_ok : xit_cancelled;
            const int start = sstate;
            xaction = 1;
            proto();
            if (!quiet) conoll("");
            if (cnflg) conect();
            doexit(xitstat(start));
        }
    }

    // Interactive dialogue, for ever.  A line already open lends its speed,
    // if it has a real one; the default line is left alone until a command
    // needs it (on Linux ttyS0 is often a console, or absent).
    if (speed == -1 && ttyfd != -1 && ttrealspd()) speed = ttspeed();
    herald();
    for (;;) {
        sstate = static_cast<CHAR>(parser());
        if (sstate) proto();
    }
}
