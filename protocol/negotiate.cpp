// Parameter negotiation, transaction resets and the transaction openers.
#include <cstring>

#include "protocol/charset.h"
#include "protocol/engine.h"
#include "protocol/packet.h"
#include "protocol/screen.h"
#include "system/console.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"

namespace plx {

// Resets the protocol state for a new transaction, sends the opening packet and settles the
// parameters both sides will use. tinit() comes first, because it restores the defaults and takes
// the buffers the openers send from. A sender goes through sinit() and sipkt(), which puts the
// string from rpar() in the S; a receiver's rinit() feeds the peer's string to spar() and answers
// with its own. The two halves meet in globals such as rqf, rptflg and replying, so what rpar()
// builds depends on whether spar() has already run.
char dada[20];

namespace {

// Set once the peer's parameters have been taken in: the string rpar builds
// is then a reply, which accepts or declines what the peer offered.
bool replying = false;

// Leaves out space and 63-95, the range control characters map to when quoted. The letters Y and N
// fall in that gap, so neither can be taken for a prefix.
bool prefixok(int c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); }

// 94 is the largest value one printable character carries: 94 + 32 is 126, '~'.
int clamp94(int v) { return v < 0 ? 0 : (v > 94 ? 94 : v); }

}  // namespace

const char *rpar() {
    dada[0] = static_cast<char>(rpsiz > 94 ? '~' : tochar(rpsiz));
    rpsiz = urpsiz;
    // The timeout must outlast one packet on a slow line. At 1200 bps cps is 120; with spsiz 1000
    // and rtimo 5, 600 is less than 1000, so rtimo becomes 1000 / 120 + 1 = 9.
    if (speed > 0 && !network) {
        const int32 cps = speed / 10;
        if (cps > 0 && cps * rtimo < spsiz) rtimo = static_cast<int16>(spsiz / cps + 1);
    }
    dada[1] = static_cast<char>(tochar(clamp94(rtimo)));
    dada[2] = static_cast<char>(tochar(clamp94(mypadn)));
    dada[3] = static_cast<char>(ctl(mypadc));
    dada[4] = static_cast<char>(tochar(eol));
    dada[5] = '#';
    // rqf is -1 until spar() has run and 1 when the peer answered 'Y'. If the peer named its own
    // prefix (2), sq is left alone.
    if ((rqf == -1 || rqf == 1) && parity) sq = ebq = '&';
    dada[6] = static_cast<char>(sq);
    dada[7] = static_cast<char>('0' + bctr);
    // A reply declines repeat counts the peer did not offer: answering '~'
    // would make the peer compress what this side will not expand.
    if (rptflg)
        dada[8] = static_cast<char>(rptq);
    else
        dada[8] = replying ? ' ' : '~';
    dada[9] = static_cast<char>(
        tochar((atcapr ? atcapb : 0) | (lpcapr ? lpcapb : 0) | (swcapr ? swcapb : 0)));
    dada[10] = static_cast<char>(swcapr ? tochar(wslotsr) : tochar(0));
    // Long packet length in base 95: 1000 travels as 10 and 50, and spar() rebuilds it as 10 * 95
    // + 50.
    dada[11] = static_cast<char>(tochar(urpsiz / 95));
    dada[12] = static_cast<char>(tochar(urpsiz % 95));
    dada[13] = '\0';
    if (deblog) {
        debug(lg_labeltext, "rpar", dada, 0);
        rdebu(13);
    }
    return dada;
}

