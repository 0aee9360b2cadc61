// SEAM: connect mode is not available in this version: a connection cannot
// be started, and that is reported as a start failure.
#include "terminal/connect.h"

#include "parser/parser.h"
#include "system/output.h"

namespace plx {

int conect() {
    printf("?Connect mode is not available in this version\n");
    success = 0;
    return -2;  // the result of a connection that could not start
}

}  // namespace plx
