// SEAM: no Tektronix emulation yet (see tek.h).
#include "terminal/tek.h"

#include "parser/parser.h"
#include "terminal/connect.h"
#include "terminal/vt100.h"

namespace plx {

const char *const teknotice = "Tektronix graphics are not available in this version";

int Tek_scrinit(int) {
    connotice(teknotice);
    return 0;
}

void Tek_process(int c) {
    Term_mode = 0;
    connotice(teknotice);
    if (c >= 0 && c <= 0xFF) cwrite(static_cast<CHAR>(c));  // the VT102 takes it from here
}

}  // namespace plx
