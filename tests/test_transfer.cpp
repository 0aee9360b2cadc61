// Transfers end to end: two programs on the two ends of the line simulator,
// every received file compared byte for byte with the one sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "protocol/engine.h"
#include "protocol/settings.h"
#include "tests/transfer.h"
#include "window/keyboard.h"

using namespace plxtest;

namespace {

// Lines of a few thousand characters with Latin-1 letters, a lone CR inside
// one line, and a last line without its line end.
std::string latin1_text() {
    std::string s;
    for (int l = 0; l < 40; l++) {
        for (int i = 0; i < 50 + l * 97; i++)
            s += static_cast<char>(i % 7 ? 'a' + i % 26 : 0xE0 + l % 32);
        if (l == 3) s += "\rcarriage";
        s += "\xC4\xD6\xDC\xDF\xE9\n";
    }
    return s + "no line end \xFF";
}

std::string crlf(const std::string &s) {
    std::string r;
    for (char c : s) {
        if (c == '\n') r += '\r';
        r += c;
    }
    return r;
}

int count(const std::string &s, const std::string &what) {
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) n++;
    return n;
}

using Files = std::vector<std::pair<std::string, std::string>>;

void put(const TempDir &d, const Files &files) {
    for (const auto &[name, body] : files) write_file(d.file(name), body);
}

void expect_files(const TempDir &d, const Files &files) {
    for (const auto &[name, body] : files) {
        ASSERT_TRUE(file_exists(d.file(name))) << name << " not received";
        const std::string got = read_file(d.file(name));
        EXPECT_EQ(got.size(), body.size()) << name;
        EXPECT_TRUE(got == body) << name << " differs from the file sent";
    }
}

