// Network lines: tcp:// and telnet:// against a server inside the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "system/line.h"
#include "tests/harness/netserver.h"
#include "tests/harness/pty.h"
#include "tests/transfer.h"

using namespace plxtest;
using plx::harness::NetOptions;
using plx::harness::NetServer;
using plx::harness::PtyPair;

namespace {

// Every byte value, the TELNET command byte in runs, and CR followed by
// NUL, LF and itself: what a byte-stuffing mistake would change.
std::string awkward(size_t n, unsigned seed) {
    std::string s;
    for (int i = 0; i < 256; i++) s += static_cast<char>(i);
    s += std::string("\r\0\r\n\r\r\xff\xff\xff\r\xff\0", 12);
    return s + random_bytes(n, seed) + s;
}

bool have_v6() {
    NetServer s("::1", {});
    return s.ok();
}

// A port nothing listens on.
int deadport() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), len);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

// A file with every byte value crosses intact, each way, over raw TCP and
// TELNET (binary, and with binary refused so that CR NUL is in play), on
// IPv4 and IPv6.  The far end is a second pellux on a pty the server
// bridges to.
TEST(NetLine, TransfersEveryByteBothWays) {
    const struct {
        const char *addr;
        bool telnet, binary, sendnet;
    } cases[] = {
        {"127.0.0.1", false, true, true}, {"127.0.0.1", false, true, false},
        {"127.0.0.1", true, true, true},  {"127.0.0.1", true, true, false},
        {"127.0.0.1", true, false, true}, {"127.0.0.1", true, false, false},
        {"::1", false, true, true},       {"::1", true, true, false},
    };
    const bool v6 = have_v6();
    const std::string body = awkward(30000, 7);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.addr) + (c.telnet ? " telnet" : " tcp") +
                     (c.binary ? "" : " not binary") + (c.sendnet ? " send" : " receive"));
        if (!v6 && std::string(c.addr) == "::1") {
            std::printf("no IPv6 loopback here: the ::1 rows are not run\n");
            continue;
        }
        PtyPair p;
        ASSERT_TRUE(p.ok());
        NetOptions o;
        o.telnet = c.telnet;
        o.binary = c.binary;
        NetServer srv(c.addr, o);
        ASSERT_TRUE(srv.ok());
        srv.bridge(p.master());
        srv.start();
        TempDir nd, pd;
        const std::vector<std::string> net = {"-l", srv.url(), "-i", "-e", "1000"};
        const std::vector<std::string> pty = {"-l", p.slave_path(), "-i", "-e", "1000"};
        std::string from, to;
        RunResult r, s;
        if (c.sendnet) {
            write_file(nd.file("d.bin"), body);
            auto sa = net, ra = pty;
            sa.insert(sa.end(), {"-s", "d.bin"});
            ra.push_back("-r");
            std::tie(r, s) =
                pair({pd.path(), ra, std::nullopt, ""}, {nd.path(), sa, std::nullopt, ""});
            to = pd.file("d.bin");
        } else {
            write_file(pd.file("d.bin"), body);
            auto sa = pty, ra = net;
            sa.insert(sa.end(), {"-s", "d.bin"});
            ra.push_back("-r");
            std::tie(r, s) =
                pair({nd.path(), ra, std::nullopt, ""}, {pd.path(), sa, std::nullopt, ""});
            to = nd.file("d.bin");
        }
        ASSERT_FALSE(r.timed_out || s.timed_out) << s.out << s.err << "\n---\n" << r.out << r.err;
        EXPECT_EQ(s.status, 0) << s.out << s.err;
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(read_file(to) == body) << "the file changed on the way";
    }
}

