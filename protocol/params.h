// The SET parameters: one row each, read by SET, by REMOTE SET on both
// sides of the line (the client packing the request, the server applying
// it), by SHOW and by HELP SET.
//
// A row gives the keyword, how SET reads the value, the variable and its
// default, the bounds, the REMOTE SET code and how a server applies it,
// the label SHOW prints and the HELP SET text.  Parameters with
// sub-keywords (SET FILE ..., SET SEND ..., SET INPUT ...) point at a
// family: their own rows, one per sub-parameter.  A SEND/RECEIVE row names
// both variables, RECEIVE's first.
//
// The variables a row names belong to this layer or the ones below it.
// The protocol settings among them are defined with the rows and start at
// their rows' defaults.  The others (character sets, the command language,
// the line, the logs) start at their owners' initial values, which their
// rows state as well.
#pragma once

#include <cstdint>

#include "system/defs.h"

namespace plx {

// SET parameters: the values of the SET keyword table.
// clang-format off
enum : int16 {
    XYBCHK = 1, XYDEBU = 2, XYDELA = 3, XYDUPL = 4, XYEOL = 5, XYESC = 6, XYFILE = 7,
    XYFLOW = 9, XYHAND = 10, XYIFD = 11, XYINPU = 13, XYLEN = 14, XYLINE = 15, XYMARK = 17,
    XYNPAD = 18, XYPADC = 19, XYPARI = 20, XYPROM = 22, XYRETR = 26, XYSPEE = 27,
    XYTIMO = 29, XYMODM = 30, XYSEND = 31, XYRECV = 32, XYTERM = 33, XYATTR = 34,
    XYSERV = 35, XYWIND = 36, XYXFER = 37, XYLANG = 38, XYCOUN = 39, XYTAKE = 40,
    XYUNCS = 41, XYMACR = 43,
    XYEXTN = 44,
};
// clang-format on
// Sub-parameters of SET FILE, INPUT, TAKE and MACRO, TERMINAL, SERVER and
// TRANSFER (SEND and RECEIVE use the codes above).
enum : int16 { XYFILN = 0, XYFILT = 1, XYFILW = 2, XYFILD = 3, XYFILC = 4 };
enum : int16 { IN_DEF = 0, IN_TIM = 1, IN_CAS = 2, IN_ECH = 3 };
enum : int16 { TK_ECHO = 0, TK_ERROR = 1 };
enum : int16 { TM_BYTE = 0, TM_TYPE = 1, TM_CSET = 2 };
enum : int16 { SV_TIMO = 0 };
enum : int16 { XF_CSET = 1, XF_DISP = 2 };
enum : int16 { XE_BUF = 0, XE_CRC = 1, XE_CTL = 2, XE_STR = 3 };

// How SET reads a value.  The first kinds are read the same way for every
// row; the others each have code of their own in SET, which still takes
// the row's field texts, variable and bounds.
// clang-format off
enum class how : std::uint8_t {
    alias,   // another keyword of the parameter with the same code
    moved,   // an old name: SET SEND or SET RECEIVE now holds it
    family,  // a sub-keyword from the row's family, then that row
    onoff,   // on or off (default on): 1 or 0
    key,     // a keyword of the row's value table: its value
    num,     // a decimal number from 0 to the row's maximum
    ctl,     // a control character's code: 0-31 or 127
    count, filetype, flow, handshake, language, line, parity, prompt, pktlen, srvtimo,
    speed, bytesize, termtype, xfercs, window,
};
// clang-format on

// How a server applies a REMOTE SET value, the number in its second field
// (text that is no number counts as 0).
// clang-format off
enum class rs : std::uint8_t {
    none,   // not settable from the other side
    on,     // any number: nonzero turns it on
    off,    // any number: 1 turns it off, others on (the peer counts the other way)
    offon,  // 1 turns it off, 0 on, others refused
    num,    // a value the row's SET accepts: a keyword's value, or within the bounds
    len,    // a receive length, 0 or more, cut to what the buffers hold with the window
    win,    // a window size up to the row's maximum, 0 counting as 1; turns windows on
    cset,   // a transfer character set's designator (the field's text)
};
// clang-format on

// Row flags beside CM_INV (hidden from '?').
constexpr int16 P_REM = 2;    // REMOTE SET offers it (the server applies rcode)
constexpr int16 P_HERE = 4;   // REMOTE SET changes it here as well
constexpr int16 P_START = 8;  // set at start-up from the line's defaults, no default here

// A variable of one of the two widths settings have.
struct setvar {
    int16 *i = nullptr;
    CHAR *c = nullptr;
    constexpr setvar() = default;
    constexpr setvar(int16 *p) : i(p) {}
    constexpr setvar(CHAR *p) : c(p) {}
    constexpr explicit operator bool() const { return i || c; }
    int get() const { return i ? *i : c ? *c : 0; }
    void put(int v) const {
        if (i)
            *i = static_cast<int16>(v);
        else if (c)
            *c = static_cast<CHAR>(v);
    }
};

struct kwlist {
    const keytab *t = nullptr;
    int16 n = 0;
};
template <std::size_t N> constexpr kwlist kw(const keytab (&t)[N]) {
    return {t, static_cast<int16>(N)};
}

struct param;

// The rows after a sub-keyword, and their keyword tables for the parser.
struct family {
    const param *rows;
    int16 n;
    const keytab *keys;   // every row's keyword, value = its code
    const keytab *rkeys;  // those REMOTE SET offers
    int16 nr;
};

struct param {
    const char *kwd = "";
    int16 code = 0;
    how k = how::alias;
    int16 flgs = 0;
    setvar var;      // RECEIVE's side for SEND/RECEIVE
    int16 init = 0;  // its default
    setvar svar;     // SEND's side
    int16 sinit = 0;
    int16 *fix = nullptr, *sfix = nullptr;  // set to 1 when SET sets var, svar
    int16 lo = 0, hi = 0;                   // bounds of a number
    kwlist vals;                            // keyword values
    const family *sub = nullptr;            // sub-parameters
    const char *fhlp = "", *fdef = "";      // the value field's help and default
    int16 rcode = 0, ralt = 0;              // REMOTE SET code, and an older one
    rs rk = rs::none;
    const char *label = nullptr;  // SHOW
    const char *help = nullptr;   // HELP SET, printed as it is

