// Command-line options: accepted options in-process (their effect on the
// settings), and every fatal message, the usage text and the command-line
// actions end to end with the real binary.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <functional>
#include <string>
#include <vector>

#include "command/cmd.h"
#include "protocol/settings.h"
#include "settings/setcmd.h"
#include "system/exit.h"
#include "system/line.h"
#include "tests/argv.h"
#include "tests/harness/pty.h"
#include "tests/harness/run.h"

using namespace plx;
using plxtest::Argv;
using plxtest::TempDir;

namespace {

// The settings cmdlin touches, back to their start-up values.
void reset() {
    // These are globals, and the tables below call cmdlin() many times in one process; without the
    // reset, a speed or a quiet flag from one row would show up in the next.
    local = 1;
    quiet = binary = warn = turn = duplex = stdouf = stdinf = displa = cnflg = 0;
    turnch = 17;
    flow = 1;
    parity = 0;
    speed = -1;
    urpsiz = rpsiz = 90;
    nfils = 0;
    cmlist = nullptr;
}

// chkspd() returns the speed itself if it is supported and -1 if not. Zero passes as a value of
// its own, so a caller cannot treat 0 as a failure.
TEST(Chkspd, SupportedRatesOnly) {
    for (int32 s : ttspeeds) EXPECT_EQ(chkspd(s), s);
    EXPECT_EQ(chkspd(0), 0);
    for (int32 s : {-1, 50, 3600, 9601, 1000000}) EXPECT_EQ(chkspd(s), -1) << s;
}

TEST(Cmdlin, AcceptedOptions) {
    struct Row {
        std::vector<std::string> args;
        // What cmdlin() returns: 0 without an action, else a letter that need not be the option's
        // own. Both -r and -k give 'v', -g gives 'r', and -f gives 'g' with "F" as its argument.
        int action;
        // Gets the argument vector because cmlist points into it, and the -s row compares the
        // addresses.
        std::function<void(const Argv &)> check;
    };
    // Where an option is repeated, the last one counts: -b ends at 921600, and -p n takes back the
    // m. A packet length of 1000 is kept in urpsiz, while rpsiz stops at 94. In the -y row, -x.ini
    // is the name of a file and not the server action, as the expected result 0 shows. For -s, the
    // file list ends at the next word with a dash, so "a b -q" counts two files.
    const std::vector<Row> rows = {
        {{"-qi"},
         0,
         [](const Argv &) {
             EXPECT_EQ(quiet, 1);
             EXPECT_EQ(binary, 1);
         }},
        {{"-w", "-d", "-y", "-x.ini"}, 0, [](const Argv &) { EXPECT_EQ(warn, 1); }},
        {{"-t"},
         0,
         [](const Argv &) {
             EXPECT_EQ(turn, 1);
             EXPECT_EQ(turnch, 17);
             EXPECT_EQ(duplex, 1);
             EXPECT_EQ(flow, 0);
         }},
        {{"-b", "9600", "-b", "921600"}, 0, [](const Argv &) { EXPECT_EQ(speed, 921600); }},
        {{"-e", "11"},
         0,
         [](const Argv &) {
             EXPECT_EQ(urpsiz, 11);
             EXPECT_EQ(rpsiz, 11);
         }},
        {{"-e", "1000"},
         0,
         [](const Argv &) {
             EXPECT_EQ(urpsiz, 1000);
             EXPECT_EQ(rpsiz, 94);
         }},
        {{"-e", "2047"}, 0, [](const Argv &) { EXPECT_EQ(urpsiz, 2047); }},
        {{"-p", "even"}, 0, [](const Argv &) { EXPECT_EQ(parity, 'e'); }},
        {{"-p", "s"}, 0, [](const Argv &) { EXPECT_EQ(parity, 's'); }},
        {{"-p", "m", "-p", "n"}, 0, [](const Argv &) { EXPECT_EQ(parity, 0); }},
        {{"-n"}, 0, [](const Argv &) { EXPECT_EQ(cnflg, 1); }},
        {{"-s", "a", "b", "-q"},
         's',
         [](const Argv &a) {
             EXPECT_EQ(nfils, 2);
             EXPECT_EQ(cmlist, a.ptrs.data() + 2);
             EXPECT_STREQ(cmlist[0], "a");
             EXPECT_EQ(quiet, 1);
             EXPECT_EQ(displa, 0);  // quiet wins
         }},
        {{"-s", "a", "-a", "b"},
         's',
         [](const Argv &) {
             EXPECT_EQ(nfils, 1);
             EXPECT_STREQ(cmarg2, "b");
             EXPECT_EQ(displa, 1);
         }},
        {{"-r"},
         'v',
         [](const Argv &) {
             EXPECT_EQ(displa, 1);
             EXPECT_EQ(stdouf, 0);
         }},
        {{"-k"},
         'v',
         [](const Argv &) {
             EXPECT_EQ(stdouf, 1);
             EXPECT_EQ(quiet, 1);
             EXPECT_EQ(displa, 0);
         }},
        {{"-x"}, 'x', [](const Argv &) { EXPECT_EQ(displa, 1); }},
        {{"-g", "*.txt", "-a", "local"},
         'r',
         [](const Argv &) {
             EXPECT_STREQ(cmarg, "*.txt");
             EXPECT_STREQ(cmarg2, "local");
         }},
        {{"-f"},
         'g',
         [](const Argv &) {
             EXPECT_STREQ(cmarg, "F");
             EXPECT_EQ(displa, 0);
         }},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.args[0] + (r.args.size() > 1 ? " " + r.args[1] : ""));
        reset();
        // cmdlin() takes no parameters; this object supplies its words. It must outlive the check,
        // since cmlist and cmarg may point into it.
        Argv a(r.args);
        EXPECT_EQ(cmdlin(), r.action);
        EXPECT_EQ(xargc, 0);  // every word consumed
        r.check(a);
    }
}

