// Window thread and text window.
//
// Principles of operation.  The text window is a presentation space of
// 25 x 80 cells (character, attribute) in memory, owned by one window thread.
// Other threads never touch it: they hand each video operation to the window
// thread as an `avio_cellstr` request through do_aviotopm().  Writes (cells,
// scrolls, the cursor position) and deferred writes (code 13) are queued
// with a copy of what they write and return at once; every other request
// waits until it is done (one at a time).  All requests are carried out in
// posting order, so a read sees every write before it.
// What the presentation space shows reaches the user through a front end
// (window/frontend.h): the user's terminal by default.
//
// Before PM_init() and after killpm() there is no window thread; requests are
// then carried out on the caller's thread, so no output is ever lost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/defs.h"

namespace plx {

constexpr int scrwidth = 80;  // presentation-space size in cells
constexpr int scrheight = 25;

// The cells, row after row, each character then attribute.  Written only on
// the window thread; other threads may read it (print screen) at their risk.
extern CHAR *ulVideoBuffer;
extern const int usVideoLength;  // 4000 bytes

// Cursor shape; attr 0xFFFF hides the cursor.
struct vio_cursorinfo {
    std::uint16_t yStart, cEnd, cx, attr;
};
constexpr std::uint16_t CURSOR_HIDDEN = 0xFFFF;

// One video request.  Function codes:
// clang-format off
enum : int16 {
    AVIO_READCELLSTR = 0, // read cells into string; *plen bytes in/out
    AVIO_WRTCELLSTR = 1,  // write len bytes of cells
    AVIO_WRTNCELL = 2,    // write the cell at pcell len times
    AVIO_SCROLLRT = 3,    // scroll rectangle row..hite, col..wid by len, fill pcell
    AVIO_SCROLLLF = 4,
    AVIO_SCROLLUP = 5,
    AVIO_SCROLLDN = 6,
    AVIO_WRTCHARSTRATT = 7, // write len characters with the attribute at pcell
    AVIO_SETCURPOS = 8,
    AVIO_GETCURPOS = 9,      // result in row, col
    AVIO_GETCURTYPE = 10,    // into the vio_cursorinfo at string
    AVIO_SETCURTYPE = 11,    // from the vio_cursorinfo at string
    AVIO_WRTTYC = 12,        // teletype output (see vWrtchar)
    AVIO_DWRTCHARSTRATT = 13, // as 7, deferred; the window layer frees string and record
    AVIO_DREADCELLSTR = 14    // as 0 for len bytes, deferred: string filled when done
};
// clang-format on
struct avio_cellstr {
    int16 fun;
    CHAR *string;
    int16 *plen;
    int16 len, row, col, hite, wid;
    const CHAR *pcell;
    CHAR cell[2];  // deferred write: the attribute travels with the record
};

// Messages the window thread accepts.  The UM_ codes are the window
// system's; the others are this port's own.
enum : int {
    UM_AVIO = 0x1001,
    UM_TITLE = 0x1004,
    UM_CURSOR = 0x1005,
    UM_BEEP = 0x1100,
    UM_MSGBOX = 0x1101,
    UM_SUSPEND = 0x1102,
    UM_RESUME = 0x1103,
    UM_QUIT = 0x1104,
    UM_CONNECT = 0x1105,
    UM_REFRESH = 0x1106
};

// Performs one request: 0 when done, -1 when the request slot could not be
// had within 1000 ms (nothing was done) or a deferred record could not be
// queued.  Code 13 returns at once and owns rec and rec->string from here on.
int do_aviotopm(avio_cellstr *rec);

// The request wrappers; positions are 0-based.  Scroll rectangles: bottom or
// right -1 (or beyond the space) means the last row or column; a count of -1
// (or at least the rectangle's size) blanks the whole rectangle.
int AVIOReadCellStr(CHAR *string, int16 *plen, int row, int col);
int AVIOWrtCellStr(const CHAR *string, int len, int row, int col);
int AVIOWrtNCell(const CHAR *pcell, int len, int row, int col);
int AVIOScrollRt(int row, int col, int hite, int wid, int len, const CHAR *pcell);
int AVIOScrollLf(int row, int col, int hite, int wid, int len, const CHAR *pcell);
int AVIOScrollUp(int row, int col, int hite, int wid, int len, const CHAR *pcell);
int AVIOScrollDn(int row, int col, int hite, int wid, int len, const CHAR *pcell);
int AVIOWrtCharStrAtt(const char *string, int len, int row, int col, const CHAR *pcell);
int AVIOSetCurPos(int row, int col);
int AVIOGetCurPos(int16 *row, int16 *col);
int AVIOGetCurType(vio_cursorinfo *info);
int AVIOSetCurType(const vio_cursorinfo *info);
int AVIOwrttyc(const char *string, int len);
// string must come from new char[]; the window layer deletes it after writing
// (also when the write cannot be queued).
int AVIOdWrtCharStrAtt(char *string, int len, int row, int col, const CHAR *pcell);
// Deferred read: len bytes of cells from (row, col) go into string when the
// window thread gets to it, in order with the other requests.  The caller
// reads string only after a later request that waits has returned.
int AVIOdReadCellStr(CHAR *string, int len, int row, int col);

// Start and stop.  PM_init returns 0 once the front end runs, -1 when the
// window thread or the front end cannot be started.  killpm waits at most
// 5000 ms for the thread to end.
int PM_init(const char *title);
// Makes the window layer the console device (system/console.h): teletype
// output to the text window, keys from the keyboard buffer, sysinit starting
// PM_init.  PM_init and PM_setfrontend do it too.
void PM_console();
void killpm();
bool PM_running();

// Titles: the text window's ("Pellux Command Mode" at first).  The text of
// PM_setViotitle is copied; the call does not wait.  PM_getViotitle with a
// null buffer returns the space needed (length + 1); otherwise it copies the
// title (at most that much, NUL included) and returns its length.
void PM_setViotitle(const char *text);
int PM_getViotitle(char *buf);

// Message boxes: shown by the front end; the call returns once shown.
void pm_msg(const char *title, const char *text);
void pm_err(const char *text);  // pm_msg("Error!!", text)

void PM_beep(int hz, int ms);  // queued in order with the output; does not wait
void bleep();                  // the console bell: PM_beep(440, 200)

// Attribute of the blanks that erasing and scrolling leave, and of teletype
// text (0x07: light grey on black); the terminal emulation changes it.
extern CHAR defaultattribute;

// Remote mode: while lent, the front end reads nothing from the user's
// terminal (the line layer does), and the terminal stays in raw mode.
void PM_lendconsole(bool lend);

// Connect mode on or off: the front end shows the presentation space as
// the terminal screen while it is on (see frontend::connectmode).  Waits
// until the front end has switched.
void PM_connectmode(bool on);
// Whether key events come into the keyboard buffer: false when the front
// end has no keyboard (standard input is no terminal).
bool PM_keyboard();
// Asks for a frame even if nothing changed (the front end's own reasons:
// its window changed size).
void PM_refresh();

// Hands the user's terminal to a child process (cooked mode, no key reader).
// True when the front end did so; then PM_resume() takes it back.
bool PM_suspend();
void PM_resume();

// Teletype output at the text cursor (on the window thread, code 12):
// BEL beeps, BS steps back (to column 79 of the row above from column 0),
// TAB moves to the next multiple of 5, LF to column 0 of the next row, CR to
// column 0; other characters are stored with defaultattribute.  Column 80
// wraps, row 25 scrolls the whole space.
void vWrtchar(const char *s, int n);

// The steps of teletype output, shared by the presentation space and any
// front end that mirrors the text as a stream.
// clang-format off
enum class ttymove {
    glyph, // c stored at (row, col), before the column advances
    bell,
    back,    // one column left
    backup,  // from column 0 to column 79 of the row above
    tab,     // n columns right, to a multiple of 5
    newline, // LF
    cr,
    wrap,  // column 80 reached
    scroll // row 25 reached: the space scrolled up one row
};
// clang-format on
template <class F> void ttywalk(const CHAR *s, int n, int &row, int &col, F &&step) {
    for (int i = 0; i < n; i++) {
        const CHAR c = s[i];
        switch (c) {
        case 7: step(ttymove::bell, c, row, col, 0); break;
        case 8:
            if (col > 0) {
                col--;
                step(ttymove::back, c, row, col, 0);
            } else if (row > 0) {
                row--;
                col = scrwidth - 1;
                step(ttymove::backup, c, row, col, 0);
            }
            break;
        case 9: {
            const int to = (col / 5 + 1) * 5;
            step(ttymove::tab, c, row, col, to - col);
            col = to;
            break;
        }
        case 10:
            step(ttymove::newline, c, row, col, 0);
            col = 0;
            row++;
            break;
        case 13:
            col = 0;
            step(ttymove::cr, c, row, col, 0);
            break;
        default: step(ttymove::glyph, c, row, col, 0); col++;
        }
        if (col >= scrwidth) {
            col = 0;
            row++;
            step(ttymove::wrap, c, row, col, 0);
        }
        if (row >= scrheight) {
            row = scrheight - 1;
            step(ttymove::scroll, c, row, col, 0);
        }
    }
}

// Cursor.  cursor_displayed: the cursor is meant to be shown (the flashing
// timer toggles it only then).
extern bool cursor_displayed;
int show_cursor(bool yn);  // whether it was visible before
void flash_cursor();
void Put_cursor_onscreen();
void CurScrChk();  // asks the window thread to bring the cursor into view

// View origin of a front end that shows fewer rows or columns than the
// space: the cursor is on the last visible row and not right of the last
// visible column.
extern int vieworg_row, vieworg_col;

}  // namespace plx
