// The communication line, exercised on pseudo-terminal pairs: the test plays
// the far end on the master.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "command/cmd.h"
#include "protocol/settings.h"
#include "settings/setcmd.h"
#include "system/console.h"
#include "system/line.h"
#include "system/log.h"
#include "tests/harness/pty.h"
#include "tests/harness/run.h"

using namespace plx;
using plx::harness::PtyPair;

namespace {

using Clock = std::chrono::steady_clock;

// Timed on the steady clock, so a wall clock change can't bend a result. The cast drops the
// fraction: 449.9 ms counts as 449.
template <class F> long elapsed_ms(F f) {
    auto t0 = Clock::now();
    f();
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// A file that can't be opened gives an empty string rather than an error, so a missing lock file
// shows up as a mismatch with pidline().
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Everything written to `fd` while f runs.
template <class F> std::string capture_fd(int fd, F f) {
    // Output still buffered from before belongs to the real descriptor; unflushed, it would land
    // in the capture.
    std::fflush(nullptr);
    FILE *tmp = std::tmpfile();
    int saved = ::dup(fd);
    ::dup2(::fileno(tmp), fd);
    f();
    // What f printed through stdio may still sit in a buffer. It has to reach the temporary file
    // before fd is put back.
    std::fflush(nullptr);
    ::dup2(saved, fd);
    ::close(saved);
    // After dup2, fd and tmp share one file offset, which the writes left at the end. Without the
    // rewind the loop below would read nothing.
    std::rewind(tmp);
    std::string out;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    std::fclose(tmp);
    return out;
}

// Each test is its own process; its lock files go to a private directory.
class Line : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        char tmpl[] = "/tmp/pellux-lock-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        // mkdtemp has replaced the X's in tmpl in place, so this is the name of the directory
        // actually made.
        lockdir = tmpl;
        ::setenv("PELLUX_LOCKDIR", tmpl, 1);
        // The write tests change this global, and the bytes that ttol, ttoc and dopar give depend
        // on it, so a test starts without parity.
        parity = 0;
    }
    void TearDown() override {
        // Closing comes first so that the line gives up its lock while the directory still exists.
        // Tests that have already closed the line are fine: ttclos returns 0 when none is open.
        ttclos();
        // rmdir works only on an empty directory, so locks, logs and symlinks left by a test are
        // unlinked first. The loop does not descend: a test that makes a subdirectory here would
        // leave it behind.
        if (DIR *d = ::opendir(lockdir.c_str())) {
            while (dirent *e = ::readdir(d))
                if (e->d_name[0] != '.') ::unlink((lockdir + "/" + e->d_name).c_str());
            ::closedir(d);
        }
        ::rmdir(lockdir.c_str());
    }

    // The default -1 leaves the mode unstated. The parameter is a copy, so the mode ttopen writes
    // back is dropped; tests that check it call ttopen themselves.
    int open_line(int16 lcl = -1) { return ttopen(pty.slave_path(), &lcl, 0); }

    // The name is LCK.. plus the last path component: for /dev/pts/5 it is LCK..5 in dir.
    std::string lockfile(const std::string &dir) const {
        std::string p = pty.slave_path();
        return dir + "/LCK.." + p.substr(p.rfind('/') + 1);
    }
    std::string lockfile() const { return lockfile(lockdir); }

    // Reads through the harness's own slave handle, not ttyfd, so it shows what the device really
    // holds and still works after ttclos.
    termios settings() const {
        termios t{};
        ::tcgetattr(pty.slave(), &t);
        return t;
    }

    // Bytes sent from the far end have reached the driver's queue.
    void wait_queued(int n) {
        // Polls for about two seconds at most, 200 rounds of 10 ms, since bytes written on the
        // master take a moment to become readable on the slave.
        for (int i = 0; i < 200 && ttchk() < n; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A fatal failure here leaves this helper only; the calling test runs on.
        ASSERT_GE(ttchk(), n);
    }

    PtyPair pty;
    std::string lockdir;
};

// Sends one byte from the far end after `ms` unless destroyed first: turns
// a wait that fails to end into a visible failure rather than a hang.
class Backstop {
  public:
    Backstop(PtyPair &pty, int ms) {
        // With no pipe there is no thread either, and the destructor then has nothing to undo.
        if (::pipe(cancel_) != 0) return;
        // The thread uses pty by reference, so the pair must outlive this object. The destructor's
        // join ensures the thread is gone before that reference can dangle.
        t_ = std::thread([this, &pty, ms] {
            // The pipe carries no data. Closing its write end makes the read end report end of
            // file, which ends the wait early and suppresses the byte.
            if (!plx::harness::wait_readable(cancel_[0], ms)) pty.write("!");
        });
    }
    ~Backstop() {
        // The order matters: closing the write end wakes the thread, the join waits for it, and
        // only then may the read end go, since the thread is still polling it until then.
        if (t_.joinable()) {
            ::close(cancel_[1]);
            t_.join();
            ::close(cancel_[0]);
        }
    }

