// SEAM: stands in for the protocol engine until it provides proto(); delete
// this file then.  It refuses every transfer and never reports success.
#include "command/cmd.h"
#include "protocol/proto.h"
#include "protocol/settings.h"
#include "system/output.h"

namespace plx {

void proto() {
    printf("?File transfer is not available in this version\n");
    success = 0;
    sstate = 0;
}

} // namespace plx
