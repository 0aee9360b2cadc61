// Test support for SET and SHOW.  End to end: the real program run on a
// command text.  In process: the console output the handlers write is
// recorded, and the fields they read come from a text given as standard
// input (the word reader reads standard input when it is no terminal).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "command/cmd.h"
#include "tests/harness/run.h"
#include "window/frontend.h"
#include "window/window.h"

namespace setfixture {

// Runs the program on cmds from a pipe, in directory d with no init file.
inline plxtest::RunResult pellux(const plxtest::TempDir &d, const std::string &cmds) {
    plxtest::RunOptions o = plxtest::in_dir(d);
    o.input = cmds + "exit\n";
    o.timeout_ms = 10000;
    plxtest::RunResult r = plxtest::run(o);
    EXPECT_FALSE(r.timed_out) << cmds;
    return r;
}

inline bool has(const std::string &out, const std::string &s) {
    return out.find(s) != std::string::npos;
}

// SET and SHOW reach their handlers only through the top-level dispatcher:
// a command that stops reaching them fails here, with the output shown.
#define ASSERT_DISPATCHED(r)                                                                       \
    ASSERT_FALSE(setfixture::has((r).out, "SET is not available") ||                               \
                 setfixture::has((r).out, "SHOW is not available"))                                \
        << (r).out

// A front end that keeps what is written to it; screen says whether it
// draws in place (as on a terminal) or is a plain stream.
struct recfe : plx::frontend {
    explicit recfe(bool screen = true) : screen_(screen) {}
    std::mutex mx;
    std::string tty;
    bool start(const char *) override { return true; }
    void stop() override {}
    void rows(int, int) override {}
    void teletype(const plx::tty_text &t) override {
        std::lock_guard lk(mx);
        tty.append(reinterpret_cast<const char *>(t.s), static_cast<std::size_t>(t.n));
    }
    void cursor(int, int, bool) override {}
    void beep(int, int) override {}
    void title(const char *) override {}
    void message(const char *, const char *) override {}
    void lend(bool) override {}
    bool suspend() override { return false; }
    void resume() override {}
    bool inplace() override { return screen_; }
    bool screen_;
};

class Handlers : public ::testing::Test {
  protected:
    recfe fe;
    plxtest::TempDir dir;
    void SetUp() override { plx::PM_setfrontend(&fe); }
    void TearDown() override { plx::PM_setfrontend(nullptr); }

    // What the handlers wrote since the last call.
    std::string out() {
        std::lock_guard lk(fe.mx);
        std::string s;
        s.swap(fe.tty);
        return s;
    }
    // The rest of the command the next handler reads; starts a new command.
    void feed(const std::string &text) {
        plxtest::write_file(dir.file("in"), text);
        ASSERT_NE(std::freopen(dir.file("in").c_str(), "r", stdin), nullptr);
        plx::cmini(0);
    }
};

}  // namespace setfixture