// -l opens the line at once; -u adopts an inherited descriptor.
TEST(Cmdlin, LineOptionsOpenTheLine) {
    plx::harness::PtyPair p;
    ASSERT_TRUE(p.ok());
    reset();
    Argv a({"-l", p.slave_path(), "-b", "9600"});
    EXPECT_EQ(cmdlin(), 0);
    EXPECT_STREQ(ttname, p.slave_path());
    EXPECT_EQ(local, 1);
    EXPECT_GE(ttyfd, 0);
    EXPECT_EQ(speed, 9600);
    // Closes the line before the next case, which must find ttyfd set by -u and not left over from
    // -l.
    ttclos();

    // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    int fd = ::open(p.slave_path(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    reset();
    Argv u({"-u", std::to_string(fd)});
    EXPECT_EQ(cmdlin(), 0);
    // The very number given is used, not a duplicate, so ttclos() below disposes of the descriptor
    // opened here.
    EXPECT_EQ(ttyfd, fd);
    EXPECT_EQ(speed, -1) << "a pty has no speed to lend";
    ttclos();
}

// --- End to end -----------------------------------------------------------

using plxtest::run_in;

// What the program printed: with -k standard output is the received
// data's alone, and the messages go to the error output.
const std::string &shown(const plxtest::RunResult &res, const std::vector<std::string> &args) {
    // Returns a reference into `res`, so the result must stay alive while the text is in use. With
    // -k it also checks that no message strayed into the data stream.
    for (const auto &a : args)
        if (a == "-k") {
            EXPECT_EQ(res.out, "");
            return res.err;
        }
    return res.out;
}

// Compared in full, blanks and empty lines included, so a change to the program's usage text has
// to be repeated here.
const std::string usagetext =
    "\n"
    "Usage: pellux [-x arg [-x arg]...[-yyy]..]]\n"
    "  -x is an option requiring an argument, -y an option with no argument:\n\n"
    "actions:\n"
    "  -s files  send files                    -r  receive files\n"
    "  -s -      send files from stdin         -k  receive files to stdout\n"
    "  -x        enter server mode             -f  finish remote server\n\n"
    "  -g files  get remote files from server (quote wildcards)\n"
    "  -a name   alternate name, used with -s, -r, -g\n"
    "  -c        connect (before file transfer), used with -l and -b\n"
    "  -n        connect (after file transfer), used with -l and -b\n\n"
    "settings:\n"
    "  -l line   communication line device     -q  quiet during file transfer\n"
    "  -b bps    line speed, e.g. 1200         -i  binary file transfer\n"
    "  -p x      parity, x = e,o,m,s, or n     -t  half duplex, xon handshake\n"
    "  -y name   alternate init file name      -d  log debug info to debug.log\n"
    "  -e n      receive packet length         -w  don't write over files\n\n"
    "If no action command is included, enter interactive dialog.\n";

