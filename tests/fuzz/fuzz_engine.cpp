// The protocol engine against a fuzzed peer: receiving, sending and GET,
// fed packets with valid checks (and damaged ones, raw bytes, silences)
// through the fake line.  Byte 0 and 1: settings; byte 2: the start request.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "protocol/engine.h"
#include "protocol/settings.h"
#include "tests/fuzz/enginecfg.h"
#include "tests/fuzz/sandbox.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::setup("engine");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *d, std::size_t n) {
    using namespace plx;
    if (n < 3) return 0;
    fz::engineset(d[0], d[1]);
    const char start = "vvsr"[d[2] % 4];
    if (start == 's') {
        // A file to send: a few packets' worth with line ends and 8-bit bytes.
        if (std::FILE *f = std::fopen("src.txt", "wb")) {
            for (int i = 0; i < 600; i++) std::fputc(i % 50 == 49 ? '\n' : (i * 7) & 0xFF, f);
            std::fclose(f);
        }
        cmarg = "src.txt";
        nfils = -1;
    } else if (start == 'r') {
        cmarg = "remote.txt";
    }
    cmarg2 = "";
    fz::linefeed(d + 3, n - 3, fz::feed::records);
    fz::transact(start);
    fz::cleandir();
    return 0;
}