int spar(const CHAR *s) {
    const int n = static_cast<int>(std::strlen(reinterpret_cast<const char *>(s)));
    // The first field holds at most 94 and may lower spsiz below; a fixed size must be compared
    // with the value from before that.
    const int16 spsiz0 = spsiz;
    auto field = [&](int i) { return i < n ? static_cast<int>(s[i]) : -1; };
    // A number field: 0-94 as a printable character, -1 when absent or
    // not printable (a control character, or a byte above '~'), which
    // takes the field's default.
    auto num = [&](int i) {
        const int v = i < n ? unchar(s[i]) : -1;
        return v >= 0 && v <= 94 ? v : -1;
    };

    int x = num(0);
    if (x < 10) x = 80;
    // A size fixed by the user can only be lowered by the peer, never raised.
    if (!spsizf)
        spsiz = static_cast<int16>(x);
    else if (x < spsiz)
        spsiz = static_cast<int16>(x);

    if (!timef) {
        int t = num(1);
        if (t < 0) t = 5;
        timint = static_cast<int16>(t);
        if (speed > 0 && !network) {
            const int32 cps = speed / 10;
            if (cps > 0 && cps * timint < urpsiz) timint = static_cast<int16>(urpsiz / cps + 1);
        }
    }

    npad = static_cast<int16>(num(2) < 0 ? 0 : num(2));
    padch = static_cast<CHAR>(n >= 4 ? ctl(s[3]) : 0);
    for (int i = 0; i < npad; i++) padbuf[i] = dopar(padch);

    int e = n >= 5 ? unchar(s[4]) : 13;
    if (e < 2 || e > 31) e = 13;
    seol = static_cast<CHAR>(e);

    const int c6 = field(5);
    myctlq = static_cast<CHAR>(prefixok(c6) ? c6 : '#');

    rq = static_cast<int16>(n >= 7 ? s[6] : 0);
    rqf = rq == 'Y' ? 1 : (prefixok(rq) ? 2 : 0);
    switch (rqf) {
    case 0: ebqflg = 0; break;
    // The peer will quote if asked, so only parity on this side turns it on.
    case 1:
        if (parity) {
            ebqflg = 1;
            ebq = '&';
        }
        break;
    default:
        // The peer named a prefix; it is adopted only if this side offered 'Y' or has already
        // settled on a prefix of its own.
        if (sq == 'Y' || ebq == sq) {
            ebqflg = 1;
            ebq = rq;
        } else {
            ebqflg = 0;
        }
        break;
    }

    const int c8 = field(7);
    bctr = static_cast<int16>((c8 >= '1' && c8 <= '3') ? c8 - '0' : 1);

    if (n >= 9) {
        rptq = s[8];
        rptflg = prefixok(rptq);
    } else {
        rptflg = 0;
    }

    atcapu = lpcapu = swcapu = 0;
    // The low bit of a capability byte says another follows. With one byte y stays 9, so the
    // window is field 10 and the long length fields 11 and 12, as rpar() lays them out.
    int y = 9;  // index of the last capability byte
    if (num(9) >= 0) {
        const int caps = num(9);
        atcapu = (atcapr && (caps & atcapb)) ? 1 : 0;
        lpcapu = (lpcapr && (caps & lpcapb)) ? 1 : 0;
        swcapu = (swcapr && (caps & swcapb)) ? 1 : 0;
        while (y < n - 1 && num(y) >= 0 && (num(y) & 1)) y++;
    }
    // Windows need both sides' capability and a window field above 1; a
    // field of 0 or a missing bit means one slot.
    int ws = 1;
    if (swcapu && num(y + 1) >= 0) {
        ws = num(y + 1);
        if (ws > MAXWS) ws = MAXWS;
        if (ws > wslotsr) ws = wslotsr;
        if (ws < 1) ws = 1;
    }
    wslotsn = static_cast<int16>(ws);
    swcapu = ws > 1 ? 1 : 0;

    if (lpcapu && num(y + 2) >= 0 && num(y + 3) >= 0) {
        int l = num(y + 2) * 95 + num(y + 3);
        if (spsizf)
            l = l < spsiz0 ? l : spsiz0;
        else
            l = l < maxsps ? l : maxsps;
        spsiz = static_cast<int16>(l < 10 ? 80 : l);
    }

    // spmax is the ceiling rcalcpsz() respects when it resizes packets, so it has to follow every
    // reduction of spsiz, including the one for windows.
    spmax = spsiz;
    if (wslotsn > 1) {
        const int w = winpktlen(wslotsn);
        if (w < spsiz) spsiz = spmax = static_cast<int16>(w);
    }
    numerrs = 0;
    replying = true;
    if (deblog) sdebu(n);
    return 0;
}