TEST(Options, FatalErrors) {
    struct Row {
        std::vector<std::string> args;
        const char *msg;
        bool exact = true;  // false: the line layer may report a failed open first
    };
    // clang-format off
    const std::vector<Row> rows = {
        {{"-ab", "x"}, "invalid argument bundling after -a"},
        {{"-a"}, "missing name in -a"},
        {{"-a", "-q"}, "missing name in -a"},
        {{"-a", "x"}, "-a without -s, -r, or -g"},
        {{"-x", "-a", "x"}, "-a without -s, -r, or -g"},
        {{"-bq", "9600"}, "invalid argument bundling"},
        {{"-b"}, "missing baud"},
        {{"-b", "9601"}, "unsupported baud rate"},
        {{"-b", "50"}, "unsupported baud rate"},
        {{"-b", "4294976896"}, "unsupported baud rate"},
        {{"-eq", "100"}, "invalid argument bundling"},
        {{"-e"}, "missing length"},
        {{"-e", "10"}, "Unsupported packet length"},
        {{"-e", "2048"}, "Unsupported packet length"},
        {{"-r", "-s", "x"}, "conflicting actions"},
        {{"-f", "-x"}, "conflicting actions"},
        {{"-k", "-r"}, "conflicting actions"},
        {{"-x", "-g", "a"}, "conflicting actions"},
        {{"-s", "a", "-f"}, "conflicting actions"},
        {{"-gq", "x"}, "invalid argument bundling after -g"},
        {{"-g"}, "missing filename for -g"},
        {{"-g", "-q"}, "missing filename for -g"},
        {{"-lq", "x"}, "invalid argument bundling after -l"},
        {{"-l"}, "communication line device name missing"},
        {{"-pq", "e"}, "invalid argument bundling"},
        {{"-p"}, "missing parity"},
        {{"-p", "x"}, "invalid parity"},
        {{"-sq", "file"}, "invalid argument bundling after -s"},
        {{"-s"}, "missing filename for -s"},
        {{"-s", "-q"}, "missing filename for -s"},
        {{"-s", "-", "-"}, "-s: too many -'s"},
        {{"-s", "-", "a"}, "invalid mixture of filenames and '-' in -s"},
        {{"-s", "a", "-"}, "invalid mixture of filenames and '-' in -s"},
        {{"-uq", "3"}, "invalid argument bundling"},
        {{"-u"}, "missing handle"},
        {{"-u", "x"}, "invalid handle"},
        {{"-u", "0"}, "invalid handle"},  // /dev/null is no serial device
        {{"-yq", "x"}, "invalid argument bundling after -y"},
        {{"-y"}, "missing name in -y"},
        {{"-d", "-y"}, "missing name in -y"},
        {{"-j"}, "invalid argument, type 'pellux -h' for help"},
        {{"-m"}, "invalid argument, type 'pellux -h' for help"},
        {{"-o"}, "invalid argument, type 'pellux -h' for help"},
        {{"-v"}, "invalid argument, type 'pellux -h' for help"},
        {{"-Q"}, "invalid argument, type 'pellux -h' for help"},
        {{"-1"}, "invalid argument, type 'pellux -h' for help"},
        {{"-qiz"}, "invalid argument, type 'pellux -h' for help"},
        {{"-l", "/dev/tty", "-g", "x"}, "-l and -b required", false},
        {{"-l", "/dev/tty", "-f"}, "-l and -b required", false},
        {{"-l", "/dev/tty", "-c"}, "-l and -b required", false},
    };
    // clang-format on
    for (const auto &r : rows) {
        std::string label;
        for (const auto &a : r.args) label += a + " ";
        SCOPED_TRACE(label);
        // A fresh directory per row, so no init file or log from another run can influence the
        // output.
        TempDir d;
        auto res = run_in(d, r.args);
        ASSERT_TRUE(res.exited) << res.out;
        EXPECT_EQ(res.status, 1);
        const std::string want = std::string("\nFatal: ") + r.msg + "\n";
        const std::string &out = shown(res, r.args);
        // Full equality also proves that nothing else was printed. Otherwise the message must
        // still be the last thing shown.
        if (r.exact) {
            EXPECT_EQ(out, want);
        } else {
            // Needed before the subtraction below: with a shorter output the unsigned difference
            // would wrap, and substr() would throw.
            ASSERT_GE(out.size(), want.size()) << out;
            EXPECT_EQ(out.substr(out.size() - want.size()), want);
        }
        EXPECT_EQ(res.out.find("Type ? or 'help'"), std::string::npos);  // no herald
    }
}