std::vector<std::string> line(const std::string &tty, std::vector<std::string> more) {
    std::vector<std::string> a{"-l", tty, "-b", "115200"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// --- Two pellux processes, set up from their command lines ---

struct Case {
    const char *name;
    Files files;                                      // in the sender's directory
    std::vector<std::string> send;                    // sender options after the line
    std::vector<std::string> recv;                    // receiver options after the line
    Files expect;                                     // in the receiver's directory
    std::optional<std::string> input = std::nullopt;  // the sender's standard input
    bool shell = false;  // the sender runs under a shell, which expands wildcards
};

const std::string big = random_bytes(300000, 1);
const std::string text = latin1_text();

// clang-format off
const Case cases[] = {
    {"EmptyFile", {{"empty.bin", ""}}, {"-i", "-s", "empty.bin"}, {"-i", "-r"}, {{"empty.bin", ""}}},
    {"OneByte", {{"b", "\xFF"}}, {"-i", "-s", "b"}, {"-i", "-r"}, {{"b", "\xFF"}}},
    {"RandomBinary", {{"r.bin", big}}, {"-i", "-s", "r.bin"}, {"-i", "-r"}, {{"r.bin", big}}},
    {"TextLatin1LongLines", {{"t.txt", text}}, {"-s", "t.txt"}, {"-r"}, {{"t.txt", text}}},
    {"WildcardBatch",
     {{"a.dat", random_bytes(5000, 2)}, {"b.dat", ""}, {"c.dat", "c"}, {"other.txt", "no"}},
     {"-i", "-s", "*.dat"},
     {"-i", "-r"},
     {{"a.dat", random_bytes(5000, 2)}, {"b.dat", ""}, {"c.dat", "c"}},
     std::nullopt,
     true},
    {"StdinUnderAlternateName", {}, {"-i", "-s", "-", "-a", "piped.bin"}, {"-i", "-r"},
     {{"piped.bin", random_bytes(20000, 3)}}, random_bytes(20000, 3)},
    {"LongPackets", {{"l.bin", big}}, {"-i", "-e", "2000", "-s", "l.bin"},
     {"-i", "-e", "2000", "-r"}, {{"l.bin", big}}},
    {"EvenParity", {{"p.bin", random_bytes(30000, 4)}}, {"-p", "e", "-i", "-s", "p.bin"},
     {"-p", "e", "-i", "-r"}, {{"p.bin", random_bytes(30000, 4)}}},
    {"ReceiveUnderLocalName", {{"x.bin", "data"}}, {"-i", "-s", "x.bin"},
     {"-i", "-r", "-a", "mine.bin"}, {{"mine.bin", "data"}}},
    // A name with directories in the header lands as a plain file here.
    {"NameWithDirectories", {{"x.bin", "up"}}, {"-i", "-s", "x.bin", "-a", "../../etc/evil.bin"},
     {"-i", "-r"}, {{"evil.bin", "up"}}},
    {"NameDotDot", {{"x.bin", "dd"}}, {"-i", "-s", "x.bin", "-a", ".."}, {"-i", "-r"},
     {{"_", "dd"}}},
};
// clang-format on

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Pair : public ::testing::TestWithParam<Case> {};

TEST_P(Pair, FileArrivesIntact) {
    const Case &c = GetParam();
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {});
    ASSERT_TRUE(sim.ok());
    put(sd, c.files);
    Side recv{rd.path(), line(sim.b(), c.recv), std::nullopt, ""};
    Side send{sd.path(), line(sim.a(), c.send), c.input, ""};
    if (c.shell) {
        std::string cmd = std::string("exec ") + PELLUX_BIN;
        for (const auto &a : send.args) cmd += " " + a;
        send.args = {"-c", cmd};
        send.program = "/bin/sh";
    }
    auto [r, s] = pair(recv, send);
    ASSERT_FALSE(r.timed_out || s.timed_out) << s.out << "\n---\n" << r.out;
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(r.status, 0);
    expect_files(rd, c.expect);
    EXPECT_EQ(count(s.out, "[OK]"), static_cast<int>(c.expect.size())) << s.out;
    EXPECT_EQ(count(r.out, "[OK]"), static_cast<int>(c.expect.size())) << r.out;
    // Nothing arrives that was not meant to.
    size_t n = 0;
    for (const auto &e : std::filesystem::directory_iterator(rd.path()))
        n += e.path().filename().string()[0] != '.';
    EXPECT_EQ(n, c.expect.size());
}

INSTANTIATE_TEST_SUITE_P(Transfer, Pair, ::testing::ValuesIn(cases),
                         [](const auto &i) { return std::string(i.param.name); });

// The programs themselves on a noisy line, with their own timeouts: the
// display shows each retransmission as '%'.
TEST(Transfer, NoisyLineBetweenPrograms) {
    TempDir ld, sd, rd;
    Linesim sim(ld.path(),
                {"--corrupt", "0.0005", "--dup", "0.0002", "--drop", "0.0001", "--seed", "5"});
    ASSERT_TRUE(sim.ok());
    const std::string body = random_bytes(40000, 14);
    write_file(sd.file("n.bin"), body);
    auto [r, s] = pair({rd.path(), line(sim.b(), {"-i", "-r"}), std::nullopt, ""},
                       {sd.path(), line(sim.a(), {"-i", "-s", "n.bin"}), std::nullopt, ""});
    ASSERT_FALSE(r.timed_out || s.timed_out) << s.out;
    if (count(s.out, "[OK]") == 1) {
        expect_files(rd, {{"n.bin", body}});
        EXPECT_GE(count(s.out, "%"), 5) << s.out;
    } else {
        EXPECT_FALSE(file_exists(rd.file("n.bin")));
        EXPECT_NE(s.out.find("?"), std::string::npos) << s.out;
    }
}

// Long packets make far fewer data packets: the display shows one dot per
// four of them.
TEST(Transfer, LongPacketsAreUsed) {
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {});
    ASSERT_TRUE(sim.ok());
    const std::string body = random_bytes(100000, 5);
    write_file(sd.file("f.bin"), body);
    // Without the larger buffers, which choose long packets by themselves.
    for (const auto *d : {&sd, &rd})
        write_file(d->file("plain.ini"), "set extension buffers off\n");
    int dots[2];
    for (int longp = 0; longp < 2; longp++) {
        std::vector<std::string> ro{"-y", "plain.ini", "-i", "-r"},
            so{"-y", "plain.ini", "-i", "-s", "f.bin"};
        if (longp) ro.insert(ro.begin(), {"-e", "1000"});
        auto [r, s] = pair({rd.path(), line(sim.b(), ro), std::nullopt, ""},
                           {sd.path(), line(sim.a(), so), std::nullopt, ""});
        ASSERT_FALSE(r.timed_out || s.timed_out);
        expect_files(rd, {{"f.bin", body}});
        dots[longp] = count(s.out, ".");
        std::filesystem::remove(rd.file("f.bin"));
    }
    EXPECT_GT(dots[0], 250);  // about 1300 packets of 90
    EXPECT_LT(dots[1], 40);   // about 110 packets of 1000
}

