// INPUT, REINPUT and OUTPUT: a TAKE file holding a dialogue with a host on
// a pty, run by the real program; the matching rules, the ring and a key
// press in process.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "dialing/inout.h"
#include "parser/parser.h"
#include "protocol/settings.h"
#include "system/console.h"
#include "system/line.h"
#include "tests/cmdtest.h"
#include "tests/harness/pty.h"
#include "window/keyboard.h"

using namespace plx;
using plx::harness::PtyPair;
using Clock = std::chrono::steady_clock;

namespace {

bool has(const std::string &s, const std::string &t) { return s.find(t) != std::string::npos; }

// --- A dialogue in a command file ---

TEST(InputTake, DialogueWithAHost) {
    plxtest::TempDir d;
    PtyPair line;
    ASSERT_TRUE(line.ok());
    // The host answers each line it is sent.
    std::atomic<bool> stop{false};
    std::string heard;
    std::thread host([&] {
        std::string pending;
        while (!stop) {
            std::string in = line.read(1, 50);
            heard += in;
            pending += in;
            std::size_t e;
            while ((e = pending.find('\r')) != std::string::npos) {
                std::string l = pending.substr(0, e);
                pending.erase(0, e + 1);
                if (l.empty()) line.write("\r\nLOGIN: ");
                if (l == "case") line.write("mixed\r\n");
            }
        }
    });
    plxtest::write_file(d.file("dlg.txt"), "set line " + std::string(line.slave_path()) +
                                               "\n"
                                               "set input echo off\n"
                                               "output \\13\n"
                                               "input 5 login:\n"
                                               "if success echo [found login]\n"
                                               "input 2 nothing comes\n"
                                               "if failure echo [timed out]\n"
                                               "reinput 1 LOGIN\n"
                                               "if success echo [reinput found]\n"
                                               "set input case observe\n"
                                               "output case\\13\n"
                                               "input 2 MiXeD\n"
                                               "if failure echo [case observed]\n"
                                               "set input case ignore\n"
                                               "reinput 1 MiXeD\n"
                                               "if success echo [case ignored]\n"
                                               "output abc\\bdef x\\y\\13\n"
                                               "set input timeout-action quit\n"
                                               "input 1 never\n"
                                               "echo [not reached]\n");
    plxtest::RunOptions o = plxtest::in_dir(d);
    o.env.push_back({"PELLUX_LOCKDIR", d.path()});
    o.input = "take dlg.txt\necho [after take]\nexit\n";
    o.timeout_ms = 30000;
    const auto t0 = Clock::now();
    plxtest::RunResult r = plxtest::run(o);
    const auto took = Clock::now() - t0;
    stop = true;
    host.join();
    ASSERT_FALSE(r.timed_out) << r.out;
    const std::string &out = r.out;
    std::size_t at = 0;
    for (const char *step : {"[found login]", "[timed out]", "[reinput found]", "[case observed]",
                             "[case ignored]", "Input timed out\n", "[after take]"}) {
        std::size_t p = out.find(step, at);
        EXPECT_NE(p, std::string::npos) << step << "\n" << out;
        if (p != std::string::npos) at = p;
    }
    EXPECT_FALSE(has(out, "[not reached]")) << out;
    // Two silent seconds, two more for the case, one for the quit.
    EXPECT_GE(took, std::chrono::seconds(5));
    // The backslash before b is a break; before y it is itself.
    EXPECT_EQ(heard, "\rcase\rabcdef x\\y\r");
}

// --- In process: matching, the ring, the keyboard ---

class Input : public plxtest::CmdTest {
  protected:
    PtyPair line;
    std::thread far;

    void SetUp() override {
        plxtest::CmdTest::SetUp();
        ::setenv("PELLUX_LOCKDIR", dir.path().c_str(), 1);
        ASSERT_TRUE(line.ok());
        incase = 0;
        inecho = 0;
        intime = 0;
        cmask = 255;
        ASSERT_EQ(cmd(std::string("set line ") + line.slave_path() + "\r"), 1) << out();
        ASSERT_EQ(cmd("clear\r"), 0);
        out();
    }
    void TearDown() override {
        if (far.joinable()) far.join();
        ttclos();
        plxtest::CmdTest::TearDown();
    }
    // What the far end says, after a pause, while INPUT waits.
    void later(int ms, std::string text) {
        if (far.joinable()) far.join();
        far = std::thread([this, ms, text] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            line.write(text);
        });
    }
    double timed(int n, const char *s, int &result) {
        const auto t0 = Clock::now();
        result = doinput(n, s);
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }
};