// Checks that need a terminal on standard input or output.
TEST(Options, FatalErrorsOnATerminal) {
    // Both checks depend on standard input or output being a terminal, so these rows run under a
    // pty and not through run_in().
    struct Row {
        std::vector<std::string> args;
        const char *msg;
    };
    const Row rows[] = {
        {{"-s", "-"}, "Fatal: sending from terminal not allowed"},
        {{"-l", "/dev/tty", "-k"}, "Fatal: unredirected -k can only be used in local mode"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.msg);
        TempDir d;
        plxtest::RunOptions o;
        o.args = r.args;
        o.cwd = d.path();
        o.env = plxtest::clean_env(d.path());
        o.env.push_back({"TERM", "xterm"});
        auto res = plxtest::run_pty(o);
        ASSERT_TRUE(res.exited) << res.out;
        EXPECT_EQ(res.status, 1);
        // Searches for the message instead of comparing everything, since a terminal can turn
        // newlines into other sequences.
        EXPECT_NE(res.out.find(r.msg), std::string::npos) << res.out;
    }
}

// A command-line action started in the background of a shell with job
// control runs to its end there: it leaves the terminal's modes and keys to
// the foreground job instead of being stopped for touching them.
TEST(Options, ActionInTheBackgroundIsNotStopped) {
    TempDir d;
    plxtest::write_file(d.file("f.txt"), "f");
    plxtest::RunOptions o;
    o.program = "/bin/bash";
    o.args = {"-c", std::string("set -m; ") + PELLUX_BIN +
                        " -l ./nosuch -s f.txt & wait $!; echo \"status=$?\""};
    o.cwd = d.path();
    o.env = plxtest::clean_env(d.path());
    o.env.push_back({"TERM", "xterm"});
    auto res = plxtest::run_pty(o);
    ASSERT_FALSE(res.timed_out) << res.out;
    // 2, the line's failure; a job stopped by SIGTTOU shows 150.
    EXPECT_NE(res.out.find("status=2"), std::string::npos) << res.out;
}

TEST(Options, UsageText) {
    struct Row {
        std::vector<std::string> args;
        // Asking for help succeeds, while a stray word prints the same text and fails. In the last
        // row the word comes before -h, and its status 1 shows that reading stopped there.
        int status;
    };
    // clang-format off
    const Row rows[] = {
        {{"-h"}, 0},
        {{"-qh", "-r"}, 0},  // -h ends the program as soon as it is read
        {{"word"}, 1},
        {{"-q", "word", "-h"}, 1},
    };
    // clang-format on
    for (const auto &r : rows) {
        SCOPED_TRACE(r.args[0]);
        TempDir d;
        auto res = run_in(d, r.args);
        ASSERT_TRUE(res.exited);
        EXPECT_EQ(res.status, r.status);
        EXPECT_EQ(res.out, usagetext);
    }
}

