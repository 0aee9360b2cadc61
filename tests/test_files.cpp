// File system interface: numbered streams, buffered input and output,
// checks, name conversions, wildcards, new names, PATH search, attributes
// and command output read as a stream.
#include "system/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/settings.h"
#include "tests/harness/pty.h"
#include "tests/harness/run.h"
#include "window/window.h"

namespace fs = std::filesystem;
using namespace plx;

namespace {

// The stream is a temporary, so it is flushed and closed before this returns and the code under
// test sees the complete file. A file of the same name is replaced, not appended to.
void writefile(const std::string &name, const std::string &data) {
    std::ofstream(name, std::ios::binary) << data;
}

// A file that cannot be opened reads as an empty string, the same as an empty file. Where that
// difference matters, check that the file exists as well.
std::string readfile(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    // Since 7 is odd, i * 7 takes every byte value once in a run of 256, and i / 256 shifts the
    // next run by one. Bytes 0, 256 and 1024 are therefore 0, 1 and 4, so a block that is lost,
    // repeated or swapped changes the data. NUL, CR, LF and Ctrl-Z all occur as well.
    for (std::size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return s;
}

// Every byte of stream 2 by the callers' inline rule; counts the refills.
std::string readall(int *refills = nullptr) {
    std::string got;
    for (;;) {
        int c;
        // zincnt counts the bytes still waiting at zinptr. After an open it is 0, so the first
        // decrement gives -1 and leads to zinfill, which returns the next byte itself and leaves
        // only the rest of the block in the buffer. Adding that byte from the buffer again would
        // double it.
        if (--zincnt >= 0) {
            c = *zinptr++;
        } else {
            if (refills) ++*refills;
            c = zinfill();
        }
        // c is an int so that the negative end mark stays apart from the data bytes.
        if (c < 0) return got;
        got.push_back(static_cast<char>(c));
    }
}

// Stores bytes into stream 3 by the callers' inline rule.
void putall(const std::string &data) {
    // A block is dumped as soon as it is full, so up to ZBUFSIZ - 1 bytes still wait in the buffer
    // on return and reach the stream only with zclose. A failing ASSERT here leaves this helper
    // but not the test that called it.
    for (char c : data) {
        *zoutptr++ = static_cast<CHAR>(c);
        if (++zoutcnt >= ZBUFSIZ) {
            ASSERT_EQ(zoutdump(), 0);
        }
    }
}

// Points descriptor target at fd for the lifetime of the object.
class Redirect {
  public:
    // The old descriptor is duplicated before dup2 replaces it. The caller keeps ownership of fd,
    // while target holds a second reference to the same open file until the destructor runs. With
    // the write end of a pipe, the reader therefore gets no end of file before then.
    Redirect(int target, int fd) : target_(target), saved_(::dup(target)) { ::dup2(fd, target); }
    ~Redirect() {
        ::dup2(saved_, target_);
        ::close(saved_);
    }

  private:
    int target_, saved_;
};

// The characters of the text window, row after row.
std::string screentext() {
    // The video buffer holds two bytes for a cell, the character at the even offset and its
    // attribute after it, hence the step of 2. Rows follow each other without a line end, so a
    // text that wraps at the right edge is still found in one piece.
    std::string t;
    for (int i = 0; i < usVideoLength; i += 2) t.push_back(static_cast<char>(ulVideoBuffer[i]));
    return t;
}

// Runs fn in a child process; true when it returned true within the bound.
// A hang is killed instead of hanging the test.
bool bounded(const std::function<bool()> &fn, int seconds) {
    // The child works on a copy of the stream table, so whatever fn opens or closes there does not
    // show in the parent. Only the exit status comes back.
    pid_t pid = ::fork();
    // _exit skips destructors, exit handlers and the flushing of stdio buffers. With a normal
    // return the child would go on to run the fixture's TearDown and the remaining tests a second
    // time.
    if (pid == 0) ::_exit(fn() ? 0 : 1);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child is still running, so the loop can watch the
    // clock. Once the child has ended, the same call has also collected its status. On a timeout
    // the second waitpid, which blocks, does that after the kill, and no zombie is left.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child that died from a signal has no exit status to trust, so a crash in fn counts as
    // false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each test in a fresh directory; every stream closed afterwards.
class Files : public ::testing::Test {
  protected:
    // The tests use relative names throughout, so the change into the new directory is what keeps
    // their files apart from those of other tests and out of the source tree.
    void SetUp() override {
        PM_console();
        old_ = fs::current_path();
        // This has to be a writable array, because mkdtemp puts the generated name in place of the
        // six X characters.
        char tmpl[] = "/tmp/pxfiles.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Closing a number that is not open just gives 0, so the loop needs no knowledge of what
        // the test left open. Streams live in global state and would otherwise make the next
        // test's open fail.
        for (int n = 0; n < ZNFILS; n++) zclose(n);
        // Leave the directory before deleting it. With a removed working directory, the
        // current_path call in the next SetUp would throw.
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path old_, dir_;
};

// --- The stream table ---

TEST_F(Files, OpenRefusesAnOpenStreamAndLeavesItAlone) {
    writefile("a", "first");
    writefile("b", "second");
    ASSERT_EQ(zopeni(zf_infile, "a"), 1);
    EXPECT_EQ(chkfn(zf_infile), 1);
    EXPECT_EQ(zopeni(zf_infile, "b"), 0);
    // The refused open must not have replaced the file or moved its read position, so the whole of
    // the first file is still to come.
    EXPECT_EQ(readall(), "first");

    ASSERT_EQ(zopeno(zf_outfile, "out"), 1);
    EXPECT_EQ(zopeno(zf_outfile, "other"), 0);
    // The refusal has to come before the file is created or truncated; otherwise a failed open
    // could still destroy an existing file of that name.
    EXPECT_FALSE(fs::exists("other"));
    // Pointing stream 3 at the screen or standard output would lose the file.
    EXPECT_EQ(zopeno(zf_console, ""), 0);
    EXPECT_EQ(zopeno(zf_stdio, ""), 0);
}

// The calls are refused in the order 9, -1, ZNFILS and 12, and the messages below appear in that
// order. The third one shows that ZNFILS is 9, so the valid numbers are 0 to 8.
TEST_F(Files, FileNumbersOutOfRange) {
    writefile("a", "x");
    EXPECT_EQ(zopeni(9, "a"), 0);
    EXPECT_EQ(zopeno(-1, "new"), 0);
    EXPECT_EQ(chkfn(ZNFILS), -1);
    EXPECT_EQ(zclose(12), 0);
    // Reported on the console, one line each.
    const std::string shown = screentext();
    std::string lines;
    for (std::size_t i = 0; i < shown.size(); i += 80) {
        std::string row = shown.substr(i, 80);
        // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // row is erased and then skipped. For other rows only the trailing blanks go.
        row.erase(row.find_last_not_of(' ') + 1);
        if (!row.empty()) lines += row + "\n";
    }
    EXPECT_EQ(lines, "?File number out of range - 9\n?File number out of range - -1\n"
                     "?File number out of range - 9\n?File number out of range - 12\n");
    EXPECT_FALSE(fs::exists("new"));
}

TEST_F(Files, CloseResults) {
    EXPECT_EQ(zclose(zf_infile), 0);  // not open
    writefile("a", "abc");
    ASSERT_GE(zchki("a"), 0);
    // zchki leaves the length it found in iflen, where the attribute code picks it up later.
    // Closing the input stream sets it back to -1, so a length does not carry over to the next
    // file.
    EXPECT_EQ(iflen, 3);
    ASSERT_EQ(zopeni(zf_infile, "a"), 1);
    EXPECT_EQ(zclose(zf_infile), 1);
    EXPECT_EQ(iflen, -1);
    EXPECT_EQ(chkfn(zf_infile), 0);
    EXPECT_EQ(zclose(zf_infile), 0);
}

TEST_F(Files, OpenOfAMissingFileFails) {
    EXPECT_EQ(zopeni(zf_infile, "missing"), 0);
    EXPECT_EQ(chkfn(zf_infile), 0);
    EXPECT_EQ(zopeno(zf_debuglog, "nodir/debug.log"), 0);
    EXPECT_EQ(chkfn(zf_debuglog), 0);
    const std::string shown = screentext();
    // What failed and why, in the user's words: no function names.
    EXPECT_NE(shown.find("Can't open missing: No such file or directory"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Can't create nodir/debug.log: No such file or directory"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("zopen"), std::string::npos) << shown;
}

TEST_F(Files, ConsoleOutputStreamShowsOnTheScreen) {
    ASSERT_EQ(zopeno(zf_console, ""), 1);
    // These 22 characters do not fill a block, so nothing is dumped by putall and the text goes
    // out with zclose. The stream is opened as zf_console but is used and closed as zf_outfile.
    putall("shown through stream 3");
    EXPECT_EQ(zclose(zf_outfile), 1);
    EXPECT_NE(screentext().find("shown through stream 3"), std::string::npos);
}

// --- Buffered input and output ---

TEST_F(Files, BufferedInputDeliversEveryByteInBlocks) {
    const std::string data = pattern(2500);
    writefile("in", data);
    ASSERT_EQ(zopeni(zf_infile, "in"), 1);
    EXPECT_EQ(zincnt, 0);
    int first = zinfill();
    EXPECT_EQ(first, static_cast<unsigned char>(data[0]));
    EXPECT_EQ(zincnt, ZBUFSIZ - 1);
    int refills = 0;
    std::string got = std::string(1, static_cast<char>(first)) + readall(&refills);
    EXPECT_EQ(got, data);
    EXPECT_EQ(refills, 3);  // 1024 + 452 more, then end of input
    // The end of input is lasting: another call gives -1 again and does not deliver old buffer
    // contents.
    EXPECT_EQ(zinfill(), -1);
}

TEST_F(Files, BufferedInputOfAnEmptyFileEndsAtOnce) {
    writefile("empty", "");
    ASSERT_EQ(zopeni(zf_infile, "empty"), 1);
    EXPECT_EQ(zinfill(), -1);
    EXPECT_EQ(zincnt, 0);
}

TEST_F(Files, BufferedOutputIsWrittenByBlockAndFlushedByClose) {
    const std::string data = pattern(2500);
    ASSERT_EQ(zopeno(zf_outfile, "out"), 1);
    EXPECT_EQ(zoutcnt, 0);
    putall(data);
    // putall dumped at bytes 1024 and 2048, so 452 bytes are still in the buffer and not in the
    // stream.
    EXPECT_EQ(zoutcnt, 2500 - 2048);           // two full blocks went to the stream
    ASSERT_EQ(zopeno(zf_pktlog, "p.log"), 1);  // a log opening must not drop the waiting bytes
    // The close has to write out the waiting 452 bytes before it closes the file. It also resets
    // zoutcnt, so the next output file starts with an empty buffer.
    EXPECT_EQ(zclose(zf_outfile), 1);
    EXPECT_EQ(zoutcnt, 0);
    EXPECT_EQ(readfile("out"), data);
}

TEST_F(Files, AFailedBlockWriteIsReportedAndKept) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to make writes fail";
    ASSERT_EQ(zopeno(zf_outfile, "/dev/full"), 1);
    // The stream buffers what it is given, so the failure comes with the
    // block that makes it write, well within 1 MB.
    int r = 0;
    for (int blocks = 0; blocks < 1024 && r == 0; ++blocks) {
        // The block is filled by hand, since putall asserts that the dump succeeds and here it is
        // meant to fail. The different last byte shows afterwards whether the buffer contents were
        // moved or overwritten.
        std::memset(zoutbuffer, 'x', ZBUFSIZ - 1);
        zoutbuffer[ZBUFSIZ - 1] = 'y';
        zoutptr = zoutbuffer + ZBUFSIZ;
        zoutcnt = ZBUFSIZ;
        r = zoutdump();
    }
    // After the failure the bytes, the count and the pointer are as they were before the call, so
    // the caller still has the block that could not be written.
    EXPECT_EQ(r, -1);
    EXPECT_EQ(zoutbuffer[ZBUFSIZ - 1], 'y');
    EXPECT_EQ(zoutcnt, ZBUFSIZ);
    EXPECT_EQ(zoutptr, zoutbuffer + ZBUFSIZ);
    // The close reports that data was lost, but it frees the stream number all the same, as the
    // next check shows.
    EXPECT_EQ(zclose(zf_outfile), -1);
    EXPECT_EQ(chkfn(zf_outfile), 0);
}

// --- A received file takes its name only when it is whole ---

// The hidden temporaries in the current directory.
std::vector<std::string> temporaries() {
    std::vector<std::string> t;
    for (const auto &e : fs::directory_iterator("."))
        if (ztmpname(e.path().filename().c_str())) t.push_back(e.path().filename());
    return t;
}

void put(const std::string &s) {
    for (char c : s) {
        *zoutptr++ = static_cast<CHAR>(c);
        if (++zoutcnt == ZBUFSIZ) {
            ASSERT_EQ(zoutdump(), 0);
        }
    }
}

// Written under a temporary beside it; a file it replaces stays as it was,
// mode included, until the new one is complete, and a link is written
// through, not replaced.
TEST_F(Files, ReceivedFileTakesItsNameWhenComplete) {
    const std::string data = pattern(200000);
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing a file" : "a new file");
        if (replacing) {
            writefile("out", "old");
            ::chmod("out", 0640);
        }
        ASSERT_EQ(zopeno(zf_outfile, "out"), 1);
        put(data);
        ASSERT_EQ(temporaries().size(), 1u);
        EXPECT_EQ(temporaries()[0].rfind(".out.pellux-", 0), 0u) << temporaries()[0];
        EXPECT_EQ(fs::exists("out"), replacing);
        if (replacing) {
            EXPECT_EQ(readfile("out"), "old");
        }
        EXPECT_EQ(zclose(zf_outfile), 1);
        EXPECT_EQ(readfile("out"), data);
        EXPECT_TRUE(temporaries().empty());
        struct stat st {};
        ASSERT_EQ(::stat("out", &st), 0);
        if (replacing) {
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
        fs::remove("out");
    }
    fs::create_directory("d");
    writefile("d/real", "old");
    fs::create_symlink("d/real", "link");
    ASSERT_EQ(zopeno(zf_outfile, "link"), 1);
    put("new");
    EXPECT_EQ(zclose(zf_outfile), 1);
    EXPECT_TRUE(fs::is_symlink("link"));
    EXPECT_EQ(readfile("d/real"), "new");
}

// A file that will not be finished: removed, the file it would have
// replaced untouched; or, kept, what was written under its name.
TEST_F(Files, UnfinishedFileIsRemovedOrKept) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "discarded");
        writefile("out", "old");
        ASSERT_EQ(zopeno(zf_outfile, "out"), 1);
        zoutkeep(keep);
        put("partial");
        EXPECT_EQ(zabandon(), 1);
        EXPECT_EQ(chkfn(zf_outfile), 0);
        EXPECT_EQ(readfile("out"), keep ? "partial" : "old");
        EXPECT_TRUE(temporaries().empty());
        EXPECT_EQ(zabandon(), 0);  // nothing open any more
    }
    // A new name is set for each file: the next open forgets it.
    ASSERT_EQ(zopeno(zf_outfile, "fresh"), 1);
    put("x");
    EXPECT_EQ(zabandon(), 1);
    EXPECT_FALSE(fs::exists("fresh"));
}

TEST(FileNames, TemporariesAreRecognised) {
    // clang-format off
    const struct { const char *name; bool temp; } cases[] = {
        {".out.pellux-a1B2c3", true},  {"dir/.x.y.pellux-ABCDEF", true},
        {"out.pellux-a1B2c3", false},  {".out.pellux-a1B2", false},
        {".out.pellux-a1B2c3d", false}, {"out", false}, {".pellux-", false},
    };
    // clang-format on
    for (const auto &c : cases) EXPECT_EQ(ztmpname(c.name), c.temp) << c.name;
}

TEST_F(Files, OutputToStandardOutputIsRawBytes) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // The length is given because the text starts with a NUL, where the conversion from a plain
    // literal would stop: 5 special bytes, 11 of text with its leading blank, and the line end
    // make 17. With the pattern that is 1517 bytes, one full block and 493 left for the close.
    // They fit in a pipe, so nobody has to read while they are written.
    const std::string data = std::string("\0\r\n\x1a\xff plain text\n", 17) + pattern(1500);
    // The result is checked only after the block, when standard output is back in place. A failure
    // message printed inside would go into the pipe.
    int rc;
    {
        Redirect r(1, p[1]);
        ASSERT_EQ(zopeno(zf_stdio, ""), 1);
        putall(data);
        rc = zclose(zf_outfile);
    }
    ::close(p[1]);
    EXPECT_EQ(rc, 1);
    std::string got;
    char buf[4096];
    // read gives 0 only when no write end is left open. Both the copy made by Redirect and p[1]
    // must be gone by now, or this loop would wait forever.
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(p[0]);
    EXPECT_EQ(got, data);
}

TEST_F(Files, StandardInputAsTheInputStream) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // The NUL in the middle shows that input is counted and not treated as a C string. The write
    // end is closed next, so that readall comes to an end.
    ASSERT_EQ(::write(p[1], "hello\0world", 11), 11);
    ::close(p[1]);
    std::string got;
    {
        Redirect r(0, p[0]);
        // Standard input is opened under its own number but takes the place of stream 2, which is
        // why the checks, the reading and the close all use the input stream.
        ASSERT_EQ(zopeni(zf_stdio, ""), 1);
        EXPECT_EQ(chkfn(zf_infile), 1);
        got = readall();
        EXPECT_EQ(zclose(zf_infile), 1);
    }
    ::close(p[0]);
    EXPECT_EQ(got, std::string("hello\0world", 11));
}

