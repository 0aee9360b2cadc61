// Two ends of a transfer on the line simulator.
//
// Linesim runs tests/linesim as a child and gives the two pty paths it
// relays between; stop() ends it and reads its byte and fault counts.
// pair() runs two pellux processes, the receiver first.  engine() forks
// this test program and runs the protocol engine itself in the child, for
// settings the command line cannot make (window size, block check,
// timeouts); the child writes its counters to a file before it exits.
// Every wait is bounded, and a child still running at its limit is killed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/proto.h"
#include "protocol/settings.h"
#include "system/files.h"
#include "system/line.h"
#include "tests/harness/run.h"
#include "window/window.h"

extern char **environ;

namespace plx {
extern int16 success;  // command/cmd.h, whose plx::harness() hides the harness namespace
}

namespace plxtest {

using Clock = std::chrono::steady_clock;

// The same bytes for the same seed, so a failure can be repeated.
inline std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (auto &c : s) c = static_cast<char>(g());
    return s;
}

// Waits up to timeout_ms for pid; kills it when it is still running then.
// Returns its exit status, 128 + signal, or -1 when it had to be killed.
inline int reap(pid_t pid, int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int st = 0;
        const pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        if (r < 0) return -1;
        if (Clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &st, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct LineDir {
    unsigned long long in = 0, out = 0, corrupt = 0, drop = 0, dup = 0;
};

class Linesim {
  public:
    // args: extra linesim options (rate, faults, seed).
    Linesim(const std::string &dir, std::vector<std::string> args) : dir_(dir) {
        std::vector<std::string> all{PELLUX_TOOLS_DIR "/linesim",
                                     "--paths",
                                     dir + "/.paths",
                                     "--stats",
                                     dir + "/.stats",
                                     "--max-time",
                                     "300"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        for (int i = 0; pid_ > 0 && i < 500 && a_.empty(); i++) {
            char a[128] = "", b[128] = "";
            if (std::sscanf(read_file(dir + "/.paths").c_str(), "A=%127s B=%127s", a, b) == 2) {
                a_ = a;
                b_ = b;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    ~Linesim() { stop(); }
    Linesim(const Linesim &) = delete;
    Linesim &operator=(const Linesim &) = delete;

    bool ok() const { return !a_.empty(); }
    const std::string &a() const { return a_; }
    const std::string &b() const { return b_; }

    // Ends the simulator; true when its report was read into ab and ba.
    bool stop(LineDir *ab = nullptr, LineDir *ba = nullptr) {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            reap(pid_, 5000);
            pid_ = -1;
        }
        std::istringstream in(read_file(dir_ + "/.stats"));
        std::string line;
        int found = 0;
        while (std::getline(in, line)) {
            LineDir d;
            char name[8] = "";
            if (std::sscanf(line.c_str(),
                            "%7s in=%llu out=%llu pending=%*u corrupt=%llu drop=%llu dup=%llu",
                            name, &d.in, &d.out, &d.corrupt, &d.drop, &d.dup) != 6)
                continue;
            if (!std::strcmp(name, "A->B") && ab) *ab = d;
            if (!std::strcmp(name, "B->A") && ba) *ba = d;
            found++;
        }
        return found == 2;
    }

  private:
    std::string dir_, a_, b_;
    pid_t pid_ = -1;
};

// One pellux process: its directory, its arguments, its standard input.
struct Side {
    std::string dir;
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string program;  // empty: pellux itself
    bool pty = false;     // on a terminal of its own, typing input once wait_for shows
    std::string wait_for = "";
    int signal = 0;  // sent once the output shows signal_after
    std::string signal_after = "";
};

// Runs the receiver, then (a moment later, so that it is reading) the sender.
inline std::pair<RunResult, RunResult> pair(const Side &recv, const Side &send,
                                            int timeout_ms = 60000) {
    auto opts = [&](const Side &s) {
        RunOptions o;
        o.args = s.args;
        o.cwd = s.dir;
        o.env = clean_env(s.dir);
        o.input = s.input;
        o.timeout_ms = timeout_ms;
        o.program = s.program;
        o.wait_for = s.wait_for;
        o.signal = s.signal;
        o.signal_after = s.signal_after;
        return o;
    };
    auto go = [&](const Side &s) { return s.pty ? run_pty(opts(s)) : run(opts(s)); };
    auto r = std::async(std::launch::async, [&] { return go(recv); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RunResult s = go(send);
    return {r.get(), s};
}

// What an engine child reports after its transaction.
struct Counters {
    long success = -1, spackets = 0, rpackets = 0, retrans = 0, crunched = 0, timeouts = 0, tfc = 0,
         tlci = 0, tlco = 0;
};

inline Counters counters(const std::string &file) {
    Counters c;
    std::sscanf(read_file(file).c_str(), "%ld %ld %ld %ld %ld %ld %ld %ld %ld", &c.success,
                &c.spackets, &c.rpackets, &c.retrans, &c.crunched, &c.timeouts, &c.tfc, &c.tlci,
                &c.tlco);
    return c;
}

// Forks a child that runs one transaction with the engine on line `tty`,
// in directory `dir`, after `setup` has set whatever it needs.  Its console
// output goes to dir/.console and its counters to dir/.counters.
inline pid_t engine(const std::string &dir, const std::string &tty, plx::CHAR start,
                    const std::function<void()> &setup) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    using namespace plx;
    const int fd = ::open((dir + "/.console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::chdir(dir.c_str()) != 0) ::_exit(100);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    copystr(ttname, tty.c_str());
    local = 1;
    speed = 115200;
    parity = 0;
    quiet = 1;
    displa = 0;
    binary = 1;
    PM_console();  // keys reach the engine as they do in the program
    setup();
    sstate = start;
    proto();
    ttclos();
    for (int log : {zf_debuglog, zf_translog, zf_pktlog}) zclose(log);  // any a setup opened
    char buf[200];
    std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %ld %ld %ld\n", success, spackets, rpackets,
                  retrans, crunched, timeouts, long(tfc), long(tlci), long(tlco));
    write_file(dir + "/.counters", buf);
    std::fflush(nullptr);
    ::_exit(success ? 0 : 1);
}

}  // namespace plxtest
