// The VT102/VT52 interpreter: byte collection, controls, printable
// characters and character sets.  The escape sequences themselves are
// interpreted in vtescape.cpp.
#include "terminal/vt100.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "parser/parser.h"
#include "protocol/settings.h"
#include "system/printer.h"
#include "terminal/connect.h"
#include "terminal/screen.h"
#include "terminal/tek.h"
#include "terminal/vtstate.h"
#include "window/cp437.h"

namespace plx {

int16 ansi = 1, vt52graphics = 0, cursorkey = 1, keypadnum = 0, autowrap = 0, insertmode = 0,
      linemode = 0, keylock = 0, deccolm = 0, decscnm = 0, screenon = 1, printon = 0, wrapit = 0;
CHAR g0 = 'B', g1 = 'B';
CHAR *g0g1 = &g0;
char htab[81];
namespace {
const bool tabsset = (defaulttabs(), true);  // the stops are there from the start
}  // namespace
char answerback[81] = "Linux Pellux\n";
int16 attrib = 0;

int16 escaping = 0;
CHAR escbuffer[escmax + 1];
int esclast = 0, escnext = 0;
CHAR achar = 0;

namespace {

// --- The collecting machine ---
//
// States after ESC, by what has been collected: nothing yet; a control
// sequence (ESC [) up to its final byte; a pair waiting for its second
// character (ESC # ( ) O ?); other intermediates (0x20-0x2F, as in the
// designations of sets G2 and G3, ESC * B, ESC + B) up to their final
// byte, so that it is consumed with the sequence, which is ignored; a
// VT52 cursor address (ESC Y r c).  Which
// first characters lead where depends on the mode, so there is one table
// for ANSI mode and one for VT52 mode.
// clang-format off
enum class vs : std::uint8_t { ground, escape, csi, pair, inter, yrow, ycol, count };
enum class va : std::uint8_t {
    plain,    // not in a sequence: vt100()
    start,    // ESC: collection (re)starts
    abandon,  // CAN, SUB: the sequence is dropped
    unput,    // BS: the last character collected is taken back
    ignore,   // other controls inside a sequence
    collect,  // one more character
    complete, // one more character, and the sequence is interpreted
};
// clang-format on
struct tr {
    va act;
    vs next;
};
enum mode : std::uint8_t { A = 1, V = 2, AV = 3 };
struct rangerow {
    vs state;  // vs::count: every state of a sequence
    CHAR lo, hi;
    va act;
    vs next;  // vs::count: stay
    mode m;
};
// Later rows override earlier ones.
// clang-format off
constexpr rangerow machinerows[] = {
    // state      from  to    action         next        mode
    {vs::ground,  0x00, 0xFF, va::plain,     vs::ground, AV},
    {vs::ground,  0x1B, 0x1B, va::start,     vs::escape, AV},
    {vs::count,   0x00, 0x1F, va::ignore,    vs::count,  AV},
    {vs::count,   0x08, 0x08, va::unput,     vs::count,  AV},
    {vs::count,   0x0C, 0x0C, va::complete,  vs::ground, AV},  // ESC FF: Tektronix
    {vs::count,   0x18, 0x18, va::abandon,   vs::ground, AV},  // CAN
    {vs::count,   0x1A, 0x1A, va::abandon,   vs::ground, AV},  // SUB
    {vs::count,   0x1B, 0x1B, va::start,     vs::escape, AV},
    {vs::escape,  0x20, 0xFF, va::complete,  vs::ground, AV},
    {vs::escape,  '[',  '[',  va::collect,   vs::csi,    A},
    {vs::escape,  0x20, 0x2F, va::collect,   vs::inter,  A},
    {vs::escape,  '#',  '#',  va::collect,   vs::pair,   A},
    {vs::escape,  '(',  ')',  va::collect,   vs::pair,   A},
    {vs::escape,  'O',  'O',  va::collect,   vs::pair,   A},
    {vs::escape,  '?',  '?',  va::collect,   vs::pair,   A},
    {vs::escape,  'Y',  'Y',  va::collect,   vs::yrow,   AV},
    {vs::csi,     0x20, 0xFF, va::collect,   vs::csi,    AV},
    {vs::csi,     0x40, 0x7E, va::complete,  vs::ground, AV},
    {vs::pair,    0x20, 0xFF, va::complete,  vs::ground, AV},
    {vs::inter,   0x20, 0xFF, va::complete,  vs::ground, AV},
    {vs::inter,   0x20, 0x2F, va::collect,   vs::inter,  AV},
    {vs::yrow,    0x20, 0xFF, va::collect,   vs::ycol,   AV},
    {vs::ycol,    0x20, 0xFF, va::complete,  vs::ground, AV},
};
// clang-format on

constexpr int nstates = static_cast<int>(vs::count);
using machine = std::array<std::array<tr, 256>, nstates>;

constexpr machine makemachine(mode m) {
    machine t{};
    for (const rangerow &r : machinerows) {
        if (!(r.m & m)) continue;
        for (int s = 0; s < nstates; s++) {
            const bool ins = r.state == vs::count ? s != static_cast<int>(vs::ground)
                                                  : s == static_cast<int>(r.state);
            if (!ins) continue;
            for (int b = r.lo; b <= r.hi; b++)
                t[s][b] = {r.act, r.next == vs::count ? static_cast<vs>(s) : r.next};
        }
    }
    return t;
}
constexpr machine ansimachine = makemachine(A), vt52machine = makemachine(V);
static_assert(ansimachine[int(vs::escape)]['['].next == vs::csi);
static_assert(vt52machine[int(vs::escape)]['['].act == va::complete);
static_assert(ansimachine[int(vs::csi)]['5'].act == va::collect);
static_assert(ansimachine[int(vs::csi)][0x08].act == va::unput);
static_assert(ansimachine[int(vs::escape)]['*'].next == vs::inter);
static_assert(ansimachine[int(vs::escape)]['('].next == vs::pair);
static_assert(vt52machine[int(vs::escape)]['*'].act == va::complete);

vs mstate = vs::ground;  // where the machine is

const machine &current() { return ansi ? ansimachine : vt52machine; }

// The state the collected characters lead to (after one is taken back).
vs replay() {
    vs s = vs::escape;
    for (int i = 1; i <= esclast; i++) s = current()[static_cast<int>(s)][escbuffer[i]].next;
    return s;
}

// --- Printable characters ---

// DEC special graphics, received 0x5F..0x7E, as cells.
// clang-format off
constexpr CHAR graphicset[32] = {
    /* _ blank */ 0x20, /* ` diamond */ 0x04, /* a checkerboard */ 0xB0, /* b HT */ 0x1A,
    /* c FF */    0x17, /* d CR */      0x1B, /* e LF */           0x19, /* f degree */ 0xF8,
    /* g plus/minus */ 0xF1, /* h NL */ 0x15, /* i VT */           0x12, /* j lower right */ 0xD9,
    /* k upper right */ 0xBF, /* l upper left */ 0xDA, /* m lower left */ 0xC0, /* n crossing */ 0xC5,
    /* o scan 1 */ 0xC4, /* p scan 3 */ 0xC4, /* q scan 5 */ 0xC4, /* r scan 7 */ 0xC4,
    /* s scan 9 */ 0xC4, /* t left tee */ 0xC3, /* u right tee */ 0xB4, /* v bottom tee */ 0xC1,
    /* w top tee */ 0xC2, /* x vertical */ 0xB3, /* y <= */ 0xF3, /* z >= */ 0xF2,
    /* { pi */ 0xE3, /* | not equal */ 0x9D, /* } pound */ 0x9C, /* ~ centred dot */ 0xFA,
};
// clang-format on

// The cell that shows ch in the set in use; sets literal for graphics.
CHAR translate(CHAR ch) {
    if (ansi) {
        if (*g0g1 == 'A' && ch == '#') return 0x9C;  // pound sign
        if (*g0g1 == '0' && ch >= 0x5F && ch <= 0x7E) {
            literal = 1;
            return graphicset[ch - 0x5F];
        }
    } else if (vt52graphics && ch >= 0x5F && ch <= 0x7E) {
        literal = 1;
        return graphicset[ch - 0x5F];
    }
    return ch;
}

// One cell's character at the cursor, wrapping as the modes say.
void show(CHAR c) {
    const bool wide = dwl[wherey - 1];
    const int last = wide ? vtcols - 1 : vtcols;
    if (wherex != last) {
        chars_in(c);
        if (wide) chars_in(' ');
        wrapit = 0;
        return;
    }
    chars_out();
    if (wrapit) {
        if (wherey >= marginbot) {
            // This scroll does not save the top row to rollback.
            scroll(UPWARD, margintop - 1, marginbot - 1);
            lgotoxy(1, wherey);
        } else {
            lgotoxy(1, wherey + 1);
        }
        wrtch(c);
        if (dwl[wherey - 1]) wrtch(' ');
        wrapit = 0;
        return;
    }
    const char two[2] = {static_cast<char>(c), ' '};
    AVIOWrtCharStrAtt(two, wide ? 2 : 1, wherey - 1, last - 1, &attribute);
    literal = 0;
    if (autowrap && !deccolm) wrapit = 1;
}

}  // namespace

void printer(const CHAR *s, int n) {
    if (lstisopen() && lstout(s, n) < 0) {
        char m[240];
        std::snprintf(m, sizeof m, "Printer: %s", lsterrmsg());
        connotice(m);
        printon = 0;
    }
}

namespace {

// Horizontal tab: to the next stop, in logical columns on a double-width row.
void tab() {
    const int d = dwl[wherey - 1] ? 2 : 1;
    int c = wherex;
    auto logical = [d](int col) { return (col - 1) / d + 1; };
    if (d == 2 && htab[logical(c)] == 'T') {
        cursorright();
        c++;
    }
    if (c >= vtcols) return;
    do {
        cursorright();
        c++;
    } while (htab[logical(c)] != 'T' && c < vtcols + 1 - d);
}

// --- UTF-8 ---

struct utf8dec {
    char32_t cp = 0;
    int need = 0;      // continuation bytes still to come
    int have = 0;      // bytes taken so far
    char32_t min = 0;  // the least code point of this length (no overlong forms)
    CHAR raw[4];
};
utf8dec hostdec, echodec;

void putdecoded(CHAR cell, const CHAR *raw, int n) {
    if (screenon) {
        literal = 1;  // code page 437 codes below 32 are glyphs here
        show(cell);
    }
    if (printon) printer(raw, n);
}

void badutf8(utf8dec &d) {
    putdecoded(replacementcell, d.raw, d.have);
    d.need = d.have = 0;
}

// True when the byte was taken by the decoder.
bool utf8feed(utf8dec &d, CHAR b) {
    if (d.need > 0) {
        if ((b & 0xC0) != 0x80) {
            badutf8(d);  // cut short: the byte starts afresh
        } else {
            d.raw[d.have++] = b;
            d.cp = d.cp << 6 | (b & 0x3F);
            if (--d.need == 0) {
                const char32_t u = d.cp;
                const bool ok = u >= d.min && u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF);
                const int cell = ok ? cp437of(u) : -1;
                putdecoded(cell < 0 ? replacementcell : static_cast<CHAR>(cell), d.raw, d.have);
                d.have = 0;
            }
            return true;
        }
    }
    if (b < 0x80) return false;
    d.raw[0] = b;
    d.have = 1;
    if (b >= 0xC2 && b <= 0xDF) {
        d.cp = b & 0x1F, d.need = 1, d.min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        d.cp = b & 0x0F, d.need = 2, d.min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        d.cp = b & 0x07, d.need = 3, d.min = 0x10000;
    } else {
        badutf8(d);  // a stray continuation byte, or one that never starts a character
    }
    return true;
}

void feed(CHAR ch, utf8dec &dec) {
    if (Term_mode == 1) {
        Tek_process(ch);
        return;
    }
    const tr &t = current()[static_cast<int>(mstate)][ch];
    switch (t.act) {
    case va::plain:
        if (tmcset == TC_UTF8) {
            if (utf8feed(dec, ch)) return;
        }
        vt100(ch);
        return;
    case va::start:
        if (dec.need) badutf8(dec);
        chars_out();
        escaping = 1;
        esclast = 0;
        mstate = vs::escape;
        return;
    case va::abandon:
        escaping = 0;
        mstate = vs::ground;
        return;
    case va::unput:
        if (esclast > 0) esclast--;
        mstate = replay();
        return;
    case va::ignore: return;
    case va::collect:
    case va::complete:
        if (esclast < escmax) escbuffer[++esclast] = ch;
        mstate = t.next;
        if (t.act == va::complete) vtescape();
        return;
    }
}

}  // namespace

