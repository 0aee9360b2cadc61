// SEAM: connect mode comes with the terminal-emulation issue.  Until then a
// connection cannot be started, reported as a start failure.
#include "terminal/connect.h"

#include "command/cmd.h"
#include "system/output.h"

namespace plx {

int conect() {
    printf("?Connect mode is not available in this version\n");
    success = 0;
    return -2;  // the result of a connection that could not start
}

} // namespace plx
