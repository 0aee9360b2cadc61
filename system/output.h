// Console output routing: the ordinary output entry points, sent to the
// window layer's teletype.  These live in the project's namespace; the C
// library's own functions stay untouched.
#pragma once

#include "system/defs.h"

namespace plx {

extern int16 quiet;  // suppress screen messages (-q, SET QUIET): the commands write it

int putchar(int c);                   // 1
int puts(const char *s);              // no line end added; 1
int write_buf(const char *s, int n);  // n
int printf(const char *fmt, ...)
    __attribute__((format(printf, 1, 2)));  // length; nothing is cut off
void perror(const char *s);                 // "s: <error text>\n"
// Runs "/bin/sh -c command" and returns 0.  When the front end can hand
// over the user's terminal (standard input and output are a terminal, and
// the console is not lent to the line), the command runs on it directly, in
// cooked mode, so interactive programs and shells work (PUSH, "!").
// Otherwise its standard output and standard error come through a pipe and
// are shown as they arrive, in pieces of at most 79 bytes; it inherits
// standard input.
int system(const char *command);

}  // namespace plx
