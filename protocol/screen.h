// File-transfer display and the keys that interrupt a transfer.
//
// screen() is the one place the protocol engine reports progress: a plain
// scrolling log with a column counter, wrapped at 78 columns.  Errors and
// warnings always show; everything else only with the display on (displa)
// and quiet off.  chkint() reads the keyboard buffer during a transfer:
// Ctrl-F/F/X/x cancel the file, Ctrl-B/B/Z/z and Ctrl-C the batch, Ctrl-A/A
// report the status and Ctrl-R/R resend the current packet; a second Ctrl-C
// while its cancel is still under way ends the program.
//
// How files show is the transfer display setting (xfrdsp): a letter per
// packet and a dot per four data packets, or, where the console is a screen
// (conredraw), one progress line per file redrawn in place, with the file
// names, statuses and messages still on lines of their own.
#pragma once

#include "system/defs.h"

namespace plx {

// clang-format off
enum : int {
    scr_filename = 1,  // text: file name
    scr_asname,        // text: name stored or sent under
    scr_filesize,      // number: size
    scr_xdata,         // text: heading of screen data
    scr_status,        // character: 0 OK, 1 discarded, 2 interrupted, 3 skipped, 4 error
    scr_pktnum,        // text and number
    scr_pkttype,       // character: packet type; number: its sequence number
    scr_done,
    scr_error,
    scr_warning,
    scr_text,          // continued on the current line
    scr_textline,      // on a new line
    scr_textlast,      // ending the line
    scr_quantity       // text and number
};
// clang-format on

void screen(int f, int c, long n, const char *s);  // scr_filesize: n < 0 is unknown
void screol();  // ends the display's line if anything is on it, whatever displa says
void intmsg(long n);
int chkint(int n);  // 1 after a resend, else 0

// The display in force: XD_PROG only where the console is a screen.
int dispmode();

// The progress line of a file: progw columns, so that " [OK]" still fits
// in the 78 the display wraps at (longer only when a count outgrows its
// field).  size < 0: unknown; rate < 0: not known yet (bytes per second).
// done: the file is complete.  Returns its length; buf holds n bytes.
constexpr int progw = 73;
constexpr int progbar = 12;  // cells of the bar
int progline(char *buf, int n, const char *name, int64 bytes, int64 size, long rate, long retries,
             bool done);

}  // namespace plx
