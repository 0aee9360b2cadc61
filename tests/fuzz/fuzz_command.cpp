// The command parser and the command-file reader: the input is the text of
// a TAKE file, run through the command loop as the init file is.  Transfer
// requests are taken and dropped; no line can be opened, no process
// started, no file touched outside the harness's directory.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "command/cmd.h"
#include "parser/parser.h"
#include "protocol/engine.h"
#include "protocol/settings.h"
#include "tests/fuzz/sandbox.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::setup("command");
    fz::lineok = false;
    plx::local = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *d, std::size_t n) {
    using namespace plx;
    std::FILE *f = std::fopen("cmds.take", "wb");
    if (!f) return 0;
    std::fwrite(d, 1, n, f);
    std::fclose(f);
    cmsetp("Pellux>");
    tfile[0] = ztopen("cmds.take");
    if (!tfile[0]) return 0;
    // A command file that loops for ever is the user's to stop.
    fz::keybudget(2000);
    tlevel = 0;
    cmdlvl = 1;
    cmdstk[1] = {CMD_TF, 0};
    ifcmd[1] = iftest[1] = count[1] = 0;
    try {
        // A command that asks for a transfer returns from the loop; the
        // next one goes on with the file.
        for (int i = 0; i < 64 && cmdlvl > 0; i++)
            if (parser() == 0) break;
    } catch (const fz::exited &) {}
    dostop();
    clsquiet();
    sstate = 0;
    initmac();
    fz::cleandir();
    return 0;
}
