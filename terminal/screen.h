// Terminal screen model (the parts the rest of the program uses now).
#pragma once

#include "system/defs.h"

namespace plx {

extern CHAR defaultattribute;  // attribute of blanks from erasing and scrolling; 0x07
void bleep();                  // sound the console bell

} // namespace plx
