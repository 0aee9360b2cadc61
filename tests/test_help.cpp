// HELP: the texts, which forms wait for a confirmation, HELP SET and HELP
// REMOTE, and what HELP leaves in success.
#include <string>

#include "tests/cmdtest.h"

using namespace plx;

namespace {

using Help = plxtest::CmdTest;

// compare clamps its range to the length of s, so text shorter than p, even empty text, gives
// false instead of throwing. An empty p matches everything.
bool starts(const std::string &s, const std::string &p) { return s.compare(0, p.size(), p) == 0; }

}  // namespace

TEST_F(Help, SingleTextsExactly) {
    const struct {
        const char *cmd;
        const char *text;
    } cases[] = {
        {"help bye", "Shut down and log out a remote Pellux server\n"},
        {"help clear", "Clear the serial port input buffer.\n"},
        {"help cwd", "Change Working Directory, as the shell's 'cd' command does\n"},
        {"help cd", "Change Working Directory, as the shell's 'cd' command does\n"},
        {"help delete", "Delete a local file or files\n"},
        {"help directory", "Display a directory of local files\n"},
        {"help exit", "Exit from the Pellux program, closing any open logs.\n"},
        {"help quit", "Exit from the Pellux program, closing any open logs.\n"},
        {"help finish", "Tell the remote Pellux server to shut down without logging out.\n"},
        {"help push", "Issue a command to the shell (/bin/sh); with none, start your own\n"
                      "shell ($SHELL), and come back to Pellux when it exits.\n"},
        {"help !", "Issue a command to the shell (/bin/sh); with none, start your own\n"
                   "shell ($SHELL), and come back to Pellux when it exits.\n"},
        {"help run", "Issue a command to the shell (/bin/sh); with none, start your own\n"
                     "shell ($SHELL), and come back to Pellux when it exits.\n"},
        {"help space", "Display disk usage in current device, directory\n"},
        {"help statistics", "Display statistics about most recent file transfer\n"},
        {"help comment", "Introduce a comment.  Beginning of command line only.\n"},
        {"help hangup", "Hang up the phone.\n"},
        {"help :", "Introduce a label, like :loop, for use with GOTO in TAKE files or macros.\n"},
        {"help end", "Exit from the current macro or TAKE file, back to wherever invoked from.\n"},
        {"help pop", "Exit from the current macro or TAKE file, back to wherever invoked from.\n"},
        {"help pwd", "Print the name of my current working directory.\n"},
        {"help version", "Displays the program version number.\n"},
    };
    for (auto &c : cases) {
        success = 0;
        EXPECT_EQ(cmd(std::string(c.cmd) + "\r"), 1) << c.cmd;
        EXPECT_EQ(out(), c.text) << c.cmd;
        EXPECT_EQ(success, 1) << c.cmd;
    }
}

// These texts are too long to pin whole: first must open the output, while also may stand anywhere
// in it and shows that the body was printed too. For increment and decrement, first stops before
// the arguments, so their wording stays free.
TEST_F(Help, SyntaxSummariesOpenWithTheirLines) {
    const struct {
        const char *cmd;
        const char *first;
        const char *also;
    } cases[] = {
        {"help define", "Syntax: DEFINE name command, command, command, ...\n", "DO"},
        {"help pause", "Syntax:  PAUSE n\nExample: PAUSE 3\n", "FAILURE"},
        {"help transmit", "Syntax: TRANSMIT file n\n", "Ctrl-C"},
        {"help translate", "Syntax: TRANSLATE file1 file2\n", "SET TRANSFER"},
        {"help if", "Syntax: IF [NOT] condition command\n", "EQUAL"},
        {"help askq", "Syntax:  ASKQ variablename prompt\n", "not echoed"},
        {"help wait", "Syntax:  WAIT n [modem-signal(s)]\n",
         "Warning: This command does not work yet, signals are ignored.\n"},
        {"help increment", "Syntax:  INCREMENT", "Adds one"},
        {"help decrement", "Syntax:  DECREMENT", "Subtracts one"},
    };
    for (auto &c : cases) {
        // These print at once: words after the command are not looked at.
        EXPECT_EQ(cmd(std::string(c.cmd) + " whatever\r"), 1) << c.cmd;
        // Kept in a local because both checks below must look at the same text.
        std::string o = out();
        EXPECT_TRUE(starts(o, c.first)) << o;
        EXPECT_NE(o.find(c.also), std::string::npos) << o;
    }
}

TEST_F(Help, ListsAndTheGeneralHelp) {
    EXPECT_EQ(cmd("help\r"), 1);
    std::string o = out();
    for (const char *k : {"?", "help x", "CTRL-W", "CTRL-U", "CTRL-R", "ESC", "TAB", "BACKSPACE",
                          "backslash", "pellux -h"})
        EXPECT_NE(o.find(k), std::string::npos) << k;
    EXPECT_EQ(o.substr(o.size() - 2), "\n\n");  // the list and its closing line end

    // For the longer lists only key words are checked, so the wording around them can change
    // without touching the test.
    EXPECT_EQ(cmd("help log\r"), 1);
    o = out();
    for (const char *k : {"debug.log", "packet", "session.log", "transact.log"})
        EXPECT_NE(o.find(k), std::string::npos) << k;
    EXPECT_EQ(cmd("help script\r"), 1);
    o = out();
    for (const char *k : {"EOT", "BREAK", "~c", "last 7 characters", "-send-expect"})
        EXPECT_NE(o.find(k), std::string::npos) << k;
}

