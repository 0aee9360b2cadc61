// Console, clock and alarm; console output routing and system commands.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "system/console.h"
#include "system/output.h"
#include "tests/harness/run.h"
#include "window/frontend.h"
#include "window/keyboard.h"
#include "window/window.h"

using namespace plx;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

// Collects the console output the window layer hands its front end.
struct recfe : frontend {
    std::mutex mx;
    std::string tty;
    std::vector<int> pieces;
    bool suspends = false;  // pretend to hand over a terminal
    int resumed = 0;

    bool start(const char *) override { return true; }
    void stop() override {}
    void rows(int, int) override {}
    void teletype(const tty_text &t) override {
        std::lock_guard lk(mx);
        tty.append(reinterpret_cast<const char *>(t.s), static_cast<std::size_t>(t.n));
        pieces.push_back(t.n);
    }
    void cursor(int, int, bool) override {}
    void beep(int, int) override {}
    void title(const char *) override {}
    void message(const char *, const char *) override {}
    void lend(bool) override {}
    bool suspend() override { return suspends; }
    void resume() override { resumed++; }
    std::string text() {
        std::lock_guard lk(mx);
        return tty;
    }
};

class Console : public ::testing::Test {
  protected:
    recfe fe;
    void SetUp() override {
        PM_setfrontend(&fe);
        ASSERT_EQ(PM_init("Pellux"), 0);
        const CHAR blank[2] = {' ', 0x07};
        AVIOScrollUp(0, 0, -1, -1, -1, blank);
        AVIOSetCurPos(0, 0);
    }
    void TearDown() override {
        killpm();
        PM_setfrontend(nullptr);
    }
};

double seconds_since(steady::time_point t0) {
    return std::chrono::duration<double>(steady::now() - t0).count();
}

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

}  // namespace

// --- Console output ---

TEST_F(Console, OutputOperations) {
    const char *none[] = {"", "never"};
    conola(none);
    EXPECT_EQ(fe.text(), "");
    const char *list[] = {"a", "b", ""};
    conola(list);
    conoll("c");
    conoc('d');
    conxo(2, "efgh");
    EXPECT_EQ(fe.text(), "abc\r\ndef");
}

TEST_F(Console, OutputRouting) {
    EXPECT_EQ(plx::puts("abc"), 1);
    EXPECT_EQ(plx::puts("def"), 1);  // no line end added
    EXPECT_EQ(plx::putchar('!'), 1);
    EXPECT_EQ(write_buf("xyz", 2), 2);
    EXPECT_EQ(fe.text(), "abcdef!xy");
    int16 r = -1, c = -1;
    AVIOGetCurPos(&r, &c);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 9);

    // Longer than the formatting buffer: nothing is lost.
    std::string big(2000, 'q');
    big[1999] = 'Z';
    EXPECT_EQ(plx::printf("<%s>", big.c_str()), 2002);
    EXPECT_EQ(fe.text().substr(9), "<" + big + ">");

    errno = ENOENT;
    plx::perror("zopeni");
    EXPECT_NE(fe.text().find("zopeni: No such file or directory\n"), std::string::npos);
}

// --- Console input ---

TEST_F(Console, ConchkCountsAcrossTheWrap) {
    while (buff_empty() >= 0) {}
    for (int i = 0; i < 120; i++) buff_insert('a');
    for (int i = 0; i < 120; i++) buff_empty();
    for (int i = 0; i < 13; i++) buff_insert('b');
    EXPECT_EQ(next_put_pos, 5);
    EXPECT_EQ(next_get_pos, 120);
    EXPECT_EQ(conchk(), 13);
    for (int i = 13; i < 128; i++) buff_insert('c');
    EXPECT_EQ(conchk(), 128);  // a full buffer is not an empty one
    while (buff_empty() >= 0) {}
    EXPECT_EQ(conchk(), 0);
}

TEST_F(Console, ConincWaitsAndTimesOut) {
    auto t0 = steady::now();
    EXPECT_EQ(coninc(1), -1);
    EXPECT_GE(seconds_since(t0), 0.9);
    EXPECT_LT(seconds_since(t0), 4.0);

    buff_insert(keyevent(0, VK_UP));
    EXPECT_EQ(coninc(1), 0);  // the character byte of a key without one
    std::thread typist([] {
        std::this_thread::sleep_for(200ms);
        buff_insert('k');
    });
    EXPECT_EQ(coninc(0), 'k');
    typist.join();
}

