// SET, SHOW and STATISTICS, LOG and CLOSE: the command handlers behind the
// top-level dispatcher.
#pragma once

#include "system/defs.h"

namespace plx {

// x when it is 0 or a rate the line supports, else -1.
int32 chkspd(int32 x);

// SET after its keyword (flag 1: REMOTE SET); 1 set, 0 refused, a negative
// field result, or with flag 1 the generic-command start state.
int doprm(int type, int flag);
int doshow(int x);    // SHOW after its keyword
int dostat();         // STATISTICS
int dolog(int x);     // LOG after its keyword: 1 open, 0 not, or a field result
int doclslog(int x);  // CLOSE after its keyword

} // namespace plx
