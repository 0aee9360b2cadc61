// Console output routing.
#include "system/output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "system/console.h"
#include "system/spawn.h"

// Sends text to the console layer through conxo and conol, and runs shell commands so that their
// output reaches the same screen. The printf here also carries the messages of perror and of the
// command code. system() asks the console device to give up the terminal: if it does, the child
// runs there and the device is resumed afterwards; if not, the child writes into a pipe that is
// read and shown piece by piece. Both ways start the child through spawnsh and collect it with
// waitchild.
extern char **environ;

namespace plx {

int16 quiet = 0;

int putchar(int c) {
    char ch = static_cast<char>(c);
    conxo(1, &ch);
    return 1;
}

int puts(const char *s) {
    conol(s);
    return 1;
}

int write_buf(const char *s, int n) {
    conxo(n, s);
    return n;
}

int printf(const char *fmt, ...) {
    char buf[512];
    va_list ap, again;
    va_start(ap, fmt);
    // The first vsnprintf uses up ap, so a second pass over the arguments needs its own copy,
    // taken before that call.
    va_copy(again, ap);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // n is the length of the whole text without its NUL: 511 still fits in buf, 512 does not. A
    // negative n, a format error, fails both tests and is returned with nothing shown.
    if (n >= static_cast<int>(sizeof buf)) {
        // Longer than the buffer: format again into one that fits.
        std::unique_ptr<char[]> big(new (std::nothrow) char[static_cast<std::size_t>(n) + 1]);
        if (big) {
            std::vsnprintf(big.get(), static_cast<std::size_t>(n) + 1, fmt, again);
            conxo(n, big.get());
        } else {
            conxo(static_cast<int>(sizeof buf) - 1, buf);
            n = static_cast<int>(sizeof buf) - 1;
        }
    } else if (n > 0) {
        conxo(n, buf);
    }
    va_end(again);
    return n;
}

void perror(const char *s) {
    const int e = errno;
    if (s && *s)
        printf("%s: %s\n", s, std::strerror(e));
    else
        printf("%s\n", std::strerror(e));
}

namespace {

constexpr int pipepiece = 79;  // bytes shown per piece

int spawnsh(pid_t *pid, const char *command, const posix_spawn_file_actions_t *fa, bool owngroup) {
    spawnattr at(owngroup);
    char sh[] = "sh", dashc[] = "-c";
    char *argv[] = {sh, dashc, const_cast<char *>(command), nullptr};
    return posix_spawn(pid, "/bin/sh", fa, &at.a, argv, environ);
}

// Returns the pid once the child is collected, 0 when WNOHANG finds it still running, and -1 on an
// error. piped() tests for nonzero, so an error also ends its loop.
pid_t waitchild(pid_t pid, int flags) {
    for (;;) {
        pid_t r = waitpid(pid, nullptr, flags);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

// The command on the user's terminal; the caller waits as a shell would,
// leaving Ctrl-C and Ctrl-\ to the command.
void interactive(const char *command) {
    struct sigaction ign {
    }, oint{}, oquit{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    // Ignored before the child starts, so that Ctrl-C meant for the command cannot end this
    // program. The child is not affected: spawnattr sets both signals back to their defaults.
    sigaction(SIGINT, &ign, &oint);
    sigaction(SIGQUIT, &ign, &oquit);
    pid_t pid;
    // The command stays in this process group: in a new one it would be a background job, stopped
    // as soon as it read the terminal.
    int rc = spawnsh(&pid, command, nullptr, false);
    if (rc == 0) waitchild(pid, 0);
    sigaction(SIGINT, &oint, nullptr);
    sigaction(SIGQUIT, &oquit, nullptr);
    condevice().resume();
    if (rc != 0) printf("Error starting CMD\n");
}

void piped(const char *command) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        printf("Can't redirect DOS output - Pipe error!");
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    pid_t pid;
    // true makes the shell the leader of its own group, whose id is pid. The kill of -pid below
    // relies on this to reach the shell's children too.
    int rc = spawnsh(&pid, command, &fa, true);
    // The parent's write end is closed next, even on failure: while it stayed open, read could
    // never report the end of the output.
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        printf("Error starting CMD\n");
        ::close(fds[0]);
        return;
    }
    char buf[pipepiece + 1];
    enum { shown, none, atend, failed } st = none;
    auto piece = [&](int timeout) {  // shows at most one piece
        pollfd p{fds[0], POLLIN, 0};
        int r = ::poll(&p, 1, timeout);
        if (r == 0 || (r < 0 && errno == EINTR)) return none;
        ssize_t n = r < 0 ? -1 : ::read(fds[0], buf, pipepiece);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return none;
        if (n < 0) {
            printf("Problem reading DOS output");
            return failed;
        }
        if (n == 0) return atend;
        buf[n] = '\0';
        condevice().write(buf, static_cast<int>(n));
        return shown;
    };
    bool ended = false;
    while (!ended && st != failed) {
        if (st == atend) {
            ended = waitchild(pid, 0) != 0;  // output closed: only the end is left to wait for
        } else {
            // Waiting at most 5 ms for output lets the loop notice soon when a silent command has
            // ended.
            st = piece(5);
            if (st != failed) ended = waitchild(pid, WNOHANG) != 0;
        }
    }
    // What the command wrote before it ended is still shown; a background
    // process that keeps the pipe open is not waited for.
    if (ended && st != atend && st != failed) {
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        // With 200 bytes left, this shows pieces of 79, 79 and 42 and then stops.
        while (piece(0) == shown) {}
    }
    if (st == failed && !ended) {
        printf("Killing command process\n");
        ::kill(-pid, SIGKILL);
        waitchild(pid, 0);
    }
    ::close(fds[0]);
}

}  // namespace

int system(const char *command) {
    if (!command) return 0;
    if (condevice().suspend())
        interactive(command);
    else
        piped(command);
    return 0;
}

}  // namespace plx
