// Terminal screen model: the parts the rest of the program uses now.
#include "terminal/screen.h"

#include "window/window.h"

namespace plx {

CHAR defaultattribute = 0x07;

void bleep() {
    PM_beep(440, 200);
}

} // namespace plx
