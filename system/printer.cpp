// The printer stream and background print jobs.
#include "system/printer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "system/log.h"
#include "system/spawn.h"

// Keeps one printer stream, held in lstfd, and starts separate print jobs. lstopen connects the
// stream to an lp child or, where no lp is found, to a file; lstout writes to it, and lstclose
// ends it. Stream and background jobs share startlp to start the child and reap to collect it, so
// no caller waits for the printing. zdumpfile stands apart and uses none of this state.
extern char **environ;

namespace plx {

namespace {

int lstfd = -1;
// Tells lstout whether lstfd is a socket, which takes send, or a file, which takes write. It keeps
// its value after a close, so it means something only while lstfd is open.
bool lstlp = false;
char lstmsg[200];

// The child is waited for in the background: nobody needs its status, and
// it must not stay behind as a zombie.
void reap(pid_t pid) {
    // The thread is detached and outlives this call, so it holds its own copy of pid.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    }).detach();
}

// Starts lp with standard input from fd in (or /dev/null) and its output
// discarded.  The pid, or -1.
pid_t startlp(const std::string &prog, int in, const char *file) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copies on 0, 1 and 2 lose the close-on-exec flag, so they stay open in lp while the
    // originals close.
    posix_spawn_file_actions_adddup2(&fa, in >= 0 ? in : null, 0);
    posix_spawn_file_actions_adddup2(&fa, null, 1);
    posix_spawn_file_actions_adddup2(&fa, null, 2);
    // In its own process group, lp is not hit by a Ctrl-C typed at this program's terminal.
    spawnattr at(true);
    // A file named "-" would mean standard input to lp even after "--"; as "./-" it is a plain
    // path.
    std::string name = file && file[0] == '-' ? std::string("./") + file : file ? file : "";
    char *argv[] = {const_cast<char *>("lp"), const_cast<char *>("--"), name.data(), nullptr};
    // Ends the list right after "lp", which then reads the job from standard input.
    if (!file) argv[1] = nullptr;
    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, prog.c_str(), &fa, &at.a, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(null);
    if (err != 0) {
        std::snprintf(lstmsg, sizeof lstmsg, "cannot run %s: %s", prog.c_str(), std::strerror(err));
        return -1;
    }
    return pid;
}

}  // namespace

int lstopen() {
    if (lstfd >= 0) return 1;
    lstmsg[0] = '\0';
    const std::string lp = findprog("lp", "");
    if (!lp.empty()) {
        // A socket rather than a pipe: a job lp refused must not raise
        // SIGPIPE here (sends use MSG_NOSIGNAL).
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) {
            std::snprintf(lstmsg, sizeof lstmsg, "lp not started: %s", std::strerror(errno));
            return 0;
        }
        ::shutdown(sv[0], SHUT_RD);
        // Only the child may keep sv[1], so the parent's copy is closed next. Once lp is gone, a
        // send then fails instead of filling a socket nobody reads.
        const pid_t pid = startlp(lp, sv[1], nullptr);
        ::close(sv[1]);
        if (pid < 0) {
            ::close(sv[0]);
            return 0;
        }
        reap(pid);
        lstfd = sv[0];
        lstlp = true;
        debug(lg_labeltext, "lstopen", lp.c_str(), 0);
        return 1;
    }
    lstfd = ::open("prn", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (lstfd < 0) {
        std::snprintf(lstmsg, sizeof lstmsg, "cannot open prn: %s", std::strerror(errno));
        return 0;
    }
    lstlp = false;
    debug(lg_labeltext, "lstopen", "prn", 0);
    return 1;
}

int lstout(const CHAR *s, int n) {
    if (lstfd < 0) return -1;
    // One call may take only part of the data: if 600 of 1000 bytes go out, the next turn offers
    // the remaining 400.
    for (int done = 0; done < n;) {
        const ssize_t w =
            lstlp ? ::send(lstfd, s + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL)
                  : ::write(lstfd, s + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno, so EIO stands in for it. The message is built before
        // lstclose, whose close could change errno.
        if (w <= 0) {
            std::snprintf(lstmsg, sizeof lstmsg, "printer output failed: %s",
                          std::strerror(w < 0 ? errno : EIO));
            lstclose();
            return -1;
        }
        done += static_cast<int>(w);
    }
    return 0;
}

int lstclose() {
    if (lstfd < 0) return 0;
    ::close(lstfd);  // lp takes the end of its input as the end of the job
    lstfd = -1;
    return 1;
}

bool lstisopen() { return lstfd >= 0; }
bool lstislp() { return lstfd >= 0 && lstlp; }
const char *lsterrmsg() { return lstmsg; }

int zdumpfile(const char *name, const CHAR *s, int n) {
    // The old content goes at this point, so a write that fails later leaves a shortened file
    // behind.
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    bool ok = true;
    for (int done = 0; done < n && ok;) {
        const ssize_t w = ::write(fd, s + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) done += static_cast<int>(w);
    }
    // The close comes first in the test so that it also runs after a failed write. Its own result
    // counts because some file systems report a write error only then.
    return ::close(fd) == 0 && ok ? 0 : -1;
}

int zprintbg(const char *name) {
    const std::string lp = findprog("lp", "");
    if (lp.empty()) return 0;
    // The -1 gives lp /dev/null as its input, since the job comes from the named file.
    const pid_t pid = startlp(lp, -1, name);
    if (pid < 0) return -1;
    reap(pid);
    return 1;
}

}  // namespace plx