  private:
    int cancel_[2] = {-1, -1};
    std::thread t_;
};

// The pid is right-aligned in ten columns and followed by a newline: 1234 becomes six spaces, the
// digits and the newline, eleven bytes. The lock tests compare whole files with this.
std::string pidline(pid_t pid) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%10d\n", static_cast<int>(pid));
    return buf;
}

// A plain TEST, not the fixture, because it needs neither a pty nor a lock directory, just the
// state before any open.
TEST(LineClosed, OperationsWithoutALine) {
    ASSERT_EQ(ttyfd, -1);
    CHAR buf[8] = "x";
    // The calls run while the table is being initialized, from top to bottom; the loop after it
    // merely compares. Reads and writes report -1 without a line, while counting, flushing, break,
    // hangup and close report 0.
    struct {
        const char *op;
        int got;
        int want;
    } rows[] = {
        {"ttres", ttres(), -1},
        {"ttpkt", ttpkt(9600, 1, 0), -1},
        {"ttvt", ttvt(9600, 1), -1},
        {"ttsettings", ttsettings(0, 0), -1},
        {"os2setflow", os2setflow(1), -1},
        {"ttinc", ttinc(-1), -1},
        {"ttinl", ttinl(buf, 4, -1, '\r'), -1},
        {"ttxin", ttxin(2, buf), -1},
        {"ttol", ttol(buf, 1), -1},
        {"ttoc", ttoc('x'), -1},
        {"ttoci", ttoci('x'), -1},
        {"ttchk", ttchk(), 0},
        {"ttflui", ttflui(), 0},
        {"ttsndb", ttsndb(), 0},
        {"tthang", tthang(), 0},
        {"ttclos", ttclos(), 0},
        {"ttisconsole", ttisconsole() ? 1 : 0, 0},
    };
    for (const auto &r : rows) EXPECT_EQ(r.got, r.want) << r.op;
}

TEST_F(Line, OpenConditionsLineAndTakesLock) {
    int16 lcl = -1;
    // The 7 is an arbitrary marker for the third argument, looked for in ttmdm below and again
    // after the second open.
    ASSERT_EQ(ttopen(pty.slave_path(), &lcl, 7), 0);
    EXPECT_NE(ttyfd, -1);
    EXPECT_EQ(lcl, 1);  // mode not stated: local
    EXPECT_EQ(ttmdm, 7);
    EXPECT_FALSE(ttisconsole());
    EXPECT_EQ(ttres(), 0);

    termios t = settings();
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & PARENB, 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));

    EXPECT_EQ(slurp(lockfile()), pidline(::getpid()));

    // A second open changes nothing, whatever it names.
    PtyPair other;
    ASSERT_TRUE(other.ok());
    int fd = ttyfd;
    // Changes the speed between the two opens, so that a second open which conditioned the line
    // afresh could show up in ttspeed().
    ASSERT_EQ(ttpkt(2400, 1, 0), 0);
    lcl = -1;
    EXPECT_EQ(ttopen(other.slave_path(), &lcl, 3), 0);
    EXPECT_EQ(ttyfd, fd);
    EXPECT_EQ(ttmdm, 7);
    EXPECT_EQ(ttspeed(), 2400);

    EXPECT_EQ(ttclos(), 0);
    EXPECT_EQ(ttyfd, -1);
    EXPECT_NE(::access(lockfile().c_str(), F_OK), 0) << "lock file left after ttclos";
}

// Two ways to fail: a path that does not exist, and a file that can be opened but is not a
// terminal. The second gets further into the open, so it also checks that the descriptor and lock
// are given up.
TEST_F(Line, FailedOpensLeaveNoLineAndNoLock) {
    std::string plain = lockdir + "/plain-file";
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // ttopen sees the file.
    std::ofstream(plain) << "not a tty";
    for (const std::string &name : {std::string("/nonexistent/ttyX"), plain}) {
        int16 lcl = -1;
        EXPECT_EQ(ttopen(name.c_str(), &lcl, 0), -1) << name;
        EXPECT_EQ(ttyfd, -1) << name;
        std::string base = name.substr(name.rfind('/') + 1);
        EXPECT_NE(::access((lockdir + "/LCK.." + base).c_str(), F_OK), 0) << name;
    }
}