    // Builders for the rows: each returns the row with one more column filled.
    constexpr param hidden() const {
        auto p = *this;
        p.flgs |= CM_INV;
        return p;
    }
    constexpr param start() const {
        auto p = *this;
        p.flgs |= P_START;
        return p;
    }
    constexpr param here() const {
        auto p = *this;
        p.flgs |= P_HERE;
        return p;
    }
    constexpr param holds(setvar v, int16 i) const {
        auto p = *this;
        p.var = v, p.init = i;
        return p;
    }
    constexpr param send(setvar v, int16 i) const {
        auto p = *this;
        p.svar = v, p.sinit = i;
        return p;
    }
    constexpr param fixes(int16 *f) const {
        auto p = *this;
        p.fix = f;
        return p;
    }
    constexpr param sfixes(int16 *f) const {
        auto p = *this;
        p.sfix = f;
        return p;
    }
    constexpr param values(kwlist v) const {
        auto p = *this;
        p.vals = v;
        return p;
    }
    constexpr param bounds(int16 l, int16 h) const {
        auto p = *this;
        p.lo = l, p.hi = h;
        return p;
    }
    constexpr param field(const char *h, const char *d) const {
        auto p = *this;
        p.fhlp = h, p.fdef = d;
        return p;
    }
    // Offered by REMOTE SET (a family: those of its rows it offers).
    constexpr param offered() const {
        auto p = *this;
        p.flgs |= P_REM;
        return p;
    }
    // Offered by REMOTE SET, and applied by a server.
    constexpr param remote(int16 c, rs k) const { return served(c, k).offered(); }
    // Applied by a server, but REMOTE SET here does not offer it.
    constexpr param served(int16 c, rs k) const {
        auto p = *this;
        p.rcode = c, p.rk = k;
        return p;
    }
    constexpr param alt(int16 c) const {
        auto p = *this;
        p.ralt = c;
        return p;
    }
    constexpr param show(const char *l) const {
        auto p = *this;
        p.label = l;
        return p;
    }
    constexpr param helps(const char *h) const {
        auto p = *this;
        p.help = h;
        return p;
    }
};

// SET: every parameter.  The keyword tables of SET and REMOTE SET (HELP
// SET reads SET's too).
extern const family setfam;
extern const keytab *const prmtab;
extern const int nprm;
extern const keytab *const rmstab;
extern const int nrms;
extern const keytab onoff[2];  // every ON/OFF field

// The row of SET parameter code (an alias gives its parameter's row), or
// nullptr.
const param *setparam(int code);
// The row of sub-parameter code in the family of SET parameter fam, or nullptr.
const param *subparam(int fam, int code);
// The row a server applies REMOTE SET code n to, or nullptr.
const param *remparam(long n);
// The first keyword of the list with value v, or nullptr.
const char *kwof(kwlist l, int v);
// Whether v is the value of a keyword of the list.
bool hasval(kwlist l, int v);

}  // namespace plx
