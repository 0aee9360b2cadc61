// The command loop, TAKE files, macros, variables and the command-language
// commands, run from command files: in-process through parser() where the
// test sets globals, and through the real program where start-up matters.
#include <cstdlib>
#include <string>

#include "system/exit.h"
#include "tests/cmdtest.h"

using namespace plx;
using plxtest::TempDir;

namespace {

// A command that leaves through doexit() would end the test program with
// status 0 and pass unseen; this makes it fail instead.
bool intest = false;
void exitguard() {
    if (intest) {
        std::fputs("the test left through exit()\n", stderr);
        std::_Exit(3);
    }
}

class KaLoop : public plxtest::CmdTest {
  protected:
    void SetUp() override {
        static const bool guarded = std::atexit(exitguard) == 0;
        ASSERT_TRUE(guarded);
        intest = true;
        CmdTest::SetUp();
        terror = 0;  // most cases go on after a failing line
        merror = 0;
        incase = 0;
        success = 1;
        maclvl = -1;
    }
    void TearDown() override {
        intest = false;
        CmdTest::TearDown();
    }
    // Runs text as a TAKE file until the loop comes back to the keyboard;
    // returns what was printed.  The file runs on command level 2, over an
    // empty one, so that when it is ended early the loop still returns
    // rather than reading the keyboard.
    std::string take(const std::string &text, const char *name = "t.cmd") {
        plxtest::write_file(dir.file(name), text);
        plxtest::write_file(dir.file("under.cmd"), "");
        for (int l : {0, 1}) {
            tfile[l] = std::fopen(dir.file(l ? name : "under.cmd").c_str(), "r");
            EXPECT_NE(tfile[l], nullptr);
            cmdstk[l + 1] = {CMD_TF, static_cast<int16>(l)};
            ifcmd[l + 1] = iftest[l + 1] = 0;
        }
        tlevel = 1;
        cmdlvl = 2;
        count[2] = cnt;
        for (int guard = 0; guard < 10; guard++)
            if (parser() == 0) break;
        return "\n" + out();
    }
    int16 cnt = 0;  // SET COUNT of the file's level

