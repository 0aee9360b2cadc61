// The server against a fuzzed client: generic commands (G), host commands
// (C), GET (R), SEND (S) and the I exchange, with every service enabled and
// no process ever started.  Byte 0 and 1: settings.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "protocol/engine.h"
#include "protocol/settings.h"
#include "tests/fuzz/enginecfg.h"
#include "tests/fuzz/sandbox.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::setup("server");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *d, std::size_t n) {
    using namespace plx;
    if (n < 2) return 0;
    fz::engineset(d[0], d[1]);
    en_cwd = en_del = en_dir = en_fin = en_get = en_hos = en_sen = en_set = en_spa = en_typ =
        en_who = 1;
    if (std::FILE *f = std::fopen("here.txt", "w")) {
        std::fputs("a file the client may GET\n", f);
        std::fclose(f);
    }
    fz::linefeed(d + 2, n - 2, fz::feed::records);
    fz::transact('x');
    fz::cleandir();
    return 0;
}
