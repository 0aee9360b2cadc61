/*
 * Passes 0 through unasked and checks other speeds with ttspeedok.
 */
#include "settings/setcmd.h"

#include "system/line.h"

namespace plx {

int32 chkspd(int32 x) { return x == 0 || ttspeedok(x) ? x : -1; }

}  // namespace plx
