// Runs top-level commands inside the test process, the way the command loop
// does, with the console output captured, so that a test can look at both
// what a command printed and the globals it left behind.
#pragma once

#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "command/cmd.h"
#include "protocol/settings.h"
#include "tests/harness/run.h"
#include "tests/setfixture.h"
#include "window/window.h"

namespace plxtest {

// Each test runs in a fresh temporary directory as its working directory.
class CmdTest : public ::testing::Test {
  protected:
    setfixture::recfe fe;
    TempDir dir;
    char oldcwd[PATH_MAX] = {};

    void SetUp() override {
        using namespace plx;
        PM_setfrontend(&fe);
        ASSERT_EQ(PM_init("Pellux"), 0);
        ASSERT_NE(::getcwd(oldcwd, sizeof oldcwd), nullptr);
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        cmsetp("Pellux>");
        initmac();
        sstate = 0;
        local = 1;
        displa = 0;
        rmailf = 0;
        tlevel = -1;
        cmdlvl = 0;
        out();
    }
    void TearDown() override {
        EXPECT_EQ(::chdir(oldcwd), 0);
        plx::killpm();
        plx::PM_setfrontend(nullptr);
    }

    // The text must end with a carriage return, so the reader never waits
    // for a key.  Returns what docmd returned.
    int cmd(const std::string &text) {
        using namespace plx;
        cmini(0);
        copystr(cmdbuf, text.c_str());
        for (;;) {
            cmres();
            int x = cmkey2(cmdtab, ncmd, "Command", "", toktab, xxstring);
            if (x == cm_token) {
                int t = chktok(toktab);
                ungword();
                x = tokcmd(t);
            }
            int y = docmd(x);
            if (y != cm_reparse) return y;
        }
    }
    // What the commands printed since the last call.
    std::string out() {
        std::lock_guard lk(fe.mx);
        std::string s;
        s.swap(fe.tty);
        return s;
    }
    void touch(const std::string &name) { write_file(dir.file(name), "x\n"); }
};

}  // namespace plxtest
