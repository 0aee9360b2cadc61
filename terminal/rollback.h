// Connect-mode services around the terminal screen: the rollback buffer of
// the last 144 lines that left the top of the screen or were cleared away,
// with a view that pages back through them; the status line on row 25;
// and print screen, which writes the screen's text to the file "screen"
// and hands it to the print command.
#pragma once

#include "system/defs.h"

namespace plx {

constexpr int pg_slots = 144;    // lines kept
constexpr int pg_linelen = 160;  // one row of 80 cells

struct paginginfo_rec {
    int pg_count;    // lines stored, 0..144
    int pg_top;      // index of the oldest, 0..143
    int pg_bottom;   // index of the newest, 0..143; 143 while empty, so the first goes to 0
    CHAR *pg_lines;  // 144 slots of 160 bytes, allocated by rollinit
};
extern paginginfo_rec paginginfo;

// Status-line texts.
extern char usertext[81];  // the emulation's name
extern char helptext[15], exittext[15], filetext[15];
extern char hostname[21];  // the line's name, cut to 20

// Allocates the store, once; false when there is no memory for it.
bool rollinit();
// Screen row 1 into the buffer (a line feed is about to scroll it away).
void toplinetocyclicbuffer();
// One row of 160 bytes into the buffer.
void addtocyclicbuffer(const CHAR *row);
// Rows 1 to the last one not blank into the buffer (the page is about to be
// cleared).  While the window thread runs, the page is read by a request
// that does not wait and stored later, in order with the lines that follow
// it: rollsettle() stores what is pending, and comes before anything that
// reads the buffer (pg_count included).
void pagetocyclicbuffer();
void rollsettle();

// The rollback view, started by the key event (ach, bch) (Page Down).
// Returns with the key event that ended it in ach and bch.
void screen_rollback(int &ach, int &bch);

void ipadl25();  // the status texts for the current mode, then line25()
void line25();   // draws row 25 from the texts

// Prints rows 1-24 of the cell buffer given (4000 bytes, row after row):
// the file "screen" in the current directory, then the print command in
// the background.  0 done; -1 when the file cannot be written (nothing is
// printed).
int print_screen(const CHAR *screen_buffer);

}  // namespace plx
