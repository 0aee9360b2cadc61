// The receiving side: naming, opening and closing incoming files.
#include <cstdio>
#include <cstring>

#include "protocol/engine.h"
#include "protocol/screen.h"
#include "system/files.h"
#include "system/log.h"

namespace plx {

namespace {

// The file this transfer created, so that a discarded transfer deletes it
// and nothing else (not standard output, not a file an open skipped).
char ofname[256];
bool created = false;

// Mails or prints received file f as its disposition asks, then deletes
// it; a file that could not be handed on stays, and the user is told why.
void deliver(const char *f, const char *disp) {
    const bool mail = disp[0] == 'M';
    const char *arg = disp + 1;
    if ((mail ? zmail(arg, f) : zprint(arg, f)) < 0) {
        tlog(lg_labeltext, f, mail ? "not mailed, kept:" : "not printed, kept:", 0);
        tlog(lg_labeltext, " reason:", zerrmsg(), 0);
        char msg[400];
        ::snprintf(msg, sizeof msg, "%s not %s, kept: %s", f, mail ? "mailed" : "printed",
                   zerrmsg());
        screen(scr_warning, 0, 0, msg);
        return;
    }
    tlog(lg_labeltext, mail ? "mailed" : "printed", f, 0);
    tlog(lg_labeltext, mail ? " to" : " with options", arg, 0);
    if (zdelet(f) < 0) tlog(lg_labeltext, f, "handed on, but could not be deleted", 0);
}

}  // namespace

int rcvfil(char *n) {
    srvdecode();
    if (!srvcmd[0]) copystr(srvcmd, "NONAME");
    fsize = -1;  // until an attribute packet says
    screen(scr_filename, 0, 0, srvcmd);
    tlog(lg_labeltext, "Receiving", srvcmd, 0);
    char name[100];
    if (*cmarg2) {
        // The user's own choice of local name, used as given.
        copystr(name, cmarg2);
        cmarg2 = "";
    } else {
        // Whatever the peer says, a received name is a plain name here.
        if (fncnv)
            zrtol(srvcmd, name, sizeof name);
        else
            zrlit(srvcmd, name, sizeof name);
    }
    if (warn && !stdouf && zchki(name) != -1) {
        char *nn = nullptr;
        znewn(name, &nn);
        if (!nn || !*nn) {
            tlog(lg_labeltext, "no new name for", name, 0);
            return 0;
        }
        debug(lg_labeltext, name, " exists, new name ", 0);
        copystr(name, nn);
        debug(lg_labeltext, " ", name, 0);
    }
    strlcpy_(n, name, sizeof filnam);
    ffc = 0;
    filcnt++;
    return 1;
}

int opena(const char *f, zattr *zz) {
    adebu(f, zz);
    ffc = 0;
    if (bsavef) {
        binary = bsave;
        bsavef = 0;
    }
    const int r = openo(f, zz);
    if (!r) {
        tlog(lg_labeltext, "Failure to open", f, 0);
        screen(scr_error, 0, 0, "Can't open file");
        return 0;
    }
    tlog(lg_labeltext, " as", f, 0);
    if (zz->type.len > 0) {
        const char t = zz->type.val[0];
        if (t == 'A' || t == 'B') {
            bsave = binary;
            bsavef = 1;
            binary = t == 'B' ? 1 : 0;
        }
    }
    tlog(lg_label, binary ? " mode: binary" : " mode: text", "", 0);
    outlf = (!binary && !outnone) ? 1 : 0;
    screen(scr_asname, 0, 0, f);
    intmsg(filcnt);
    return r;
}

int openo(const char *name, zattr *) {
    created = false;
    ofname[0] = '\0';
    outnone = 0;
    if (stdouf) return zopeno(zf_stdio, "");
    if (cxseen || czseen) {
        debug(lg_labeltext, name, " open cancelled", 0);
        outnone = 1;
        return 1;
    }
    if (!zopeno(zf_outfile, name)) {
        tlog(lg_labeltext, "Failure to open", name, 0);
        return 0;
    }
    zoutkeep(keep != 0);
    created = true;
    copystr(ofname, name);
    return 1;
}

int opent(zattr *) {
    ffc = tfc = 0;
    created = false;
    ofname[0] = '\0';
    outnone = 0;
    outlf = 0;  // the console keeps its CR LF
    return zopeno(zf_console, "");
}

int clsof(int disp) {
    if (bsavef) {
        binary = bsave;
        bsavef = 0;
    }
    decflush();
    // An unfinished file never takes its name unless the user keeps it; a
    // finished one takes it only once it is whole on disk.
    const int r = disp ? zabandon() : zclose(zf_outfile);
    if (r < 0) {
        tlog(lg_labeltext, "Failure to close", filnam, 0);
        screen(scr_status, 4, 0, "");
    }
    // A file whose last data could not be written is as incomplete as an
    // interrupted one.
    if ((disp || r < 0) && !keep) {
        tlog(lg_label, "Discarded", "", 0);
        if (r >= 0) screen(scr_status, 1, 0, "");
    } else if (r >= 0) {
        screen(scr_status, 0, 0, "");
    }
    created = false;
    ofname[0] = '\0';
    outnone = 0;
    outlf = 0;
    return r;
}

void clsquiet() {
    const int16 x = quiet;
    quiet = 1;
    clsif();
    clsof(1);
    quiet = x;
}

int reof(const char *f, zattr *yy) {
    if (rdatap && rdatap[0] == 'D') cxseen = 1;
    // Date and disposition belong to the file this transfer wrote, never to
    // standard output or a local file that merely has the same name.
    const bool made = created && ofname[0];
    const int r = clsof(cxseen || czseen);
    const bool complete = made && r >= 0 && !cxseen && !czseen;
    if (atcapu && complete && yy->date.len > 0 && zstime(f, yy) < 0)
        tlog(lg_labeltext, " date not set:", zerrmsg(), 0);
    if (cxseen || czseen) {
        tlog(lg_label, " *** Discarding", "", 0);
        cxseen = 0;
    } else {
        fstats();
        if (yy->disp.len > 0 && (yy->disp.val[0] == 'M' || yy->disp.val[0] == 'P')) {
            if (complete)
                deliver(f, yy->disp.val);
            else
                tlog(lg_labeltext, " disposition not applied: no file was written for", f, 0);
        }
    }
    filnam[0] = '\0';
    return r;
}

void reot() {
    cxseen = czseen = 0;
    tstats();
}

}  // namespace plx