    // The lines "echo =..." printed (those beginning with '='), joined by '|'.
    static std::string marks(const std::string &o) {
        std::string r;
        for (std::size_t at = 0; (at = o.find("\n=", at)) != std::string::npos;) {
            std::size_t e = o.find('\n', at + 1);
            if (!r.empty()) r += '|';
            r += o.substr(at + 2, e - at - 2);
            at = e;
        }
        return r;
    }
};

// --- Messages ---

TEST_F(KaLoop, MessagesOfTheLanguageCommands) {
    touch("a.cmd");
    touch("b.cmd");
    struct Row {
        const char *lines;
        const char *said;
    };
    // clang-format off
    const Row rows[] = {
        {"do zm\n", "?No macros defined\n"},
        {"define %ab x\n", "?Only one character after % in variable name, please\n"},
        {"assign \\%ab x\n", "?Only one character after % in variable name, please\n"},
        {"ask x what\n", "?Variables only, please?Invalid"},
        {"ask %ab what\n", "?Only one character after % in variable name, please\n"},
        {"ask %1 what\n", "?Macro parameters not allowed at top level\n"},
        {"increment x\n", "?Not a variable name - x\n"},
        {"decrement %xy\n", "?Only one character after % in variable name, please\n"},
        {"increment %u\n", "?Not defined - %u\n"},
        {"define %q abc\ndecrement \\%Q\n", "?Not numeric - %Q = [abc]\n"},
        {"else echo x\n", "?ELSE doesn't follow IF\n"},
        {"take\n", "?A file specification is required\n"},
        {"take *.cmd\n", "?Wildcards not allowed in command file name\n"},
        {"define %a <\\%a>\necho \\%a\n", "?definition is circular or too deep\n\n"},
        {"test\n", "cmdlvl = 2, tlevel = 1, maclvl = -1\n"
                   "Call me from inside a macro and I'll dump the argument stack\n"},
        {"bogus words\n", "?Invalid - bogus words\n"},
    };
    // clang-format on
    for (const auto &r : rows) {
        SCOPED_TRACE(r.lines);
        initmac();
        EXPECT_NE(take(r.lines).find(r.said), std::string::npos) << out();
    }
}

TEST_F(KaLoop, ErrorEndsTheTakeFileOrMacroWhenAsked) {
    const std::string file = "echo one\nbogus\necho two\n";
    terror = 1;
    std::string o = take(file);
    EXPECT_NE(
        o.find("?Invalid - bogus\n\r\nPellux - Pellux command error: take file terminated.\n"),
        std::string::npos)
        << o;
    EXPECT_EQ(o.find("two"), std::string::npos);
    terror = 0;
    o = take(file);
    EXPECT_NE(o.find("two"), std::string::npos);
    EXPECT_EQ(o.find("terminated"), std::string::npos);

    const std::string mac = "define zb echo m1, bogus, echo m2\nzb\necho =after\n";
    merror = 1;
    o = take(mac);
    EXPECT_NE(o.find("Pellux - Pellux command error: macro terminated.\n"), std::string::npos) << o;
    EXPECT_EQ(o.find("m2"), std::string::npos);
    EXPECT_EQ(marks(o), "after");  // only the macro ended
    merror = 0;
    EXPECT_NE(take(mac).find("m2"), std::string::npos);
}

// --- TAKE files ---

TEST_F(KaLoop, TakeFileLines) {
    const std::string o = take("echo =one-\n"
                               "two\n"
                               "echo =three\\\n"
                               " four\n"
                               "\techo =tabbed\n"
                               "# a comment\n"
                               "; another\n"
                               "echo =a;b ;but this is one\n"
                               "\n"
                               "echo =crlf\r\n"
                               "&=token\n");
    EXPECT_EQ(marks(o), "onetwo|three four|tabbed|a;b|crlf|token");
}

TEST_F(KaLoop, NestedTakeFilesAndTheirLimit) {
    plxtest::write_file(dir.file("inner.cmd"), "echo =inner\nend\necho =not-reached\n");
    plxtest::write_file(dir.file("middle.cmd"),
                        "echo =middle\ntake inner.cmd\necho =middle-again\n");
    EXPECT_EQ(marks(take("take middle.cmd\necho =outer\n")), "middle|inner|middle-again|outer");

    // A file that takes itself: twenty open at once (one is under it), then the refusal.
    const std::string o = take("echo =in\ntake self.cmd\n", "self.cmd");
    std::string twenty = "in";  // nineteen of them
    for (int i = 1; i < 19; i++) twenty += "|in";
    EXPECT_EQ(marks(o), twenty);
    EXPECT_NE(o.find("?Take files nested too deeply\n"), std::string::npos);
    EXPECT_EQ(tlevel, -1);
    EXPECT_EQ(cmdlvl, 0);
}

// A plain name not in the current directory is looked for along PATH.
TEST_F(KaLoop, TakeSearchesThePath) {
    TempDir bin;
    plxtest::write_file(bin.file("found.cmd"), "echo =on-path\n");
    ::setenv("PATH", ("/nonexistent:" + bin.path()).c_str(), 1);
    EXPECT_EQ(marks(take("take found.cmd\n")), "on-path");
    plxtest::write_file(dir.file("found.cmd"), "echo =here\n");
    EXPECT_EQ(marks(take("take found.cmd\n")), "here");
}

TEST_F(KaLoop, EndStopAndGoto) {
    EXPECT_EQ(marks(take("goto :skip\necho =no\n:skip\necho =yes\n")), "yes");
    EXPECT_EQ(marks(take("goto SKIP\necho =no\n  :SKIP\necho =yes\n")), "yes");
    // a label is found where a longer one begins with it
    EXPECT_EQ(marks(take("goto go\necho =no\n:gone\necho =yes\n")), "yes");
    // backwards
    std::string o = take("define %n 0\n:top\nincrement %n\nif < \\%n 3 goto top\necho =\\%n\n");
    EXPECT_EQ(marks(o), "3");
    // not in this file: the file ends and the level below is searched
    plxtest::write_file(dir.file("sub.cmd"), "goto there\necho =no\n");
    EXPECT_EQ(marks(take("take sub.cmd\necho =no\n:there\necho =found\n")), "found");
}

TEST_F(KaLoop, GotoAtTheKeyboard) {
    EXPECT_EQ(cmd("goto x\r"), 0);
    EXPECT_EQ(out(), "?Stack problem in GOTO\n");
}

// A transfer command in a command file hands its start state to the caller
// at once; the file goes on when the loop is entered again.
TEST_F(KaLoop, TransferCommandReturnsItsStartState) {
    touch("x.txt");
    plxtest::write_file(dir.file("t.cmd"), "send x.txt\necho =after\n");
    tfile[0] = std::fopen(dir.file("t.cmd").c_str(), "r");
    tlevel = 0;
    cmdlvl = 1;
    cmdstk[1] = {CMD_TF, 0};
    EXPECT_EQ(parser(), 's');
    EXPECT_STREQ(cmarg, "x.txt");
    EXPECT_EQ(marks(out()), "");
    EXPECT_EQ(parser(), 0);
    EXPECT_EQ(marks(out()), "after");
}

// --- Macros and variables ---

TEST_F(KaLoop, MacroArguments) {
    struct Row {
        const char *args;
        const char *seen;  // %1..%3 and %9 in brackets, then ARGC
    };
    const Row rows[] = {
        {"a {b c} d", "[a][b c][d][] 3"},          {"{} x", "[][x][][] 2"},
        {"d{e}f {x{y}z}", "[d{e}f][x{y}z][][] 2"}, {"1 2 3 4 5 6 7 8 9 10 11", "[1][2][3][9] 9"},
        {"a}b {u}v", "[a}b][u][v][] 3"},           {"", "[][][][] 0"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.args);
        const std::string o = take(std::string("define zm echo =[\\%1][\\%2][\\%3][\\%9] \\%0, ") +
                                   "if = argc 0 echo =none\ndo zm " + r.args + "\n");
        std::string want = std::string(r.seen);
        const std::string argc = want.substr(want.rfind(' ') + 1);
        want = want.substr(0, want.rfind(' ')) + " zm";
        if (argc == "0") want += "|none";
        EXPECT_EQ(marks(o), want);
    }
}

TEST_F(KaLoop, MacrosRunAsCommands) {
    // commas separate commands; a macro name typed as a command runs it
    // (a comma in a command file is no separator)
    EXPECT_EQ(marks(take("define zc echo =a, echo =b \\%1\nzc\nzc x y\nzc x, echo =c\n")),
              "a|b|a|b x|a|b x,");
    // abbreviated with DO, deleted by an abbreviation
    EXPECT_EQ(
        marks(
            take("define zlong echo =long\ndo zlo\ndefine zlo\nif not defined zlong echo =gone\n")),
        "long|gone");
    // a macro may redefine itself while it runs
    EXPECT_EQ(marks(take("define zs echo =first, define zs echo =second, echo =still\nzs\nzs\n")),
              "first|still|second");
}

TEST_F(KaLoop, MacroNestingAndCircularDefinitions) {
    std::string o = take("define %d 0\ndefine zr increment %d, do zr\nzr\necho =\\%d\n");
    EXPECT_NE(o.find("Macros nested too deeply\n"), std::string::npos) << o;
    EXPECT_EQ(marks(o), "20");
    EXPECT_EQ(maclvl, -1);

    // twenty levels of expansion work; the twenty-first fails and the field is empty
    std::string defs = "define %a end\n";
    for (char c = 'b'; c <= 's'; c++)
        defs += std::string("define %") + c + " \\%" + char(c - 1) + "\n";
    o = take(defs + "echo =\\%s\ndefine %t \\%s\necho =\\%t\n");
    EXPECT_EQ(marks(o), "end");
    EXPECT_NE(o.find("?definition is circular or too deep\n"), std::string::npos);
}

TEST_F(KaLoop, MacroTableIsFull) {
    for (int i = 0; i < MAC_MAX; i++)
        ASSERT_GE(addmac(("m" + std::to_string(1000 + i)).c_str(), "x"), 0);
    EXPECT_EQ(nmac, MAC_MAX);
    EXPECT_NE(take("define zfull x\nif failure echo =failed\n").find("?No more space for macros\n"),
              std::string::npos);
    EXPECT_EQ(marks(out()), "");
    // replacing a macro that exists still works
    EXPECT_EQ(marks(take("define m1000 echo =new\nm1000\n")), "new");
}

TEST_F(KaLoop, DefineAssignIncrement) {
    EXPECT_EQ(marks(take("define %a 5\n"
                         "define %r \\%a\n"
                         "assign %v \\%a\n"
                         "define %A 6\n"
                         "echo =\\%r \\%v\n"
                         "increment %v\n"
                         "decrement %a\n"
                         "echo =\\%v \\%a\n"
                         "define %a\n"
                         "if not defined %a echo =undefined\n"
                         "define %m -32768\n"
                         "decrement %m\n"
                         "echo =\\%m\n")),
              "6 5|6 5|undefined|32767");
}

TEST_F(KaLoop, Conditions) {
    touch("here.txt");
    addmac("zm", "echo x");
    struct Row {
        const char *cond;
        bool t;
    };
    // clang-format off
    const Row rows[] = {
        {"success", true},          {"failure", false},         {"not success", false},
        {"not not success", true},  {"equal Abc aBC", true},    {"equal abc abcd", false},
        {"< 3 10", true},           {"< 10 3", false},          {"= -2 -2", true},
        {"> 3 10", false},          {"= count 0", true},        {"= argc 0", true},
        {"> version 99999", true},  {"exist here.txt", true},   {"exist gone.txt", false},
        {"defined zm", true},       {"defined z", false},       {"defined %k", true},
        {"defined \\%K", true},     {"defined %j", false},      {"equal \\%k kv", true},
    };
    // clang-format on
    for (const auto &r : rows) {
        SCOPED_TRACE(r.cond);
        success = 1;
        addmac("%k", "kv");
        EXPECT_EQ(marks(take(std::string("if ") + r.cond + " echo =T\nelse echo =F\n")),
                  r.t ? "T" : "F");
    }
    // the INPUT case setting
    incase = 1;
    EXPECT_EQ(marks(take("if equal Abc aBC echo =T\nelse echo =F\nif equal abc abc echo =T\n")),
              "F|T");
    // not a number: refused without a message of its own
    EXPECT_EQ(take("if = x 3 echo =T\n"), "\n\n?Invalid - if = x 3 echo =T\n");
}

TEST_F(KaLoop, IfCountLoopsAndElsePairing) {
    cnt = 3;
    EXPECT_EQ(marks(take(":top\necho =tick\nif count goto top\n")), "tick|tick|tick");
    cnt = 0;

    // a comment may stand between IF and ELSE; any other command ends the pairing
    EXPECT_EQ(marks(take("if failure echo =T\n# note\nelse echo =F\n")), "F");
    EXPECT_NE(take("if success echo =T\necho =x\nelse echo =F\n").find("?ELSE doesn't follow IF\n"),
              std::string::npos);
    // IF inside a macro runs its command as the macro's next one
    EXPECT_EQ(marks(take("define zi if success echo =yes, echo =next\nzi\n")), "yes|next");
}

// success after each command, read back by IF SUCCESS / IF FAILURE.
TEST_F(KaLoop, SuccessAfterEachCommand) {
    plxtest::write_file(dir.file("empty.cmd"), "");
    struct Row {
        const char *lines;
        const char *result;
    };
    const Row rows[] = {
        {"pause 0", "S"},
        {"wait 0 \\cd", "F"},
        {"increment %u", "F"},
        {"define %n 1\nincrement %n", "S"},
        {"define %n x\nincrement %n", "F"},
        {"take nosuch.cmd", "F"},
        {"take empty.cmd", "S"},
        {"bogus", "F"},
        {"define zm echo\ndo zm", "S"},
        {"define zgone", "S"},
        {"wait 0\necho kept", "F"},
        {"wait 0\ndefine zm x", "F"},
        {"wait 0\ngoto here\n:here", "F"},
        {"pause 0\ndo zundefined", "F"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.lines);
        success = 1;
        initmac();
        if (!std::string(r.lines).starts_with("pause") && !std::string(r.lines).starts_with("wait"))
            success = std::string(r.result) == "S" ? 0 : 1;  // the command has to change it
        const std::string o =
            take(std::string(r.lines) + "\nif success echo =S\nif failure echo =F\n");
        EXPECT_EQ(marks(o), r.result) << o;
    }
}

TEST_F(KaLoop, TestDumpsTheArgumentStack) {
    const std::string o = take("define zt test\ndo zt a {b c}\n");
    EXPECT_NE(
        o.find("cmdlvl = 3, tlevel = 1, maclvl = 0\n"
               "Macro level: 0, ARGC = 2\n"
               "           0      1      2      3      4      5      6      7      8      9\n"
               " 0:       zt      a    b c (none) (none) (none) (none) (none) (none) (none)\n"),
        std::string::npos)
        << o;
}

// --- The real program ---

plxtest::RunResult batch(const TempDir &d, const std::string &input,
                         std::vector<std::string> args = {}) {
    plxtest::RunOptions o = plxtest::in_dir(d);
    o.args = {"-l", "/dev/null"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.input = input;
    o.timeout_ms = 10000;
    return plxtest::run(o);
}

// Commands piped in: no echo, '?' is plain text, the rest of a failed line
// is dropped, and the end of input ends the program.
TEST(KaBatch, CommandsFromStandardInput) {
    TempDir d;
    auto r = batch(
        d, "echo what?\nbogus quit\nask %n Name: \nAda\necho hi \\%n\naskq %p Pass: \nsecret\n"
           "echo got \\%p\n");
    ASSERT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\rPellux>what?\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("?Invalid - bogus \n\rPellux>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\rName:\rPellux>hi Ada\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\rPass:\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("got secret\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Ada\n"), r.out.find("hi Ada\n") + 3);  // the answer itself is not echoed
}

// The init file runs before the herald, a transfer in it included.
TEST(KaBatch, InitFileRunsFirst) {
    TempDir d;
    plxtest::write_file(d.file("x.txt"), "data\n");
    plxtest::write_file(d.file("pellux.ini"), "echo init-start\nsend x.txt\necho init-after\n");
    auto r = batch(d, "echo typed\n");
    ASSERT_TRUE(r.exited) << r.out;
    const auto after = r.out.find("init-after");
    const auto herald = r.out.find("Type ? or 'help' for help");
    ASSERT_NE(after, std::string::npos) << r.out;
    ASSERT_NE(herald, std::string::npos) << r.out;
    EXPECT_LT(r.out.find("init-start"), after);
    EXPECT_LT(after, herald);
    EXPECT_GT(r.out.find("typed"), herald);
}

// An error ends the init file; the keyboard takes over still inside the
// init-file phase, so the herald waits until the loop next returns.
TEST(KaBatch, InitFileError) {
    TempDir d;
    plxtest::write_file(d.file("pellux.ini"), "echo init-start\nbogus\necho never\n");
    auto r = batch(d, "echo typed\n");
    ASSERT_TRUE(r.exited) << r.out;
    EXPECT_NE(r.out.find("init-start\n"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find("?Invalid - bogus\n\nPellux - Pellux command error: take file terminated.\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("never"), std::string::npos);
    EXPECT_NE(r.out.find("terminated.\n\rPellux>typed\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Type ? or 'help' for help"), std::string::npos);
}

// The built-in macro sets the line up for a half-duplex host.
TEST(KaBatch, BuiltInLineModeMacro) {
    TempDir d;
    auto r = batch(d, "ibm-linemode\nif success echo ran\nshow communications\n");
    EXPECT_NE(r.out.find("ran\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("?Invalid"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("parity: mark"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("duplex: half"), std::string::npos) << r.out;
}

// STOP, and a label found nowhere, end every level: the keyboard is next.
TEST(KaBatch, StopAndMissingLabel) {
    TempDir d;
    plxtest::write_file(d.file("stop.cmd"), "take inner.cmd\necho no-outer\n");
    plxtest::write_file(d.file("inner.cmd"), "stop\necho no-inner\n");
    plxtest::write_file(d.file("lbl.cmd"), "goto nowhere\necho no-label\n");
    auto r = batch(d, "take stop.cmd\necho after-stop\ntake lbl.cmd\ntest\n");
    EXPECT_EQ(r.out.find("no-"), std::string::npos) << r.out;  // STOP ended both files
    EXPECT_NE(r.out.find("after-stop\n"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find("?Label ':nowhere' not found\n\rPellux>cmdlvl = 0, tlevel = -1, maclvl = -1\n"),
        std::string::npos)
        << r.out;
}

TEST(KaBatch, SetTakeErrorOffKeepsGoing) {
    TempDir d;
    plxtest::write_file(d.file("f.cmd"), "bogus\necho went-on\n");
    auto r = batch(d, "set take error off\ntake f.cmd\n");
    EXPECT_NE(r.out.find("went-on"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("terminated"), std::string::npos) << r.out;
}

TEST(KaBatch, OverlongCommandFileLineIsFatal) {
    TempDir d;
    plxtest::write_file(d.file("long.cmd"),
                        "echo " + std::string(600, 'a') + "-\n" + std::string(600, 'b') + "\n");
    auto r = batch(d, "take long.cmd\necho no\n");
    ASSERT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nFatal: Command too long for internal buffer\n"), std::string::npos)
        << r.out;
}

}  // namespace
