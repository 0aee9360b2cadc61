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

char dada[DADASIZ];

namespace {

// Set once the peer's parameters have been taken in: the string rpar builds
// is then a reply, which accepts or declines what the peer offered.
bool replying = false;

// Leaves out space and 63-95, the range control characters map to when quoted. The letters Y and N
// fall in that gap, so neither can be taken for a prefix.
bool prefixok(int c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); }

// Into the range one printable character carries.
int clamptc(int v) { return v < 0 ? 0 : (v > MAXTOCHAR ? MAXTOCHAR : v); }

// --- The extension block (EXTENSIONS.md) ---
// It follows the long-length fields: a peer without it reads no further.
constexpr char EXTAG0 = 'P', EXTAG1 = 'X';
constexpr int EXTLEN = 20;  // tag 2, features 1, window 1, length 2, buffer 3, controls 11
enum : int { ex_buf = 1, ex_ctl = 2, ex_str = 4, ex_crc = 8 };
constexpr int EXTSTART = 1000;  // send length the data start with, doubled while clean

// The peer's block was there and well formed: a reply carries ours.
bool peerext = false;

// Controls this side takes raw in a data field.  Never NUL (data fields are
// strings), the mark or the end of line the reader looks for, the
// turnaround character, XON and XOFF under that flow control, nor bytes
// with bit 7 on a line with parity.
void ctlaccept(unsigned long long &m0, unsigned long long &m1) {
    m0 = m1 = 0;
    if (exctlr == ux_none) return;
    m0 = (1ULL << 33) - 1;
    m1 = parity ? 0 : (1ULL << 33) - 1;
    auto drop = [&](int c) {
        const int a = c & 0x7F;
        const int bit = a == 127 ? 32 : a;
        if (a >= 32 && a != 127) return;
        if (c & 0x80)
            m1 &= ~(1ULL << bit);
        else
            m0 &= ~(1ULL << bit);
    };
    drop(0);
    drop(stchr);
    drop(eol);
    if (turn) drop(turnch);
    if (flow == 1) drop(17), drop(19);
    if (exctlr == ux_cautious) {
        // What terminal servers and telnet paths are known to eat or add.
        drop(17), drop(19), drop(127), drop(255), drop(27), drop(29);
        m1 = 0;
    }
}

// Fast defaults: nothing was asked of the window or the receive length.
bool fastdef() { return wslotsr <= 1 && !swcapr && urpsiz == 90; }

int extwin() { return fastdef() ? MAXWS : (swcapr && wslotsr > 1 ? wslotsr : 1); }

int extlen() {
    int l = fastdef() ? EXTPKTL : urpsiz;
    // A packet of more than a second of a slow line only lengthens the
    // timeouts it needs.
    if (fastdef() && speed > 0 && !network && speed / 10 < l) l = speed / 10;
    if (l < MAXNPKT) l = MAXNPKT;
    return l > EXTPKTL ? EXTPKTL : l;
}

bool offering() { return exbufr || excrcr || exctlr != ux_none; }

// Streaming is offered with larger buffers, by itself on a network or
// program line; not on a serial port, whose rate is real, nor on a local
// pty, where it measured no faster on a clean line and slower on a noisy one.
bool streaming() {
    if (!exbufr || exstrr == sx_off) return false;
    return exstrr == sx_on || ttstreamline();
}

// Appends this side's block at q; returns the position after it.
char *putext(char *q) {
    unsigned long long m0, m1;
    ctlaccept(m0, m1);
    const int bits = (exbufr ? ex_buf : 0) | ((m0 | m1) ? ex_ctl : 0) | (streaming() ? ex_str : 0) |
                     (excrcr ? ex_crc : 0);
    const int w = extwin(), l = extlen();
    const long b = EXTBUFSIZ;
    *q++ = EXTAG0;
    *q++ = EXTAG1;
    *q++ = static_cast<char>(tochar(bits));
    *q++ = static_cast<char>(tochar(w));
    *q++ = static_cast<char>(tochar(l / 95));
    *q++ = static_cast<char>(tochar(l % 95));
    *q++ = static_cast<char>(tochar(static_cast<int>(b / 9025)));
    *q++ = static_cast<char>(tochar(static_cast<int>(b / 95 % 95)));
    *q++ = static_cast<char>(tochar(static_cast<int>(b % 95)));
    for (int i = 0; i < 11; i++) {
        unsigned v = 0;
        for (int j = 0; j < 6; j++) {
            const int bit = 6 * i + j;
            const bool on = bit < 33 ? (m0 >> bit) & 1 : (m1 >> (bit - 33)) & 1;
            if (on) v |= 1u << j;
        }
        *q++ = static_cast<char>(tochar(static_cast<int>(v)));
    }
    return q;
}

struct peerblk {
    int bits, win, len;
    long buf;
    unsigned long long m0, m1;
};

// The peer's block at s (n characters left), or false when it is absent or
// any field is out of range: then the peer is taken to have no extension.
bool getext(const CHAR *s, int n, peerblk &p) {
    if (n < EXTLEN || s[0] != EXTAG0 || s[1] != EXTAG1) return false;
    int v[EXTLEN];
    for (int i = 2; i < EXTLEN; i++) {
        v[i] = unchar(s[i]);
        if (v[i] < 0 || v[i] > MAXTOCHAR) return false;
    }
    p.bits = v[2];
    p.win = v[3];
    p.len = v[4] * 95 + v[5];
    p.buf = static_cast<long>(v[6]) * 9025 + v[7] * 95 + v[8];
    if (p.bits > 63 || p.win < 1 || p.win > MAXWS || p.len < 10 || p.len > EXTPKTL) return false;
    if (p.buf < 100) return false;
    p.m0 = p.m1 = 0;
    for (int i = 0; i < 11; i++) {
        if (v[9 + i] > 63) return false;
        for (int j = 0; j < 6; j++) {
            if (!((v[9 + i] >> j) & 1)) continue;
            const int bit = 6 * i + j;
            if (bit < 33)
                p.m0 |= 1ULL << bit;
            else
                p.m1 |= 1ULL << (bit - 33);
        }
    }
    return true;
}

