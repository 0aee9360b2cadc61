// The Tektronix 4010/4014 interpreter: any host byte stream, entered as a
// host enters it and left in whatever state the bytes leave it; the picture
// is kept in the plot list (bounded) and drawn nowhere.
#include <cstddef>
#include <cstdint>

#include "parser/parser.h"
#include "system/line.h"
#include "terminal/screen.h"
#include "terminal/tek.h"
#include "terminal/vt100.h"
#include "tests/fuzz/sandbox.h"
#include "window/frontend.h"
#include "window/plot.h"
#include "window/window.h"

namespace {
plx::nullfront fe;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::setup("tek");
    plx::PM_setfrontend(&fe);
    plx::local = 1;
    plx::scrninit();
    plx::dump_plot = 0;  // no plot file: the interpreter is what is fuzzed
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *d, std::size_t n) {
    using namespace plx;
    Term_mode = 1;
    Tek_scrinit(1);
    for (std::size_t i = 0; i < n; i++) {
        if (!Term_mode) Term_mode = 1;  // ESC [ ? 3 8 l left it: the host comes back
        Tek_process(d[i]);
    }
    Tek_finish();
    pc_delete();
    return 0;
}
