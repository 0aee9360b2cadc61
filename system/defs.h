// Shared types and helpers used by every subsystem.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plx {

using CHAR = unsigned char;  // packet, line and file data
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;  // byte counts and file sizes: files pass 2 GB
// The display and the logs take their numbers as long.
static_assert(sizeof(long) >= sizeof(int64), "long must hold a byte count");

// Printable encodings of small numbers and control characters in packet fields.
constexpr int tochar(int x) { return x + 32; }
constexpr int unchar(int c) { return c - 32; }
constexpr int ctl(int c) { return c ^ 64; }

// Keyword-table entry: keyword in small letters, value, flags (bit 0: hidden from '?').
struct keytab {
    const char *kwd;
    int16 kwval;
    int16 flgs;
};
constexpr int16 CM_INV = 1;

// The keyword lookup decides ambiguity from the next entry alone, so every
// table must be in ascending byte order; tables check it at compile time.
constexpr bool kwbefore(const char *a, const char *b) {
    for (; *a && *a == *b; a++, b++) {}
    return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}
template <std::size_t N> constexpr bool sorted(const keytab (&t)[N]) {
    for (std::size_t i = 1; i < N; i++)
        if (!kwbefore(t[i - 1].kwd, t[i].kwd)) return false;
    return true;
}

// Bounded copy: always NUL-terminates, truncates to the destination.
inline void strlcpy_(char *dst, const char *src, std::size_t n) {
    if (n == 0) return;
    std::size_t i = 0;
    for (; i + 1 < n && src[i]; i++) dst[i] = src[i];
    dst[i] = '\0';
}
template <std::size_t N> inline void copystr(char (&dst)[N], const char *src) {
    strlcpy_(dst, src, N);
}

}  // namespace plx