// With an action the transfer runs and the program exits with its outcome,
// here that the line is not ready (2); -q leaves out the blank line; -c and
// -n connect around it, and alone are no action.
TEST(Options, CommandLineActions) {
    // The pieces from which the rows build their output. The transfer message brings its own
    // leading newline and the connect message does not, so "-c -s a" gives conn, then xfer, then
    // the closing blank line.
    const std::string xfer = "\n?Sorry, you must 'set speed' first\n";  // no -b given
    const std::string conn = "Sorry, you must set speed first.\n";      // no -b given
    struct Row {
        std::vector<std::string> args;
        std::string out;
        std::optional<std::string> input;
        // Set by the transfer where there is one: -x with -n ends with 2 although a connect
        // follows. A connect alone leaves 0, even when it was refused.
        int status;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {{"-s", "a", "b"}, xfer + "\n", {}, 2},
        {{"-s", "a", "-q"}, xfer, {}, 2},
        {{"-s", "-"}, xfer + "\n", std::string("data on stdin\n"), 2},
        {{"-r"}, xfer + "\n", {}, 2},
        {{"-k"}, xfer, {}, 2},  // -k is quiet
        {{"-x", "-n"}, xfer + "\n" + conn, {}, 2},
        {{"-g", "x", "-i"}, xfer + "\n", {}, 2},
        {{"-f"}, xfer + "\n", {}, 2},
        {{"-c", "-s", "a"}, conn + xfer + "\n", {}, 2},
        {{"-c"}, conn, {}, 0},
        {{"-c", "-n"}, conn + conn, {}, 0},
    };
    // clang-format on
    for (const auto &r : rows) {
        std::string label;
        for (const auto &a : r.args) label += a + " ";
        SCOPED_TRACE(label);
        TempDir d;
        auto res = run_in(d, r.args, r.input);
        ASSERT_TRUE(res.exited) << res.out;
        EXPECT_EQ(res.status, r.status);
        // shown() picks the stream, as the -k row has its message on the error output.
        EXPECT_EQ(shown(res, r.args), r.out);
    }
    // The CONNECT command says what -c says.
    TempDir d;
    // The prompt and the message must be adjacent, which shows that the command printed nothing in
    // between.
    auto res = run_in(d, {}, std::string("connect\n"));
    EXPECT_NE(res.out.find("Pellux>" + conn), std::string::npos) << res.out;
}

// Settings without an action lead into the interactive dialogue; -l opened
// the line before the herald.
TEST(Options, SettingsThenDialogue) {
    plx::harness::PtyPair p;
    ASSERT_TRUE(p.ok());
    TempDir d;
    // The order matters: -d comes before -l, so the debug log is already open when the line is
    // opened and can record it. No input is given, so the dialogue meets the end of its input and
    // the program exits with 0.
    auto res = run_in(d, {"-d", "-l", p.slave_path(), "-b", "9600", "-p", "e", "-i"});
    ASSERT_TRUE(res.exited) << res.out;
    EXPECT_EQ(res.status, 0);
    EXPECT_NE(res.out.find("Type ? or 'help' for help\n"), std::string::npos) << res.out;
    EXPECT_NE(res.out.find("\rPellux>"), std::string::npos);
    // The log is looked for in the run's own directory, and its "ttopen ok" entry confirms both -d
    // and the successful open.
    const std::string log = plxtest::read_file(d.file("debug.log"));
    EXPECT_NE(log.find("ttopen ok"), std::string::npos) << log;
}

// -l names the line to use even when the init file opened another.
TEST(Options, LineReplacesTheOneOpenAlready) {
    plx::harness::PtyPair first, named;
    ASSERT_TRUE(first.ok() && named.ok());
    TempDir d;
    // The init file is processed as well and selects `first`, so the program has to give up that
    // line in favour of the one named by -l.
    plxtest::write_file(d.file("pellux.ini"), std::string("set line ") + first.slave_path() + "\n");
    plxtest::write_file(d.file("t.txt"), "hello\n");
    auto res = run_in(d, {"-l", named.slave_path(), "-b", "9600"}, "transmit t.txt\nexit\n");
    ASSERT_TRUE(res.exited) << res.out;
    // Sending a file shows which line is really in use: the text must come out of `named`, and
    // `first` must stay silent.
    EXPECT_NE(named.read(64, 2000).find("hello"), std::string::npos) << res.out;
    EXPECT_EQ(first.read(64, 200), "");
}

}  // namespace
