// Reconnect: a device that goes away during CONNECT and comes back under
// the same name.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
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

// Writes text to the far end until the session log shows it.
bool seen(PtyPair &p, const std::string &log, const std::string &text, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        p.write(text, 500);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (read_file(log).find(text) != std::string::npos) return true;
    }
    return false;
}

// Every text the status line showed, in order.
std::vector<std::string> statuslines(const std::string &out) {
    vttest::screenview v;
    std::vector<std::string> seen;
    for (char c : out) {
        if (c == '\x1b' && (seen.empty() || seen.back() != v.text(24))) seen.push_back(v.text(24));
        v.feed(std::string(1, c));
    }
    seen.push_back(v.text(24));
    return seen;
}

bool showed(const std::vector<std::string> &lines, const std::string &text) {
    for (const auto &l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(Reconnect, DeviceRecreatedUnderItsNameResumesTheSession) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "reconnect on" : "reconnect off");
        TempDir d;
        const std::string link = d.file("ttyUSB-stable");
        auto first = std::make_unique<PtyPair>();
        ASSERT_TRUE(first->ok());
        pointat(link, *first);
        RunOptions o = in_dir(d);
        o.input = std::string("log session s.log\r") + (on ? "" : "set line reconnect off\r") +
                  "set line " + link + "\rconnect\r";
        o.wait_for = "Pellux>";
        o.timeout_ms = 30000;
        o.signal = SIGTERM;
        o.signal_after = on ? "after-the-gap" : "Connection closed";
        auto run = std::async(std::launch::async, [o] { return run_pty(o); });

        ASSERT_TRUE(seen(*first, d.file("s.log"), "before-the-gap", 10000));
        // Unplugged: the device node goes, and a while later another one
        // appears under the same name.
        first->close_slave();
        first->close_master();
        ::unlink(link.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        PtyPair second;
        ASSERT_TRUE(second.ok());
        pointat(link, second);
        if (on) {
            EXPECT_TRUE(seen(second, d.file("s.log"), "after-the-gap", 10000));
        }
        const RunResult r = run.get();
        EXPECT_FALSE(r.timed_out) << r.out;
        const auto status = statuslines(r.out);
        if (on) {
            EXPECT_TRUE(showed(status, "ttyUSB-stable is gone: waiting for it")) << r.out;
            EXPECT_TRUE(showed(status, "ttyUSB-stable is back")) << r.out;
            EXPECT_EQ(r.out.find("Connection closed"), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.out.find("Connection closed: the line has ended"), std::string::npos)
                << r.out;
            EXPECT_FALSE(showed(status, "is gone")) << r.out;
        }
    }
}
