// Top-level commands: the keyword table, the dispatcher, the transfer
// commands' start states, the local file and system commands, ENABLE and
// DISABLE, and the commands still waiting for their own Parts.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "protocol/proto.h"
#include "system/console.h"
#include "system/files.h"
#include "system/line.h"
#include "system/version.h"
#include "tests/cmdtest.h"
#include "tests/harness/pty.h"

using namespace plx;
using plxtest::TempDir;

namespace {

using Top = plxtest::CmdTest;

// Runs one word through lookup() over cmdtab and hands back its raw result: the keyword's code, -1
// when nothing matches, or -2 when the word fits several entries and equals none. The word is
// copied into a 32-byte local array first, so test words must stay shorter than that.
int lookcmd(const char *word) {
    char w[32];
    copystr(w, word);
    int x = 0;
    return lookup(cmdtab, w, ncmd, &x);
}

}  // namespace

// --- Keyword table and dispatcher ---

TEST(TopTable, OrderedWithItsInvisibleEntries) {
    // Comparing neighbours is enough to prove the whole table sorted. The strict less-than also
    // rules out duplicates, since two equal keywords would compare as 0. A new keyword has to go
    // in at its strcmp position, by byte value.
    for (int i = 1; i < ncmd; i++)
        EXPECT_LT(std::strcmp(cmdtab[i - 1].kwd, cmdtab[i].kwd), 0) << cmdtab[i].kwd;
    // The names are collected in table order with a space after each, so the expected string ends
    // in a space. Adding or removing an invisible entry means changing that string too.
    std::string inv;
    for (int i = 0; i < ncmd; i++)
        if (cmdtab[i].flgs & CM_INV) inv += std::string(cmdtab[i].kwd) + " ";
    EXPECT_EQ(inv, "# : c cwd else l ls pop r rm s test wait ");
}

// An exact entry wins over longer words that start the same way. "s" yields XXSEN although "send",
// "server" and "set" also begin with it, because "s" is an entry of its own. "se" is not an entry
// and fits all three, so it yields -2. "vers" needs no entry because a single keyword fits it.
TEST(TopTable, AbbreviationsAndTokens) {
    const struct {
        const char *word;
        int code;
    } cases[] = {
        {"s", XXSEN},      {"r", XXREC},   {"c", XXCON},    {"cw", XXCWD},
        {"se", -2},        {"co", -2},     {"send", XXSEN}, {"ls", XXDIR},
        {"rm", XXDEL},     {"pop", XXEND}, {"l", XXLOG},    {"!", XXSHE},
        {"replay", XXTYP}, {"run", XXSHE}, {"vers", XXVER}, {"zzz", -1},
    };
    for (auto &c : cases) EXPECT_EQ(lookcmd(c.word), c.code) << c.word;
    // Single-character tokens go through tokcmd() instead of the table lookup. '#' and ';' share
    // one code, and '!' gives the same code as "run".
    EXPECT_EQ(tokcmd('!'), XXSHE);
    EXPECT_EQ(tokcmd('#'), XXCOM);
    EXPECT_EQ(tokcmd(';'), XXCOM);
    EXPECT_EQ(tokcmd('&'), XXECH);
    EXPECT_EQ(tokcmd(':'), XXLBL);
}

TEST_F(Top, NegativeCodesAndCodesWithoutACommand) {
    // These codes must come back unchanged so that the caller can still tell them apart. cm_empty
    // is the exception checked next: it becomes 0, and none of the four prints anything.
    for (int code : {cm_lastword, cm_invalid, cm_reparse}) EXPECT_EQ(docmd(code), code);
    EXPECT_EQ(docmd(cm_empty), 0);
    EXPECT_EQ(out(), "");
    // docmd() is called directly here, with no parser run before it, so the command text that the
    // refusal quotes has to be placed in cmdbuf by hand.
    copystr(cmdbuf, "what now");
    // The braces turn cm_token into an int so that the list has a single element type; a range-for
    // over a mixed list would not compile.
    for (int code : {int{cm_token}, 4, 16, 61}) {
        EXPECT_EQ(docmd(code), cm_invalid);
        EXPECT_EQ(out(), "Not available - what now\n");
    }
}

// EXPECT_EXIT runs the block in a child process, so neither the exit nor the change to quiet
// reaches the other tests. The empty pattern accepts whatever is written to standard error.
TEST(TopExit, EndOfInputEndsTheProgram) {
    EXPECT_EXIT(
        {
            quiet = 1;
            docmd(cm_eof);
        },
        ::testing::ExitedWithCode(0), "");
}