TEST(Transfer, ReceiveToStandardOutput) {
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {});
    ASSERT_TRUE(sim.ok());
    write_file(sd.file("t.txt"), text);
    write_file(sd.file("r.bin"), big);
    auto [r, s] = pair({rd.path(), line(sim.b(), {"-k"}), std::nullopt, ""},
                       {sd.path(), line(sim.a(), {"-s", "t.txt"}), std::nullopt, ""});
    ASSERT_FALSE(r.timed_out || s.timed_out);
    EXPECT_TRUE(r.out == text) << r.out.size() << " bytes instead of " << text.size();
    EXPECT_EQ(count(s.out, "[OK]"), 1);
    EXPECT_FALSE(file_exists(rd.file("t.txt")));
}

// A server on one end: -g fetches files from it by wildcard, -f ends it.
TEST(Transfer, GetFromServerThenFinish) {
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {});
    ASSERT_TRUE(sim.ok());
    const Files files{
        {"g1.dat", random_bytes(40000, 13)}, {"g2.dat", "two"}, {"g.txt", "not this"}};
    put(sd, files);
    auto opts = [](const TempDir &d, std::vector<std::string> args) {
        RunOptions o;
        o.args = std::move(args);
        o.cwd = d.path();
        o.env = clean_env(d.path());
        o.timeout_ms = 40000;
        return o;
    };
    auto srv = std::async(std::launch::async, [&] {
        return run(opts(sd, line(sim.a(), {"-i", "-x"})));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const RunResult g = run(opts(rd, line(sim.b(), {"-i", "-g", "g*.dat"})));
    const RunResult f = run(opts(rd, line(sim.b(), {"-f"})));
    const RunResult x = srv.get();
    ASSERT_FALSE(g.timed_out || f.timed_out || x.timed_out) << x.out;
    expect_files(rd, {{"g1.dat", files[0].second}, {"g2.dat", "two"}});
    EXPECT_FALSE(file_exists(rd.file("g.txt")));
    EXPECT_EQ(x.status, 0);
    EXPECT_NE(x.out.find("Entering server mode on " + sim.a()), std::string::npos) << x.out;
    // On a line of its own, after the packet letters of the last request.
    EXPECT_NE(x.out.find("\nPellux server done"), std::string::npos) << x.out;
}

// Standard input has no size until it ends: the display says so rather
// than showing 0.
TEST(Transfer, StandardInputSizeIsUnknown) {
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {});
    ASSERT_TRUE(sim.ok());
    auto [r, s] = pair({rd.path(), line(sim.b(), {"-i", "-r"}), std::nullopt, ""},
                       {sd.path(), line(sim.a(), {"-i", "-s", "-"}), std::string("piped\n"), ""});
    ASSERT_FALSE(r.timed_out || s.timed_out) << s.out;
    expect_files(rd, {{"stdin", "piped\n"}});
    EXPECT_NE(s.out.find("stdin => STDIN, Size: unknown\n"), std::string::npos) << s.out;
    EXPECT_EQ(s.out.find("Size: 0"), std::string::npos) << s.out;
}

// A file the receiver cannot create: its user reads which file and why,
// not the name of a function.  (A directory in the way binds root too.)
TEST(Transfer, ReceiverSaysWhatItCouldNotCreate) {
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {});
    ASSERT_TRUE(sim.ok());
    write_file(sd.file("x.bin"), "data");
    std::filesystem::create_directory(rd.file("x.bin"));
    auto [r, s] = pair({rd.path(), line(sim.b(), {"-i", "-r"}), std::nullopt, ""},
                       {sd.path(), line(sim.a(), {"-i", "-s", "x.bin"}), std::nullopt, ""});
    ASSERT_FALSE(r.timed_out || s.timed_out) << r.out;
    EXPECT_NE(r.out.find("Can't create x.bin: Is a directory\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("zopen"), std::string::npos) << r.out;
    EXPECT_EQ(s.out.find("[OK]"), std::string::npos) << s.out;
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(s.status, 3);
}

// Ten megabytes on an unthrottled line with long packets: a few seconds
// here (about 2 s of transfer besides the fixed pauses at start and end);
// the bound is loose so that a loaded machine still passes.
TEST(Transfer, TenMegabytesInSeconds) {
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {});
    ASSERT_TRUE(sim.ok());
    const std::string body = random_bytes(10 << 20, 12);
    write_file(sd.file("ten.bin"), body);
    const auto t0 = Clock::now();
    auto [r, s] =
        pair({rd.path(), line(sim.b(), {"-i", "-q", "-e", "2000", "-r"}), std::nullopt, ""},
             {sd.path(), line(sim.a(), {"-i", "-q", "-s", "ten.bin"}), std::nullopt, ""}, 90000);
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    ASSERT_FALSE(r.timed_out || s.timed_out);
    EXPECT_TRUE(read_file(rd.file("ten.bin")) == body);
    EXPECT_LT(secs, 60.0);
}

