// Send and receive slots, the sequence tables and the window test.
#include <cstdio>

#include "protocol/packet.h"
#include "system/files.h"
#include "system/log.h"

namespace plx {

// A slot's index is the same in the packet array and in the in-use array, while the sequence
// tables map a packet number to that index, with -1 for none. Static storage starts them at 0,
// which would mean slot 0, so window must succeed before slots are taken or freed.
pktinfo s_pkt[MAXWS], r_pkt[MAXWS];
CHAR bigsbuf[POOLSIZ], bigrbuf[POOLSIZ];
int16 sbufuse[MAXWS], rbufuse[MAXWS];
int16 sbufnum = 0, rbufnum = 0;
int16 sseqtbl[SEQMOD], rseqtbl[SEQMOD];
int dlimit = 0;

namespace {

char xbuf[1000];

// Sequence -1 marks a slot that holds no packet; freerbuf tests for it before using the number as
// a table index. The buffer address and length stay, as they belong to the layout made by makebuf.
void clearslot(pktinfo &p) {
    p.pk_len = 0;
    p.pk_typ = ' ';
    p.pk_seq = -1;
    p.pk_flg = 0;
    p.pk_rtr = 0;
}

int poolsize(int slots) {
    if (slots < 1 || slots > MAXWS) return 0;
    return slots * (exbufu ? exslotlen(slots) : slotlen(slots));
}

// Writes nothing unless the debugging log is on. Packet text is cut at 900 characters so that it
// fits xbuf with its brackets and newline.
int dumpbuf(const char *title, const pktinfo *xx, const int16 *use, int16 num) {
    if (!deblog) return 0;
    zsoutl(zf_debuglog, title);
    zsoutl(zf_debuglog, "buffer inuse address length data type seq flag retries");
    for (int i = 0; i < wslots; i++) {
        const pktinfo &p = xx[i];
        ::snprintf(xbuf, sizeof xbuf, "%4d%6d%10p%5d%6d%4c%5d%5d%6d\n", i, use[i],
                   static_cast<void *>(p.bf_adr), p.bf_len, p.pk_len,
                   (p.pk_typ >= 32 && p.pk_typ < 127) ? p.pk_typ : '?', p.pk_seq, p.pk_flg,
                   p.pk_rtr);
        zsout(zf_debuglog, xbuf);
        ::snprintf(xbuf, sizeof xbuf, "[%.900s]\n",
                   p.pk_adr ? reinterpret_cast<const char *>(p.pk_adr) : "");
        zsout(zf_debuglog, xbuf);
    }
    ::snprintf(xbuf, sizeof xbuf, "free: %d, winlo: %d\n", num, winlo);
    zsout(zf_debuglog, xbuf);
    return 0;
}

}  // namespace

// Cuts the pool into equal shares and returns the length of one, or a negative number if the count
// or size is unusable. With 100 bytes and 3 slots each gets 33, starting at 0, 33 and 66, and the
// last byte is unused.
int makebuf(int slots, int bufsiz, CHAR *buf, pktinfo *xx) {
    if (slots < 1 || slots > MAXWS) return -1;
    if (bufsiz < slots * 10) return -2;
    const int len = bufsiz / slots;
    for (int i = 0; i < slots; i++) {
        xx[i].bf_adr = buf + i * len;
        xx[i].bf_len = static_cast<int16>(len);
        xx[i].pk_adr = xx[i].bf_adr;
        clearslot(xx[i]);
        xx[i].bf_adr[0] = '\0';
    }
    return len;
}

int mksbuf(int slots) {
    const int r = makebuf(slots, poolsize(slots), bigsbuf, s_pkt);
    if (r < 0) return r;
    for (auto &e : sseqtbl) e = -1;
    for (int i = 0; i < MAXWS; i++) sbufuse[i] = 0;
    sbufnum = static_cast<int16>(slots);
    return r;
}

int mkrbuf(int slots) {
    const int r = makebuf(slots, poolsize(slots), bigrbuf, r_pkt);
    if (r < 0) return r;
    for (auto &e : rseqtbl) e = -1;
    for (int i = 0; i < MAXWS; i++) rbufuse[i] = 0;
    rbufnum = static_cast<int16>(slots);
    return r;
}

// Rebuilds both pools, which discards every packet held in them. wslots changes only after both
// succeed, because the searches for a free slot run up to wslots and must agree with the pools.
int window(int n) {
    if (n < 1 || n > MAXWS) return -1;
    if (mksbuf(n) < 0 || mkrbuf(n) < 0) return -1;
    wslots = static_cast<int16>(n);
    return 0;
}

// Takes the lowest free slot for packet n and points data and dlimit at it, so the next packet is
// built there. Returns n, or a negative number if n is out of range or no slot can be had.
int getsbuf(int n) {
    if (n < 0 || n >= SEQMOD) return -1;
    if (sbufnum == 0) return -1;
    if (sbufnum < 0) return -2;
    // A number holds at most one slot: a second take replaces the first.
    if (sseqtbl[n] >= 0) freesbuf(n);
    for (int i = 0; i < wslots; i++) {
        if (sbufuse[i]) continue;
        pktinfo &p = s_pkt[i];
        sbufuse[i] = 1;
        sbufnum--;
        p.bf_adr[0] = '\0';
        clearslot(p);
        p.pk_seq = static_cast<int16>(n);
        sseqtbl[n] = static_cast<int16>(i);
        // The first 7 bytes are kept for what precedes the data field, and dlimit takes off the
        // same 7: a 2000-byte slot leaves 1977.
        data = p.bf_adr + 7;
        // room for the data field, the encoder's overshoot of one unit, the
        // check, EOL and NUL
        dlimit = p.bf_len - 7 - 16;
        // Slots are taken lowest first, so all those below i are busy now and i + 1 is a true
        // count for the high-water mark.
        if (wmax < i + 1) wmax = static_cast<int16>(i + 1);
        return n;
    }
    sbufnum = 0;
    return -3;
}

// Returns a slot index, not a sequence number; entering the packet in rseqtbl is left to the
// caller.
int getrbuf() {
    if (rbufnum == 0) return -1;
    if (rbufnum < 0) return -2;
    for (int i = 0; i < wslots; i++) {
        if (rbufuse[i]) continue;
        rbufuse[i] = 1;
        r_pkt[i].bf_adr[0] = '\0';
        rbufnum--;
        if (wmax < i + 1) wmax = static_cast<int16>(i + 1);
        return i;
    }
    debug(lg_label, "getrbuf foulup", "", 0);
    rbufnum = 0;
    return -3;
}

int freesbuf(int n) {
    if (n < 0 || n >= SEQMOD) return -1;
    const int i = sseqtbl[n];
    if (i < 0) return -1;
    sseqtbl[n] = -1;
    // The test keeps the free count from rising twice for one slot.
    if (sbufuse[i]) {
        sbufuse[i] = 0;
        sbufnum++;
    }
    s_pkt[i].bf_adr[0] = '\0';
    clearslot(s_pkt[i]);
    return 1;
}

int freerbuf(int i) {
    if (i < 0 || i >= wslots) return -1;
    pktinfo &p = r_pkt[i];
    // The table entry is cleared only if it still points to this slot, since the number may have
    // passed to another one.
    if (p.pk_seq >= 0 && p.pk_seq < SEQMOD && rseqtbl[p.pk_seq] == i) rseqtbl[p.pk_seq] = -1;
    if (rbufuse[i]) {
        rbufuse[i] = 0;
        rbufnum++;
    }
    clearslot(p);
    return 1;
}

int freerseq(int n) { return n >= 0 && n < SEQMOD && rseqtbl[n] >= 0 ? freerbuf(rseqtbl[n]) : -1; }

// Returns 0 inside the window, 1 in the window before it, -1 elsewhere and -2 for a bad number.
// Distances wrap: with 64 numbers, bottom 62 and 4 slots, packet 1 is 3 ahead and gives 0, packet
// 60 is 2 behind and gives 1, and packet 10 gives -1.
int chkwin(int n, int bottom, int slots) {
    if (n < 0 || n >= SEQMOD || bottom < 0 || bottom >= SEQMOD) return -2;
    if ((n - bottom + SEQMOD) % SEQMOD < slots) return 0;
    const int back = (bottom - n + SEQMOD) % SEQMOD;
    if (back >= 1 && back <= slots) return 1;
    return -1;
}

// pktnum moves on only once the slot is taken, so a failure leaves the current packet number as it
// was.
int nxtpkt() {
    const int n = (pktnum + 1) % SEQMOD;
    if (getsbuf(n) < 0) {
        debug(lg_labelnum, "nxtpkt can't get s-buffer", "", n);
        return -1;
    }
    pktnum = static_cast<int16>(n);
    return 0;
}

int dumpsbuf() { return dumpbuf("SEND BUFFERS:", s_pkt, sbufuse, sbufnum); }
int dumprbuf() { return dumpbuf("RECEIVE BUFFERS:", r_pkt, rbufuse, rbufnum); }

}  // namespace plx
