// The line simulator, run as a child process and driven through its two
// pseudo-terminals.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

// Seconds as a double, so fractions such as 0.5 compare directly with the limits used below;
// negative if t1 is the earlier point.
double since(Clock::time_point t0, Clock::time_point t1) {
    return std::chrono::duration<double>(t1 - t0).count();
}

std::string tool_path() { return PELLUX_TOOLS_DIR "/linesim"; }

// Owns one descriptor and closes it on destruction, also when a failed ASSERT returns early. The
// value -1 means empty. Copying is deleted, since two owners would close the same number twice.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    // Swapping hands the old descriptor to the temporary on the right, which closes it at the end
    // of the statement. In `fa = Fd(::open(...))` the new descriptor is therefore open before the
    // old one is closed.
    Fd &operator=(Fd &&o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// The same seed gives the same bytes, so a test can regenerate the expected stream instead of
// keeping what it sent.
Bytes random_bytes(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto &c : b) c = static_cast<unsigned char>(g());
    return b;
}

// Counters of one direction as the report prints them. The defaulted comparison covers all six, so
// a test that names only `in` and `out` also demands zero for the rest.
struct DirStats {
    unsigned long long in = 0, out = 0, pending = 0, corrupt = 0, drop = 0, dup = 0;
    bool operator==(const DirStats &) const = default;
};

struct Report {
    std::string end;
    DirStats ab, ba;
    bool found = false;
};

// Tries each line as an end line and as a counter line and skips whatever fits neither, because
// the report may share standard error with other messages.
Report parse_report(const std::string &text) {
    Report r;
    std::istringstream in(text);
    std::string line;
    int dirs = 0;
    while (std::getline(in, line)) {
        if (line.rfind("end=", 0) == 0) r.end = line.substr(4);
        DirStats d;
        // Seven characters plus the terminating zero, matching the %7s below.
        char name[8] = {};
        // Seven conversions are the name and six counters; a line that yields fewer is ignored as
        // a whole.
        if (std::sscanf(line.c_str(),
                        "%7s in=%llu out=%llu pending=%llu corrupt=%llu drop=%llu dup=%llu", name,
                        &d.in, &d.out, &d.pending, &d.corrupt, &d.drop, &d.dup) == 7) {
            if (!std::strcmp(name, "A->B")) r.ab = d, ++dirs;
            if (!std::strcmp(name, "B->A")) r.ba = d, ++dirs;
        }
    }
    // A report counts as found when it has a reason for the end and both directions, so a
    // truncated one is told apart from one full of zeros.
    r.found = !r.end.empty() && dirs == 2;
    return r;
}

