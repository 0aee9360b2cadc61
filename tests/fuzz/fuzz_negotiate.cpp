// Parameter negotiation on any S, I or Y data: the peer's parameters taken
// in, this side's answer built, and the agreed window installed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/engine.h"
#include "protocol/packet.h"
#include "protocol/settings.h"
#include "tests/fuzz/sandbox.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::setup("negotiate");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *d, std::size_t n) {
    using namespace plx;
    if (n < 2) return 0;
    const int how = d[0];
    wslotsr = static_cast<int16>(1 + how % 31);
    urpsiz = (how & 32) ? 2000 : 90;
    bctr = static_cast<int16>(1 + (how >> 6) % 3);
    nakstate = static_cast<int16>((d[1] >> 0) & 1);
    if (tinit() < 0) return 0;
    std::vector<CHAR> buf(d + 2, d + n);
    buf.push_back(0);
    spar(buf.data());
    rpar();
    window(wslots);
    rcalcpsz();
    return 0;
}
