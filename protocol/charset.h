// Character-set translation of text-mode file data.
//
// File data are kept in a file character set (fcharset: one of the nfilc
// sets of fcsinfo) and travel in a transfer character set (tcharset: ASCII
// or Latin-1, described by tcsinfo).  Sending translates file set ->
// transfer set, receiving transfer set -> file set, one byte at a time.
//
// Selection.  xls[tcs][fcs] and xlr[tcs][fcs] name the translation function
// of each pair.  xlsel() installs them: sx/rx, plus the 256-byte tables the
// encoder and decoder really use (sxtab, sxsec, rxtab).  Call xlsel() at the
// start of every transaction (tinit) and xlrsel() or xlsetd() when an
// encoding attribute or a REMOTE SET changes the transfer set mid-way.
//
// Per-byte use.
//   encoder, byte just taken from the file buffer:  c = xlfile(c);
//   encoder, byte of a memory string:               c = xlmem(c);
//   decoder:                                        c = xlrecv(c);
// Some send translations spell one character as two letters (German ö is
// "oe").  xlfile() returns the first and pushes the second back into the
// file input buffer (zinptr - 1, zincnt + 1), so it is the next byte read.
// A memory string has no room for it, so xlmem() drops it; the receive
// direction always maps one byte to one byte.
//
// The sx/rx functions do the same work one call per byte; sx pushes like
// xlfile(), so it is only for bytes read through the file buffer.
//
// Designators.  The encoding attribute carries 'C' and
// tcsinfo[tcharset].designator; a receiver looks one up with xlsetd().
#pragma once

#include "protocol/settings.h"
#include "system/defs.h"

namespace plx {

struct csinfo {
    const char *name;        // shown by SHOW
    int16 size;              // 128 or 256 characters
    int16 code;              // the set's number
    const char *designator;  // encoding-attribute identifier; "" when none
};

struct langinfo {
    int16 id;  // value of the SET LANGUAGE keyword; selects spelling rules
    int16 fc;  // its file character set
    int16 tc;  // its transfer character set
    const char *description;
};

// File character-set codes (fcsinfo index = code).
enum : int16 {
    FC_USASCII = 0,
    FC_UKASCII,
    FC_DUASCII,
    FC_FIASCII,
    FC_FRASCII,
    FC_FCASCII,
    FC_GEASCII,
    FC_HUASCII,
    FC_ITASCII,
    FC_NOASCII,
    FC_POASCII,
    FC_SPASCII,
    FC_SWASCII,
    FC_CHASCII,
    FC_1LATIN,
    FC_DECMCS
};
// Transfer character-set codes.
enum : int16 { TC_USASCII = 0, TC_1LATIN = 1 };

constexpr int16 nfilc = 16;    // file character sets
constexpr int16 ntcsets = 3;   // tcsinfo entries (two designators share Latin-1)
constexpr int16 ntcodes = 2;   // distinct transfer-set codes: first index of xls/xlr
constexpr int16 nlangs = 15;   // langs records
constexpr int16 nfcstab = 16;  // fcstab keywords
constexpr int16 nlngtab = 16;  // lngtab keywords

extern const csinfo fcsinfo[nfilc];
extern const csinfo tcsinfo[ntcsets];
extern const langinfo langs[nlangs];
extern const keytab fcstab[nfcstab];  // SET FILE CHARACTER-SET: value = file-set code
extern const keytab lngtab[nlngtab];  // SET LANGUAGE: value = a langs id

extern int16 fcharset;  // file character set code, 0..nfilc-1; SET FILE CHARACTER-SET
extern int16 tcharset;  // transfer character set code, 0..ntcodes-1; SET TRANSFER, attributes
extern int16 language;  // index into langs; SET LANGUAGE
extern int16 tslevel;   // transfer syntax level; command level only, the engine ignores it

// One-byte translation function.
using CHARFN = CHAR (*)(CHAR);

// Indexed [transfer set code][file set code].
extern const CHARFN xls[ntcodes][nfilc];  // send: file set -> transfer set
extern const CHARFN xlr[ntcodes][nfilc];  // receive: transfer set -> file set

extern CHARFN sx;  // send translation in use
extern CHARFN rx;  // receive translation in use

// Tables behind sx and rx.  sxsec[c] is the second letter sx spells for c
// (0: none); sxsec is null when the send translation never spells two.
extern const CHAR *sxtab;
extern const CHAR *sxsec;
extern const CHAR *rxtab;

void xlsel();   // sx and rx (and tables) for tcharset, fcharset, language
void xlrsel();  // rx alone, for tcharset and fcharset
// Looks designator d up among tcsinfo ("" is ASCII's); found: tcharset := its
// code, rx reselected, returns 0.  Not found: -1, nothing changed.
int xlsetd(const char *d);

// Pushes a second letter back into the file input buffer.  The byte just
// taken came from zinptr - 1, so there is always room; the check only
// keeps a misuse from writing before the buffer.
inline void xlpush(CHAR c) {
    if (zinptr > zinbuffer) {
        *--zinptr = c;
        ++zincnt;
    }
}
inline CHAR xlfile(CHAR c) {
    if (sxsec && sxsec[c]) xlpush(sxsec[c]);
    return sxtab[c];
}
inline CHAR xlmem(CHAR c) { return sxtab[c]; }
inline CHAR xlrecv(CHAR c) { return rxtab[c]; }

// The translation functions of xls and xlr.
CHAR ident(CHAR c);
// NRC -> Latin-1
CHAR xuktol1(CHAR c), xdutol1(CHAR c), xfitol1(CHAR c), xfrtol1(CHAR c), xfctol1(CHAR c),
    xgetol1(CHAR c), xhutol1(CHAR c), xittol1(CHAR c), xnotol1(CHAR c), xpotol1(CHAR c),
    xsptol1(CHAR c), xswtol1(CHAR c), xchtol1(CHAR c);
// Latin-1 -> NRC
CHAR xl1touk(CHAR c), xl1todu(CHAR c), xl1tofi(CHAR c), xl1tofr(CHAR c), xl1tofc(CHAR c),
    xl1toge(CHAR c), xl1tohu(CHAR c), xl1toit(CHAR c), xl1tono(CHAR c), xl1topo(CHAR c),
    xl1tosp(CHAR c), xl1tosw(CHAR c), xl1toch(CHAR c);
// DEC Multinational <-> Latin-1
CHAR xdmtol1(CHAR c), xl1todm(CHAR c);
// -> ASCII (may push a second letter: send only)
CHAR xl1toas(CHAR c), xdmtoas(CHAR c), xdutoas(CHAR c), xfitoas(CHAR c), xfrtoas(CHAR c),
    xfctoas(CHAR c), xgetoas(CHAR c), xhutoas(CHAR c), xittoas(CHAR c), xnotoas(CHAR c),
    xpotoas(CHAR c), xsptoas(CHAR c), xswtoas(CHAR c), xchtoas(CHAR c);
// Latin-1 -> ASCII on receipt: xl1toas's first letter, the second dropped
// (nothing is reading the file input buffer while a file is received).
CHAR xl1toasr(CHAR c);

}  // namespace plx