// A character that breaks the match starts it again without being compared
// with the text's first character: "aab" is not in "aaab" for INPUT.
TEST_F(Input, MatchRestartsAtTheFailingCharacter) {
    int r;
    later(100, "aaab");
    double t = timed(1, "aab", r);
    EXPECT_EQ(r, 0);
    EXPECT_LT(t, 3.0);
    later(100, "aaab");
    far.join();
    later(1200, "aab");
    t = timed(3, "aab", r);
    EXPECT_EQ(r, 1);
    EXPECT_GE(t, 1.1);
}

TEST_F(Input, CaseIgnoredOrObserved) {
    int r;
    later(100, "LOGIN:");
    EXPECT_LT(timed(3, "login", r), 1.0);
    EXPECT_EQ(r, 1);
    incase = 1;
    later(100, "LOGIN:");
    timed(1, "login", r);
    EXPECT_EQ(r, 0);
}

// The count is of silent seconds: a steady stream of other characters
// keeps INPUT waiting.
TEST_F(Input, SilencesNotCharactersUseUpTheTime) {
    far = std::thread([this] {
        for (int i = 0; i < 12; i++) {
            line.write("z");
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        line.write("found");
    });
    int r;
    const double t = timed(2, "found", r);
    EXPECT_EQ(r, 1);
    EXPECT_GE(t, 2.8);
}

// After 300 characters the ring holds only the last 256: the 44 first are
// gone, and the 45th is the oldest kept.
TEST_F(Input, ReinputSeesTheLast256) {
    const std::string sent = "GONE" + std::string(40, 'x') + "MARK" + std::string(249, 'y') + "END";
    ASSERT_EQ(sent.size(), 300u);
    later(100, sent);
    int r;
    timed(3, "END", r);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(doreinp(1, "GONE"), 0);
    EXPECT_EQ(doreinp(1, "MARK"), 1);
    EXPECT_EQ(doreinp(1, "yEND"), 1);
    EXPECT_EQ(cmd("clear\r"), 0);
    EXPECT_EQ(doreinp(1, "END"), 0);
}

TEST_F(Input, DataBitsEchoAndSessionLog) {
    ASSERT_EQ(cmd("log session s.log\r"), 1);
    cmask = 127;
    inecho = 1;
    later(100, "\xc1\xc2");  // 'A' and 'B' with bit 7 set
    int r;
    timed(2, "ab", r);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(has(out(), "AB"));
    cmd("close session\r");
    EXPECT_EQ(plxtest::read_file(dir.file("s.log")), "AB");
}

// At the keyboard, a failed REINPUT under TIMEOUT-ACTION QUIT says so.
TEST_F(Input, ReinputFailsAtTheKeyboard) {
    intime = 1;
    success = 1;
    EXPECT_EQ(cmd("reinput 1 nothing\r"), 0);
    EXPECT_EQ(out(), "Reinput failed\n");
    EXPECT_EQ(success, 0);
}

TEST_F(Input, KeyPressEndsIt) {
    far = std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        buff_insert(keyevent('k', 0));
    });
    int r;
    const double t = timed(10, "never", r);
    EXPECT_EQ(r, 0);
    EXPECT_LT(t, 2.5);
    EXPECT_EQ(conchk(), 0) << "the key is discarded";
}

TEST_F(Input, OutputBackslashes) {
    const struct {
        const char *text;
        const char *wire;
    } cases[] = {
        {"plain", "plain"},      {"x\\y", "x\\y"},
        {"a\\\\z", "a\\z"},  // two backslashes before an ordinary character send one
        {"end\\", "end"},    // a backslash at the very end sends nothing
        {"abc\\bdef", "abcdef"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(dooutput(c.text), 1) << c.text;
        EXPECT_EQ(line.drain(100, 2000), c.wire) << c.text;
    }
}

}  // namespace
