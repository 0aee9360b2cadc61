// Start-up: prescan, the init-file search, the prompt, the macro table and
// the generic-command packer in-process; the herald, the keyboard loop and
// the exit end to end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "command/cmd.h"
#include "protocol/proto.h"
#include "protocol/settings.h"
#include "system/line.h"
#include "system/log.h"
#include "system/version.h"
#include "tests/argv.h"
#include "tests/harness/run.h"

using namespace plx;
using plxtest::Argv;
using plxtest::TempDir;

namespace {

// Runs the test from a scratch directory, restoring the old one after.
class InDir : public ::testing::Test {
  protected:
    TempDir dir;
    char old[4096] = "";
    void SetUp() override {
        ASSERT_NE(::getcwd(old, sizeof old), nullptr);
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    }
    void TearDown() override { (void)::chdir(old); }
};

using Prescan = InDir;

TEST_F(Prescan, PicksUpFirstYOrD) {
    struct Row {
        std::vector<std::string> args;
        const char *rc;
        int rcflag, deblog;
    };
    // clang-format off
    const Row rows[] = {
        {{}, "pellux.ini", 0, 0},
        {{"-y", "other.ini"}, "other.ini", 1, 0},
        {{"-q", "-y", "-dash.ini"}, "-dash.ini", 1, 0},
        {{"-d", "-y", "other.ini"}, "pellux.ini", 0, 1},  // the scan stops at -d
        {{"-y", "x.ini", "-d"}, "x.ini", 1, 0},           // ... and at -y
        {{"-qy", "x.ini"}, "pellux.ini", 0, 0},           // only the second character counts
        {{"-b", "9600", "-dq"}, "pellux.ini", 0, 1},
        {{"word", "-yes", "w.ini"}, "w.ini", 1, 0},
    };
    // clang-format on
    for (const auto &r : rows) {
        rcflag = 0;
        debopn("");
        ::unlink("debug.log");
        Argv a(r.args);
        prescan();
        SCOPED_TRACE(r.args.empty() ? "(none)" : r.args[0]);
        EXPECT_STREQ(pelluxrc, r.rc);
        EXPECT_EQ(rcflag, r.rcflag);
        EXPECT_EQ(deblog, r.deblog);
        EXPECT_EQ(plxtest::file_exists("debug.log"), r.deblog != 0);
    }
}

using InitFile = InDir;

// The init file is searched in the current directory, then along PATH,
// then in the home directory; -y names it exactly.
TEST_F(InitFile, SearchOrder) {
    const std::string bin = dir.file("bin"), home = dir.file("home"), cwd = dir.path();
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    struct Row {
        const char *name;
        std::vector<std::string> files;  // created before the search
        std::vector<std::string> args;
        std::string found;  // "" when no file opens
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"none", {}, {}, ""},
        {"cwd", {cwd + "/pellux.ini", bin + "/pellux.ini"}, {}, cwd + "/pellux.ini"},
        {"path", {bin + "/pellux.ini", home + "/pellux.ini"}, {}, bin + "/pellux.ini"},
        {"home", {home + "/pellux.ini", home + "/.pellux.ini"}, {}, home + "/pellux.ini"},
        {"hidden in home", {home + "/.pellux.ini"}, {}, home + "/.pellux.ini"},
        {"-y unchanged", {cwd + "/pellux.ini", cwd + "/my.ini"}, {"-y", "my.ini"}, "my.ini"},
        {"-y missing", {cwd + "/pellux.ini"}, {"-y", "nosuch.ini"}, ""},
    };
    // clang-format on
    ::setenv("PATH", ("/nonexistent:" + bin).c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        for (auto *d : {cwd.c_str(), bin.c_str(), home.c_str()})
            for (auto *f : {"pellux.ini", ".pellux.ini", "my.ini"})
                ::unlink((std::string(d) + "/" + f).c_str());
        for (const auto &f : r.files) plxtest::write_file(f, "echo hi\n");
        rcflag = 0;
        Argv a(r.args);
        prescan();
        cmdini();
        EXPECT_EQ(nmac, 1);
        EXPECT_STREQ(mactab[0].kwd, "ibm-linemode");
        EXPECT_STREQ(cmprom, "Pellux>");
        if (r.found.empty()) {
            EXPECT_EQ(tlevel, -1);
            EXPECT_EQ(cmdlvl, 0);
            EXPECT_EQ(tfile[0], nullptr);
        } else {
            EXPECT_STREQ(line, r.found.c_str());
            EXPECT_EQ(tlevel, 0);
            EXPECT_EQ(cmdlvl, 1);
            EXPECT_EQ(cmdstk[1].src, CMD_TF);
            ASSERT_NE(tfile[0], nullptr);
            std::fclose(tfile[0]);
            tfile[0] = nullptr;
        }
    }
}