// --- File-transfer commands ---

TEST_F(Top, SendStartStates) {
    touch("a.txt");
    touch("b.txt");
    cmarg2 = "stale";
    EXPECT_EQ(cmd("send a.txt other name\r"), 0);
    EXPECT_EQ(sstate, 's');
    EXPECT_STREQ(cmarg, "a.txt");
    // The alternate name is the rest of the line, embedded space included, and not just the next
    // word.
    EXPECT_STREQ(cmarg2, "other name");
    EXPECT_EQ(nfils, -1);
    EXPECT_EQ(displa, 1);

    // A wildcard takes no alternate name; remote mode has no display.
    sstate = 0;
    // The first SEND left displa at 1. Without this reset the check below would see that old value
    // and could not show that a send with local at 0 leaves the display off.
    displa = 0;
    local = 0;
    EXPECT_EQ(cmd("s *.txt\r"), 0);
    EXPECT_EQ(sstate, 's');
    EXPECT_STREQ(cmarg, "*.txt");
    EXPECT_STREQ(cmarg2, "");
    EXPECT_EQ(displa, 0);

    // Clearing sstate here lets the last check prove that neither refused SEND started a transfer:
    // the parse must succeed before the start state is set.
    sstate = 0;
    EXPECT_EQ(cmd("send *.txt b.txt\r"), cm_invalid);
    EXPECT_EQ(out(), "?Not confirmed - b.txt\n");
    EXPECT_EQ(cmd("send\r"), cm_invalid);
    EXPECT_EQ(out(), "?A file specification is required\n");
    EXPECT_EQ(sstate, 0);
}

TEST_F(Top, MailCarriesTheAddress) {
    touch("m.txt");
    EXPECT_EQ(cmd("mail m.txt someone@example.org\r"), 0);
    EXPECT_EQ(sstate, 's');
    EXPECT_STREQ(cmarg, "m.txt");
    EXPECT_STREQ(optbuf, "someone@example.org");
    EXPECT_EQ(rmailf, 1);

    sstate = 0;
    rmailf = 0;
    // These two commands sit on either side of the length limit: 94 characters are stored whole in
    // optbuf, 95 are refused as a command error. The refusal is the only output read afterwards,
    // so the accepted command must have printed nothing.
    EXPECT_EQ(cmd("mail m.txt " + std::string(94, 'a') + "\r"), 0);
    EXPECT_EQ(std::strlen(optbuf), 94u);
    EXPECT_EQ(cmd("mail m.txt " + std::string(95, 'a') + "\r"), cm_invalid);
    EXPECT_EQ(out(), "?Option string too long\n");
}

TEST_F(Top, ReceiveGetServerByeFinish) {
    EXPECT_EQ(cmd("receive\r"), 0);
    EXPECT_EQ(sstate, 'v');
    EXPECT_STREQ(cmarg2, "");
    EXPECT_EQ(displa, 1);
    EXPECT_EQ(cmd("r new.txt\r"), 0);
    EXPECT_STREQ(cmarg2, "new.txt");
    // RECEIVE's optional name is where the incoming file gets stored, so a pattern is refused
    // here, although SEND accepts one.
    EXPECT_EQ(cmd("receive *.txt\r"), cm_invalid);

    // A GET with its name on the command line sets cmarg and leaves cmarg2 alone. The marker value
    // would show any write to it.
    cmarg2 = "kept";
    EXPECT_EQ(cmd("get remote/file.txt\r"), 0);
    EXPECT_EQ(sstate, 'r');
    EXPECT_STREQ(cmarg, "remote/file.txt");
    EXPECT_STREQ(cmarg2, "kept");

    EXPECT_EQ(cmd("server\r"), 0);
    EXPECT_EQ(sstate, 'x');
    EXPECT_EQ(cmd("bye\r"), 0);
    // BYE and FINISH share the start state 'g' and differ only in cmdstr, "L" against "F". FINISH
    // is also checked to pass that text on through cmarg.
    EXPECT_EQ(sstate, 'g');
    EXPECT_STREQ(cmdstr, "L");
    EXPECT_EQ(cmd("finish\r"), 0);
    EXPECT_STREQ(cmdstr, "F");
    EXPECT_STREQ(cmarg, cmdstr);

    // sstate still holds 'g' from FINISH, so it is cleared to show that a trailing word stops
    // SERVER before it sets its own state.
    sstate = 0;
    EXPECT_EQ(cmd("server now\r"), cm_invalid);
    EXPECT_EQ(sstate, 0);
}

