// LOG and CLOSE: open and close the four logs by the logtab values.
#include <iterator>

#include "parser/parser.h"
#include "protocol/settings.h"
#include "settings/setcmd.h"
#include "system/files.h"
#include "system/log.h"
#include "system/output.h"

namespace plx {

namespace {

struct logdef {
    const char *hlp;      // help text of the file-name field
    const char *dflt;     // default file name
    const char *notopen;  // CLOSE of a log that is not open
    int fn;               // its file number
    int16 *flag;
    int (*opn)(const char *);
};

const logdef logs[] = {
    {"Name of debugging log file", "debug.log", "?Debugging log wasn't open\n", zf_debuglog,
     &deblog, debopn},
    {"Name of packet log file", "packet.log", "?Packet log wasn't open\n", zf_pktlog, &pktlog,
     pktopn},
    {"Name of session log file", "session.log", "?Session log wasn't open\n", zf_seslog, &seslog,
     sesopn},
    {"Name of transaction log file", "transact.log", "?Transaction log wasn't open\n", zf_translog,
     &tralog, traopn},
};

}  // namespace

int dolog(int x) {
    if (x < 0 || x >= static_cast<int>(std::size(logs))) {
        printf("\n?Unexpected log designator - %d\n", x);
        return cm_invalid;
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
    return closelog(l.fn);
}

}  // namespace plx