// Under warn a file that exists already stays, and the new one is stored
// under a new name.
TEST(Transfer, CollisionUnderWarnStoresUnderNewName) {
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {});
    ASSERT_TRUE(sim.ok());
    write_file(sd.file("x.txt"), "new contents");
    write_file(rd.file("x.txt"), "old");
    write_file(rd.file("x0000004.txt"), "an older copy");
    auto [r, s] = pair({rd.path(), line(sim.b(), {"-i", "-w", "-r"}), std::nullopt, ""},
                       {sd.path(), line(sim.a(), {"-i", "-s", "x.txt"}), std::nullopt, ""});
    ASSERT_FALSE(r.timed_out || s.timed_out);
    expect_files(
        rd,
        {{"x.txt", "old"}, {"x0000004.txt", "an older copy"}, {"x0000005.txt", "new contents"}});
    EXPECT_NE(r.out.find("=> x0000005.txt"), std::string::npos) << r.out;
}

// Cancel keys typed at the sender's keyboard: Ctrl-F discards the file and
// the batch goes on, Ctrl-B discards it and ends the batch.  The receiver
// deletes the incomplete file.
TEST(Transfer, CancelFromTheKeyboard) {
    const std::string first = random_bytes(100000, 10);
    for (const bool batch : {false, true}) {
        TempDir ld, sd, rd;
        Linesim sim(ld.path(), {"--rate", "200000"});
        ASSERT_TRUE(sim.ok());
        write_file(sd.file("one.bin"), first);
        write_file(sd.file("two.bin"), "second");
        Side send{sd.path(),
                  line(sim.a(), {"-i", "-s", "one.bin", "two.bin"}),
                  std::string(batch ? "\x02" : "\x06"),
                  "",
                  true,
                  "status report: "};
        auto [r, s] = pair({rd.path(), line(sim.b(), {"-i", "-r"}), std::nullopt, ""}, send);
        ASSERT_FALSE(r.timed_out || s.timed_out) << s.out;
        EXPECT_NE(s.out.find(batch ? "^B - Cancelling Batch" : "^F - Cancelling File"),
                  std::string::npos)
            << s.out;
        EXPECT_FALSE(file_exists(rd.file("one.bin"))) << "the cancelled file stayed";
        EXPECT_NE(r.out.find("[discarded]"), std::string::npos) << r.out;
        if (batch)
            EXPECT_FALSE(file_exists(rd.file("two.bin"))) << "the batch went on";
        else
            expect_files(rd, {{"two.bin", "second"}});
        // A cancelled file is no success for either command-line action.
        EXPECT_EQ(s.status, 4) << s.out;
        EXPECT_EQ(r.status, 4) << r.out;
    }
}