TEST(Prompt, SetAndErrorPrefix) {
    cmsetp("Pellux>");
    EXPECT_STREQ(cmprom, "Pellux>");
    EXPECT_STREQ(cmerrp, "Pellux");
    cmsetp("ask: ");
    EXPECT_STREQ(cmerrp, "ask: ");
    const std::string longp(70, 'p');
    cmsetp(longp.c_str());
    EXPECT_EQ(std::string(cmprom), longp.substr(0, 59));
}

TEST(Macros, TableStaysSortedAndBounded) {
    initmac();
    EXPECT_EQ(addmac("Mid", "m1"), 0);
    EXPECT_EQ(addmac("alpha", "a"), 0);
    EXPECT_EQ(addmac("zed", "z"), 2);
    EXPECT_EQ(addmac("alphabet", "ab"), 1);
    EXPECT_EQ(addmac("MID", "m2"), 2);  // same name: replaced, not added
    ASSERT_EQ(nmac, 4);
    const char *order[] = {"alpha", "alphabet", "mid", "zed"};
    for (int i = 0; i < 4; i++) EXPECT_STREQ(mactab[i].kwd, order[i]);
    EXPECT_STREQ(mactab[2].val, "m2");

    EXPECT_EQ(mlook(mactab, "alpha", nmac), 0);  // exact beats the longer neighbour
    EXPECT_EQ(mlook(mactab, "alp", nmac), -2);
    EXPECT_EQ(mlook(mactab, "alphab", nmac), 1);
    EXPECT_EQ(mlook(mactab, "Z", nmac), 3);  // the last entry by prefix
    EXPECT_EQ(mlook(mactab, "q", nmac), -1);
    EXPECT_EQ(mlook(mactab, "", nmac), -3);
    EXPECT_EQ(mxlook(mactab, "mi", nmac), -1);
    EXPECT_EQ(mxlook(mactab, "MID", nmac), 2);

    EXPECT_EQ(delmac("z"), 0);  // a unique abbreviation is enough
    EXPECT_EQ(delmac("alp"), -2);
    EXPECT_EQ(nmac, 3);
    EXPECT_EQ(mactab[3].kwd, nullptr);

    initmac();
    char name[8];
    for (int i = 0; i < MAC_MAX; i++) {
        std::snprintf(name, sizeof name, "m%03d", MAC_MAX - 1 - i);
        ASSERT_GE(addmac(name, "x"), 0);
    }
    EXPECT_STREQ(mactab[0].kwd, "m000");
    EXPECT_EQ(addmac("one-too-many", "x"), -1);
    EXPECT_EQ(nmac, MAC_MAX);
    initmac();
    EXPECT_EQ(nmac, 0);
    EXPECT_EQ(mactab[0].kwd, nullptr);
}