// Returns 0, or the negative result of the buffer call that failed.
int tinit() {
    xlsel();
    xflg = 0;
    rqf = -1;
    memstr = 0;
    memptr = nullptr;
    bctu = 1;
    ebqflg = 0;
    ebq = 0;
    // Restores binary mode once; clearing savmod keeps later transactions from doing it again.
    if (savmod) {
        binary = 1;
        savmod = 0;
    }
    pktnum = 0;
    cxseen = czseen = 0;
    filnam[0] = '\0';
    spktl = 0;
    nakstate = 0;
    numerrs = 0;
    retrans = timeouts = rpackets = spackets = crunched = 0;
    wmax = 1;
    if (server) timint = srvtim;
    replying = false;
    // Numbering restarts at 0, so an acknowledgement kept from the last transaction could
    // otherwise be resent for a packet of this one.
    inputreset();
    encinit();
    wslots = 1;
    winlo = 0;
    int r = mksbuf(1);
    if (r < 0) return r;
    r = getsbuf(0);
    if (r < 0) return r;
    debug(lg_label, "tinit getsbuf", "", 0);
    dumpsbuf();
    r = mkrbuf(1);
    return r < 0 ? r : 0;
}

void pktinit() { pktnum = winlo = 0; }

void resetc() {
    rptn = 0;
    flco = flci = tlco = tlci = tfc = 0;
}

int sipkt(int c) {
    ttflui();
    const char *p = rpar();
    return spack(c, pktnum, static_cast<int>(std::strlen(p)), reinterpret_cast<const CHAR *>(p));
}

// Returns 1 once the S is sent, 0 when there is nothing to send. A negative nfils means cmarg is
// still to be expanded, a positive one that the files are already listed, and 0 that the data have
// no file list and need a name.
int sinit() {
    filcnt = 0;
    sndsrc = nfils;
    char *tp = nullptr;
    ztime(&tp);
    tlog(lg_labeltext, "Transaction begins", tp ? tp : "", 0);
    if (sndsrc < 0) {
        const char *err = nullptr;
        nfils = static_cast<int16>(zxpand(cmarg));
        if (nfils < 0) {
            err = "Too many files";
        } else {
            if (nfils == 0) {
                // No match as typed: try again with the name converted to local form.
                char loc[256];
                zrtol(cmarg, loc, sizeof loc);
                nfils = static_cast<int16>(zxpand(loc));
            }
            if (nfils < 1)
                err = "File not found";
            else if (!gnfile())
                err = "No readable file to send";
        }
        if (err) {
            if (server)
                errpkt(err);
            else
                screen(scr_error, 0, 0, err);
            return 0;
        }
    } else if (sndsrc > 0) {
        if (!gnfile()) return 0;
    } else {
        copystr(filnam, *cmarg2 ? cmarg2 : "stdin");
        cmarg2 = "";
    }
    ttflui();
    if (!local && !server) sleep(delay);
    freerseq(0);
    sipkt('S');
    return 1;
}

int rinit(const CHAR *d) {
    char *tp = nullptr;
    ztime(&tp);
    tlog(lg_labeltext, "Transaction begins", tp ? tp : "", 0);
    tlog(lg_label, binary ? "Global file mode = binary" : "Global file mode = text", "", 0);
    filcnt = 0;
    spar(d);
    // Must follow spar(): only then does rpar() know it is replying, and whether to accept or
    // decline repeat counts.
    ack1(rpar());
    return 0;
}

int srinit() { return scmd('R', cmarg); }

}  // namespace plx