TEST_F(Console, ConincEndsWhenTheAlarmFires) {
    plx::alarm(1);
    auto t0 = steady::now();
    EXPECT_EQ(coninc(0), -1);
    EXPECT_GE(seconds_since(t0), 0.8);
    EXPECT_LT(seconds_since(t0), 4.0);
    EXPECT_TRUE(alarmfired());
    alarmack();
    EXPECT_FALSE(alarmfired());
    buff_insert('z');
    EXPECT_EQ(coninc(0), 'z');
}

// --- Clock ---

TEST(Clock, GtimerCountsFromRtimer) {
    rtimer();
    EXPECT_EQ(gtimer(), 0);
    tcount -= 900;  // as if rtimer had run 0.9 seconds ago: not yet a second
    EXPECT_EQ(gtimer(), 0);
    EXPECT_GE(gtimerms(), 900);
    tcount -= 9100;  // ten seconds ago
    int16 a = gtimer();
    EXPECT_TRUE(a == 10 || a == 11) << a;
    tcount -= 3000;
    int16 b = gtimer();
    EXPECT_TRUE(b == 13 || b == 14) << b;  // the count keeps running
    EXPECT_GE(gtimerms(), 13000);
    rtimer();
    tcount += 100000;
    EXPECT_EQ(gtimer(), 0);  // never negative
    EXPECT_EQ(gtimerms(), 0);
}

TEST(Clock, ZtimeHasTheConventionalForm) {
    for (int attempt = 0; attempt < 3; attempt++) {
        std::time_t before = std::time(nullptr);
        char *s = nullptr;
        ztime(&s);
        ASSERT_NE(s, nullptr);
        if (std::time(nullptr) != before) continue;  // the second changed under us
        std::tm tm{};
        localtime_r(&before, &tm);
        char want[64];
        std::strftime(want, sizeof want, "%a %b %e %H:%M:%S %Y\n", &tm);
        EXPECT_STREQ(s, want);
        EXPECT_EQ(std::strlen(s), 25u);
        return;
    }
    FAIL() << "the clock kept moving";
}

TEST(Clock, SleepsLastAsLongAsAsked) {
    auto t0 = steady::now();
    msleep(150);
    EXPECT_GE(seconds_since(t0), 0.14);
    t0 = steady::now();
    plx::sleep(1);
    EXPECT_GE(seconds_since(t0), 0.99);
}

// --- Alarm ---

TEST(Alarm, FiresOnceAfterItsTime) {
    int fd = alarmfd();
    ASSERT_GE(fd, 0);
    auto t0 = steady::now();
    plx::alarm(1);
    EXPECT_FALSE(readable(fd, 500));
    EXPECT_FALSE(alarmfired());
    EXPECT_TRUE(readable(fd, 2500));
    EXPECT_TRUE(alarmfired());
    EXPECT_GE(seconds_since(t0), 0.9);
    alarmack();
    EXPECT_FALSE(alarmfired());
    EXPECT_FALSE(readable(fd, 1200));  // one-shot
}

TEST(Alarm, RearmReplacesThePendingAlarm) {
    int fd = alarmfd();
    auto t0 = steady::now();
    plx::alarm(2);
    std::this_thread::sleep_for(1s);
    plx::alarm(3);  // fires three seconds from now, not at two
    EXPECT_FALSE(readable(fd, 2500));
    EXPECT_FALSE(alarmfired());
    EXPECT_TRUE(readable(fd, 3000));
    EXPECT_GE(seconds_since(t0), 3.8);
    alarmack();
    EXPECT_FALSE(readable(fd, 1500));  // and only once
}

TEST(Alarm, CancelAndTheFiredState) {
    int fd = alarmfd();
    plx::alarm(0);  // nothing pending: nothing happens
    plx::alarm(1);
    std::this_thread::sleep_for(300ms);
    plx::alarm(0);
    EXPECT_FALSE(readable(fd, 1800));
    EXPECT_FALSE(alarmfired());

    plx::alarm(1);
    ASSERT_TRUE(readable(fd, 3000));
    plx::alarm(0);  // a cancel after the fact leaves the fired state to be seen
    EXPECT_TRUE(alarmfired());
    plx::alarm(5);  // a new alarm forgets the unacknowledged one
    EXPECT_FALSE(alarmfired());
    EXPECT_FALSE(readable(fd, 0));
    plx::alarm(0);
}

// --- Interrupts ---

namespace {

std::atomic<int> gotsig{0}, gotcode{0};
std::atomic<steady::time_point> gotat{};
void rechandler(int sig, int code) {
    gotsig = sig;
    gotcode = code;
    gotat = steady::now();
}

}  // namespace

