#include "system/exit.h"

#include <cstdlib>

#include "system/console.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"
#include "system/output.h"

namespace plx {

int sigexit = 0;

void doexit(int exitstat) {
    zabandon();  // a file still being received is kept or removed as its transfer asked
    ttclos();
    if (!quiet) {
        conres();
        connoi();
    }
    closelogs();
    syscleanup();
    std::exit(exitstat);
}

void fatal(const char *msg) {
    printf("\r\nFatal: %s\n", msg);
    // Must precede doexit(), which closes the logs.
    tlog(lg_labeltext, "Fatal:", msg, 0);
    doexit(1);
}

}  // namespace plx
