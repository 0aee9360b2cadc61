// Server mode end to end: a server pellux on one end of the line simulator,
// a client pellux driven by a command file on the other.  Every client
// transaction costs about three seconds of the protocol's own pauses, so
// each test asks for only the few services it is about.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/charset.h"
#include "protocol/engine.h"
#include "tests/transfer.h"

using namespace plxtest;

namespace {

int count(const std::string &s, const std::string &what) {
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) n++;
    return n;
}

bool has(const std::string &s, const std::string &what) {
    return s.find(what) != std::string::npos;
}

// A pellux the test starts and ends itself: a server that may never stop
// on its own.  Its output goes to dir/.out.
class Proc {
  public:
    Proc(const std::string &dir, const std::vector<std::string> &args, const std::string &input)
        : dir_(dir) {
        write_file(dir + "/.in", input);
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ != 0) return;
        ::setsid();
        const int in = ::open((dir + "/.in").c_str(), O_RDONLY);
        const int out = ::open((dir + "/.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || ::chdir(dir.c_str()) != 0) ::_exit(100);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        for (const auto &[k, v] : clean_env(dir)) {
            if (v)
                ::setenv(k.c_str(), v->c_str(), 1);
            else
                ::unsetenv(k.c_str());
        }
        std::vector<std::string> all{PELLUX_BIN};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(101);
    }
    ~Proc() { wait(0); }
    Proc(const Proc &) = delete;
    Proc &operator=(const Proc &) = delete;

    // Exit status, or -1 when it was still running after ms and was killed.
    int wait(int ms) {
        if (pid_ <= 0) return status_;
        status_ = reap(pid_, ms);
        ::kill(-pid_, SIGKILL);  // any command it left running
        pid_ = -1;
        return status_;
    }
    std::string out() const { return read_file(dir_ + "/.out"); }

  private:
    std::string dir_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// The line simulator, a server directory and a client directory.
struct Rig {
    TempDir ld, sd, cd;
    Linesim sim{ld.path(), {}};
    std::unique_ptr<Proc> server;

