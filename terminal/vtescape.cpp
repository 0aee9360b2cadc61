// The escape sequences of the VT102 (ANSI mode) and the VT52: one flat
// dispatch per kind, each case named after its mnemonic.
#include <algorithm>
#include <cstdio>

#include "parser/parser.h"
#include "protocol/settings.h"
#include "system/line.h"
#include "system/printer.h"
#include "terminal/connect.h"
#include "terminal/rollback.h"
#include "terminal/screen.h"
#include "terminal/tek.h"
#include "terminal/vt100.h"
#include "terminal/vtstate.h"

namespace plx {

namespace {

// The saved cursor (ESC 7).
int16 saved = 0;
// Absolute screen position counted from 1, even when origin mode is on.
int row = 1, column = 1;
CHAR savedattribute = 0x07;
int16 savedattrib = 0, saverelcursor = 0;
CHAR saveg0 = 'B', saveg1 = 'B';
// Points at the live g0 or g1 rather than holding a designator, so a restore has to bring back
// both designators as well as this pointer.
CHAR *saveg0g1 = &g0;

// ANSI colour 0..7 to attribute colour.
constexpr CHAR sgrcols[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Past the last collected character achar becomes 0, which is neither a digit nor a final, so the
// parsing loops end on a cut-off sequence without checking lengths themselves.
void readmchar_escape() { achar = escnext <= esclast ? escbuffer[escnext++] : 0; }

// A decimal number from the collected characters, starting at achar; 0
// when achar is no digit.  Large numbers stop growing: no screen needs them.
int pnumber() {
    int n = 0;
    while (achar >= '0' && achar <= '9') {
        // The cap is applied at each digit, so n * 10 + 9 stays below 100000 and a long run of
        // digits cannot overflow. For "12;5H" this gives 1, then 12, and leaves achar at the
        // semicolon for the caller.
        n = std::min(n * 10 + (achar - '0'), 9999);
        readmchar_escape();
    }
    return n;
}

void sendnum(int n) {
    // Twelve bytes hold the longest 32-bit value, eleven characters with its sign, plus the
    // terminating zero, which is not sent.
    char b[12];
    std::snprintf(b, sizeof b, "%d", n);
    for (const char *p = b; *p; p++) sendchar(static_cast<CHAR>(*p));
}

// The row that counts as home: the top margin in origin mode, otherwise the first line. Callers
// that change the margins or relcursor must do so before asking.
int homerow() { return relcursor ? margintop : 1; }

// --- Sequences of both kinds ---

void DECSC() {  // save cursor
    row = wherey;
    column = wherex;
    savedattribute = attribute;
    savedattrib = attrib;
    saverelcursor = relcursor;
    saveg0 = g0;
    saveg1 = g1;
    saveg0g1 = g0g1;
    saved = 1;
}

void DECRC() {  // restore cursor
    // With nothing saved the cursor just goes home; rendition, character sets and origin mode stay
    // as they are.
    if (!saved) {
        lgotoxy(1, homerow());
        return;
    }
    // A save serves one restore: a second ESC 8 without a new ESC 7 takes the branch above and
    // homes the cursor.
    saved = 0;
    attribute = savedattribute;
    attrib = savedattrib;
    relcursor = saverelcursor;
    g0 = saveg0;
    g1 = saveg1;
    g0g1 = saveg0g1;
    lgotoxy(column, row);
}

void IND() {  // index
    // At the bottom margin the region moves up and the cursor stays on its row. scroll() takes
    // rows counted from 0 while the margins count from 1, so margins 5 and 20 become 4 and 19.
    if (wherey >= marginbot)
        scroll(UPWARD, margintop - 1, marginbot - 1);  // nothing saved to rollback
    else
        cursordown();
}

void RI() {  // reverse index
    // Mirror image of IND(): at the top margin the region moves down and the cursor row is
    // unchanged.
    if (wherey <= margintop)
        scroll(DOWNWARD, margintop - 1, marginbot - 1);
    else
        cursorup();
}

void NEL() {  // next line
    // Carriage return and line feed go through wrtch() like received controls, instead of moving
    // the cursor directly.
    wrtch(13);
    wrtch(10);
}

void DECALN() {  // screen alignment: all E
    // One screen cell, the character followed by its attribute byte; it is repeated over the whole
    // screen regardless of margins, which are then reset.
    static constexpr CHAR e[2] = {'E', 0x07};
    AVIOWrtNCell(e, vtrows * vtcols, 0, 0);
    setmargins(1, vtrows);
    lgotoxy(1, 1);
}

void RIS() {  // reset to initial state
    // Background in the high four bits, text in the low four: background 1 and text 7 give 0x17.
    // It has to be rebuilt before the next line copies it into attribute.
    defaultattribute = static_cast<CHAR>(colorofback * 16 + coloroftext);
    attribute = defaultattribute;
    attrib = 0;
    g0 = g1 = 'B';
    g0g1 = &g0;
    printon = 0;  // the printer stream is not closed
    screenon = 1;
    vt52graphics = 0;
    saved = 0;
    linemode = 0;
    insertmode = 0;
    cursorkey = 1;
    keypadnum = 0;
    autowrap = 0;
    ansi = 1;
    keylock = 0;
    // Cleared directly, not through DECSCNM(): defaultattribute already has the normal colours
    // again and the screen is cleared below.
    decscnm = 0;
    deccolm = 0;
    std::fill(std::begin(dwl), std::end(dwl), 0);
    dwls = 0;
    defaulttabs();
    relcursor = 0;
    setmargins(1, vtrows);
    clrscreen();
}

void totek(int erase) {  // ESC FF, ESC [ ? 38 h
    // Terminal mode changes only when the graphics screen reports success; otherwise the session
    // stays in text mode.
    if (Tek_scrinit(erase)) {
        Term_mode = 1;
        ipadl25();
    }
}

// --- Control sequences ---

constexpr int maxparams = 10;
// Entry 0 is unused. The array has room for maxparams values and the extra 1 after them, which
// serves as the default for an omitted second parameter.
int p[maxparams + 2];  // p[1]..p[n]; p[n + 1] is 1
int n = 0;
bool priv = false;

// The attribute from defaultattribute and the rendition bits.
void recomputeattr() {
    // Rebuilds from scratch, so colours set by SGR 30 to 47, which attrib does not record, give
    // way to the defaults. The order matters: reversal swaps the colours first (0x17 becomes 0x71)
    // and takes precedence over the underline colour.
    CHAR a = defaultattribute;
    if (attrib & reversed)
        a = static_cast<CHAR>((a & 0x07) << 4 | (a >> 4 & 0x07));
    else if (attrib & underlined)
        a = static_cast<CHAR>((a & 0xF8) | colorofunderline);
    if (attrib & blinking) a |= 0x80;
    if (attrib & bold) a |= 0x08;
    // Comes last because it copies the background into the text colour, and that must be the
    // background left after any reversal.
    if (attrib & invisible) a = static_cast<CHAR>((a & 0xF8) | (a >> 4 & 0x07));
    attribute = a;
}

// Updates attrib and attribute together, one parameter at a time. Only 0 takes renditions off
// again; values without a case or colour range are ignored.
void SGR(int v) {  // select graphic rendition
    switch (v) {
    case 0:
        attribute = defaultattribute;
        attrib = 0;
        break;
    case 1:
        attrib |= bold;
        attribute |= 0x08;
        break;
    case 4:
        if (attrib & underlined) break;
        attrib |= underlined;
        // In reverse video the underline is recorded in attrib but the colours are left alone,
        // matching recomputeattr().
        if (!(attrib & reversed))
            attribute = static_cast<CHAR>((attribute & 0xF8) | colorofunderline);
        break;
    case 5:
        attrib |= blinking;
        attribute |= 0x80;
        break;
    case 7: {
        if (attrib & reversed) break;
        attrib |= reversed;
        // Swaps the default colours, not the current ones: 0x17 gives f = 7 and b = 1, so 0x71.
        // With invisible set, b takes f and the result is 0x77. The mask 0x88 carries over
        // blinking and bold.
        const int f = defaultattribute & 0x07;
        const int b = attrib & invisible ? f : defaultattribute >> 4 & 0x07;
        attribute = static_cast<CHAR>((f << 4 | b) | (attribute & 0x88));
        break;
    }
    case 8:
        if (attrib & invisible) break;
        attrib |= invisible;
        // Text colour becomes the background colour: 0x17 turns into 0x11.
        attribute = static_cast<CHAR>((attribute & 0xF8) | (attribute >> 4 & 0x07));
        break;
    default:
        // The table swaps the red and blue bits between the two numberings: 31 picks entry 1,
        // which is 4, so 0x07 becomes 0x04. For 41 the same 4 lands in the background as 0x40, and
        // the mask 0x8F keeps blinking, bold and text.
        if (v >= 30 && v <= 37)
            attribute = static_cast<CHAR>((attribute & 0xF8) | sgrcols[v - 30]);
        else if (v >= 40 && v <= 47)
            attribute = static_cast<CHAR>((attribute & 0x8F) | sgrcols[v - 40] << 4);
        break;
    }
}

void DECSCNM(bool on) {  // reverse-video screen, on a change only
    if (on == (decscnm != 0)) return;
    decscnm = on;
    reversescreen();
    // The new default must be in place before recomputeattr(), which derives the current attribute
    // from it.
    defaultattribute =
        static_cast<CHAR>(on ? coloroftext * 16 + colorofback : colorofback * 16 + coloroftext);
    recomputeattr();
}

// Called once per parameter; priv is shared by the whole sequence, so ESC [ ? 1 ; 7 h sets both
// private modes 1 and 7.
void setmode(int m, bool on) {  // SM, RM, DECSET, DECRST
    if (priv) {
        switch (m) {
        case 1: cursorkey = on; break;  // DECCKM
        case 2:                         // DECANM
            // Takes effect at once: the next sequence is already read by the rules of the new
            // mode, and VT52 mode starts with its graphics set off.
            ansi = on;
            vt52graphics = 0;
            break;
        case 3:  // DECCOLM
            deccolm = on;
            // The screen is cleared on every request, whether or not deccolm changes.
            clrscreen();
            break;
        case 5: DECSCNM(on); break;
        case 6:  // DECOM
            relcursor = on;
            lgotoxy(1, on ? margintop : 1);
            break;
        case 7: autowrap = on; break;  // DECAWM
        default: break;
        }
        return;
    }
    switch (m) {
    case 2: keylock = on; break;     // KAM
    case 4: insertmode = on; break;  // IRM
    case 20: linemode = on; break;   // LNM
    default: break;
    }
}

void DECREQTPARM() {  // terminal parameters report
    static constexpr struct {
        int32 bps;
        int code;
    } speeds[] = {{50, 0},    {75, 8},    {110, 16},  {133, 24},   {150, 32},
                  {200, 40},  {300, 48},  {600, 56},  {1200, 64},  {1800, 72},
                  {2000, 80}, {2400, 88}, {3600, 96}, {4800, 104}, {9600, 112}};
    // Reported for a speed that is not in the table. With 9600 bps, no parity and parameter 0 the
    // text becomes "[2;1;1;112;112;1;0x".
    int code = 120;
    for (const auto &s : speeds)
        if (s.bps == speed) code = s.code;
    const char *bits = parity == 0 ? "1;1" : parity == 'e' ? "5;2" : parity == 'o' ? "4;2" : "1;2";
    char b[48];
    std::snprintf(b, sizeof b, "[%c;%s;%d;%d;1;0x", p[1] == 0 ? '2' : '3', bits, code, code);
    sendstr(b);
}

void CUP() {  // cursor position
    // Parameter 0 counts as 1. In origin mode rows count from the top margin: with margins 5 and
    // 20, row 3 becomes 7, and anything past 20 stops at 20.
    int r = std::max(p[1], 1) + (relcursor ? margintop - 1 : 0);
    r = std::clamp(r, 1, relcursor ? marginbot : vtrows);
    int c = std::max(p[2], 1);
    // On a double-width line a character takes two cells, so column 10 starts at cell 19. The
    // limit vtcols - 1 leaves room for the second half.
    if (dwl[r - 1])
        c = std::min(2 * c - 1, vtcols - 1);
    else
        c = std::min(c, vtcols);
    wrapit = 0;
    lgotoxy(c, r);
}

// The first character after '[' that ends a sequence with no parameters.
// True when it was one.
bool bare(CHAR f) {
    switch (f) {
    case 'A':
        cursorup();
        wrapit = 0;
        return true;
    case 'B':
        cursordown();
        wrapit = 0;
        return true;
    case 'C':
        cursorright();
        // One step on a double-width line is two cells.
        if (dwl[wherey - 1]) cursorright();
        return true;
    case 'D':
        cursorleft();
        if (dwl[wherey - 1]) cursorleft();
        return true;
    case 'H':
    case 'f': lgotoxy(1, homerow()); return true;
    case 'J': clreoscr_escape(); return true;
    case 'K': clrtoeol(); return true;
    case 'g': htab[wherex] = '0'; return true;
    case 'm':
    case '}': SGR(0); return true;
    case 'r':
        setmargins(1, vtrows);
        lgotoxy(1, 1);
        return true;
    default: return false;
    }
}

// The parameters after '[': into p[] and n, achar left at the final.
void params() {
    n = 0;
    priv = false;
    if (achar == '?') {
        priv = true;
        readmchar_escape();
    }
    int v;
    // An omitted first parameter is 0, except for the four editing finals, which default to 1. An
    // explicit 0 goes through pnumber() and stays 0, so ESC [ 0 L inserts nothing. For ";5H", p[1]
    // is 0 and p[2] is 5.
    switch (achar) {
    case ';': v = 0; break;
    case '@':
    case 'L':
    case 'M':
    case 'P': v = 1; break;
    case 'c':
    case 'h':
    case 'l':
    case 'n':
    case 'x': v = 0; break;
    default: v = pnumber(); break;
    }
    p[++n] = v;
    while (achar == ';') {
        readmchar_escape();
        if (achar == '?') readmchar_escape();
        v = pnumber();
        if (n < maxparams) p[++n] = v;  // further ones are read and dropped
    }
    // Lets CUP() read p[2] after ESC [ 5 H and get column 1. With n at its limit of 10 this writes
    // p[11], the last entry.
    p[n + 1] = 1;
}

// Whether the sequence is copied to the printer.
bool csi() {
    if (!ansi) return true;  // VT52: nothing follows ESC [
    readmchar_escape();
    if (bare(achar)) return true;
    params();
    // Handled ahead of the switch so that the change to or from Tektronix mode is kept out of the
    // printer copy; l is accepted without further action.
    if (p[1] == 38 && (achar == 'h' || achar == 'l')) {
        if (achar == 'h') totek(0);  // without erasing the page
        return false;
    }
    const bool wide = dwl[wherey - 1];
    switch (achar) {
    case 'A':  // CUU
        // Parameter 0 moves one row, and a huge count is cut to the screen height.
        for (int i = std::clamp(p[1], 1, vtrows); i > 0; i--) cursorup(), wrapit = 0;
        break;
    case 'B':  // CUD
        for (int i = std::clamp(p[1], 1, vtrows); i > 0; i--) cursordown(), wrapit = 0;
        break;
    case 'C':  // CUF
        for (int i = std::clamp(p[1], 1, vtcols); i > 0; i--) {
            cursorright();
            if (wide) cursorright();
        }
        break;
    case 'D':  // CUB
        for (int i = std::clamp(p[1], 1, vtcols); i > 0; i--) {
            cursorleft();
            if (wide) cursorleft();
        }
        break;
    case 'H':
    case 'f': CUP(); break;
    case 'J':  // ED
        if (p[1] == 0)
            clreoscr_escape();
        else if (p[1] == 1)
            clrboscr_escape();
        else if (p[1] == 2)
            clrscreen();
        break;
    case 'K':  // EL
        if (p[1] == 0)
            clrtoeol();
        else if (p[1] == 1)
            clrbol_escape();
        else if (p[1] == 2)
            clrline_escape();
        break;
    case 'L':  // IL
        // Lines from the cursor row to the bottom margin shift down one at a time; more than a
        // screenful of steps would change nothing further.
        for (int i = std::min(p[1], vtrows); i > 0; i--)
            scroll(DOWNWARD, wherey - 1, marginbot - 1);
        break;
    case 'M':  // DL
        for (int i = std::min(p[1], vtrows); i > 0; i--) scroll(UPWARD, wherey - 1, marginbot - 1);
        break;
    case '@':    // ICH
    case 'P': {  // DCH
        // Counted in cells and limited to what is left of the line: at column 78 of 80, a request
        // for 5 is cut to 3.
        const int count = std::min(wide ? 2 * p[1] : p[1], vtcols + 1 - wherex);
        if (count <= 0) break;
        if (achar == '@')
            AVIOScrollRt(wherey - 1, wherex - 1, wherey - 1, vtcols - 1, count, blankcell());
        else
            AVIOScrollLf(wherey - 1, wherex - 1, wherey - 1, vtcols - 1, count, blankcell());
        break;
    }
    case 'c':  // DA
        if (p[1] == 0) sendstr("[?6;2c");
        break;
    case 'g':  // TBC
        if (p[1] == 0)
            htab[wherex] = '0';
        else if (p[1] == 3)
            std::fill(htab + 1, htab + vtcols + 1, '0');
        break;
    case 'h':
    case 'l':
        for (int i = 1; i <= n; i++) setmode(p[i], achar == 'h');
        break;
    case 'i':  // MC
        for (int i = 1; i <= n; i++) {
            if (p[i] == 4)
                doprinton(0);
            else if (p[i] == 5)
                doprinton(1);
            else if (p[i] == 6)
                screenon = 0;
            else if (p[i] == 7)
                screenon = 1;
        }
        break;
    case 'n':  // DSR
        if (p[1] == 5) {
            sendstr("[0n");
        } else if (p[1] == 6) {  // CPR: absolute, also in origin mode
            sendchar(27);
            sendchar('[');
            sendnum(wherey);
            sendchar(';');
            sendnum(wherex);
            sendchar('R');
        }
        break;
    case 'r': {  // DECSTBM
        int top = p[1], bot = p[2];
        // An omitted bottom must be caught through n, because p[2] then holds the filler 1 and not
        // 0.
        if (n < 2 || bot == 0) bot = vtrows;
        if (top == 0) top = 1;
        // A region needs at least two lines; an invalid request leaves both margins and cursor
        // untouched.
        if (1 <= top && top < bot && bot <= vtrows) {
            setmargins(top, bot);
            lgotoxy(1, homerow());
        }
        break;
    }
    case 'x':  // DECREQTPARM
        if (p[1] <= 1) DECREQTPARM();
        break;
    case 'm':
    case '}':
        // Applied left to right, so in ESC [ 0 ; 7 m the reset comes before the reversal.
        for (int i = 1; i <= n; i++) SGR(p[i]);
        break;
    default: break;  // q (LEDs) and everything else
    }
    return true;
}

// --- Escape sequences other than ESC [ ---

constexpr int AK(int c) { return 0x100 | c; }  // in ANSI mode
// The mode bits lie above any character value, so one switch can tell the same letter apart in the
// two modes: D is index in ANSI mode and cursor left in VT52 mode.
constexpr int VK(int c) { return 0x200 | c; }  // in VT52 mode

void esc(CHAR first) {
    readmchar_escape();  // the second character, 0 when none
    switch (ansi ? AK(first) : VK(first)) {
    case AK('#'):
        if (achar == '3' || achar == '4' || achar == '6')
            decdwl_escape(1);  // DECDHL, DECDWL: double height is shown double wide
        else if (achar == '5')
            decdwl_escape(0);  // DECSWL
        else if (achar == '8')
            DECALN();
        break;
    case AK('('):
    case VK('('): g0 = achar; break;  // SCS G0; in VT52 mode code 0, which is ASCII
    case AK(')'):
    case VK(')'): g1 = achar; break;  // SCS G1
    case AK('7'):
    case VK('7'): DECSC(); break;
    case AK('8'):
    case VK('8'): DECRC(); break;
    case AK('<'):
    case VK('<'): ansi = 1; break;  // DECANM from VT52
    case AK('='):
    case VK('='): keypadnum = 0; break;  // DECKPAM
    case AK('>'):
    case VK('>'): keypadnum = 1; break;  // DECKPNM
    case VK('A'): cursorup(); break;
    case VK('B'): cursordown(); break;
    case VK('C'): cursorright(); break;
    case AK('D'): IND(); break;
    case VK('D'): cursorleft(); break;
    case AK('E'):
    case VK('E'): NEL(); break;
    case VK('F'): vt52graphics = 1; break;
    case VK('G'): vt52graphics = 0; break;
    case AK('H'): htab[wherex] = 'T'; break;  // HTS
    case VK('H'): lgotoxy(1, 1); break;
    case VK('I'): RI(); break;
    case VK('J'): clreoscr_escape(); break;
    case VK('K'): clrtoeol(); break;
    case AK('M'):
    case VK('M'): RI(); break;
    case VK('Y'): {  // direct cursor address
        // Row and column arrive as characters offset by 31: a space (32) means 1 and '7' (55)
        // means 24. The row comes first.
        const int r = achar - 31;
        readmchar_escape();
        const int c = achar - 31;
        row = r;
        column = c;
        lgotoxy(c, r);
        break;
    }
    case AK('Z'): sendstr("[?6;2c"); break;  // DECID
    case VK('Z'): sendstr("/Z"); break;
    case AK('c'):
    case VK('c'): RIS(); break;
    case AK('\f'):
    case VK('\f'): totek(1); break;
    default: break;
    }
}

}  // namespace

void vtescape() {
    escaping = 0;
    escnext = 1;
    readmchar_escape();
    // Kept apart because the handlers read on and overwrite achar.
    const CHAR first = achar;
    bool copy = true;
    // Control sequences run even while the screen is off, otherwise ESC [ 7 i could not turn it on
    // again. Other sequences are then skipped, though still copied to the printer.
    if (first == '[')
        copy = csi();
    else if (screenon)
        esc(first);
    // Tested after the sequence has run, so the ESC [ 4 i that ends printer-controller mode is not
    // copied itself.
    if (copy && printon) {
        // Room for ESC and a full collection; ESC was not stored in escbuffer, so it is put back
        // in front.
        CHAR seq[escmax + 1];
        seq[0] = 27;
        for (int i = 1; i <= esclast; i++) seq[i] = escbuffer[i];
        printer(seq, esclast + 1);
    }
}

void doprinton(int on) {
    if (on) {
        if (!lstopen()) {
            // Printer-controller mode stays off: nothing goes to a stream not open.
            char m[240];
            std::snprintf(m, sizeof m, "Printer: %s", lsterrmsg());
            connotice(m);
            printon = 0;
            return;
        }
        printon = 1;
    } else {
        lstclose();
        printon = 0;
    }
}

}  // namespace plx
