// The VT102/VT52 interpreter: any host byte stream, on a fresh screen
// after a reset, with byte 0 choosing the terminal's character handling.
#include <cstddef>
#include <cstdint>

#include "parser/parser.h"
#include "protocol/settings.h"
#include "system/line.h"
#include "terminal/screen.h"
#include "terminal/vt100.h"
#include "tests/fuzz/sandbox.h"
#include "window/frontend.h"
#include "window/window.h"

namespace {
plx::nullfront fe;
std::size_t left = 0;
bool more() { return left > 0; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::setup("vt");
    plx::PM_setfrontend(&fe);
    plx::local = 1;
    plx::inputwaiting = more;
    plx::scrninit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *d, std::size_t n) {
    using namespace plx;
    if (n < 1) return 0;
    cmask = (d[0] & 1) ? 0xFF : 0x7F;
    tmcset = static_cast<int16>((d[0] >> 1) & 1);
    screenon = 1;
    Term_mode = 0;
    cwrite(0x1B);
    cwrite('c');
    for (std::size_t i = 1; i < n; i++) {
        left = n - i - 1;
        cwrite(d[i]);
    }
    left = 0;
    cwriteflush();
    chars_out();
    return 0;
}
