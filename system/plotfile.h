// The plot file: one stream that the plot driver writes from its beginning
// while Tektronix mode lasts, rewinds on a page erase and closes and
// reopens around printing.  Write errors are remembered by the stream
// and not reported (a plot file is a by-product of the session).
#pragma once

#include "system/defs.h"

namespace plx {

int zgopen(const char *name);  // created or emptied, for update: 1 open, 0 not
bool zgisopen();
int zgwrite(const char *s, int n);  // 0; -1 when not open or the write failed
int zgflush();                      // 0; -1 when not open or the flush failed
int zgrewind();                     // back to the start, the file emptied: 0, -1
int64 zgtell();                     // the position, -1 when not open
// Closes the stream and cuts the file where the last write ended: 1 closed,
// 0 was not open, -1 flushing or cutting failed.
int zgclose();
// Opens the existing file again for update, at pos: 1 open, 0 not.
int zgreopen(const char *name, int64 pos);

}  // namespace plx
