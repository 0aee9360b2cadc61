// TRANSMIT to a pty peer, TYPE to the console, XLATE between character sets.
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "protocol/charset.h"
#include "settings/setcmd.h"
#include "system/files.h"
#include "system/line.h"
#include "tests/cmdtest.h"
#include "tests/harness/pty.h"
#include "window/keyboard.h"

using namespace plx;
using plx::harness::PtyPair;
using plxtest::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

// Fixture for the tests that need a line: the code under test runs on a second thread through job,
// while the test thread plays the far end on peer. Console text is collected with out() or
// shown(), and result() ends each run before the next one starts.
class Xmit : public plxtest::CmdTest {
  protected:
    PtyPair peer;
    // Holds one run at a time. Since std::async made the future, replacing or destroying it blocks
    // until that run has ended.
    std::future<int> job;

    void SetUp() override {
        plxtest::CmdTest::SetUp();
        ::setenv("PELLUX_LOCKDIR", dir.path().c_str(), 1);
        ASSERT_TRUE(peer.ok());
        copystr(ttname, peer.slave_path());
        // These settings are globals shared with the code under test, so each test starts from
        // text mode, full duplex and no parity, whatever the one before it set.
        binary = 0;
        duplex = 0;
        parity = 0;
    }
    void TearDown() override {
        // After result() the future is empty, and waiting on an empty future is undefined, hence
        // the valid() check. The wait comes before ttclos() so that a running transmission doesn't
        // have its line closed under it.
        if (job.valid()) job.wait_for(std::chrono::seconds(10));
        ttclos();
        plxtest::CmdTest::TearDown();
    }
    // Starts TRANSMIT of a file holding text; the test plays the far end.
    void start(const std::string &text, int t) {
        // The file is complete before the thread starts. The lambda copies t because the thread
        // goes on after start() returns.
        plxtest::write_file(dir.file("f"), text);
        job = std::async(std::launch::async,
                         [this, t] { return transmit(dir.file("f").c_str(), t); });
    }
    // get() empties job, so it can be called once for each start().
    int result() {
        EXPECT_EQ(job.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return job.get();
    }
    // Console output until it holds s, within a bound.
    std::string shown(const std::string &s) {
        // Collects in steps of 20 ms, for about two seconds at most, and returns what it has even
        // when s never came, so that the caller's comparison shows it. Collecting ends once s is
        // seen, so s should be the end of the expected text.
        std::string o;
        for (int i = 0; i < 100 && o.find(s) == std::string::npos; i++) {
            o += out();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return o;
    }
    std::string bytes(const std::string &name) { return plxtest::read_file(dir.file(name)); }
};

}  // namespace

// --- TRANSMIT ---

TEST_F(Xmit, TextGoesLineByLineAfterEachTurnaround) {
    start("one\ntwo\r\nthree\nlast", '\n');
    // Each line ends with one carriage return, CR LF in the file or not;
    // the far end's echo up to the turnaround shows on the console.
    for (const char *l : {"one\r", "two\r", "three\r"}) {
        EXPECT_EQ(peer.read_until("\r", 3000), l);
        // The "<" marks the far end's reply, and the final line feed is the turnaround that
        // releases the next line: "one\r" is answered by "<one\r\n".
        ASSERT_TRUE(peer.write(std::string("<") + l + "\n"));
    }
    // What follows the last line end goes out as it stands.
    EXPECT_EQ(peer.read(4, 3000), "last");
    EXPECT_EQ(result(), 1);
    // Nothing more may come: "last" has no line end in the file, so no carriage return is added to
    // it.
    EXPECT_EQ(peer.drain(200, 2000), "");
    std::string o = shown("<three");
    EXPECT_NE(o.find("<one\r\n<two\r\n<three"), std::string::npos) << o;
}

TEST_F(Xmit, TurnaroundWaitEndsAfterASilentSecond) {
    const struct {
        int t;
        bool waits;
    } cases[] = {{'\n', true}, {0, false}};
    for (auto &c : cases) {
        start("a\nb\n", c.t);
        EXPECT_EQ(peer.read_until("\r", 3000), "a\r");
        // The clock starts once "a\r" has been read, a little after it was sent, so the measured
        // gap can fall short of the full second; 900 ms leaves room for that.
        auto t0 = Clock::now();
        EXPECT_EQ(peer.read_until("\r", 5000), "b\r");
        auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
        if (c.waits)
            EXPECT_GE(gap.count(), 900) << "no wait for the turnaround";
        else
            EXPECT_LT(gap.count(), 900) << "waited with turnaround 0";
        EXPECT_EQ(result(), 1);
    }
}

TEST_F(Xmit, LongLinesGoOutInPieces) {
    // The split must not show on the line: 2500 letters and a single carriage return make 2501
    // bytes, with none added between pieces.
    std::string l(2500, 'q');
    start(l + "\n", 0);
    EXPECT_EQ(peer.read(2501, 5000), l + "\r");
    EXPECT_EQ(result(), 1);
}

TEST_F(Xmit, BinaryBytesUnchanged) {
    // The length is given because the data begins with a NUL, which would otherwise end the string
    // at once.
    const std::string data("\0\r\n\xff\n z", 7);
    // Half duplex: each byte is shown here and no echo is awaited.
    duplex = 1;
    binary = 1;
    start(data, '\n');
    EXPECT_EQ(peer.read(data.size(), 3000), data);
    EXPECT_EQ(result(), 1);
    EXPECT_EQ(shown(" z"), data);

    // Full duplex: the far end's echo of each byte is shown.
    duplex = 0;
    start("abc", '\n');
    for (int i = 0; i < 3; i++) {
        std::string c = peer.read(1, 3000);
        ASSERT_EQ(c.size(), 1u);
        // The echo is made to differ from what was sent: 'a' (97) comes back as 'A' (65). Capitals
        // on the console therefore prove that the echo is shown and not the byte sent.
        peer.write(std::string(1, static_cast<char>(c[0] - 32)));
    }
    EXPECT_EQ(result(), 1);
    EXPECT_EQ(shown("ABC"), "ABC");
}

TEST_F(Xmit, CtrlCStopsTheTransmission) {
    std::string text;
    for (int i = 0; i < 20; i++) text += "line\n";
    start(text, '\n');
    EXPECT_EQ(peer.read_until("\r", 3000), "line\r");
    // 3 is the code of Ctrl-C. Having read the first line, the test knows the transmission is
    // under way, and as the peer never answers, the key arrives with most of the file unsent.
    buff_insert(3);
    EXPECT_EQ(result(), 0);
    EXPECT_NE(shown("?Interrupted").find("\n?Interrupted\n"), std::string::npos);
    // A line is 5 bytes here, so fewer than three more of the remaining 19 may still go out.
    EXPECT_LT(peer.drain(200, 3000).size(), 5u * 3);
    EXPECT_EQ(chkfn(zf_infile), 0) << "file left open";
}

TEST_F(Xmit, FailuresSayWhatAndCloseTheFile) {
    EXPECT_EQ(transmit("nosuch", 10), 0);
    EXPECT_NE(out().find("?Can't open nosuch\n"), std::string::npos);
    // A line that cannot be opened must not leave the file open for the
    // next command.
    touch("f");
    copystr(ttname, "/nonexistent/tty");
    EXPECT_EQ(transmit("f", 10), 0);
    EXPECT_NE(out().find("Can't open /nonexistent/tty\n"), std::string::npos);
    EXPECT_EQ(chkfn(zf_infile), 0);
}

TEST_F(Xmit, TransmitCommand) {
    plxtest::write_file(dir.file("f.txt"), "x\ny\n");
    // 62 is the code of '>', so in the reply "ok>" only the last character releases the second
    // line.
    job = std::async(std::launch::async, [this] { return cmd("transmit f.txt 62\r"); });
    EXPECT_EQ(peer.read_until("\r", 3000), "x\r");
    // The turnaround character is the number given.
    peer.write("ok>");
    EXPECT_EQ(peer.read_until("\r", 3000), "y\r");
    peer.write(">");
    EXPECT_EQ(result(), 1);
    EXPECT_EQ(success, 1);
}

TEST(XmitProgram, TransmitToAPtyPeer) {
    TempDir d;
    PtyPair peer;
    ASSERT_TRUE(peer.ok());
    plxtest::write_file(d.file("f.txt"), "hello\r\nworld\n");
    // The lambda uses d and peer by reference. run is declared after them and so destroyed first,
    // and its destructor waits for the thread, so both outlive it even when a check returns early.
    auto run = std::async(std::launch::async, [&] {
        return setfixture::pellux(d, std::string("set line ") + peer.slave_path() +
                                         "\ntransmit f.txt\n");
    });
    EXPECT_EQ(peer.read_until("\r", 5000), "hello\r");
    peer.write("\n");
    EXPECT_EQ(peer.read_until("\r", 5000), "world\r");
    peer.write("\n");
    auto r = run.get();
    ASSERT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
}

// --- TYPE ---

TEST_F(Xmit, TypeShowsTheFile) {
    std::string text;
    for (int i = 0; i < 100; i++) text += "line " + std::to_string(i) + "\n";
    plxtest::write_file(dir.file("f.txt"), text);
    // Cleared first, so that the 1 checked below must come from the command.
    success = 0;
    EXPECT_EQ(cmd("type f.txt\r"), 1);
    EXPECT_EQ(success, 1);
    EXPECT_EQ(shown("line 99\n"), text);
    EXPECT_EQ(chkfn(zf_infile), 0);
    EXPECT_EQ(dotype("nosuch"), 0);
    EXPECT_NE(out().find("?Can't open nosuch\n"), std::string::npos);
}

TEST(XmitProgram, TypeToAPipe) {
    TempDir d;
    plxtest::write_file(d.file("f.txt"), "first line\nsecond\tline\n");
    auto r = setfixture::pellux(d, "type f.txt\nreplay f.txt\n");
    ASSERT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.status, 0);
    // The second copy follows the prompt directly, as the commands read from input are not echoed.
    // The tab passes through unexpanded.
    const std::string twice = "first line\nsecond\tline\n\rPellux>first line\nsecond\tline\n";
    EXPECT_NE(r.out.find(twice), std::string::npos) << r.out;
}

