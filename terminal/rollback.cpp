// Rollback buffer and view, status line, print screen.
#include "terminal/rollback.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "parser/parser.h"
#include "protocol/settings.h"
#include "system/line.h"
#include "system/printer.h"
#include "terminal/connect.h"
#include "terminal/screen.h"
#include "window/keyboard.h"
#include "window/plot.h"
#include "window/window.h"

namespace plx {

paginginfo_rec paginginfo = {0, 0, pg_slots - 1, nullptr};
char usertext[81] = "";
char helptext[15] = "", exittext[15] = "", filetext[15] = "";
char hostname[21] = "";

bool rollinit() {
    if (!paginginfo.pg_lines) {
        paginginfo.pg_lines = new (std::nothrow) CHAR[pg_slots * pg_linelen];
        if (!paginginfo.pg_lines) return false;
        paginginfo.pg_count = 0;
        paginginfo.pg_top = 0;
        paginginfo.pg_bottom = pg_slots - 1;
    }
    return true;
}

namespace {

// The next slot, the oldest line given up when all are taken.
CHAR *nextslot() {
    auto &p = paginginfo;
    if (p.pg_count == pg_slots)
        p.pg_top = (p.pg_top + 1) % pg_slots;
    else
        p.pg_count++;
    p.pg_bottom = (p.pg_bottom + 1) % pg_slots;
    return &p.pg_lines[p.pg_bottom * pg_linelen];
}

}  // namespace

void addtocyclicbuffer(const CHAR *row) {
    if (paginginfo.pg_lines) std::memcpy(nextslot(), row, pg_linelen);
}

void toplinetocyclicbuffer() {
    // Read when the window thread gets there, before the scroll that follows:
    // a line feed costs no wait.  The view reads the slots after requests
    // that wait.
    if (paginginfo.pg_lines) AVIOdReadCellStr(nextslot(), pg_linelen, 0, 0);
}

namespace {

CHAR *slot(int i) { return &paginginfo.pg_lines[i * pg_linelen]; }

// The status texts of the view.
void viewline() {
    usertext[0] = filetext[0] = hostname[0] = '\0';
    copystr(helptext, "PgUp : up");
    copystr(exittext, "PgDn : down");
    line25();
}

}  // namespace

void screen_rollback(int &ach, int &bch) {
    auto live = std::unique_ptr<ascreen_rec>(new (std::nothrow) ascreen_rec);
    if (!live) {
        bleep();
        return;
    }
    savescreen(*live);
    killcursor();
    const auto &p = paginginfo;
    int k = 0;               // lines scrolled back
    int next = p.pg_bottom;  // the next older line to show
    for (;;) {
        if (ach == 0 && bch == VK_PAGEDOWN) {
            if (k == p.pg_count) {
                bleep();
            } else {
                for (int i = 0; i < vtrows && k < p.pg_count; i++) {
                    AVIOScrollDn(0, 0, vtrows - 1, vtcols - 1, 1, blankcell());
                    AVIOWrtCellStr(slot(next), pg_linelen, 0, 0);
                    next = (next + pg_slots - 1) % pg_slots;
                    k++;
                }
            }
        } else if (ach == 0 && bch == VK_PAGEUP) {
            for (int i = 0; i < vtrows && k > 0; i++) {
                next = (next + 1) % pg_slots;
                k--;
                AVIOScrollUp(0, 0, vtrows - 1, vtcols - 1, 1, blankcell());
                if (k >= vtrows)
                    AVIOWrtCellStr(slot((next + vtrows) % pg_slots), pg_linelen, vtrows - 1, 0);
                else
                    AVIOWrtCellStr(&live->scrncpy[(vtrows - 1 - k) * pg_linelen], pg_linelen,
                                   vtrows - 1, 0);
            }
        } else {
            k = 0;  // any other key ends the view
        }
        if (k == 0) break;
        viewline();
        if (!keywait(ach, bch)) break;  // the connection ended meanwhile
    }
    restorescreen(*live);
    newcursor();
    ipadl25();
}

void ipadl25() {
    switch (Term_mode) {
    case 0:
        copystr(usertext, "Pellux VT102");
        PM_setViotitle("DEC VT102 Emulation");
        break;
    case 1:
        copystr(usertext, "Pellux TEK4014");
        PM_setViotitle("Tektronix 4010/4014 Emulation");
        break;
    default: copystr(usertext, "Unknown mode"); break;
    }
    char b[32];
    // A line with no speed (a pseudo-terminal) shows none rather than -1.
    if (speed < 0)
        b[0] = '\0';
    else
        std::snprintf(b, sizeof b, "%1ld baud", static_cast<long>(speed));
    copystr(filetext, b);
    copystr(helptext, "Help: ^ ?");
    copystr(exittext, "Exit: ^ c");
    helptext[7] = exittext[7] = static_cast<char>(escape ^ 0x40);
    copystr(hostname, ttname);
    if (Term_mode == 1 && !PM_plotsink().draws()) {
        // A text terminal shows the alpha text only; the picture goes to
        // the plot file and the metafile.
        copystr(hostname, "Cannot draw vectors");
        filetext[0] = '\0';
    }
    line25();
}

void line25() {
    char l[vtcols];
    std::memset(l, ' ', sizeof l);
    // A later text overwrites an earlier one; none passes column 80.
    auto put = [&](const char *s, int col) {
        const std::size_t n = std::min(std::strlen(s), static_cast<std::size_t>(vtcols - col));
        std::memcpy(l + col, s, n);
    };
    put(usertext, 0);
    put(exittext, 36);
    put(helptext, 20);
    put(filetext, 65);
    put(hostname, 50);
    AVIOWrtCharStrAtt(l, vtcols, vtrows, 0, &line25attribute);
}

int print_screen(const CHAR *screen_buffer) {
    constexpr int reclen = vtcols + 2;
    CHAR text[vtrows * reclen + 1];
    for (int r = 0; r < vtrows; r++) {
        for (int c = 0; c < vtcols; c++) text[r * reclen + c] = screen_buffer[2 * (r * vtcols + c)];
        text[r * reclen + vtcols] = '\r';
        text[r * reclen + vtcols + 1] = '\n';
    }
    text[vtrows * reclen] = 0x1A;  // the end-of-file mark
    if (zdumpfile("screen", text, sizeof text) < 0) return -1;
    zprintbg("screen");  // its outcome is not observed
    return 0;
}

}  // namespace plx
