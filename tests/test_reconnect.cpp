// Reconnect: a device that goes away during CONNECT and comes back under
// the same name.
#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/pty.h"
#include "tests/harness/run.h"
#include "tests/screenview.h"

using namespace plxtest;
using plx::harness::PtyPair;

namespace {

// Points the stable name at a pty, as udev points a by-id link at a device.
void pointat(const std::string &link, const PtyPair &p) {
    const std::string tmp = link + ".new";
    ::unlink(tmp.c_str());
    ASSERT_EQ(::symlink(p.slave_path(), tmp.c_str()), 0);
    ASSERT_EQ(::rename(tmp.c_str(), link.c_str()), 0);
}

// pellux on a terminal of its own (a pty, 80 x 25), typed at as it runs;
// what it shows is kept as a screen.
struct term {
    PtyPair pty;
    pid_t pid = -1;
    vttest::screenview view;

    bool start(const TempDir &d) {
        if (!pty.ok()) return false;
        termios t{};
        ::tcgetattr(pty.slave(), &t);
        t.c_lflag |= ICANON | ECHO | ISIG;
        t.c_iflag |= ICRNL;
        t.c_oflag |= OPOST | ONLCR;
        ::tcsetattr(pty.slave(), TCSANOW, &t);
        winsize ws{25, 80, 0, 0};
        ::ioctl(pty.slave(), TIOCSWINSZ, &ws);
        const auto env = clean_env(d.path());
        pid = ::fork();
        if (pid == 0) {
            ::setsid();
            ::ioctl(pty.slave(), TIOCSCTTY, 0);
            for (int fd : {0, 1, 2}) ::dup2(pty.slave(), fd);
            if (::chdir(d.path().c_str()) != 0) ::_exit(126);
            for (auto &[k, v] : env) v ? ::setenv(k.c_str(), v->c_str(), 1) : ::unsetenv(k.c_str());
            ::execl(PELLUX_BIN, "pellux", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        return pid > 0;
    }
    // Until some row of the screen holds text, within ms.
    bool shows(const std::string &text, int ms = 8000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            for (int r = 0; r < view.rows(); r++)
                if (view.text(r).find(text) != std::string::npos) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            view.feed(pty.read(4096, 50));
        }
    }
    void type(const std::string &s) { pty.write(s); }
    bool ended(int ms) {
        for (int i = 0; i < ms / 50; i++) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
            view.feed(pty.read(4096, 50));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
};

}  // namespace

// The device under the stable name goes and a new one comes: the session
// goes on with it, keys and data both ways, and the status line said so.
// With RECONNECT OFF the connection ends as before; escape C leaves while
// the line is being waited for.
TEST(Reconnect, DeviceRecreatedUnderItsNameResumesTheSession) {
    enum class how { resumes, off, leftwhilewaiting };
    for (how h : {how::resumes, how::off, how::leftwhilewaiting}) {
        SCOPED_TRACE(static_cast<int>(h));
        TempDir d;
        const std::string link = d.file("ttyUSB-stable");
        auto first = std::make_unique<PtyPair>();
        ASSERT_TRUE(first->ok());
        pointat(link, *first);
        term t;
        ASSERT_TRUE(t.start(d));
        ASSERT_TRUE(t.shows("Pellux>"));
        if (h == how::off) t.type("set line reconnect off\r");
        t.type("set line " + link + "\rconnect\r");
        ASSERT_TRUE(t.shows("Pellux VT102"));
        first->write("before-the-gap");
        ASSERT_TRUE(t.shows("before-the-gap"));

        // Unplugged: the device node goes, and a while later another one
        // appears under the same name.
        first->close_slave();
        first->close_master();
        ::unlink(link.c_str());
        if (h == how::off) {
            EXPECT_TRUE(t.shows("Connection closed: the line has ended"));
        } else {
            EXPECT_TRUE(t.shows("ttyUSB-stable is gone: waiting for it"));
            t.type("x");  // dropped: there is no line to take it
        }
        if (h == how::leftwhilewaiting) {
            t.type("\x1d"
                   "c");
            EXPECT_TRUE(t.shows("Pellux>", 3000));
        }
        if (h == how::resumes) {
            PtyPair second;
            ASSERT_TRUE(second.ok());
            pointat(link, second);
            EXPECT_TRUE(t.shows("ttyUSB-stable is back"));
            t.type("k");
            EXPECT_EQ(second.read(1, 3000), "k") << "keys go to the new device";
            second.write("after-the-gap");
            EXPECT_TRUE(t.shows("after-the-gap"));
            t.type("\x1d"
                   "c");
            EXPECT_TRUE(t.shows("Pellux>", 3000));
        }
        t.type("exit\r");
        EXPECT_TRUE(t.ended(5000));
    }
}