TEST_F(Files, StandardInputFromATerminalIsRefused) {
    harness::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    quiet = 1;  // the refusal is a command error; keep it off the screen
    // Descriptor 0 becomes the terminal side of the pty, so the refusal is tested even when the
    // test run itself has its input from a file or a pipe.
    Redirect r(0, pty.slave());
    EXPECT_EQ(zopeni(zf_stdio, ""), 0);
    EXPECT_EQ(chkfn(zf_infile), 0);
}

TEST_F(Files, CharacterInputEndsAtCtrlZOnlyInTextMode) {
    // The literal is split because a hex escape takes in all the hex digits that follow, and
    // "\x1ac" would be one oversized character. The length of 4 counts a, b, Ctrl-Z and c.
    writefile("t", std::string("ab\x1a"
                               "c",
                               4));
    struct Case {
        int binmode;
        std::string want;
    } cases[] = {{0, "ab"},
                 {1, std::string("ab\x1a"
                                 "c",
                                 4)}};
    for (const Case &k : cases) {
        // binary is a global that the character input looks at: with 0, Ctrl-Z ends the file after
        // "ab"; with 1 it is an ordinary byte and all four come through. The stream has to be
        // closed in each round, since an open number would be refused in the next.
        binary = static_cast<int16>(k.binmode);
        ASSERT_EQ(zopeni(zf_pktlog, "t"), 1);
        std::string got;
        for (int c; zchin(zf_pktlog, &c) == 0;) got.push_back(static_cast<char>(c));
        EXPECT_EQ(got, k.want) << "binary " << k.binmode;
        zclose(zf_pktlog);
    }
    binary = 0;
}

