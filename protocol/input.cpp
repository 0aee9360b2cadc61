// Packet input for the state machine: acknowledgements, NAKs, timeouts,
// retransmission and the sliding window.
#include <csignal>
#include <cstring>

#include "parser/parser.h"
#include "protocol/engine.h"
#include "protocol/packet.h"
#include "protocol/proto.h"
#include "protocol/screen.h"
#include "system/console.h"
#include "system/exit.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"

namespace plx {

int16 ackfor = -1;

namespace {

// Text of a local failure, shown by the Error action like a peer's message.
char failtxt[100];

// The last acknowledgement sent for the bottom of the window, as sent.  A
// repeat of that packet (its acknowledgement was lost) gets these very bytes
// again: the parameters, the stored name or the refusal it carried, and the
// block check the peer still expects.
CHAR lastack[slotlen(1)];
int lastackn = -1;
int lastacklen = 0;

// Timeouts in a row with a cancel request pending.  A peer that still
// answers lets the file or batch end in order; one that has gone silent
// never will, and the transfer ends here instead.
int cancelwaits = 0;

int untold = 0;  // data packets taken since the last acknowledgement

// Past the data, the acknowledgement the state waits for has come: that of
// the packet named by ackfor (a Z with a B already behind it), otherwise
// that of the last packet sent.  Packets ahead of the one waited for (the
// Z behind data still in flight) are acknowledged first.
bool awaited() {
    const int last = ackfor >= 0 ? ackfor : pktnum;
    const int past = (winlo - last + SEQMOD) % SEQMOD;
    return past >= 1 && past <= wslots;
}

void setfail(const char *s) {
    copystr(failtxt, s);
    rdatap = reinterpret_cast<CHAR *>(failtxt);
    rln = static_cast<int16>(std::strlen(failtxt));
}

// Window bottom: the oldest packet sent and not yet acknowledged, or the
// next one to be built when all are.
void advance() {
    const int top = (pktnum + 1) % SEQMOD;
    do {
        winlo = static_cast<int16>((winlo + 1) % SEQMOD);
    } while (winlo != top && sseqtbl[winlo] < 0);
}

// A packet from the previous window: its acknowledgement was lost.
void reack(int n) {
    if (n == lastackn && lastacklen > 0 && ttol(lastack, lastacklen) > 0) {
        unanswered = true;
        retrans++;
        return;
    }
    ackn(n);
    retrans++;
}

// Packets whose acknowledgement carries data the sender needs.
bool acktalks(int t) { return t == 'S' || t == 'I' || t == 'A'; }

// Built and waiting for its acknowledgement.
bool outstanding(int n) {
    const int k = sseqtbl[n];
    return k >= 0 && s_pkt[k].pk_typ != ' ' && !s_pkt[k].pk_flg;
}

// A client that sent a command to a server answers silence by sending the
// command again: a server that has nothing to serve cannot act on a NAK.
bool cmdwait() {
    if (state != st_get && state != st_recv_reply) return false;
    const int k = sseqtbl[winlo];
    if (k < 0) return false;
    const int t = s_pkt[k].pk_typ;
    return t == 'R' || t == 'G' || t == 'C';
}

bool held(int n) {
    const int k = rseqtbl[n];
    return k >= 0 && r_pkt[k].pk_seq == n;
}

// NAKs n; past the retry limit the transfer fails (text stored).
bool naked(int n) {
    if (nack(n) >= 0) return true;
    debug(lg_label, "input sent too many naks", "", 0);
    errpkt("Too many retries.");
    setfail("Sent too many NAKs.");
    return false;
}

// With larger buffers a packet is asked for again by every damaged packet
// and every gap behind it while the window sent ahead of it drains: those
// repeats count as one retry, not one each.  The time each number's retry
// was last counted (ms since the transaction began).
int32 retryat[SEQMOD];
constexpr int32 RETRYGAP = 1000;

// Whether this retry of n counts against the limit.
bool counts(int n) {
    if (!exbufu || wslots <= 1) return true;
    const int32 now = gtimerms();
    if (retryat[n] >= 0 && now - retryat[n] < RETRYGAP) return false;
    retryat[n] = now;
    return true;
}

// A line that failed or ended (the other end of a pty closed, an adapter
// unplugged) brings nothing more: the transfer ends now, not after the
// retry limit's worth of timeouts (text stored).
bool linegone() {
    if (!ttlost()) return false;
    debug(lg_label, "input: the line is gone", "", 0);
    errpkt("Line lost");
    setfail("Line lost: it hung up or went away.");
    return true;
}

// With one slot what waits behind the packet just read is stale and goes,
// but not a packet that has begun to arrive (from its mark on): a peer
// interrupted while this side was busy sends an error packet on its way
// out, and on a slow line its first bytes may be all that is here yet.
void dropstale() {
    CHAR buf[RDCHBUFSIZ];
    int n = ttchk();
    if (n > RDCHBUFSIZ) n = RDCHBUFSIZ;
    if (n > 0) n = ttxin(n, buf);
    const CHAR mark = static_cast<CHAR>(stchr & (parity ? 0x7F : 0xFF));
    for (int i = n - 1; i >= 0; i--)
        if (buf[i] == mark) {
            // Not flushed: the rest of it may be on its way.
            ttunread(buf + i, n - i);
            return;
        }
    ttflui();
}

// A cancel request the peer cannot hear: after a second timeout with it
// pending, the transfer ends (text stored).
bool cancelheard() {
    if (!cxseen && !czseen) return true;
    if (++cancelwaits < 2) return true;
    debug(lg_label, "input cancelled while the peer is silent", "", 0);
    errpkt("Transfer cancelled");
    setfail("Transfer cancelled: no answer from the other side.");
    return false;
}

// Resends n; a failure has stored its text.
bool resent(int n) {
    if (resend(n) >= 0) return true;
    errpkt(failtxt);
    setfail(failtxt);
    return false;
}

int receiver() {
    for (;;) {
        if (sstate) return -1;
        if (held(winlo)) {
            const int h = rseqtbl[winlo];
            rsn = winlo;
            rdatap = r_pkt[h].pk_adr;
            rln = static_cast<int16>(std::strlen(reinterpret_cast<const char *>(rdatap)));
            return r_pkt[h].pk_typ;
        }
        int t = rpack();
        if (t == sndtyp) {
            freerseq(rsn);
            continue;
        }
        if (t == -1) {
            errpkt("Receive window full.");
            setfail("Receive window full.");
            return 'E';
        }
        dumprbuf();
        chkint(winlo);
        if (t != 'T') cancelwaits = 0;  // the peer is there
        if (t == 'E') return t;
        if (t == 'Q') {
            crunched++;
            numerrs++;
            if (!naked(winlo)) return 'E';
            continue;
        }
        if (t == 'T') {
            timeouts++;
            if (linegone() || !cancelheard()) return 'E';
            // Packets taken without an answer while input that came to
            // nothing was waiting: the sender may be waiting for them.
            if (exstru && untold > 0) {
                untold = 0;
                ackn((winlo + SEQMOD - 1) % SEQMOD);
            }
            if (cmdwait()) {
                if (!resent(winlo)) return 'E';
                continue;
            }
            const int top = (winlo + wslots) % SEQMOD;
            int k = winlo;
            do {
                if (ttchk() > 0) break;
                if (rseqtbl[k] < 0 && !naked(k)) return 'E';
                k = (k + 1) % SEQMOD;
            } while (k != top);
            continue;
        }
        if (rsn == winlo) return t;
        const int k = rseqtbl[rsn];
        if (k < 0) {
            errpkt("internal error number 21");
            setfail("S/W Protocol Error.");
            return 'E';
        }
        const int w = chkwin(rsn, winlo, wslots);
        if (w == 0) {
            r_pkt[k].pk_flg++;
            // The packets just before this one never came (an end of line
            // lost merges a packet into the next): ask for them now, not
            // after a timeout. Only the gap this packet opens, so that the
            // rest of a window arriving behind it does not ask again.
            for (int m = (rsn + SEQMOD - 1) % SEQMOD; !held(m); m = (m + SEQMOD - 1) % SEQMOD) {
                if (!naked(m)) return 'E';
                if (m == winlo) break;
            }
            continue;
        }
        if (w == 1) {
            // With streaming the newest packet taken answers for all before.
            if (exstru) untold = 0;
            reack(exstru ? (winlo + SEQMOD - 1) % SEQMOD : rsn);
            freerbuf(k);
            continue;
        }
        freerbuf(k);
        freesbuf(rsn);
        if (nack(winlo) < 0) {
            errpkt("Too many retries.");
            setfail("Timed out.");
            return 'E';
        }
    }
}

// Sent and not yet acknowledged: some packet the sender may wait for.
bool waiting() {
    for (int k = winlo; k != (pktnum + 1) % SEQMOD; k = (k + 1) % SEQMOD)
        if (outstanding(k)) return true;
    return false;
}

int sender() {
    for (bool read = false;; read = true) {
        if (sstate) return -1;
        // With streaming the data may all be acknowledged while input that
        // was no acknowledgement (noise, a NAK of nothing) held the sender
        // back: nothing will come for it, so it sends on.
        if (read && exstru && state == st_send_data && !waiting()) {
            static CHAR none[1] = {0};
            rdatap = none;
            rln = 0;
            return 'Y';
        }
        int t = rpack();
        if (t == sndtyp) {
            freerseq(rsn);
            continue;
        }
        if (t == -1) {
            errpkt("Internal error number 18");
            setfail("Can't allocate receive buffer");
            return 'E';
        }
        dumprbuf();
        chkint(winlo);
        if (t != 'T') cancelwaits = 0;  // the peer is there
        if (t == 'E') return t;
        if (t == 'Q') {
            crunched++;
            numerrs++;
            if (!resent(winlo)) return 'E';
            continue;
        }
        if (t == 'T') {
            timeouts++;
            if (linegone() || !cancelheard()) return 'E';
            // Our own packets lost or damaged show up only as timeouts and
            // NAKs: they too must shorten the packets.
            numerrs++;
            const int top = (pktnum + 1) % SEQMOD;
            for (int k = winlo; k != top; k = (k + 1) % SEQMOD) {
                if (ttchk() > 0) break;
                const int i = sseqtbl[k];
                if (i < 0) {
                    debug(lg_labelnum, "input resend can't find pkt", "", k);
                    continue;
                }
                if (i >= wslots) {
                    debug(lg_labelnum, "input resend invalid slot", "", i);
                    continue;
                }
                if (s_pkt[i].pk_flg) {
                    debug(lg_labelnum, "input resend pkt already ack'd", "", k);
                    continue;
                }
                if (s_pkt[i].pk_typ == ' ') continue;  // reserved for the Z, not built yet
                if (!resent(k)) {
                    debug(lg_label, "input too many resends", "", 0);
                    return 'E';
                }
            }
            continue;
        }
        const int rk = rseqtbl[rsn];
        const int w = chkwin(rsn, winlo, wslots);
        if (t == 'Y') {
            freerbuf(rk);
            if (w != 0) {
                debug(lg_labelnum, "input ACK out of window", "", rsn);
                continue;
            }
            if (state == st_send_file && ackfor >= 0 && rsn != ackfor) {
                // The A's answer before the F's: the F's was lost.  The F
                // goes again now, the A after a timeout, so that each
                // answer's data reach the state that reads them.
                const int k = sseqtbl[ackfor];
                if (outstanding(ackfor) && s_pkt[k].pk_rtr == 0) {
                    numerrs++;
                    if (!resent(ackfor)) return 'E';
                }
                continue;
            }
            if (exstru || (exbufu && state != st_send_data)) {
                // The receiver takes packets in order: it has all before this.
                // (Past the data, a Z or B whose own acknowledgement comes
                // but not one before it would otherwise be sent again to a
                // peer that may have ended.)
                while (winlo != rsn) {
                    freesbuf(winlo);
                    winlo = static_cast<int16>((winlo + 1) % SEQMOD);
                }
                freesbuf(rsn);
                advance();
                if (state != st_send_data && !awaited()) continue;
                return 'Y';
            }
            freesbuf(rsn);
            if (rsn == winlo) {
                advance();
                debug(lg_labelnum, "input/ACK rotated window", "", winlo);
                if (state != st_send_data && !awaited()) continue;
                return 'Y';
            }
            // The receiver acknowledges in order, so the acknowledgement of
            // winlo was lost: send it again once, not after a timeout.
            const int k = sseqtbl[winlo];
            if (outstanding(winlo) && s_pkt[k].pk_rtr == 0) {
                numerrs++;
                if (!resent(winlo)) return 'E';
            }
            continue;
        }
        if (t == 'N') {
            freerbuf(rk);
            const int ahead = (rsn - pktnum + SEQMOD) % SEQMOD;
            if (ahead == 1) {
                // The packet after the last one sent: the last one arrived.
                if (wslots > 1) {
                    if (outstanding(winlo)) {
                        numerrs++;
                        if (!resent(winlo)) return 'E';
                    }
                    continue;
                }
                const int k = sseqtbl[pktnum];
                if (k >= 0 && acktalks(s_pkt[k].pk_typ)) {
                    // Its acknowledgement carries data: have it sent again.
                    if (!resent(pktnum)) return 'E';
                    continue;
                }
                freesbuf(pktnum);
                rsn = pktnum;
                static CHAR none[1] = {0};
                rdatap = none;
                rln = 0;
                if (rsn == winlo) advance();
                return 'Y';
            }
            if (ahead >= 2 && ahead <= wslots) continue;  // never sent: nothing to do
            if (w == 0) {
                const int k = sseqtbl[rsn];
                if (k < 0) continue;  // acknowledged already
                numerrs++;
                if (s_pkt[k].pk_typ == ' ') {
                    if (winlo != rsn && outstanding(winlo) && !resent(winlo)) return 'E';
                    continue;
                }
                if (!resent(rsn)) return 'E';
                continue;
            }
            errpkt("NAK out of window");
            setfail("NAK out of window.");
            return 'E';
        }
        freerseq(rsn);
    }
}

}  // namespace

void inputreset() {
    unanswered = false;
    for (auto &a : retryat) a = -1;
    lastackn = -1;
    lastacklen = 0;
    cancelwaits = 0;
    untold = 0;
    ackfor = -1;
}

int input() {
    debug(lg_labelnum, "input sstate", "", sstate);
    debug(lg_labelnum, " nakstate", "", nakstate);
    if (sstate) {
        const int s = sstate;
        sstate = 0;
        numerrs = 0;
        return s;
    }
    int t = nakstate ? receiver() : sender();
    if (t == -1) {  // a start request came in while reading
        const int s = sstate;
        sstate = 0;
        numerrs = 0;
        return s;
    }
    if (wslots == 1) dropstale();
    // With streaming input() comes back when acknowledgements do, not per
    // packet: sdata resizes as it builds them.
    if (spktl && !spsizf && pktnum % 8 == 0 && !exstru) resize();
    return t;
}

void resize() {
    // The larger packets are worked up to on a clean line, so that a
    // noisy one never has to get its first long packet through.
    static int grown = -1;
    if (exbufu && numerrs == 0 && spsiz < spmax && grown != pktnum) {
        grown = pktnum;
        spsiz = static_cast<int16>(2 * spsiz < spmax ? 2 * spsiz : spmax);
    } else {
        rcalcpsz();
    }
}

int ackns(int n, const char *s) {
    const int len = static_cast<int>(std::strlen(s));
    const int rk = (n >= 0 && n < SEQMOD) ? rseqtbl[n] : -1;
    if (rk >= 0)
        r_pkt[rk].pk_flg++;
    else
        debug(lg_labelnum, "ackns can't set ack'd bit", "", n);
    bool took = false;
    if (n >= 0 && n < SEQMOD && sseqtbl[n] < 0) {
        if (getsbuf(n) < 0)
            debug(lg_labelnum, "ackns can't getsbuf", "", n);
        else
            took = true;
    }
    spack('Y', n, len, reinterpret_cast<const CHAR *>(s));
    if (n == winlo) {
        if (spktl > 0 && spktl <= static_cast<int>(sizeof lastack)) {
            std::memcpy(lastack, spkt, spktl);
            lastacklen = spktl;
            lastackn = n;
        }
        if (rk >= 0) freerbuf(rk);
        freesbuf(n);
        winlo = static_cast<int16>((winlo + 1) % SEQMOD);
    } else if (took) {
        // Re-acknowledgement of an older packet: keep no slot for it.
        freesbuf(n);
    }
    return 0;
}

int ack() { return ackns(winlo, ""); }

// With streaming, how many data packets may go unanswered: half a window,
// and on a line of known speed half of what the sender may have in flight
// (about a second of the line, at least two packets), so that a sender
// held by that limit never waits while its packets still wait here.
int unanswerable() {
    int lim = (wslots + 1) / 2;
    if (speed > 0 && !network && rln > 0) {
        const long cps = speed / 10;
        const long len = rln + bctu + 6;
        const long fit = cps > 2L * len ? cps / len : 2;
        if (fit / 2 < lim) lim = static_cast<int>(fit / 2);
    }
    return lim;
}

int dack() {
    // With streaming a data packet is acknowledged when that many have gone
    // without one, or when nothing more is waiting: a sender that has
    // stopped (a full window, the end of its data) hears at once.
    if (exstru && wslots > 1 && ++untold < unanswerable() && ttchk() > 0) {
        const int rk = rseqtbl[winlo];
        if (rk >= 0) {
            r_pkt[rk].pk_flg++;
            freerbuf(rk);
        }
        freesbuf(winlo);
        winlo = static_cast<int16>((winlo + 1) % SEQMOD);
        lastackn = -1;  // a repeat of an older number gets a fresh one
        return 0;
    }
    untold = 0;
    return ack();
}
int ackn(int n) { return ackns(n, ""); }
int ack1(const char *s) {
    debug(lg_labeltext, "ack1", s, 0);
    return ackns(winlo, s);
}

int nack(int n) {
    if (n < 0 || n >= SEQMOD) return 0;
    if (sseqtbl[n] < 0 && getsbuf(n) < 0) {
        debug(lg_labelnum, "nack can't getsbuf", "", n);
        return 0;
    }
    // The count lives in n's send slot, which stays until n has arrived and
    // been acknowledged: a receive slot is freed, and its count cleared, by
    // every read that times out or fails.  Waiting for a transaction to
    // start (an idle server, a RECEIVE before the sender's S) has no limit;
    // a GET waiting for its answer has the limit of its command.
    pktinfo &p = s_pkt[sseqtbl[n]];
    const bool starting = state == st_serve || (state == st_get && !cmdwait());
    if (counts(n) && p.pk_rtr++ > maxtry && !starting) return -1;
    if (starting) p.pk_rtr = 0;
    spack('N', n, 0, reinterpret_cast<const CHAR *>(""));
    return 0;
}

int resend(int n) {
    const int w = chkwin(n, winlo, wslots);
    if (w != 0) {
        if (nakstate && w == 1) {
            reack(n);
            return 0;
        }
        setfail("resend error number 13.");
        return -2;
    }
    const int k = sseqtbl[n];
    if (k < 0) {
        setfail("resend error number 12.");
        return -2;
    }
    pktinfo &p = s_pkt[k];
    if (p.pk_typ == ' ') {
        if (!nakstate) return 0;  // reserved, never built: nothing to send
        // Not here yet: NAK it, against the count nack keeps for it.
        if (nack(n) < 0) {
            setfail("Too many retries.");
            return -1;
        }
        retrans++;
        return p.pk_rtr;
    }
    if (counts(n) && p.pk_rtr++ > maxtry) {
        setfail("Too many retries.");
        return -1;
    }
    dumpsbuf();
    if (ttol(p.pk_adr, p.pk_len) < 0) {
        debug(lg_label, "resend ttol failed", "", 0);
        setfail("resend error number 52.");
        return -2;
    }
    unanswered = true;
    retrans++;
    flco += p.pk_len;  // a retransmission crosses the line too
    tlco += p.pk_len;
    screen(scr_pkttype, '%', pktnum, "(resend)");
    logpkt('x', n, p.pk_adr, p.pk_len);
    return 0;
}

void errpkt(const char *reason) {
    scmd('E', reason);
    clsquiet();
    screen(scr_done, 0, 0, "");
    success = 0;
    xnote(xs_failed);
}

void rcalcpsz() {
    if (numerrs == 0) return;
    // 64 bits: the product passes 32 bits for large files with few errors
    const long long x = static_cast<long long>(2 * bctr + npad + 13) * (ffc / numerrs);
    long long q = 500;
    for (int i = 0; i < 4; i++) q = (x / q + q) / 2;
    if (q > MAXNPKT && q < 130) q = MAXNPKT;
    if (q > spmax) q = spmax;
    if (q < 10) q = 10;
    spsiz = static_cast<int16>(q);
}

void lasterr(const char *reason) {
    // With one slot the peer discards its waiting input each time it takes
    // a packet (see input()), so an error packet sent before the peer has
    // taken our last one can go with it.  The first byte of its answer
    // shows the discard is done; a silent peer costs one timeout, and a
    // second interrupt during the wait sends at once.
    static bool waiting = false;
    if (wslots == 1 && unanswered && !waiting) {
        waiting = true;
        ttinc(timint > 0 ? timint : 5);
    }
    errpkt(reason);
}

[[noreturn]] void sigstop(int sig, int code) {
    const char *why = sig == SIGHUP ? "Transfer stopped by SIGHUP" : "Transfer stopped by SIGTERM";
    screen(scr_error, 0, 0, why);
    if (local) lasterr(why);
    debug(lg_labelnum, "sigstop() caught signal", "", sig);
    debug(lg_labelnum, " code", "", code);
    conres();
    doexit(sigexit);
}

[[noreturn]] void sigint(int sig, int code) {
    if (local) lasterr("User typed ^C");
    debug(lg_labelnum, "sigint() caught signal", "", sig);
    debug(lg_labelnum, " code", "", code);
    doexit(sigexit);
}

}  // namespace plx
