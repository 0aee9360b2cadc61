// Code page 437 glyphs and their reverse lookup.
#include "window/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace plx {

namespace {

// clang-format off
constexpr char16_t cp437low[32] = {
    /* 0x */ 0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    /* 1x */ 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char16_t cp437high[128] = {
    /* 8x */ 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    /* 9x */ 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    /* Ax */ 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    /* Bx */ 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    /* Cx */ 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    /* Dx */ 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    /* Ex */ 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    /* Fx */ 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// Characters with no glyph of their own that a cell shows all the same.
struct alias { char16_t u; CHAR c; };
constexpr alias aliases[] = {
    {0x03B2, 0xE1},  // Greek beta, drawn as the sharp s
    {0x2205, 0xED},  // empty set, drawn as phi
    {0x2208, 0xEE},  // element of, drawn as epsilon
    {0x2126, 0xEA},  // ohm sign, drawn as omega
    {0x00F0, 0xEB},  // eth, drawn as delta
};
// clang-format on

constexpr char32_t glyph(CHAR c) {
    return c < 0x20 ? cp437low[c] : c < 0x7F ? c : c == 0x7F ? 0x2302 : cp437high[c - 0x80];
}

// Every glyph above ASCII with its cell, sorted by code point.
constexpr int nrev = 31 + 1 + 128 + static_cast<int>(std::size(aliases));
constexpr std::array<std::pair<char32_t, CHAR>, nrev> makerev() {
    std::array<std::pair<char32_t, CHAR>, nrev> t{};
    int n = 0;
    // Cell 0 shows a blank, which is the space's glyph already.
    for (int c = 1; c < 0x20; c++) t[n++] = {glyph(static_cast<CHAR>(c)), static_cast<CHAR>(c)};
    t[n++] = {glyph(0x7F), 0x7F};
    for (int c = 0x80; c < 0x100; c++) t[n++] = {glyph(static_cast<CHAR>(c)), static_cast<CHAR>(c)};
    for (const alias &a : aliases) t[n++] = {a.u, a.c};
    std::sort(t.begin(), t.end());
    return t;
}
constexpr auto rev = makerev();

constexpr bool uniquerev() {
    for (std::size_t i = 1; i < rev.size(); i++)
        if (rev[i - 1].first == rev[i].first) return false;
    return true;
}
static_assert(uniquerev(), "two cells claim one glyph");
static_assert(glyph(0xC9) == 0x2554 && glyph('A') == 'A' && glyph(0xFF) == 0x00A0);

}  // namespace

char32_t cp437glyph(CHAR c) { return glyph(c); }

int cp437of(char32_t u) {
    if (u < 0x20 || u == 0x7F) return -1;
    if (u < 0x7F) return static_cast<int>(u);
    auto it = std::lower_bound(rev.begin(), rev.end(), std::pair<char32_t, CHAR>{u, 0});
    return it != rev.end() && it->first == u ? it->second : -1;
}

int utf8of(char32_t u, char *dst) {
    if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) u = 0xFFFD;
    if (u < 0x80) {
        dst[0] = static_cast<char>(u);
        return 1;
    }
    if (u < 0x800) {
        dst[0] = static_cast<char>(0xC0 | u >> 6);
        dst[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    if (u < 0x10000) {
        dst[0] = static_cast<char>(0xE0 | u >> 12);
        dst[1] = static_cast<char>(0x80 | (u >> 6 & 0x3F));
        dst[2] = static_cast<char>(0x80 | (u & 0x3F));
        return 3;
    }
    dst[0] = static_cast<char>(0xF0 | u >> 18);
    dst[1] = static_cast<char>(0x80 | (u >> 12 & 0x3F));
    dst[2] = static_cast<char>(0x80 | (u >> 6 & 0x3F));
    dst[3] = static_cast<char>(0x80 | (u & 0x3F));
    return 4;
}

}  // namespace plx