// A command-line action that does not succeed says so in its exit status:
// 2 the line, 3 a failure (here a file skipped, or no one answering).
TEST(Transfer, CommandLineActionsExitWithTheirOutcome) {
    {
        SCOPED_TRACE("no such line");
        TempDir d;
        write_file(d.file("f.txt"), "f");
        const RunResult s = run_in(d, {"-l", d.file("nosuch"), "-b", "9600", "-s", "f.txt"});
        EXPECT_NE(s.out.find("?Can't open line"), std::string::npos) << s.out;
        EXPECT_EQ(s.status, 2) << s.out;
    }
    {
        SCOPED_TRACE("a file skipped");
        TempDir ld, sd, rd;
        Linesim sim(ld.path(), {});
        ASSERT_TRUE(sim.ok());
        write_file(sd.file("here.bin"), "here");
        auto [r, s] = pair(
            {rd.path(), line(sim.b(), {"-i", "-r"}), std::nullopt, ""},
            {sd.path(), line(sim.a(), {"-i", "-s", "gone.bin", "here.bin"}), std::nullopt, ""});
        ASSERT_FALSE(r.timed_out || s.timed_out) << s.out;
        expect_files(rd, {{"here.bin", "here"}});
        EXPECT_NE(s.out.find("Skipping gone.bin"), std::string::npos) << s.out;
        EXPECT_EQ(s.status, 3) << s.out;
        EXPECT_EQ(r.status, 0) << r.out;  // it received all it was sent
    }
    {
        SCOPED_TRACE("nobody at the other end");
        TempDir ld, sd;
        Linesim sim(ld.path(), {});
        ASSERT_TRUE(sim.ok());
        write_file(sd.file("f.bin"), "f");
        write_file(sd.file("pellux.ini"), "set retry 2\nset receive timeout 1\n");
        RunOptions o = in_dir(sd);
        o.args = line(sim.a(), {"-i", "-s", "f.bin"});
        const RunResult s = run(o);
        ASSERT_FALSE(s.timed_out) << s.out;
        EXPECT_EQ(s.status, 3) << s.out;
    }
}

