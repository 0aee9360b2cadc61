// Reader state shared by the word reader and the field parsers only.
#pragma once

#include "parser/parser.h"

namespace plx {

// Positions in cmdbuf: bp the end of the text (the next character is read
// from or typed at bp), np the start of the next field, pp the start of the
// current field after its leading blanks.
extern char *bp, *np, *pp;
extern int16 cc;                // length of the current atom
extern int16 dpx;               // echo typed characters
extern int16 inword;            // the reader is inside a word (kept between calls)
extern char filbuf[ATMBL + 4];  // file name for completion and listings
// The field being read is a file name: a blank after a backslash, or inside
// a word opened by a double quote or a brace, stays in the word.  Set by the
// file-name parsers for as long as they read.
extern int16 cmfnam;

}  // namespace plx
