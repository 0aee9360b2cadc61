// Faults in the middle of a transfer between two programs on the line
// simulator: the line goes away, one side is killed outright, the disk
// fills, a source cannot be read, a stop signal arrives; and the stop
// signals in connect mode.  Whatever happens, each side that lives says so
// within a stated time and fails (success 0), no partial file stands under
// the received file's name, and each side that exits removes its lock and
// closes its logs with their last lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "system/files.h"
#include "tests/harness/pty.h"
#include "tests/transfer.h"

using namespace plxtest;
namespace fs = std::filesystem;

namespace {

constexpr auto bound = std::chrono::seconds(20);  // for a side to notice and say so

std::string lastline(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const auto nl = s.find_last_of('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

std::string lockof(const std::string &dir, const std::string &dev) {
    return dir + "/LCK.." + dev.substr(dev.rfind('/') + 1);
}

// The commands of one side: both logs, the line, waits short enough that
// a silent peer is given up in about eight seconds (2 s, 3 retries), and
// the dots display, which the signals are timed by.
// The speed, when given, is the simulator's rate, so that a sender keeps
// no more in flight than the line carries in a second.
std::string setup(const std::string &tty, const std::string &eol,
                  const std::string &speed = "115200") {
    return "log transactions" + eol + "log debugging" + eol + "set line " + tty + eol +
           "set speed " + speed + eol + "set file type binary" + eol + "set receive timeout 2" +
           eol + "set send timeout 2" + eol + "set retry 3" + eol + "set transfer display dots" +
           eol;
}
const std::string tail = "if failure echo <FAILURE>\nif success echo <SUCCESS>\n";

// The temporaries a receive left in dir.
std::vector<std::string> temporaries(const std::string &dir) {
    std::vector<std::string> t;
    for (const auto &e : fs::directory_iterator(dir))
        if (plx::ztmpname(e.path().filename().c_str())) t.push_back(e.path().filename());
    return t;
}

// A side that ended in order: its lock gone, its logs closed.
void closedinorder(const std::string &dir, const std::string &tty, const RunResult &r) {
    EXPECT_FALSE(r.timed_out) << r.out;
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << r.out;
    EXPECT_FALSE(file_exists(lockof(dir, tty))) << r.out;
    EXPECT_EQ(lastline(read_file(dir + "/debug.log")), "Debug Log Closed");
    EXPECT_EQ(lastline(read_file(dir + "/transact.log")), "Transaction Log Closed");
}

// Runs `act` once the receiver in dir has its file open (its temporary
// shows), and a moment later, so that data are flowing.
class Midway {
  public:
    Midway(std::string dir, std::function<void()> act)
        : dir_(std::move(dir)), act_(std::move(act)), t_([this] {
              const auto end = Clock::now() + std::chrono::seconds(60);
              while (!stop_ && Clock::now() < end) {
                  if (!temporaries(dir_).empty()) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                      act_();
                      done_ = true;
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~Midway() {
        stop_ = true;
        t_.join();
    }
    bool done() const { return done_; }

  private:
    std::string dir_;
    std::function<void()> act_;
    std::atomic<bool> stop_{false}, done_{false};
    std::thread t_;
};

}  // namespace

// The line goes away under both sides (the simulator, holding both pty
// masters, ends): each notices at its next read, says the line was lost
// and fails; the receiver drops its partial file.
TEST(Faults, LineVanishesMidTransfer) {
    const std::string body = random_bytes(40000, 41);
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {"--rate", "9600"});  // over 40 s for the whole file
    ASSERT_TRUE(sim.ok());
    const std::string a = sim.a(), b = sim.b();
    write_file(sd.file("s.bin"), body);
    Side recv{rd.path(), {}, setup(b, "\n") + "receive\n" + tail, ""};
    Side send{sd.path(), {}, setup(a, "\n") + "send s.bin\n" + tail, ""};
    Clock::time_point cut;
    Midway m(rd.path(), [&] {
        cut = Clock::now();
        sim.stop();
    });
    auto [r, s] = pair(recv, send, 60000);
    const auto ended = Clock::now();
    ASSERT_TRUE(m.done()) << r.out;
    EXPECT_LT(ended - cut, bound);
    for (const RunResult *x : {&r, &s}) {
        EXPECT_NE(x->out.find("Line lost"), std::string::npos) << x->out;
        EXPECT_NE(x->out.find("<FAILURE>"), std::string::npos) << x->out;
    }
    closedinorder(rd.path(), b, r);
    closedinorder(sd.path(), a, s);
    EXPECT_FALSE(file_exists(rd.file("s.bin")));
    EXPECT_TRUE(temporaries(rd.path()).empty());
}

// One side killed outright (no handler runs): the other gives up at its
// retry limit and fails, and discards what it had received.  A killed
// receiver leaves only its temporary, never a partial file under the name.
TEST(Faults, PeerKilledMidTransfer) {
    const std::string body = random_bytes(40000, 43);
    for (const bool sender : {true, false}) {
        SCOPED_TRACE(sender ? "the sender killed" : "the receiver killed");
        TempDir ld, sd, rd;
        Linesim sim(ld.path(), {"--rate", "9600"});
        ASSERT_TRUE(sim.ok());
        write_file(sd.file("s.bin"), body);
        Side recv{rd.path(), {}, setup(sim.b(), "\n", "9600") + "receive\n" + tail, ""};
        Side send{sd.path(), {}, setup(sim.a(), "\n", "9600") + "send s.bin\n" + tail, ""};
        Side &cut = sender ? send : recv;
        const std::string cutline = sender ? sim.a() : sim.b();
        cut.input = setup(cutline, "\r", "9600") + (sender ? "send s.bin\r" : "receive\r");
        cut.pty = true;
        cut.wait_for = "Pellux>";
        cut.signal = SIGKILL;
        cut.signal_after = "...";  // a dot for every fourth data packet
        auto [r, s] = pair(recv, send, 60000);
        const RunResult &cr = sender ? s : r, &pr = sender ? r : s;
        EXPECT_TRUE(cr.signalled && !cr.exited && cr.signal == SIGKILL) << cr.out;
        EXPECT_LT(pr.ended_at - cr.signalled_at, bound) << pr.out;
        closedinorder(sender ? rd.path() : sd.path(), sender ? sim.b() : sim.a(), pr);
        EXPECT_NE(pr.out.find("<FAILURE>"), std::string::npos) << pr.out;
        EXPECT_FALSE(file_exists(rd.file("s.bin")));
        // The killed receiver's temporary is the only trace, and is marked.
        EXPECT_EQ(temporaries(rd.path()).size(), sender ? 0u : 1u);
    }
}

// SIGTERM or SIGHUP to either side during a transfer: it says so, tells
// the peer, and ends in order; the peer fails with the reason.  An
// incomplete file goes, unless the receiver keeps incomplete files: then
// what arrived stands under its name.
TEST(Faults, StopSignalDuringATransfer) {
    const std::string body = random_bytes(40000, 47);
    // clang-format off
    const struct { int sig; const char *text; bool sender; bool keep; } cases[] = {
        {SIGTERM, "Transfer stopped by SIGTERM", true,  false},
        {SIGHUP,  "Transfer stopped by SIGHUP",  true,  false},
        {SIGTERM, "Transfer stopped by SIGTERM", false, false},
        {SIGHUP,  "Transfer stopped by SIGHUP",  false, true},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.sender ? " at the sender" : " at the receiver") +
                     (c.keep ? ", incomplete files kept" : ""));
        TempDir ld, sd, rd;
        Linesim sim(ld.path(), {"--rate", "9600"});
        ASSERT_TRUE(sim.ok());
        write_file(sd.file("s.bin"), body);
        const std::string keep = c.keep ? "set incomplete keep\n" : "";
        Side recv{rd.path(), {}, setup(sim.b(), "\n", "9600") + keep + "receive\n" + tail, ""};
        Side send{sd.path(), {}, setup(sim.a(), "\n", "9600") + "send s.bin\n" + tail, ""};
        Side &cut = c.sender ? send : recv;
        const std::string cutline = c.sender ? sim.a() : sim.b();
        cut.input = setup(cutline, "\r", "9600") + (c.keep ? "set incomplete keep\r" : "") +
                    (c.sender ? "send s.bin\r" : "receive\r");
        cut.pty = true;
        cut.wait_for = "Pellux>";
        cut.signal = c.sig;
        cut.signal_after = "...";
        auto [r, s] = pair(recv, send, 60000);
        const RunResult &cr = c.sender ? s : r, &pr = c.sender ? r : s;
        EXPECT_TRUE(cr.signalled) << cr.out;
        EXPECT_LT(cr.ended_at - cr.signalled_at, bound) << cr.out;
        EXPECT_LT(pr.ended_at - cr.signalled_at, bound) << pr.out;
        EXPECT_EQ(cr.status, 0) << cr.out;
        EXPECT_NE(cr.out.find(c.text), std::string::npos) << cr.out;
        EXPECT_NE(read_file(cut.dir + "/debug.log").find("sigstop() caught signal="),
                  std::string::npos);
        closedinorder(cut.dir, cutline, cr);
        closedinorder(c.sender ? rd.path() : sd.path(), c.sender ? sim.b() : sim.a(), pr);
        EXPECT_NE(pr.out.find(c.text), std::string::npos) << pr.out;
        EXPECT_NE(pr.out.find("<FAILURE>"), std::string::npos) << pr.out;
        EXPECT_TRUE(temporaries(rd.path()).empty());
        if (c.keep) {
            const std::string got = read_file(rd.file("s.bin"));
            EXPECT_GT(got.size(), 0u);
            EXPECT_LT(got.size(), body.size());
            EXPECT_EQ(got, body.substr(0, got.size()));
        } else {
            EXPECT_FALSE(file_exists(rd.file("s.bin")));
        }
    }
}

// The receiver's disk fills (a small tmpfs, which only root can mount): a
// file announced larger than the free space is refused at its attributes;
// one sent without them fills the disk and is discarded.  Either way both
// sides fail and nothing is left on that disk.
TEST(Faults, ReceiversDiskFills) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string body = random_bytes(600000, 53);
    for (const bool attributes : {true, false}) {
        SCOPED_TRACE(attributes ? "size announced" : "no attributes");
        TempDir ld, sd, rd;
        const std::string disk = rd.file("disk");
        fs::create_directory(disk);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        Linesim sim(ld.path(), {});
        ASSERT_TRUE(sim.ok());
        write_file(sd.file("s.bin"), body);
        const std::string attr = attributes ? "" : "set attributes off\n";
        Side recv{rd.path(), {}, setup(sim.b(), "\n") + "cd disk\nreceive\n" + tail, ""};
        Side send{sd.path(), {}, setup(sim.a(), "\n") + attr + "send s.bin\n" + tail, ""};
        const auto start = Clock::now();
        auto [r, s] = pair(recv, send, 60000);
        EXPECT_LT(Clock::now() - start, bound);
        for (const RunResult *x : {&r, &s})
            EXPECT_NE(x->out.find("<FAILURE>"), std::string::npos) << x->out;
        closedinorder(rd.path(), sim.b(), r);
        closedinorder(sd.path(), sim.a(), s);
        EXPECT_TRUE(fs::is_empty(disk)) << r.out;
        ::umount2(disk.c_str(), MNT_DETACH);
    }
}

// A batch with a file the sender may not read: that one is skipped with a
// word saying which, the others arrive intact, and the batch counts as
// failed at the sender.  Root reads every file, so as root the
// sender runs as nobody.
TEST(Faults, UnreadableSourceInABatch) {
    const bool root = ::geteuid() == 0;
    if (root && !file_exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "root needs setpriv to drop to nobody";
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {});
    ASSERT_TRUE(sim.ok());
    const std::string one = random_bytes(5000, 59), three = random_bytes(7000, 61);
    write_file(sd.file("a1.bin"), one);
    write_file(sd.file("a2.bin"), "secret");
    write_file(sd.file("a3.bin"), three);
    ::chmod(sd.file("a2.bin").c_str(), 0);
    Side recv{rd.path(), {}, setup(sim.b(), "\n") + "receive\n" + tail, ""};
    Side send{sd.path(), {}, setup(sim.a(), "\n") + "send a*.bin\n" + tail, ""};
    if (root) {
        // nobody must reach its directory, its line and its lock directory.
        ::chmod(sd.path().c_str(), 0777);
        for (const std::string f : {"a1.bin", "a3.bin"}) ::chmod(sd.file(f).c_str(), 0644);
        ::chmod(fs::canonical(sim.a()).c_str(), 0666);
        send.program = "/usr/bin/setpriv";
        send.args = {"--reuid=65534", "--regid=65534", "--clear-groups", PELLUX_BIN};
    }
    const auto start = Clock::now();
    auto [r, s] = pair(recv, send, 60000);
    EXPECT_LT(Clock::now() - start, bound);
    EXPECT_NE(s.out.find("a2.bin"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("<FAILURE>"), std::string::npos) << s.out;
    EXPECT_EQ(read_file(rd.file("a1.bin")), one);
    EXPECT_EQ(read_file(rd.file("a3.bin")), three);
    EXPECT_FALSE(file_exists(rd.file("a2.bin")));
    EXPECT_TRUE(temporaries(rd.path()).empty());
    closedinorder(rd.path(), sim.b(), r);
    closedinorder(sd.path(), sim.a(), s);
}

// A signal in connect mode ends the program in order: the user's terminal
// leaves the alternate screen and the application keypad, the lock goes
// and the logs are closed.
TEST(Faults, SignalInConnectMode) {
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir d;
        plx::harness::PtyPair line;
        ASSERT_TRUE(line.ok());
        RunOptions o = in_dir(d);
        o.args = {"-l", line.slave_path(), "-b", "9600"};
        o.input = "log transactions\rlog debugging\rconnect\r";
        o.wait_for = "Pellux>";
        o.signal = sig;
        o.signal_after = "Pellux VT102";  // the status line is up
        const auto start = Clock::now();
        const RunResult r = run_pty(o);
        EXPECT_LT(Clock::now() - start, bound);
        EXPECT_TRUE(r.signalled) << r.out;
        EXPECT_TRUE(r.exited && r.status == 0) << r.out;
        const std::size_t in = r.out.rfind("\x1b[?1049h");
        ASSERT_NE(in, std::string::npos) << r.out;
        const std::string after = r.out.substr(in);
        EXPECT_NE(after.find("\x1b>"), std::string::npos) << after;
        EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos) << after;
        EXPECT_FALSE(file_exists(lockof(d.path(), line.slave_path())));
        EXPECT_EQ(lastline(read_file(d.file("debug.log"))), "Debug Log Closed");
        EXPECT_EQ(lastline(read_file(d.file("transact.log"))), "Transaction Log Closed");
    }
}
