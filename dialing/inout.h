// INPUT, REINPUT and OUTPUT: a dialogue with the other computer from a
// command file or macro.
//
// Every character INPUT receives also goes into a 256-byte ring, so
// REINPUT can look again among the last 256 of them.  INPUT's count is a
// number of one-second silences: characters that keep arriving without
// completing the text do not use it up.  A key pressed meanwhile ends
// INPUT at once.  The settings are SET INPUT CASE and ECHO (incase and
// inecho, parser/parser.h) and the terminal's data-bit mask (cmask).
#pragma once

#include "system/defs.h"

namespace plx {

constexpr int INPBUFSIZ = 256;
extern CHAR inpbuf[INPBUFSIZ];  // the ring of what INPUT received
extern int inpbp;               // index of the next byte to write: the oldest byte

void clrinp();  // empties the ring (CLEAR)

// 1 when s arrived, 0 when n one-second silences passed, a key was
// pressed, or memory was short.
int doinput(int n, const char *s);
// 1 when s is among the characters in the ring, else 0; n is not used.
int doreinp(int n, const char *s);
// 1 when all of s went out, 0 on a failure.  A backslash and b (or B)
// send a break.
int dooutput(const char *s);

}  // namespace plx