// --- XLATE ---

namespace {

// language holds an index into langs, not an id, so the ids in the tables are looked up here. An
// unknown id gives entry 0.
int langof(int id) {
    for (int i = 0; i < nlangs; i++)
        if (langs[i].id == id) return i;
    return 0;
}

}  // namespace

TEST_F(Xmit, XlateTranslatesByteForByte) {
    std::string all;
    for (int i = 0; i < 256; i++) all += static_cast<char>(i);
    const std::string ae1500 = [] {
        std::string s;
        for (int i = 0; i < 1500; i++) s += "ae";
        return s;
    }();
    const struct {
        int16 fc, tc;
        int lang;  // language id
        // Some literals are split after a hex escape because the escape takes in every hex digit
        // that follows: "\xdf" joined to "az" would be read as \xdfa.
        std::string in, want;
    } cases[] = {
        {FC_1LATIN, TC_1LATIN, 0, all, all},
        {FC_GEASCII, TC_1LATIN, 0, "@[\\]{|}~az",
         "\xa7\xc4\xd6\xdc\xe4\xf6\xfc\xdf"
         "az"},
        {FC_GEASCII, TC_USASCII, 0, "[\\]{|}~.", "AeOeUeaeoeuess."},
        {FC_1LATIN, TC_USASCII, 6,
         "Gr\xf6\xdf"
         "e",
         "Groesse"},
        {FC_1LATIN, TC_USASCII, 0,
         "caf\xe9 \xa3"
         "5",
         "cafe ?5"},
        // Second letters pushed back across the input buffer's refills.
        {FC_GEASCII, TC_USASCII, 0, std::string(1500, '{'), ae1500},
    };
    for (auto &c : cases) {
        fcharset = c.fc;
        tcharset = c.tc;
        language = static_cast<int16>(langof(c.lang));
        plxtest::write_file(dir.file("in"), c.in);
        EXPECT_EQ(xlate("in", "out"), 1) << c.want;
        EXPECT_EQ(bytes("out"), c.want);
        EXPECT_EQ(out(), std::string("in (") + fcsinfo[c.fc].name + ") => out (" +
                             tcsinfo[c.tc].name + ")\n");
    }
    EXPECT_EQ(chkfn(zf_infile), 0);
    EXPECT_EQ(chkfn(zf_outfile), 0);
}

