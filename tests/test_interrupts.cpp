// Signals end the program through its orderly exit: SIGINT and the stop
// signals during a TAKE file, SIGINT during a transfer in either role,
// whether the program holds a raw terminal (Ctrl-C is then a key, so the
// signal comes from kill) or reads piped commands.  What it leaves behind:
// no lock file, the logs closed with their last lines, exit status 0.  And
// Ctrl-C as that key during a transfer: a cancel, then the orderly exit.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/harness/pty.h"
#include "tests/test_protocol_peer.h"
#include "tests/transfer.h"

using namespace plxtest;

namespace {

std::string lastline(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const auto nl = s.find_last_of('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

// The lock file of a line whose lock directory is dir.
std::string lockof(const std::string &dir, const std::string &dev) {
    return dir + "/LCK.." + dev.substr(dev.rfind('/') + 1);
}

// Watches for a file while a run goes on, so that its absence afterwards
// means it was removed, not that it never was.
class Seen {
  public:
    explicit Seen(std::string path)
        : path_(std::move(path)), t_([this] {
              while (!stop_ && !seen_) {
                  if (file_exists(path_))
                      seen_ = true;
                  else
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~Seen() {
        stop_ = true;
        t_.join();
    }
    bool seen() const { return seen_; }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
    std::atomic<bool> stop_{false}, seen_{false};
    std::thread t_;
};

// The orderly exit: status 0, the handler's debug entry, both logs closed.
void leftbehind(const std::string &dir, const RunResult &r, const std::string &handler) {
    EXPECT_TRUE(r.signalled) << r.out;
    EXPECT_FALSE(r.timed_out) << r.out;
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string dbg = read_file(dir + "/debug.log");
    EXPECT_NE(dbg.find(handler + " caught signal="), std::string::npos) << dbg;
    EXPECT_EQ(lastline(dbg), "Debug Log Closed");
    EXPECT_EQ(lastline(read_file(dir + "/transact.log")), "Transaction Log Closed");
}

}  // namespace

TEST(Interrupts, TakeFileEndsThroughTheOrderlyExit) {
    const struct {
        const char *name;
        bool pty;  // a raw terminal; else piped commands
        int sig;
        const char *wait;  // the command the signal comes in
        const char *handler;
    } cases[] = {
        {"SIGINT at a raw terminal, in PAUSE", true, SIGINT, "pause 30", "trap()"},
        {"SIGINT with piped commands, in PAUSE", false, SIGINT, "pause 30", "trap()"},
        {"SIGTERM at a raw terminal, in PAUSE", true, SIGTERM, "pause 30", "stptrap()"},
        {"SIGHUP with piped commands, in PAUSE", false, SIGHUP, "pause 30", "stptrap()"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        plx::harness::PtyPair line;
        ASSERT_TRUE(line.ok());
        // The listing shows the lock while the line is open.
        write_file(d.file("t.cmd"), std::string("log transactions\nlog debugging\nset line ") +
                                        line.slave_path() + "\ndirectory LCK..*\necho <STARTED>\n" +
                                        c.wait + "\necho <AFTER>\n");
        const std::string lock = lockof(d.path(), line.slave_path());
        RunOptions o = in_dir(d);
        o.input = c.pty ? "take t.cmd\r" : "take t.cmd\n";
        o.wait_for = "Pellux>";
        o.signal = c.sig;
        o.signal_after = "<STARTED>";
        const auto start = Clock::now();
        const RunResult r = c.pty ? run_pty(o) : run(o);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(15)) << "the wait ran its course";
        leftbehind(d.path(), r, c.handler);
        EXPECT_EQ(r.out.find("<AFTER>"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("^C...") != std::string::npos, c.sig == SIGINT) << r.out;
        EXPECT_NE(r.out.find(lock.substr(lock.rfind('/') + 1)), std::string::npos) << r.out;
        EXPECT_FALSE(file_exists(lock));
    }
}

// The interrupted side tells the peer before it goes; neither keeps the
// partial file.
TEST(Interrupts, TransferEndsAndThePeerIsTold) {
    const std::string body = random_bytes(40000, 31);
    for (const bool sender : {true, false}) {
        SCOPED_TRACE(sender ? "the sender interrupted" : "the receiver interrupted");
        TempDir ld, sd, rd;
        Linesim sim(ld.path(), {"--rate", "9600"});  // over 40 s for the whole file
        ASSERT_TRUE(sim.ok());
        write_file(sd.file("s.bin"), body);
        auto setup = [](const std::string &tty, const std::string &eol) {
            // Short packets, for the dots the signal waits for.
            return "set line " + tty + eol + "set speed 115200" + eol + "set file type binary" +
                   eol + "set extension buffers off" + eol;
        };
        const std::string tail = "if failure echo <FAILURE>\nif success echo <SUCCESS>\n";
        Side recv{rd.path(), {}, setup(sim.b(), "\n") + "receive\n" + tail, ""};
        Side send{sd.path(), {}, setup(sim.a(), "\n") + "send s.bin\n" + tail, ""};
        Side &cut = sender ? send : recv;
        const std::string cutline = sender ? sim.a() : sim.b();
        cut.input = "log transactions\rlog debugging\r" + setup(cutline, "\r") +
                    (sender ? "send s.bin\r" : "receive\r");
        cut.pty = true;
        cut.wait_for = "Pellux>";
        cut.signal = SIGINT;
        cut.signal_after = "K/39K";  // a kilobyte of data on the progress line
        Seen lock(lockof(cut.dir, cutline));
        auto [r, s] = pair(recv, send, 40000);
        const RunResult &cr = sender ? s : r, &pr = sender ? r : s;
        leftbehind(cut.dir, cr, "sigint()");
        EXPECT_TRUE(lock.seen());
        EXPECT_FALSE(file_exists(lock.path()));
        EXPECT_FALSE(pr.timed_out) << pr.out;
        EXPECT_NE(pr.out.find("User typed ^C"), std::string::npos) << pr.out;
        EXPECT_NE(pr.out.find("<FAILURE>"), std::string::npos) << pr.out;
        EXPECT_FALSE(file_exists(rd.file("s.bin")));
    }
}

// At a raw terminal Ctrl-C is a key: during a transfer it cancels the batch,
// and a second one while that cancel is still going on ends the program in
// order, the peer told.
TEST(Interrupts, CtrlCKeyCancelsATransfer) {
    const std::string body = random_bytes(40000, 37);
    const struct {
        const char *name;
        bool sender;       // the side that gets the keys
        const char *keys;  // typed once its data packets show
        bool exits;
    } cases[] = {
        {"Ctrl-C at the sender cancels the batch", true, "\x03", false},
        {"Ctrl-C twice at the receiver ends the program", false, "\x03\x03", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir ld, sd, rd;
        Linesim sim(ld.path(), {"--rate", "9600"});  // over 40 s for the whole file
        ASSERT_TRUE(sim.ok());
        write_file(sd.file("s.bin"), body);
        auto setup = [](const std::string &tty) {
            // Short packets, for the dots the keys wait for.
            return "set line " + tty +
                   "\nset speed 115200\nset file type binary\nset extension buffers off\n";
        };
        const std::string tail = "if failure echo <FAILURE>\nif success echo <SUCCESS>\n";
        Side recv{rd.path(), {}, setup(sim.b()) + "receive\n" + tail, ""};
        Side send{sd.path(), {}, setup(sim.a()) + "send s.bin\n" + tail, ""};
        Side &cut = c.sender ? send : recv;
        // Its commands come from an init file; its terminal types only the keys.
        write_file(cut.dir + "/t.ini",
                   "log transactions\nlog debugging\n" + *cut.input + "echo <AFTER>\nexit\n");
        cut.args = {"-y", cut.dir + "/t.ini"};
        cut.input = c.keys;
        cut.pty = true;
        cut.wait_for = "K/39K";  // a kilobyte of data on the progress line
        const auto start = Clock::now();
        auto [r, s] = pair(recv, send, 40000);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "the transfer ran its course";
        const RunResult &cr = c.sender ? s : r, &pr = c.sender ? r : s;
        EXPECT_FALSE(cr.timed_out) << cr.out;
        EXPECT_TRUE(cr.exited && cr.status == 0) << cr.out;
        EXPECT_NE(cr.out.find("^C - Cancelling Batch"), std::string::npos) << cr.out;
        EXPECT_FALSE(pr.timed_out) << pr.out;
        EXPECT_FALSE(file_exists(rd.file("s.bin")));
        if (c.exits) {
            EXPECT_NE(cr.out.find("^C - Exiting"), std::string::npos) << cr.out;
            EXPECT_EQ(cr.out.find("<AFTER>"), std::string::npos) << cr.out;
            EXPECT_NE(pr.out.find("User typed ^C"), std::string::npos) << pr.out;
            EXPECT_NE(pr.out.find("<FAILURE>"), std::string::npos) << pr.out;
            EXPECT_EQ(lastline(read_file(cut.dir + "/transact.log")), "Transaction Log Closed");
        } else {
            // Back in its commands, the transfer failed.
            EXPECT_NE(cr.out.find("<FAILURE>"), std::string::npos) << cr.out;
            EXPECT_NE(cr.out.find("<AFTER>"), std::string::npos) << cr.out;
        }
    }
}

// With one window slot a peer discards what waits on its line each time it
// takes a packet: an error packet sent before the peer has answered the
// last one can be discarded with it.  A scripted peer holds its answer
// back: no error packet may come until it answers, and then one must.
TEST(Interrupts, ErrorPacketWaitsForThePeersAnswer) {
    for (const bool sender : {true, false}) {
        SCOPED_TRACE(sender ? "the sender interrupted" : "the receiver interrupted");
        TempDir d;
        plx::harness::PtyPair pty;
        ASSERT_TRUE(pty.ok());
        peer::Line far(pty);
        write_file(d.file("s.bin"), random_bytes(4000, 41));
        std::vector<std::string> args{PELLUX_BIN, "-l", pty.slave_path(), "-b", "115200", "-i"};
        for (const char *a :
             sender ? std::vector<const char *>{"-s", "s.bin"} : std::vector<const char *>{"-r"})
            args.push_back(a);
        std::vector<std::string> env;
        for (const auto &[k, v] : clean_env(d.path())) env.push_back(k + "=" + v.value_or(""));
        std::vector<char *> argv, envp;
        for (auto &a : args) argv.push_back(a.data());
        for (auto &e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const std::string out = d.file("out");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        const std::string cwd = d.path();
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        struct Child {
            pid_t pid = -1;
            ~Child() {
                if (pid > 0) reap(pid, 0);  // a failed assertion leaves nothing running
            }
        } child;
        ASSERT_EQ(posix_spawn(&child.pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);

        // Up to the point where the peer owes an answer: to the third data
        // packet it has been sent, or for the one after the second it has
        // acknowledged.
        int owed = -1;
        if (sender) {
            int data = 0;
            for (peer::Pkt k; owed < 0 && (k = far.next(1, 10000)).type;) {
                if (k.type == 'D' && ++data == 3)
                    owed = k.seq;
                else
                    far.send('Y', k.seq, k.type == 'S' ? peer::Params{}.str() : "");
            }
        } else {
            const char *const script[][2] = {
                {"S", nullptr}, {"F", "S.BIN"}, {"D", "first"}, {"D", "second"}};
            for (int n = 0; n < 4; n++) {
                const char t = script[n][0][0];
                // Sent again while unanswered: the line is flushed as it is opened.
                peer::Pkt y;
                for (int i = 0; i < 10 && !(y.type == 'Y' && y.seq == n); i++) {
                    far.send(t, n, t == 'S' ? peer::Params{}.str() : peer::enc(script[n][1]));
                    y = far.next_not('N', 1, 1000);
                }
                ASSERT_TRUE(y.type == 'Y' && y.seq == n) << y.raw << "\n" << read_file(out);
            }
            owed = 4;
        }
        ASSERT_GE(owed, 0) << read_file(out);
        ::kill(child.pid, SIGINT);
        const peer::Pkt early = far.next(1, 1000);
        EXPECT_EQ(early.type, 0) << "before the answer: " << early.raw;
        if (sender)
            far.send('Y', owed, "");
        else
            far.send('D', owed, peer::enc("third"));
        const peer::Pkt e = far.next_not('Y', 1, 5000);
        EXPECT_EQ(e.type, 'E') << e.raw;
        EXPECT_EQ(e.data, "User typed ^C");
        EXPECT_EQ(reap(child.pid, 10000), 4) << read_file(out);
        child.pid = -1;
    }
}
