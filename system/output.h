// Console output routing: the ordinary output entry points, sent to the
// window layer's teletype.  These live in the project's namespace; the C
// library's own functions stay untouched.
#pragma once

#include "system/defs.h"

namespace plx {

int putchar(int c);                       // 1
int puts(const char *s);                  // no line end added; 1
int write_buf(const char *s, int n);      // n
int printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));  // length
void perror(const char *s);               // "s: <error text>\n"
int system(const char *command);          // 0; output shown as it arrives

} // namespace plx
