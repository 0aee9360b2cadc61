// Code page 437, the glyphs of the presentation space's cells.
//
// Every cell character has a glyph: 0x20-0x7E are ASCII, and the control
// codes, DEL and the upper half show the PC's symbols, box drawing and
// accented letters.  The reverse lookup lets text in other encodings (UTF-8
// from a host, or from the user's terminal) land in cells.
#pragma once

#include <cstddef>

#include "system/defs.h"

namespace plx {

// The Unicode code point of cell character c's glyph.
char32_t cp437glyph(CHAR c);

// The cell character whose glyph is u, or -1 when no cell shows it.  The
// printable ASCII characters are themselves; U+0000-U+001F and U+007F are
// controls, not glyphs, and give -1.
int cp437of(char32_t u);

// UTF-8 of u into dst (room for 4 bytes); the number of bytes, 1-4.  A code
// point that has no UTF-8 form (a surrogate, or above U+10FFFF) gives the
// three bytes of U+FFFD.
int utf8of(char32_t u, char *dst);

}  // namespace plx
