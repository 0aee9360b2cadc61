// Modem dialing, login scripts and INPUT/OUTPUT.
#pragma once

#include "system/defs.h"

namespace plx {

extern int16 tvtflg;  // the line was conditioned for terminal use by INPUT or OUTPUT

} // namespace plx