// Takes in the peer's block (or its absence) after the specified fields.
void spext(const CHAR *s, int n, int16 spsiz0) {
    exbufu = excrcu = exstru = 0;
    exinflight = 0;
    ctlraw0 = ctlraw1 = 0;
    peerblk p{};
    peerext = offering() && getext(s, n, p);
    if (!peerext) return;
    if (exbufr && (p.bits & ex_buf)) {
        exbufu = 1;
        int w = extwin();
        if (p.win < w) w = p.win;
        wslotsn = static_cast<int16>(w);
        swcapu = w > 1 ? 1 : 0;
        long l = p.len;
        if (!lpcapu && l > MAXNPKT) l = MAXNPKT;
        if (p.buf / w - 3 < l) l = p.buf / w - 3;
        if (spsizf && spsiz0 < l) l = spsiz0;
        if (l > EXTPKTL) l = EXTPKTL;
        spsiz = spmax = static_cast<int16>(l < 10 ? 80 : l);
        if (!spsizf && spsiz > EXTSTART) spsiz = EXTSTART;
        // A 6-bit sum lets one damaged long packet in 64 through.
        if (bctr == 1) bctr = 3;
        // On a line of known speed, no more in flight than about a second
        // of it (two packets at least): a packet the receiver asks for
        // again is not queued behind more than that.
        exinflight = 0;
        if (speed > 0 && !network) {
            const int32 cps = speed / 10;
            exinflight = cps > 2 * spmax ? cps : 2L * (spmax + 2);
            // and it all queued ahead of the acknowledgement waited for
            if (!timef && cps > 0 && cps * timint < exinflight)
                timint = static_cast<int16>(exinflight / cps + 2);
        }
    }
    if (p.bits & ex_ctl) {
        unsigned long long m0, m1;
        ctlaccept(m0, m1);
        ctlraw0 = m0 & p.m0;
        ctlraw1 = m1 & p.m1;
        // Whatever the peer says, never the bytes that frame our packets
        // (on a line with parity, nor their 8-bit twins).
        const int never[] = {0, mystch & 0x7F, seol & 0x7F};
        for (int c : never) {
            ctlraw0 &= ~(1ULL << c);
            if (parity) ctlraw1 &= ~(1ULL << c);
        }
    }
    excrcu = excrcr && (p.bits & ex_crc) ? 1 : 0;
    exstru = exbufu && wslotsn > 1 && streaming() && (p.bits & ex_str) ? 1 : 0;
}

}  // namespace

const char *rpar() {
    dada[0] = static_cast<char>(tochar(rpsiz > MAXNPKT ? MAXNPKT : rpsiz));
    rpsiz = urpsiz;
    if (speed > 0 && !network) {
        const int32 cps = speed / 10;
        if (cps > 0 && cps * rtimo < spsiz) rtimo = static_cast<int16>(spsiz / cps + 1);
    }
    dada[1] = static_cast<char>(tochar(clamptc(rtimo)));
    dada[2] = static_cast<char>(tochar(clamptc(mypadn)));
    dada[3] = static_cast<char>(ctl(mypadc));
    dada[4] = static_cast<char>(tochar(eol));
    dada[5] = '#';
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
    dada[11] = static_cast<char>(tochar(urpsiz / 95));
    dada[12] = static_cast<char>(tochar(urpsiz % 95));
    char *end = dada + 13;
    // Offered to every peer, answered only to one that offered it too.
    if (offering() && (!replying || peerext)) end = putext(end);
    *end = '\0';
    if (deblog) {
        debug(lg_labeltext, "rpar", dada, 0);
        rdebu(static_cast<int>(end - dada));
    }
    return dada;
}

int spar(const CHAR *s) {
    const int n = static_cast<int>(std::strlen(reinterpret_cast<const char *>(s)));
    const int16 spsiz0 = spsiz;
    auto field = [&](int i) { return i < n ? static_cast<int>(s[i]) : -1; };
    // A number field: 0-94 as a printable character, -1 when absent or
    // not printable (a control character, or a byte above '~'), which
    // takes the field's default.
    auto num = [&](int i) {
        const int v = i < n ? unchar(s[i]) : -1;
        return v >= 0 && v <= MAXTOCHAR ? v : -1;
    };

    int x = num(0);
    if (x < 10) x = 80;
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
    case 1:
        if (parity) {
            ebqflg = 1;
            ebq = '&';
        }
        break;
    default:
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

    spmax = spsiz;
    if (wslotsn > 1) {
        const int w = winpktlen(wslotsn);
        if (w < spsiz) spsiz = spmax = static_cast<int16>(w);
    }
    spext(s + (y + 4 < n ? y + 4 : n), n - (y + 4 < n ? y + 4 : n), spsiz0);
    numerrs = 0;
    replying = true;
    if (deblog) sdebu(n);
    return 0;
}

int tinit() {
    xlsel();
    xflg = 0;
    rqf = -1;
    memstr = 0;
    memptr = nullptr;
    bctu = 1;
    ebqflg = 0;
    ebq = 0;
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
    peerext = false;
    exbufu = excrcu = exstru = 0;
    ctlraw0 = ctlraw1 = 0;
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
        fsize = -1;  // known only at its end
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
