// Runs the real pellux binary for end-to-end tests.
//
// run() gives the child pipes for stdout and stderr and a pipe, or
// /dev/null, for stdin; run_pty() puts the child on the slave side of a fresh
// pseudo-terminal (stdin, stdout and stderr, and its controlling terminal).
// Both start the child in a session of its own (no controlling terminal for
// run()), and kill its process group when the time limit passes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plxtest {

struct RunOptions {
    std::vector<std::string> args;  // after the program name
    std::string cwd;                // empty: the test's own working directory
    // Environment changes on top of the test's own: a value sets, nullopt unsets.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::optional<std::string>
        input;  // standard input text; nullopt: /dev/null (run) or nothing typed (run_pty)
    std::string wait_for;  // run_pty: type the input only once the output shows this
    int timeout_ms = 20000;
    std::string program;  // the binary; run()/run_pty() below fill in PELLUX_BIN
    // Once the output shows signal_after (and the input has gone), the child
    // gets `signal`, once; 0 sends nothing.
    int signal = 0;
    std::string signal_after;
};

struct RunResult {
    std::string out;         // stdout; with run_pty everything the terminal showed
    std::string err;         // stderr (empty with run_pty)
    int status = -1;         // exit status when exited
    bool exited = false;     // ended by exit() rather than a signal
    int signal = 0;          // the signal that ended it, when not exited
    bool timed_out = false;  // killed at the time limit
    bool signalled = false;  // the signal of RunOptions was sent
    std::chrono::steady_clock::time_point signalled_at, ended_at;
};

RunResult run_program(const RunOptions &o);
RunResult run_program_pty(const RunOptions &o);

#ifdef PELLUX_BIN
// The program under test unless the options name another.
inline RunResult run(RunOptions o) {
    if (o.program.empty()) o.program = PELLUX_BIN;
    return run_program(o);
}
inline RunResult run_pty(RunOptions o) {
    if (o.program.empty()) o.program = PELLUX_BIN;
    return run_program_pty(o);
}
#endif

// A fresh directory under the system's temporary area, removed with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string read_file(const std::string &path);  // "" when missing
void write_file(const std::string &path, const std::string &text);
bool file_exists(const std::string &path);

// Runs body where file permissions bind: here for an ordinary user; for
// root, which passes every permission check, in a forked child that has
// dropped to nobody (uid and gid 65534).  The child reports body's result
// (0-125) through its exit status and is killed after limit_ms.  Whatever
// body opens must be reachable by that user (search permission on the
// directories for others).
constexpr int unpriv_failed = -1;  // the child died or ran out of time
constexpr int unpriv_nodrop = -2;  // it could not give up root here
int as_unprivileged(int (*body)(), int limit_ms = 10000);

// The environment most end-to-end tests want: HOME at dir, a PATH that
// holds no init file.
std::vector<std::pair<std::string, std::optional<std::string>>> clean_env(const std::string &dir);

// Options for a run in d with that environment.
RunOptions in_dir(const TempDir &d);

#ifdef PELLUX_BIN
// The program in d with args and, when given, that text on standard input.
inline RunResult run_in(const TempDir &d, std::vector<std::string> args,
                        std::optional<std::string> input = std::nullopt) {
    RunOptions o = in_dir(d);
    o.args = std::move(args);
    o.input = std::move(input);
    return run(o);
}
#endif

}  // namespace plxtest
