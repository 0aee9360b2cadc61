// The packet reader on a fake line: any bytes, read packet by packet with
// each block check, window size and line setting.
#include <cstddef>
#include <cstdint>

#include "protocol/packet.h"
#include "protocol/settings.h"
#include "system/line.h"
#include "tests/fuzz/sandbox.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::setup("packet");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *d, std::size_t n) {
    using namespace plx;
    if (n < 1) return 0;
    const int how = d[0];
    bctu = static_cast<int16>(1 + how % 3);
    turn = static_cast<int16>((how >> 2) & 1);
    parity = (how & 8) ? 'e' : 0;
    ttprty = parity;
    stchr = (how & 16) ? 'x' : 1;  // a printable mark is searched from the front
    const int slots = 1 + (how >> 5) * 4;
    fz::linefeed(d + 1, n - 1, fz::feed::bytes);
    for (int i = 0; i < 256; i++) {
        if (window(slots) < 0) return 0;
        const int t = rpack();
        if (t == 'T' && ttlost()) break;
    }
    stchr = 1;
    return 0;
}
