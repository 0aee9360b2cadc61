// REMOTE on the client side: what each command leaves for the protocol
// engine (the packed request in cmdstr, the start state) and what it says,
// the CWD password from the keyboard and from a command file.
#include <cstdio>
#include <string>

#include "protocol/proto.h"
#include "protocol/settings.h"
#include "tests/cmdtest.h"

using namespace plx;
using plxtest::TempDir;

namespace {

class Remote : public plxtest::CmdTest {
  protected:
    // Standard input for a password typed at the keyboard.
    void typed(const std::string &keys) {
        plxtest::write_file(dir.file("keys"), keys);
        ASSERT_NE(std::freopen(dir.file("keys").c_str(), "r", stdin), nullptr);
    }
};

}  // namespace

TEST_F(Remote, GenericCommandsPackTheirFields) {
    touch("f.txt");
    const std::string long95(95, 'x');
    const struct {
        const char *cmd;
        int result;
        CHAR state;          // sstate afterwards
        const char *packed;  // cmdstr, when a request was built
        const char *msg;
    } cases[] = {
        {"remote delete *.txt\r", 'g', 'g', "E%*.txt", ""},
        {"remote delete\r", cm_invalid, 0, nullptr, "?File specification required\n"},
        {"remote directory\r", 'g', 'g', "D", ""},
        {"remote dir src/*.c\r", 'g', 'g', "D'src/*.c", ""},
        {"remote help\r", 0, 'g', "H", ""},
        {"remote help me\r", cm_invalid, 0, nullptr, "?Not confirmed - me\n"},
        {"remote space\r", 'g', 'g', "U", ""},
        {"remote space /home\r", 'g', 'g', "U%/home", ""},
        {"remote type notes.txt\r", 'g', 'g', "T)notes.txt", ""},
        {"remote type\r", cm_invalid, 0, nullptr, "?File specification required\n"},
        {"remote who\r", 'g', 'g', "W", ""},
        {"remote who joe\r", 'g', 'g', "W#joe", ""},
        {"remote set retry 5\r", 'g', 'g', "S#403!5", ""},
        {"remote set\r", cm_invalid, 0, nullptr, "?You must specify a parameter to set\n"},
        {"remote cwd\r", 0, 'g', "C", ""},
        {"remote cd\r", 0, 'g', "C", ""},
    };
    for (auto &c : cases) {
        sstate = 0;
        copystr(cmdstr, "?");
        EXPECT_EQ(cmd(c.cmd), c.result) << c.cmd;
        EXPECT_EQ(sstate, c.state) << c.cmd;
        EXPECT_EQ(out(), c.msg) << c.cmd;
        if (c.packed) {
            EXPECT_STREQ(cmdstr, c.packed) << c.cmd;
            EXPECT_EQ(cmarg, cmdstr) << c.cmd;
        }
    }
}

TEST_F(Remote, FieldsTooLongForTheirLengthCharacterAreRefused) {
    // 94 characters is the most one length character can say; a longer
    // name cut short could name other files on the server.
    const std::string n94(94, 'a'), n95(95, 'a');
    EXPECT_EQ(cmd("remote delete " + n94 + "\r"), 'g');
    EXPECT_EQ(std::string(cmdstr), "E~" + n94);
    out();
    for (const char *c : {"remote delete ", "remote type ", "remote directory ", "remote cwd "}) {
        sstate = 0;
        EXPECT_EQ(cmd(c + n95 + "\r"), cm_invalid) << c;
        EXPECT_EQ(sstate, 0) << c;
        EXPECT_EQ(out(), "?Too long for a remote command, 94 characters at most\n") << c;
    }
}

TEST_F(Remote, HostCommandIsSentAsTyped) {
    EXPECT_EQ(cmd("remote host ls -l | sort\r"), 'c');
    EXPECT_EQ(sstate, 'c');
    EXPECT_STREQ(cmarg, "ls -l | sort");
    // The command outlives the buffers of the next parse.
    cmd("remote host make all\r");
    cmd("echo other text\r");
    EXPECT_STREQ(cmarg, "make all");
}

