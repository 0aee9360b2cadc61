// The terminal screen model.
#include "terminal/screen.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "system/exit.h"
#include "system/line.h"
#include "system/output.h"
#include "terminal/rollback.h"
#include "terminal/vt100.h"

namespace plx {

int wherex = 1, wherey = 1;
int margintop = 1, marginbot = vtrows;
int16 relcursor = 0;
CHAR attribute = 0x07;
CHAR line25attribute = 0x70;
int16 coloroftext = 7, colorofback = 0, colorofunderline = 4;
int16 cursoron = 1;
vio_cursorinfo crsr_info = {12, 13, 1, 0};
int16 dwl[vtrows] = {};
int16 dwls = 0;
int16 literal = 0;
int16 scrninitialised = 0;
int16 cursorhold = 0, cursorpending = 0;
int inputleft = 0;
ascreen_rec vt100screen, commandscreen;

namespace {

// Bytes already read ahead count first; the device is asked only when that buffer is used up.
bool linewaiting() { return rdchbuf.index < rdchbuf.length || ttchk() > 0; }

// The pending run of printable characters: one row at most.  The window
// layer copies what it writes, so one buffer serves every run.
constexpr int runmax = vtcols;
char plinebuf[runmax + 1];
int next = 0;          // characters in the run
// Fixed when the run starts, because wherex moves on with each character while the cells are still
// unwritten.
int wcx = 0, wcy = 0;  // 0-based column and row where it starts

CHAR blank[2];

void setcur() {
    if (!cursoron) return;
    if (cursorhold)
        cursorpending = 1;
    else
        AVIOSetCurPos(wherey - 1, wherex - 1);
}

// A wide character takes two cells, so the last one on a double-width row starts in column 79.
int lastcol() { return dwl[wherey - 1] ? vtcols - 1 : vtcols; }

}  // namespace

bool (*inputwaiting)() = linewaiting;

// The result points to one shared buffer, refilled on each call, so a changed defaultattribute
// takes effect at the next erase or scroll.
const CHAR *blankcell() {
    blank[0] = ' ';
    blank[1] = defaultattribute;
    return blank;
}

void dwlcheck() {
    dwls = std::any_of(std::begin(dwl), std::end(dwl), [](int16 f) { return f; });
}

void scrninit() {
    if (scrninitialised) return;
    scrninitialised = 1;
    // Background in the high four bits, foreground in the low: 0 * 16 + 7 gives 0x07. The status
    // line swaps them: 7 * 16 + 0 gives 0x70.
    defaultattribute = static_cast<CHAR>(colorofback * 16 + coloroftext);
    attribute = defaultattribute;
    line25attribute = static_cast<CHAR>(coloroftext * 16 + colorofback);
    if (!rollinit()) {
        printf("\nMemory allocation fails in scrninit\n");
        doexit(1);
    }
    clearscreen();
    // Gives the first restore of the terminal screen a blank page with the cursor home.
    savescreen(vt100screen);
}

void wrtch(CHAR ch) {
    if (ch >= 32 || literal) {
        const CHAR cell[2] = {ch, attribute};
        // Shifting the rest of the row right by one fills the gap with this cell, so the scroll
        // itself writes the character.
        if (ansi && insertmode)
            AVIOScrollRt(wherey - 1, wherex - 1, wherey - 1, vtcols - 1, 1, cell);
        else
            AVIOWrtCharStrAtt(reinterpret_cast<const char *>(&ch), 1, wherey - 1, wherex - 1,
                              &attribute);
        // Must be cleared before the wrap below: with literal still set, the nested wrtch(10)
        // would draw a glyph instead of feeding a line.
        literal = 0;
        if (++wherex > vtcols) {
            wherex = 1;
            wrtch(10);
        }
    } else {
        switch (ch) {
        case 7: PM_beep(400, 350); break;
        case 8:
            if (wherex > 1) wherex--;
            break;
        case 10:
            if (wherey == marginbot) {
                // Only a region starting at row 1 feeds rollback, and the row must be requested
                // before the scroll removes it.
                if (margintop == 1) toplinetocyclicbuffer();
                scroll(UPWARD, margintop - 1, marginbot - 1);
            } else if (wherey < vtrows) {
                wherey++;  // below the region a line feed never scrolls
            }
            break;
        case 12:
            if (wherex < vtcols) wherex++;
            break;
        case 13: wherex = 1; break;
        default: break;
        }
    }
    setcur();
}

void chars_in(CHAR c) {
    // Insert mode moves the rest of the row for each character: no runs.
    if ((inputleft == 0 && !inputwaiting()) || (ansi && insertmode)) {
        chars_out();
        wrtch(c);
        return;
    }
    if (next >= runmax) chars_out();
    if (next == 0) {
        wcx = wherex - 1;
        wcy = wherey - 1;
    }
    plinebuf[next++] = static_cast<char>(c);
    literal = 0;
    if (++wherex > vtcols) {
        chars_out();
        wherex = 1;
        wrtch(10);
    }
}

int chars_run(const CHAR *s, int n) {
    if ((ansi && insertmode) || dwl[wherey - 1]) return 0;
    int k = std::min(n, vtcols - wherex);  // the last column arms the wrap: not here
    // The very last byte with nothing behind it is written directly.
    if (k == n && inputleft == 0 && !inputwaiting()) k--;
    if (k <= 0) return 0;
    if (next > 0 && next + k > runmax) chars_out();
    if (next == 0) {
        wcx = wherex - 1;
        wcy = wherey - 1;
    }
    std::memcpy(plinebuf + next, s, static_cast<std::size_t>(k));
    next += k;
    wherex += k;
    literal = 0;
    return k;
}

void chars_out() {
    if (next > 0) {
        AVIOWrtCharStrAtt(plinebuf, next, wcy, wcx, &attribute);
        next = 0;
        if (cursoron) cursorpending = 1;  // the cursor stands after the run
    }
    if (!cursorhold) cursorflush();
}

void cursorflush() {
    if (!cursorpending) return;
    cursorpending = 0;
    if (cursoron) AVIOSetCurPos(wherey - 1, wherex - 1);
}

void lgotoxy(int x, int y) {
    wherex = std::clamp(x, 1, vtcols);
    wherey = std::clamp(y, 1, vtrows);
    setcur();
}

void cursorup() {
    // In origin mode the cursor stops at the region's edge; otherwise it can cross the margins up
    // to row 1.
    const int limit = relcursor ? margintop : 1;
    if (wherey > limit) wherey--;
    setcur();
}

void cursordown() {
    const int limit = relcursor ? marginbot : vtrows;
    if (wherey < limit) wherey++;
    setcur();
}

void cursorright() {
    if (wherex < lastcol()) wherex++;
    setcur();
}

void cursorleft() {
    if (wherex > 1) wherex--;
    setcur();
}

void scroll(int updown, int top, int bottom) {
    if (top < 0 || bottom >= vtrows || top > bottom) return;
    const bool had = dwls;
    switch (updown) {
    case UPWARD:
        AVIOScrollUp(top, 0, bottom, vtcols - 1, 1, blankcell());
        if (had) {
            // The flags follow their rows: for rows 0 to 23, 23 flags move up one and the new
            // bottom row becomes single width.
            std::memmove(&dwl[top], &dwl[top + 1], sizeof dwl[0] * (bottom - top));
            dwl[bottom] = 0;
        }
        break;
    case DOWNWARD:
        AVIOScrollDn(top, 0, bottom, vtcols - 1, 1, blankcell());
        if (had) {
            std::memmove(&dwl[top + 1], &dwl[top], sizeof dwl[0] * (bottom - top));
            dwl[top] = 0;
        }
        break;
    default: return;
    }
    if (had) dwlcheck();
}

// Stores the rows unchecked; the caller must keep 1 <= top < bot <= 24, since wrtch and scroll
// rely on it.
void setmargins(int top, int bot) {
    margintop = top;
    marginbot = bot;
}

void clearscreen() {
    AVIOWrtNCell(blankcell(), vtrows * vtcols, 0, 0);
    lgotoxy(1, 1);
}

void clrscreen() {
    pagetocyclicbuffer();
    std::fill(std::begin(dwl), std::end(dwl), 0);
    dwls = 0;
    clearscreen();
}

void clreoscr_escape() {
    // From the home position this erases the whole screen, so it takes the path that saves to
    // rollback.
    if (wherex == 1 && wherey == 1) {
        clrscreen();
        return;
    }
    // Counts from the cursor cell through row 24: at row 24, column 80, 2001 - 2000 leaves 1 cell.
    AVIOWrtNCell(blankcell(), 2001 - (vtcols * wherey + wherex), wherey - 1, wherex - 1);
    for (int r = wherey - 1; r < vtrows; r++) dwl[r] = 0;
    dwlcheck();
}

void clrboscr_escape() {
    // The cursor cell is included: row 3, column 5 gives 80 * 2 + 5 = 165 cells.
    AVIOWrtNCell(blankcell(), vtcols * (wherey - 1) + wherex, 0, 0);
    for (int r = 0; r < wherey; r++) dwl[r] = 0;
    dwlcheck();
}

void clrtoeol() { AVIOWrtNCell(blankcell(), vtcols + 1 - wherex, wherey - 1, wherex - 1); }

void clrbol_escape() { AVIOWrtNCell(blankcell(), wherex, wherey - 1, 0); }

void clrline_escape() { AVIOWrtNCell(blankcell(), vtcols, wherey - 1, 0); }

void decdwl_escape(int dwlflag) {
    const int r = wherey - 1;
    if (dwl[r] == dwlflag) return;
    CHAR row[2 * vtcols];
    int16 n = sizeof row;
    AVIOReadCellStr(row, &n, r, 0);
    int col;
    if (dwlflag) {
        // Spread over every other cell; attributes stay in place.
        for (int i = vtcols / 2 - 1; i >= 0; i--) {
            // Runs from the right because each target lies at or beyond its source; going upward
            // would overwrite characters not yet moved. The right half of the old row is dropped.
            row[4 * i] = row[2 * i];
            row[4 * i + 2] = ' ';
        }
        // The cursor stays on its character: column 5 becomes 9, and narrowing takes 9 back to 5.
        // From column 41 on, the limit below holds it at 79.
        col = 2 * wherex - 1;
        dwls = 1;
    } else {
        for (int i = 0; i < vtcols / 2; i++) row[2 * i] = row[4 * i];
        for (int i = vtcols / 2; i < vtcols; i++) row[2 * i] = ' ';
        col = (wherex - 1) / 2 + 1;
    }
    AVIOWrtCellStr(row, sizeof row, r, 0);
    dwl[r] = static_cast<int16>(dwlflag);
    if (!dwlflag) dwlcheck();
    lgotoxy(std::min(col, vtcols - 1), wherey);
}

void reversescreen() {
    for (int r = 0; r < vtrows; r++) {
        CHAR row[2 * vtcols];
        int16 n = sizeof row;
        AVIOReadCellStr(row, &n, r, 0);
        for (int c = 0; c < vtcols; c++) {
            CHAR &a = row[2 * c + 1];
            const int f = a & 7, b = a >> 4 & 7;
            // Underlined cells keep their foreground, which carries the underline, and only flip
            // the background: 0x04 becomes 0x74. Others swap colours, 0x07 to 0x70, keeping the
            // two high bits 0x88.
            if (f == colorofunderline)
                a ^= 0x70;
            else
                a = static_cast<CHAR>((a & 0x88) | f << 4 | b);
        }
        AVIOWrtCellStr(row, sizeof row, r, 0);
    }
}

// len counts bytes, two per cell, so a full row is 160.
void movetoscreen(const CHAR *source, int x, int y, int len) {
    AVIOWrtCellStr(source, len, y - 1, x - 1);
}

// Margins, modes and double-width flags are not in the record, so a restore leaves them as they
// are.
void savescreen(ascreen_rec &scrn) {
    scrn.ox = static_cast<CHAR>(wherex);
    scrn.oy = static_cast<CHAR>(wherey);
    scrn.att = attribute;
    int16 n = sizeof scrn.scrncpy;
    AVIOReadCellStr(scrn.scrncpy, &n, 0, 0);
}

void restorescreen(const ascreen_rec &scrn) {
    AVIOWrtCellStr(scrn.scrncpy, sizeof scrn.scrncpy, 0, 0);
    attribute = scrn.att;
    lgotoxy(scrn.ox, scrn.oy);
}

void killcursor() {
    if (!cursoron) return;
    vio_cursorinfo now{};
    AVIOGetCurType(&now);
    // Hidden already (a second kill before a newcursor): keep the shape saved.
    if (now.attr == CURSOR_HIDDEN) return;
    crsr_info = now;
    now.attr = CURSOR_HIDDEN;
    AVIOSetCurType(&now);
}

void newcursor() {
    AVIOSetCurType(&crsr_info);
    // Positions the cursor explicitly, since setcur does nothing while cursoron is 0 and the
    // screen cursor may lag behind.
    AVIOSetCurPos(wherey - 1, wherex - 1);
    cursoron = 1;
}

void checkscreenmode() {
    static constexpr CHAR cell[2] = {' ', 0x07};
    // Covers the status row as well, unlike clearscreen, and leaves wherex and wherey untouched.
    AVIOWrtNCell(cell, 25 * vtcols, 0, 0);
    AVIOSetCurPos(0, 0);
    PM_beep(1000, 20);
}

}  // namespace plx
