// SEAM: the server's services (change directory, host commands, REMOTE SET,
// help) arrive with the server issue, which replaces this file.  Until then
// each one refuses, so the state machine answers the client with the
// service's failure text; none of them ever reports success.
#include "protocol/engine.h"

namespace plx {

int cwd(char *) { return 0; }
int syscmd(const char *, const char *) { return 0; }
int remset(char *) { return 0; }
int sndhlp() { return 0; }

} // namespace plx
