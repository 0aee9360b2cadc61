// Building, sending, reading and checking single packets.
#include <array>
#include <cstdio>
#include <cstring>

#include "protocol/crc.h"
#include "protocol/packet.h"
#include "protocol/screen.h"
#include "system/console.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"

namespace plx {

namespace {

// Reflected CRC-CCITT (0x8408), one nibble table each for the low and high
// half of the byte.
constexpr std::array<unsigned, 16> crcnibble(bool high) {
    std::array<unsigned, 16> t{};
    for (unsigned i = 0; i < 16; i++) {
        unsigned c = high ? i * 16 : i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0x8408 : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr auto crctl = crcnibble(false);
constexpr auto crcth = crcnibble(true);
static_assert(crcth[1] == 0x1081);

// The two nibble tables folded into one per byte value: one lookup a byte.
constexpr std::array<unsigned, 256> crcbyte() {
    std::array<unsigned, 256> t{};
    for (unsigned x = 0; x < 256; x++) t[x] = crcth[(x & 0xF0) >> 4] ^ crctl[x & 0x0F];
    return t;
}
constexpr auto crctb = crcbyte();
constexpr crcslicer<0x8408> crc16;
static_assert(crc16.t[0][0x12] == crcbyte()[0x12]);

// Packets sent while no slot is registered for their number.
CHAR oddbuf[slotlen(1) + 8];
char plog[20];

void lognote(const char *s) {
    if (pktlog) zsoutl(zf_pktlog, s);
}

inline int mask() { return parity ? 0x7F : 0xFF; }

}  // namespace

const CHAR *spkt = oddbuf;
bool unanswered = false;

void logpkt(char kind, int n, const CHAR *p, int len) {
    if (!pktlog) return;
    ::snprintf(plog, sizeof plog, "%c-%02d-%02d-", kind, n, gtimer() % 60);
    zsout(zf_pktlog, plog);
    if (len > 0) zsoutx(zf_pktlog, reinterpret_cast<const char *>(p), len);
    zsoutl(zf_pktlog, "");
}

int chk1(const CHAR *p, int n) {
    unsigned s = chk2(p, n);
    return static_cast<int>((s + ((s & 0xC0) >> 6)) & 0x3F);
}

unsigned chk2(const CHAR *p, int n) {
    unsigned s = 0;
    const int m = mask();
    for (int i = 0; i < n; i++) s += p[i] & m;
    return s & 0xFFF;
}

unsigned chk3(const CHAR *p, int n) {
    if (!parity) return crc16.run(0, p, n > 0 ? static_cast<std::size_t>(n) : 0) & 0xFFFF;
    unsigned crc = 0;
    const int m = mask();
    for (int i = 0; i < n; i++) crc = (crc >> 8) ^ crctb[(crc ^ (p[i] & m)) & 0xFF];
    return crc & 0xFFFF;
}

int chk1(const CHAR *p) {
    return chk1(p, static_cast<int>(std::strlen(reinterpret_cast<const char *>(p))));
}
unsigned chk2(const CHAR *p) {
    return chk2(p, static_cast<int>(std::strlen(reinterpret_cast<const char *>(p))));
}
unsigned chk3(const CHAR *p) {
    return chk3(p, static_cast<int>(std::strlen(reinterpret_cast<const char *>(p))));
}

int spack(int type, int n, int len, const CHAR *d) {
    if (len < 0) len = 0;
    const bool lp = len + bctu + 2 > MAXNPKT;
    const int k = (n >= 0 && n < SEQMOD) ? sseqtbl[n] : -1;
    CHAR *base, *end;
    if (k >= 0) {
        base = s_pkt[k].bf_adr;
        end = base + s_pkt[k].bf_len;
    } else {
        debug(lg_labelnum, "spack sending packet out of window", "", n);
        base = oddbuf;
        end = oddbuf + sizeof oddbuf;
    }
    CHAR *dp = base + 7;  // the data field never moves
    if (dp + len + bctu + 2 > end) {
        debug(lg_labelnum, "spack packet too long for its buffer", "", len);
        return -1;
    }
    CHAR *p = dp - (lp ? 7 : 4);
    if (k >= 0) s_pkt[k].pk_adr = p;
    spktl = 0;
    p[0] = mystch;
    p[2] = static_cast<CHAR>(tochar(n));
    p[3] = static_cast<CHAR>(type);
    sndtyp = static_cast<int16>(type);
    if (lp) {
        const int l = len + bctu;
        p[1] = static_cast<CHAR>(tochar(0));
        p[4] = static_cast<CHAR>(tochar(l / 95));
        p[5] = static_cast<CHAR>(tochar(l % 95));
        p[6] = static_cast<CHAR>(tochar(chk1(p + 1, 5)));
    } else {
        p[1] = static_cast<CHAR>(tochar(len + bctu + 2));
    }
    if (d != dp && len > 0) std::memmove(dp, d, len);
    CHAR *q = dp + len;
    const int cl = static_cast<int>(q - p - 1);
    switch (bctu) {
    case 2: {
        unsigned s = chk2(p + 1, cl);
        *q++ = static_cast<CHAR>(tochar((s >> 6) & 0x3F));
        *q++ = static_cast<CHAR>(tochar(s & 0x3F));
        break;
    }
    case 3: {
        unsigned c = chk3(p + 1, cl);
        *q++ = static_cast<CHAR>(tochar((c >> 12) & 0x0F));
        *q++ = static_cast<CHAR>(tochar((c >> 6) & 0x3F));
        *q++ = static_cast<CHAR>(tochar(c & 0x3F));
        break;
    }
    default: *q++ = static_cast<CHAR>(tochar(chk1(p + 1, cl))); break;
    }
    *q++ = seol;
    *q = '\0';
    const int plen = static_cast<int>(q - p);
    logpkt('s', n, p, plen);
    if (parity)
        for (CHAR *x = p; x < q; x++) *x = dopar(*x);
    if (npad > 0) ttol(padbuf, npad);
    if (ttol(p, plen) < 0) return -1;
    unanswered = true;
    spktl = static_cast<int16>(plen);
    spkt = p;
    spackets++;
    if (k >= 0) {
        s_pkt[k].pk_seq = static_cast<int16>(n);
        s_pkt[k].pk_typ = static_cast<int16>(type);
        s_pkt[k].pk_len = static_cast<int16>(plen);
        dumpsbuf();
    }
    const int wrote = plen + (npad > 0 ? npad : 0);  // the pads cross the line too
    flco += wrote;
    tlco += wrote;
    screen(scr_pkttype, type, n, reinterpret_cast<const char *>(p));
    return plen;
}

namespace {

// Frees the slot rpack took and reports a damaged packet.
int crunch(int k, const char *why) {
    freerbuf(k);
    lognote(why);
    return 'Q';
}

}  // namespace

int rpack() {
    const int k = getrbuf();
    if (k < 0) return -1;
    CHAR *buf = r_pkt[k].bf_adr;
    recpkt = rdatap = buf;
    buf[0] = '\0';
    rln = rsn = -1;
    const int n = ttinl(buf, r_pkt[k].bf_len - 1, timint, static_cast<CHAR>(turn ? turnch : eol));
    if (n < 0) {
        freerbuf(k);
        screen(scr_pkttype, 'T', nakstate ? winlo : pktnum, "");
        lognote("<timeout>");
        return 'T';
    }
    tlci += n;
    flci += n;

    // A control-character mark never occurs inside a packet, so the last one
    // starts the freshest packet when noise has eaten an EOL; a printable
    // mark can, so it is searched from the front.
    int i = -1;
    const CHAR mark = stchr & mask();
    const void *at = mark < 32 || mark == 127 ? ::memrchr(buf, mark, static_cast<std::size_t>(n))
                                              : std::memchr(buf, mark, static_cast<std::size_t>(n));
    if (at) i = static_cast<int>(static_cast<const CHAR *>(at) - buf);
    if (i < 0) {
        lognote("<timeout>");
        freerbuf(k);
        return 'T';
    }
    rpackets++;
    CHAR *pk = buf + i;       // the packet's MARK
    const int avail = n - i;  // bytes from MARK up to and including the terminator
    if (avail < 5) return crunch(k, "<crunched:len>");
    const int type = pk[3];
    // Parameter packets always travel with a type-1 check, also when they
    // are repeats arriving after this side has switched check types.
    const int bc = (type == 'S' || type == 'I') ? 1 : bctu;
    const int len = unchar(pk[1]);
    int dstart;
    if (len == 0) {
        if (avail < 8) return crunch(k, "<crunched:len>");
        if (unchar(pk[6]) != chk1(pk + 1, 5)) return crunch(k, "<crunched:hdr>");
        rln = static_cast<int16>(unchar(pk[4]) * 95 + unchar(pk[5]) - bc);
        dstart = 7;
    } else if (len < 3) {
        debug(lg_labelnum, "rpack packet length less than 3", "", len);
        return crunch(k, "<crunched:len>");
    } else {
        rln = static_cast<int16>(len - bc - 2);
        dstart = 4;
    }
    rsn = static_cast<int16>(unchar(pk[2]));
    if (pktlog) logpkt('r', rsn, pk, avail);
    if (rsn < 0 || rsn >= SEQMOD) return crunch(k, "<crunched:seq>");
    // The check characters must lie before the terminator that was read.
    const int end = dstart + rln + bc;  // just past the check
    if (rln < 0 || end > avail - 1 || i + end >= r_pkt[k].bf_len) return crunch(k, "<overflow>");
    // And the packet must end where the line did (before the turnaround
    // character, its EOL may stand): a byte gained inside it moves the check
    // onto a data byte, which a one-character check passes once in 64.
    if (end != avail - 1 && !(turn && end == avail - 2 && pk[end] == eol))
        return crunch(k, "<crunched:len>");
    rdatap = pk + dstart;
    CHAR cc[3] = {0, 0, 0};
    for (int j = 0; j < bc; j++) cc[j] = rdatap[rln + j];
    rdatap[rln] = '\0';
    const int cl = dstart - 1 + rln;  // LEN .. end of data
    bool ok;
    const char *bad;
    switch (bc) {
    case 1:
        ok = unchar(cc[0]) == chk1(pk + 1, cl);
        bad = "<crunched:chk1>";
        break;
    case 2:
        ok = static_cast<unsigned>((unchar(cc[0]) << 6) | unchar(cc[1])) == chk2(pk + 1, cl);
        bad = "<crunched:chk2>";
        break;
    case 3:
        ok = static_cast<unsigned>((unchar(cc[0]) << 12) | (unchar(cc[1]) << 6) | unchar(cc[2])) ==
             chk3(pk + 1, cl);
        bad = "<crunched:chk3>";
        break;
    default:
        ok = false;
        bad = "<crunched:chkx>";
        break;
    }
    if (!ok) {
        if (deblog) {
            debug(lg_labeltext, "checked chars", reinterpret_cast<const char *>(pk + 1), 0);
            debug(lg_labelnum, "block check", "", static_cast<int>(cc[0]));
            debug(lg_labelnum, "should be", "", bc == 1 ? chk1(pk + 1, cl) : 0);
        }
        return crunch(k, bad);
    }
    // A packet type is a capital letter; 'T' and 'Q' mean a timeout and a
    // damaged packet here.  Any other byte (a NUL, a start request's small
    // letter) would reach the state machine as an input no packet may give.
    if (type < 'A' || type > 'Z' || type == 'T' || type == 'Q') return crunch(k, "<crunched:type>");
    const int old = rseqtbl[rsn];
    if (old >= 0 && old != k) {
        retrans++;
        lognote("<duplicate>");
        freerbuf(old);
        r_pkt[k].pk_rtr++;
    }
    rseqtbl[rsn] = static_cast<int16>(k);
    r_pkt[k].pk_seq = rsn;
    r_pkt[k].pk_typ = static_cast<int16>(type);
    r_pkt[k].pk_adr = rdatap;
    unanswered = false;
    screen(scr_pkttype, type, rsn, reinterpret_cast<const char *>(pk));
    return type;
}

}  // namespace plx