TEST_F(Files, LogWrites) {
    // The return values differ: zsout and zsoutl give 0 for success, zsoutx gives the number of
    // bytes written. Only zsoutl adds a line end, so "raw" starts a new line in the file.
    ASSERT_EQ(zopeno(zf_translog, "t.log"), 1);
    EXPECT_EQ(zsout(zf_translog, "one "), 0);
    EXPECT_EQ(zsoutl(zf_translog, "line"), 0);
    EXPECT_EQ(zsoutx(zf_translog, "raw", 3), 3);
    EXPECT_EQ(zchout(zf_translog, '!'), 0);
    EXPECT_EQ(zclose(zf_translog), 1);
    EXPECT_EQ(readfile("t.log"), "one line\nraw!");

    // The session log is unbuffered: each character is in the file at once.
    ASSERT_EQ(zopeno(zf_seslog, "s.log"), 1);
    // On the session log, success is a positive result, unlike the 0 that zchout gives for the
    // transaction log above. A caller can only take a negative value as failure for both.
    EXPECT_GT(zchout(zf_seslog, 'a'), 0);
    EXPECT_GT(zchout(zf_seslog, '\r'), 0);
    // The file is read while the stream is still open, so the characters cannot have come from a
    // flush at close. The CR is kept as it is.
    EXPECT_EQ(readfile("s.log"), "a\r");

    EXPECT_EQ(zchout(zf_pktlog, 'x'), -1);  // not open
}

// --- Checks ---

TEST_F(Files, InputFileChecks) {
    fs::create_directory("dir");
    writefile("empty", "");
    writefile("k", std::string(1025, 'k'));
    // The FIFO has no writer. A check that opened it for reading in the usual blocking way would
    // hang here.
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    struct Case {
        const char *name;
        int32 want;
    } cases[] = {{"missing", -1}, {"dir", -2}, {"fifo", -2}, {"empty", 0}, {"k", 1025}};
    for (const Case &k : cases) EXPECT_EQ(zchki(k.name), k.want) << k.name;
    EXPECT_EQ(iflen, 1025);  // a failed check leaves it alone
}

