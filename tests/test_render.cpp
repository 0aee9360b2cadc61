// The terminal front end in connect mode: the presentation space drawn on
// the user's terminal in its alternate screen, a frame at a time with only
// the changed cells, colours from the attribute byte, code page 437 glyphs
// as UTF-8, the cursor where the model has it, a small terminal clipped
// with a note, a resize redrawn, bursts gathered into few frames.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/harness/pty.h"
#include "tests/screenview.h"
#include "window/cp437.h"
#include "window/frontend.h"
#include "window/window.h"

using namespace plx;

namespace {

void setsize(int fd, int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(ioctl(fd, TIOCSWINSZ, &ws), 0);
}

// How a cell's attribute must look on a 16-colour terminal.
vttest::screenview::cell looks(CHAR ch, CHAR a) {
    static constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    vttest::screenview::cell c;
    c.ch = cp437glyph(ch);
    const int fg = a & 7, bg = a >> 4 & 7;
    const bool hi = a & 0x08;
    c.blink = a & 0x80;
    if (fg == 7 && bg == 0) {
        c.bold = hi;  // the terminal's own colours
    } else if (fg == 0 && bg == 7) {
        c.reverse = true;
        c.bold = hi;
    } else {
        c.fg = (hi ? 8 : 0) + ansi[fg];
        c.bg = ansi[bg];
    }
    return c;
}

class Render : public ::testing::Test {
  protected:
    harness::PtyPair p;  // the slave is the user's terminal
    int devnull = -1;
    std::unique_ptr<frontend> fe;
    vttest::screenview view{25, 80};
    CHAR saved[4000];
    // The terminal reads all the time, as a terminal does: a frame bigger
    // than the pty's buffer must not wait for the test.
    std::mutex mx;
    std::string got;
    std::atomic<bool> stopping{false};
    std::thread reader;

    void SetUp() override {
        ASSERT_TRUE(p.ok());
        std::memcpy(saved, ulVideoBuffer, sizeof saved);
        devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        setsize(p.slave(), 25, 80);
        reader = std::thread([this] {
            while (!stopping) {
                std::string s = p.read(65536, 20);
                std::lock_guard lk(mx);
                got += s;
            }
        });
        fe = maketermfront(devnull, p.slave());
        ASSERT_TRUE(fe->start("Pellux"));
        take();
    }
    void TearDown() override {
        fe->stop();
        stopping = true;
        reader.join();
        close(devnull);
        std::memcpy(ulVideoBuffer, saved, sizeof saved);
    }
    // What the terminal received since the last call, once it fell quiet.
    std::string take() {
        std::string s;
        for (int quiet = 0, i = 0; quiet < 5 && i < 300; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::lock_guard lk(mx);
            if (got.empty()) {
                quiet++;
            } else {
                s += got;
                got.clear();
                quiet = 0;
            }
        }
        return s;
    }
    std::string shown() {
        std::string s = take();
        view.feed(s);
        return s;
    }
    static void put(int r, int c, CHAR ch, CHAR a) {
        ulVideoBuffer[2 * (r * scrwidth + c)] = ch;
        ulVideoBuffer[2 * (r * scrwidth + c) + 1] = a;
    }
    // Every cell of the view against the presentation space.
    void matches(int rows = 25, int cols = 80, int orow = 0, int ocol = 0) {
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < cols; c++) {
                const CHAR *cell = &ulVideoBuffer[2 * ((r + orow) * scrwidth + c + ocol)];
                ASSERT_EQ(view.at(r, c), looks(cell[0], cell[1]))
                    << "row " << r + 1 << ", column " << c + 1;
            }
    }
};

