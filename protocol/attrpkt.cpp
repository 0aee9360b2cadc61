// Attribute packets: announcing a file to send, judging one received.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol/charset.h"
#include "protocol/engine.h"
#include "protocol/packet.h"
#include "protocol/screen.h"
#include "system/files.h"
#include "system/log.h"

namespace plx {

namespace {

// Values of the attributes received, each its kept length plus NUL.
char idbuf[11], ftbuf[11], dtbuf[25], tsbuf[11], dsbuf[101], spbuf[513], lnbuf[101];
char rpbuf[20];  // 'N', up to 18 refused tags, NUL
constexpr int maxrefused = 18;

zattr sendattr;

// Appends one attribute: tag, tochar(length), value.
CHAR *putattr(CHAR *p, const CHAR *end, int tag, const char *v, int len) {
    // One length character can express at most 94, so a longer value is cut to that.
    if (len > 94) len = 94;
    // An attribute that doesn't fit is left out whole and p comes back unchanged, so a shorter one
    // after it can still go in. The test on len also catches a failed snprintf.
    if (len < 0 || p + 2 + len > end) return p;
    *p++ = static_cast<CHAR>(tag);
    *p++ = static_cast<CHAR>(tochar(len));
    std::memcpy(p, v, len);
    return p + len;
}

CHAR *putnum(CHAR *p, const CHAR *end, int tag, int64 v) {
    char num[24];
    const int n = ::snprintf(num, sizeof num, "%lld", static_cast<long long>(v));
    return putattr(p, end, tag, num, n);
}

// The digits of a size attribute; a number too big for 64 bits is kept at
// the largest one rather than wrapped.
int64 sizeval(const char *s) {
    // Text without digits gives 0, which gattr treats as no size given.
    const long long v = std::strtoll(s, nullptr, 10);
    return static_cast<int64>(v);
}

// Whether an incoming file of size bytes is known not to fit where it is
// to be stored: the free space, and the file it overwrites.
bool nospace(int64 size) {
    // Whatever can't be judged is let through: no usable size, output that goes to no named file,
    // or free space that zfree can't tell.
    if (size <= 0 || stdouf || xflg || !filnam[0]) return false;
    int64 room = zfree(filnam);
    if (room < 0) return false;
    const int64 had = warn ? -1 : zchki(filnam);
    // The old file's bytes count as room: with 1000 free and 500 in the old file, 1400 bytes fit.
    // Comparing before adding avoids signed overflow.
    if (had > 0) room = room > INT64_MAX - had ? INT64_MAX : room + had;
    if (size <= room) return false;
    char msg[400];
    ::snprintf(msg, sizeof msg, "%s refused: %lld bytes, %lld free", filnam,
               static_cast<long long>(size), static_cast<long long>(room));
    tlog(lg_labeltext, filnam, "refused: larger than the free space", 0);
    screen(scr_warning, 0, 0, msg);
    return true;
}

// buf must hold max + 1 bytes. The result points into buf, so it changes when the next attribute
// is kept there.
zstr keepval(char *buf, int max, const CHAR *v, int len) {
    const int n = len < max ? len : max;
    std::memcpy(buf, v, n);
    buf[n] = '\0';
    return zstr{static_cast<int16>(n), buf};
}

}  // namespace

int sattr(int xp) {
    zattr &x = sendattr;
    initattr(&x);
    if (zsattr(&x) < 0) return -1;
    // Standard input, a command's output and a memory string have no size
    // known in advance.
    if (sndsrc == 0 || memstr || hcflg) x.length = x.lengthk = -1;
    if (nxtpkt() < 0) return -1;
    CHAR *p = data;
    // Without a positive dlimit, end equals data and putattr adds nothing.
    const CHAR *end = data + (dlimit > 0 ? dlimit : 0);
    if (x.systemid.len > 0) p = putattr(p, end, '.', x.systemid.val, x.systemid.len);
    p = binary ? putattr(p, end, '"', "B8", 2) : putattr(p, end, '"', "AMJ", 3);
    if (!binary && tcharset >= 0 && tcharset < ntcsets) {
        const char *d = tcsinfo[tcharset].designator;
        // A set with an empty designator is not announced. Latin-1 goes out as "CI6/100", the C in
        // front being what gattr looks for.
        if (d && *d) {
            char enc[40];
            const int n = ::snprintf(enc, sizeof enc, "C%s", d);
            p = putattr(p, end, '*', enc, n);
        }
    }
    if (!xp && x.length >= 0) {
        if (x.date.len > 0) p = putattr(p, end, '#', x.date.val, x.date.len);
        p = putnum(p, end, '!', x.lengthk);
        p = putnum(p, end, '1', x.length);
    }
    if (rprintf || rmailf) p = putattr(p, end, '+', rprintf ? "P" : "M", 1);
    int len = static_cast<int>(p - data);
    // A spsiz above 94 sets three more bytes aside: with bctu 1, 94 leaves 90 for attributes,
    // while 100 leaves 93.
    const int room = spsiz > 94 ? spsiz - bctu - 6 : spsiz - bctu - 3;
    if (len > room) {
        debug(lg_labelnum, "sattr pkt too long", "", len);
        debug(lg_labelnum, "sattr spsiz", "", spsiz);
        // The packet still goes out, only empty, because hdrack moves on to wait for its
        // acknowledgement.
        len = 0;
    }
    data[len] = '\0';
    spack('A', pktnum, len, data);
    return 0;
}

int rsattr(const CHAR *s) {
    debug(lg_labeltext, "rsattr: ", reinterpret_cast<const char *>(s), 0);
    // Only a leading N, as gattr puts in its reply, is a refusal; an empty acknowledgement accepts
    // the file.
    return s[0] == 'N' ? -1 : 0;
}

// A refusal doesn't stop the scan, so the reply names the refused tags together: a bad type and a
// size too large give N"1. Fields the packet doesn't mention keep the caller's values.
int gattr(const CHAR *s, zattr *yy) {
    int result = 0, nr = 1;
    rpbuf[0] = 'N';
    auto refuse = [&](int tag) {
        result = -1;
        // Past the limit a tag is no longer listed, but the file is still refused. The last byte
        // stays free for the NUL.
        if (nr <= maxrefused) rpbuf[nr++] = static_cast<char>(tag);
    };
    const CHAR *p = s;
    while (p[0] && p[1]) {
        const int tag = p[0];
        int len = unchar(p[1]);
        p += 2;
        if (len < 0) break;
        // A length claiming more than the packet holds is cut at its NUL: 10 claimed with 4 left
        // gives 4, so p never passes the end.
        const int have = static_cast<int>(strnlen(reinterpret_cast<const char *>(p), len));
        if (have < len) len = have;
        const CHAR *v = p;
        p += len;
        switch (tag) {
        case '!':
            keepval(lnbuf, 100, v, len);
            yy->lengthk = sizeval(lnbuf);
            break;
        case '1':
            keepval(lnbuf, 100, v, len);
            yy->length = sizeval(lnbuf);
            debug(lg_labelnum, "gattr length", "", yy->length);
            break;
        case '"':
            yy->type = keepval(ftbuf, 10, v, len);
            debug(lg_labeltext, "gattr file type", ftbuf, 0);
            if (ftbuf[0] != 'A' && ftbuf[0] != 'B') refuse(tag);
            break;
        case '*':
            yy->encoding = keepval(tsbuf, 10, v, len);
            debug(lg_labeltext, "gattr encoding", tsbuf, 0);
            if (tsbuf[0] == 'A') {
                tcharset = TC_USASCII;
                // tcharset alone changes nothing; this makes rx and rxtab follow it.
                xlrsel();
            } else if (tsbuf[0] == 'C') {
                if (xlsetd(tsbuf + 1) < 0) {
                    debug(lg_labeltext, "gattr: xfer charset unknown", tsbuf + 1, 0);
                    // With unkcs set the file is accepted, and the character set in force stays,
                    // as xlsetd changes nothing when it fails.
                    if (!unkcs) refuse(tag);
                }
            } else {
                debug(lg_labeltext, "gattr unk encoding attribute", tsbuf, 0);
                if (!unkcs) refuse(tag);
            }
            break;
        case '+':
            yy->disp = keepval(dsbuf, 100, v, len);
            if (dsbuf[0] != 'M' && dsbuf[0] != 'P') refuse(tag);
            break;
        case '#': yy->date = keepval(dtbuf, 24, v, len); break;
        case '.': yy->systemid = keepval(idbuf, 10, v, len); break;
        case '0': yy->sysparam = keepval(spbuf, 512, v, len); break;
        default: break;
        }
    }
    // Judged after the loop, so the order of the attributes doesn't matter. The exact length wins
    // over the one in K, and the refusal names the one used.
    if (yy->length > 0) {
        fsize = yy->length;
        screen(scr_quantity, 0, fsize, " Size");
        if (nospace(fsize)) refuse('1');
    } else if (yy->lengthk > 0) {
        fsize = yy->lengthk > INT64_MAX / 1024 ? INT64_MAX : yy->lengthk * 1024;
        screen(scr_quantity, 0, fsize, " Size");
        if (nospace(fsize)) refuse('!');
    }
    // Nothing refused: this drops the N, leaving an empty reply.
    if (result == 0) nr = 0;
    rpbuf[nr] = '\0';
    yy->reply = zstr{static_cast<int16>(nr), rpbuf};
    debug(lg_labeltext, "gattr", rpbuf, 0);
    return result;
}

int adebu(const char *f, zattr *zz) {
    if (!deblog) return 0;
    debug(lg_labeltext, "Attributes for incoming file ", f, 0);
    debug(lg_labelnum, " length in K", "", zz->lengthk);
    const struct {
        const char *label;
        const zstr *z;
    } fields[] = {{" file type", &zz->type},  {" creation date", &zz->date},
                  {" creator", &zz->creator}, {" account", &zz->account},
                  {" area", &zz->area},       {" password", &zz->passwd}};
    // The value pointer is used only when the length is positive, so an attribute that was never
    // set logs as empty.
    for (const auto &e : fields) debug(lg_all, e.label, e.z->len > 0 ? e.z->val : "", e.z->len);
    debug(lg_labelnum, " blksize", "", zz->blksize);
    const struct {
        const char *label;
        const zstr *z;
    } more[] = {{" access", &zz->access},        {" encoding", &zz->encoding},
                {" disposition", &zz->disp},     {" lprotection", &zz->lprotect},
                {" gprotection", &zz->gprotect}, {" systemid", &zz->systemid},
                {" recfm", &zz->recfm},          {" sysparam", &zz->sysparam}};
    for (const auto &e : more) debug(lg_all, e.label, e.z->len > 0 ? e.z->val : "", e.z->len);
    debug(lg_labelnum, " length", "", zz->length);
    debug(lg_all, " reply", zz->reply.len > 0 ? zz->reply.val : "", zz->reply.len);
    return 0;
}

}  // namespace plx