TEST_F(Files, ProtectedFiles) {
    writefile("locked", "x");
    // Mode 0 takes away the right to read and the right to write, so the one file serves for both
    // checks.
    ASSERT_EQ(::chmod("locked", 0), 0);
    // mkdtemp creates the directory for its owner alone. Without this change the unprivileged user
    // could not reach the file at all, and the checks would fail for the wrong reason.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // others may look, not write
    // Root is not held back by permission bits, so the checks run as another user. Each check has
    // its own bit in the result: 3 would mean that both gave the wrong answer, 0 that both
    // refused.
    const int failed = plxtest::as_unprivileged(
        [] { return (zchki("locked") == -3 ? 0 : 1) | (zchko("locked") == -1 ? 0 : 2); });
    if (failed == plxtest::unpriv_nodrop) GTEST_SKIP() << "root here cannot drop to nobody";
    EXPECT_EQ(failed, 0) << "1: zchki read it, 2: zchko would write it, -1: the check died";
}

TEST_F(Files, OutputNameChecks) {
    writefile("there", "x");
    EXPECT_EQ(zchko(""), -1);
    EXPECT_EQ(zchko("there"), 0);
    EXPECT_EQ(zchko("not-yet"), 0);
}

// --- Attributes ---

TEST_F(Files, AttributesOfTheCheckedFile) {
    // lengthk is the size in units of 1024 bytes, rounded up: 1025 gives 2, and 5368709121, one
    // byte more than 5242880 units, gives 5242881. The large sizes would come out negative or cut
    // off if any step on the way used 32 bits.
    struct Case {
        std::uintmax_t size;
        int64 lengthk;
    } cases[] = {{0, 0},
                 {1, 1},
                 {1024, 1},
                 {1025, 2},
                 // sparse: a disk image's sizes, past 32 bits signed and unsigned
                 {2147483648, 2097152},
                 {4294967295, 4194304},
                 {5368709121, 5242881}};
    for (const Case &k : cases) {
        writefile("f", std::string(k.size < 4096 ? k.size : 0, 'f'));
        // resize_file extends the empty file with a hole, so even the case of 5 GB needs hardly
        // any disk space.
        if (k.size >= 4096) std::filesystem::resize_file("f", k.size);
        ASSERT_EQ(zchki("f"), static_cast<int64>(k.size));
        zattr a;
        initattr(&a);
        // These are set before zsattr to see what it does with fields already filled in: the
        // character set and the reply stay, while the type is emptied. The size is not passed in;
        // it comes from the zchki call just before.
        a.charset = zstr{1, "C"};
        a.reply = zstr{1, "N"};
        a.type = zstr{1, "A"};
        EXPECT_EQ(zsattr(&a), 0);
        EXPECT_EQ(a.lengthk, k.lengthk) << k.size;
        EXPECT_EQ(a.length, static_cast<int64>(k.size));
        EXPECT_EQ(a.systemid.len, 2);
        EXPECT_STREQ(a.systemid.val, "UO");
        EXPECT_EQ(a.blksize, -1);
        EXPECT_EQ(a.type.len, 0);
        EXPECT_EQ(a.date.len, 0);
        EXPECT_EQ(a.charset.len, 1);  // the caller's
        EXPECT_EQ(a.reply.len, 1);
    }
    zopeni(zf_infile, "f");
    // Closing the input stream puts iflen back to -1, and zsattr then reports both lengths as
    // absent and does not repeat those of the last file.
    zclose(zf_infile);  // no file checked any more
    zattr a;
    zsattr(&a);
    EXPECT_EQ(a.length, -1);
    EXPECT_EQ(a.lengthk, -1);
}

TEST(Attr, InitattrMarksEverythingAbsent) {
    zattr a;
    // The fill makes a forgotten field visible. Its value is neither 0 nor -1, whereas fresh
    // memory might happen to hold the right value.
    std::memset(&a, 0x55, sizeof a);
    EXPECT_EQ(initattr(&a), 0);
    EXPECT_EQ(a.lengthk, -1);
    EXPECT_EQ(a.blksize, -1);
    EXPECT_EQ(a.length, -1);
    for (const zstr *z : {&a.type, &a.date, &a.creator, &a.account, &a.area, &a.passwd, &a.access,
                          &a.encoding, &a.disp, &a.lprotect, &a.gprotect, &a.systemid, &a.recfm,
                          &a.sysparam, &a.charset, &a.reply}) {
        EXPECT_EQ(z->len, 0);
        // An absent string has length 0 but still points to a valid empty text, so code that
        // prints or copies it needs no null check.
        ASSERT_NE(z->val, nullptr);
        EXPECT_STREQ(z->val, "");
    }
}

// --- Name conversions ---

// Received names: the first column through zrtol (names converted), the
// second through zrlit (names literal).
TEST(Names, ReceivedNamesStayInTheCurrentDirectory) {
    // room is the size of the result buffer with its closing NUL, so a room of 4 leaves three
    // characters. Directories are dropped before the case is judged: "a/B" becomes "b", because
    // the small letter in the directory does not count. A name with bytes beyond ASCII is not in
    // the common form and keeps its case.
    struct Case {
        const char *in;
        std::size_t room;
        const char *conv, *lit;
    } cases[] = {
        // the common form: no lower-case letter
        {"README", 256, "readme", "README"},
        {"MYFILE.TXT", 256, "myfile.txt", "MYFILE.TXT"},
        {"MY-FILE_2.TAR.GZ", 256, "my-file_2.tar.gz", "MY-FILE_2.TAR.GZ"},
        {"X.Y.Z", 256, "x.y.z", "X.Y.Z"},
        {".PROFILE", 256, ".profile", ".PROFILE"},
        {"123.456", 256, "123.456", "123.456"},
        {"ABCDEF", 4, "abc", "ABC"},
        // anything else keeps its case
        {"ReadMe.TXT", 256, "ReadMe.TXT", "ReadMe.TXT"},
        {"my-file.txt", 256, "my-file.txt", "my-file.txt"},
        {"verylongname.text", 256, "verylongname.text", "verylongname.text"},
        {"a.b.c", 256, "a.b.c", "a.b.c"},
        {"CAF\xc3\x89.TXT", 256, "CAF\xc3\x89.TXT", "CAF\xc3\x89.TXT"},
        // never out of the current directory, never a control character
        {"../../etc/passwd", 256, "passwd", "passwd"},
        {"../../ETC/PASSWD", 256, "passwd", "PASSWD"},
        {"/etc/passwd", 256, "passwd", "passwd"},
        {"a/B", 256, "b", "B"},
        {"UP/Mixed", 256, "Mixed", "Mixed"},
        {"/", 256, "_", "_"},
        {"a/", 256, "_", "_"},
        {"", 256, "_", "_"},
        {".", 256, "_", "_"},
        {"..", 256, "_", "_"},
        {"x/..", 256, "_", "_"},
        {"tab\there\x7f", 256, "tab_here_", "tab_here_"},
        {"TAB\tHERE", 256, "tab_here", "TAB_HERE"},
        {"\x1b[2J", 256, "_[2j", "_[2J"},
        {"..abc", 3, "_", "_"},  // cut to ".." by the room, still made safe
        {"abcdef", 4, "abc", "abc"},
    };
    for (const Case &k : cases) {
        char out[256];
        zrtol(k.in, out, k.room);
        EXPECT_STREQ(out, k.conv) << "converted \"" << k.in << '"';
        zrlit(k.in, out, k.room);
        EXPECT_STREQ(out, k.lit) << "literal \"" << k.in << '"';
    }
}