TEST_F(Line, LockHeldByLiveProcessRefusesOpen) {
    // The ready pipe tells the parent how the child's open went; the done pipe tells the child, by
    // being closed, that it may let go of the line.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on both paths, so it does not run the fixture's TearDown,
    // which would delete the lock directory under the parent, nor flush the parent's copied stdio
    // buffers a second time.
    if (child == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        int16 lcl = -1;
        char ok = ttopen(pty.slave_path(), &lcl, 0) == 0 ? 'y' : 'n';
        if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
        // Nothing is written to this pipe. The poll ends when the last write end is closed, which
        // is why the child has closed its own copy; the 20 seconds keep it from lingering if the
        // parent gets stuck.
        pollfd p{done[0], POLLIN, 0};
        ::poll(&p, 1, 20000);  // until the parent has tried
        ttclos();
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char ok = 0;
    ASSERT_TRUE(plx::harness::wait_readable(ready[0], 10000));
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    EXPECT_EQ(slurp(lockfile()), pidline(child));
    // By its own name or another one, the device is the holder's.
    const std::string alias = lockdir + "/ttyB";
    ASSERT_EQ(::symlink(pty.slave_path(), alias.c_str()), 0);
    for (const std::string &name : {std::string(pty.slave_path()), alias}) {
        int16 lcl = -1;
        int rc = 0;
        // The refusal is printed on standard output, and the holder's pid must appear in it.
        std::string said = capture_fd(1, [&] { rc = ttopen(name.c_str(), &lcl, 0); });
        EXPECT_EQ(rc, -1) << name;
        EXPECT_EQ(ttyfd, -1) << name;
        EXPECT_NE(said.find(std::to_string(child)), std::string::npos) << name << ": " << said;
        EXPECT_EQ(slurp(lockfile()), pidline(child)) << "the holder's lock was disturbed";
    }
    // The refused open through the alias must not leave a second lock under the alias's own name.
    EXPECT_NE(::access((lockdir + "/LCK..ttyB").c_str(), F_OK), 0);

    ::close(done[1]);  // the child closes its line and removes its lock
    int status = 0;
    // Waiting for the child to exit ensures its ttclos has finished, so the open below meets
    // neither the lock nor the other holder.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    EXPECT_EQ(open_line(), 0);
}

// Opened through a symlink, the line is locked under the device's own name.
TEST_F(Line, LockNamedAfterTheDeviceNotTheAlias) {
    const std::string alias = lockdir + "/ttyB";
    ASSERT_EQ(::symlink(pty.slave_path(), alias.c_str()), 0);
    int16 lcl = -1;
    ASSERT_EQ(ttopen(alias.c_str(), &lcl, 0), 0);
    EXPECT_EQ(slurp(lockfile()), pidline(::getpid()));
    EXPECT_NE(::access((lockdir + "/LCK..ttyB").c_str(), F_OK), 0);
    ttclos();
    EXPECT_NE(::access(lockfile().c_str(), F_OK), 0);
}

TEST_F(Line, StaleLockIsRemoved) {
    pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    // Reaping matters: until it is waited for, an exited child is a zombie whose pid still exists,
    // and a check for a live process could take the lock for a held one.
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    std::ofstream(lockfile()) << pidline(dead);

    EXPECT_EQ(open_line(), 0);
    EXPECT_EQ(slurp(lockfile()), pidline(::getpid()));
}

TEST_F(Line, DefaultLockDirectory) {
    ::unsetenv("PELLUX_LOCKDIR");
    // Takes the first directory that is writable, /run/lock before /var/lock, which is the order
    // the line code must follow for the lock to be found below.
    const char *dir = ::access("/run/lock", W_OK) == 0   ? "/run/lock"
                      : ::access("/var/lock", W_OK) == 0 ? "/var/lock"
                                                         : nullptr;
    if (!dir) GTEST_SKIP() << "no writable system lock directory";
    ASSERT_EQ(open_line(), 0);
    EXPECT_EQ(slurp(lockfile(dir)), pidline(::getpid()));
    ttclos();
    EXPECT_NE(::access(lockfile(dir).c_str(), F_OK), 0);
}

// --- Reading ---

TEST_F(Line, TtincTimeouts) {
    ASSERT_EQ(open_line(), 0);
    // Positive timeouts are seconds and negative ones hundredths, so -50 means 500 ms. The lower
    // bounds allow a little for timer granularity, the upper ones much more for a busy machine.
    struct {
        int timo;
        long min_ms, max_ms;
    } rows[] = {
        {1, 900, 2500},    // seconds
        {-50, 450, 1500},  // hundredths
        {-5, 40, 800},
    };
    for (const auto &r : rows) {
        int c = 0;
        long ms = elapsed_ms([&] { c = ttinc(r.timo); });
        EXPECT_EQ(c, -1) << r.timo;
        EXPECT_GE(ms, r.min_ms) << r.timo;
        EXPECT_LE(ms, r.max_ms) << r.timo;
    }
    // A character that is there ends the wait at once.
    ASSERT_TRUE(pty.write("\xE9"));
    int c = 0;
    long ms = elapsed_ms([&] { c = ttinc(5); });
    // The byte comes back as 233, not sign-extended to a negative number, so it can't be mistaken
    // for the -1 of a timeout.
    EXPECT_EQ(c, 0xE9);
    EXPECT_LT(ms, 2000);
}

TEST_F(Line, TtincZeroWaitsForACharacter) {
    ASSERT_EQ(open_line(), 0);
    std::thread far([&] {
        // The byte comes after 1200 ms and the check below asks for at least 1000, so a zero taken
        // as no wait, or as a short one, fails.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        pty.write("z");
    });
    int c = 0;
    long ms = elapsed_ms([&] { c = ttinc(0); });
    far.join();
    EXPECT_EQ(c, 'z');
    EXPECT_GE(ms, 1000);
}

TEST_F(Line, TtincZeroEndsWhenTheAlarmFires) {
    ASSERT_EQ(open_line(), 0);
    // The byte would arrive at six seconds, beyond the four allowed below, so a wait that the
    // alarm fails to end breaks both the result and the timing check.
    Backstop backstop(pty, 6000);
    plx::alarm(1);
    int c = 0;
    long ms = elapsed_ms([&] { c = ttinc(0); });
    EXPECT_EQ(c, -1);
    EXPECT_GE(ms, 800);
    EXPECT_LT(ms, 4000);
    plx::alarmack();
}

TEST_F(Line, TtincOnAHungUpLine) {
    ASSERT_EQ(open_line(), 0);
    pty.close_slave();
    std::thread far([&] {
        // The delay lets ttinc settle into its wait, so the hangup interrupts a read in progress
        // rather than greeting a new one.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pty.close_master();
    });
    plx::alarm(8);  // backstop: a wait that does not end fails the timing below
    int c = 0;
    long ms = elapsed_ms([&] { c = ttinc(0); });
    far.join();
    plx::alarm(0);
    EXPECT_EQ(c, -1);
    EXPECT_LT(ms, 4000);  // ends with the line, not with the backstop

    // Bounded reads of the dead line still last their timeout.
    ms = elapsed_ms([&] { c = ttinc(-30); });
    EXPECT_EQ(c, -1);
    EXPECT_GE(ms, 250);
}

TEST_F(Line, TtinlLines) {
    ASSERT_EQ(open_line(), 0);
    // The rows form a sequence: what one leaves unread the next receives. Row three leaves def for
    // row four, and row five's overflow leaves 56789, which with the new CR makes the six bytes of
    // row six. Reordering them breaks the results.
    struct {
        const char *sent;
        int max, timo;
        int want;
        const char *got;
    } rows[] = {
        {"\r", 10, 2, 1, "\r"},             // eol first
        {"abcd\r", 5, 2, 5, "abcd\r"},      // eol as the max-th byte still ends the line
        {"abc\rdef", 10, 2, 4, "abc\r"},    // stops at eol, rest stays
        {"", 10, -30, -1, "def"},           // the rest of the burst, then timeout
        {"0123456789", 5, 2, -1, "01234"},  // overflow at max
        {"\r", 10, 2, 6, "56789\r"},        // what overflow left is still there
    };
    for (const auto &r : rows) {
        ASSERT_TRUE(pty.write(r.sent));
        CHAR dest[32];
        // The filler exposes a missing terminator: without a NUL after the stored bytes, the
        // string comparison would run on into Q's. It matters for the -1 rows too, whose partial
        // text must also be terminated.
        std::memset(dest, 'Q', sizeof dest);
        EXPECT_EQ(ttinl(dest, r.max, r.timo, '\r'), r.want) << r.sent;
        EXPECT_STREQ(reinterpret_cast<char *>(dest), r.got) << r.sent;
    }
}

TEST_F(Line, TtinlTimeoutIsPerCharacter) {
    ASSERT_EQ(open_line(), 0);
    std::thread far([&] {
        // Five characters 250 ms apart take about 1250 ms, more than the 800 ms timeout. The line
        // can be completed only if the timeout starts anew with each character.
        for (char c : std::string("slow\r")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            pty.write(std::string(1, c));
        }
    });
    CHAR dest[16];
    int n = 0;
    long ms = elapsed_ms([&] { n = ttinl(dest, 15, -80, '\r'); });
    far.join();
    EXPECT_EQ(n, 5);
    EXPECT_STREQ(reinterpret_cast<char *>(dest), "slow\r");
    EXPECT_GE(ms, 1000);  // longer than one timeout in all
}

TEST_F(Line, TtinlDebugTrail) {
    // Kept in the lock directory so that TearDown removes it with the rest.
    std::string log = lockdir + "/debug.log";
    // The log is opened before the line so that it catches the ttopen entry checked below.
    ASSERT_EQ(debopn(log.c_str()), 1);
    ASSERT_EQ(open_line(), 0);
    ASSERT_TRUE(pty.write("abcdefgh"));
    CHAR dest[16];
    // Eight bytes are sent but five fit, so this call ends in overflow holding abcde, and fgh
    // stays unread.
    EXPECT_EQ(ttinl(dest, 5, -30, '\r'), -1);
    ASSERT_TRUE(pty.write("xy"));
    // The leftover fgh and the new xy make five bytes, below the limit of ten and without a CR, so
    // this call ends by timeout alone.
    EXPECT_EQ(ttinl(dest, 10, -30, '\r'), -1);
    debopn("");

    std::string text = slurp(log);
    EXPECT_NE(text.find("ttopen ok[" + std::string(pty.slave_path()) + "]=-1\n"),
              std::string::npos);
    const char *trail = "ttinl buffer overflow=5\n"
                        "ttinl timout\n"
                        " with[abcde]=5\n";
    EXPECT_NE(text.find(trail), std::string::npos) << text;
    // The rest of the first burst, then a timeout without overflow.
    const char *timeout = "ttinl timout\n"
                          " with[fghxy]=5\n";
    EXPECT_NE(text.find(timeout), std::string::npos) << text;
    // The search starts just past the first trail, so the overflow logged there is not counted
    // against the second read.
    EXPECT_EQ(text.find("overflow", text.find(trail) + std::strlen(trail)), std::string::npos)
        << text;
}

TEST_F(Line, ParityMasksWhatIsRead) {
    ASSERT_EQ(open_line(), 0);
    ASSERT_EQ(ttpkt(-1, 1, 'e'), 0);
    EXPECT_EQ(ttprty, 'e');
    ASSERT_TRUE(pty.write("\xC1\x42\x8D"));  // 'A' and CR with bit 7 set
    CHAR dest[8];
    // Bit 7 must be stripped before the comparison with the end-of-line character: 0x8D becomes
    // 0x0D, a CR. Compared unmasked, it would not end the line and the call would time out.
    EXPECT_EQ(ttinl(dest, 7, 2, '\r'), 3);
    EXPECT_STREQ(reinterpret_cast<char *>(dest), "AB\r");

    ASSERT_EQ(ttpkt(-1, 1, 0), 0);
    ASSERT_TRUE(pty.write("\xC1"));
    // Without parity all eight bits are data, so the same 0xC1 is no longer reduced to 0x41.
    EXPECT_EQ(ttinc(2), 0xC1);
}

TEST_F(Line, TtchkCountsReadAheadAndTtfluiDiscardsIt) {
    ASSERT_EQ(open_line(), 0);
    ASSERT_TRUE(pty.write("abcdef"));
    wait_queued(6);
    EXPECT_EQ(ttinc(2), 'a');  // one read fetched all six
    EXPECT_EQ(ttchk(), 5);
    ASSERT_TRUE(pty.write("xy"));
    wait_queued(7);
    // The count covers both places a byte can wait: five already read ahead by the program and two
    // still in the driver's queue.
    EXPECT_EQ(ttchk(), 7);

    // Both places must be emptied: bytes missed in either would satisfy the read below, which has
    // to time out.
    EXPECT_EQ(ttflui(), 0);
    EXPECT_EQ(ttchk(), 0);
    EXPECT_EQ(ttinc(-20), -1);
    ASSERT_TRUE(pty.write("n"));
    EXPECT_EQ(ttinc(2), 'n');
}

TEST_F(Line, TtxinStoresUntilCount) {
    ASSERT_EQ(open_line(), 0);
    ASSERT_TRUE(pty.write("12345"));
    CHAR buf[8] = {};
    EXPECT_EQ(ttxin(3, buf), 3);
    // The string is built with an explicit length, so the test does not depend on ttxin adding a
    // terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 3), "123");
    EXPECT_EQ(ttinc(1), '4');
}

// --- Writing ---

TEST_F(Line, ParityOnWrites) {
    ASSERT_EQ(open_line(), 0);
    // The length is given because the third byte is NUL, which would otherwise end the string
    // after two bytes.
    const std::string sent("\x41\x43\x00\x7F\xC1", 5);
    // Parity is worked out on the low seven bits and replaces bit 7. For even, 0x43 has three bits
    // set and becomes 0xC3, while 0xC1 loses its top bit and, with two bits left, goes out as
    // 0x41. Mark sets bit 7 on all five bytes and space clears it.
    struct {
        int16 par;
        const char *want;
    } rows[] = {
        {0, "\x41\x43\x00\x7F\xC1"},   {'e', "\x41\xC3\x00\xFF\x41"}, {'o', "\xC1\x43\x80\x7F\xC1"},
        {'m', "\xC1\xC3\x80\xFF\xC1"}, {'s', "\x41\x43\x00\x7F\x41"},
    };
    for (const auto &r : rows) {
        parity = r.par;
        std::string want(r.want, 5);
        EXPECT_EQ(ttol(reinterpret_cast<const CHAR *>(sent.data()), 5), 5) << r.par;
        EXPECT_EQ(pty.read(5, 2000), want) << "ttol, parity " << r.par;
        for (char c : sent) EXPECT_EQ(ttoc(static_cast<CHAR>(c)), 1);
        EXPECT_EQ(pty.read(5, 2000), want) << "ttoc, parity " << r.par;
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(dopar(static_cast<CHAR>(sent[i])), static_cast<CHAR>(want[i]));
    }
}

TEST_F(Line, LongWritesArriveWhole) {
    ASSERT_EQ(open_line(), 0);
    std::string big(10000, '\0');
    // Multiplying by 7 alone would repeat after 256 bytes and hide a lost or doubled block of that
    // size. The slowly growing quotient shifts the pattern: byte 0 is 0, but byte 256 is 1793, or
    // 1 modulo 256.
    for (std::size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7 + i / 251);
    for (int16 par : {int16(0), int16('m')}) {
        parity = par;
        int n = 0;
        // The write has its own thread so that the far end can drain the pty meanwhile. On a
        // single thread, ttol could block on a full queue with nobody left to read.
        std::thread w([&] {
            n = ttol(reinterpret_cast<const CHAR *>(big.data()), static_cast<int>(big.size()));
        });
        std::string got = pty.read(big.size(), 10000);
        w.join();
        EXPECT_EQ(n, static_cast<int>(big.size())) << par;
        ASSERT_EQ(got.size(), big.size()) << par;
        // Mismatches are counted instead of checked one by one, so a shifted stream gives one
        // failure and not thousands.
        std::size_t bad = 0;
        for (std::size_t i = 0; i < big.size(); i++) {
            char want = par ? static_cast<char>(big[i] | 0x80) : big[i];
            if (got[i] != want) bad++;
        }
        EXPECT_EQ(bad, 0u) << par;
    }
}

// --- Conditioning ---

TEST_F(Line, SupportedSpeedsAreSetAndReadBack) {
    ASSERT_EQ(open_line(), 0);
    for (int32 s : ttspeeds) {
        EXPECT_EQ(ttsspd(s), s);
        EXPECT_EQ(ttpkt(s, 1, 0), 0) << s;
        EXPECT_EQ(ttspeed(), s);
        EXPECT_EQ(ttgspd(), s);
        EXPECT_EQ(ttvt(s, 1), 0) << s;
        EXPECT_EQ(ttspeed(), s);
    }
}

TEST_F(Line, UnsupportedSpeedLeavesLineUnchanged) {
    ASSERT_EQ(open_line(), 0);
    ASSERT_EQ(ttpkt(9600, 1, 0), 0);
    termios before = settings();
    for (int32 bad : {1234, 50, 76800}) {
        int rc = 0;
        // The call also asks for different flow control and parity. A routine that applied those
        // before rejecting the speed would be caught by the flag comparison below.
        std::string err = capture_fd(1, [&] { rc = ttpkt(bad, 0, 'e'); });
        EXPECT_EQ(rc, -1) << bad;
        EXPECT_EQ(err, "Unsupported line speed - " + std::to_string(bad) +
                           "\nCurrent speed not changed\n");
        err = capture_fd(1, [&] { rc = ttvt(bad, 0); });
        EXPECT_EQ(rc, -1) << bad;
        EXPECT_FALSE(err.empty());
        termios after = settings();
        EXPECT_EQ(ttspeed(), 9600);
        EXPECT_EQ(after.c_cflag, before.c_cflag) << bad;
        EXPECT_EQ(after.c_iflag, before.c_iflag) << bad;
    }
    // Leave unchanged: silent.
    EXPECT_EQ(capture_fd(1, [] { EXPECT_EQ(ttsspd(-1), -1); }), "");
}

// A pty keeps 8 bits without parity whatever it is asked (parity is then
// all in software); the parity kind and the stop bits it does keep.
TEST_F(Line, ParityAndStopBits) {
    ASSERT_EQ(open_line(), 0);
    // PARODD alone means odd, CMSPAR alone space, both together mark, and neither even. These bits
    // are compared separately from the size, which a pty may hold at CS8.
    struct {
        int16 par;
        tcflag_t size, kind;
    } rows[] = {
        {'e', CS7 | PARENB, 0},
        {'o', CS7 | PARENB, PARODD},
        {'m', CS7 | PARENB, PARODD | CMSPAR},
        {'s', CS7 | PARENB, CMSPAR},
        {0, CS8, 0},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(ttsettings(r.par, 0), 0) << r.par;
        tcflag_t c = settings().c_cflag;
        tcflag_t size = c & (CSIZE | PARENB);
        EXPECT_TRUE(size == r.size || size == static_cast<tcflag_t>(CS8)) << r.par << " " << size;
        // With parity off the kind bits have no effect, so whatever an earlier row left there is
        // not checked.
        if (r.par) {
            EXPECT_EQ(c & (PARODD | CMSPAR), r.kind) << r.par;
        }
    }
    EXPECT_EQ(ttsettings(0, 2), 0);
    EXPECT_NE(settings().c_cflag & CSTOPB, 0u);
    EXPECT_EQ(ttsettings('e', 0), 0);  // 0 keeps the stop bits
    EXPECT_NE(settings().c_cflag & CSTOPB, 0u);
    EXPECT_EQ(ttsettings(0, 1), 0);
    EXPECT_EQ(settings().c_cflag & CSTOPB, 0u);
}

TEST_F(Line, FlowControl) {
    ASSERT_EQ(open_line(), 0);
    auto ixoff = [&] { return (settings().c_iflag & IXOFF) != 0; };
    auto rtscts = [&] { return (settings().c_cflag & CRTSCTS) != 0; };
    // Remembered straight after the open, as the baseline that turning flow control on and off
    // must not disturb.
    tcflag_t ixon = settings().c_iflag & IXON;

    // With octs set, a flow argument of 1 has to turn on both XON/XOFF input control and RTS/CTS.
    octs = 1;
    ASSERT_EQ(ttpkt(-1, 1, 0), 0);
    EXPECT_TRUE(ixoff());
    EXPECT_TRUE(rtscts());
    octs = 0;
    ASSERT_EQ(ttvt(-1, 0), 0);
    EXPECT_FALSE(ixoff());
    EXPECT_FALSE(rtscts());
    EXPECT_EQ(settings().c_iflag & IXON, ixon) << "transmit flow control is the driver's";

    // The dialer's values leave flow control alone but still set speed and parity.
    octs = 1;
    ASSERT_EQ(ttpkt(2400, 4, 'e'), 0);
    EXPECT_FALSE(ixoff());
    EXPECT_FALSE(rtscts());
    EXPECT_EQ(ttspeed(), 2400);
    EXPECT_EQ(ttprty, 'e');
    EXPECT_EQ(settings().c_cflag & (PARODD | CMSPAR), 0u);
    ASSERT_EQ(ttpkt(-1, 5, 0), 0);
    EXPECT_FALSE(ixoff());
}

TEST_F(Line, HangupIsRefusedByAPty) {
    ASSERT_EQ(open_line(), 0);
    EXPECT_EQ(tthang(), -1);
    // ttsndb also returns 0 when no line is open, so it is the duration that shows a break was
    // really sent, and that the refused hangup left the line open.
    long ms = elapsed_ms([] { EXPECT_EQ(ttsndb(), 0); });
    EXPECT_GE(ms, 900);  // the break lasts a second
}

// --- Other ways to a line ---

TEST_F(Line, AdoptedHandle) {
    // A duplicate is handed over because the line code closes the handle it has adopted; the
    // harness keeps its own.
    int fd = ::dup(pty.slave());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ttiscom(fd), 1);
    EXPECT_EQ(ttyfd, fd);
    ASSERT_TRUE(pty.write("q"));
    EXPECT_EQ(ttinc(2), 'q');
    EXPECT_EQ(ttoc('r'), 1);
    EXPECT_EQ(pty.read(1, 2000), "r");

    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    EXPECT_EQ(ttiscom(p[0]), 0);  // the open line is closed first
    EXPECT_EQ(ttyfd, -1);
    ::close(p[0]);
    ::close(p[1]);
}

