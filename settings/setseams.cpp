// SEAM: SET, SHOW, STATISTICS, LOG and CLOSE arrive with their own issue,
// which deletes this file.  Until then each refuses with a message and
// never reports success.
#include "command/cmd.h"
#include "settings/setcmd.h"
#include "system/output.h"

namespace plx {

namespace {
int notyet(const char *what) {
    printf("?%s is not available in this version\n", what);
    success = 0;
    return -2;
}
} // namespace

int doprm(int, int) { return notyet("SET"); }
int doshow(int) { return notyet("SHOW"); }
int dostat() { return notyet("STATISTICS"); }
int dolog(int) { return notyet("LOG"); }
int doclslog(int) { return notyet("CLOSE"); }

} // namespace plx
