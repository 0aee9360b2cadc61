// Settings of an engine run, from the first two bytes of a fuzz input.
#pragma once

#include <cstdint>

#include "protocol/settings.h"
#include "system/line.h"

namespace fz {

inline void engineset(std::uint8_t a, std::uint8_t b) {
    using namespace plx;
    local = 1;
    quiet = 1;
    displa = 0;
    parity = 0;
    bctr = static_cast<int16>(1 + a % 3);
    wslotsr = static_cast<int16>((a & 4) ? 1 + (b % 8) : 1);
    urpsiz = (a & 8) ? 1000 : 90;
    rpsiz = urpsiz > 94 ? 94 : urpsiz;
    binary = static_cast<int16>((a >> 4) & 1);
    keep = static_cast<int16>((a >> 5) & 1);
    warn = static_cast<int16>((a >> 6) & 1);
    atcapr = static_cast<int16>(!((a >> 7) & 1));
    fncnv = static_cast<int16>((b >> 3) & 1);
    maxtry = 4;
    timint = 1;
}

}  // namespace fz
