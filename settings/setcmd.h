// SET commands (only the speed check so far).
#pragma once

#include "system/defs.h"

namespace plx {

// x when it is 0 or a rate the line supports, else -1.
int32 chkspd(int32 x);

} // namespace plx
