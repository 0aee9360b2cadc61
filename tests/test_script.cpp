// SCRIPT against a login host on the far end of a pty pair, and the bytes
// each escape puts on the wire.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "dialing/script.h"
#include "system/line.h"
#include "system/output.h"
#include "tests/cmdtest.h"
#include "tests/farend/modem.h"
#include "tests/harness/pty.h"

using namespace plx;
using plx::harness::PtyPair;
using Clock = std::chrono::steady_clock;

namespace {

bool has(const std::string &s, const std::string &t) { return s.find(t) != std::string::npos; }

class Script : public plxtest::CmdTest {
  protected:
    PtyPair line;
    std::atomic<bool> stop{false};
    std::thread far;

    void SetUp() override {
        plxtest::CmdTest::SetUp();
        ::setenv("PELLUX_LOCKDIR", dir.path().c_str(), 1);
        ASSERT_TRUE(line.ok());
        speed = -1;
        network = 0;
        quiet = 0;
        duplex = 0;
        EXP_ALRM = 15;
        ASSERT_EQ(cmd(std::string("set line ") + line.slave_path() + "\r"), 1) << out();
        out();
    }
    void TearDown() override {
        stop = true;
        if (far.joinable()) far.join();
        ttclos();
        plxtest::CmdTest::TearDown();
    }
    // The far end says "go" until the script answers, then the test reads
    // what it sent, up to a quiet spell.
    std::string sent_after_go(const std::string &field) {
        std::string got;
        far = std::thread([this, &got] {
            auto end = Clock::now() + std::chrono::seconds(5);
            while (got.empty() && Clock::now() < end) {
                line.write("go");
                got = line.read(1, 200);
            }
            got += line.drain(600, 5000);
        });
        EXPECT_EQ(cmd("script go " + field + "\r"), 1) << field;
        far.join();
        return got;
    }
};

// --- A login ---

TEST_F(Script, LogsInWithAnAlternateWhenThePromptIsLate) {
    plxtest::LoginConfig lc;
    lc.wait_for_cr = true;  // silent until it gets a carriage return
    far = std::thread([this, lc] { plxtest::login_host(line.master(), stop, lc); });
    ASSERT_EQ(cmd("log transactions t.log\r"), 1);
    ASSERT_EQ(cmd("log session s.log\r"), 1);
    out();
    const auto t0 = Clock::now();
    EXPECT_EQ(cmd("script ~w2login:--login: joe ssword: secret $\r"), 1);
    const auto took = Clock::now() - t0;
    const std::string o = out();
    cmd("close transactions\r");
    cmd("close session\r");
    EXPECT_EQ(success, 1);
    EXPECT_TRUE(
        has(o, "Executing script thru " + std::string(line.slave_path()) + ", speed unknown.\n"))
        << o;
    EXPECT_TRUE(has(o, "Script string: ~w2login:--login: *** ssword: *** $\n")) << o;
    EXPECT_EQ(o.find("secret"), std::string::npos) << "the password was shown: " << o;
    EXPECT_TRUE(has(o, "Script successful.\n")) << o;
    // The first expect gave up after its two seconds, and ~w2 stays.
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(EXP_ALRM, 2);

    const std::string t = plxtest::read_file(dir.file("t.log"));
    EXPECT_TRUE(has(t, "Script interpreter 1.0\n")) << t;
    EXPECT_TRUE(has(t, "expecting sequence login:: 6\n")) << t;
    EXPECT_TRUE(has(t, "returning with got-it code: 0\n")) << t;
    EXPECT_TRUE(has(t, "returning with got-it code: 1\n")) << t;
    EXPECT_TRUE(has(t, "received sequence:  ^M^Jlogin:\n")) << t;
    EXPECT_TRUE(has(t, "sending sequence : 6\n")) << t;
    EXPECT_TRUE(has(t, "Script successful.\n")) << t;
    // Neither the password nor the script's text is written down.
    EXPECT_FALSE(has(t, "secret")) << t;
    // The session log has what came in: prompts and the echo of the name.
    const std::string sl = plxtest::read_file(dir.file("s.log"));
    EXPECT_TRUE(has(sl, "login: joe")) << sl;
    EXPECT_TRUE(has(sl, "Welcome")) << sl;
}

TEST_F(Script, FailuresAndEdges) {
    const struct {
        const char *script;
        int result;
        const char *sent;  // what the far end got
    } cases[] = {
        {"~w1xyz", 0, ""},                     // no alternate left
        {"~w1xyz-abc", 0, "abc\r"},            // the alternate went out, then nothing more
        {"~w1xyz-abc go", 0, "abc\r"},         // not a '-' where one must be
        {"~w1xyz-abc-go hi", 1, "abc\rhi\r"},  // the second expect comes
        {"", 1, ""},
    };
    for (auto &c : cases) {
        std::string got;
        std::atomic<bool> done{false};
        far = std::thread([&] {
            // "go" only once something came: the alternate.
            got = line.read(1, 3000);
            if (!got.empty()) line.write("go");
            got += line.drain(600, 5000);
        });
        success = 1 - c.result;
        EXPECT_EQ(cmd(std::string("script ") + c.script + "\r"), c.result) << c.script;
        const std::string o = out();
        far.join();
        EXPECT_EQ(success, c.result) << c.script;
        EXPECT_EQ(got, c.sent) << c.script;
        EXPECT_TRUE(has(o, c.result ? "Script successful.\n" : "Sorry, script failed\n"))
            << c.script << o;
    }
}

// Only the last seven characters of an expect are looked for.
TEST_F(Script, LongExpectMatchesItsLastSeven) {
    std::string got;
    far = std::thread([&] {
        auto end = Clock::now() + std::chrono::seconds(5);
        while (got.empty() && Clock::now() < end) {
            line.write("zz3456789");
            got = line.read(1, 300);
        }
        got += line.drain(300, 3000);
    });
    EXPECT_EQ(cmd("script ~w3ab0123456789 ok\r"), 1) << out();
    far.join();
    EXPECT_EQ(got, "ok\r");
}

TEST_F(Script, NeedsALocalLine) {
    local = 0;
    EXPECT_EQ(cmd("script login: joe\r"), 0);
    EXPECT_TRUE(has(out(), "Sorry, you must 'set line' first\n"));
}

// --- The escapes, byte for byte ---

TEST_F(Script, EscapesOnTheWire) {
    const struct {
        const char *field;
        std::string wire;
    } cases[] = {
        {"hello", "hello\r"},
        {"hello~c", "hello"},
        {"~n~r~t~b~s~q~x~~~'~\"", std::string("\n\r\t\b ?\x11~'\"\r")},
        {"~15~012~9x", std::string("\r\n\001x\r")},
        {"~0", std::string("\0\r", 2)},
        {"a~zb", "ab\r"},  // an unknown escape is dropped
        {"ab~", "ab\r"},   // a '~' at the very end ends the field
        {"EOT", "\004"},
        {"BREAK", ""},  // a break leaves no byte on a pty
        {"~d", "\r"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(sent_after_go(c.field), c.wire) << c.field;
        out();
    }
}

// ~d sends what came before it without a carriage return, and the rest
// 300 milliseconds later.
TEST_F(Script, PauseEscapeSplitsTheSend) {
    std::string first, rest;
    Clock::duration gap{};
    far = std::thread([&] {
        auto end = Clock::now() + std::chrono::seconds(5);
        while (first.empty() && Clock::now() < end) {
            line.write("go");
            first = line.read(1, 200);
        }
        const auto t = Clock::now();
        rest = line.read(1, 3000);
        gap = Clock::now() - t;
        rest += line.drain(300, 3000);
    });
    EXPECT_EQ(cmd("script go a~db\r"), 1);
    far.join();
    EXPECT_EQ(first, "a");
    EXPECT_EQ(rest, "b\r");
    EXPECT_GE(gap, std::chrono::milliseconds(250));
}

// In half duplex the session log shows what was sent, special pieces by name.
TEST_F(Script, HalfDuplexLogsTheSends) {
    duplex = 1;
    ASSERT_EQ(cmd("log session s.log\r"), 1);
    sent_after_go("abc~c");
    sent_after_go("EOT");
    cmd("close session\r");
    const std::string sl = plxtest::read_file(dir.file("s.log"));
    EXPECT_TRUE(has(sl, "goabc")) << sl;
    EXPECT_TRUE(has(sl, "go{EOT}")) << sl;
}

}  // namespace
