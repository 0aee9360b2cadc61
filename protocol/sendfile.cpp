// The sending side: choosing, announcing, sending and ending files.
#include <cstring>

#include "parser/parser.h"
#include "protocol/engine.h"
#include "protocol/packet.h"
#include "protocol/proto.h"
#include "protocol/screen.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"

namespace plx {

namespace {

int16 drain = 0;  // the data ran out while packets were still unacknowledged

}  // namespace

int gnfile() {
    if (czseen) {
        tlog(lg_label, "Transaction cancelled", "", 0);
        return 0;
    }
    if (sndsrc == 0) return 0;
    for (;;) {
        if (sndsrc > 0) {
            if (nfils < 1 || !cmlist || !*cmlist) {
                filnam[0] = '\0';
                return 0;
            }
            copystr(filnam, *cmlist++);
            nfils--;
        } else {
            if (!znext(filnam, sizeof filnam)) return 0;
        }
        const int64 r = zchki(filnam);
        if (r < 0) {
            debug(lg_labeltext, "gnfile skipping:", filnam, 0);
            tlog(lg_all, filnam, "not sent, reason", r);
            screen(scr_status, 3, 0, filnam);
            xnote(xs_failed);  // the rest may go, but not everything asked for
            continue;
        }
        fsize = r;
        return 1;
    }
}

int openi(const char *name) {
    if (memstr) return 1;
    const int n = sndsrc ? zf_infile : zf_stdio;
    if (n == zf_stdio && zisatty(0)) ermsg("Terminal input not allowed");
    if (zopeni(n, name)) return 1;
    char loc[256];
    // A name that doesn't open as given gets a second try in the form zrtol() makes of it, the
    // conversion rcvfil() uses for received names.
    zrtol(name, loc, sizeof loc);
    if (zopeni(n, loc)) return 1;
    screen(scr_error, 0, 0, "Can't open file");
    tlog(lg_labeltext, name, "could not be opened", 0);
    return 0;
}

int sfile(int x) {
    if (nxtpkt() < 0) return 0;
    char pktnam[100];
    if (x) {
        copystr(pktnam, cmdstr);
    } else {
        if (*cmarg2) {
            copystr(pktnam, cmarg2);
            // The name given by the user serves one file; without this the following files would
            // go out under it too.
            cmarg2 = "";
        } else if (fncnv) {
            zltor(filnam, pktnam, sizeof pktnam);
        } else {
            copystr(pktnam, filnam);
        }
        // Opening comes before the F packet, so a file that can't be read is never announced to
        // the peer.
        if (!openi(filnam)) return 0;
    }
    scmd(x ? 'X' : 'F', pktnam);
    if (x) {
        screen(scr_xdata, 'X', pktnum, cmdstr);
        tlog(lg_labeltext, "Sending from:", cmdstr, 0);
    } else {
        if (displa) {
            screen(scr_filename, 'F', pktnum, filnam);
            screen(scr_asname, 0, 0, pktnam);
            screen(scr_filesize, 0, fsize, "");
        }
        tlog(lg_labeltext, "Sending", filnam, 0);
        tlog(lg_labeltext, " as", pktnam, 0);
    }
    filcnt++;
    intmsg(filcnt);
    // Makes sdata() drop the drain state left by the previous file.
    first = 1;
    ffc = 0;
    return 1;
}

namespace {

// Bytes of the packets sent and not yet acknowledged.
long inflight() {
    long n = 0;
    for (int i = 0; i < wslots; i++)
        if (sbufuse[i] && !s_pkt[i].pk_flg) n += s_pkt[i].pk_len;
    return n;
}

}  // namespace

// The peer acknowledges in order and the transfer moves on only at the Z's
// own acknowledgement, so the Z need not wait for the data's: a round trip
// sooner.
bool zahead() { return exbufu && !hcflg && !cxseen && !czseen; }

bool windowroom() { return (pktnum + 1 - winlo + SEQMOD) % SEQMOD < wslots; }

int sdata() {
    if (first == 1) drain = 0;
    if (drain) return winlo == pktnum ? -1 : 0;
    int len = 0;
    for (int i = 0; i < wslots; i++) {
        // Never more outstanding than the window the receiver keeps.
        if (!windowroom()) return 0;
        if (exinflight > 0 && inflight() >= exinflight) return 0;
        if (nxtpkt() < 0) return 0;
        if (exstru && !spsizf && pktnum % 8 == 0) resize();
        // An interruption waits, like the end of the data, until every data
        // packet sent is acknowledged: an acknowledgement arriving after the
        // Z would otherwise be taken for the Z's.
        if (cxseen || czseen ||
            (len = getpkt(spsiz > MAXNPKT ? spsiz - bctu - 6 : spsiz - bctu - 3)) == 0) {
            if (pktnum == winlo || zahead()) return -1;
            drain = 1;
            debug(lg_label, "sdata eof, drain", "", 0);
            return 0;
        }
        if (len < 0) return -2;
        spack('D', pktnum, len, data);
        if (ttchk() > 0) return 0;
    }
    return len;
}

void seof(const char *s) {
    if (*s == 'D') {
        spack('Z', pktnum, 1, reinterpret_cast<const CHAR *>(s));
        tlog(lg_label, " *** interrupted, sending discard request", "", 0);
    } else {
        spack('Z', pktnum, static_cast<int>(std::strlen(s)), reinterpret_cast<const CHAR *>(s));
        fstats();
    }
}

void sxeof(const char *s) {
    if (nxtpkt() < 0) debug(lg_label, "sxeof nxtpkt fails", "", 0);
    seof(s);
}

int sendb() {
    if (nxtpkt() < 0) return -1;
    spack('B', pktnum, 0, reinterpret_cast<const CHAR *>(""));
    return 0;
}

// Standard input, or a list of names or of matches with none left.
bool lastfile() {
    if (sndsrc < 0) return zleft() == 0;
    return sndsrc == 0 || nfils < 1 || !cmlist || !*cmlist;
}

int seot() {
    if (sendb() < 0) return -1;
    cxseen = czseen = 0;
    tstats();
    return 0;
}

// Reads the data of the receiver's acknowledgement: X cancels the file, Z the batch. The result is
// also nonzero when a key pressed here has already set either flag.
int canned(const CHAR *buf) {
    if (buf[0] == 'X') cxseen = 1;
    if (buf[0] == 'Z') czseen = 1;
    return cxseen || czseen;
}

// Call this while cxseen and czseen still tell how the file ended, because the status shown
// depends on them. Data from memory had no file opened by openi(), so only the flag is reset.
void clsif() {
    if (memstr)
        memstr = 0;
    else
        zclose(zf_infile);
    screen(scr_status, (cxseen || czseen) ? 1 : 0, 0, "");
    hcflg = 0;
    filnam[0] = '\0';
}

int scmd(int t, const char *dat) {
    encstr(dat);
    return spack(t, pktnum, size, encbuf);
}

}  // namespace plx
