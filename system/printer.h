// The printer: print jobs through lp, or files in the current directory
// where this system has no lp.
//
// The printer stream (printer-controller output of connect mode) is one
// print job piped to "lp" while it is open, or, without lp, the file "prn"
// in the current directory (appended to).  No shell sees any name.  lp's
// own messages are discarded: they would land on the emulated screen.
#pragma once

#include "system/defs.h"

namespace plx {

int lstopen();                     // 1 open (or open already), 0 not: lsterrmsg() says why
int lstout(const CHAR *s, int n);  // 0; -1 when the stream failed (it is closed then)
int lstclose();                    // 1 closed, 0 was not open
bool lstisopen();
bool lstislp();  // the open stream is a print job (else the file "prn")
const char *lsterrmsg();

// Writes the file name in the current directory (created or truncated)
// with n bytes, exactly: 0, or -1 when it cannot be written.
int zdumpfile(const char *name, const CHAR *s, int n);

// Starts "lp name" without waiting for it: 1 started, 0 there is no lp,
// -1 it could not be started.
int zprintbg(const char *name);

}  // namespace plx