// A missing or empty file gives an empty string, not an error; start() relies on this while it
// waits for the paths file.
std::string slurp(const std::string &file) {
    std::ifstream f(file);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// One direction of traffic: `out` is written on wfd while rfd is read.
struct Flow {
    // Descriptors are borrowed, not owned. A value of -1 switches that half of the flow off, and
    // exchange() sets it itself once a side has hung up.
    int wfd = -1, rfd = -1;
    Bytes out{};
    size_t chunk = 65536;  // largest single write
    size_t want = 0;       // 0: read until quiet
    Bytes in{};
    // Bytes of `out` that write() has accepted so far; they need not have arrived anywhere yet.
    size_t off = 0;
    Clock::time_point first_write{}, last_read{};
    bool started = false;
};

// Runs the flows together until each has written what it could and received
// `want` bytes (with want 0: until nothing moved for `quiet` seconds), and
// never longer than `limit` seconds.
void exchange(std::vector<Flow *> flows, double limit, double quiet = 0.5) {
    auto t0 = Clock::now();
    // Shared by all flows: a byte moved in one of them restarts the quiet period for the others
    // too.
    auto progress = t0;
    for (;;) {
        auto now = Clock::now();
        // A stall also releases writers. One that is held back with no reader would otherwise keep
        // the loop going until the limit.
        const bool stalled = since(progress, now) >= quiet;
        bool done = true;
        for (Flow *f : flows) {
            if (f->off < f->out.size() && !stalled) done = false;
            // With `want` set, silence does not end the flow, so a line with a long delay is still
            // waited for. With `want` 0, the quiet period is the end. A closed read side counts as
            // finished.
            if (f->rfd >= 0 && (f->want ? f->in.size() < f->want : !stalled)) done = false;
        }
        // Returning at the limit is not reported, so callers must check how much arrived. The 20
        // ms poll timeout below makes sure both clocks are looked at even when nothing moves.
        if (done || since(t0, now) > limit) return;
        std::vector<pollfd> pf;
        for (Flow *f : flows) {
            // Two entries per flow, also for unused halves, keep the positions fixed: flow i reads
            // through entry 2i and writes through 2i + 1.
            pf.push_back({f->rfd, POLLIN, 0});
            pf.push_back({f->off < f->out.size() ? f->wfd : -1, POLLOUT, 0});  // -1: ignored
        }
        ::poll(pf.data(), pf.size(), 20);
        for (size_t i = 0; i < flows.size(); ++i) {
            Flow *f = flows[i];
            if (pf[2 * i + 1].revents & POLLOUT) {
                // Stamped before the write, so that a measured time includes the first write
                // itself.
                if (!f->started) f->first_write = Clock::now(), f->started = true;
                ssize_t n = ::write(f->wfd, f->out.data() + f->off,
                                    std::min(f->chunk, f->out.size() - f->off));
                // A short write just advances `off`, and the rest goes out in a later round. After
                // a real error the unsent rest stays, and the stall check lets the loop end in
                // spite of it.
                if (n > 0)
                    f->off += size_t(n), progress = Clock::now();
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    f->wfd = -1;  // hung up: stop
            }
            // Hang-up and error are read as well: data still queued is taken first, and then the
            // end or error result retires the descriptor.
            if (pf[2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
                unsigned char buf[65536];
                ssize_t n = ::read(f->rfd, buf, sizeof buf);
                if (n > 0) {
                    f->in.insert(f->in.end(), buf, buf + n);
                    f->last_read = progress = Clock::now();
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // This ends the read side even if `want` was not reached.
                    f->rfd = -1;
                }
            }
        }
    }
}

// Waits for a child to end; -1 if it did not in time.
int wait_child(pid_t pid, double timeout) {
    auto t0 = Clock::now();
    for (;;) {
        int st = 0;
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        // A death by signal is mapped above the usual exit codes: SIGKILL, number 9, gives 137. A
        // test that expects 0 thus also fails when the child crashed.
        if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        // An error, such as a child that was already reaped, looks the same as a timeout to the
        // caller.
        if (r < 0 || since(t0, Clock::now()) > timeout) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Starts linesim with empty standard input and with standard error going to `err_file`. Standard
// output goes to `out_fd`, or is discarded if that is negative. Returns -1 if the start failed;
// otherwise the caller has to reap the child.
pid_t spawn(const std::vector<std::string> &args, int out_fd, const std::string &err_file) {
    std::vector<std::string> all{tool_path()};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of `all`, so they are taken after it has stopped growing;
    // a reallocation would leave them dangling.
    std::vector<char *> argv;
    for (auto &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The duplicate on descriptor 1 loses the close-on-exec flag that the pipe ends carry, so
    // standard output is the one copy of the pipe that linesim keeps.
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // Truncated at each start, so a report from the previous run cannot be taken for the new one.
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Holds one linesim process at a time with both slaves open. `pid` is positive as long as that
// process has not been reaped, which is what kill_child() goes by.
class LinesimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/linesim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    // The child goes first, so that it no longer writes into the directory being removed. The
    // error_code keeps a failed removal from throwing.
    void TearDown() override {
        kill_child();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Waits after the kill so that no zombie remains. Does nothing if the child has already been
    // collected by finish().
    void kill_child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            wait_child(pid, 5);
            pid = -1;
        }
    }

    // Starts linesim with `args` and opens both slaves.  With `files`, the
    // paths and the report go through files instead of stdout and stderr.
    void start(std::vector<std::string> args, bool files = false) {
        // Clears away the previous run, which lets a test call start() once per table row.
        kill_child();
        fa.reset();
        fb.reset();
        std::error_code ec;
        // A paths file left from an earlier start would be read at once, and the test would open
        // the wrong terminals.
        fs::remove(dir + "/paths", ec);
        errfile = dir + "/stderr";
        statsfile = files ? dir + "/stats" : errfile;
        // The test's own arguments are appended after this default; the idle test counts on its
        // later `--idle 0.5` taking effect instead of the 60.
        std::vector<std::string> all{"--idle", "60"};  // no test leaves it behind
        if (files) all.insert(all.end(), {"--paths", dir + "/paths", "--stats", statsfile});
        all.insert(all.end(), args.begin(), args.end());
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        Fd rd(p[0]), wr(p[1]);
        pid = spawn(all, files ? -1 : wr.fd, errfile);
        ASSERT_GT(pid, 0);
        // With the parent's copy of the write end still open, the pipe would not hang up when
        // linesim dies, and the loop below would run its full five seconds.
        wr.reset();

        std::string line;
        auto t0 = Clock::now();
        while (line.find('\n') == std::string::npos && since(t0, Clock::now()) < 5) {
            if (files) {
                // The whole file is read anew each time and replaces `line`, so a half-written
                // line is completed in a later round, not doubled.
                line = slurp(dir + "/paths");
                if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            pollfd pf{rd.fd, POLLIN, 0};
            char buf[256];
            ssize_t n = ::poll(&pf, 1, 100) > 0 ? ::read(rd.fd, buf, sizeof buf) : 0;
            if (n > 0) line.append(buf, size_t(n));
            // End of file before a newline means that linesim has gone. A mere poll timeout also
            // leaves n at 0, but without POLLHUP, and the wait goes on.
            if (n == 0 && pf.revents & POLLHUP) break;
        }
        char a[128] = {}, b[128] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "A=%127s B=%127s", a, b), 2) << "paths line: " << line;
        pa = a;
        pb = b;
        ASSERT_TRUE(open_a());
        // O_NOCTTY keeps the slave from becoming the test's controlling terminal. O_NONBLOCK lets
        // exchange() serve several flows without getting stuck in one read or write.
        fb = Fd(::open(pb.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
        ASSERT_GE(fb.fd, 0) << pb;
    }
    bool open_a() {
        fa = Fd(::open(pa.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
        return fa.fd >= 0;
    }

    // Exit status once linesim ended (asked to with `sig`, or by itself); the
    // report lands in `rep`.
    int finish(int sig, double timeout = 5) {
        // With 0, no signal is sent and linesim has to end on its own.
        if (sig) ::kill(pid, sig);
        int st = wait_child(pid, timeout);
        // After a timeout `pid` stays set, so that TearDown still kills the process.
        if (st >= 0) pid = -1;
        // Read after the wait, when linesim can no longer be writing the report.
        rep = parse_report(slurp(statsfile));
        return st;
    }

    // Sends `n` seeded bytes A to B and as many B to A; returns what arrived.
    void both_ways(size_t n, Bytes &got_b, Bytes &got_a, size_t want = 0, size_t chunk = 65536) {
        // Seeds 1 and 2 mark the two directions, and tests rebuild the expected bytes from them.
        // Different streams also expose data that came back to its own sender.
        Flow ab{
            .wfd = fa.fd, .rfd = fb.fd, .out = random_bytes(n, 1), .chunk = chunk, .want = want};
        Flow ba{
            .wfd = fb.fd, .rfd = fa.fd, .out = random_bytes(n, 2), .chunk = chunk, .want = want};
        exchange({&ab, &ba}, 30);
        got_b = ab.in;
        got_a = ba.in;
    }

    pid_t pid = -1;
    std::string dir, errfile, statsfile, pa, pb;
    Fd fa, fb;
    Report rep;
};

TEST_F(LinesimTest, RelaysBothWaysUnchangedAndReportsAtSignal) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    const size_t n = 300'000;
    Bytes at_b, at_a;
    both_ways(n, at_b, at_a, n);
    EXPECT_TRUE(at_b == random_bytes(n, 1)) << "A to B: " << at_b.size() << " bytes arrived";
    EXPECT_TRUE(at_a == random_bytes(n, 2)) << "B to A: " << at_a.size() << " bytes arrived";

    // Status 0 and not 143 (128 + 15) shows that linesim caught SIGTERM and ended in an orderly
    // way.
    ASSERT_EQ(finish(SIGTERM), 0);
    ASSERT_TRUE(rep.found) << slurp(statsfile);
    EXPECT_EQ(rep.end, "signal");
    const DirStats clean{.in = n, .out = n};
    EXPECT_EQ(rep.ab, clean);
    EXPECT_EQ(rep.ba, clean);
}

TEST_F(LinesimTest, KeepsDataAndModesWhileASideIsClosed) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    // A client's settings outlive its close, as on a real port.
    termios tio{};
    ASSERT_EQ(::tcgetattr(fa.fd, &tio), 0);
    ::cfsetspeed(&tio, B9600);
    ASSERT_EQ(::tcsetattr(fa.fd, TCSANOW, &tio), 0);
    // Closed explicitly, because open_a() alone would open the new descriptor before giving up the
    // old one, and A would not be closed in between.
    fa.reset();
    const std::string msg = "sent while A was closed";
    ASSERT_EQ(::write(fb.fd, msg.data(), msg.size()), ssize_t(msg.size()));
    // Gives linesim time to meet the data while A has no reader; opening at once would not test
    // that case.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(open_a());
    Flow in{.wfd = fb.fd, .rfd = fa.fd, .want = msg.size()};
    exchange({&in}, 5);
    EXPECT_EQ(std::string(in.in.begin(), in.in.end()), msg);
    ASSERT_EQ(::tcgetattr(fa.fd, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), speed_t(B9600));

    // Closing and reopening again and again must not hang the line up.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(open_a());
    Bytes at_b, at_a;
    both_ways(10'000, at_b, at_a, 10'000);
    EXPECT_TRUE(at_b == random_bytes(10'000, 1));
    EXPECT_TRUE(at_a == random_bytes(10'000, 2));
}

TEST_F(LinesimTest, RecoversFromAHangUp) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    // A client that takes A as its controlling terminal and hangs it up.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setsid();
        ::signal(SIGHUP, SIG_IGN);  // the hang-up signals its own session too
        // After setsid() the child has no controlling terminal, so opening A without O_NOCTTY
        // makes it one, and vhangup() then acts on A. The child leaves by _exit() so as not to run
        // the test program's exit handlers.
        int fd = ::open(pa.c_str(), O_RDWR);
        ::_exit(fd >= 0 && ::vhangup() == 0 ? 0 : 1);
    }
    int st = wait_child(child, 5);
    if (st != 0) GTEST_SKIP() << "vhangup is not permitted here";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // The descriptor from start() is dead after the hang-up, so A must be opened afresh before its
    // modes can be read.
    ASSERT_TRUE(open_a());
    termios tio{};
    ASSERT_EQ(::tcgetattr(fa.fd, &tio), 0);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u) << "A is no longer raw after the hang-up";
    Bytes at_b, at_a;
    both_ways(10'000, at_b, at_a, 10'000);
    EXPECT_TRUE(at_b == random_bytes(10'000, 1)) << at_b.size() << " bytes arrived at B";
    EXPECT_TRUE(at_a == random_bytes(10'000, 2)) << at_a.size() << " bytes arrived at A";
}

TEST_F(LinesimTest, PacesByRateAndDelay) {
    struct Row {
        std::vector<std::string> args;
        size_t bytes;
        // The rates count ten bits per byte: 2000 bytes at 9600 take 20000 / 9600 = 2.08 s, and
        // 960 bytes take 1.00 s plus the 0.50 s delay. The upper bounds leave more room than the
        // lower ones, since a busy machine can only add time.
        double lo, hi;  // seconds from the first write to the last byte
    };
    // clang-format off
    const Row rows[] = {
        {{"--rate", "9600"}, 2000, 1.8, 3.0},                  // 2.08 s
        {{"--rate", "921600"}, 92'160, 0.95, 1.6},             // 1.00 s
        {{"--delay", "500"}, 1, 0.45, 1.0},                    // 0.50 s
        {{"--rate", "9600", "--delay", "500"}, 960, 1.4, 2.2}, // 1.00 s + 0.50 s
    };
    // clang-format on
    for (const Row &r : rows) {
        SCOPED_TRACE(r.args[0] + " " + r.args[1] +
                     (r.args.size() > 2 ? " " + r.args[2] + " " + r.args[3] : ""));
        ASSERT_NO_FATAL_FAILURE(start(r.args));
        Flow f{.wfd = fa.fd, .rfd = fb.fd, .out = random_bytes(r.bytes, 3), .want = r.bytes};
        exchange({&f}, 10);
        // Checked before the timing, as last_read means nothing if the stream is incomplete.
        ASSERT_TRUE(f.in == f.out) << f.in.size() << " of " << r.bytes << " bytes arrived";
        double t = since(f.first_write, f.last_read);
        EXPECT_GE(t, r.lo);
        EXPECT_LE(t, r.hi);
        ASSERT_EQ(finish(SIGTERM), 0);
    }
}

// Positions where two equally long streams differ.
std::vector<size_t> differences(const Bytes &a, const Bytes &b) {
    // Compares up to the shorter length, so callers check the sizes separately.
    std::vector<size_t> d;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) d.push_back(i);
    return d;
}

// Matches greedily: {1, 3} is found in {1, 2, 3} by skipping the 2. Taking the earliest match is
// enough, and an empty `part` always fits.
bool is_subsequence(const Bytes &part, const Bytes &whole) {
    size_t j = 0;
    for (size_t i = 0; i < whole.size() && j < part.size(); ++i)
        if (whole[i] == part[j]) ++j;
    return j == part.size();
}

TEST_F(LinesimTest, InjectsFaultsAsReported) {
    enum Check { flip, replace, drop, dup, mixed };
    struct Row {
        std::vector<std::string> args;
        Check check;
        bool both;  // faults in both directions, else A to B only
    };
    const Row rows[] = {
        {{"--corrupt-ab", "0.01"}, flip, false},
        {{"--corrupt-ab", "0.01", "--corrupt-kind", "replace"}, replace, false},
        {{"--corrupt-ab", "0.005", "--burst", "4"}, flip, false},
        {{"--drop-ab", "0.01"}, drop, false},
        {{"--dup-ab", "0.01"}, dup, false},
        {{"--corrupt", "0.01", "--drop", "0.01", "--dup", "0.01"}, mixed, true},
    };
    const size_t n = 20'000;
    for (const Row &r : rows) {
        std::string name;
        for (auto &a : r.args) name += a + " ";
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(start(r.args));
        Bytes at_b, at_a;
        // No byte count is given because drops and duplicates change it; the exchange ends once
        // the line has been quiet for half a second.
        both_ways(n, at_b, at_a);
        ASSERT_EQ(finish(SIGTERM), 0);
        ASSERT_TRUE(rep.found) << slurp(statsfile);

        const Bytes sent = random_bytes(n, 1);
        for (const auto &[got, st, faulty] :
             {std::tuple{at_b, rep.ab, true}, std::tuple{at_a, rep.ba, r.both}}) {
            EXPECT_EQ(st.in, n);
            EXPECT_EQ(st.out, got.size());
            EXPECT_EQ(st.pending, 0u);
            if (!faulty) {
                EXPECT_TRUE(got == random_bytes(n, 2)) << "a direction without faults changed";
                EXPECT_EQ(st.corrupt + st.drop + st.dup, 0u);
                continue;
            }
            EXPECT_FALSE(got == sent);
            // Corruption keeps the length. With 200 bytes dropped and 210 doubled, 20000 - 200 +
            // 210 = 20010 must arrive.
            EXPECT_EQ(got.size(), n - st.drop + st.dup);
            if (r.check == flip || r.check == replace) {
                EXPECT_GT(st.corrupt, 0u);
                EXPECT_EQ(st.drop + st.dup, 0u);
                auto diff = differences(sent, got);
                // Holds only if each counted corruption really altered its byte; a replacement
                // equal to the original would break it.
                EXPECT_EQ(diff.size(), st.corrupt);
                // XOR leaves the changed bits: 0x41 against 0x45 gives 0x04, one bit set. Replaced
                // bytes may differ in more than one.
                if (r.check == flip) {
                    for (size_t i : diff)
                        EXPECT_EQ(__builtin_popcount(sent[i] ^ got[i]), 1) << "at " << i;
                }
            }
            if (r.check == drop) {
                EXPECT_GT(st.drop, 0u);
                EXPECT_EQ(st.corrupt + st.dup, 0u);
                // What is left after drops must keep its order. The duplicate check below is the
                // reverse: the sent stream must be contained in the received one.
                EXPECT_TRUE(is_subsequence(got, sent));
            }
            if (r.check == dup) {
                EXPECT_GT(st.dup, 0u);
                EXPECT_EQ(st.corrupt + st.drop, 0u);
                EXPECT_TRUE(is_subsequence(sent, got));
            }
            // Drops and duplicates shift the positions, so bytes cannot be compared one to one
            // here and the counters must do.
            if (r.check == mixed) {
                EXPECT_GT(st.corrupt, 0u);
                EXPECT_GT(st.drop, 0u);
                EXPECT_GT(st.dup, 0u);
            }
        }
        if (r.args.size() > 2 && r.args[2] == "--burst") {
            // Corrupted bytes come in runs of whole bursts.
            auto diff = differences(sent, at_b);
            // Takes one run of neighbouring positions at a time. Differences at 10 to 13 make a
            // run of 4; two bursts that touch make 8, which is why a multiple of 4 is accepted.
            for (size_t i = 0; i < diff.size();) {
                size_t j = i;
                while (j + 1 < diff.size() && diff[j + 1] == diff[j] + 1) ++j;
                EXPECT_EQ((j - i + 1) % 4, 0u) << "run at " << diff[i];
                i = j + 1;
            }
        }
    }
}

TEST_F(LinesimTest, SameSeedSameFaultsWhateverTheChunking) {
    const std::vector<std::string> faults{"--corrupt", "0.01", "--drop", "0.01", "--dup", "0.01"};
    struct Run {
        Bytes at_b, at_a;
        Report rep;
    };
    // Returns a value, so ASSERT macros cannot be used inside; a failed start is caught after the
    // three runs.
    auto run = [&](const char *seed, size_t chunk) {
        std::vector<std::string> args = faults;
        args.insert(args.end(), {"--seed", seed});
        Run out;
        start(args);
        both_ways(20'000, out.at_b, out.at_a, 0, chunk);
        EXPECT_EQ(finish(SIGTERM), 0);
        out.rep = rep;
        return out;
    };
    // The payload is the same in all three, so differences come from the faults alone. Writes of
    // at most 7 bytes split 20000 bytes into at least 2858 pieces.
    Run first = run("42", 65536), again = run("42", 7), other = run("43", 65536);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(first.at_b == again.at_b);
    EXPECT_TRUE(first.at_a == again.at_a);
    EXPECT_EQ(first.rep.ab, again.rep.ab);
    EXPECT_EQ(first.rep.ba, again.rep.ba);
    EXPECT_FALSE(first.at_b == other.at_b);
}

TEST_F(LinesimTest, BuffersForAStalledReaderThenHoldsTheWriterBack) {
    struct Row {
        const char *buffer;
        size_t offered;
        bool all_taken;  // the writer gets everything out without a reader
    };
    // 1 MiB fits into a 4 MiB buffer, while 4 MiB against 64 KiB must leave the writer stuck; less
    // than half may go out then, which allows for what the terminals themselves hold.
    const Row rows[] = {{"4194304", 1 << 20, true}, {"65536", 4 << 20, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string("--buffer ") + r.buffer);
        ASSERT_NO_FATAL_FAILURE(start({"--buffer", r.buffer}));
        Flow w{.wfd = fa.fd, .rfd = -1, .out = random_bytes(r.offered, 4)};
        exchange({&w}, 10, 0.5);  // nobody reads B meanwhile
        if (r.all_taken)
            EXPECT_EQ(w.off, r.offered);
        else
            EXPECT_LT(w.off, r.offered / 2) << "the writer was never held back";
        EXPECT_GE(w.off, size_t(65536));

        // Asks for exactly what the writer got rid of: a byte once accepted must come out, even
        // after the writer was held back.
        Flow rd{.wfd = -1, .rfd = fb.fd, .want = w.off};
        exchange({&rd}, 10);
        ASSERT_EQ(rd.in.size(), w.off);
        EXPECT_TRUE(std::equal(rd.in.begin(), rd.in.end(), w.out.begin()));
        ASSERT_EQ(finish(SIGTERM), 0);
    }
}

TEST_F(LinesimTest, ExitsByItselfAtItsLimits) {
    struct Row {
        std::vector<std::string> args;
        size_t send;  // bytes to relay first
        const char *end;
        double lo, hi;  // seconds until the exit
    };
    const Row rows[] = {
        {{"--idle", "0.5"}, 0, "idle", 0.4, 3},
        {{"--max-time", "1"}, 0, "time", 0.9, 3.5},
        {{"--max-bytes", "1000"}, 1000, "bytes", 0, 5},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.end);
        // Taken before the start, so the measured time includes launching linesim and the upper
        // bounds allow for it.
        auto t0 = Clock::now();
        ASSERT_NO_FATAL_FAILURE(start(r.args));
        if (r.send) {
            Flow f{.wfd = fa.fd, .rfd = fb.fd, .out = random_bytes(r.send, 5), .want = r.send};
            exchange({&f}, 5);
            EXPECT_EQ(f.in.size(), r.send);
        }
        ASSERT_EQ(finish(0, 10), 0);
        double t = since(t0, Clock::now());
        EXPECT_GE(t, r.lo);
        EXPECT_LE(t, r.hi);
        ASSERT_TRUE(rep.found) << slurp(statsfile);
        EXPECT_EQ(rep.end, r.end);
        EXPECT_EQ(rep.ab.out, r.send);
    }
}

TEST_F(LinesimTest, PathsAndReportInFiles) {
    ASSERT_NO_FATAL_FAILURE(start({}, true));
    Flow f{.wfd = fb.fd, .rfd = fa.fd, .out = {'o', 'k'}, .want = 2};
    exchange({&f}, 5);
    EXPECT_TRUE(f.in == f.out);
    ASSERT_EQ(finish(SIGINT), 0);
    ASSERT_TRUE(rep.found) << slurp(statsfile);
    EXPECT_EQ(rep.end, "signal");
    EXPECT_EQ(rep.ba.out, 2u);
    // With both files named, nothing may be left over for standard error.
    EXPECT_EQ(slurp(errfile), "");
}

TEST(LinesimOptions, HelpAndBadValues) {
    struct Row {
        std::vector<std::string> args;
        // 0 for help, 2 for a refused command line. In the row with two values of 0.6, it is the
        // sum for A to B, 1.2, that exceeds 1.
        int status;
    };
    const Row rows[] = {
        {{"--help"}, 0},
        {{"--rate", "fast"}, 2},
        {{"--rate", "-9600"}, 2},
        {{"--drop", "1.5"}, 2},
        {{"--drop", "0.6", "--dup-ab", "0.6"}, 2},
        {{"--corrupt-kind", "smudge"}, 2},
        {{"--burst", "0"}, 2},
        {{"--no-such-option"}, 2},
        {{"stray"}, 2},
    };
    char tmpl[] = "/tmp/linesim-opt-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.args[0]);
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        Fd rd(p[0]), wr(p[1]);
        pid_t pid = spawn(r.args, wr.fd, dir + "/stderr");
        ASSERT_GT(pid, 0);
        // Without this, the read loop would not see the end of file when the child exits.
        wr.reset();
        std::string out;
        for (;;) {
            pollfd pf{rd.fd, POLLIN, 0};
            char buf[4096];
            ssize_t n = ::poll(&pf, 1, 5000) > 0 ? ::read(rd.fd, buf, sizeof buf) : 0;
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
        int st = wait_child(pid, 5);
        // The status stays -1, so the comparison below still fails for a child that had to be
        // killed.
        if (st < 0) ::kill(pid, SIGKILL), wait_child(pid, 5);
        EXPECT_EQ(st, r.status);
        if (r.status == 0) {
            EXPECT_NE(out.find("--rate"), std::string::npos) << out;
        } else {
            // A bad option must stop linesim before it prints its paths line.
            EXPECT_EQ(out, "") << "started despite a bad option";
            EXPECT_NE(slurp(dir + "/stderr"), "");
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