// SIGINT cuts a command-line transfer short: the peer is told, and the
// exit status says it was cancelled.
TEST(Transfer, SignalEndsACommandLineTransferAsCancelled) {
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {"--rate", "9600"});  // over 40 s for the whole file
    ASSERT_TRUE(sim.ok());
    write_file(sd.file("s.bin"), random_bytes(40000, 14));
    Side send{sd.path(), line(sim.a(), {"-i", "-s", "s.bin"}), std::nullopt, ""};
    send.signal = SIGINT;
    send.signal_after = "...";
    auto [r, s] = pair({rd.path(), line(sim.b(), {"-i", "-r"}), std::nullopt, ""}, send, 40000);
    ASSERT_FALSE(r.timed_out || s.timed_out) << s.out << "\n---\n" << r.out;
    EXPECT_TRUE(s.signalled) << s.out;
    EXPECT_TRUE(s.exited) << "ended by signal " << s.signal;
    EXPECT_EQ(s.status, 4) << s.out;
    EXPECT_NE(r.out.find("User typed ^C"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_FALSE(file_exists(rd.file("s.bin")));
}

// --- The engine in two forked processes, for settings that only SET
// --- commands will make ---

struct EngineCase {
    const char *name;
    int window, check, rsize;       // window slots, block check, receive length asked
    std::vector<std::string> line;  // simulator options
};

struct EngineRun {
    Counters snd, rcv;
    LineDir ab, ba;
    int srv = -1, rrv = -1;
    std::string sout, rout;
};

// Sends every *.dat of sd to rd with the engine on both sides.
EngineRun engines(
    const TempDir &ld, const TempDir &sd, const TempDir &rd, const EngineCase &c, int timint,
    const std::function<void()> &rsetup = [] {}) {
    EngineRun e;
    Linesim sim(ld.path(), c.line);
    if (!sim.ok()) return e;
    auto common = [&c, timint] {
        using namespace plx;
        wslotsr = static_cast<int16>(c.window);
        swcapr = c.window > 1;
        bctr = static_cast<int16>(c.check);
        urpsiz = static_cast<int16>(c.rsize);
        rpsiz = static_cast<int16>(std::min(c.rsize, 94));
        quiet = 0;  // errors must show
        if (timint) {
            plx::timint = static_cast<int16>(timint);
            timef = 1;
        }
    };
    const pid_t r = engine(rd.path(), sim.b(), 'v', [&] {
        common();
        rsetup();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const pid_t s = engine(sd.path(), sim.a(), 's', [&] {
        common();
        static char wild[] = "*.dat";
        plx::cmarg = wild;
        plx::nfils = -1;
    });
    e.srv = reap(s, 100000);
    e.rrv = reap(r, 20000);
    sim.stop(&e.ab, &e.ba);
    e.snd = counters(sd.file(".counters"));
    e.rcv = counters(rd.file(".counters"));
    e.sout = read_file(sd.file(".console"));
    e.rout = read_file(rd.file(".console"));
    return e;
}

std::string show(const Counters &c) {
    char b[200];
    std::snprintf(b, sizeof b, "sent %ld read %ld retrans %ld crunched %ld timeouts %ld",
                  c.spackets, c.rpackets, c.retrans, c.crunched, c.timeouts);
    return b;
}

// S packet and its parameter acknowledgement, before the counters start: 13
// parameters, the extension block of 20 and the frame.
constexpr int S_LEN = 39;

void PrintTo(const EngineCase &c, std::ostream *os) { *os << c.name; }

class Engines : public ::testing::TestWithParam<EngineCase> {};

// A clean line: the batch arrives intact, and the counters of both sides
// agree with each other and with the bytes the simulator carried.
TEST_P(Engines, BatchArrivesAndCountersMatchTheLine) {
    const EngineCase &c = GetParam();
    TempDir ld, sd, rd;
    const Files files{{"a.dat", random_bytes(150000, 6)},
                      {"e.dat", ""},
                      {"o.dat", "1"},
                      {"x.dat", std::string(5000, 'x') + random_bytes(3000, 7)}};
    put(sd, files);
    const EngineRun e = engines(ld, sd, rd, c, 0);
    ASSERT_EQ(e.srv, 0) << e.sout;
    ASSERT_EQ(e.rrv, 0) << e.rout;
    expect_files(
        rd,
        {{"a.dat", files[0].second}, {"e.dat", ""}, {"o.dat", "1"}, {"x.dat", files[3].second}});
    long total = 0;
    for (const auto &f : files) total += static_cast<long>(f.second.size());
    EXPECT_EQ(e.snd.tfc, total);
    EXPECT_EQ(e.rcv.tfc, total);
    EXPECT_EQ(e.snd.spackets, e.rcv.rpackets);
    EXPECT_EQ(e.rcv.spackets, e.snd.rpackets);
    for (const Counters *k : {&e.snd, &e.rcv}) {
        EXPECT_EQ(k->retrans, 0);
        EXPECT_EQ(k->crunched, 0);
        EXPECT_EQ(k->timeouts, 0);
    }
    EXPECT_EQ(e.snd.tlco, static_cast<long>(e.ab.in) - S_LEN);
    EXPECT_EQ(e.rcv.tlci, static_cast<long>(e.ab.out) - S_LEN);
    EXPECT_EQ(e.rcv.tlco, static_cast<long>(e.ba.in) - S_LEN);
    EXPECT_EQ(e.snd.tlci, static_cast<long>(e.ba.out) - S_LEN);
}

// clang-format off
const EngineCase engine_cases[] = {
    {"Window1Check1", 1, 1, 90, {}},
    {"Window31Check1", 31, 1, 90, {}},
    {"Window8Check2", 8, 2, 90, {}},
    {"Window31Check3", 31, 3, 90, {}},
    {"Window4Check3LongPackets", 4, 3, 2000, {}},
    {"Window1Check2LongPackets", 1, 2, 1000, {"--rate", "2000000", "--delay", "2"}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Transfer, Engines, ::testing::ValuesIn(engine_cases),
                         [](const auto &i) { return std::string(i.param.name); });

// A noisy line: corrupted, dropped and duplicated bytes in both directions.
// The file arrives intact, or the transfer fails with its message and
// leaves no damaged file behind.
class Noisy : public ::testing::TestWithParam<EngineCase> {};

TEST_P(Noisy, IntactOrFailedNeverDamaged) {
    const EngineCase &c = GetParam();
    TempDir ld, sd, rd;
    const std::string body = random_bytes(25000, 8) + std::string(3000, '~') + text.substr(0, 5000);
    write_file(sd.file("n.dat"), body);
    const EngineRun e = engines(ld, sd, rd, c, 1);
    const std::string why =
        "sender " + show(e.snd) + ", receiver " + show(e.rcv) + "\n" + e.sout + "\n---\n" + e.rout;
    ASSERT_GE(e.srv, 0) << "sender hung\n" << why;
    ASSERT_GE(e.rrv, 0) << "receiver hung\n" << why;
    EXPECT_GT(e.ab.corrupt + e.ab.drop + e.ab.dup, 10u) << "the line was not noisy";
    if (e.srv == 0 && e.rrv == 0) {
        expect_files(rd, {{"n.dat", body}});
        SCOPED_TRACE(why);
        EXPECT_GT(e.snd.retrans + e.rcv.retrans, 5);
        EXPECT_GT(e.rcv.crunched + e.snd.crunched, 5);
    } else if (e.rrv == 0) {
        // Only the sender failed (its last exchanges lost after the receiver
        // had finished): the receiver's file is complete.
        expect_files(rd, {{"n.dat", body}});
        EXPECT_NE(e.sout.find(" - "), std::string::npos) << "failed without a message:\n" << why;
    } else {
        EXPECT_FALSE(file_exists(rd.file("n.dat"))) << "a partial file was kept\n" << why;
        EXPECT_NE((e.srv ? e.sout : e.rout).find(" - "), std::string::npos)
            << "failed without a message:\n"
            << why;
    }
}

// clang-format off
const EngineCase noisy_cases[] = {
    {"Window1", 1, 1, 90, {"--corrupt", "0.0008", "--drop", "0.0003", "--dup", "0.0003", "--seed", "11"}},
    {"Window8Check3", 8, 3, 90, {"--corrupt", "0.001", "--drop", "0.0003", "--dup", "0.0003", "--seed", "12"}},
    {"Window31Check2", 31, 2, 90, {"--corrupt", "0.0008", "--drop", "0.0003", "--dup", "0.0003", "--seed", "13"}},
    {"Window2LongPackets", 2, 3, 1000, {"--corrupt", "0.0002", "--drop", "0.0001", "--dup", "0.0001", "--seed", "14"}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Transfer, Noisy, ::testing::ValuesIn(noisy_cases),
                         [](const auto &i) { return std::string(i.param.name); });

// A line that damages nearly every long packet: the receiver, NAKing each
// damaged copy, reaches the retry limit as the sender's last copy arrives
// damaged too; both sides say why, and the partial file is gone.
TEST(Transfer, HopelessLineFailsWithItsMessage) {
    TempDir ld, sd, rd;
    write_file(sd.file("h.dat"), random_bytes(30000, 9));
    const EngineRun e =
        engines(ld, sd, rd, {"", 1, 1, 2000, {"--corrupt-ab", "0.003", "--seed", "5"}}, 1);
    EXPECT_EQ(e.srv, 1) << e.sout;
    EXPECT_EQ(e.rrv, 1) << e.rout;
    EXPECT_NE(e.sout.find(" - Too many retries."), std::string::npos) << e.sout;
    EXPECT_NE(e.rout.find(" - Sent too many NAKs."), std::string::npos) << e.rout;
    EXPECT_FALSE(file_exists(rd.file("h.dat")));
    EXPECT_GE(e.snd.retrans, 11);  // the last packet went out maxtry + 1 more times
}

// With keep set, a file cancelled at the receiver's keyboard stays, holding
// what had arrived.
TEST(Transfer, KeepHoldsTheCancelledPart) {
    TempDir ld, sd, rd;
    const std::string body = random_bytes(100000, 11);
    write_file(sd.file("k.dat"), body);
    const EngineRun e = engines(ld, sd, rd, {"", 1, 1, 90, {"--rate", "200000"}}, 0, [] {
        plx::keep = 1;
        std::thread([] {  // Ctrl-F once part of the file is in, however loaded the machine
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::atomic_ref<plx::int64>(plx::ffc).load() < 20000 &&
                   std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            plx::buff_insert(6);
        })
            .detach();
    });
    EXPECT_EQ(e.rrv, 1) << e.rout;  // an interrupted file is not a success
    ASSERT_TRUE(file_exists(rd.file("k.dat")));
    const std::string got = read_file(rd.file("k.dat"));
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), body.size());
    EXPECT_TRUE(body.compare(0, got.size(), got) == 0) << "the part kept is not what was sent";
}

// Text mode puts CR LF on the wire for each LF of the file: a receiver that
// takes the data as binary, without attributes, stores exactly that.
TEST(Transfer, TextModeSendsCrLf) {
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {});
    ASSERT_TRUE(sim.ok());
    write_file(sd.file("t.txt"), text);
    const pid_t r = engine(rd.path(), sim.b(), 'v', [] { plx::atcapr = 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RunOptions o;
    o.args = line(sim.a(), {"-s", "t.txt"});
    o.cwd = sd.path();
    o.env = clean_env(sd.path());
    auto s = run(o);
    EXPECT_EQ(reap(r, 20000), 0);
    ASSERT_FALSE(s.timed_out);
    expect_files(rd, {{"t.txt", crlf(text)}});
}

// Nobody watches a command-line action: it ends as soon as its transaction
// does, with none of the pauses kept for a person reading the display.
TEST(Transfer, CommandLineActionsDoNotPause) {
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {});
    ASSERT_TRUE(sim.ok());
    write_file(sd.file("p.bin"), "small");
    const auto t0 = Clock::now();
    auto [r, s] = pair({rd.path(), line(sim.b(), {"-i", "-r"}), std::nullopt, ""},
                       {sd.path(), line(sim.a(), {"-i", "-s", "p.bin"}), std::nullopt, ""});
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    ASSERT_FALSE(r.timed_out || s.timed_out);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(r.status, 0);
    expect_files(rd, {{"p.bin", "small"}});
    // the receiver starts 200 ms ahead; the pauses were 3 s
    EXPECT_LT(ms, 1500) << s.out;
}

// --- The extensions between two programs, each on and off ---

struct ExtCase {
    const char *name;
    const char *init;  // both sides
    std::vector<std::string> sim;
    double most, least;  // line bytes A to B per file byte
};

// clang-format off
const ExtCase ext_cases[] = {
    {"AllOn", "", {}, 0, 1.10},
    {"Unprefixed", "set extension unprefixed-controls none\n", {}, 1.20, 9},
    {"BuffersOff", "set extension buffers off\n", {}, 0, 9},
    {"CrcOff", "set extension crc-32 off\n", {}, 0, 1.10},
    {"AllOff", "set extension buffers off\nset extension crc-32 off\n"
               "set extension unprefixed-controls none\n", {}, 1.20, 9},
    // Noise on the data only: a lost acknowledgement of the B leaves any
    // sender retrying after its receiver has gone, extensions or not.
    {"Noisy", "", {"--corrupt-ab", "0.0002", "--drop-ab", "0.0001", "--seed", "3"}, 0, 9},
    {"NoisyAllOff", "set extension buffers off\nset extension crc-32 off\n"
                    "set extension unprefixed-controls none\n",
     {"--corrupt-ab", "0.0002", "--drop-ab", "0.0001", "--seed", "3"}, 0, 9},
    // part of a packet in the middle of a window lost on the way (on a pty
    // two programs do not stream by themselves), the same and a later loss
    // with streaming set on, and streaming on a noisy line
    {"LostPacket", "", {"--lose-ab", "40000:300"}, 0, 9},
    // the end of the data lost while the Z follows it
    {"LastPacketLost", "", {"--lose-ab", "118000:300"}, 0, 9},
    {"StreamingLostEarly", "set extension streaming on\n", {"--lose-ab", "40000:300"}, 0, 9},
    {"StreamingLost", "set extension streaming on\n", {"--lose-ab", "70000:300"}, 0, 9},
    {"StreamingNoisy", "set extension streaming on\n",
     {"--corrupt-ab", "0.0002", "--drop-ab", "0.0001", "--seed", "3"}, 0, 9},
};
// clang-format on

void PrintTo(const ExtCase &c, std::ostream *os) { *os << c.name; }

class Extensions : public ::testing::TestWithParam<ExtCase> {};

TEST_P(Extensions, FileIntactAndOnTheLineAsAgreed) {
    const ExtCase &c = GetParam();
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), c.sim);
    ASSERT_TRUE(sim.ok());
    const std::string body = random_bytes(120000, 21);
    write_file(sd.file("e.bin"), body);
    for (const auto *d : {&sd, &rd}) write_file(d->file("x.ini"), c.init);
    auto [r, s] =
        pair({rd.path(), line(sim.b(), {"-y", "x.ini", "-i", "-r"}), std::nullopt, ""},
             {sd.path(), line(sim.a(), {"-y", "x.ini", "-i", "-s", "e.bin"}), std::nullopt, ""});
    LineDir ab, ba;
    ASSERT_TRUE(sim.stop(&ab, &ba));
    ASSERT_FALSE(r.timed_out || s.timed_out) << s.out << "\n---\n" << r.out;
    EXPECT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(r.status, 0) << r.out;
    expect_files(rd, {{"e.bin", body}});
    const double per = static_cast<double>(ab.in) / static_cast<double>(body.size());
    EXPECT_GE(per, c.most) << "prefixed as agreed";
    EXPECT_LE(per, c.least) << "unprefixed as agreed";
    if (c.sim.size() == 2) {
        EXPECT_GE(count(s.out, "%"), 1) << "the lost packet went again";
    }
}

INSTANTIATE_TEST_SUITE_P(Transfer, Extensions, ::testing::ValuesIn(ext_cases),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
