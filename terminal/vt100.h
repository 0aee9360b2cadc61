// The VT102/VT52 escape-sequence interpreter.
//
// Principles of operation.  cwrite() takes the host's byte stream (and the
// locally echoed keys) one byte at a time.  Bytes outside an escape
// sequence go to vt100(), which performs controls and shows printable
// characters through the screen model (terminal/screen.h), translated by
// the character set in use (UK, DEC special graphics).  From ESC on, bytes
// are collected by a small machine (a transition table over states and
// byte ranges) until the sequence is complete; vtescape() then interprets
// the collected characters.  Replies to the host (identification, status,
// cursor position, terminal parameters, answerback) go out through
// sendchar()/sendstr() (terminal/connect.h).  In printer-controller mode
// the stream is copied to the printer as well.
//
// With the terminal character set UTF-8 (SET TERMINAL CHARACTER-SET), the
// bytes of printable characters are decoded as UTF-8 and each character
// lands in the code page 437 cell that has its glyph, or in a visible
// replacement cell; malformed input never holds up the stream.
//
// The modes, rendition, tab stops, saved cursor, designations and an
// escape sequence in collection all keep their values from one CONNECT to
// the next; only RIS (ESC c) resets them.
#pragma once

#include "system/defs.h"

namespace plx {

// Mode flags; the value after RIS in brackets.
extern int16 ansi;          // ANSI (VT102) mode; 0 VT52 mode [1]
extern int16 vt52graphics;  // VT52 graphics set selected [0]
extern int16 cursorkey;     // cursor keys send ESC O x; 0: ESC [ x [1]
extern int16 keypadnum;     // keypad mode last selected by ESC = (0) / ESC > (1), recorded only [0]
extern int16 autowrap;      // [0]
extern int16 insertmode;    // IRM [0]
extern int16 linemode;      // LNM: LF also returns the carriage, Return sends CR LF [0]
extern int16 keylock;       // KAM: typed keys are not sent [0]
extern int16 deccolm;       // 132 columns asked for; the screen stays 80, no wrap is armed [0]
extern int16 decscnm;       // reverse-video screen [0]
extern int16 screenon;      // received data are shown [1]
extern int16 printon;       // printer-controller mode [0]
extern int16 wrapit;        // a character sits in the last column: the next one wraps first
extern CHAR g0, g1;         // designators of G0 and G1, as received ['B']
extern CHAR *g0g1;          // the set in use: &g0 (SI) or &g1 (SO)
extern char htab[81];       // entry c is 'T' for a tab stop at column c, else '0'
extern char answerback[81];  // sent on ENQ

// Rendition bits of attrib.
enum : int16 { reversed = 1, blinking = 2, underlined = 4, bold = 8, invisible = 16 };
extern int16 attrib;

// The terminal character set (SET TERMINAL CHARACTER-SET).
enum : int16 { TC_CP437 = 0, TC_UTF8 = 1 };

constexpr CHAR replacementcell = 0xFE;  // a character no cell shows: a small square

void cwrite(CHAR ch);  // one byte from the host
// n bytes from the host, as n calls of cwrite(ch) with the later bytes
// counted as waiting input; runs of plain text go to the screen model whole.
void cwrite(const CHAR *s, int n);
// One byte typed here and echoed locally: as cwrite, but its UTF-8
// sequences are decoded apart from the host's.
void cwriteecho(CHAR ch);
// An incomplete UTF-8 character from the host after a pause: shown as the
// replacement cell, so a lost byte never holds up what follows.
void cwriteflush();
void vt100(CHAR ch);  // one byte outside escape sequences; also the Tektronix text
void vtescape();      // interprets the collected sequence
// Printer-controller mode on or off.  A printer that cannot be opened, or
// fails, is reported on the status line once and the mode stays off.
void doprinton(int on);

}  // namespace plx