// A signal only marks itself: its handler runs on the main thread at the
// next wait, and the wait, however long, ends for it.
TEST_F(Console, SignalsAreHandledAtTheNextWait) {
    conint(rechandler, rechandler);
    ::kill(::getpid(), SIGINT);
    EXPECT_EQ(gotsig, 0);
    conchk();
    EXPECT_EQ(gotsig, SIGINT);
    EXPECT_EQ(gotcode, SI_USER);

    const struct {
        const char *name;
        int sig;
        std::function<void()> wait;
    } cases[] = {
        {"a key without limit", SIGINT, [] { EXPECT_EQ(coninc(0), -1); }},
        {"a key, five seconds", SIGTERM, [] { EXPECT_EQ(coninc(5), -1); }},
        {"a sleep", SIGHUP, [] { plx::msleep(2500); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gotsig = 0;
        const auto t0 = steady::now();
        std::thread shell([&] {
            std::this_thread::sleep_for(200ms);
            ::kill(::getpid(), c.sig);
        });
        c.wait();
        shell.join();
        EXPECT_EQ(gotsig, c.sig);
        EXPECT_LT(std::chrono::duration<double>(gotat.load() - t0).count(), 1.5);
    }
    // Not on another thread: there the wait knows nothing of it.
    gotsig = 0;
    ::kill(::getpid(), SIGINT);
    std::thread([] { conchk(); }).join();
    EXPECT_EQ(gotsig, 0);
    conchk();
    EXPECT_EQ(gotsig, SIGINT);
}

// When the program does not take a signal it acts as it did before.
TEST(ConsoleInterruptsDeathTest, SignalsNotTakenActAsUncaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, nothing caught yet
    EXPECT_EXIT(
        {
            conint(rechandler);
            ::raise(SIGINT);
            ::raise(SIGINT);  // a second while the first waits
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
    EXPECT_EXIT(
        {
            conint(rechandler);
            ::raise(SIGINT);
            std::this_thread::sleep_for(10s);  // never a wait of the program's
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
    EXPECT_EXIT(
        {
            conint(rechandler);
            connoi();
            ::raise(SIGINT);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);  // as nohup leaves it
            conint(rechandler, rechandler);
            ::raise(SIGHUP);
            conchk();
            std::_Exit(gotsig == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// --- System commands ---

TEST_F(Console, SystemShowsOutputLargerThanThePipe) {
    EXPECT_EQ(plx::system("head -c 200000 /dev/zero | tr '\\0' x; echo end >&2"), 0);
    std::string out = fe.text();
    EXPECT_EQ(out.size(), 200004u);
    EXPECT_EQ(out.find_first_not_of('x'), 200000u);
    EXPECT_EQ(out.substr(200000), "end\n");
    std::lock_guard lk(fe.mx);
    for (int n : fe.pieces) ASSERT_LE(n, 79);
    EXPECT_GT(fe.pieces.size(), 200000u / 79);
}

TEST_F(Console, SystemReportsTheShellsOwnMessages) {
    EXPECT_EQ(plx::system("no-such-command-pellux"), 0);
    EXPECT_NE(fe.text().find("not found"), std::string::npos);
}

TEST_F(Console, SystemReturnsWhenTheCommandEnds) {
    // A background process holding the pipe open is not waited for.
    auto t0 = steady::now();
    EXPECT_EQ(plx::system("echo hi; sleep 3 &"), 0);
    EXPECT_LT(seconds_since(t0), 2.5);
    EXPECT_EQ(fe.text(), "hi\n");
}

TEST_F(Console, SystemOnAHandedOverTerminal) {
    plxtest::TempDir dir;
    fe.suspends = true;
    std::string cmd = "echo direct > " + dir.file("out");
    EXPECT_EQ(plx::system(cmd.c_str()), 0);
    EXPECT_EQ(plxtest::read_file(dir.file("out")), "direct\n");
    EXPECT_EQ(fe.text(), "");  // nothing came through a pipe
    EXPECT_EQ(fe.resumed, 1);
}

// --- Start and stop ---

TEST(SysInit, StartsAndStopsTheFrontEnd) {
    recfe fe;
    PM_setfrontend(&fe);
    EXPECT_EQ(sysinit(), 0);
    EXPECT_TRUE(PM_running());
    char title[64];
    PM_getViotitle(title);
    EXPECT_STREQ(title, "Pellux Command Mode");
    EXPECT_EQ(syscleanup(), 0);
    EXPECT_FALSE(PM_running());
    PM_setfrontend(nullptr);
}