TEST_F(Top, FamiliesNeedTheirKeyword) {
    const struct {
        const char *cmd;
        const char *msg;
    } cases[] = {
        {"remote\r", "?You must specify a command for the remote server\n"},
        {"set\r", "?You must specify a parameter to set\n"},
        {"log\r", "?You must specify what is to be logged\n"},
        {"close\r", "?You must tell which log\n"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(cmd(c.cmd), cm_invalid) << c.cmd;
        EXPECT_EQ(out(), c.msg) << c.cmd;
    }
    // The log's own name field failing is no command error: only success says so.
    success = 1;
    EXPECT_EQ(cmd("log debugging *.log\r"), 0);
    // success was set to 1 beforehand, so reading 0 proves that the command cleared it, while the
    // return value of 0 keeps it from counting as a command error.
    EXPECT_EQ(success, 0);
    EXPECT_EQ(out(), "\n?Wildcards not allowed - *.log\n");
}

// --- Settings and reports ---

TEST_F(Top, EnableDisableFlags) {
    // The order of this array fixes the digit positions in the strings below. A flag added here
    // needs a digit at the same place in each expected string.
    int16 *flags[] = {&en_cwd, &en_del, &en_dir, &en_fin, &en_get, &en_hos,
                      &en_sen, &en_set, &en_spa, &en_typ, &en_who};
    auto state = [&] {
        std::string s;
        // Adding the flag to '0' gives one readable character per flag as long as the values stay
        // between 0 and 9. In the initial "11111011111" the sixth character is en_hos, the one
        // flag that starts at 0.
        for (auto *f : flags) s += static_cast<char>('0' + *f);
        return s;
    };
    EXPECT_EQ(state(), "11111011111") << "host commands start disabled, the rest enabled";
    EXPECT_EQ(cmd("disable all\r"), 0);
    EXPECT_EQ(state(), "00000000000");
    const struct {
        const char *word;
        const char *after;  // cwd del dir fin get hos sen set spa typ who
    } cases[] = {
        {"cd", "10000000000"},    {"cwd", "10000000000"},    {"directory", "00100000000"},
        {"bye", "00010000000"},   {"finish", "00010000000"}, {"get", "00001000000"},
        {"host", "00000100000"},  {"send", "00000010000"},   {"set", "00000001000"},
        {"space", "00000000100"}, {"type", "00000000010"},   {"who", "00000000001"},
    };
    // Everything is disabled again before each word, so a single 1 in the result shows exactly
    // which flag the word controls. "cd" and "cwd" share a flag, and so do "bye" and "finish".
    for (auto &c : cases) {
        cmd("disable all\r");
        EXPECT_EQ(cmd(std::string("enable ") + c.word + "\r"), 0);
        EXPECT_EQ(state(), c.after) << c.word;
    }
    EXPECT_EQ(cmd("enable all\r"), 0);
    EXPECT_EQ(cmd("disable cd\r"), 0);
    EXPECT_EQ(state(), "01111111111");
    // en_cwd is 0 at this point, from the DISABLE above. That it is still 0 after the refusal
    // shows that the flag is written only once the end of the command has been confirmed.
    EXPECT_EQ(cmd("enable cd now\r"), cm_invalid);
    EXPECT_EQ(out(), "?Not confirmed - now\n");
    EXPECT_EQ(en_cwd, 0);
}

TEST_F(Top, VersionHangupClear) {
    success = 0;
    EXPECT_EQ(cmd("version\r"), 1);
    // The expected text is built from the program's own version variables, so a new version number
    // does not break the test; only the layout is fixed here.
    EXPECT_EQ(out(),
              std::string(versio) + "," + ckxsys + "\n Numeric: " + std::to_string(vernum) + "\n");
    EXPECT_EQ(success, 1);

    // Extra text after HANGUP only reports it.
    success = 7;
    // The 7 in success is a marker that is neither failure nor success. It would be lost if the
    // refused HANGUP stored either result.
    EXPECT_EQ(cmd("hangup now\r"), cm_invalid);
    EXPECT_EQ(out(), "?Not confirmed - now\n");
    EXPECT_EQ(success, 7);

    // With local at 0, CLEAR only prints its advice and returns 0 without touching success, which
    // still holds the marker 7. With local at 1 it also returns 0, but sets success to 1, so the
    // return value alone does not tell the two apart.
    local = 0;
    EXPECT_EQ(cmd("clear\r"), 0);
    EXPECT_EQ(out(), "You have to 'set line' first\n");
    EXPECT_EQ(success, 7);
    local = 1;
    EXPECT_EQ(cmd("clear\r"), 0);
    EXPECT_EQ(success, 1);
}

// --- Local files and system commands ---

TEST_F(Top, CwdAndPwd) {
    ::mkdir(dir.file("sub").c_str(), 0755);
    touch("plain");
    success = 0;
    EXPECT_EQ(cmd("cd sub\r"), 0);
    EXPECT_EQ(success, 1);
    // CD has to move the process itself, so the answer is taken from the system and not from what
    // the command printed. getcwd() returns a path without symbolic links, so this comparison
    // relies on the temporary directory's path being free of them too.
    char here[PATH_MAX];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(std::string(here), dir.file("sub"));
    EXPECT_NE(out().find(dir.file("sub") + "\n"), std::string::npos);

    // A carriage return alone only shows where we are.
    success = 0;
    EXPECT_EQ(cmd("cwd\r"), 0);
    EXPECT_EQ(success, 1);
    EXPECT_EQ(out(), dir.file("sub") + "\n");

    success = 1;
    // The path is relative to "sub", where the earlier CD left the process. A failed change is not
    // a parse error: the command returns 0, clears success, and then prints the directory that is
    // still current.
    EXPECT_EQ(cmd("cd ../plain\r"), 0);
    EXPECT_EQ(success, 0);
    EXPECT_EQ(out(), "../plain: Not a directory\n" + dir.file("sub") + "\n");

    EXPECT_EQ(cmd("cd s*\r"), cm_invalid);
    EXPECT_EQ(out(), "\n?Wildcards not allowed in directory name\n");

    success = 0;
    EXPECT_EQ(cmd("pwd\r"), 1);
    EXPECT_EQ(success, 1);
    EXPECT_EQ(out(), dir.file("sub") + "\n");
}

TEST_F(Top, DirectoryListsAndKeepsShellSyntaxInert) {
    touch("one.txt");
    touch("two.log");
    // A shell that saw this name unquoted would split it at the semicolons and create a file
    // called "pwned". The plain DIR below, with its default pattern, is the listing that matches
    // it.
    touch("a;touch pwned;b");
    success = 0;
    EXPECT_EQ(cmd("directory *.txt\r"), 1);
    EXPECT_EQ(success, 1);
    std::string o = out();
    EXPECT_NE(o.find("one.txt"), std::string::npos);
    EXPECT_EQ(o.find("two.log"), std::string::npos);

    EXPECT_EQ(cmd("dir\r"), 1);  // default "*"
    o = out();
    EXPECT_NE(o.find("one.txt"), std::string::npos);
    EXPECT_NE(o.find("two.log"), std::string::npos);

    // A shell expands ${IFS} to blanks, so unquoted this would become "touch pwned" although the
    // name as typed contains no space. It can therefore be given as one word on the command line,
    // unlike the name above.
    touch("x;touch${IFS}pwned");
    EXPECT_EQ(cmd("ls x;touch${IFS}pwned\r"), 1);
    EXPECT_NE(out().find("x;touch${IFS}pwned"), std::string::npos);
    EXPECT_FALSE(plxtest::file_exists(dir.file("pwned")));
}

TEST_F(Top, DeleteReportsAndTakesNamesLiterally) {
    // Each name upsets a different kind of careless quoting: a command separator, a command
    // substitution, a leading dash that reads as options, and a single quote that would close a
    // quoted string early. Each must be deleted under exactly the name given.
    const char *names[] = {"x;touch${IFS}pwned", "$(touch${IFS}pwned)", "-rf", "q'uote"};
    for (const char *n : names) {
        touch(n);
        success = 0;
        EXPECT_EQ(cmd(std::string("delete ") + n + "\r"), 1) << n;
        EXPECT_EQ(success, 1);
        EXPECT_EQ(out(), std::string(n) + " - deleted\n");
        EXPECT_FALSE(plxtest::file_exists(dir.file(n))) << n;
    }
    // This single check covers the whole loop: the file would be there if either of the first two
    // names had been run as a command.
    EXPECT_FALSE(plxtest::file_exists(dir.file("pwned")));

    touch("w1.tmp");
    touch("w2.tmp");
    touch("keep.txt");
    EXPECT_EQ(cmd("rm *.tmp\r"), 1);
    EXPECT_FALSE(plxtest::file_exists(dir.file("w1.tmp")));
    EXPECT_FALSE(plxtest::file_exists(dir.file("w2.tmp")));
    EXPECT_TRUE(plxtest::file_exists(dir.file("keep.txt")));
    out();

    // A name the pattern matches cannot become an option: "-r" must not
    // take the directory with it.
    touch("-r");
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    touch("sub/inside");
    // The return value is not checked, because the pattern also matches a directory; what remains
    // on disk decides the test. The out() below throws away the report so that it cannot mix with
    // the next one.
    cmd("delete *\r");
    EXPECT_FALSE(plxtest::file_exists(dir.file("-r")));
    EXPECT_TRUE(plxtest::file_exists(dir.file("sub/inside")));
    out();

    // Inside a command file the outcome shows only in success.
    touch("quiet.txt");
    // cmdlvl stands in for being inside a command file. It goes back to 0 right after, because the
    // checks that follow expect messages again.
    cmdlvl = 1;
    EXPECT_EQ(cmd("delete quiet.txt\r"), 1);
    EXPECT_EQ(out(), "");
    cmdlvl = 0;

    EXPECT_EQ(cmd("delete\r"), cm_invalid);
    EXPECT_EQ(out(), "?A file specification is required\n");
    // A name that matches nothing is caught while the field is parsed and gives cm_invalid. A file
    // that exists but cannot be removed gives 0 with success cleared, as the next test shows.
    EXPECT_EQ(cmd("delete nothing.here\r"), cm_invalid);
    EXPECT_EQ(out(), "\n?File not found - nothing.here\n");
}

TEST_F(Top, DeleteOfAFileThatStays) {
    // A delete command that removes nothing, whoever runs the test.
    const char *saved = DELCMD;
    // "true" exits with status 0 and removes nothing, so the "not deleted" report cannot come from
    // the exit status; it has to come from the file still being there.
    DELCMD = "true ";
    touch("stays");
    success = 1;
    EXPECT_EQ(cmd("delete stays\r"), 0);
    // DELCMD is a global that outlives this test, so it is restored as soon as the command has
    // run. Left as it was, later deletes would remove nothing.
    DELCMD = saved;
    EXPECT_EQ(success, 0);
    EXPECT_EQ(out(), "stays - not deleted\n");
    EXPECT_TRUE(plxtest::file_exists(dir.file("stays")));

    // A pattern whose files are all still there was not deleted either.
    DELCMD = "true ";
    touch("s1.tmp");
    success = 1;
    EXPECT_EQ(cmd("delete *.tmp\r"), 0);
    DELCMD = saved;
    // For a pattern there is one report that quotes the pattern as typed, not one line per file.
    EXPECT_EQ(out(), "*.tmp - not deleted\n");
}

TEST_F(Top, PushRunsTheCommandText) {
    success = 0;
    // The arithmetic proves that a shell ran the text: the output is 42, where a plain copy of the
    // words would still show $((6*7)). The "!" form below needs no space before its command.
    EXPECT_EQ(cmd("push echo pushed-$((6*7))\r"), 1);
    EXPECT_EQ(success, 1);
    EXPECT_EQ(out(), "pushed-42\n");
    EXPECT_EQ(cmd("!echo bang\r"), 1);
    EXPECT_EQ(out(), "bang\n");
    EXPECT_EQ(cmd("run echo ran\r"), 1);
    EXPECT_EQ(out(), "ran\n");
}

TEST_F(Top, SpaceShowsTheCurrentDevice) {
    success = 0;
    EXPECT_EQ(cmd("space\r"), 1);
    EXPECT_EQ(success, 1);
    EXPECT_NE(out().find('%'), std::string::npos);  // df's use column
}

// --- Fields checked, and refusals before the command acts ---

TEST_F(Top, CommandsCheckTheirFieldsAndRefuse) {
    touch("f.txt");
    touch("g.txt");
    const struct {
        const char *cmd;
        int result;
        const char *msg;
    } cases[] = {
        {"c now\r", cm_invalid, "?Not confirmed - now\n"},
        {"dial 5551234\r", 0, "Sorry, you must 'set modem' first\n"},
        {"input x login:\r", cm_invalid, "\n?not a number - x\n"},
        {"type\r", cm_invalid, "?Name of an existing file\n"},
        {"replay *.txt\r", cm_invalid, "?A single file please\n"},
        {"transmit *.txt\r", cm_invalid, "?Only a single file may be transmitted\n"},
        {"transmit f.txt 128\r", cm_invalid, "?Decimal number between 0 and 127\n"},
        {"transmit\r", cm_invalid, "?Name of an existing file\n"},
        {"translate *.txt out.txt\r", cm_invalid, "?A single file please\n"},
    };
    for (auto &c : cases) {
        success = 1;
        EXPECT_EQ(cmd(c.cmd), c.result) << c.cmd;
        EXPECT_EQ(out(), c.msg) << c.cmd;
        if (c.result == 0) {
            EXPECT_EQ(success, 0) << c.cmd;
        }
    }
}

// --- GET in a command file: the names on the two lines that follow ---

TEST_F(Top, GetTakesItsNamesFromTheCommandFile) {
    const std::string longname(120, 'n');
    // The file holds three pairs of lines, one for each GET below. The first line ends in a
    // carriage return and a newline, and the carriage return must not become part of the name. The
    // second pair has an empty local name, and the third has a remote name 20 characters over the
    // limit.
    plxtest::write_file(dir.file("cmds"), "remote.txt\r\nlocal.txt\n"
                                          "only-remote\n\n" +
                                              longname + "\nafter-long\n");
    // Setting tfile[0] and tlevel to 0 makes this the current command file. The GET commands
    // themselves still come through cmd(); only their names are read from the file, each GET going
    // on where the previous one stopped, so their order matters.
    tfile[0] = std::fopen(dir.file("cmds").c_str(), "r");
    ASSERT_NE(tfile[0], nullptr);
    tlevel = 0;

    EXPECT_EQ(cmd("get\r"), 0);
    EXPECT_EQ(sstate, 'r');
    EXPECT_STREQ(cmarg, "remote.txt");
    EXPECT_STREQ(cmarg2, "local.txt");
    // The local name is echoed without a newline, and the remote name is not echoed at all.
    EXPECT_EQ(out(), "local.txt");

    // An empty local name stores the file under the remote one.
    EXPECT_EQ(cmd("get\r"), 0);
    EXPECT_STREQ(cmarg, "only-remote");
    EXPECT_STREQ(cmarg2, "only-remote");
    out();

    // A remote name is at most 100 characters; the rest of its line is
    // dropped rather than read as the local name.
    EXPECT_EQ(cmd("get\r"), 0);
    EXPECT_EQ(std::string(cmarg), longname.substr(0, 100));
    // Had the 20 characters cut from the remote name stayed in the input, they would show up here
    // in place of "after-long".
    EXPECT_STREQ(cmarg2, "after-long");

    // These are globals shared with the other tests. With tlevel left at 0, a later GET without a
    // name would go on reading from a closed file.
    std::fclose(tfile[0]);
    tfile[0] = nullptr;
    tlevel = -1;
}

// --- Through the real program ---

namespace {

// Runs the real program as a separate process inside the given directory, with the text as its
// standard input. The 15-second limit keeps a program that waits for more input from stalling the
// whole test run.
plxtest::RunResult pellux(const TempDir &d, const std::string &input) {
    plxtest::RunOptions o = plxtest::in_dir(d);
    o.input = input;
    o.timeout_ms = 15000;
    return plxtest::run(o);
}

}  // namespace

TEST(TopProgram, SuccessAfterEachCommand) {
    TempDir d;
    plxtest::write_file(d.file("a.txt"), "a\n");
    plxtest::write_file(d.file("plain"), "p\n");
    ::mkdir(d.file("sub").c_str(), 0755);
    // The order of the cases matters, since they run in one session: the second "delete a.txt"
    // fails because the first removed the file, and "cd .." undoes "cd sub". In the CONNECT entry
    // the string is split before "c" because C++ would otherwise read that letter as a further hex
    // digit of \x1d.
    const struct {
        const char *cmd;
        bool ok;
    } cases[] = {
        {"version", true},
        {"help nosuch", false},
        {"help bye", true},
        {"pwd", true},
        {"help bye extra", false},
        {"directory", true},
        {"delete a.txt", true},
        {"delete a.txt", false},
        {"space", true},
        {"cd plain", false},
        {"cd sub", true},
        {"cd ..", true},
        {"push true", true},
        {"connect\n\x1d"
         "c",
         true},
        {"dial 123", false},
        {"clear", true},
        {"send", false},
        {"set", false},
        {"help disable", true},
        {"hangup x", false},
    };
    // CONNECT needs a line and a speed; the keys that follow it on standard
    // input (the escape character, then C) end the connection.
    plx::harness::PtyPair line;
    ASSERT_TRUE(line.ok());
    std::string script = std::string("set line ") + line.slave_path() + "\nset speed 9600\n";
    for (std::size_t i = 0; i < std::size(cases); i++) {
        // Each command is followed by both IF forms, so its outcome shows up as a numbered tag.
        // The second delete is case 7 and must print "<7=F>". The opening bracket keeps the
        // numbers apart: without it, "1=S>" would also be found inside "<11=S>".
        script += std::string(cases[i].cmd) + "\n";
        script += "if success echo <" + std::to_string(i) + "=S>\n";
        script += "if failure echo <" + std::to_string(i) + "=F>\n";
    }
    // ENABLE leaves success as it was.
    script += "help nosuch\nenable all\nif failure echo <kept=F>\n";
    auto r = pellux(d, script);
    ASSERT_TRUE(r.exited) << r.out;
    // The script has no EXIT; the program stops at the end of its input, which counts as a normal
    // end with status 0.
    EXPECT_EQ(r.status, 0);
    for (std::size_t i = 0; i < std::size(cases); i++) {
        std::string want = "<" + std::to_string(i) + (cases[i].ok ? "=S>" : "=F>");
        EXPECT_NE(r.out.find(want), std::string::npos) << cases[i].cmd << "\n" << r.out;
    }
    EXPECT_NE(r.out.find("<kept=F>"), std::string::npos) << r.out;
}

TEST(TopProgram, GetAsksForBothNames) {
    TempDir d;
    plxtest::RunOptions o;
    o.cwd = d.path();
    o.env = plxtest::clean_env(d.path());
    // A line that cannot open shows that the transfer was started, without hardware.
    o.args = {"-l", "/nonexistent/tty", "-b", "9600"};
    // The lines are consumed as three GETs: the first gets both names, the second gets an empty
    // remote name, and the third a remote name followed by an empty local one. An empty first
    // answer must cancel before the second question is asked, or the lines after it would be taken
    // for the wrong prompts.
    o.input = "get\nremote.txt\nlocal.txt\nget\n\nget\nremote.txt\n\nversion\n";
    o.timeout_ms = 15000;
    auto r = plxtest::run(o);
    ASSERT_TRUE(r.exited) << r.out;
    // Standard input is not echoed, so the answers do not appear in the output and the second
    // prompt follows directly on the first. That is why the two strings are simply joined in the
    // searches below.
    const std::string rp = "\r Remote file specification: ";
    const std::string lp = "\r Local name to store it under: ";
    // Both answered: the transfer starts.
    EXPECT_NE(
        r.out.find(rp + lp + "/nonexistent/tty: No such file or directory\n\n?Can't open line"),
        std::string::npos)
        << r.out;
    // Either answer empty cancels, and the old prompt comes back.
    EXPECT_NE(r.out.find(rp + "(cancelled)\n\rPellux>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(rp + lp + "(cancelled)\n\rPellux>"), std::string::npos) << r.out;
}

TEST(TopProgram, InitFileCases) {
    // The first two cases stop at different points, one with no name and one with only the remote
    // name, and must end in the same fatal message and status 1. A null "lacks" means there is no
    // text to rule out.
    const struct {
        const char *ini;
        int status;
        const char *has;
        const char *lacks;
    } cases[] = {
        // A GET whose names are missing ends the program.
        {"get\n", 1, "Fatal: take file ends prematurely in 'get'", nullptr},
        {"get\nremote.txt\n", 1, "Fatal: take file ends prematurely in 'get'", nullptr},
        // HELP of no command is no command error, even in a command file.
        {"help nosuch\nversion\n", 0, "Numeric:", "?Invalid"},
        // The two-line GET runs before the herald.
        // (the engine refuses at once: the init file runs before any speed is given)
        {"get\nremote.txt\nlocal.txt\n", 0, "local.txt\n?Sorry, you must 'set speed' first\n",
         nullptr},
    };
    for (auto &c : cases) {
        TempDir d;
        plxtest::write_file(d.file("pellux.ini"), c.ini);
        // Standard input is empty, so the commands come from the init file alone. The cases that
        // survive it then reach end of input and finish with status 0.
        auto r = pellux(d, "");
        ASSERT_TRUE(r.exited) << c.ini << r.out;
        EXPECT_EQ(r.status, c.status) << c.ini << r.out;
        EXPECT_NE(r.out.find(c.has), std::string::npos) << c.ini << r.out;
        // Position is compared only for the cases that run on past the init file: their output has
        // to come before the greeting.
        if (c.status == 0) {
            EXPECT_LT(r.out.find(c.has), r.out.find("Type ? or 'help' for help"))
                << "after the herald: " << r.out;
        }
        if (c.lacks) {
            EXPECT_EQ(r.out.find(c.lacks), std::string::npos) << c.ini << r.out;
        }
    }
}

// A refusal or a field's message, then the command error with the whole
// command; where a command takes a failed field as its own outcome (HELP,
// LOG) the field's message stands alone.
TEST(TopProgram, WhatACommandErrorPrints) {
    TempDir d;
    const struct {
        const char *cmd;
        const char *report;  // everything between two prompts
    } cases[] = {
        {"s", "?A file specification is required\n?Invalid - s\n"},
        {"re", "\n?Ambiguous - re\n?Invalid - re\n"},
        {"send nosuch", "\n?File not found - nosuch\n?Invalid - send nosuch\n"},
        {"hangup x", "?Not confirmed - x\n?Invalid - hangup x\n"},
        {"xyzzy", "?Invalid - xyzzy\n"},
        {"help re", "\n?Ambiguous - re\n"},
        {"help xyzzy", ""},
        {"log session a*", "\n?Wildcards not allowed - a*\n"},
    };
    for (const auto &c : cases) {
        // Each case gets a fresh process, so the first prompt in its output is the one the command
        // answers. EXIT then brings up the second prompt, which marks the end of the report, and
        // ends the program.
        auto r = pellux(d, std::string(c.cmd) + "\nexit\n");
        ASSERT_TRUE(r.exited) << r.out;
        const std::string prompt = "\rPellux>";
        const auto at = r.out.find(prompt);
        ASSERT_NE(at, std::string::npos) << r.out;
        const auto from = at + prompt.size();
        // Takes the text from just after the first prompt up to the next one. For "help xyzzy" the
        // two prompts touch and the result is empty. If no second prompt came, the length would be
        // huge and substr() would return the rest of the output, so the mismatch shows everything
        // printed.
        EXPECT_EQ(r.out.substr(from, r.out.find(prompt, from) - from), c.report) << c.cmd;
    }
}

// --- Where typed text starts a command ---

namespace {

std::string keysleft;
// Per key read: 't' the reader waited at the keyboard level for a command,
// 'q' for the answer to a question a command asked.
std::string waits;

}  // namespace

TEST_F(Top, TypedTextStartsACommandOnlyWhereTheReaderWaitsForOne) {
    const condev &prev = condevice();
    static condev d;
    d = prev;
    d.keys = [] { return static_cast<int>(keysleft.size()); };
    d.getkey = [](int, bool (*)()) {
        waits += cmdkbwait ? 't' : 'q';
        if (keysleft.empty()) return -1;
        const int k = static_cast<unsigned char>(keysleft[0]);
        keysleft.erase(0, 1);
        return k;
    };
    coninstall(&d);
    zwinkbd = true;
    struct row {
        const char *keys;
        std::string waits;
    };
    const row rows[] = {
        {"get\r\r", "tttt"
                    "q"},  // GET's own prompt
        {"ask %a Name:\rAda\r", std::string(13, 't') + "qqqq"},
        {"remote cwd d\rpw\r", std::string(13, 't') + "qqq"},  // the password
        {"echo hi\r", std::string(8, 't')},
    };
    for (const row &r : rows) {
        keysleft = r.keys;
        waits.clear();
        EXPECT_GE(cmd(""), 0) << r.keys;
        EXPECT_EQ(waits, r.waits) << r.keys;
        EXPECT_TRUE(keysleft.empty()) << r.keys;
        EXPECT_FALSE(cmdkbwait);
    }
    EXPECT_NE(out().find("(cancelled)"), std::string::npos);
    zwinkbd = false;
    coninstall(&prev);
}
