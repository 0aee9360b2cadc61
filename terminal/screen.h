// The emulated terminal screen: 24 rows of 80 cells, a 25th row for the
// connect-mode status line, the cursor, the scrolling region, double-width
// rows, and the primitives the interpreter, connect mode and rollback build
// on.
//
// Principles of operation.  The cells live in the window layer's
// presentation space (window/window.h); this module keeps the cursor,
// margins and rendition in globals and touches cells only through the
// video requests.  Coordinates here are 1-based (columns 1..80, rows
// 1..24); the requests take 0-based ones.  Printable characters are
// batched into runs (chars_in) while more input waits, so a burst costs one
// deferred write per run; chars_out() must come before anything that writes
// the screen another way, so the order on screen is kept.
//
// One thread at a time: connect mode serialises its reader and its key loop
// around every call (see terminal/connect.h).
#pragma once

#include "system/defs.h"
#include "window/window.h"

namespace plx {

constexpr int UPWARD = 6, DOWNWARD = 7;  // scroll directions
constexpr int vtrows = 24, vtcols = 80;  // the terminal screen; row 25 is the status line

extern int wherex;                // cursor column, 1..80
extern int wherey;                // cursor row, 1..24
extern int margintop, marginbot;  // scrolling region, inclusive rows, 1 <= top < bot <= 24
extern int16 relcursor;           // origin mode: addressing and homing relative to margintop
extern CHAR attribute;            // attribute of characters written from now on
extern CHAR line25attribute;      // attribute of the status line (0x70 after scrninit)
extern int16 coloroftext;         // normal foreground colour, 7
extern int16 colorofback;         // normal background colour, 0
extern int16 colorofunderline;    // foreground colour that stands for underlining, 4
extern int16 cursoron;  // the screen cursor follows wherex/wherey (0 while the line is busy)
extern vio_cursorinfo crsr_info;  // shape saved by killcursor
extern int16 dwl[vtrows];         // entry r: row r+1 is double width
extern int16 dwls;                // some row may be double width
extern int16 literal;             // the next character given to wrtch is a glyph even below 32
extern int16 scrninitialised;     // scrninit has run
// While the interpreter works through waiting input (cursorhold), cursor
// moves are only noted (cursorpending); the last place is sent once no more
// input waits, or by chars_out() or cursorflush() from outside: a burst
// costs no positioning request per step.
extern int16 cursorhold, cursorpending;
// Bytes the interpreter was handed and has still to work through: waiting
// input as much as what inputwaiting() sees.
extern int inputleft;

// A saved screen: all 25 rows, the cursor and the attribute.
struct ascreen_rec {
    CHAR ox, oy, att;
    CHAR scrncpy[2 * vtcols * 25];
};
extern ascreen_rec vt100screen;    // the terminal screen, kept while in command mode
extern ascreen_rec commandscreen;  // the command screen, kept while connected

// Whether more input waits to be interpreted: printable characters are
// then batched.  The line's read-ahead and the device by default.
extern bool (*inputwaiting)();

void scrninit();      // once per run, at the first CONNECT
void wrtch(CHAR ch);  // one character, or BEL, BS, LF, FF, CR
void chars_in(CHAR c);
void chars_out();  // outside the interpreter also sends a cursor move still pending
void cursorflush();
// Printable characters (no controls, no translation needed) at the cursor,
// as chars_in() of each while more input waits: takes as many as fit before
// the row's last column and returns how many it took (0: none can go this
// way, the caller shows the next one itself).
int chars_run(const CHAR *s, int n);
void lgotoxy(int x, int y);  // limited to the screen
void cursorup();
void cursordown();
void cursorright();
void cursorleft();
void scroll(int updown, int top, int bottom);  // 0-based rows top..bottom by one row
void setmargins(int top, int bot);
void clearscreen();  // rows 1-24 blank, cursor home
void clrscreen();    // the used part into rollback first, double widths cleared
void clreoscr_escape();
void clrboscr_escape();
void clrtoeol();
void clrbol_escape();
void clrline_escape();
void decdwl_escape(int dwlflag);
void reversescreen();
void movetoscreen(const CHAR *source, int x, int y, int len);
void savescreen(ascreen_rec &scrn);
void restorescreen(const ascreen_rec &scrn);
void killcursor();
void newcursor();
void checkscreenmode();  // the whole space blank in 0x07, cursor at the top left

// The blank that erasing and scrolling leave: space in defaultattribute.
const CHAR *blankcell();
// Recomputes dwls from the flags.
void dwlcheck();

}  // namespace plx
