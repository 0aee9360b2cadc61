// Window layer: presentation space and requests, teletype output, titles,
// keyboard buffer, key decoding, and the terminal front end (plain text,
// mirrored output, key reader, terminal restored on every way out).
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/pty.h"
#include "tests/harness/run.h"
#include "window/frontend.h"
#include "window/keyboard.h"
#include "window/window.h"

using namespace plx;
using namespace std::chrono_literals;

namespace {

// Records what the window layer asks of its front end.
struct recfe : frontend {
    // Guards the records below, since the window thread can call the front end while the test's
    // own thread reads them. Tests take it before looking at a field and let it go before making
    // further requests.
    std::mutex mx;
    std::string tty;  // all teletype text
    std::vector<int> pieces;
    // Rows of the latest teletype call, -1 until there has been one.
    int lasttop = -1, lastbottom = -1;
    std::vector<std::pair<int, int>> rowcalls;
    int beeps = 0;
    std::vector<std::string> titles, messages;
    bool cursorvisible = true;

    bool start(const char *) override { return true; }
    void stop() override {}
    void rows(int t, int b) override {
        std::lock_guard lk(mx);
        rowcalls.emplace_back(t, b);
    }
    void teletype(const tty_text &t) override {
        std::lock_guard lk(mx);
        // Taken by its length t.n rather than up to a NUL, and copied while the call lasts, so the
        // record does not depend on the caller's buffer afterwards.
        tty.append(reinterpret_cast<const char *>(t.s), static_cast<std::size_t>(t.n));
        pieces.push_back(t.n);
        lasttop = t.top, lastbottom = t.bottom;
    }
    void cursor(int, int, bool v) override {
        std::lock_guard lk(mx);
        cursorvisible = v;
    }
    void beep(int, int) override {
        std::lock_guard lk(mx);
        beeps++;
    }
    void title(const char *t) override {
        std::lock_guard lk(mx);
        titles.emplace_back(t);
    }
    void message(const char *t, const char *m) override {
        std::lock_guard lk(mx);
        // Title and text are joined by a bar so that one comparison checks both, as in
        // "Error!!|disk full".
        messages.push_back(std::string(t) + "|" + m);
    }
    void lend(bool) override {}
    bool suspend() override { return false; }
    void resume() override {}
};

// Gives each test its own recorder and a running window layer on a blank space. The recorder is a
// member of the fixture, so the window layer must let go of it before the fixture is destroyed.
class Window : public ::testing::Test {
  protected:
    recfe fe;
    void SetUp() override;
    void TearDown() override {
        // The window thread ends first; taking the front end away while the thread still ran would
        // pull it out from under requests in progress.
        killpm();
        PM_setfrontend(nullptr);
    }
};

// Reads one row of character and attribute pairs and keeps the characters, which are the even
// bytes. len goes in as the size of the buffer and comes back as the bytes read. Trailing blanks
// are cut, so an empty row compares equal to "", while a row filled with dots keeps all 80.
std::string rowtext(int row) {
    CHAR cells[2 * scrwidth];
    int16 len = sizeof cells;
    EXPECT_EQ(AVIOReadCellStr(cells, &len, row, 0), 0);
    std::string s;
    for (int i = 0; i < len / 2; i++) s += static_cast<char>(cells[2 * i]);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Reads a single cell and picks one byte of it: part 0 is the character, part 1 the attribute. The
// cell starts as zeros, so a read that stores nothing yields 0 and not a stray value.
CHAR cellat(int row, int col, int part) {
    CHAR cell[2] = {0, 0};
    int16 len = 2;
    AVIOReadCellStr(cell, &len, row, col);
    return cell[part];
}
CHAR charat(int row, int col) { return cellat(row, col, 0); }
CHAR attrat(int row, int col) { return cellat(row, col, 1); }

// Row and column, both counted from 0. The -1 start values cannot pass for a real position if the
// request stores nothing.
std::pair<int, int> cursorpos() {
    int16 r = -1, c = -1;
    EXPECT_EQ(AVIOGetCurPos(&r, &c), 0);
    return {r, c};
}

void tty(const std::string &s) { AVIOwrttyc(s.data(), static_cast<int>(s.size())); }

// Empties the space without restarting the window layer. The -1 arguments extend the scroll to the
// last row and column and over the full height, so every cell becomes a blank with attribute 0x07.
// The cursor is set separately, as table rows that start from 0,0 depend on it.
void clearspace() {
    const CHAR blank[2] = {' ', 0x07};
    AVIOScrollUp(0, 0, -1, -1, -1, blank);
    AVIOSetCurPos(0, 0);
}

// The front end is installed before PM_init so that the recorder also sees what the start itself
// causes, such as the first title.
void Window::SetUp() {
    PM_setfrontend(&fe);
    ASSERT_EQ(PM_init("Pellux"), 0);
    clearspace();
    cursorpos();  // a request that waits: the writes before it are done
    // The row calls made by clearspace() are dropped so that a test sees its own from the front of
    // the list. Titles are kept, because the title test looks for the one set during PM_init.
    std::lock_guard lk(fe.mx);
    fe.rowcalls.clear();
}

}  // namespace

TEST_F(Window, TeletypeMovesAsATeletype) {
    struct row {
        const char *name;
        std::string text;
        int row, col;  // cursor afterwards
        // The cell to look at, chosen apart from the cursor. In the first case "ab" ends at column
        // 2, the tab moves to 5, 'c' is stored there and the cursor ends at 6. In the third, three
        // line feeds lead to row 3 and the backspace goes back to row 2, column 79.
        int crow, ccol;
        char c;  // a cell that must hold c
    };
    const row rows[] = {
        {"tab to a multiple of 5", "ab\tc", 0, 6, 0, 5, 'c'},
        {"tab from a multiple of 5", "abcde\tf", 0, 11, 0, 10, 'f'},
        {"BS at column 0 goes to the row above", "\n\n\n\b", 2, 79, 0, 0, ' '},
        {"BS at the origin stays", "\b\b", 0, 0, 0, 0, ' '},
        {"tab at column 78 wraps", std::string(78, 'x') + "\t", 1, 0, 0, 77, 'x'},
        {"column 80 wraps", std::string(80, 'y') + "z", 1, 1, 1, 0, 'z'},
        {"CR returns to column 0", "abc\rX", 0, 1, 0, 1, 'b'},
        {"LF goes to column 0", "abc\nd", 1, 1, 1, 0, 'd'},
        {"BS then overwrite", "ab\bX", 0, 2, 0, 1, 'X'},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        clearspace();
        tty(r.text);
        EXPECT_EQ(cursorpos(), std::make_pair(r.row, r.col));
        EXPECT_EQ(charat(r.crow, r.ccol), r.c);
    }
    clearspace();
    tty("x\tX");
    EXPECT_EQ(rowtext(0), "x    X");  // the tab stores nothing in the cells it passes
    EXPECT_EQ(attrat(0, 5), 0x07);
}

TEST_F(Window, BellBeepsAndLeavesThePositionAlone) {
    tty("a\ab\a\a");
    EXPECT_EQ(rowtext(0), "ab");
    EXPECT_EQ(cursorpos(), std::make_pair(0, 2));
    std::lock_guard lk(fe.mx);
    EXPECT_EQ(fe.beeps, 3);
    EXPECT_EQ(fe.tty, "a\ab\a\a");  // the front end gets the text as written
}

TEST_F(Window, RowTwentyFiveScrollsTheWholeSpace) {
    const CHAR attr = 0x70;
    AVIOWrtCharStrAtt("status", 6, 24, 0, &attr);
    AVIOSetCurPos(0, 0);
    // Lines R00 to R23 fill rows 0 to 23 and leave the cursor on row 24. R24 overwrites the first
    // three letters of "status" there, and its line feed scrolls the space; R25 scrolls it once
    // more. Two scrolls in all lose R00 and R01, put R02 on row 0 and carry "R24tus" to row 22.
    for (int i = 0; i < 26; i++) {
        char b[8];
        std::snprintf(b, sizeof b, "R%02d\r\n", i);
        tty(b);
    }
    EXPECT_EQ(cursorpos(), std::make_pair(24, 0));
    EXPECT_EQ(rowtext(0), "R02");
    EXPECT_EQ(rowtext(23), "R25");
    EXPECT_EQ(rowtext(24), "");
    EXPECT_EQ(rowtext(22), "R24tus");  // what was the status row moved up with the rest
    EXPECT_EQ(attrat(22, 3), 0x70);
    // The status row scrolled with the rest, and the new row is blank in the default attribute.
    EXPECT_EQ(attrat(24, 0), 0x07);
    std::lock_guard lk(fe.mx);
    // A write that scrolls must report the whole space as touched, not just the row it wrote on.
    EXPECT_EQ(fe.lasttop, 0);
    EXPECT_EQ(fe.lastbottom, 24);
}

TEST_F(Window, CellRequestsClipAndContinueOnTheNextRow) {
    const CHAR cells[] = {'A', 0x1E, 'B', 0x1E, 'C', 0x1E};
    // Three cells starting in the last column: 'A' takes column 79 of row 0, 'B' and 'C' go on to
    // columns 0 and 1 of row 1. The length is in bytes, two for each cell.
    AVIOWrtCellStr(cells, sizeof cells, 0, 79);
    EXPECT_EQ(rowtext(0).substr(79), "A");
    EXPECT_EQ(rowtext(1), "BC");
    EXPECT_EQ(attrat(1, 1), 0x1E);

    const CHAR star[2] = {'*', 0x07};
    AVIOWrtNCell(star, 5, 24, 78);  // only two cells are left in the space
    EXPECT_EQ(rowtext(24).substr(78), "**");

    CHAR buf[8];
    // Room for four cells is offered, but columns 78 and 79 of the last row are all that remain,
    // so the length comes back as 2 cells of 2 bytes.
    int16 len = sizeof buf;
    AVIOReadCellStr(buf, &len, 24, 78);
    EXPECT_EQ(len, 4);  // the read stops at the end of the space

    {
        // The lock is confined to this block, because a later request that waits for the window
        // thread could hang if that thread were itself waiting for the lock in a callback.
        std::lock_guard lk(fe.mx);
        ASSERT_FALSE(fe.rowcalls.empty());
        EXPECT_EQ(fe.rowcalls.back(), std::make_pair(24, 24));
        // One request that crosses a row end is reported as a single range of rows, 0 to 1.
        EXPECT_EQ(fe.rowcalls.front(), std::make_pair(0, 1));
    }

    AVIOSetCurPos(99, 0);  // out of the space: nothing happens
    // The cursor is still where SetUp() put it: the cell writes above do not move it, and neither
    // does the refused position.
    EXPECT_EQ(cursorpos(), std::make_pair(0, 0));
}

TEST_F(Window, ScrollsMoveTheRectangleOnly) {
    clearspace();
    for (int r = 0; r < 4; r++) {
        std::string s = "r" + std::to_string(r) + "abcdef";
        AVIOWrtCharStrAtt(s.data(), static_cast<int>(s.size()), r, 0, nullptr);
    }
    const CHAR fill[2] = {'.', 0x07};
    // The arguments are top, left, bottom, right, count and fill cell; -1 for the right edge means
    // the last column. Row 0 lies outside the rectangle and must stay as it is.
    AVIOScrollUp(1, 0, 3, -1, 1, fill);  // rows 1-3 up one
    EXPECT_EQ(rowtext(0), "r0abcdef");
    EXPECT_EQ(rowtext(1), "r2abcdef");
    EXPECT_EQ(rowtext(2), "r3abcdef");
    EXPECT_EQ(rowtext(3), std::string(80, '.'));

    // Rows 0 to 2 move down one: the filler enters at row 0, "r0abcdef" drops to row 1, and what
    // stood on row 2 is lost.
    AVIOScrollDn(0, 0, 2, -1, 1, fill);
    EXPECT_EQ(rowtext(0), std::string(80, '.'));
    EXPECT_EQ(rowtext(1), "r0abcdef");

    // In "r0abcdef" the rectangle holds "abcd". Moving it right by two pushes "cd" out and fills
    // in at the left, giving "..ab" between the untouched "r0" and "ef".
    AVIOScrollRt(1, 2, 1, 5, 2, fill);  // columns 2-5 of row 1 right by two
    EXPECT_EQ(rowtext(1), "r0..abef");
    // Columns 0 to 7 hold "r0..abef"; the first three cells leave, ".abef" moves to the front and
    // three filler cells follow.
    AVIOScrollLf(1, 0, 1, 7, 3, fill);
    EXPECT_EQ(rowtext(1), ".abef...");
}

TEST_F(Window, DeferredWritesKeepTheirOrderAndAttribute) {
    CHAR attr = 0x4F;
    // The characters are handed over in an array from new[], which this test neither touches nor
    // frees after the call, since the write may still be pending when the call returns.
    char *run = new char[3]{'x', 'y', 'z'};
    ASSERT_EQ(AVIOdWrtCharStrAtt(run, 3, 5, 10, &attr), 0);
    attr = 0x07;  // the caller moves on at once; the write keeps what it was given
    EXPECT_EQ(rowtext(5), std::string(10, ' ') + "xyz");
    EXPECT_EQ(attrat(5, 11), 0x4F);

    // A later synchronous write lands after it.
    char *first = new char[1]{'1'};
    AVIOdWrtCharStrAtt(first, 1, 6, 0, nullptr);
    AVIOWrtCharStrAtt("2", 1, 6, 0, nullptr);
    EXPECT_EQ(rowtext(6), "2");
}

TEST_F(Window, CursorShapeAndVisibility) {
    vio_cursorinfo ci{};
    ASSERT_EQ(AVIOGetCurType(&ci), 0);
    EXPECT_NE(ci.attr, CURSOR_HIDDEN);
    // show_cursor() returns the visibility from before the call: 1 here and 0 when the cursor is
    // shown again below. The recorder is read directly after it, so the change must have reached
    // the front end by the time it returns.
    EXPECT_EQ(show_cursor(false), 1);  // it was visible
    {
        std::lock_guard lk(fe.mx);
        EXPECT_FALSE(fe.cursorvisible);
    }
    AVIOGetCurType(&ci);
    EXPECT_EQ(ci.attr, CURSOR_HIDDEN);
    EXPECT_EQ(show_cursor(true), 0);
    std::lock_guard lk(fe.mx);
    EXPECT_TRUE(fe.cursorvisible);
}

TEST_F(Window, TitlesAndMessages) {
    EXPECT_EQ(PM_getViotitle(nullptr), static_cast<int>(std::strlen("Pellux Command Mode")) + 1);
    {
        std::string t = "DEC VT102 Emulation";
        PM_setViotitle(t.c_str());
        t.assign(t.size(), '#');  // the caller frees or reuses its text at once
    }
    char buf[64];
    // Asked without a buffer, the call returns the size needed including the terminator, 19 + 1;
    // with a buffer it returns the length of the text alone, 19. A caller can therefore allocate
    // exactly what the first call reports.
    ASSERT_EQ(PM_getViotitle(nullptr), 20);
    EXPECT_EQ(PM_getViotitle(buf), 19);
    EXPECT_STREQ(buf, "DEC VT102 Emulation");

    pm_err("disk full");
    std::lock_guard lk(fe.mx);
    // The first and last entries are checked instead of an exact count, so a title set again in
    // between does not matter.
    ASSERT_GE(fe.titles.size(), 2u);
    EXPECT_EQ(fe.titles.front(), "Pellux Command Mode");
    EXPECT_EQ(fe.titles.back(), "DEC VT102 Emulation");
    ASSERT_EQ(fe.messages.size(), 1u);
    EXPECT_EQ(fe.messages[0], "Error!!|disk full");
}

// Uses no fixture, because the first write must happen before PM_init. The three parts joining up
// on one row show that the cells and the cursor position outlive both the start and the end of the
// window thread.
TEST(WindowDirect, RequestsWithoutAWindowThreadAreCarriedOut) {
    recfe fe;
    PM_setfrontend(&fe);
    ASSERT_FALSE(PM_running());
    clearspace();
    tty("before");
    ASSERT_EQ(PM_init("Pellux"), 0);
    tty("|during");
    killpm();
    EXPECT_FALSE(PM_running());
    tty("|after");
    EXPECT_EQ(rowtext(0), "before|during|after");
    PM_setfrontend(nullptr);
}

// --- Keyboard buffer ---

TEST(KeyboardBuffer, FullEmptyAndOrder) {
    recfe fe;
    PM_setfrontend(&fe);
    EXPECT_EQ(buff_empty(), -1);
    EXPECT_FALSE(buff_test());
    // Fills the buffer to its last place with 1000 to 1127. Put and get positions then coincide
    // just as they do when it is empty, so the count has to tell the two states apart.
    for (int i = 0; i < keybuffer_size; i++) ASSERT_EQ(buff_insert(1000 + i), 0);
    EXPECT_EQ(buff_count(), 128);  // full, not empty, although the positions are equal
    EXPECT_EQ(next_put_pos, next_get_pos);

    // Shortened so that the refused insert takes a fifth of a second; the check below allows 20 ms
    // less for timer granularity.
    kbd_fullwait_ms = 200;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(buff_insert(9999), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 180ms);
    {
        std::lock_guard lk(fe.mx);
        ASSERT_EQ(fe.messages.size(), 1u);
        EXPECT_EQ(fe.messages[0], "Error!!|Keyboard buffer not being emptied!");
    }

    // A producer waiting for room gets it as soon as one event is taken.
    kbd_fullwait_ms = 5000;
    std::thread producer([] { EXPECT_EQ(buff_insert(2000), 0); });
    // Gives the producer time to find the buffer full and start waiting. Taking 1000 frees one
    // place, and 2000 goes in behind 1127.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(buff_empty(), 1000);
    producer.join();

    // Starts at 1 because 1000 has already been taken above.
    for (int i = 1; i < keybuffer_size; i++) ASSERT_EQ(buff_empty(), 1000 + i);
    EXPECT_EQ(buff_empty(), 2000);  // the dropped 9999 never arrived
    EXPECT_EQ(buff_empty(), -1);
    EXPECT_EQ(buff_count(), 0);
    PM_setfrontend(nullptr);
}

TEST(KeyboardBuffer, TimedWaitEndsByEventOrTimeout) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(buff_tgetch(300), -1);
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 280ms);
    EXPECT_LT(waited, 3s);

    std::thread producer([] {
        // The delay lets the wait below begin first. Returning within 3 s of an allowed 5 s shows
        // that the event itself ended the wait, not the timeout.
        std::this_thread::sleep_for(100ms);
        buff_insert(keyevent(0, VK_UP));
    });
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(buff_tgetch(5000), keyevent(0, VK_UP));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    producer.join();
}

