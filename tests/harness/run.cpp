#include "tests/harness/run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace plxtest {

namespace {

using Clock = std::chrono::steady_clock;

// argv and envp built before fork: the child may only make async-signal-safe calls.
struct ExecImage {
    // argv and envp point into these strings, so the strings must stay unchanged once the pointers
    // are taken. A copied ExecImage would still point into the original.
    std::vector<std::string> argstr, envstr;
    std::vector<char *> argv, envp;
};

ExecImage image(const RunOptions &o) {
    ExecImage im;
    im.argstr.push_back(o.program);
    for (const auto &a : o.args) im.argstr.push_back(a);
    // Holds one value per name: the test's own environment goes in first, then the changes in
    // order, so the last one for a name wins. Only the first '=' splits: A=b=c is A with the value
    // b=c.
    std::map<std::string, std::string> env;
    for (char **e = environ; *e; e++) {
        std::string s = *e;
        auto eq = s.find('=');
        if (eq != std::string::npos) env[s.substr(0, eq)] = s.substr(eq + 1);
    }
    for (const auto &[k, v] : o.env) {
        if (v)
            env[k] = *v;
        else
            env.erase(k);
    }
    for (const auto &[k, v] : env) im.envstr.push_back(k + "=" + v);
    // Pointers are taken only now that the lists are complete, because a growing vector moves its
    // strings and a short string may hold its text inside itself.
    for (auto &s : im.argstr) im.argv.push_back(s.data());
    im.argv.push_back(nullptr);
    for (auto &s : im.envstr) im.envp.push_back(s.data());
    im.envp.push_back(nullptr);
    return im;
}

// Without this the child would keep a copy of the write end of its own input pipe and never see
// end of file there. The loop serves where close_range is not available.
void closefrom3() {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
#endif
    for (int fd = 3; fd < 4096; fd++) ::close(fd);
}

// Expects descriptors 0 to 2 to be in place. The program is used as a path, without a PATH search,
// and a relative one is resolved after the change to cwd. Status 126 means that change failed, 127
// that exec did.
[[noreturn]] void execchild(const RunOptions &o, ExecImage &im) {
    if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) ::_exit(126);
    closefrom3();
    ::execve(im.argv[0], im.argv.data(), im.envp.data());
    ::_exit(127);
}

void nonblock(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void settle(pid_t pid, int ws, RunResult &r) {
    (void)pid;
    r.ended_at = Clock::now();
    if (WIFEXITED(ws)) {
        r.exited = true;
        r.status = WEXITSTATUS(ws);
    } else if (WIFSIGNALED(ws)) {
        r.signal = WTERMSIG(ws);
    }
}

// The child leads its own group after setsid(), so the negative pid also reaches descendants still
// in that group. The second kill covers a child that has not got as far as setsid().
void killgroup(pid_t pid, RunResult &r) {
    r.timed_out = true;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int ws = 0;
    if (::waitpid(pid, &ws, 0) == pid) settle(pid, ws, r);
}

// Sends the signal of the options once its text has shown.
void signalwhen(pid_t pid, const RunOptions &o, bool inputgone, RunResult &r) {
    if (o.signal == 0 || r.signalled || !inputgone) return;
    if (r.out.find(o.signal_after) == std::string::npos) return;
    ::kill(pid, o.signal);
    r.signalled = true;
    r.signalled_at = Clock::now();
}

int msleft(Clock::time_point deadline) {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}

// Appends what fd has; false at end of file (or EIO from a pty whose slave is gone).
bool drain(int fd, std::string &to) {
    // The descriptor must be non-blocking: EAGAIN is what ends the loop while a writer remains.
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            to.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        return false;
    }
}

}  // namespace

