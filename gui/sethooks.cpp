// What the windowed front end's menus and dialogs read and change: the
// program's own settings, handed down to the window level as its hooks
// (gui/hooks.h).  No window-system code here.
#include "gui/sethooks.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "parser/parser.h"
#include "protocol/settings.h"
#include "settings/setcmd.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"
#include "system/ports.h"
#include "terminal/connect.h"
#include "terminal/hpgl.h"
#include "terminal/tek.h"

namespace plx {

namespace {

void getterm(guiterm *t) {
    t->tek = Term_mode == 1;
    t->bits8 = cmask == 255;
    t->format = dump_format;
}

// Under the emulation lock, since the line reader may be drawing.  Connect
// mode keeps the lock while its help box or rollback view waits for a key,
// which only this thread can feed: waiting long would wait for ever.
bool setterm(const guiterm &t) {
    std::unique_lock lk(emulock(), std::defer_lock);
    for (int i = 0; !lk.try_lock(); i++) {
        if (i == 50) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool tek = Term_mode == 1;
    if (tek && t.format != dump_format) {
        if (dump_plot) gfile_close();
        dump_format = static_cast<int16>(t.format);
        if (dump_plot) gfile_open();
    } else {
        dump_format = static_cast<int16>(t.format);
    }
    if (!t.tek && tek) {
        if (conected) {
            Tek_finish();
        } else {
            // At the prompt the same, without the connection's status line
            // and title.
            Term_mode = 0;
            if (dump_plot) gfile_close();
        }
    } else if (t.tek && !tek) {
        Term_mode = 1;
        Tek_scrinit(1);
    }
    cmask = static_cast<int16>(t.bits8 ? 255 : 127);
    return true;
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

}  // namespace

const guihooks *settinghooks() {
    static constexpr guihooks hooks = {getterm, setterm, getcoms, setcoms, ports,
                                       speeds,  getlog,  setlog,  cwd,     atprompt};
    return &hooks;
}

}  // namespace plx