// Streaming offers itself on a line whose far end is across a network or
// a program, not on a local pty (nor, above, a port behind a server).
TEST(NetLine, StreamingLinesAreNetworkAndProgramLines) {
    NetServer srv("127.0.0.1", {});
    ASSERT_TRUE(srv.ok());
    srv.start();
    PtyPair p;
    ASSERT_TRUE(p.ok());
    const struct {
        std::string name;
        bool streams;
    } cases[] = {{srv.url(), true}, {"exec:cat", true}, {p.slave_path(), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        plx::int16 l = -1;
        ASSERT_EQ(plx::ttopen(c.name.c_str(), &l, 0), 0) << plx::ttopenerr();
        EXPECT_EQ(plx::ttstreamline(), c.streams);
        plx::ttclos();
        EXPECT_FALSE(plx::ttstreamline()) << "no line open";
    }
}

// The line layer against a com-port server: speed, framing, flow control,
// break and DTR reach it, its speed comes back, and bytes pass both ways.
TEST(NetLine, ComPortControlReachesTheServer) {
    NetOptions o;
    o.telnet = true;
    o.portspeed = 38400;
    NetServer srv("127.0.0.1", o);
    ASSERT_TRUE(srv.ok());
    srv.start();
    plx::int16 l = -1;
    ASSERT_EQ(plx::ttopen(srv.url().c_str(), &l, 0), 0) << plx::ttopenerr();
    EXPECT_EQ(l, 1);
    EXPECT_FALSE(plx::ttnetline()) << "a port behind the server is a serial line";
    EXPECT_FALSE(plx::ttstreamline());
    EXPECT_TRUE(plx::ttrealspd());
    EXPECT_EQ(plx::ttspeed(), 38400) << "the port's own speed, asked at the start";
    const auto answers = srv.answers();
    auto answered = [&](const std::string &a) {
        return std::find(answers.begin(), answers.end(), a) != answers.end();
    };
    EXPECT_TRUE(answered("DO 1")) << "the server's echo is taken";
    EXPECT_TRUE(answered("WILL 44"));
    EXPECT_TRUE(answered("DO 0") && answered("WILL 0")) << "binary both ways";

    plx::octs = 0;
    ASSERT_EQ(plx::ttpkt(9600, 1, 'e'), 0);
    ASSERT_TRUE(srv.wait_comcmd(5, 2000));
    plx::ttsndb();
    plx::tthang();
    ASSERT_EQ(plx::ttpkt(-1, 1, 0), 0);  // no parity: all 8 bits read
    const std::string data("\xff\r\0\x01\xff", 5);
    ASSERT_EQ(plx::ttol(reinterpret_cast<const plx::CHAR *>(data.data()), 5), 5);
    EXPECT_EQ(srv.wait_received(5, 3000), data);
    srv.say(data);
    std::string got;
    for (int i = 0; i < 5; i++) {
        int c = plx::ttinc(3);
        if (c < 0) break;
        got += static_cast<char>(c);
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(plx::ttspeed(), 9600);

    // The commands in order of kind, with their values.
    std::vector<std::pair<int, std::vector<unsigned char>>> want = {
        {1, {0, 0, 0x25, 0x80}},  // SET-BAUDRATE 9600
        {2, {7}},                 // SET-DATASIZE
        {3, {3}},                 // SET-PARITY even
        {5, {2}},                 // SET-CONTROL XON/XOFF
        {5, {5}},                 // break on
        {5, {6}},                 // break off
        {5, {9}},                 // DTR off
    };
    auto cmds = srv.comcmds();
    for (const auto &w : want) {
        bool seen = false;
        for (const auto &c : cmds) seen = seen || (c.code == w.first && c.value == w.second);
        EXPECT_TRUE(seen) << "com-port command " << w.first << " value " << int(w.second[0]);
    }
    plx::ttclos();
    EXPECT_TRUE(srv.closed(3000));
}

// From the command language: SET SPEED on a com-port line reaches the port
// and SHOW names it as a line; a TELNET server without com-port control,
// or raw TCP, is a host whose speed cannot be set.
TEST(NetLine, SpeedIsTheServersOnlyWithComPort) {
    const struct {
        bool telnet, comport;
        const char *shown, *speedmsg;
    } cases[] = {
        {true, true, " Line: telnet://", ", 19200 bps"},
        {true, false, " Host: telnet://", "?Speed cannot be set for network connections"},
        {false, false, " Host: tcp://", "?Speed cannot be set for network connections"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        NetOptions o;
        o.telnet = c.telnet;
        o.comport = c.comport;
        NetServer srv("127.0.0.1", o);
        ASSERT_TRUE(srv.ok());
        srv.start();
        TempDir d;
        auto r = run_in(
            d, {}, "set line " + srv.url() + "\nset speed 19200\nshow communications\nconnect\n");
        ASSERT_FALSE(r.timed_out) << r.out;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.speedmsg), std::string::npos) << r.out;
        bool baud = false;
        for (const auto &k : srv.comcmds())
            baud = baud || (k.code == 1 && k.value == std::vector<unsigned char>{0, 0, 0x4b, 0});
        EXPECT_EQ(baud, c.comport) << "SET-BAUDRATE 19200 at CONNECT";
    }
}

// A name that cannot be used fails SET LINE with the system's reason, and
// a transfer on it with the line's exit status, without a wait.
TEST(NetLine, UnusableAddressesSayWhy) {
    const std::string refused = "tcp://127.0.0.1:" + std::to_string(deadport());
    const struct {
        std::string name, why;
    } cases[] = {
        {refused, "Connection refused"},
        // Without IPv6 here the system gives another reason.
        {"telnet://[::1]:" + std::to_string(deadport()), have_v6() ? "Connection refused" : ""},
        {"telnet://no-such-host.invalid", ""},  // the resolver's own words
        {"tcp://127.0.0.1", "tcp://HOST:PORT"},
        {"telnet://[::1", "telnet://HOST[:PORT]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        const auto t0 = std::chrono::steady_clock::now();
        auto r = run_in(d, {}, "set line " + c.name + "\nshow status\n");
        ASSERT_FALSE(r.timed_out) << r.out;
        const std::string lead = "Sorry, can't open connection: ";
        const size_t at = r.out.find(lead);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.why, at), std::string::npos) << r.out;
        EXPECT_NE(r.out[at + lead.size()], '\n') << "a reason is given: " << r.out;
        EXPECT_NE(r.out.find(" FAILURE"), std::string::npos) << r.out;
        write_file(d.file("f"), "x");
        auto s = run_in(d, {"-l", c.name, "-s", "f"});
        EXPECT_EQ(s.status, 2) << s.out << s.err;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
    }
}

