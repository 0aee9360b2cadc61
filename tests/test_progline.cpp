// Program lines: exec:COMMAND on a pseudo-terminal of its own.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "tests/transfer.h"

using namespace plxtest;

// A login host in a few lines of shell: CONNECT talks to it over its
// terminal, and its end closes the connection with its exit status.
TEST(ProgLine, ConnectTalksToALoginHost) {
    TempDir d;
    write_file(d.file("host.sh"),
               "printf 'Welcome\\r\\nlogin: '\n"
               "read name\n"
               "printf 'Password: '\n"
               "read pw\n"
               "printf '\\r\\nhello %s, your terminal is %s\\r\\n' \"$name\" \"$(tty)\"\n"
               "exit 3\n");
    RunOptions o = in_dir(d);
    o.input = "log session s.log\rset line exec:sh host.sh\rconnect\rme\rsecret\r";
    o.wait_for = "Pellux>";
    o.signal = SIGTERM;
    o.signal_after = "exited with status 3";
    auto r = run_pty(o);
    EXPECT_TRUE(r.signalled) << r.out;
    EXPECT_NE(r.out.find("Connection closed: exec:sh host.sh exited with status 3"),
              std::string::npos)
        << r.out;
    const std::string log = read_file(d.file("s.log"));
    EXPECT_NE(log.find("login: "), std::string::npos) << log;
    EXPECT_NE(log.find("hello me, your terminal is /dev/pts/"), std::string::npos) << log;
}

// A server at the far end of a program line: GET and SEND through it, then
// FINISH ends it and its exit is told (given a moment to exit: closing the
// line at once would hang it up first).
TEST(ProgLine, ServerThroughAProgramLine) {
    TempDir cd, sd;
    const std::string there = random_bytes(50000, 5), here = random_bytes(30000, 6);
    write_file(sd.file("there.bin"), there);
    write_file(cd.file("here.bin"), here);
    const std::string cmd = "exec:cd " + sd.path() + " && " PELLUX_BIN " -l /dev/tty -i -x";
    auto r = run_in(cd, {},
                    "set line " + cmd +
                        "\nset file type binary\nget there.bin\nsend here.bin\n"
                        "finish\nshow communications\npause 2\nset line COM9\n");
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_TRUE(read_file(cd.file("there.bin")) == there) << r.out;
    EXPECT_TRUE(read_file(sd.file("here.bin")) == here) << r.out;
    EXPECT_NE(r.out.find(" Line: " + cmd + ", speed: unknown"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(cmd.substr(0, 40)), std::string::npos);
    EXPECT_NE(r.out.find("exited with status 0"), std::string::npos) << r.out;
}

// A command that cannot start still makes a line (the shell says why and
// ends); a transfer on it fails and tells the shell's status.
TEST(ProgLine, ACommandThatFailsEnds) {
    TempDir d;
    write_file(d.file("f"), "x");
    auto r = run_in(d, {"-l", "exec:no-such-command-here", "-s", "f"});
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("exec:no-such-command-here exited with status 127"),
              std::string::npos)
        << r.out << r.err;
}
