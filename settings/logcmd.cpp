// LOG and CLOSE: open and close the four logs by the logtab values.
#include <iterator>

#include "command/cmd.h"
#include "protocol/settings.h"
#include "settings/logs.h"
#include "settings/setcmd.h"
#include "system/files.h"
#include "system/output.h"

namespace plx {

namespace {

struct logdef {
    const char *hlp;      // help text of the file-name field
    const char *dflt;     // default file name
    const char *notopen;  // CLOSE of a log that is not open
    int fn;               // its file number
    int16 *flag;
    char *name;
    int (*opn)(const char *);
};

const logdef logs[] = {
    {"Name of debugging log file", "debug.log", "?Debugging log wasn't open\n", zf_debuglog,
     &deblog, debfil, debopn},
    {"Name of packet log file", "packet.log", "?Packet log wasn't open\n", zf_pktlog, &pktlog,
     pktfil, pktopn},
    {"Name of session log file", "session.log", "?Session log wasn't open\n", zf_seslog,
     &seslog, sesfil, sesopn},
    {"Name of transaction log file", "transact.log", "?Transaction log wasn't open\n",
     zf_translog, &tralog, trafil, traopn},
};

int shut(const logdef &l) {
    *l.name = '\0';
    *l.flag = 0;
    return zclose(l.fn);
}

} // namespace

void closelogs() {
    for (const logdef &l : logs) {
        if (!*l.flag && chkfn(l.fn) != 1) continue;
        if (l.fn == zf_debuglog) debug(F100, "Debug Log Closed", "", 0);
        if (l.fn == zf_translog) tlog(F100, "Transaction Log Closed", "", 0);
        shut(l);
    }
}

int dolog(int x) {
    if (x < 0 || x >= static_cast<int>(std::size(logs))) {
        printf("\n?Unexpected log designator - %d\n", x);
        return -2;
    }
    const logdef &l = logs[x];
    char *s = nullptr;
    int y = cmofi(l.hlp, l.dflt, &s, xxstring);
    if (y < 0) return y;
    char name[CMDBL + 4];
    copystr(name, s);
    if ((y = cmcfm()) < 0) return y;
    y = l.opn(name);
    *l.flag = static_cast<int16>(y);
    return y;
}

// Whether a log is open is its file's state: SET DEBUG switches the
// debugging flag without touching the file, and a file left open after
// SET DEBUG OFF must still be closable.
int doclslog(int x) {
    if (x < 0 || x >= static_cast<int>(std::size(logs))) {
        printf("\n?Unexpected log designator - %d\n", x);
        return 0;
    }
    const logdef &l = logs[x];
    if (chkfn(l.fn) != 1) {
        printf("%s", l.notopen);
        return 0;
    }
    return shut(l);
}

} // namespace plx