// Letters, digits, dots, hyphens and underscores survive, and other bytes become X. The
// replacement goes byte by byte, so the two-byte letter in the "caf" name gives XX.
TEST(Names, LocalNamesToTheCommonForm) {
    struct Case {
        const char *in;
        const char *want;
    } cases[] = {
        {"work/my-file.txt", "MY-FILE.TXT"},
        {"snake_case-Name_2.tar.gz", "SNAKE_CASE-NAME_2.TAR.GZ"},
        {"-lead_", "-LEAD_"},
        {"a/b/c$d.e", "CXD.E"},
        {"/abs/path/Name9.tar.gz", "NAME9.TAR.GZ"},
        {"two words~#.txt", "TWOXWORDSXX.TXT"},
        {".hidden", ".HIDDEN"},
        {"2024.01", "2024.01"},
        {"a:b\\c", "AXBXC"},
        {"caf\xc3\xa9", "CAFXX"},
        {"dir/", ""},
    };
    for (const Case &k : cases) {
        char out[100];
        zltor(k.in, out, sizeof out);
        EXPECT_STREQ(out, k.want) << k.in;
        // What a converting receiver stores: the name again, in lower case.
        char back[100];
        zrtol(out, back, sizeof back);
        std::string lower = out;
        for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A result without characters is left out, because zrtol never hands back an empty name
        // but puts "_" in its place.
        if (*out) {
            EXPECT_EQ(std::string(back), lower) << k.in;
        }
    }
    char small[4];
    // Room for four means three characters and the NUL; the name is cut and still terminated.
    zltor("abcdef", small, sizeof small);
    EXPECT_STREQ(small, "ABC");
}

// --- Wildcards ---

std::vector<std::string> allnext() {
    // The list of names is shared state behind zxpand and znext. This takes whatever is left of
    // it, so after a direct znext call only the later names are returned.
    std::vector<std::string> v;
    char buf[256];
    while (znext(buf, sizeof buf) > 0) v.emplace_back(buf);
    return v;
}