TEST_F(Line, NewPort) {
    // The globals start with values that the call must change or pass on, so the checks below
    // can't succeed merely because nothing happened.
    mdmtyp = -2;
    tvtflg = 1;
    success = 0;
    ASSERT_EQ(ttnewport(pty.slave_path()), 1);
    EXPECT_EQ(local, 1);
    EXPECT_EQ(network, 1);
    EXPECT_EQ(success, 1);
    EXPECT_EQ(tvtflg, 0);
    EXPECT_STREQ(ttname, pty.slave_path());
    EXPECT_EQ(ttmdm, -2);

    local = 0;
    network = 1;
    tvtflg = 1;
    EXPECT_EQ(ttnewport("/nonexistent/ttyX"), 0);
    EXPECT_EQ(ttyfd, -1);  // the old line was closed
    EXPECT_EQ(local, dfloc);
    EXPECT_EQ(network, 0);
    EXPECT_EQ(success, 0);
    EXPECT_EQ(tvtflg, 0);
    // A failed change of port leaves the name of the last line that opened, even though that line
    // is now closed.
    EXPECT_STREQ(ttname, pty.slave_path());
}

// The console as the line: standard input and output are the pty's slave.
TEST_F(Line, ConsoleIsTheLineInRemoteMode) {
    // Starts from cooked settings, so that both the switch to raw and the return on closing are
    // visible.
    termios cooked = settings();
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &cooked), 0);

    // Text waiting in stdio must go out before descriptor 1 becomes the pty, or it would turn up
    // at the far end among the bytes being read there.
    std::fflush(nullptr);
    int in = ::dup(0), out = ::dup(1);
    ::dup2(pty.slave(), 0);
    ::dup2(pty.slave(), 1);
    // Results are collected here and checked after descriptors 0 and 1 are restored. Until then a
    // failure message would go into the pty, and a fatal assertion would return with the
    // descriptors still swapped.
    struct {
        int opened, console, readc, wrote, closed;
        int16 lcl_tty, lcl_named;
        tcflag_t raw_lflag, restored_lflag;
        bool locked;
    } r{};
    r.lcl_tty = -1;
    r.opened = ttopen("/dev/tty", &r.lcl_tty, 0);
    r.console = ttisconsole();
    r.raw_lflag = settings().c_lflag;
    r.locked = ::access((lockdir + "/LCK..tty").c_str(), F_OK) == 0;
    pty.write("k");
    r.readc = ttinc(2);
    r.wrote = ttol(reinterpret_cast<const CHAR *>("\n"), 1);
    // One byte is enough to tell: with ONLCR still in force the newline would arrive as CR LF, and
    // the first byte would be the CR.
    std::string echoed = pty.read(1, 2000);
    r.closed = ttclos();
    r.restored_lflag = settings().c_lflag;
    // A caller's remote mode makes any name the console.
    r.lcl_named = 0;
    int named = ttopen("COM3", &r.lcl_named, 0);
    bool named_console = ttisconsole();
    ttclos();
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::close(in);
    ::close(out);

    EXPECT_EQ(r.opened, 0);
    EXPECT_EQ(r.lcl_tty, 0);
    EXPECT_TRUE(r.console);
    EXPECT_EQ(r.raw_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_FALSE(r.locked);
    EXPECT_EQ(r.readc, 'k');
    EXPECT_EQ(r.wrote, 1);
    EXPECT_EQ(echoed, "\n") << "output processing must be off while the console is the line";
    EXPECT_EQ(r.closed, 0);
    EXPECT_EQ(r.restored_lflag & (ICANON | ECHO | ISIG),
              static_cast<tcflag_t>(ICANON | ECHO | ISIG));
    EXPECT_EQ(named, 0);
    EXPECT_TRUE(named_console);
    EXPECT_EQ(r.lcl_named, 0);
}