RunResult run_program(const RunOptions &o) {
    RunResult r;
    ExecImage im = image(o);
    int outp[2], errp[2], inp[2] = {-1, -1};
    if (::pipe(outp) || ::pipe(errp)) throw std::runtime_error("pipe");
    if (o.input && ::pipe(inp)) throw std::runtime_error("pipe");
    int devnull = o.input ? -1 : ::open("/dev/null", O_RDONLY);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::setsid();
        ::dup2(o.input ? inp[0] : devnull, 0);
        ::dup2(outp[1], 1);
        ::dup2(errp[1], 2);
        execchild(o, im);
    }
    ::close(outp[1]);
    ::close(errp[1]);
    if (devnull >= 0) ::close(devnull);
    int infd = -1;
    std::size_t sent = 0;
    if (o.input) {
        ::close(inp[0]);
        infd = inp[1];
        nonblock(infd);
        // Nothing to send: closing at once gives the child end of file.
        if (o.input->empty()) {
            ::close(infd);
            infd = -1;
        }
    }
    nonblock(outp[0]);
    nonblock(errp[0]);
    ::signal(SIGPIPE, SIG_IGN);

    const auto deadline = Clock::now() + std::chrono::milliseconds(o.timeout_ms);
    bool outopen = true, erropen = true, done = false;
    // Goes on after the child is reaped, since the pipes may still hold output, and after both
    // pipes close, since the child may still be running.
    while (outopen || erropen || !done) {
        if (!done) {
            int ws = 0;
            if (::waitpid(pid, &ws, WNOHANG) == pid) {
                settle(pid, ws, r);
                done = true;
            }
        }
        if (msleft(deadline) == 0) {
            if (!done) killgroup(pid, r);
            break;
        }
        pollfd p[3];
        // With no descriptor left, poll() is a plain 20 ms pause. Its limit also matters because
        // the child's exit need not wake it.
        int np = 0;
        if (outopen) p[np++] = {outp[0], POLLIN, 0};
        if (erropen) p[np++] = {errp[0], POLLIN, 0};
        if (infd >= 0) p[np++] = {infd, POLLOUT, 0};
        ::poll(p, static_cast<nfds_t>(np), 20);
        if (outopen) outopen = drain(outp[0], r.out);
        if (erropen) erropen = drain(errp[0], r.err);
        if (infd >= 0) {
            ssize_t n = ::write(infd, o.input->data() + sent, o.input->size() - sent);
            if (n > 0) sent += static_cast<std::size_t>(n);
            // Closing the pipe tells the child that the input is over. If the child has stopped
            // reading, the write fails and the rest is dropped without failing the run.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || sent == o.input->size()) {
                ::close(infd);
                infd = -1;
            }
        }
        if (!done) signalwhen(pid, o, infd < 0, r);
    }
    if (infd >= 0) ::close(infd);
    ::close(outp[0]);
    ::close(errp[0]);
    return r;
}

RunResult run_program_pty(const RunOptions &o) {
    RunResult r;
    ExecImage im = image(o);
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        execchild(o, im);
    }
    ::close(slave);
    nonblock(master);

    const std::string input = o.input.value_or("");
    bool typed = input.empty();
    std::size_t sent = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(o.timeout_ms);
    bool open = true, done = false;
    while (!done) {
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            settle(pid, st, r);
            done = true;
        }
        // A child reaped just above keeps its own status even when the deadline has passed.
        if (!done && msleft(deadline) == 0) {
            killgroup(pid, r);
            break;
        }
        if (open) {
            pollfd p{master, POLLIN, 0};
            ::poll(&p, 1, 20);
            // Turns false once nobody holds the slave. The loop then sleeps, because poll() on a
            // hung-up master returns at once.
            open = drain(master, r.out);
        } else {
            ::usleep(20000);
        }
        if (!typed && (o.wait_for.empty() || r.out.find(o.wait_for) != std::string::npos)) {
            ssize_t n = ::write(master, input.data() + sent, input.size() - sent);
            if (n > 0) sent += static_cast<std::size_t>(n);
            if (sent == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) typed = true;
        }
        if (!done) signalwhen(pid, o, typed, r);
    }
    // After a timeout the loop ends before its read, so the child's last output is picked up here.
    if (open) drain(master, r.out);
    ::close(master);
    return r;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pellux-test-XXXXXX").string();
    // mkdtemp() replaces the X's in place, so tmpl then holds the real name.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code form does not throw for a failed removal, which must not happen in a
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

bool file_exists(const std::string &path) {
    struct stat st;
    // stat() follows links: a dangling link counts as missing, a directory as existing.
    return ::stat(path.c_str(), &st) == 0;
}

int as_unprivileged(int (*body)(), int limit_ms) {
    if (::geteuid() != 0) return body();
    constexpr int nodrop = 126;
    // Empties the stdio buffers, so that the child cannot print the parent's pending text a second
    // time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return unpriv_failed;
    if (pid == 0) {
        constexpr uid_t nobody = 65534;
        // The order matters: after setuid() the process would no longer have the right to change
        // its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0 ||
            ::getuid() == 0 || ::geteuid() == 0)
            ::_exit(nodrop);
        const int r = body();
        ::_exit(r < 0 || r > 125 ? 125 : r);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        int ws = 0;
        const pid_t r = ::waitpid(pid, &ws, WNOHANG);
        if (r == pid) {
            if (!WIFEXITED(ws)) return unpriv_failed;
            // 126 is reserved for the failed drop. The child turns results outside 0 to 125 into
            // 125, so body cannot produce it: both -1 and 300 arrive as 125.
            return WEXITSTATUS(ws) == nodrop ? unpriv_nodrop : WEXITSTATUS(ws);
        }
        if (r < 0 && errno != EINTR) return unpriv_failed;
        if (msleft(deadline) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return unpriv_failed;
        }
        ::usleep(10000);
    }
}

std::vector<std::pair<std::string, std::optional<std::string>>> clean_env(const std::string &dir) {
    // Locks stay in the test's directory, so that parallel tests opening the
    // default line do not find each other's.
    return {{"HOME", dir}, {"PATH", "/usr/bin:/bin"}, {"PELLUX_LOCKDIR", dir}};
}

// The environment is laid over the inherited one, not put in its place.
RunOptions in_dir(const TempDir &d) {
    RunOptions o;
    o.cwd = d.path();
    o.env = clean_env(d.path());
    return o;
}

}  // namespace plxtest