TEST_F(Xmit, TranslateCommand) {
    plxtest::write_file(dir.file("g.txt"), "{x}\n");
    cmd("set file character-set german\r");
    cmd("set transfer character-set latin1\r");
    // Discards the output so far, so that later checks see only what follows.
    out();
    EXPECT_EQ(cmd("translate g.txt l1.txt\r"), 1);
    // In the German set '{' stands for a-umlaut and '}' for u-umlaut, which are E4 and FC in
    // Latin-1; 'x' is the same in both.
    EXPECT_EQ(bytes("l1.txt"), "\xe4x\xfc\n");
    out();
    // No output file: the console.
    EXPECT_EQ(cmd("translate g.txt\r"), 1);
    EXPECT_EQ(shown("\xfc\n"), "g.txt (German NRC ISO-646) => /dev/tty (Latin-1 ISO 8859-1 text)\n"
                               "\xe4x\xfc\n");

    EXPECT_EQ(xlate("nosuch", "o"), 0);
    EXPECT_NE(out().find("?Can't open input file nosuch\n"), std::string::npos);
    // The input opens before the output fails here, so the check below shows that it is closed
    // again on this path.
    EXPECT_EQ(xlate("g.txt", "no/such/dir"), 0);
    EXPECT_NE(out().find("?Can't open output file no/such/dir\n"), std::string::npos);
    EXPECT_EQ(chkfn(zf_infile), 0);

    // The same file twice, even under another name, is refused and left whole.
    EXPECT_EQ(xlate("g.txt", "./g.txt"), 0);
    EXPECT_NE(out().find("?Input and output are the same file\n"), std::string::npos);
    // Opening the output would have emptied the file, so intact contents show that the refusal
    // came first.
    EXPECT_EQ(bytes("g.txt"), "{x}\n");
    EXPECT_EQ(chkfn(zf_infile), 0);
}
