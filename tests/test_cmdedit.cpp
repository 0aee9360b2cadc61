// The word reader, the line editor and the field parsers: the small text
// routines and the parsers on placed text in-process, and the editing keys,
// completion and '?' help on the real program in a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/proto.h"
#include "system/console.h"
#include "system/files.h"
#include "tests/cmdtest.h"

using namespace plx;
using plxtest::TempDir;

namespace {

// --- In-process: text routines and field parsers ---

TEST(KaText, BackslashCodes) {
    struct Row {
        const char *in;
        int code;
        int used;  // characters consumed
    };
    // clang-format off
    const Row rows[] = {
        {"\\65", 65, 3},     {"\\d65", 65, 4},   {"\\x41", 65, 4},  {"\\h4a", 74, 4},
        {"\\o101", 65, 5},   {"\\{65}", 65, 5},  {"\\{x41}z", 65, 6}, {"\\\\", 92, 2},
        {"\\300", 30, 3},    {"\\256", -1, 4},   {"\\q", -1, 1},    {"\\xZ1", -1, 2},
        {"\\x4Z", -1, 2},    {"\\d", -1, 2},     {"x", -1, 0},
    };
    // clang-format on
    for (const auto &r : rows) {
        const char *p = r.in;
        EXPECT_EQ(xxesc(&p), r.code) << r.in;
        EXPECT_EQ(p - r.in, r.used) << r.in;
    }
}

TEST(KaText, NumberAndWildcardChecks) {
    // clang-format off
    const std::pair<const char *, int> nums[] = {
        {" 12", 1}, {"-5", 1}, {"+7", 1}, {"\t3", 1}, {"1 2", 0}, {"+", 0},
        {"12a", 0}, {"", 0},   {"- 5", 0}, {"5 ", 0},
    };
    // clang-format on
    for (const auto &[s, v] : nums) EXPECT_EQ(chknum(s), v) << '[' << s << ']';
    EXPECT_EQ(num16("40000"), static_cast<int16>(40000));
    EXPECT_EQ(num16(" -12"), -12);
    EXPECT_EQ(chkwld("a*"), 1);
    EXPECT_EQ(chkwld("a?b"), 1);
    EXPECT_EQ(chkwld("a.b"), 0);
}

TEST(KaText, PromptIsCutAndNamesErrors) {
    cmsetp(std::string(70, 'p').c_str());
    EXPECT_EQ(std::strlen(cmprom), 59u);
    cmsetp("Mine>");
    EXPECT_STREQ(cmerrp, "Mine");
    cmsetp("Mine");
    EXPECT_STREQ(cmerrp, "Mine");
}

// An abbreviation is decided against the next entry; invisible entries
// match, but never make an abbreviation of a visible keyword ambiguous.
TEST(KaLookup, AbbreviationsAgainstTheNextEntry) {
    // clang-format off
    static constexpr keytab tab[] = {
        {"c", 1, CM_INV},         {"comment", 2, 0},        {"connect", 1, 0},
        {"cwd", 3, 0},            {"parameters", 5, CM_INV}, {"protocol", 6, 0},
        {"set", 4, 0},            {"x1", 7, CM_INV},        {"x2", 8, CM_INV},
    };
    // clang-format on
    constexpr int n = static_cast<int>(std::size(tab));
    struct Row {
        const char *word;
        int val;
        int index;
    };
    // clang-format off
    const Row rows[] = {
        {"c", 1, 0},    {"co", -2, -1},   {"com", 2, 1},  {"CONN", 1, 2}, {"cw", 3, 3},
        {"s", 4, 6},    {"sets", -1, -1}, {"y", -1, -1},  {"", -3, -1},
        {"p", 6, 5},    {"pa", 5, 4},     {"pr", 6, 5},   // the hidden entry gives way
        {"x", -2, -1},  {"x2", 8, 8},                     // two hidden ones stay ambiguous
    };
    // clang-format on
    for (const auto &r : rows) {
        char w[16];
        copystr(w, r.word);
        int x = -1;
        EXPECT_EQ(lookup(tab, w, n, &x), r.val) << r.word;
        if (r.index >= 0) {
            EXPECT_EQ(x, r.index) << r.word;
        }
    }
    char w[] = "c";
    int x;
    EXPECT_EQ(lookup(tab, w, 0, &x), -3);
}

class KaFields : public plxtest::CmdTest {
  protected:
    // Text placed in the buffer as the command loop places a TAKE-file line.
    void place(const std::string &t) {
        cmini(0);
        copystr(cmdbuf, t.c_str());
        cmres();
    }
};

// Entries are never cut: a long one takes the columns it needs, starting a
// new line when too few are left, and lines stay within 78 columns.
TEST_F(KaFields, HelpListingInColumns) {
    const auto pad = [](const std::string &s, std::size_t w) {
        return s + std::string(w - s.size(), ' ');
    };
    const std::string long30 = "a-keyword-longer-than-nineteen", long19 = "unknown-character-s";
    const std::string wide(100, 'w');
    struct Row {
        std::vector<std::string> entries;
        std::string listed;
    };
    const Row rows[] = {
        {{"send", "server", "set", long30, "x"},
         " " + pad("send", 19) + pad("server", 19) + pad("set", 19) + "\n " + pad(long30, 38) +
             pad("x", 19) + "\n"},
        // four columns filled: the line ends at once, and a line with a single blank follows
        {{"a", "b", "c", "d"}, " " + pad("a", 19) + pad("b", 19) + pad("c", 19) + "d\n \n"},
        {{long19, "b", long30},
         " " + pad(long19, 38) + pad("b", 19) + "\n " + pad(long30, 38) + "\n"},
        {{long30, long30}, " " + pad(long30, 38) + long30 + "\n \n"},
        // wider than a line: lines of its own
        {{"a", wide, "b"},
         " " + pad("a", 19) + "\n " + wide.substr(0, 78) + "\n " + wide.substr(78) + "\n " +
             pad("b", 19) + "\n"},
    };
    for (const auto &r : rows) {
        clrhlp();
        for (const auto &e : r.entries) addhlp(e.c_str());
        dmphlp();
        EXPECT_EQ(out(), r.listed) << r.entries[0];
    }
}

TEST_F(KaFields, Numbers) {
    struct Row {
        const char *text;
        int result;
        int value;
        const char *said;
    };
    // clang-format off
    const Row rows[] = {
        {"\\x41\r", 0, 65, ""},
        {"-5\r", 0, -5, ""},
        {"\r", 0, 1, ""},  // the default
        {"12abc\r", cm_invalid, 0, "\n?not a number - 12abc\n"},
        {"\\300\r", cm_invalid, 30, ""},
    };
    // clang-format on
    for (const auto &r : rows) {
        place(r.text);
        int n = 0;
        EXPECT_EQ(cmnum("", "1", 10, &n, xxstring), r.result) << r.text;
        if (r.result == 0 || r.value) {
            EXPECT_EQ(n, r.value) << r.text;
        }
        EXPECT_EQ(out(), r.said) << r.text;
    }
    place("5\r");
    int n;
    EXPECT_EQ(cmnum("", "", 8, &n, nullptr), cm_invalid);
    EXPECT_EQ(out(), "cmnum: illegal radix - 8\n");
}

// Variables expand in a number field only when the word is not a number itself.
TEST_F(KaFields, NumberFromAVariable) {
    addmac("%n", "42");
    place("\\%n\r");
    int n = 0;
    EXPECT_EQ(cmnum("", "", 10, &n, xxstring), 0);
    EXPECT_EQ(n, 42);
}

TEST_F(KaFields, FileAndDirectoryMessages) {
    touch("one.txt");
    touch("two.txt");
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    char *p;
    int wild;
    struct Row {
        const char *text;
        int result;
        const char *said;
    };
    const Row ifi[] = {
        {"*.none\r", cm_invalid, "\n?No files match - *.none\n"},
        {"nosuch\r", cm_invalid, "\n?File not found - nosuch\n"},
        {"sub\r", cm_invalid, "\n?File not readable - sub\n"},
        {"*.txt\r", cm_eol, ""},
        {"one.txt\r", cm_eol, ""},
        {"\r", cm_empty, ""},
    };
    for (const auto &r : ifi) {
        place(r.text);
        EXPECT_EQ(cmifi("", "", &p, &wild, xxstring), r.result) << r.text;
        EXPECT_EQ(out(), r.said) << r.text;
    }
    place("*.txt\r");
    cmifi("", "", &p, &wild, xxstring);
    EXPECT_EQ(wild, 1);

    place("a*\r");
    EXPECT_EQ(cmofi("", "", &p, xxstring), cm_invalid);
    EXPECT_EQ(out(), "\n?Wildcards not allowed - a*\n");

    const Row dirs[] = {
        {"nodir\r", cm_invalid, "\n?Not found - nodir\n"},
        {"sub\r", cm_eol, ""},
        {"s*\r", 2, ""},
    };
    for (const auto &r : dirs) {
        place(r.text);
        EXPECT_EQ(cmdir("", "", &p, xxstring), r.result) << r.text;
        EXPECT_EQ(out(), r.said) << r.text;
    }
}

// A blank stays in a file name after a backslash or inside double quotes or
// braces, in every file-name field and as the command loop places a line.
TEST_F(KaFields, FileNamesWithBlanks) {
    touch("file with spaces.txt");
    ASSERT_EQ(::mkdir(dir.file("a dir").c_str(), 0755), 0);
    enum Kind { ifi, ofi, dir_ };
    struct Row {
        Kind kind;
        const char *text;
        int result;
        const char *name;
    };
    const Row rows[] = {
        {ifi, "file\\ with\\ spaces.txt\r", cm_eol, "file with spaces.txt"},
        {ifi, "\"file with spaces.txt\"\r", cm_eol, "file with spaces.txt"},
        {ifi, "{file with spaces.txt}\r", cm_eol, "file with spaces.txt"},
        {ifi, "\"file with spaces.txt\" as name\r", cm_blank, "file with spaces.txt"},
        {ifi, "\"file with s*\"\r", cm_eol, "file with s*"},
        {ofi, "new\\ file.txt\r", cm_eol, "new file.txt"},
        {ofi, "\"new file.txt\"\r", cm_eol, "new file.txt"},
        {dir_, "a\\ dir\r", cm_eol, "a dir"},
        {dir_, "\"a dir\"\r", cm_eol, "a dir"},
        // a backslash pair is one backslash: the blank after it ends the word
        {ofi, "x\\\\ y\r", cm_blank, "x\\"},
    };
    for (const auto &r : rows) {
        place(r.text);
        char *p = nullptr;
        int wild;
        const int got = r.kind == ifi   ? cmifi("", "", &p, &wild, xxstring)
                        : r.kind == ofi ? cmofi("", "", &p, xxstring)
                                        : cmdir("", "", &p, xxstring);
        EXPECT_EQ(got, r.result) << r.text << out();
        EXPECT_STREQ(p, r.name) << r.text;
    }
    // The next field reads on after the name.
    place("\"file with spaces.txt\" as name\r");
    char *p, *q;
    int wild;
    ASSERT_EQ(cmifi("", "", &p, &wild, xxstring), cm_blank);
    EXPECT_EQ(cmtxt("", "", &q, xxstring), cm_eol);
    EXPECT_STREQ(q, "as name");
    // Other fields split at the blank as before.
    place("a\\ b\r");
    EXPECT_EQ(cmfld("", "", &p, nullptr), cm_blank);
    place("\"a b\"\r");
    EXPECT_EQ(cmfld("", "", &p, nullptr), cm_blank);
    EXPECT_STREQ(p, "\"a");
}

TEST_F(KaFields, OutputFileWritePermission) {
    touch("ro.txt");
    ASSERT_EQ(::chmod(dir.file("ro.txt").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // others may look, not write
    if (::geteuid() != 0 && ::access(dir.file("ro.txt").c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user may write any file";
    const int failed = plxtest::as_unprivileged([] {
        // A forked child has no window thread: its console output is caught here.
        static std::string said;
        static condev d;
        d = condevice();
        d.write = [](const char *s, int n) {
            said.append(s, static_cast<std::size_t>(n));
            return 0;
        };
        coninstall(&d);
        cmini(0);
        copystr(cmdbuf, "ro.txt\r");
        cmres();
        char *p;
        int bad = cmofi("", "", &p, xxstring) == cm_invalid ? 0 : 1;
        if (said != "\n?Write permission denied - ro.txt\n") bad |= 2;
        PM_console();
        return bad;
    });
    if (failed == plxtest::unpriv_nodrop) GTEST_SKIP() << "root here cannot drop to nobody";
    EXPECT_EQ(failed, 0) << "1: the file was accepted, 2: another message, -1: the check died";
}

TEST_F(KaFields, TextWordsAndConfirmation) {
    char *p;
    place("  hello   there ;a comment\r");
    EXPECT_EQ(cmtxt("", "", &p, nullptr), cm_eol);
    EXPECT_STREQ(p, "hello   there");
    place("a;b\r");  // not at the start of a word: no comment
    EXPECT_EQ(cmtxt("", "", &p, nullptr), cm_eol);
    EXPECT_STREQ(p, "a;b");
    place("\r");
    EXPECT_EQ(cmtxt("", "dflt", &p, nullptr), cm_eol);
    EXPECT_STREQ(p, "dflt");
    place("\\x41\\q\r");
    EXPECT_EQ(cmtxt("", "", &p, xxstring), cm_eol);
    EXPECT_STREQ(p, "A\\q");

    place("one two\r");
    EXPECT_EQ(cmfld("", "", &p, nullptr), cm_blank);
    EXPECT_STREQ(p, "one");
    EXPECT_EQ(cmcfm(), cm_invalid);
    EXPECT_EQ(out(), "?Not confirmed - two\n");
    place("one\r");
    EXPECT_EQ(cmfld("", "", &p, nullptr), cm_eol);
    EXPECT_EQ(cmcfm(), 0);  // the line has ended: nothing more is read
    place("\r");
    EXPECT_EQ(cmfld("", "", &p, nullptr), cm_empty);
}

// The token characters of the top level select a command; the rest of the
// word is that command's first field.
TEST_F(KaFields, TokenWordIsPushedBack) {
    place("&hello\r");
    EXPECT_EQ(cmkey2(cmdtab, ncmd, "", "", toktab, nullptr), cm_token);
    EXPECT_EQ(chktok(toktab), '&');
    char *p;
    EXPECT_EQ(cmtxt("", "", &p, nullptr), cm_eol);
    EXPECT_STREQ(p, "hello");
    place("nosuch\r");
    EXPECT_EQ(cmkey2(cmdtab, ncmd, "", "", toktab, nullptr), cm_lastword);
    place("nosuch more\r");
    EXPECT_EQ(cmkey2(cmdtab, ncmd, "", "", toktab, nullptr), cm_invalid);
    place("co\r");
    EXPECT_EQ(cmkey(cmdtab, ncmd, "", "", nullptr), cm_invalid);
    EXPECT_EQ(out(), "\n?Ambiguous - co\n");
}

TEST(KaText, StringProcessor) {
    initmac();
    addmac("%a", "val");
    addmac("%b", "<\\%a>");
    struct Row {
        const char *in, *out;
    };
    // clang-format off
    const Row rows[] = {
        {"\\%a", "val"},      {"\\%A", "val"},    {"x\\%by", "x<val>y"}, {"\\%z", ""},
        {"\\q", "\\q"},       {"\\xZZ", "\\xZZ"}, {"\\x41", "A"},        {"\\\\", "\\"},
        {"\\{66}c", "Bc"},    {"\\1", "\1"},      {"end\\", "end\\"},
    };
    // clang-format on
    for (const auto &r : rows) {
        char buf[64];
        char *p = buf;
        EXPECT_EQ(xxstring(r.in, &p, buf + sizeof buf), 0) << r.in;
        EXPECT_STREQ(buf, r.out) << r.in;
        EXPECT_EQ(p, buf + std::strlen(buf));
    }
    char small[4];
    char *p = small;
    EXPECT_EQ(xxstring("abcdef", &p, small + sizeof small), 0);
    EXPECT_STREQ(small, "abc");
}

TEST(KaText, GenericCommandPacking) {
    EXPECT_EQ(setgen('L', "", "", ""), 'g');
    EXPECT_STREQ(cmdstr, "L");
    setgen('C', "abc", "de", "");
    EXPECT_STREQ(cmdstr, "C#abc\"de");
    setgen('C', "", "de", "f");  // a later field only after an earlier one
    EXPECT_STREQ(cmdstr, "C");
    EXPECT_EQ(cmarg, cmdstr);
}

// --- The real program at a terminal ---

// The program on a pseudo-terminal, typed at key by key.
class Term {
  public:
    explicit Term(const std::string &cwd) {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        std::vector<std::string> env = {"HOME=" + cwd, "PATH=/usr/bin:/bin", "TERM=xterm"};
        std::vector<char *> envp;
        for (auto &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char prog[] = PELLUX_BIN;
        char a1[] = "-l", a2[] = "/dev/null";
        char *argv[] = {prog, a1, a2, nullptr};
        pid_ = ::forkpty(&fd_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::execve(prog, argv, envp.data());
            ::_exit(127);
        }
        if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~Term() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return pid_ > 0 && fd_ >= 0; }
    // An ESC is followed by a pause, so that it is not read as the start of
    // a key sequence.
    void type(const std::string &keys) {
        for (char c : keys) {
            while (::write(fd_, &c, 1) != 1) ::usleep(10000);
            if (c == 27) ::usleep(250000);
        }
    }
    // All of keys at once, as a paste delivers them.
    void paste(const std::string &keys) {
        for (std::size_t at = 0; at < keys.size();) {
            const ssize_t n = ::write(fd_, keys.data() + at, keys.size() - at);
            if (n > 0)
                at += static_cast<std::size_t>(n);
            else
                ::usleep(10000);
        }
    }
    // The screen text from here on until `s` has shown (carriage returns
    // left out); everything seen when the time runs out.
    std::string until(const std::string &s, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            auto at = seen_.find(s);
            if (at != std::string::npos) {
                std::string r = seen_.substr(0, at + s.size());
                seen_.erase(0, at + s.size());
                return r;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !pump(static_cast<int>(left.count()))) return seen_;
        }
    }
    // Waits for the program to end; its exit status, or -1.
    int wait(int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (!pump(20)) ::usleep(20000);  // closed: poll would not wait
            int st;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
        }
        return -1;
    }

  private:
    // Reads what arrives within ms; false once the terminal has closed.
    bool pump(int ms) {
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, ms);
        char buf[512];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        for (ssize_t i = 0; i < n; i++)
            if (buf[i] != '\r') seen_ += buf[i];
        return n > 0 || (n < 0 && errno == EAGAIN);
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string seen_;
};

TEST(KaKeys, EditingCompletionAndHelp) {
    TempDir d;
    plxtest::write_file(d.file("alpha1.cmd"), "echo a1\n");
    plxtest::write_file(d.file("alpha2.cmd"), "echo a2\n");
    plxtest::write_file(d.file("beta-a-name-longer-than-the-column.cmd"), "");
    Term t(d.path());
    ASSERT_TRUE(t.ok());
    ASSERT_NE(t.until("Pellux>").find("Pellux>"), std::string::npos);

    struct Row {
        const char *keys;
        const char *screen;  // what the terminal shows, up to and including the next prompt
    };
    const Row rows[] = {
        // ESC completes a keyword and adds a blank
        {"ec\x1bhi\r", "echo hi\nhi\nPellux>"},
        // a keyword table listed by '?', then the line erased with Ctrl-U
        {"se?\x15", "se? Command, one of the following:\n"
                    " send               server             set                \n"
                    "Pellux>se\b \b\b \b"},
        {"echo u\r", "echo u\nu\nPellux>"},
        // BS into the completed keyword: parsed again, then edited as typed text
        {"ec\x1b\b\bo x\r", "echo \b \b\b \bo x\nx\nPellux>"},
        // Ctrl-W takes the blanks and the word before them
        {"echo foo  \x17\x62\x61r\r", "echo foo  \b \b\b \b\b \b\b \b\b \bbar\nbar\nPellux>"},
        // Ctrl-R shows the line again
        {"echo ab\x12\x63\r", "echo ab\nPellux>echo abc\nabc\nPellux>"},
        // a hyphen before the line end continues the command
        {"echo ab-\rcd\r", "echo ab-\ncd\nabcd\nPellux>"},
        // a backslash makes '?' an ordinary character
        {"echo what\\?\r", "echo what\\?\nwhat?\nPellux>"},
        {"co\r", "co\n\n?Ambiguous - co\n?Invalid - co\nPellux>"},
        {"xyzzy\r", "xyzzy\n?Invalid - xyzzy\nPellux>"},
        // file names listed by '?' and completed by ESC
        {"take alp?\x15", "take alp? Pellux command file, one of the following:\n"
                          " alpha1.cmd         alpha2.cmd         \n"
                          "Pellux>take alp"},
        {"take alpha2\x1b\r", "\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \btake alpha2.cmd \na2\n"},
        {"take zz\x1b", "take zz\n?No files match - zz\n?Invalid - take zz\nPellux>"},
        // a name longer than a column is listed whole, over the columns it needs
        {"take beta?\x15", "take beta? Pellux command file, one of the following:\n"
                           " beta-a-name-longer-than-the-column.cmd                   \n"
                           "Pellux>take beta"},
        // a keyword left out of the '?' list does not stand in the way of one in it
        {"show p\x1b\r", "show protocol \n\nProtocol Parameters:"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.keys);
        t.type(r.keys);
        const std::string got = t.until(r.screen, 3000);
        EXPECT_TRUE(got.ends_with(r.screen)) << "got: " << got;
    }
    t.type("exit\r");
    EXPECT_EQ(t.wait(), 0);
}

// A command that fails before its line end takes the rest of the line with
// it: what was pasted or typed ahead never runs as a command of its own.
TEST(KaKeys, AfterAnErrorTheRestOfTheLineIsDropped) {
    TempDir d;
    plxtest::write_file(d.file("junk.tmp"), "keep me\n");
    Term t(d.path());
    ASSERT_TRUE(t.ok());
    t.until("Pellux>");
    for (const char *pasted : {"send nosuch delete junk.tmp\r", "help re delete junk.tmp\r",
                               "set xyzzy delete junk.tmp\r"}) {
        SCOPED_TRACE(pasted);
        t.paste(pasted);
        t.paste("echo next\r");
        const std::string got = t.until("next\nPellux>", 5000);
        EXPECT_TRUE(got.ends_with("echo next\nnext\nPellux>")) << "got: " << got;
        EXPECT_EQ(got.find("deleted"), std::string::npos) << got;
        EXPECT_TRUE(plxtest::file_exists(d.file("junk.tmp")));
    }
    // Typed after the error has shown, the next command is the user's own.
    t.type("send nosuch ");
    t.until("?Invalid - send nosuch \nPellux>");
    ::usleep(300000);
    t.type("echo typed\r");
    EXPECT_NE(t.until("typed\nPellux>").find("echo typed\ntyped\nPellux>"), std::string::npos);
    t.type("exit\r");
    EXPECT_EQ(t.wait(), 0);
}

// File names with blanks typed with a backslash or in quotes, and
// completion that writes a name so that it reads back as the same name.
TEST(KaKeys, FileNamesWithBlanks) {
    TempDir d;
    plxtest::write_file(d.file("file with spaces.txt"), "spaced out\n");
    Term t(d.path());
    ASSERT_TRUE(t.ok());
    t.until("Pellux>");
    const std::string bs = "\b \b";
    struct Row {
        const char *keys;
        std::string screen;
    };
    const Row rows[] = {
        {"type file\\ with\\ spaces.txt\r", "type file\\ with\\ spaces.txt\nspaced out\nPellux>"},
        {"type \"file with spaces.txt\"\r", "type \"file with spaces.txt\"\nspaced out\nPellux>"},
        {"type fi\x1b\r", "type file\\ with\\ spaces.txt \nspaced out\nPellux>"},
        {"type \"fi\x1b\r", "type \"file with spaces.txt\" \nspaced out\nPellux>"},
        // edited back into the completed name, which reads back whole
        {"type fi\x1b\b\b\b\b\x1b\r",
         "type file\\ with\\ spaces.txt " + bs + bs + bs + bs + "txt \nspaced out\nPellux>"},
        {"type fi?\x15", "type fi? File to type, one of the following:\n"
                         " file with spaces.txt                  \nPellux>type fi"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.keys);
        t.type(r.keys);
        const std::string got = t.until(r.screen, 3000);
        EXPECT_TRUE(got.ends_with(r.screen)) << "got: " << got;
    }
    t.type("exit\r");
    EXPECT_EQ(t.wait(), 0);
}

// A carriage return or Ctrl-C stops a running TAKE file or macro; other keys
// only ring the bell.
TEST(KaKeys, InterruptingTakeFilesAndMacros) {
    for (const std::string stop : {"\r", "\x03"}) {
        SCOPED_TRACE(stop == "\r" ? "carriage return" : "Ctrl-C");
        TempDir d;
        plxtest::write_file(d.file("loop.cmd"), "echo looping\n:top\ngoto top\n");
        Term t(d.path());
        ASSERT_TRUE(t.ok());
        t.until("Pellux>");
        t.type("take loop.cmd\r");
        ASSERT_NE(t.until("looping").find("looping"), std::string::npos);
        ::usleep(200000);
        t.type("x");
        ::usleep(300000);
        t.type(stop);
        std::string got = t.until(" Interrupted...\n");
        EXPECT_NE(got.find("\a"), std::string::npos) << got;  // the other key
        EXPECT_TRUE(got.ends_with(" Interrupted...\n")) << got;
        t.type("echo after\r");
        EXPECT_NE(t.until("after\nPellux>").find("after\nPellux>"), std::string::npos);

        t.type("define zl :top,goto top\r");
        t.until("Pellux>");
        t.type("zl\r");
        t.until("zl\n");
        ::usleep(500000);
        t.type(stop);
        got = t.until(" Interrupted...\nPellux>");
        EXPECT_TRUE(got.ends_with(" Interrupted...\nPellux>")) << got;
        t.type("test\r");
        got = t.until("Pellux>");
        EXPECT_NE(got.find("cmdlvl = 0, tlevel = -1, maclvl = -1"), std::string::npos) << got;
        t.type("exit\r");
        EXPECT_EQ(t.wait(), 0);
    }
}

// Ctrl-C at a prompt gives up the line being typed, with no error, and the
// command it was part of.
TEST(KaKeys, CtrlCGivesUpTheLine) {
    TempDir d;
    Term t(d.path());
    ASSERT_TRUE(t.ok());
    t.until("Pellux>");
    struct Row {
        const char *keys;
        const char *screen;
    };
    const Row rows[] = {
        {"set sp\x03", "set sp^C\nPellux>"},
        {"version\r", "version\nPellux "},
        {"\x03", "^C\nPellux>"},
        // the prompts of GET are given up with the command; its own prompt is back
        {"get\r", " Remote file specification: "},
        {"abc\x03", "abc^C\nPellux>"},
        {"echo done\r", "echo done\ndone\nPellux>"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.keys);
        t.type(r.keys);
        const std::string got = t.until(r.screen, 3000);
        EXPECT_TRUE(got.ends_with(r.screen)) << "got: " << got;
        EXPECT_EQ(got.find("?Invalid"), std::string::npos) << got;
    }
    t.type("exit\r");
    EXPECT_EQ(t.wait(), 0);
}

TEST(KaKeys, PauseEndsAtAKey) {
    TempDir d;
    Term t(d.path());
    ASSERT_TRUE(t.ok());
    t.until("Pellux>");
    const auto start = std::chrono::steady_clock::now();
    t.type("pause 8\r");
    t.until("pause 8\n");
    ::usleep(1200000);
    t.type("k");
    t.until("Pellux>");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5));
    t.type("if failure echo F\\x41IL\r");  // the screen shows the typed code, the output FAIL
    EXPECT_NE(t.until("FAIL\n").find("FAIL\n"), std::string::npos);
    t.type("pause 1\r");
    t.until("pause 1\n");
    t.until("Pellux>");
    t.type("if success echo FU\\x4cL\r");
    EXPECT_NE(t.until("FULL\n").find("FULL\n"), std::string::npos);
    t.type("exit\r");
    EXPECT_EQ(t.wait(), 0);
}

}  // namespace