TEST_F(Files, WildcardWithNoMatch) {
    writefile("a.txt", "");
    EXPECT_EQ(zxpand("*.doc"), 0);
    // The old contents show that znext clears the buffer when there is no name. A caller that
    // ignores the result does not go on with the previous one.
    char buf[256] = "junk";
    EXPECT_EQ(znext(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(znext(buf, sizeof buf), 0);
    EXPECT_EQ(zxpand("nodir/*"), 0);
    EXPECT_EQ(zxpand("a.txt/"), 0);
}

TEST_F(Files, WildcardMatchesSortedWithTheirDirectory) {
    fs::create_directory("sub");
    for (const char *n :
         {"sub/b.txt", "sub/a.txt", "sub/c.dat", "sub/.hidden.txt", "sub/x1.txt", "sub/x[1].txt"})
        writefile(n, "");
    // A directory whose name fits the pattern is not counted. With the dot file left out too, four
    // of the names under sub remain: a, b, x1 and x[1].
    fs::create_directory("sub/dir.txt");
    EXPECT_EQ(zxpand("sub/*.txt"), 4);
    char buf[256];
    EXPECT_EQ(znext(buf, sizeof buf), 4);  // names left before the call
    EXPECT_STREQ(buf, "sub/a.txt");
    EXPECT_EQ(znext(buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "sub/b.txt");
    // The order is by byte value, so x1 comes before x[1], as '1' is lower than '['.
    EXPECT_EQ(allnext(), (std::vector<std::string>{"sub/x1.txt", "sub/x[1].txt"}));

    struct Case {
        const char *pat;
        std::vector<std::string> want;
    } cases[] = {
        {"sub/?.txt", {"sub/a.txt", "sub/b.txt"}},
        {"sub/[ac].*", {"sub/a.txt", "sub/c.dat"}},
        {"sub/.*.txt", {"sub/.hidden.txt"}},
        {"sub/x[1].txt", {"sub/x1.txt", "sub/x[1].txt"}},  // the set, and the literal name
        {"sub/c.dat", {"sub/c.dat"}},
        {"sub/dir.txt", {}},
    };
    for (const Case &k : cases) {
        // Each zxpand replaces the list of the one before, so names from an earlier pattern cannot
        // turn up here.
        EXPECT_EQ(zxpand(k.pat), static_cast<int>(k.want.size())) << k.pat;
        EXPECT_EQ(allnext(), k.want) << k.pat;
    }
}

// Exactly ZMAXNAMES matches still fit. One more gives -1 and no names at all, so a caller cannot
// mistake a shortened list for the full one.
TEST_F(Files, WildcardWithTooManyMatches) {
    for (int i = 0; i < ZMAXNAMES; i++) {
        int fd = ::open(("f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    EXPECT_EQ(zxpand("f*"), ZMAXNAMES);
    writefile("fmore", "");
    EXPECT_EQ(zxpand("f*"), -1);
    char buf[256];
    EXPECT_EQ(znext(buf, sizeof buf), 0);
}

// --- New names ---

TEST_F(Files, NewNamesForCollidingFiles) {
    // In the expected names the part before the first dot is cut or filled with zeros to five
    // characters, and a number of at least three digits follows: "foo" gives foo00 and 001,
    // "abcdefgh" gives abcde and 001. The number is one above the highest present, so 7 and 2 lead
    // to 8 and gaps are not filled. Only files in the same directory with the same start, a purely
    // numeric end and the same extension count.
    struct Case {
        const char *name;
        std::vector<const char *> present;
        const char *want;
    } cases[] = {
        {"foo.txt", {}, "foo00001.txt"},
        {"foo.txt", {"foo00007.txt", "foo00002.txt"}, "foo00008.txt"},
        {"x.y", {"x0000003.y", "x0000001.y"}, "x0000004.y"},
        {"abcdefgh.doc", {}, "abcde001.doc"},
        {"ab", {}, "ab000001"},
        {"a.b.c", {"a0000005.b.c", "a0000009.b"}, "a0000006.b.c"},
        {"foo.txt", {"foo0000a.txt", "foo00005.txt.bak", "foo00006.dat"}, "foo00001.txt"},
        {"x.y", {"x0000999.y"}, "x00001000.y"},  // past three digits: wider, never reused
        {"x.y", {"x0000999.y", "x00001000.y"}, "x00001001.y"},
        {"sub/foo.txt", {"sub/foo00002.txt", "foo00009.txt"}, "sub/foo00003.txt"},
    };
    fs::create_directory("sub");
    for (const Case &k : cases) {
        for (const char *p : k.present) writefile(p, "");
        char *s = nullptr;
        znewn(k.name, &s);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, k.want) << k.name;
        // The files of one case are removed again, or their numbers would raise the result of a
        // later case with the same name.
        for (const char *p : k.present) fs::remove(p);
    }
}

TEST_F(Files, NewNameLeavesAWildcardListAlone) {
    writefile("a.c", "");
    writefile("b.c", "");
    ASSERT_EQ(zxpand("*.c"), 2);
    char buf[256];
    ASSERT_GT(znext(buf, sizeof buf), 0);
    char *s;
    // znewn has to look through the directory for numbers in use. It must do so without the shared
    // wildcard list, as it may be called while a caller is halfway through a group of files.
    znewn("a.c", &s);
    EXPECT_STREQ(s, "a0000001.c");
    EXPECT_EQ(allnext(), std::vector<std::string>{"b.c"});
}

// --- PATH search ---

TEST_F(Files, FindFileLooksInTheCurrentDirectoryThenAlongPath) {
    fs::create_directories("p1");
    fs::create_directories("p2");
    const std::string p1 = (dir_ / "p1").string(), p2 = (dir_ / "p2").string();
    const char *oldpath = std::getenv("PATH");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = oldpath ? oldpath : "";
    ::setenv("PATH", (":/nonexistent:" + p1 + ":" + p2 + "/").c_str(), 1);

    writefile("p2/rc", "");
    EXPECT_EQ(std::string(zfindfile("rc")), p2 + "/rc");
    writefile("p1/rc", "");
    EXPECT_EQ(std::string(zfindfile("rc")), p1 + "/rc");
    writefile("rc", "");
    EXPECT_EQ(std::string(zfindfile("rc")), fs::current_path().string() + "/rc");
    fs::create_directory("p1/dironly");
    // A directory of the right name is not a match; the search goes on and ends with nothing
    // found.
    EXPECT_STREQ(zfindfile("dironly"), "");
    EXPECT_STREQ(zfindfile("nowhere"), "");
    // A name that already contains a slash is taken as a path and returned as given, without going
    // along PATH.
    EXPECT_EQ(std::string(zfindfile("p1/rc")), "p1/rc");

    ::setenv("PATH", saved.c_str(), 1);
}

// --- Command output as a stream ---

TEST_F(Files, CommandOutputLargerThanThePipeIsReadCompletely) {
    constexpr std::size_t big = 1 << 20;
    // The output is far larger than a pipe holds, so the command blocks until it is read. Waiting
    // for it to end before reading would never finish. The text printed last shows that the tail
    // arrives too.
    ASSERT_EQ(zopeni(zf_syscmd, "head -c 1048576 /dev/zero | tr '\\0' 'q'; printf end"), 1);
    EXPECT_EQ(chkfn(zf_syscmd), 1);
    EXPECT_EQ(chkfn(zf_infile), 1);
    std::string got = readall();
    EXPECT_EQ(got.size(), big + 3);
    EXPECT_EQ(got.find_first_not_of('q'), big);
    EXPECT_EQ(got.substr(big), "end");
    // Stream 2 and the command are one open stream under two numbers, and closing either frees
    // both. The next test closes it by the other number.
    EXPECT_EQ(zclose(zf_infile), 1);
    EXPECT_EQ(chkfn(zf_syscmd), 0);
    EXPECT_EQ(chkfn(zf_infile), 0);
}

TEST_F(Files, CommandStartRules) {
    EXPECT_EQ(zxcmd(""), 0);
    writefile("a", "x");
    ASSERT_EQ(zopeni(zf_infile, "a"), 1);
    EXPECT_EQ(zopeni(zf_syscmd, "echo hi"), 0);  // stream 2 is taken
    zclose(zf_infile);

    // The command ends with status 3, but it wrote something first, so it counts as started and
    // its output is delivered.
    ASSERT_EQ(zopeni(zf_syscmd, "echo hi; exit 3"), 1);
    EXPECT_EQ(readall(), "hi\n");
    EXPECT_EQ(zclose(zf_syscmd), 1);  // ends the pipe for stream 2 as well
    EXPECT_EQ(chkfn(zf_infile), 0);
    EXPECT_EQ(zclosf(), 1);

    // Nothing written and a failure: not done, and nothing is left open.
    for (const char *failed : {"exit 3", "no-such-command-here 2>/dev/null"}) {
        // For the open itself to fail, it has to wait until the command has either written
        // something or ended. Success at opening is thus known before any data is read.
        EXPECT_EQ(zopeni(zf_syscmd, failed), 0) << failed;
        EXPECT_EQ(chkfn(zf_syscmd), 0);
        EXPECT_EQ(chkfn(zf_infile), 0);
    }
    // Silence alone is not a failure: the status decides when there is no output, and the reader
    // gets the end of input at once.
    ASSERT_EQ(zopeni(zf_syscmd, "true"), 1);  // nothing to say is a success
    EXPECT_EQ(readall(), "");
    EXPECT_EQ(zclose(zf_syscmd), 1);
}

// A server command line: the operand one word after the prefix, past its
// options; a literal one (a user to look for) never becomes file names.
TEST_F(Files, ShellCommandLines) {
    const struct {
        const char *prefix, *operand;
        bool literal;
        const char *want;
    } cases[] = {
        {"who", "", false, "who"},
        {"who", "root", false, "who -- 'root'"},
        {"ls -l ", "a*.txt", false, "ls -l -- 'a'*'.txt'"},
        {"rm -f ", "-rf", false, "rm -f -- ./'-rf'"},
        {"who | grep -wF ", "r*t?", true, "who | grep -wF -- 'r*t?'"},
        {"who | grep -wF ", "-v", true, "who | grep -wF -- '-v'"},
        {"cat ", "it's", false, "cat -- 'it'\\''s'"},
    };
    // An operand is quoted except for its wildcard characters, which the shell must still see
    // unless the operand is literal. A file name that starts with a hyphen gets "./" in front; a
    // literal keeps its text, since it names no file. A quote inside is written by closing the
    // quotes, adding an escaped one and opening them again.
    for (const auto &c : cases) {
        char buf[100];
        ASSERT_TRUE(shcmd(buf, sizeof buf, c.prefix, c.operand, c.literal)) << c.want;
        EXPECT_STREQ(buf, c.want);
    }
    char tiny[12];
    // The complete line, who -- 'somebody', needs 17 characters and a NUL. It is refused, not cut,
    // because a shortened command line could mean something else.
    EXPECT_FALSE(shcmd(tiny, sizeof tiny, "who", "somebody"));
}

TEST_F(Files, ClosingEndsACommandThatIsStillWriting) {
    EXPECT_TRUE(bounded(
        [] {
            // "yes" writes without end, so a close that waited for the command to finish by itself
            // would hang. That is why this runs in a child with a time limit. Reading one byte
            // first makes sure that the command is really running.
            if (zopeni(zf_syscmd, "yes") != 1 || zinfill() != 'y') return false;
            return zclose(zf_infile) == 1 && chkfn(zf_syscmd) == 0;
        },
        20));
}

// --- File dates, printing and mail ---

// Local time of a date given by its fields, as the date attribute means it.
time_t localtm(int y, int mo, int d, int h, int mi, int se) {
    struct tm tm {};
    // struct tm counts years from 1900 and months from 0, while the arguments are as written in a
    // date.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    // A value of -1 lets mktime find out whether summer time was in force. With 0, summer dates
    // would be an hour off in zones that have it.
    tm.tm_isdst = -1;
    return ::mktime(&tm);
}

time_t mtime(const char *name) {
    struct stat st;
    // A file that is missing gives -1, which is none of the times expected here, so it shows up as
    // a mismatch.
    return ::stat(name, &st) == 0 ? st.st_mtime : -1;
}

// The attribute keeps the pointer and not a copy of the text, so date has to outlive the result.
zattr dated(const char *date) {
    zattr a;
    initattr(&a);
    a.date = zstr{static_cast<int16>(std::strlen(date)), date};
    return a;
}

TEST_F(Files, DateAttributeSetsTheModificationTime) {
    // A missing time means midnight and missing seconds mean zero. A year of two digits is
    // accepted too, with 99 read as 1999. The times are local, hence the expected values from
    // localtm.
    const struct {
        const char *date;
        time_t want;
    } good[] = {
        {"20230415 13:45:30", localtm(2023, 4, 15, 13, 45, 30)},
        {"20230415 13:45", localtm(2023, 4, 15, 13, 45, 0)},
        {"20230415", localtm(2023, 4, 15, 0, 0, 0)},
        {"20240229 23:59:59", localtm(2024, 2, 29, 23, 59, 59)},
        {"991231 08:00", localtm(1999, 12, 31, 8, 0, 0)},
        {"19700102", localtm(1970, 1, 2, 0, 0, 0)},
    };
    for (const auto &k : good) {
        // Writing the file again sets its time to now, so a call that did nothing cannot pass on
        // the date left by the previous round.
        writefile("f", "x");
        zattr a = dated(k.date);
        EXPECT_EQ(zstime("f", &a), 0) << k.date << ": " << zerrmsg();
        EXPECT_EQ(mtime("f"), k.want) << k.date;
    }
}

TEST_F(Files, MalformedOrAbsentDateLeavesTheFileAlone) {
    // clang-format off
    const char *bad[] = {
        "",                    // absent
        "2023041",             // seven digits
        "202304151",           // nine
        "2023-04-15",          // not the form
        " 20230415",           // leading blank
        "20231301",            // month 13
        "20230001",            // month 0
        "20230230",            // 30 February
        "20230229",            // no leap year
        "20230400",            // day 0
        "20230415 24:00",      // hour 24
        "20230415 13:60",      // minute 60
        "20230415 13:45:60",   // second 60
        "20230415 1:45",       // one-digit hour
        "20230415 13:45:",     // seconds missing
        "20230415 13",         // minutes missing
        "20230415  13:45",     // two blanks
        "20230415T13:45",      // wrong separator
        "20230415 13:45:30x",  // trailing text
        "20230415 13:45:30 ",  // trailing blank
    };
    // clang-format on
    writefile("f", "x");
    // A time well in the past is set first. Had the file kept its fresh date, a wrong change to
    // the current time would hardly be noticed.
    const time_t before = localtm(2001, 2, 3, 4, 5, 6);
    zattr ok = dated("20010203 04:05:06");
    ASSERT_EQ(zstime("f", &ok), 0);
    for (const char *d : bad) {
        zattr a = dated(d);
        EXPECT_EQ(zstime("f", &a), -1) << '"' << d << '"';
        EXPECT_NE(std::string(zerrmsg()), "") << d;
        EXPECT_EQ(mtime("f"), before) << d;
    }
    zattr none;
    initattr(&none);
    none.date.val = "20230415";  // length 0: absent whatever the text
    EXPECT_EQ(zstime("f", &none), -1);
    EXPECT_EQ(mtime("f"), before);
    zattr a = dated("20230415");
    EXPECT_EQ(zstime("missing", &a), -1);
    // Here the date is good and the file is the problem, so the message has to name the file.
    EXPECT_NE(std::string(zerrmsg()).find("missing"), std::string::npos) << zerrmsg();
}

// A fake lp or sendmail, first on PATH: it writes each argument on a line
// of <name>.args, its standard input to <name>.in, and the contents of its
// last argument to <name>.last, then exits with status.
class Tools : public Files {
  protected:
    void SetUp() override {
        // The base class comes first, since it creates dir_ and moves there. The paths below are
        // made from dir_.
        Files::SetUp();
        bin_ = (dir_ / "bin").string();
        fs::create_directory(bin_);
        fs::create_directory("empty");
        const char *p = std::getenv("PATH");
        path_ = p ? p : "";
        ::setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), 1);
        mailpath_ = zmailpath;
        waitmax_ = zwaitmax;
    }
    void TearDown() override {
        ::setenv("PATH", path_.c_str(), 1);
        // A test may point zmailpath at a string of its own, which is gone once the test ends, so
        // the old pointer has to be back before anything else uses it.
        zmailpath = mailpath_;
        zwaitmax = waitmax_;
        Files::TearDown();
    }
    void fake(const std::string &name, int status = 0, const std::string &say = "") {
        const std::string rec = (dir_ / name).string();
        // /bin/cat is given with its full path because some tests set PATH to the fake tools
        // alone. The text in say ends up between single quotes in the script, so it must not
        // contain one.
        writefile(bin_ + "/" + name, "#!/bin/sh\n"
                                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                         rec +
                                         ".args'\n"
                                         "for a in \"$@\"; do last=$a; done\n"
                                         "[ -n \"$last\" ] && /bin/cat -- \"$last\" > '" +
                                         rec +
                                         ".last' 2>/dev/null\n"
                                         "/bin/cat > '" +
                                         rec +
                                         ".in'\n"
                                         "printf '%s' '" +
                                         say +
                                         "' >&2\n"
                                         "exit " +
                                         std::to_string(status) + "\n");
        // Without the execute permission the search along PATH would not take the script for a
        // program.
        fs::permissions(bin_ + "/" + name, fs::perms::owner_all);
    }
    std::string args(const std::string &name) { return readfile(name + ".args"); }
    std::string bin_, path_;
    const char *mailpath_ = nullptr;
    int waitmax_ = 0;
};

TEST_F(Tools, PrintPassesEachOptionAsOneArgument) {
    fake("lp");
    writefile("report.txt", "to paper\n");
    // The options are split at runs of blanks and tabs, and each word becomes one argument. No
    // shell sees them, so the text with the dollar sign arrives unchanged and the command in it
    // does not run.
    ASSERT_EQ(zprint("-d laser  -n2\t-o media=a4 -t$(touch;pwned)", "report.txt"), 0) << zerrmsg();
    EXPECT_EQ(args("lp"), "-c\n-d\nlaser\n-n2\n-o\nmedia=a4\n-t$(touch;pwned)\nreport.txt\n");
    EXPECT_EQ(readfile("lp.last"), "to paper\n");
    EXPECT_EQ(readfile("lp.in"), "");
    EXPECT_FALSE(fs::exists("pwned"));

    // A name that looks like an option is still the file.
    writefile("-n.txt", "dash");
    ASSERT_EQ(zprint("", "-n.txt"), 0) << zerrmsg();
    // The added "./" names the same file but no longer starts with a hyphen, so lp cannot read it
    // as an option.
    EXPECT_EQ(args("lp"), "-c\n./-n.txt\n");
    EXPECT_EQ(readfile("lp.last"), "dash");
}

// lp prints every word that is not an option or an option's value: such
// words would print files of this system, so lp is not started.
TEST_F(Tools, PrintRefusesWordsLpWouldTakeForFiles) {
    fake("lp");
    writefile("f", "x");
    // The rows break the rule in different ways: a bare word, a word after -c, which takes no
    // value, and -d or -t at the end, which would swallow the file name as their value. The last
    // literal is split because b is a hex digit and would become part of the escape.
    const char *bad[] = {"laser",
                         "-c /etc/passwd",
                         "-d",
                         "-n 2 -t",
                         "-- x",
                         "-",
                         "--",
                         "-o a\x01"
                         "b"};
    for (const char *o : bad) {
        EXPECT_EQ(zprint(o, "f"), -1) << o;
        EXPECT_NE(std::string(zerrmsg()), "") << o;
        EXPECT_FALSE(fs::exists("lp.args")) << "lp ran for options " << o;
    }
}

TEST_F(Tools, MailSendsTheFileAsStandardInput) {
    fake("sendmail");
    // A line with a single dot would end the message for sendmail if -i were not given, and the
    // text after it would be lost. The pattern adds bytes that are not text, and the whole must
    // arrive unchanged.
    const std::string body = "Subject: lines\n\nfirst\n.\nlast\n" + pattern(3000);
    writefile("m.txt", body);
    ASSERT_EQ(zmail("someone@example.org", "m.txt"), 0) << zerrmsg();
    EXPECT_EQ(args("sendmail"), "-i\n--\nsomeone@example.org\n");
    EXPECT_TRUE(readfile("sendmail.in") == body);

    // Where it usually lives, outside a user's PATH.
    fs::create_directory("sbin");
    fs::rename(bin_ + "/sendmail", "sbin/sendmail");
    // The record of the first run is removed, so the check below can only see arguments written by
    // the second.
    fs::remove("sendmail.args");
    ::setenv("PATH", (dir_ / "empty").c_str(), 1);
    const std::string sbin = (dir_ / "sbin").string();
    // PATH now leads to a directory without the tool, so it can be found only through zmailpath.
    zmailpath = sbin.c_str();
    ASSERT_EQ(zmail("x@example.org", "m.txt"), 0) << zerrmsg();
    EXPECT_EQ(args("sendmail"), "-i\n--\nx@example.org\n");
}

// A mailer that leaves its delivery running in the background, still
// holding its output, has done its part when it exits.
TEST_F(Tools, OnlyTheToolsOwnEndIsAwaited) {
    // The background sleep inherits the mailer's output and holds it open for 5 seconds. Waiting
    // for the end of that output would go over the 3 seconds allowed below; waiting for the
    // mailer's own exit does not.
    writefile(bin_ + "/sendmail", "#!/bin/sh\n/bin/cat > /dev/null\n/bin/sleep 5 &\nexit 0\n");
    fs::permissions(bin_ + "/sendmail", fs::perms::owner_all);
    writefile("f", "x");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(zmail("a@b", "f"), 0) << zerrmsg();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
}

TEST_F(Tools, MailRefusesAddressesThatCouldBeOptions) {
    fake("sendmail");
    writefile("f", "x");
    // These are turned away before sendmail is started, even though the "--" in front of the
    // address would already end the options. Blanks and line ends are refused as well.
    for (const char *a : {"-oQ/tmp/q", "-t", "", "a b", "a\nb"}) {
        EXPECT_EQ(zmail(a, "f"), -1) << a;
        EXPECT_NE(std::string(zerrmsg()), "") << a;
        EXPECT_FALSE(fs::exists("sendmail.args")) << "sendmail ran for " << a;
    }
}

TEST_F(Tools, MissingOrFailingToolsFailWithTheirReason) {
    writefile("f", "x");
    ::setenv("PATH", (dir_ / "empty").c_str(), 1);
    zmailpath = "";
    EXPECT_EQ(zprint("", "f"), -1);
    EXPECT_NE(std::string(zerrmsg()).find("lp not found"), std::string::npos) << zerrmsg();
    EXPECT_EQ(zmail("a@b", "f"), -1);
    EXPECT_NE(std::string(zerrmsg()).find("sendmail not found"), std::string::npos) << zerrmsg();

    ::setenv("PATH", bin_.c_str(), 1);
    // The message is put together from the tool's name, its exit status and what it wrote to
    // standard error, so the user gets the tool's own reason.
    fake("lp", 1, "lp: The printer or class does not exist.");
    fake("sendmail", 75, "sendmail: queue full");
    EXPECT_EQ(zprint("-dnone", "f"), -1);
    EXPECT_EQ(std::string(zerrmsg()),
              "lp failed (exit status 1): lp: The printer or class does not exist.");
    EXPECT_EQ(zmail("a@b", "f"), -1);
    EXPECT_EQ(std::string(zerrmsg()), "sendmail failed (exit status 75): sendmail: queue full");
    // The tool itself is in place here and fails too, but the message must be about the file that
    // could not be opened.
    EXPECT_EQ(zmail("a@b", "nosuchfile"), -1);
    EXPECT_NE(std::string(zerrmsg()).find("nosuchfile"), std::string::npos) << zerrmsg();
}

TEST_F(Tools, AToolPastItsTimeIsStopped) {
    writefile(bin_ + "/lp", "#!/bin/sh\n/bin/sleep 30\n");
    fs::permissions(bin_ + "/lp", fs::perms::owner_all);
    writefile("f", "x");
    // The tool would run for 30 seconds, and the limit is one. The bound of 10 below leaves room
    // for a slow machine and still tells a stopped tool from one that was waited for.
    zwaitmax = 1;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(zprint("", "f"), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_NE(std::string(zerrmsg()).find("took more than 1 seconds"), std::string::npos)
        << zerrmsg();
}

// --- Directories and leaving ---

TEST_F(Files, DirectoriesAndDeletion) {
    fs::create_directory("sub");
    // zchdir gives 1 for success and 0 for failure, while zdelet gives 0 and -1. The two results
    // cannot be tested in the same way.
    EXPECT_EQ(zchdir("nowhere"), 0);
    EXPECT_EQ(zchdir("sub"), 1);
    // The expected path is resolved with canonical because /tmp may be a symbolic link, and the
    // working directory is reported without links.
    EXPECT_EQ(std::string(zgtdir()), (fs::canonical(dir_) / "sub").string());
    writefile("f", "");
    EXPECT_EQ(zdelet("f"), 0);
    EXPECT_FALSE(fs::exists("f"));
    EXPECT_EQ(zdelet("f"), -1);
    EXPECT_EQ(zchdsk('a'), 0);
}

TEST(FilesExit, KillSelfEndsTheProgramWithStatusZero) {
    // EXPECT_EXIT runs the call in a child process, so the test program itself goes on.
    EXPECT_EXIT(zkself(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
