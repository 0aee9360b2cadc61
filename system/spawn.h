// Inside the system layer: how it starts child processes.
#pragma once

#include <signal.h>
#include <spawn.h>

#include <string>

namespace plx {

// The first executable regular file named prog in the directories of PATH,
// then of more; "" when there is none.  Empty entries are skipped: the
// current directory is where received files land.
std::string findprog(const char *prog, const char *more);

// Child processes start with the signal actions a shell would give them.
struct spawnattr {
    posix_spawnattr_t a;
    explicit spawnattr(bool owngroup) {
        posix_spawnattr_init(&a);
        sigset_t dfl, none;
        sigemptyset(&dfl);
        for (int s : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM, SIGCHLD}) sigaddset(&dfl, s);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&a, &dfl);
        posix_spawnattr_setsigmask(&a, &none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (owngroup) {
            // Its own process group, so the whole command can be ended.
            posix_spawnattr_setpgroup(&a, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&a, flags);
    }
    ~spawnattr() { posix_spawnattr_destroy(&a); }
};

}  // namespace plx