TEST_F(Render, AFrameDrawsTheSpaceAndTheNextOnlyWhatChanged) {
    // Every character and every attribute somewhere on the screen.
    for (int i = 0; i < 25 * 80; i++)
        put(i / 80, i % 80, static_cast<CHAR>(i & 0xFF), static_cast<CHAR>((i * 7) & 0xFF));
    fe->connectmode(true);
    fe->rows(0, 24);
    fe->cursor(3, 4, true);
    fe->frame();
    const std::string first = shown();
    EXPECT_NE(first.find("\x1b[?1049h"), std::string::npos);  // the user's screen is kept
    EXPECT_TRUE(view.alternate());
    EXPECT_TRUE(view.keypadapp());
    matches();
    EXPECT_EQ(view.row(), 3);
    EXPECT_EQ(view.col(), 4);
    EXPECT_TRUE(view.cursorvisible());

    // The help box's frame is box drawing, not code page bytes.
    put(10, 10, 0xC9, 0x0F);
    put(10, 11, 0xCD, 0x0F);
    fe->rows(10, 10);
    fe->frame();
    const std::string second = shown();
    EXPECT_LT(second.size(), 40u) << "only the changed cells: " << second;
    EXPECT_EQ(view.at(10, 10).ch, U'\u2554');
    EXPECT_EQ(view.at(10, 11).ch, U'\u2550');
    matches();

    fe->frame();  // nothing changed: nothing sent
    EXPECT_EQ(shown(), "");

    fe->cursor(20, 70, false);
    fe->frame();
    shown();
    EXPECT_FALSE(view.cursorvisible());

    fe->connectmode(false);
    const std::string last = shown();
    EXPECT_NE(last.find("\x1b[?1049l"), std::string::npos);
    EXPECT_FALSE(view.alternate());
    EXPECT_FALSE(view.keypadapp());
    EXPECT_TRUE(view.cursorvisible());
}

TEST_F(Render, ASmallTerminalGetsANoteAndTheScreenAroundTheCursor) {
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++) put(r, c, static_cast<CHAR>('A' + r), 0x07);
    setsize(p.slave(), 20, 70);
    vttest::screenview small(20, 70);
    fe->connectmode(true);
    fe->rows(0, 24);
    fe->cursor(22, 75, true);  // below and right of what fits
    fe->frame();
    const std::string s = take();
    small.feed(s);
    EXPECT_NE(small.text(19).find("80x25"), std::string::npos) << small.text(19);
    // 19 rows and 70 columns, moved so the cursor stays in sight.
    for (int r = 0; r < 19; r++)
        EXPECT_EQ(small.at(r, 0).ch, static_cast<char32_t>('A' + r + 4)) << "row " << r;
    EXPECT_EQ(small.row(), 22 - 4);
    EXPECT_EQ(small.col(), 69);  // column 76, the last that fits

    // Grown to the full size (SIGWINCH): everything drawn again, no note.
    setsize(p.slave(), 25, 80);
    raise(SIGWINCH);
    fe->frame();
    vttest::screenview full(25, 80);
    full.feed(s);
    full.feed(take());
    for (int r = 0; r < 25; r++)
        EXPECT_EQ(full.text(r), std::string(80, static_cast<char>('A' + r)));
    fe->connectmode(false);
}

// Counts the frames the window thread asks for.
struct counting : frontend {
    frontend &in;
    std::atomic<int> frames{0};
    explicit counting(frontend &f) : in(f) {}
    bool start(const char *t) override { return in.start(t); }
    void stop() override { in.stop(); }
    void rows(int t, int b) override { in.rows(t, b); }
    void teletype(const tty_text &t) override { in.teletype(t); }
    void cursor(int r, int c, bool v) override { in.cursor(r, c, v); }
    void beep(int h, int m) override { in.beep(h, m); }
    void title(const char *t) override { in.title(t); }
    void message(const char *t, const char *m) override { in.message(t, m); }
    void lend(bool l) override { in.lend(l); }
    bool suspend() override { return in.suspend(); }
    void resume() override { in.resume(); }
    void connectmode(bool on) override { in.connectmode(on); }
    void frame() override {
        frames++;
        in.frame();
    }
};

TEST_F(Render, ABurstOfRequestsCostsFewFrames) {
    fe->stop();
    counting cf(*fe);
    PM_setfrontend(&cf);
    ASSERT_EQ(PM_init("Pellux"), 0);
    PM_connectmode(true);
    static constexpr CHAR blank[2] = {' ', 0x07};
    AVIOWrtNCell(blank, 25 * 80, 0, 0);
    const int before = cf.frames;
    // Host output arriving a character at a time: 2000 requests.
    const CHAR attr = 0x1E;
    for (int i = 0; i < 2000; i++) {
        const char ch = static_cast<char>('a' + i % 26);
        AVIOWrtCharStrAtt(&ch, 1, (i / 80) % 25, i % 80, &attr);
    }
    AVIOSetCurPos(24, 79);
    // The last frame comes once the requests pause.
    std::string all;
    for (int i = 0; i < 50 && all.find("\x1b[25;80H") == std::string::npos; i++) all += take();
    view.feed(all);
    const int frames = cf.frames - before;
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 200) << "a frame per request is too many";
    matches();
    PM_connectmode(false);
    killpm();
    PM_setfrontend(nullptr);
    ASSERT_TRUE(fe->start("Pellux"));  // for TearDown
}

}  // namespace