// Two programs: while one holds the pty, the other is refused by whatever
// name it gives, and says who holds it.
TEST(LineProgram, SecondProgramRefusedThroughAnAlias) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    plxtest::TempDir d;
    const std::string alias = d.file("ttyB");
    ASSERT_EQ(::symlink(pty.slave_path(), alias.c_str()), 0);
    plxtest::write_file(d.file("f.txt"), "data\n");
    plxtest::RunOptions h = plxtest::in_dir(d);
    // The pause keeps the line held for four seconds, the window in which the second program has
    // to make its attempt.
    h.input = std::string("set line ") + pty.slave_path() + "\necho <HELD>\npause 4\n";
    h.timeout_ms = 15000;
    // Launched asynchronously so that the first program runs while this test goes on. The thread
    // uses h by reference; the future waits for it on destruction, before h goes, even if an
    // assertion returns early.
    auto holder = std::async(std::launch::async, [&] { return plxtest::run(h); });
    const std::string lock = d.file("LCK..") + (std::strrchr(pty.slave_path(), '/') + 1);
    // The second program may start only once the lock exists, or it could win the line itself. The
    // wait is about five seconds at most.
    for (int i = 0; i < 500 && ::access(lock.c_str(), F_OK) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::access(lock.c_str(), F_OK), 0) << "the first program never locked the line";

    const plxtest::RunResult r = plxtest::run_in(d, {"-l", alias, "-b", "9600", "-s", "f.txt"});
    // The message must use the name the user gave, the alias, although the lock is under the
    // device's name.
    EXPECT_NE(r.out.find(alias + ": in use by process "), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 2) << "the line could not be had";
    // Checked before holder.get(), because the first program takes its lock away when it finishes.
    EXPECT_TRUE(plxtest::file_exists(lock)) << "the holder's lock was removed";
    const plxtest::RunResult hr = holder.get();
    EXPECT_NE(hr.out.find("<HELD>"), std::string::npos) << hr.out;
}

}  // namespace