// A server that goes away in the middle of a transfer ends it at once with
// a failure, sending or receiving.
TEST(NetLine, ServerDroppingEndsTheTransfer) {
    for (bool sendnet : {true, false}) {
        SCOPED_TRACE(sendnet ? "sending" : "receiving");
        PtyPair p;
        ASSERT_TRUE(p.ok());
        NetOptions o;
        o.telnet = true;
        NetServer srv("127.0.0.1", o);
        ASSERT_TRUE(srv.ok());
        srv.bridge(p.master());
        srv.drop_after(sendnet ? 20000 : 300);
        srv.start();
        TempDir nd, pd;
        const std::string body = random_bytes(400000, 3);
        const auto t0 = std::chrono::steady_clock::now();
        const Side ns{nd.path(), {"-l", srv.url(), "-i"}, std::nullopt, ""};
        const Side ps{pd.path(), {"-l", p.slave_path(), "-i"}, std::nullopt, ""};
        Side snd = sendnet ? ns : ps, rcv = sendnet ? ps : ns;
        write_file(snd.dir + "/d.bin", body);
        snd.args.insert(snd.args.end(), {"-s", "d.bin"});
        rcv.args.push_back("-r");
        auto both = std::async(std::launch::async, [&] { return pair(rcv, snd, 30000); });
        // The far end of the pty goes with the connection, so that the
        // peer stops too.
        EXPECT_TRUE(srv.closed(20000));
        p.close_master();
        auto [r, s] = both.get();
        const RunResult &net = sendnet ? s : r;
        EXPECT_FALSE(net.timed_out);
        EXPECT_EQ(net.status, 3) << net.out << net.err;
        EXPECT_NE((net.out + net.err).find("Line lost"), std::string::npos) << net.out << net.err;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(25));
    }
}

// A connection the server ends closes connect mode as a line that goes
// away does, after what it sent has been shown.
TEST(NetLine, ServerEndingClosesTheConnection) {
    NetOptions o;
    o.telnet = true;
    NetServer srv("127.0.0.1", o);
    ASSERT_TRUE(srv.ok());
    srv.start();
    TempDir d;
    RunOptions ro = in_dir(d);
    ro.input = "set line " + srv.url() + "\rconnect\r";
    ro.wait_for = "Pellux>";
    ro.signal = SIGTERM;
    ro.signal_after = "Connection closed";
    auto run = std::async(std::launch::async, [ro] { return run_pty(ro); });
    ASSERT_TRUE(srv.connected(10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    srv.say("last-words\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    srv.hangup();
    const RunResult r = run.get();
    EXPECT_TRUE(r.signalled) << r.out;
    EXPECT_NE(r.out.find("last-words"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Connection closed: the line has ended"), std::string::npos) << r.out;
}
