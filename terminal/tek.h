// The Tektronix 4010/4014 emulation's entry points.
//
// SEAM: Tektronix graphics are not available in this version.  A host's
// request for graphics (ESC FF, ESC [ ? 38 h) is refused: the terminal
// stays a VT102 and says so on its status line.  A connection that starts
// in Tektronix mode (SET TERMINAL TYPE TEK4014) leaves it at the first
// byte, with the same notice, and shows the stream as VT102 text.  Nothing
// is ever drawn.
#pragma once

namespace plx {

// Entering Tektronix mode: 1 when the mode may be entered; here always 0,
// with the notice shown.
int Tek_scrinit(int erase);
// One received byte in Tektronix mode (0x3900: a plot dump).
void Tek_process(int c);

// The notice, for the status line and for command mode.
extern const char *const teknotice;

}  // namespace plx