void vtmachinereset() {
    mstate = vs::ground;
    escaping = 0;
    hostdec = utf8dec{};
    echodec = utf8dec{};
}

void defaulttabs() {
    for (int c = 0; c <= vtcols; c++) htab[c] = c > 1 && (c - 1) % 8 == 0 ? 'T' : '0';
}

// The cursor moves of one byte are sent once no more input waits.
void cwrite(CHAR ch) {
    cursorhold = 1;
    feed(ch, hostdec);
    cursorhold = 0;
    if (cursorpending && !inputwaiting()) cursorflush();
}
void cwrite(const CHAR *s, int n) {
    cursorhold = 1;
    for (int i = 0; i < n;) {
        const CHAR ch = s[i];
        // Plain text in the ground state, no translation: whole runs.
        if (ch >= 32 && ch < 127 && mstate == vs::ground && Term_mode == 0 && screenon &&
            !printon && tmcset != TC_UTF8 &&
            (ansi ? *g0g1 != '0' && *g0g1 != 'A' : !vt52graphics)) {
            int j = i + 1;
            while (j < n && s[j] >= 32 && s[j] < 127) j++;
            inputleft = n - j;
            const int k = chars_run(s + i, j - i);
            if (k > 0) {
                wrapit = 0;
                i += k;
                continue;
            }
        }
        inputleft = n - i - 1;
        feed(ch, hostdec);
        i++;
    }
    inputleft = 0;
    cursorhold = 0;
    if (cursorpending && !inputwaiting()) cursorflush();
}