TEST_F(Remote, PrintSendsTheFilesWithOptions) {
    touch("a.txt");
    EXPECT_EQ(cmd("remote print a.txt -o landscape\r"), 0);
    EXPECT_EQ(sstate, 's');
    EXPECT_STREQ(cmarg, "a.txt");
    EXPECT_STREQ(optbuf, "-o landscape");
    EXPECT_EQ(rprintf, 1);
    EXPECT_EQ(nfils, -1);
    EXPECT_EQ(displa, 1);

    const struct {
        std::string cmd;
        const char *msg;
    } refused[] = {
        {"remote print\r", "?A file specification is required\n"},
        {"remote print a.txt " + std::string(95, 'o') + "\r", "?Option string too long\n"},
    };
    for (auto &r : refused) {
        sstate = 0;
        rprintf = 0;
        out();
        EXPECT_EQ(cmd(r.cmd), cm_invalid) << r.cmd;
        EXPECT_EQ(out(), r.msg) << r.cmd;
        EXPECT_EQ(sstate, 0) << r.cmd;
        EXPECT_EQ(rprintf, 0) << r.cmd;
    }
    // 94 characters of options still fit.
    EXPECT_EQ(cmd("remote print a.txt " + std::string(94, 'o') + "\r"), 0);
    EXPECT_EQ(std::string(optbuf), std::string(94, 'o'));
}

TEST_F(Remote, CwdPasswordFromTheKeyboard) {
    const struct {
        const char *keys;
        const char *packed;
        const char *shown;
    } cases[] = {
        {"pw\n", "C#dir\"pw", " Password: \n"},
        // An empty password adds no field.
        {"\n", "C#dir", " Password: \n"},
        // '?' shows the help and starts again; BS and DEL rub out; ESC only
        // rings; Ctrl-U starts again; bit 7 is dropped.
        {"ab?cd\bx\x1b\x15\xf0ww\x7f\r", "C#dir\"pw",
         " Password: ? Password of remote directory\n Password: \n"},
        // The end of the input ends the password.
        {"abc", "C#dir#abc", " Password: \n"},
    };
    for (auto &c : cases) {
        typed(c.keys);
        EXPECT_EQ(cmd("remote cwd dir\r"), 0) << c.keys;
        EXPECT_EQ(sstate, 'g');
        EXPECT_STREQ(cmdstr, c.packed) << c.keys;
        // Typed characters are not echoed.
        EXPECT_EQ(out(), c.shown) << c.keys;
    }
    // At most 49 characters are kept.
    typed(std::string(60, 'k') + "\n");
    cmd("remote cwd dir\r");
    EXPECT_EQ(std::string(cmdstr), "C#dir" + std::string(1, 49 + 32) + std::string(49, 'k'));
}

TEST_F(Remote, CwdPasswordFromTheCommandFile) {
    // The second line is longer than a password: what is left of it must
    // not come back as a command.
    plxtest::write_file(dir.file("t.take"), "secret\r\n" + std::string(70, 'p') + "\nversion\n");
    tlevel = 0;
    tfile[0] = std::fopen(dir.file("t.take").c_str(), "r");
    ASSERT_NE(tfile[0], nullptr);
    EXPECT_EQ(cmd("remote cwd /srv\r"), 0);
    EXPECT_STREQ(cmdstr, "C$/srv&secret");
    EXPECT_EQ(cmd("remote cwd /srv\r"), 0);
    EXPECT_EQ(std::string(cmdstr), "C$/srv" + std::string(1, 49 + 32) + std::string(49, 'p'));
    char next[32] = "";
    ASSERT_NE(std::fgets(next, sizeof next, tfile[0]), nullptr);
    EXPECT_STREQ(next, "version\n");
    EXPECT_EQ(out().find("Password"), std::string::npos);
    std::fclose(tfile[0]);
    tfile[0] = nullptr;
    tlevel = -1;
}

TEST(RemoteProgram, CommandFileEndingAtThePasswordIsFatal) {
    TempDir d;
    plxtest::write_file(d.file("pellux.ini"), "remote cwd /srv\n");
    auto r = setfixture::pellux(d, "");
    ASSERT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Fatal: take file ends prematurely in 'remote cwd'"), std::string::npos)
        << r.out;
}
