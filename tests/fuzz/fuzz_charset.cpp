// Character-set translation: every file and transfer set and language, in
// both directions, over any bytes, and the set designators a peer names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/charset.h"
#include "tests/fuzz/sandbox.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::setup("charset");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *d, std::size_t n) {
    using namespace plx;
    if (n < 3) return 0;
    tcharset = static_cast<int16>(d[0] % ntcodes);
    fcharset = static_cast<int16>(d[1] % nfilc);
    language = static_cast<int16>(d[2] % nlangs);
    xlsel();
    unsigned sum = 0;
    for (std::size_t i = 3; i < n; i++) {
        sum += sx(d[i]);
        sum += rx(d[i]);
        sum += xlmem(d[i]);
        sum += xlrecv(d[i]);
    }
    const std::string designator(reinterpret_cast<const char *>(d + 3), n - 3);
    xlsetd(designator.c_str());
    xlrsel();
    volatile unsigned keep = sum;  // the lookups are not optimised away
    (void)keep;
    return 0;
}