// --- Key decoding ---

namespace {
// Runs the bytes through a fresh decoder one at a time and collects what each call yields, which
// may be nothing or several events. Without expire, a sequence left unfinished at the end
// contributes nothing.
std::vector<int> decode(const std::string &bytes, bool expire) {
    keydecoder kd;
    std::vector<int> out;
    auto take = [&](const keydecoder::events &e) { out.insert(out.end(), e.ev, e.ev + e.n); };
    for (char c : bytes) take(kd.feed(static_cast<CHAR>(c)));
    if (expire) take(kd.expire());
    return out;
}
constexpr int K(int code) { return keyevent(0, code); }
}  // namespace

TEST(KeyDecoder, TerminalSequencesToKeyEvents) {
    struct row {
        const char *name;
        std::string bytes;
        std::vector<int> events;
        bool expire = false;  // the inter-byte timeout passes at the end
    };
    // Function keys run upwards from 32 for F1, so F5 is 36 and F11 is 42. Alt adds 0x80 to the
    // key's scan code: x is 0x2D and becomes 0xAD, with or without Shift. In the overlong case the
    // forty digits and the closing tilde are all swallowed, leaving the b as the only event.
    const row rows[] = {
        {"plain characters", "aZ~", {'a', 'Z', '~'}},
        {"control characters", "\x03\r\t\x08", {3, 13, 9, 8}},
        {"DEL is the Backspace key", "\x7f", {8}},
        {"8-bit characters", "\xe9", {0xE9}},
        {"cursor keys, normal mode",
         "\x1b[A\x1b[B\x1b[C\x1b[D",
         {K(VK_UP), K(VK_DOWN), K(VK_RIGHT), K(VK_LEFT)}},
        {"cursor keys, application mode", "\x1bOA\x1bOD", {K(VK_UP), K(VK_LEFT)}},
        {"modifiers are ignored", "\x1b[1;5C", {K(VK_RIGHT)}},
        {"home and end",
         "\x1b[H\x1bOF\x1b[1~\x1b[4~",
         {K(VK_HOME), K(VK_END), K(VK_HOME), K(VK_END)}},
        {"editing keys",
         "\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
         {K(VK_PAGEUP), K(VK_PAGEDOWN), K(VK_INSERT), K(VK_DELETE)}},
        {"F1-F4", "\x1bOP\x1bOQ\x1b[13~\x1b[14~", {K(32), K(33), K(34), K(35)}},
        {"F5 and F11", "\x1b[15~\x1b[23~", {K(36), K(42)}},
        {"F12 is Print Screen, Shift+F12 Shift+Print Screen",
         "\x1b[24~\x1b[24;2~\x1b[24;5~",
         {K(SC_PRTSC), K(SC_SHIFTPRTSC), K(SC_PRTSC)}},
        {"Linux console F1", "\x1b[[A", {K(32)}},
        {"back-tab", "\x1b[Z", {K(VK_BACKTAB)}},
        {"keypad digits", "\x1bOw\x1bOx\x1bOp\x1bOn", {K(0x47), K(0x48), K(0x52), K(0x53)}},
        {"keypad operators and Enter",
         "\x1bOk\x1bOm\x1bOj\x1bOo\x1bOM",
         {K(0x4E), K(0x4A), K(0x37), K(0x5C), K(VK_ENTER)}},
        {"Alt+x", "\x1bx", {K(0x2D | 0x80)}},
        {"Alt+shifted key", "\x1bX\x1b!", {K(0x2D | 0x80), K(0x02 | 0x80)}},
        {"Alt+Enter reports Enter", "\x1b\r", {13}},
        {"lone ESC after the timeout", "\x1b", {27}, true},
        {"ESC ESC", "\x1b\x1b", {27, 27}, true},
        {"ESC [ alone is Alt+[", "\x1b[", {K(0x1A | 0x80)}, true},
        {"unknown sequences vanish",
         "\x1b[99~\x1b[?1;2c"
         "a",
         {'a'}},
        {"a partial sequence is dropped at the timeout", "\x1b[1;", {}, true},
        {"a control byte ends a sequence", "\x1b[1\x03", {3}},
        {"overlong parameters are dropped whole", "\x1b[" + std::string(40, '1') + "~b", {'b'}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(decode(r.bytes, r.expire), r.events);
    }
    keydecoder kd;
    kd.feed(0x1B);
    EXPECT_TRUE(kd.pending());  // the reader must wait the timeout before deciding
}

TEST(KeyDecoder, WindowSystemKeyMessages) {
    // Packs the flags into the low bits and the scan code into the top byte, so flags 0x01 with
    // scan 0x48 make 0x48000001. mp2 below holds the character in the low half and the virtual key
    // in the high half.
    auto mp1 = [](unsigned flags, unsigned scan) { return flags | scan << 24; };
    auto mp2 = [](unsigned ch, unsigned vk) { return ch | vk << 16; };
    struct row {
        const char *name;
        std::uint32_t m1, m2;
        // An event of -1 means that the message produces no key at all, as for a shift key pressed
        // by itself.
        int numlock, event;
    };
    const row rows[] = {
        {"keypad 8, Num Lock on", mp1(0x01, 0x48), mp2('8', 0), 1, '8'},
        {"keypad 8, Num Lock off", mp1(0x01, 0x48), mp2('8', 0), 0, K(0x48)},
        {"Ctrl+C", mp1(0x10, 0x2E), mp2('c', 0), 1, 3},
        {"Alt+X", mp1(0x20, 0x2D), mp2('x', 0), 1, K(0xAD)},
        {"backspace", mp1(0x02, 0x0E), mp2(0, 5), 1, 8},
        {"page up", mp1(0x02, 0x49 + 0x20), mp2(0, 17), 1, K(17)},
        {"shift+print screen", mp1(0x02 | 0x08, 0x37 + 0x40), mp2(0, 25), 1, K(0x39)},
        {"a shift key alone", mp1(0x02, 0x2A), mp2(0, 9), 1, -1},
        {"a character", mp1(0x01, 0x1E), mp2('a', 0), 1, 'a'},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // Num Lock is global state that the decoder consults: the same keypad message gives '8'
        // with it on and the cursor key 0x48 with it off. It is put back to 1 after the loop for
        // the tests that follow.
        kbd_numlock = static_cast<int16>(r.numlock);
        EXPECT_EQ(DecodePMChar(r.m1, r.m2), r.event);
    }
    kbd_numlock = 1;
}

// --- Terminal front end ---

namespace {

// Owns both ends and closes those not set to -1. A test that closes an end early must store -1
// there, or the destructor would close that number again, possibly after it has been reused.
struct fdpipe {
    int fd[2] = {-1, -1};
    fdpipe() { EXPECT_EQ(pipe2(fd, O_CLOEXEC), 0); }
    ~fdpipe() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    std::string readall() {  // after the write end is closed
        std::string s;
        char b[512];
        ssize_t n;
        // Ends when read() returns 0, which needs every write end closed. The wait bounds a stuck
        // test to two seconds without data.
        while (harness::wait_readable(fd[0], 2000) && (n = read(fd[0], b, sizeof b)) > 0)
            s.append(b, static_cast<std::size_t>(n));
        return s;
    }
};

// The result points into s and copies nothing, so with a temporary string it is valid just until
// the end of the full expression; use it directly as the argument of teletype(). Top and bottom
// are both the given row, meaning that nothing scrolled.
tty_text text(const std::string &s, int row = 0, int col = 0) {
    return tty_text{
        reinterpret_cast<const CHAR *>(s.data()), static_cast<int>(s.size()), row, col, row, row};
}

// Compares the modes and control characters one by one. Comparing the whole structure as memory
// would also take in padding and the line speeds.
bool sametermios(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Sets the line-mode flags explicitly instead of relying on the state a new pseudo-terminal has,
// so that raw mode differs from it and a restore can be detected.
void makecooked(int fd) {
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

}  // namespace

TEST(TermFront, PlainOutputFoldsCrLfAndDropsScreenControl) {
    fdpipe out;
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    {
        auto fe = maketermfront(devnull, out.fd[1]);
        ASSERT_TRUE(fe->start("Pellux"));
        // The final CR cannot be written yet: it may be half of a CR LF, and the next write does
        // begin with LF, so the pair becomes one "\n". The CR before 'd' is followed by something
        // else and stays. The one after the bell is still held when stop() is called.
        fe->teletype(text("a\r\nb\r"));
        fe->teletype(text("\nc\rd\a\r"));  // the CR LF pair spans two writes
        fe->rows(0, 24);
        fe->cursor(3, 3, false);
        fe->title("ignored");
        fe->beep(440, 200);
        EXPECT_FALSE(fe->suspend());  // no terminal to hand over
        fe->stop();                   // a CR still held is written
    }
    close(out.fd[1]);
    out.fd[1] = -1;
    EXPECT_EQ(out.readall(), "a\nb\nc\rd\r");
    close(devnull);
}

TEST(TermFront, TerminalOutputMirrorsThePresentationSpace) {
    harness::PtyPair p;  // raw: the bytes arrive as written
    ASSERT_TRUE(p.ok());
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto fe = maketermfront(devnull, p.slave());
    ASSERT_TRUE(fe->start("Pellux"));
    // Discards whatever start() sends, so that the comparisons below begin with the first teletype
    // text.
    p.drain(50, 1000);

    fe->teletype(text("ab\tc\n"));
    // The tab at column 2 goes out as three spaces up to column 5, since the real terminal has its
    // own tab stops.
    EXPECT_EQ(p.drain(50, 1000), "\x1b[0mab   c\r\n");  // LF to column 0 of the next row
    fe->teletype(text("\b", 3, 0));                     // BS from column 0 goes up to column 80
    EXPECT_EQ(p.drain(50, 1000), "\x1b[A\x1b[80G");
    // After 80 characters the move to the next row is sent as CR LF before the next character, so
    // it does not hinge on the terminal's own wrapping.
    fe->teletype(text(std::string(80, 'w') + "\xc9", 0, 0));
    EXPECT_EQ(p.drain(50, 1000),
              std::string(80, 'w') + "\r\n\xe2\x95\x94");  // CP437 0xC9 is U+2554

    // The first addressed write turns the terminal into the 25-row screen.
    ulVideoBuffer[0] = 'Q';
    ulVideoBuffer[1] = 0x17;  // white on blue
    fe->rows(0, 0);
    std::string s = p.drain(50, 1000);
    EXPECT_NE(s.find("\x1b[1;25r"), std::string::npos);
    EXPECT_NE(s.find("\x1b[2J"), std::string::npos);
    // The attribute 0x17 splits into foreground 7, sent as 37, and background 1. Blue is colour 1
    // in the PC order but 4 in the ANSI order, hence 44.
    EXPECT_NE(s.find("\x1b[0;37;44mQ"), std::string::npos);
    fe->stop();
    s = p.drain(50, 1000);
    EXPECT_NE(s.find("\x1b[r"), std::string::npos);  // scrolling region given back
    close(devnull);
}

TEST(TermFront, KeyReaderDecodesRawKeysAndRestoresTheTerminal) {
    harness::PtyPair p;
    ASSERT_TRUE(p.ok());
    makecooked(p.slave());
    termios before{};
    tcgetattr(p.slave(), &before);
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The key buffer is shared by the whole process, so events left over from an earlier test are
    // thrown away first.
    while (buff_empty() >= 0) {}

    auto fe = maketermfront(p.slave(), devnull);
    ASSERT_TRUE(fe->start("Pellux"));
    termios raw{};
    tcgetattr(p.slave(), &raw);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_iflag & ICRNL);

    p.write("\x1b[Ax\r\x03");
    EXPECT_EQ(buff_tgetch(3000), keyevent(0, VK_UP));
    EXPECT_EQ(buff_tgetch(3000), 'x');
    EXPECT_EQ(buff_tgetch(3000), 13);  // raw: CR stays CR
    EXPECT_EQ(buff_tgetch(3000), 3);   // and Ctrl+C is a key, not a signal
    p.write("\x1b");
    EXPECT_EQ(buff_tgetch(3000), 27);

    // Lent to the line: nothing more is read.
    fe->lend(true);
    p.write("q");
    // A timeout shows that the key reader has stopped; otherwise it would have taken the byte that
    // the next read expects.
    EXPECT_EQ(buff_tgetch(300), -1);
    char c = 0;
    // No line end was sent, so this read returns because the terminal is still in raw mode while
    // lent.
    ASSERT_EQ(read(p.slave(), &c, 1), 1);  // still there for the line layer
    EXPECT_EQ(c, 'q');
    fe->lend(false);
    p.write("r");
    EXPECT_EQ(buff_tgetch(3000), 'r');

    fe->stop();
    termios after{};
    tcgetattr(p.slave(), &after);
    EXPECT_TRUE(sametermios(before, after));
    close(devnull);
}

TEST(TermFront, SuspendHandsOverTheTerminalCooked) {
    harness::PtyPair p;
    ASSERT_TRUE(p.ok());
    makecooked(p.slave());
    termios before{}, now{};
    tcgetattr(p.slave(), &before);
    while (buff_empty() >= 0) {}
    // Input and output are both the terminal here, and suspend() succeeds; with /dev/null and a
    // pipe it returns false.
    auto fe = maketermfront(p.slave(), p.slave());
    ASSERT_TRUE(fe->start("Pellux"));

    ASSERT_TRUE(fe->suspend());
    tcgetattr(p.slave(), &now);
    EXPECT_TRUE(sametermios(before, now));
    p.write("ls\n");  // typed to the command, not to the key reader
    EXPECT_EQ(buff_tgetch(300), -1);
    char line[8] = {};
    ASSERT_TRUE(harness::wait_readable(p.slave(), 2000));
    // In line mode the read delivers the whole line of three bytes. The zeroed array supplies the
    // terminator for the comparison.
    EXPECT_EQ(read(p.slave(), line, sizeof line), 3);
    EXPECT_STREQ(line, "ls\n");

    fe->resume();
    tcgetattr(p.slave(), &now);
    EXPECT_FALSE(now.c_lflag & ICANON);
    p.write("m");
    EXPECT_EQ(buff_tgetch(3000), 'm');
    fe->stop();
    tcgetattr(p.slave(), &now);
    EXPECT_TRUE(sametermios(before, now));
}

// --- The real program on a terminal ---

namespace {

struct child {
    pid_t pid = -1;
    // The test keeps its own slave descriptor open so that the terminal modes can still be read
    // after the program has ended.
    int master = -1, slave = -1;
    termios before{};
    std::string shown;  // what the terminal showed while waitraw() waited
};

// Starts pellux on the slave side of a fresh, cooked pseudo-terminal.
bool startpellux(child &ch, const plxtest::TempDir &dir) {
    if (openpty(&ch.master, &ch.slave, nullptr, nullptr, nullptr) != 0) return false;
    makecooked(ch.slave);
    // Saved after the cooked mode is set and before the fork, so it is the state that the program
    // finds and must leave behind.
    tcgetattr(ch.slave, &ch.before);
    auto env = plxtest::clean_env(dir.path());
    ch.pid = fork();
    if (ch.pid == 0) {
        // A new session has to come first: only a session leader without a controlling terminal
        // can acquire one with TIOCSCTTY.
        setsid();
        ioctl(ch.slave, TIOCSCTTY, 0);
        dup2(ch.slave, 0);
        dup2(ch.slave, 1);
        dup2(ch.slave, 2);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        rlimit nocore{0, 0};
        setrlimit(RLIMIT_CORE, &nocore);  // SIGQUIT below
        // An entry without a value means that the variable is removed from the child's
        // environment.
        for (auto &[k, v] : env) v ? setenv(k.c_str(), v->c_str(), 1) : unsetenv(k.c_str());
        execl(PELLUX_BIN, "pellux", static_cast<char *>(nullptr));
        _exit(127);
    }
    return ch.pid > 0;
}

// Reads until the line has been quiet for ms milliseconds, or until end of file or an error. Each
// new chunk starts the wait again, so the total time can exceed ms.
std::string drainmaster(int fd, int ms) {
    std::string s;
    char b[1024];
    while (harness::wait_readable(fd, ms)) {
        ssize_t n = read(fd, b, sizeof b);
        if (n <= 0) break;
        s.append(b, static_cast<std::size_t>(n));
    }
    return s;
}

// Polls the modes through the slave side, where the program's own change shows. The output read
// meanwhile is kept, because the prompt may already be in it and would otherwise be missed later.
bool waitraw(child &ch) {
    for (int i = 0; i < 200; i++) {
        termios t{};
        tcgetattr(ch.slave, &t);
        if (!(t.c_lflag & ICANON)) return true;
        ch.shown += drainmaster(ch.master, 50);
    }
    return false;
}

// Waits (bounded) for the child to end; kills it when it does not.
int waitend(child &ch) {
    for (int i = 0; i < 200; i++) {
        int st = 0;
        if (waitpid(ch.pid, &st, WNOHANG) == ch.pid) return st;
        // Output is still read and discarded, as a program blocked on a full terminal buffer could
        // not finish.
        drainmaster(ch.master, 50);
    }
    // After the kill a blocking wait reaps the process, so no child is left over for the next
    // case.
    kill(ch.pid, SIGKILL);
    waitpid(ch.pid, nullptr, 0);
    ADD_FAILURE() << "pellux did not end";
    return -1;
}

}  // namespace

TEST(TermFrontProgram, TerminalIsRestoredAfterExitAndAfterAFatalSignal) {
    struct row {
        const char *name;
        int sig;       // 0: the exit command
        bool orderly;  // the program catches it and leaves through its exit
    };
    const row rows[] = {{"exit command", 0, true},
                        {"SIGQUIT", SIGQUIT, false},
                        {"SIGTERM at the prompt", SIGTERM, true}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        plxtest::TempDir dir;
        child ch;
        ASSERT_TRUE(startpellux(ch, dir));
        ASSERT_TRUE(waitraw(ch)) << "pellux never put the terminal in raw mode";
        // Raw mode may come before the prompt, so the cases that need the program at its prompt
        // wait for it. SIGQUIT is sent as soon as the terminal is raw.
        if (r.orderly) {
            for (int i = 0; i < 100 && ch.shown.find("Pellux>") == std::string::npos; i++)
                ch.shown += drainmaster(ch.master, 50);
            ASSERT_NE(ch.shown.find("Pellux>"), std::string::npos) << ch.shown;
        }
        if (r.sig)
            kill(ch.pid, r.sig);
        else
            ASSERT_EQ(write(ch.master, "exit\r", 5), 5);
        int st = waitend(ch);
        // An orderly end means exit status 0, even for SIGTERM; otherwise the wait status must
        // name the signal itself. Both ways must leave the modes as they were before the start.
        if (r.orderly)
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        else
            EXPECT_TRUE(WIFSIGNALED(st) &&
                        WTERMSIG(st) == r.sig);  // re-raised with its default action
        termios after{};
        tcgetattr(ch.slave, &after);
        EXPECT_TRUE(sametermios(ch.before, after));
        close(ch.master);
        close(ch.slave);
    }
}