    std::vector<std::string> line(const std::string &tty, std::vector<std::string> more) const {
        std::vector<std::string> a{"-l", tty, "-b", "115200"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    // The server: options after the line, and its command input.
    void serve(std::vector<std::string> opts, const std::string &input = "") {
        server = std::make_unique<Proc>(sd.path(), line(sim.a(), std::move(opts)), input);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    RunResult client(const std::string &cmds, std::vector<std::string> opts = {},
                     int timeout_ms = 90000) const {
        RunOptions o;
        o.args = line(sim.b(), std::move(opts));
        o.cwd = cd.path();
        o.env = clean_env(cd.path());
        o.input = cmds;
        o.timeout_ms = timeout_ms;
        return run(o);
    }
};

std::string nth_block(const std::string &s, const std::string &head, int n) {
    size_t p = std::string::npos;
    for (int i = 0; i <= n; i++) {
        p = s.find(head, p == std::string::npos ? 0 : p + 1);
        if (p == std::string::npos) return "";
    }
    const size_t e = s.find(head, p + 1);
    return s.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

// --- Files both ways, with the client's logs and statistics ---

TEST(Server, GetAndSendRecordedThenFinishEndsTheServer) {
    Rig r;
    ASSERT_TRUE(r.sim.ok());
    const std::string one = random_bytes(5000, 1), a = random_bytes(20000, 2),
                      up = random_bytes(7000, 3);
    write_file(r.sd.file("one.bin"), one);
    write_file(r.sd.file("a.dat"), a);
    write_file(r.sd.file("b.dat"), "bee");
    write_file(r.sd.file("other.txt"), "not asked for");
    write_file(r.cd.file("up.bin"), up);
    r.serve({"-i", "-x"});
    const RunResult c =
        r.client("set extension buffers off\n"  // packets of 90, as counted below
                 "set file type binary\nlog transactions t.log\nlog packets p.log\n"
                 "get one.bin\nclose packets\nstatistics\nremote help\nget *.dat\nstatistics\n"
                 "send up.bin\n"
                 "close transactions\nfinish\n");
    ASSERT_FALSE(c.timed_out) << c.out;
    // With -x the server's caller is the program's start-up, which ends.
    EXPECT_EQ(r.server->wait(15000), 0);
    const std::string so = r.server->out();
    EXPECT_TRUE(has(so, "Pellux server done")) << so;

    EXPECT_TRUE(read_file(r.cd.file("one.bin")) == one);
    // The help text went as text; the binary server sends binary again.
    EXPECT_TRUE(has(c.out, "Pellux Server REMOTE Commands:")) << c.out;
    EXPECT_TRUE(read_file(r.cd.file("a.dat")) == a);
    EXPECT_EQ(read_file(r.cd.file("b.dat")), "bee");
    EXPECT_FALSE(file_exists(r.cd.file("other.txt")));
    EXPECT_TRUE(read_file(r.sd.file("up.bin")) == up);

    // STATISTICS shows the transaction just ended, not a running total; its
    // packet counts are the packets the packet log saw.
    const std::string st1 = nth_block(c.out, "Most recent transaction", 0);
    const std::string st2 = nth_block(c.out, "Most recent transaction", 1);
    EXPECT_TRUE(has(st1, " files: 1\n")) << st1;
    EXPECT_TRUE(has(st1, " total file characters  : 5000\n")) << st1;
    EXPECT_TRUE(has(st2, " files: 2\n")) << st2;
    EXPECT_TRUE(has(st2, " total file characters  : 20003\n")) << st2;
    EXPECT_TRUE(has(st1, " damaged packets rec'd  : 0\n")) << st1;
    const std::string pl = read_file(r.cd.file("p.log"));
    int sent = 0, got = 0;
    for (size_t p = 0; p < pl.size();) {
        const size_t e = pl.find('\n', p);
        const std::string l = pl.substr(p, e - p);
        sent += l.rfind("s-", 0) == 0;
        got += l.rfind("r-", 0) == 0;
        p = e == std::string::npos ? pl.size() : e + 1;
    }
    EXPECT_GT(sent, 50);  // 5000 bytes in packets of at most 90
    EXPECT_TRUE(has(st1, " packets sent           : " + std::to_string(sent) + "\n")) << st1 << pl;
    EXPECT_TRUE(has(st1, " packets received       : " + std::to_string(got) + "\n")) << st1;
    EXPECT_TRUE(has(pl, "r-00-")) << "the server's first answer is missing";

    const std::string tl = read_file(r.cd.file("t.log"));
    for (const char *l :
         {"Transaction Log: Pellux", "Receiving ONE.BIN\n", " as one.bin\n", " mode: binary\n",
          " end of file\n", "  file characters        : 5000\n", "Receiving A.DAT\n",
          "Receiving B.DAT\n", "  file characters        : 3\n", " files: 2\n",
          " total file characters   : 20003\n", "Sending up.bin\n", " as UP.BIN\n",
          " stored as up.bin\n", "  file characters        : 7000\n", "End of transaction"})
        EXPECT_TRUE(has(tl, l)) << l << "\n---\n" << tl;
    EXPECT_EQ(count(tl, "Transaction begins"), 4) << tl;
    EXPECT_FALSE(has(tl, "Discarded")) << tl;
}

// --- Generic commands ---

TEST(Server, DirectoryTypeCwdDeleteThenByeEndsTheProgram) {
    Rig r;
    ASSERT_TRUE(r.sim.ok());
    write_file(r.sd.file("a.txt"), "alpha\n");
    std::filesystem::create_directory(r.sd.file("sub"));
    write_file(r.sd.file("sub/s.txt"), "in sub\n");
    write_file(r.sd.file("sub/t.txt"), "doomed\n");
    r.serve({"-x", "-d"});
    const RunResult c = r.client("remote directory\nremote type a.txt\nremote cwd sub\nsecret\n"
                                 "remote type s.txt\nremote delete t.txt\nbye\n");
    ASSERT_FALSE(c.timed_out) << c.out;
    // BYE ends the server program at once, without the end-of-serving line.
    EXPECT_EQ(r.server->wait(15000), 0);
    const std::string so = r.server->out();
    EXPECT_FALSE(has(so, "Pellux server done")) << so;

    EXPECT_TRUE(has(c.out, " a.txt\n")) << c.out;
    EXPECT_TRUE(has(c.out, " sub\n")) << c.out;
    EXPECT_TRUE(has(c.out, "alpha\n")) << c.out;
    EXPECT_TRUE(has(c.out, std::filesystem::canonical(r.sd.file("sub")).string() + "\n")) << c.out;
    EXPECT_TRUE(has(c.out, "in sub\n")) << c.out;
    EXPECT_FALSE(file_exists(r.sd.file("sub/t.txt")));
    EXPECT_TRUE(file_exists(r.sd.file("sub/s.txt")));
    EXPECT_FALSE(has(c.out, "Can't")) << c.out;
    // The server never shows the CWD password.
    EXPECT_FALSE(has(so, "secret")) << so;
    const std::string dl = read_file(r.sd.file("debug.log"));
    EXPECT_TRUE(has(dl, "rm -- 't.txt'")) << dl;
}

TEST(Server, SpaceWhoAndHelp) {
    Rig r;
    ASSERT_TRUE(r.sim.ok());
    r.serve({"-x"});
    const RunResult c = r.client("remote space\nremote space /\nremote who\nremote help\nfinish\n");
    ASSERT_FALSE(c.timed_out) << c.out;
    EXPECT_EQ(r.server->wait(15000), 0);
    EXPECT_EQ(count(c.out, "Mounted on"), 2) << c.out;
    EXPECT_TRUE(has(c.out, "% /\n")) << c.out;
    EXPECT_TRUE(has(c.out, "Pellux Server REMOTE Commands:\n\n"
                           "GET files  REMOTE CWD [dir]    REMOTE DIRECTORY [files]\n"
                           "SEND files REMOTE SPACE [dir]  REMOTE HOST command\n"
                           "FINISH     REMOTE DELETE files REMOTE TYPE files\n"
                           "BYE        REMOTE HELP\n"))
        << c.out;
    // who may well list nobody here; it must run, not be refused.
    EXPECT_FALSE(has(c.out, "Can't do who command")) << c.out;
    EXPECT_TRUE(has(r.server->out(), "\nwho\n")) << r.server->out();
}

// Host commands run whatever the client asks: a server refuses them until
// it is told otherwise, while the file services stay on.
TEST(Server, HostCommandsRefusedUnlessEnabled) {
    Rig r;
    ASSERT_TRUE(r.sim.ok());
    write_file(r.sd.file("a.txt"), "alpha\n");
    r.serve({"-x"});
    const RunResult c = r.client("remote host touch made\nremote type a.txt\nfinish\n");
    ASSERT_FALSE(c.timed_out) << c.out;
    EXPECT_EQ(r.server->wait(15000), 0);
    EXPECT_TRUE(has(c.out, "REMOTE HOST disabled")) << c.out;
    EXPECT_FALSE(file_exists(r.sd.file("made")));
    EXPECT_TRUE(has(c.out, "alpha\n")) << c.out;
}

// A host command runs through the shell, with no input of its own: the
// server's standard input may be the line.  A REMOTE SET reaches the
// server: it stores a text file raw once told the transfers are binary.
TEST(Server, HostCommandAndRemoteSet) {
    Rig r;
    ASSERT_TRUE(r.sim.ok());
    write_file(r.cd.file("t1.txt"), "a\nb\n");
    write_file(r.cd.file("t2.txt"), "a\nb\n");
    write_file(r.sd.file("pellux.ini"), "enable host\n");
    r.serve({"-x"});
    const RunResult c = r.client("remote host echo $((6*7)) from $(readlink /proc/self/fd/0)\nset "
                                 "attributes off\nsend t1.txt\n"
                                 "remote set file type binary\nsend t2.txt\nfinish\n");
    ASSERT_FALSE(c.timed_out) << c.out;
    EXPECT_EQ(r.server->wait(15000), 0);
    EXPECT_TRUE(has(c.out, "42 from /dev/null\n")) << c.out;
    EXPECT_EQ(read_file(r.sd.file("t1.txt")), "a\nb\n");
    EXPECT_EQ(read_file(r.sd.file("t2.txt")), "a\r\nb\r\n");
}

// What a service or host command writes on its standard error goes to the
// client with its output, and its failure ends the reply with an error, so
// that the client says so and IF FAILURE sees it.  The server's own screen
// shows none of it.
TEST(Server, CommandErrorsAndFailuresReachTheClient) {
    Rig r;
    ASSERT_TRUE(r.sim.ok());
    write_file(r.sd.file("pellux.ini"), "enable host\n");
    write_file(r.sd.file("here.txt"), "here\n");
    r.serve({"-x"});
    const std::string check = "if failure echo <FAILED>\nif success echo <DONE>\n";
    const RunResult c = r.client("remote directory nosuch\n" + check + "remote delete nosuch\n" +
                                 check + "remote host echo out; echo err >&2; exit 3\n" + check +
                                 "remote type here.txt\n" + check + "finish\n");
    ASSERT_FALSE(c.timed_out) << c.out;
    EXPECT_EQ(r.server->wait(15000), 0);
    const std::string so = r.server->out();
    // Each reply in turn: the output, the failure after it, what IF saw.
    size_t at = 0;
    for (const char *step :
         {"ls: cannot access 'nosuch'", "Command failed, exit status 2", "<FAILED>",
          "rm: cannot remove 'nosuch'", "Command failed, exit status 1", "<FAILED>", "out\n",
          "err\n", "Command failed, exit status 3", "<FAILED>", "here\n", "<DONE>"}) {
        const size_t p = c.out.find(step, at);
        ASSERT_NE(p, std::string::npos) << "missing in turn: " << step << "\n" << c.out;
        at = p + std::strlen(step);
    }
    EXPECT_EQ(count(c.out, "Command failed"), 3) << c.out;
    EXPECT_FALSE(has(so, "cannot")) << so;
    EXPECT_FALSE(has(so, "err\n")) << so;
}

// The client's arguments reach the shell as one word: what they say is a
// file name, never more commands, and never an option.
TEST(Server, ArgumentsNeverBecomeCommandsOrOptions) {
    Rig r;
    ASSERT_TRUE(r.sim.ok());
    const std::string odd = "x; touch HACKED";
    write_file(r.sd.file("x"), "plain x\n");
    write_file(r.sd.file(odd), "the odd one\n");
    write_file(r.sd.file("keep.txt"), "kept\n");
    write_file(r.sd.file("-r"), "dash\n");
    write_file(r.sd.file("kr"), "k\n");
    std::filesystem::create_directory(r.sd.file("dr"));
    write_file(r.sd.file("dr/inner"), "inside\n");
    r.serve({"-x"});
    const RunResult c =
        r.client("remote type " + odd + "\nremote directory " + odd +
                 "\nremote type -v keep.txt\nremote delete " + odd + "\nremote delete *r\n");
    ASSERT_FALSE(c.timed_out) << c.out;
    r.server->wait(0);
    EXPECT_FALSE(file_exists(r.sd.file("HACKED")));
    EXPECT_FALSE(file_exists(r.cd.file("HACKED")));
    EXPECT_TRUE(has(c.out, "the odd one\n")) << c.out;
    EXPECT_FALSE(has(c.out, "plain x")) << c.out;
    EXPECT_TRUE(has(c.out, " " + odd + "\n")) << c.out;  // the listing
    EXPECT_FALSE(has(c.out, "keep.txt\n")) << c.out;     // listed nothing else
    EXPECT_FALSE(has(c.out, "kept")) << c.out;           // "-v keep.txt" is one name
    EXPECT_FALSE(file_exists(r.sd.file(odd)));
    EXPECT_TRUE(file_exists(r.sd.file("x")));
    EXPECT_TRUE(file_exists(r.sd.file("keep.txt")));
    // The wildcard still matches, and the file named like an option that it
    // matches does not turn the delete recursive.
    EXPECT_FALSE(file_exists(r.sd.file("-r")));
    EXPECT_FALSE(file_exists(r.sd.file("kr")));
    EXPECT_TRUE(file_exists(r.sd.file("dr/inner")));
}

// --- Permissions ---

struct Refusal {
    const char *command;
    const char *message;
};

void expect_refused(const std::vector<Refusal> &cases) {
    Rig r;
    ASSERT_TRUE(r.sim.ok());
    write_file(r.sd.file("a.txt"), "alpha\n");
    write_file(r.cd.file("b.txt"), "beta\n");
    r.serve({}, "disable all\nserver\n");
    std::string cmds;
    for (const Refusal &c : cases) cmds += std::string(c.command) + "\n";
    const RunResult c = r.client(cmds);
    ASSERT_FALSE(c.timed_out) << c.out;
    for (const Refusal &x : cases) EXPECT_TRUE(has(c.out, x.message)) << x.command << "\n" << c.out;
    EXPECT_EQ(r.server->wait(0), -1) << "the server stopped:\n" << r.server->out();
    EXPECT_TRUE(file_exists(r.sd.file("a.txt")));
    EXPECT_FALSE(file_exists(r.cd.file("a.txt")));
    EXPECT_FALSE(file_exists(r.sd.file("b.txt")));
    EXPECT_FALSE(file_exists(r.sd.file("a.txt.new")));
}

TEST(Server, DisabledFileServicesRefuse) {
    expect_refused({{"remote cwd /\n", "REMOTE CD disabled"},
                    {"remote directory", "REMOTE DIRECTORY disabled"},
                    {"remote delete a.txt", "REMOTE DELETE disabled"},
                    {"remote type a.txt", "REMOTE TYPE disabled"},
                    {"remote space", "REMOTE SPACE disabled"},
                    {"remote who", "REMOTE WHO disabled"}});
}

TEST(Server, DisabledTransfersCommandsAndEndsRefuse) {
    expect_refused({{"remote set file type binary", "REMOTE SET disabled"},
                    {"remote host touch a.txt.new", "REMOTE HOST disabled"},
                    {"get a.txt", "GET disabled"},
                    {"send b.txt", "SEND disabled"},
                    {"finish", "FINISH disabled"},
                    {"bye", "BYE disabled"}});
}

// --- The command-line actions against a server started by the SERVER
// --- command, which returns to the command loop after FINISH ---

TEST(Server, CommandLineGetAndFinish) {
    Rig r;
    ASSERT_TRUE(r.sim.ok());
    const std::string one = random_bytes(3000, 4);
    write_file(r.sd.file("one.bin"), one);
    r.serve({"-i"}, "server\necho back at the prompt\n");
    const RunResult g = r.client("", {"-i", "-g", "one.bin"}, 30000);
    const RunResult f = r.client("", {"-f"}, 30000);
    ASSERT_FALSE(g.timed_out || f.timed_out) << g.out << f.out;
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(f.status, 0);
    EXPECT_TRUE(read_file(r.cd.file("one.bin")) == one);
    EXPECT_EQ(r.server->wait(10000), 0);
    const std::string so = r.server->out();
    const size_t done = so.find("Pellux server done"), back = so.find("back at the prompt");
    ASSERT_NE(done, std::string::npos) << so;
    ASSERT_NE(back, std::string::npos) << so;
    EXPECT_LT(done, back) << so;
}

// A request the server refuses fails the command-line action that made it.
TEST(Server, CommandLineRequestsRefusedExitFailed) {
    Rig r;
    ASSERT_TRUE(r.sim.ok());
    write_file(r.sd.file("a.txt"), "alpha\n");
    r.serve({}, "disable all\nserver\n");
    const RunResult g = r.client("", {"-g", "a.txt"}, 30000);
    const RunResult f = r.client("", {"-f"}, 30000);
    ASSERT_FALSE(g.timed_out || f.timed_out) << g.out << f.out;
    EXPECT_TRUE(has(g.out, "GET disabled")) << g.out;
    EXPECT_EQ(g.status, 3) << g.out;
    EXPECT_TRUE(has(f.out, "FINISH disabled")) << f.out;
    EXPECT_EQ(f.status, 3) << f.out;
    EXPECT_FALSE(file_exists(r.cd.file("a.txt")));
    EXPECT_EQ(r.server->wait(0), -1) << "the server stopped:\n" << r.server->out();
}

// --- REMOTE SET on the server side, value by value ---

// Calls remset with the G packet's fields for parameter n and value v.
int remset_of(const std::string &n, const std::string &v) {
    std::string f(1, static_cast<char>(32 + n.size()));
    f += n;
    if (!v.empty()) f += std::string(1, static_cast<char>(32 + v.size())) + v;
    static char buf[200];
    std::snprintf(buf, sizeof buf, "%s", f.c_str());
    buf[f.size() + 1] = '\0';
    return plx::remset(buf);
}

TEST(RemoteSet, AcceptsRefusesAndLimits) {
    using namespace plx;
    struct Case {
        const char *n, *v;
        int ok;
        int16 *var;
        int16 before, after;  // the variable around the call
        int16 wslots;         // wslotsr during the call
    };
    const Case cases[] = {
        {"302", "2", 0, &warn, 0, 0, 1},
        {"302", "0", 1, &warn, 0, 1, 1},
        {"302", "1", 1, &warn, 1, 0, 1},
        {"406", "0", 1, &wslotsr, 4, 1, 4},
        {"406", "32", 0, &wslotsr, 4, 4, 4},
        {"406", "31", 1, &wslotsr, 1, 31, 1},
        {"401", "1000", 1, &urpsiz, 90, 751, 4},
        {"401", "5000", 1, &urpsiz, 90, 3007, 1},
        {"401", "-5", 0, &urpsiz, 90, 90, 1},
        {"310", "1", 1, &keep, 0, 1, 1},
        {"300", "1", 1, &binary, 0, 1, 1},
        {"301", "1", 1, &fncnv, 1, 0, 1},
        {"301", "0", 1, &fncnv, 0, 1, 1},
        {"232", "0", 1, &atcapr, 1, 0, 1},
        {"400", "3", 1, &bctr, 1, 3, 1},
        {"400", "4", 0, &bctr, 1, 1, 1},
        {"402", "95", 0, &timint, 7, 7, 1},
        {"402", "20", 1, &timint, 7, 20, 1},
        {"403", "94", 1, &maxtry, 10, 94, 1},
        {"404", "-1", 0, &srvtim, 30, 30, 1},
        {"404", "0", 1, &srvtim, 30, 0, 1},
        {"404", "99999999999999999999", 0, &srvtim, 30, 30, 1},
        {"999", "1", 0, &keep, 0, 0, 1},
        {"abc", "1", 0, &keep, 0, 0, 1},
        {"300", "", 1, &binary, 1, 0, 1},  // no value: 0
    };
    for (const Case &c : cases) {
        *c.var = c.before;
        wslotsr = c.wslots;
        if (c.var == &wslotsr) wslotsr = c.before;
        timef = 0;
        swcapr = 0;
        EXPECT_EQ(remset_of(c.n, c.v), c.ok) << c.n << " " << c.v;
        EXPECT_EQ(*c.var, c.after) << c.n << " " << c.v;
    }
    // A timeout set this way overrides the peer's; a window turns requests on.
    remset_of("402", "9");
    EXPECT_EQ(timef, 1);
    urpsiz = 1000;
    remset_of("406", "4");
    EXPECT_EQ(swcapr, 1);
    EXPECT_EQ(urpsiz, 751);
}

TEST(RemoteSet, TransferCharacterSetByDesignator) {
    using namespace plx;
    tcharset = TC_USASCII;
    EXPECT_EQ(remset_of("405", tcsinfo[TC_1LATIN].designator), 1);
    EXPECT_EQ(tcharset, TC_1LATIN);
    EXPECT_EQ(remset_of("405", "no-such-set"), 0);
    EXPECT_EQ(tcharset, TC_1LATIN);
    EXPECT_EQ(remset_of("405", ""), 1);
    EXPECT_EQ(tcharset, TC_USASCII);
}

// A length character that promises more than the packet held stops at its end.
TEST(RemoteSet, FieldLengthBeyondTheData) {
    char buf[8] = {static_cast<char>(32 + 90), '3', '0', '0', '\0', '\0'};
    EXPECT_STREQ(plx::srvarg1(buf), "300");
    char none[4] = {'\0', '\0'};
    EXPECT_STREQ(plx::srvarg1(none), "");
}

}  // namespace
