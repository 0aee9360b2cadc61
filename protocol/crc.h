// Reflected CRCs (the block check's CRC-CCITT, the files' CRC-32) eight
// bytes at a time: the checks of long packets are a large part of a fast
// line's work.
#pragma once

#include <cstddef>

#include "system/defs.h"

namespace plx {

template <unsigned Poly> struct crcslicer {
    unsigned t[8][256];
    constexpr crcslicer() : t() {
        for (unsigned i = 0; i < 256; i++) {
            unsigned c = i;
            for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ Poly : c >> 1;
            t[0][i] = c;
        }
        for (int k = 1; k < 8; k++)
            for (unsigned i = 0; i < 256; i++)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    // The register after n more bytes (no initial value or final inversion).
    unsigned run(unsigned c, const CHAR *p, std::size_t n) const {
        for (; n >= 8; p += 8, n -= 8) {
            const unsigned lo =
                (p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned>(p[3]) << 24) ^ c;
            c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^
                t[4][lo >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        }
        for (; n > 0; n--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
        return c;
    }
};

}  // namespace plx