TEST(Macros, Variables) {
    initmac();
    maclvl = -1;
    EXPECT_EQ(addmac("%A", "one"), 0);
    EXPECT_STREQ(g_var[static_cast<unsigned char>('a')], "one");  // names fold to small letters
    EXPECT_EQ(addmac("%a", ""), 0);
    EXPECT_STREQ(g_var[static_cast<unsigned char>('a')], "");  // empty, not undefined
    EXPECT_EQ(addmac("%1", "global"), 0);                      // outside macros: a global
    EXPECT_STREQ(g_var[static_cast<unsigned char>('1')], "global");
    maclvl = 0;
    EXPECT_EQ(addmac("%1", "arg"), 0);
    EXPECT_STREQ(m_arg[0][1], "arg");
    EXPECT_STREQ(g_var[static_cast<unsigned char>('1')], "global");
    EXPECT_EQ(delmac("%1"), 0);
    EXPECT_EQ(m_arg[0][1], nullptr);
    maclvl = -1;
    EXPECT_EQ(addmac("% ", "x"), -1);
    EXPECT_EQ(addmac("%\x7f", "x"), -1);
    EXPECT_EQ(nmac, 0);  // variables never enter the macro table
}

TEST(Setgen, PacksLengthPrefixedFields) {
    struct Row {
        char type;
        std::string a1, a2, a3, packed;
    };
    const std::string big(120, 'b');
    // clang-format off
    const Row rows[] = {
        {'L', "", "", "", "L"},
        {'F', "", "", "", "F"},
        {'C', "abc", "de", "", "C#abc\"de"},
        {'X', "", "skipped", "too", "X"},  // a field follows only a non-empty one
        {'Y', "a", "", "skipped", "Y!a"},
        {'Z', big, "", "", "Z~" + big.substr(0, 94)},  // one length character carries at most 94
    };
    // clang-format on
    for (const auto &r : rows) {
        EXPECT_EQ(setgen(r.type, r.a1.c_str(), r.a2.c_str(), r.a3.c_str()), 'g');
        EXPECT_EQ(std::string(cmdstr), r.packed);
        EXPECT_EQ(cmarg, cmdstr);
    }
    // Three long fields stay inside the buffer.
    setgen('V', big.c_str(), big.c_str(), big.c_str());
    EXPECT_LT(std::string(cmdstr).size(), sizeof cmdstr);
}

// --- End to end -----------------------------------------------------------

using plxtest::run_in;

std::string heraldtext() {
    return std::string(versio) + "," + ckxsys + "\nType ? or 'help' for help\n";
}

TEST(Interactive, HeraldPromptAndEndOfInput) {
    TempDir d;
    auto r = run_in(d, {});
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(heraldtext()), std::string::npos) << r.out;
    // local mode: a blank line ahead of the prompt; end of input ends the line
    const std::string tail = heraldtext() + "\n\rPellux>\n";
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), tail.size())), tail) << r.out;
}

TEST(Interactive, KeyboardLines) {
    struct Row {
        const char *input;
        const char *after_herald;  // everything printed after the herald
    };
    // clang-format off
    const Row rows[] = {
        {"exit\n", "\n\rPellux>"},
        {"  QuIt  now\n", "\n\rPellux>?Not confirmed - now\n?Invalid -   QuIt  now\n\rPellux>\n"},
        {"\nexit\n", "\n\rPellux>\rPellux>"},
        {"foo bar\n", "\n\rPellux>?Invalid - foo \n\rPellux>\n"},
        {"exi\n", "\n\rPellux>"},  // a unique abbreviation
        {"exit", "\n\rPellux>\n"},  // end of input before the line end
    };
    // clang-format on
    for (const auto &row : rows) {
        SCOPED_TRACE(row.input);
        TempDir d;
        auto r = run_in(d, {"-b", "9600"}, std::string(row.input));
        ASSERT_TRUE(r.exited) << r.out;
        EXPECT_EQ(r.status, 0);
        auto at = r.out.find(heraldtext());
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at + heraldtext().size()), row.after_herald);
    }
}