TEST_F(Help, EveryCommandHasATextButFive) {
    // Walks the live command table, so a newly added keyword is tested without a new row here and
    // needs either a help text or a place in expected.
    for (int i = 0; i < ncmd; i++) {
        std::string kw = cmdtab[i].kwd;
        if (kw == "set" || kw == "remote") continue;  // these read a further keyword
        cmd("help " + kw + "\r");
        std::string o = out();
        // The fallback message repeats the command after this prefix, as in "Not available yet -
        // help disable", so only the prefix is compared.
        bool none = starts(o, "Not available yet - ");
        bool expected =
            kw == "disable" || kw == "enable" || kw == "mail" || kw == "else" || kw == "test";
        // Works in both directions: a command that loses its text fails, and so does one of the
        // five that gains a text until it is taken out of expected.
        EXPECT_EQ(none, expected) << kw << ": " << o;
        // Empty output does not start with the fallback prefix, so for an ordinary command it
        // would pass the check above. This one catches it.
        EXPECT_FALSE(o.empty()) << kw;
    }
    // Having no text is still a successful HELP: the command returns 1 and sets success.
    success = 0;
    EXPECT_EQ(cmd("help disable\r"), 1);
    EXPECT_EQ(out(), "Not available yet - help disable\n");
    EXPECT_EQ(success, 1);
}

// Here a command returns 0 and leaves success at 0. An extra word after a form that waits for a
// confirmation is reported by name, and "help disable now" gives that report instead of the
// fallback text. An unknown keyword prints nothing, with or without more words after it, while an
// ambiguous one does get a message.
TEST_F(Help, FailedFieldsOnlyClearSuccess) {
    const struct {
        const char *cmd;
        const char *text;
    } cases[] = {
        {"help exit now\r", "?Not confirmed - now\n"},
        {"help nosuchcommand\r", ""},
        {"help nosuch thing\r", ""},
        {"help co\r", "\n?Ambiguous - co\n"},
        {"help disable now\r", "?Not confirmed - now\n"},
        {"help remote print\r", "not working yet - help remote print\n"},
        {"help remote set\r", "not working yet - help remote set\n"},
        {"help remote bogus\r", ""},
        {"help set bogus\r", ""},
    };
    for (auto &c : cases) {
        // Set to 1, the reverse of the other tests, so that the 0 below proves the failed command
        // cleared it.
        success = 1;
        EXPECT_EQ(cmd(c.cmd), 0) << c.cmd;
        EXPECT_EQ(out(), c.text) << c.cmd;
        EXPECT_EQ(success, 0) << c.cmd;
    }
}

TEST_F(Help, SetParameters) {
    EXPECT_EQ(cmd("help set\r"), 1);
    std::string o = out();
    EXPECT_NE(o.find("help set ?"), std::string::npos);
    EXPECT_NE(o.find("SHOW"), std::string::npos);

    // The has string may stand anywhere in the output, so a full sentence and a bare value such as
    // "31" are checked in the same way. The last two rows are parameters without a text, which
    // still return 1.
    const struct {
        const char *cmd;
        const char *has;
    } cases[] = {
        {"help set attributes", "Turn Attribute packet exchange off or on\n"},
        {"help set count", "Set up a loop counter, for use with IF COUNT.\n"},
        {"help set incomplete",
         "Discard or Keep incompletely received files, default is discard\n"},
        {"help set block-check", "1, 2, or 3"},
        {"help set prompt", "\"Pellux>\""},
        {"help set window", "31"},
        {"help set line", "default COM1"},
        {"help set file", "character-set"},
        {"help set input", "timeout-action"},
        {"help set timeout", "Not available yet - help set timeout\n"},
        {"help set debug", "Not available yet - help set debug\n"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(cmd(std::string(c.cmd) + "\r"), 1) << c.cmd;
        o = out();
        EXPECT_NE(o.find(c.has), std::string::npos) << c.cmd << ": " << o;
    }
    // With a valid parameter the extra word is what fails: the confirmation is refused and the
    // window text is not printed.
    EXPECT_EQ(cmd("help set window now\r"), 0);
    EXPECT_EQ(out(), "?Not confirmed - now\n");
}

TEST_F(Help, RemoteCommands) {
    EXPECT_EQ(cmd("help remote\r"), 1);
    std::string o = out();
    EXPECT_NE(o.find("remote ?"), std::string::npos);
    EXPECT_NE(o.find("help remote x"), std::string::npos);
    // print and set are left out because they return 0 with a "not working yet" message, which
    // FailedFieldsOnlyClearSuccess covers.
    for (const char *w :
         {"cd", "cwd", "delete", "directory", "help", "host", "space", "type", "who"}) {
        success = 0;
        EXPECT_EQ(cmd(std::string("help remote ") + w + "\r"), 1) << w;
        o = out();
        EXPECT_NE(o.find("remote"), std::string::npos) << w << ": " << o;
        EXPECT_EQ(success, 1);
    }
}
