// Inside the interpreter: the escape collection, shared by the byte machine (vt100.cpp) and the
// sequences (vtescape.cpp).
#pragma once

#include "system/defs.h"

namespace plx {

constexpr int escmax = 128;  // characters kept after ESC; more are dropped but still end it

extern int16 escaping;              // a sequence is being collected
extern CHAR escbuffer[escmax + 1];  // 1..esclast: the characters after ESC
extern int esclast;                 // characters collected
extern int escnext;                 // next one to read
extern CHAR achar;                  // the current character

void vtmachinereset();               // no sequence in collection, no UTF-8 character pending
void defaulttabs();                  // stops at 9, 17, ..., 73
void printer(const CHAR *s, int n);  // to the printer stream when it is open

}  // namespace plx