void cwriteecho(CHAR ch) {
    cursorhold = 1;
    feed(ch, echodec);
    cursorhold = 0;
    if (cursorpending && !inputwaiting()) cursorflush();
}

void cwriteflush() {
    if (hostdec.need) badutf8(hostdec);
}

void vt100(CHAR ch) {
    CHAR shown = ch;
    if (screenon) {
        if (ch < 32) {
            chars_out();
            switch (ch) {
            case 5:  // ENQ
                for (const char *p = answerback; *p; p++) sendchar(static_cast<CHAR>(*p));
                break;
            case 7: bleep(); break;
            case 8: wrtch(8); break;
            case 9: tab(); break;
            case 10:
                if (linemode) wherex = 1;
                wrtch(10);
                break;
            case 11:
            case 12: wrtch(10); break;  // new-line mode does not apply
            case 13: wrtch(13); break;
            case 14: g0g1 = &g1; break;  // SO
            case 15: g0g1 = &g0; break;  // SI
            case 27: vtescape(); break;
            default: break;
            }
        } else if (ch != 127) {
            shown = translate(ch);
            show(shown);
        }
    } else if (ch >= 32 && ch != 127) {
        const int16 lit = literal;
        shown = translate(ch);
        literal = lit;
    }
    if (printon && ch != 27) printer(&shown, 1);
}

}  // namespace plx
