// The attribute parser on any A-packet data, and the record it fills.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/engine.h"
#include "system/attr.h"
#include "tests/fuzz/sandbox.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::setup("attr");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *d, std::size_t n) {
    using namespace plx;
    std::vector<CHAR> buf(d, d + n);
    buf.push_back(0);
    zattr a;
    initattr(&a);
    gattr(buf.data(), &a);
    adebu("fuzz", &a);
    rsattr(buf.data());
    return 0;
}
