// pellux-gui: Pellux with its window.  Linked into pellux-gui beside the
// program's own main(): before main() runs, the Qt front end is installed
// (the window thread starts it in sysinit) and the menus and dialogs get the
// settings they show and change.
#include <string>
#include <vector>

#include "gui/hooks.h"
#include "gui/qtfront.h"
#include "parser/parser.h"
#include "protocol/settings.h"
#include "settings/setcmd.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"
#include "system/ports.h"
#include "window/window.h"

namespace plx {

namespace {

// SEAM: the plot-file format is kept here until the plot drivers exist;
// choosing one changes no output yet.
int dumpformat = 1;

void getterm(guiterm *t) {
    t->tek = Term_mode == 1;
    t->bits8 = cmask == 255;
    t->format = dumpformat;
}

void setterm(const guiterm &t) {
    dumpformat = t.format;
    // As SET TERMINAL TYPE: entering Tektronix mode stores the mode, and the
    // emulation says at the connection that it cannot draw yet.
    Term_mode = static_cast<int16>(t.tek ? 1 : 0);
    cmask = static_cast<int16>(t.bits8 ? 255 : 127);
}

void getcoms(guicoms *c) {
    c->port = ttname;
    c->speed = speed;
    c->parity = parity;
    c->flow = flow;
    c->odsr = odsr;
    c->idsr = idsr;
    c->octs = octs;
}

bool setcoms(const guicoms &c) {
    if (c.speed > 0 && !ttspeedok(static_cast<int32>(c.speed))) return false;
    const int32 ospeed = speed;
    const int16 oparity = parity, oflow = flow, oodsr = odsr, oidsr = idsr, oocts = octs;
    if (c.speed > 0) speed = static_cast<int32>(c.speed);
    parity = static_cast<int16>(c.parity);
    flow = static_cast<int16>(c.flow);
    odsr = static_cast<int16>(c.odsr);
    idsr = static_cast<int16>(c.idsr);
    octs = static_cast<int16>(c.octs);
    if (ttnewport(c.port.c_str())) return true;
    speed = ospeed;
    parity = oparity;
    flow = oflow;
    odsr = oodsr;
    idsr = oidsr;
    octs = oocts;
    return false;
}

std::vector<guiport> ports() {
    std::vector<guiport> out;
    for (const auto &p : ttports()) out.push_back({p.name, p.target});
    return out;
}

std::vector<long> speeds() { return std::vector<long>(std::begin(ttspeeds), std::end(ttspeeds)); }

struct logrow {
    int fn;
    int16 *flag;
    const char *file;
    int (*opn)(const char *);
};
// By the dialogs' log types: session, transaction, debugging, packet.
const logrow logrows[] = {
    {zf_seslog, &seslog, sesfil, sesopn},
    {zf_translog, &tralog, trafil, traopn},
    {zf_debuglog, &deblog, debfil, debopn},
    {zf_pktlog, &pktlog, pktfil, pktopn},
};

bool getlog(int type, std::string *name) {
    const logrow &l = logrows[type & 3];
    *name = l.file;
    return chkfn(l.fn) == 1;
}

bool setlog(int type, const std::string &path) {
    const logrow &l = logrows[type & 3];
    if (path.empty()) {
        closelog(l.fn);  // as CLOSE: with its closing lines
        return false;
    }
    *l.flag = static_cast<int16>(l.opn(path.c_str()));
    return *l.flag > 0;
}

std::string cwd() {
    const char *d = zgtdir();
    return d ? d : "";
}

bool atprompt() { return cmdkbwait; }

constexpr guihooks hooks = {getterm, setterm, getcoms, setcoms, ports,
                            speeds,  getlog,  setlog,  cwd,     atprompt};

const bool installed = [] {
    gui_sethooks(&hooks);
    PM_setfrontend(&qtfront());
    return true;
}();

}  // namespace

}  // namespace plx