// At a terminal the keys come from the console and are echoed; DEL erases.
TEST(Interactive, TerminalKeyboard) {
    TempDir d;
    plxtest::RunOptions o;
    o.args = {"-b", "9600"};
    o.cwd = d.path();
    o.env = plxtest::clean_env(d.path());
    o.env.push_back({"TERM", "xterm"});
    o.input = std::string("fo\x7fx\rexit\r");
    o.wait_for = "Pellux>";
    auto r = plxtest::run_pty(o);
    ASSERT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Pellux>fo\b \bx"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("?Invalid - fx"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Pellux>exit"), std::string::npos);
}

TEST(Interactive, OverlongLineIsRefused) {
    TempDir d;
    auto r = run_in(d, {"-b", "9600"}, std::string(1100, 'x') + "\nexit\n");
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\n?Buffer full\n"), std::string::npos);
    EXPECT_EQ(r.out.find("not available"), std::string::npos);
}

// -d: debug.log with its header, the init-file note, and the closing line.
TEST(Interactive, DebugLogFromCommandLine) {
    TempDir d;
    plxtest::write_file(d.file("pellux.ini"), "; nothing yet\n");
    plxtest::write_file(d.file("other.ini"), "; not used\n");
    auto r = run_in(d, {"-d", "-y", "other.ini", "-b", "9600"}, std::string("exit\n"));
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    const std::string log = plxtest::read_file(d.file("debug.log"));
    EXPECT_EQ(log.rfind(std::string("Debug Log [") + versio + "]\n", 0), 0u) << log;
    EXPECT_NE(log.find("init file[" + d.path() + "/pellux.ini]\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("other.ini"), std::string::npos);
    const std::string closed = "Debug Log Closed\n";
    ASSERT_GE(log.size(), closed.size());
    EXPECT_EQ(log.substr(log.size() - closed.size()), closed);
}

// With no -l the default line stays shut, unlocked and unasked until a
// command needs it; SHOW reports it without opening it.
TEST(Interactive, DefaultLineWaitsForACommandThatNeedsIt) {
    TempDir d;
    auto r = run_in(d, {"-d"}, std::string("show communications\nexit\n"));
    ASSERT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Line: COM1, speed: unknown,"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("COM1:"), std::string::npos) << "an open was tried: " << r.out;
    const std::string log = plxtest::read_file(d.file("debug.log"));
    EXPECT_EQ(log.find("ttopen"), std::string::npos) << log;
    EXPECT_FALSE(plxtest::file_exists(d.file("LCK..ttyS0")));  // the lock directory is d
}

// SHOW FILE names the init file read, wherever it was found.  A file named
// with -y that cannot be read is said on standard error, and the program
// goes on without it.
TEST(Interactive, InitFileShownAndAMissingOneSaid) {
    struct Row {
        const char *name;
        const char *file;  // created in the directory (also HOME) first
        std::vector<std::string> args;
        std::string shown;  // after "Init file: "; a leading '/' is under the directory
        std::string err;
    };
    const std::vector<Row> rows = {
        {"none", nullptr, {}, "none", ""},
        {"hidden in home", ".pellux.ini", {}, "/.pellux.ini", ""},
        {"-y as given", "my.ini", {"-y", "my.ini"}, "my.ini", ""},
        {"-y missing",
         nullptr,
         {"-y", "/nonexistent.ini"},
         "none",
         "?Init file /nonexistent.ini: No such file or directory\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TempDir d;
        if (row.file) plxtest::write_file(d.file(row.file), "echo <INIT>\n");
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"-b", "9600"});
        auto r = run_in(d, args, std::string("show file\n"));
        ASSERT_TRUE(r.exited) << r.out;
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(heraldtext()), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("<INIT>") != std::string::npos, row.file != nullptr) << r.out;
        const std::string shown = row.shown[0] == '/' ? d.path() + row.shown : row.shown;
        EXPECT_NE(r.out.find(", Init file: " + shown + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, row.err);
    }
}

}  // namespace
