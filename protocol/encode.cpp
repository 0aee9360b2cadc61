// Data encoding into packets and decoding out of them.
//
// Bytes are taken straight from the file layer's input buffer and put
// straight into its output buffer, with no call per byte.  Local text files
// end their lines in LF while the line carries CR LF: in text mode the
// encoder sends each LF of a file as CR LF and the file sink turns CR LF
// back into LF (a lone CR passes unchanged).
#include <cstring>

#include "protocol/charset.h"
#include "protocol/crc.h"
#include "protocol/engine.h"
#include "protocol/packet.h"
#include "system/console.h"
#include "system/files.h"
#include "system/log.h"

namespace plx {

int16 first = 1;
int16 memstr = 0;
const char *memptr = nullptr;
CHAR encbuf[ENCBUFSIZ + 16];
int16 outlf = 0;
int16 outnone = 0;
unsigned fcrc = 0;

namespace {

constexpr crcslicer<0xEDB88320u> crct;

}  // namespace

// The running value is kept without its final inversion; crcval() applies it.
unsigned crc32(unsigned crc, CHAR b) {
    const unsigned c = ~crc;
    return ~((c >> 8) ^ crct.t[0][(c ^ b) & 0xFF]);
}

unsigned crc32(unsigned crc, const CHAR *p, std::size_t n, int mask) {
    if (mask == 0xFF) return ~crct.run(~crc, p, n);
    unsigned c = ~crc;
    for (std::size_t i = 0; i < n; i++) c = (c >> 8) ^ crct.t[0][(c ^ (p[i] & mask)) & 0xFF];
    return ~c;
}

namespace {

// Encoder state between calls: the run of equal bytes not yet written (a
// unit that did not fit the last packet is simply its run, re-encoded), and
// the byte after it when the run ended on a different one.
int runc = 0;
int runn = 0;
int nextc = -1;
bool pendlf = false;   // CR sent for a file's LF; the LF comes next
bool strsrc = false;   // encstr running: no line-end conversion or 8-bit refusal
bool refused = false;  // an 8-bit byte met a 7-bit line without prefixing
bool pendcr = false;   // decoder: CR held to see whether LF follows

constexpr int BAD8 = -2;

// Next source byte, translated and masked; -1 at the end, BAD8 for a byte
// that a 7-bit line without eighth-bit prefixing would damage.
inline int fetch() {
    int c;
    if (pendlf) {
        pendlf = false;
        if (!memstr) fcrc = crc32(fcrc, static_cast<CHAR>('\n' & fmask));
        return '\n' & fmask;
    }
    if (memstr) {
        if (!memptr || !*memptr) return -1;
        c = static_cast<CHAR>(*memptr++);
        if (!binary) {
            if (c == '\n' && !strsrc) {
                pendlf = true;
                c = '\r';
            } else {
                c = xlmem(static_cast<CHAR>(c));
            }
        }
    } else {
        if (--zincnt >= 0) {
            c = *zinptr++;
        } else {
            c = zinfill();
            if (c < 0) return -1;
        }
        ffc++;
        if (!binary) {
            if (c == '\n') {
                pendlf = true;
                c = '\r';
            } else {
                c = xlfile(static_cast<CHAR>(c));
            }
        }
    }
    c &= fmask;
    if (!memstr) fcrc = crc32(fcrc, static_cast<CHAR>(c));
    if ((c & 0x80) && parity && !ebqflg && !strsrc) return BAD8;
    return c;
}

// A control byte the receiver agreed to take raw.
inline bool ctlok(int c) {
    const int a = c & 0x7F;
    const int bit = a == 127 ? 32 : a;
    return (((c & 0x80) ? ctlraw1 : ctlraw0) >> bit) & 1;
}

// One byte's encoding: eighth-bit prefix, control prefix, quoting of the
// prefix characters, the byte.  At most 5 bytes.
inline int enc1(int c, CHAR *q) {
    CHAR *p = q;
    if (ebqflg && (c & 0x80)) {
        *q++ = static_cast<CHAR>(ebq);
        c &= 0x7F;
    }
    int a = c & 0x7F;
    if ((a < 32 || a == 127) && !ctlok(c)) {
        *q++ = myctlq;
        c ^= 64;
        a ^= 64;
    }
    // A Pellux decoder takes a prefix only as the very byte: with the
    // extension agreed, the 8-bit twins of the prefixes go unquoted.
    const int x = (ctlraw0 | ctlraw1) && !ebqflg ? c : a;
    if (x == myctlq) *q++ = myctlq;
    if (rptflg && x == rptq) *q++ = myctlq;
    if (ebqflg && a == ebq) *q++ = myctlq;
    *q++ = static_cast<CHAR>(c);
    return static_cast<int>(q - p);
}

// Every byte value's encoding under the prefixes in force, rebuilt when they
// change: the encoder then looks a byte up instead of testing it five times.
struct encent {
    CHAR n;
    CHAR b[5];
};
encent enctab[256];
unsigned long long enckey = ~0ULL;
unsigned long long enckey0 = 0, enckey1 = 0;

const encent *enctable() {
    const unsigned long long key = (ebqflg ? 1ULL : 0) | (rptflg ? 2ULL : 0) |
                                   static_cast<unsigned long long>(ebq & 0xFF) << 8 |
                                   static_cast<unsigned long long>(myctlq) << 16 |
                                   static_cast<unsigned long long>(rptq & 0xFF) << 24;
    if (key != enckey || ctlraw0 != enckey0 || ctlraw1 != enckey1) {
        for (int c = 0; c < 256; c++) enctab[c].n = static_cast<CHAR>(enc1(c, enctab[c].b));
        enckey = key;
        enckey0 = ctlraw0;
        enckey1 = ctlraw1;
    }
    return enctab;
}

// Writes a unit (count copies of byte c, count 1..MAXTOCHAR: the count is one
// character) at q: at most 10 bytes.
inline int putunit(CHAR *q, const encent &e, int count) {
    if (count >= 3) {
        q[0] = static_cast<CHAR>(rptq);
        q[1] = static_cast<CHAR>(tochar(count));
        std::memcpy(q + 2, e.b, sizeof e.b);
        return 2 + e.n;
    }
    std::memcpy(q, e.b, sizeof e.b);
    if (count == 2) {
        std::memcpy(q + e.n, e.b, sizeof e.b);
        return 2 * e.n;
    }
    return e.n;
}
constexpr int MAXUNIT = 10;

// File bytes that need no translation and can never be refused are taken
// straight from the input buffer.
inline bool rawsrc() { return first == 0 && !memstr && binary && !pendlf && !(parity && !ebqflg); }

// The encoder's loop for a raw source with repeat compression, in locals:
// whole units from the input buffer into data from len on, while a unit of
// any size still fits below bufmax.  Stops early, state saved, when the input
// buffer runs dry; the general loop then refills it.  Returns the new length.
int rawunits(int len, int bufmax, const encent *tab) {
    CHAR *p = zinptr;
    int n = zincnt, rc = runc, rn = runn, nx = nextc;
    int64 took = 0;
    int32 rp = 0;
    const int m = fmask;
    CHAR *out = data + len;
    CHAR *const lim = data + bufmax - MAXUNIT;
    while (out <= lim) {
        if (rn == 0) {
            if (nx >= 0) {
                rc = nx;
                nx = -1;
            } else if (n > 0) {
                rc = *p++ & m;
                n--;
                took++;
            } else {
                break;
            }
            rn = 1;
        }
        while (rn < MAXTOCHAR && nx < 0 && n > 0) {
            const int c = *p++ & m;
            n--;
            took++;
            if (c == rc)
                rn++;
            else
                nx = c;
        }
        if (rn < MAXTOCHAR && nx < 0) break;  // the run may go on past the buffer
        out += putunit(out, tab[rc], rn);
        if (rn >= 3) rp += rn;
        rn = 0;
    }
    if (excrcu) fcrc = crc32(fcrc, zinptr, static_cast<std::size_t>(p - zinptr), m);
    zinptr = p;
    zincnt = static_cast<int16>(n);
    ffc += took;
    rptn = static_cast<int16>(rptn + rp);
    runc = rc;
    runn = rn;
    nextc = nx;
    return static_cast<int>(out - data);
}

// Gets the next byte into the run; false at the end of the source.
bool refill() {
    if (nextc >= 0) {
        runc = nextc;
        nextc = -1;
        runn = 1;
        return true;
    }
    if (first == -1) return false;
    const int c = fetch();
    if (c < 0) {
        first = -1;
        if (c == BAD8) refused = true;
        return false;
    }
    runc = c;
    runn = 1;
    return true;
}

inline int store(int c) {
    if (zoutcnt >= ZBUFSIZ && zoutdump() < 0) return -1;
    *zoutptr++ = static_cast<CHAR>(c);
    zoutcnt++;
    ffc++;
    if (zoutcnt >= ZBUFSIZ && zoutdump() < 0) return -1;
    return 0;
}

inline int putout(int c) {
    if (outnone) return 0;
    if (outlf) {
        if (pendcr) {
            pendcr = false;
            if (c == '\n') return store('\n');
            if (store('\r') < 0) return -1;
        }
        if (c == '\r') {
            pendcr = true;
            return 0;
        }
    }
    return store(c);
}

}  // namespace

void encinit() {
    first = 1;
    runn = 0;
    nextc = -1;
    pendlf = pendcr = refused = false;
}

int getpkt(int bufmax) {
    if (bufmax > dlimit) bufmax = dlimit;
    if (bufmax < 1) bufmax = 1;
    if (first == 1) {
        if (!memstr) fcrc = 0;
        first = 0;
        runn = 0;
        nextc = -1;
        pendlf = refused = false;
        if (!refill()) {
            data[0] = '\0';
            size = 0;
            if (refused) return -1;
            debug(lg_label, memstr ? "getpkt: empty string" : "getpkt: empty file", "", 0);
            return 0;
        }
    }
    if (refused) {
        data[0] = '\0';
        size = 0;
        return -1;
    }
    int len = 0;
    CHAR unit[16];
    const encent *tab = enctable();
    for (;;) {
        if (rptflg && rawsrc()) {
            len = rawunits(len, bufmax, tab);
            if (len >= bufmax) {
                debug(lg_labelnum, "getpkt exact fit", "", len);
                break;
            }
        }
        if (runn == 0 && !refill()) break;
        if (rptflg) {
            while (runn < MAXTOCHAR && first == 0 && nextc < 0) {
                const int c = fetch();
                if (c < 0) {
                    first = -1;
                    if (c == BAD8) refused = true;
                } else if (c == runc) {
                    runn++;
                } else {
                    nextc = c;
                }
            }
        }
        int take = rptflg && runn >= 2 ? runn : 1;
        const encent &e = tab[runc];
        int ul;
        if (len + MAXUNIT <= bufmax) {
            ul = putunit(data + len, e, take);  // fits whatever it is
        } else {
            ul = putunit(unit, e, take);
            if (len + ul > bufmax) {
                if (len > 0) {
                    debug(lg_labelnum, "getpkt leftover", "", ul);
                    break;
                }
                // A unit longer than the whole data field: one byte of it goes
                // alone, so a short packet length never ends the file early.
                take = 1;
                ul = putunit(unit, e, 1);
            }
            std::memcpy(data + len, unit, ul);
        }
        len += ul;
        if (take >= 3) rptn = static_cast<int16>(rptn + take);
        runn -= take;
        if (len >= bufmax) {
            debug(lg_labelnum, "getpkt exact fit", "", len);
            break;
        }
    }
    if (refused) {
        data[0] = '\0';
        size = 0;
        return -1;
    }
    if (len == 0 || first == -1) debug(lg_labelnum, "getpkt eof/eot", "", len);
    data[len] = '\0';
    size = static_cast<int16>(len);
    return len;
}

void encstr(const char *s) {
    static char src[ENCBUFSIZ + 1];
    size_t n = std::strlen(s);
    if (n > ENCBUFSIZ) {
        debug(lg_label, "encstr string too long for buffer", "", 0);
        n = ENCBUFSIZ;
    }
    int lim = spsiz - bctu - 3;
    if (lim < 1) lim = 1;
    if (n > static_cast<size_t>(lim)) {
        debug(lg_label, "encstr string too long for packet", "", 0);
        n = static_cast<size_t>(lim);
    }
    std::memmove(src, s, n);
    src[n] = '\0';

    // The string is a source of its own: save the one in progress.
    const int16 smemstr = memstr, sfirst = first;
    const char *smemptr = memptr;
    CHAR *sdata = data;
    const int sdlimit = dlimit, srunc = runc, srunn = runn, snextc = nextc;
    const bool spendlf = pendlf, srefused = refused;

    memstr = 1;
    memptr = src;
    first = 1;
    data = encbuf;
    dlimit = ENCBUFSIZ;
    strsrc = true;
    getpkt(lim < ENCBUFSIZ ? lim : ENCBUFSIZ);
    strsrc = false;

    memstr = smemstr;
    memptr = smemptr;
    first = sfirst;
    data = sdata;
    dlimit = sdlimit;
    runc = srunc;
    runn = srunn;
    nextc = snextc;
    pendlf = spendlf;
    refused = srefused;
}

namespace {

// The encoded unit at p: its byte, and its repeat count (0 when none was
// given); false when the data end inside it.
inline bool nextunit(const CHAR *&p, int &c, int &count) {
    c = *p++;
    count = 0;
    if (rptflg && c == rptq) {
        if (!*p) return false;
        count = unchar(*p++);
        rptn = static_cast<int16>(rptn + count);
        if (!*p) return false;
        c = *p++;
    }
    int b8 = 0;
    if (ebqflg && c == ebq) {
        if (!*p) return false;
        b8 = 0x80;
        c = *p++;
    }
    if (c == ctlq) {
        if (!*p) return false;
        c = *p++;
        const int a = c & 0x7F;
        if ((a >= 64 && a <= 95) || a == 63) c ^= 64;
    }
    c |= b8;
    return true;
}

// decode() for binary data into a file: the same rules, with the output
// buffer held in locals so that no byte costs a call or a reload.  Bytes
// that begin no prefixed unit go over as whole runs.
int decraw(const CHAR *p) {
    // What begins a unit needing the general rules; NUL ends the data.
    bool unit[256] = {};
    unit[0] = true;
    unit[ctlq] = true;
    if (rptflg) unit[rptq & 0xFF] = true;
    if (ebqflg) unit[ebq & 0xFF] = true;
    CHAR *o = zoutptr;
    const CHAR *from = o;  // what the data check has not yet taken in
    int cnt = zoutcnt;
    int64 n = 0;  // bytes stored, for ffc
    // Written out the moment it is full, as putout() does.
    auto full = [&]() {
        if (excrcu) fcrc = crc32(fcrc, from, static_cast<std::size_t>(o - from));
        zoutptr = o;
        zoutcnt = static_cast<int16>(cnt);
        if (zoutdump() < 0) {
            debug(lg_label, "decode zmchout", "", 0);
            return false;
        }
        o = zoutptr;
        from = o;
        cnt = zoutcnt;
        return true;
    };
    int result = 0;
    while (result == 0) {
        const CHAR *s = p;
        while (!unit[*p]) p++;
        for (std::size_t k = static_cast<std::size_t>(p - s); k > 0;) {
            const std::size_t room = static_cast<std::size_t>(ZBUFSIZ - cnt);
            const std::size_t m = k < room ? k : room;
            std::memcpy(o, s, m);
            o += m;
            s += m;
            k -= m;
            cnt += static_cast<int>(m);
            n += static_cast<int64>(m);
            if (cnt >= ZBUFSIZ && !full()) {
                result = -1;
                break;
            }
        }
        if (result < 0 || !*p) break;
        int c, r;
        if (!nextunit(p, c, r)) break;
        if (r <= 0) r = 1;
        while (r > 0) {
            const int k = ZBUFSIZ - cnt < r ? ZBUFSIZ - cnt : r;
            std::memset(o, c, static_cast<std::size_t>(k));
            o += k;
            cnt += k;
            n += k;
            r -= k;
            if (cnt >= ZBUFSIZ && !full()) {
                result = -1;
                break;
            }
        }
    }
    if (excrcu && result == 0) fcrc = crc32(fcrc, from, static_cast<std::size_t>(o - from));
    zoutptr = o;
    zoutcnt = static_cast<int16>(cnt);
    ffc += n;
    rpt = 0;
    return result;
}

}  // namespace

int decode(const CHAR *buf, int (*fn)(int)) {
    const bool file = fn == putfil;
    if (file && binary && !outlf && !outnone) return decraw(buf);
    const CHAR *p = buf;
    rpt = 0;
    while (*p) {
        int c, count;
        if (!nextunit(p, c, count)) break;
        rpt = static_cast<int16>(count);
        if (rpt <= 0) rpt = 1;
        if (file && excrcu)
            for (int i = 0; i < rpt; i++) fcrc = crc32(fcrc, static_cast<CHAR>(c));
        if (!binary) c = xlrecv(static_cast<CHAR>(c));
        if (file) {
            for (; rpt > 0; rpt--)
                if (putout(c) < 0) {
                    debug(lg_label, "decode zmchout", "", 0);
                    rpt = 0;
                    return -1;
                }
        } else {
            for (; rpt > 0; rpt--)
                if (fn(c) < 0) {
                    rpt = 0;
                    return -1;
                }
        }
    }
    rpt = 0;
    return 0;
}

void decflush() {
    if (pendcr) {
        pendcr = false;
        if (!outnone) store('\r');
    }
}

void srvdecode() {
    srvptr = reinterpret_cast<CHAR *>(srvcmd);
    srvcmd[0] = '\0';
    decode(rdatap, putsrv);
}

int putsrv(int c) {
    if (!srvptr) srvptr = reinterpret_cast<CHAR *>(srvcmd);
    CHAR *end = reinterpret_cast<CHAR *>(srvcmd) + sizeof srvcmd - 1;
    if (srvptr < end) {
        *srvptr++ = static_cast<CHAR>(c);
        *srvptr = '\0';
    }
    return 0;
}

int puttrm(int c) {
    conoc(static_cast<char>(c));
    return 0;
}

int putfil(int c) {
    if (zchout(zf_outfile, static_cast<char>(c & fmask)) < 0) {
        czseen = 1;
        debug(lg_label, "putfil zchout write error, setting czseen", "", 0);
        return -1;
    }
    return 0;
}

}  // namespace plx
