// Connect mode: keys and what they send, the escape commands and the help
// box, rollback and its view, the status line, print screen, the printer,
// UTF-8 input that is malformed or random, and whole connections of the
// real program between a terminal and a line.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "parser/parser.h"
#include "protocol/settings.h"
#include "system/files.h"
#include "system/log.h"
#include "terminal/connect.h"
#include "terminal/rollback.h"
#include "tests/screenview.h"
#include "tests/vtharness.h"
#include "window/keyboard.h"

using namespace plx;
using namespace std::chrono_literals;

namespace {

int K(int code) { return keyevent(0, code); }

// The emulation with connect mode's key side: key events come from the
// keyboard buffer, the connection counts as running.
class Connect : public vttest::Emulation {
  protected:
    void SetUp() override {
        vttest::Emulation::SetUp();
        vttest::reset();
        while (buff_empty() >= 0) {}
        active = 1;
        twochartimes = 1;
        escape = 29;
        duplex = 0;
        cmask = 127;  // the default bytesize, 7
        tmcset = TC_CP437;
        line.drain(20, 200);
    }
    void TearDown() override {
        active = 0;
        vttest::Emulation::TearDown();
    }
    // Waits (bounded) until pred holds.
    template <class P> bool eventually(P pred, int ms = 3000) {
        for (int i = 0; i < ms / 10; i++) {
            if (pred()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return pred();
    }
    std::string status() {  // row 25
        std::string s;
        for (int c = 0; c < vtcols; c++) s += static_cast<char>(vttest::charat(vtrows, c));
        return s;
    }
};

// --- Keys ---

TEST_F(Connect, KeysSendTheirSequencesInEachMode) {
    struct row {
        const char *name;
        int16 ansi, cursorkey;
        int key;  // the event
        std::string sent;
    };
    const row rows[] = {
        {"Up, application cursor keys", 1, 1, K(VK_UP), "\x1bOA"},
        {"Left, normal cursor keys", 1, 0, K(VK_LEFT), "\x1b[D"},
        {"Down in VT52 mode", 0, 1, K(VK_DOWN),
         "\x1b"
         "B"},
        {"Right in VT52 mode", 0, 0, K(VK_RIGHT),
         "\x1b"
         "C"},
        {"F2 is PF1", 1, 1, K(VK_F1 + 1), "\x1bOP"},
        {"keypad / is PF2", 1, 1, K(SC_KPSLASH), "\x1bOQ"},
        {"keypad * is PF3", 1, 1, K(SC_KPSTAR), "\x1bOR"},
        {"keypad - is PF4", 1, 1, K(SC_KPMINUS), "\x1bOS"},
        {"PF1 in VT52 mode", 0, 1, K(VK_F1 + 1), "\x1bP"},
        {"keypad 7", 1, 1, K(SC_KP7), "\x1bOw"},
        {"keypad 0 and .", 1, 1, K(SC_KP0), "\x1bOp"},
        {"keypad .", 1, 1, K(SC_KPDOT), "\x1bOn"},
        {"keypad + is the keypad minus", 1, 1, K(SC_KPPLUS), "\x1bOm"},
        {"keypad Enter", 1, 1, K(VK_ENTER), "\x1bOM"},
        {"F3 is the keypad comma", 1, 1, K(VK_F1 + 2), "\x1bOl"},
        {"keypad 5 in VT52 mode", 0, 1, K(SC_KP5), "\x1b?u"},
        {"Backspace sends DEL", 1, 1, 8, "\x7f"},
        {"Delete sends DEL", 1, 1, K(VK_DELETE), "\x7f"},
        {"Shift+Tab sends BS", 1, 1, K(VK_BACKTAB), "\b"},
        {"a letter", 1, 1, 'q', "q"},
        {"a key the table lacks", 1, 1, K(VK_INSERT), ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        ansi = r.ansi;
        cursorkey = r.cursorkey;
        vt100read(r.key & 0xFF, r.key >> 8);
        EXPECT_EQ(line.drain(30, 300), r.sent);
    }
}

TEST_F(Connect, ReturnAndTypedCharacters) {
    linemode = 1;
    vt100read(13, 0);
    EXPECT_EQ(line.drain(30, 300), "\r\n");
    linemode = 0;
    vt100read(13, 0);
    EXPECT_EQ(line.drain(30, 300), "\r");

    // The user's terminal types UTF-8; a code page 437 host gets the cell's code.
    for (CHAR c : {0xC3, 0xA9}) vt100read(c, 0);        // é
    for (CHAR c : {0xE2, 0x82, 0xAC}) vt100read(c, 0);  // €: no such character there
    vt100read('z', 0);
    EXPECT_EQ(line.drain(30, 300), "\x82z");
    tmcset = TC_UTF8;
    for (CHAR c : {0xE2, 0x82, 0xAC}) vt100read(c, 0);
    EXPECT_EQ(line.drain(30, 300), "\xe2\x82\xac");

    // Half duplex: what is typed is shown, and logged.
    plxtest::TempDir d;
    ASSERT_EQ(zopeno(zf_seslog, d.file("s.log").c_str()), 1);
    seslog = 1;
    duplex = 1;
    tmcset = TC_CP437;
    vt100read('h', 0);
    vt100read('i', 0);
    vt100read(K(VK_UP) & 0xFF, K(VK_UP) >> 8);
    EXPECT_EQ(line.drain(30, 300), "hi\x1bOA");
    EXPECT_EQ(vttest::rowtext(0).substr(0, 2), "hi");
    zclose(zf_seslog);
    seslog = 0;
    EXPECT_EQ(plxtest::read_file(d.file("s.log")), "hi\x1bOA");
}

TEST_F(Connect, EscapeCommands) {
    doesc(29);  // the escape character itself goes out
    doesc('0');
    EXPECT_EQ(line.drain(30, 300), std::string("\x1d\0", 2));
    doesc(' ');
    doesc('x');  // a bell, and the connection stays
    EXPECT_EQ(active, 1);
    doesc('C');
    EXPECT_EQ(active, 0);
    active = 1;
    doesc(3);  // Ctrl-C
    EXPECT_EQ(active, 0);
    active = 1;
    doesc('h');  // hang up, then end
    EXPECT_EQ(active, 0);
    active = 1;
    const auto t0 = std::chrono::steady_clock::now();
    doesc('b');  // a BREAK lasts its second; the connection goes on
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms);
    EXPECT_EQ(active, 1);
}

TEST_F(Connect, TransmitFailureEndsTheConnection) {
    ttclos();  // nothing takes the characters now
    termessage[0] = '\0';
    sendchar('a');
    EXPECT_EQ(active, 0);
    EXPECT_STREQ(termessage, "Cannot transmit to serial port!\n");
}

TEST_F(Connect, HelpBoxShowsTheEscapeLetterAndTakesOneKey) {
    escape = 1;  // Ctrl-A
    vttest::feed("\x1b[5;1Hunder the box");
    int got = -1;
    std::thread t([&] { got = helpconnect(); });
    ASSERT_TRUE(eventually([] { return vttest::charat(7, 19) == 0xC9; }));
    // 41 wide and 10 high, in the middle, framed with double lines.
    EXPECT_EQ(vttest::rowtext(7),
              "                   ╔═════════════════════════════════════════╗                  ");
    EXPECT_EQ(vttest::rowtext(9).rfind("                   ║ Type :  ", 0), 0u);
    EXPECT_EQ(vttest::attrat(9, 19), 0x0F);  // the box stands out in bold
    EXPECT_EQ(vttest::rowtext(15),
              "                   ║   ^A    to send the escape character    ║                  ");
    EXPECT_EQ(vttest::rowtext(18),
              "                   ╚═════════════════════════════════════════╝                  ");
    EXPECT_EQ(status(), std::string(80, ' '));
    buff_insert('b');
    t.join();
    EXPECT_EQ(got, 'b');
    EXPECT_EQ(vttest::rowtext(4).substr(0, 14), "under the box ");  // the screen came back
    EXPECT_EQ(vttest::rowtext(7), std::string(80, ' '));
}

TEST_F(Connect, HomeHoldsTheKeyboardWithScrollLockOnTheStatusLine) {
    ipadl25();
    std::thread t([] { vt100read(0, VK_HOME); });
    ASSERT_TRUE(eventually([&] { return status().find("Scroll lock on") != std::string::npos; }));
    EXPECT_EQ(status().substr(0, 15), " Scroll lock on");
    EXPECT_EQ(status().substr(36, 10), "Exit: Home");
    EXPECT_EQ(status().substr(20, 9), "         ");  // no help text meanwhile
    buff_insert('a');                                // keys are dropped while held
    buff_insert(K(VK_UP));
    vttest::feed("shown");  // what the host sends is still shown
    EXPECT_EQ(vttest::rowtext(0).substr(0, 5), "shown");
    buff_insert(K(VK_HOME));
    t.join();
    EXPECT_EQ(line.drain(30, 300), "");
    EXPECT_EQ(status().substr(0, 12), "Pellux VT102");
}

TEST_F(Connect, TektronixModeOnATextTerminal) {
    plxtest::TempDir d;
    char oldcwd[4096];
    ASSERT_NE(getcwd(oldcwd, sizeof oldcwd), nullptr);
    ASSERT_EQ(chdir(d.path().c_str()), 0);
    copystr(ttname, "COM1");
    speed = 9600;
    // The status line says that the vectors are not drawn here.
    vttest::feed("\x1b\f\x1d ` @!`!@");  // a vector from (0, 0) to (32, 32)
    EXPECT_EQ(Term_mode, 1);
    std::string want(80, ' ');
    want.replace(0, 14, "Pellux TEK4014");
    want.replace(20, 9, "Help: ^]?");
    want.replace(36, 9, "Exit: ^]c");
    want.replace(50, 19, "Cannot draw vectors");
    EXPECT_EQ(status(), want);

    // Shift+Print Screen dumps the plot and writes the metafile.
    std::thread t([] {
        int a, b;
        scankey(a, b);
    });
    buff_insert(K(SC_SHIFTPRTSC));
    buff_insert('q');
    t.join();
    EXPECT_TRUE(plxtest::file_exists(d.file("pellux.svg")));
    EXPECT_NE(plxtest::read_file(d.file("pellux.svg")).find("<path d=\"M0 779 L32 747\"/>"),
              std::string::npos);
    EXPECT_NE(plxtest::read_file(d.file("HPGL.PLT")).find("PA;PD32,32\nPG;\n"), std::string::npos);

    vttest::feed("\x1b[?38l");
    EXPECT_EQ(Term_mode, 0);
    EXPECT_EQ(status().substr(0, 12), "Pellux VT102");
    EXPECT_EQ(status().substr(50, 4), "COM1");
    if (chdir(oldcwd) != 0) ADD_FAILURE() << "cannot go back to " << oldcwd;
}

// --- Status line ---

TEST_F(Connect, StatusLineNamesEmulationKeysLineAndSpeed) {
    copystr(ttname, "COM1");
    speed = 9600;
    ipadl25();
    std::string want(80, ' ');
    want.replace(0, 12, "Pellux VT102");
    want.replace(20, 9, "Help: ^]?");
    want.replace(36, 9, "Exit: ^]c");
    want.replace(50, 4, "COM1");
    want.replace(65, 9, "9600 baud");
    EXPECT_EQ(status(), want);
    EXPECT_EQ(vttest::attrat(vtrows, 0), 0x70);

    // A long line name is cut; nothing passes column 80.
    copystr(ttname, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    speed = 921600;
    ipadl25();
    EXPECT_EQ(status().substr(50), "/dev/serial/by-id/us0 baud    ");  // the name comes last

    // No speed (a pseudo-terminal): no "-1 baud".
    copystr(ttname, "/dev/pts/3");
    speed = -1;
    ipadl25();
    EXPECT_EQ(status().substr(50), std::string("/dev/pts/3") + std::string(20, ' '));
}

// --- Rollback ---

TEST_F(Connect, RollbackKeepsTheLinesThatLeaveTheTop) {
    const int before = paginginfo.pg_count;
    vttest::feed("\x1b[3;1Hthree\x1b[10;1Hten\x1b[2J");  // clearing keeps rows 1-10
    EXPECT_EQ(paginginfo.pg_count, before + 10);
    vttest::feed("\x1b[2J");  // an empty screen adds nothing
    EXPECT_EQ(paginginfo.pg_count, before + 10);
    vttest::feed("\x1b[2;24r\x1b[24;1H\n");  // a region below row 1 keeps nothing
    EXPECT_EQ(paginginfo.pg_count, before + 10);
    vttest::feed("\x1b[r\x1b[24;1H");
    for (int i = 1; i <= 200; i++) vttest::feed("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(paginginfo.pg_count, pg_slots);
    // 200 rows left the top: 23 blank ones, then lines 1-177.  The newest
    // 144 stay: lines 34-177.
    std::string newest;
    for (int c = 0; c < 9; c++)
        newest += static_cast<char>(paginginfo.pg_lines[paginginfo.pg_bottom * pg_linelen + 2 * c]);
    EXPECT_EQ(newest, "line 177 ");  // rows 2-24 show lines 178-200 and a blank row
    std::string oldest;
    for (int c = 0; c < 8; c++)
        oldest += static_cast<char>(paginginfo.pg_lines[paginginfo.pg_top * pg_linelen + 2 * c]);
    EXPECT_EQ(oldest, "line 34 ");
}

// With the window thread running, cleared pages are read without a wait and
// stored later: the lines still come out in the order they left the screen,
// also past the pages that can wait at once.
TEST_F(Connect, ClearedPagesAndTopLinesKeepTheirOrderThroughTheWindowThread) {
    vttest::feed("\x1b[2J");
    paginginfo.pg_count = paginginfo.pg_top = 0;
    paginginfo.pg_bottom = pg_slots - 1;
    ASSERT_EQ(PM_init("Pellux"), 0);
    for (int i = 0; i < 40; i++) {
        // A page with one used row, then a line leaving the top.
        vttest::feed("\x1b[HP" + std::to_string(i) + "\x1b[2J\x1b[HT" + std::to_string(i) +
                     "\x1b[24;1H\n");
    }
    {
        std::lock_guard lk(emulock());
        rollsettle();
    }
    killpm();
    ASSERT_EQ(paginginfo.pg_count, 80);
    auto line = [](int k) {  // k-th stored line, oldest first
        const CHAR *row = &paginginfo.pg_lines[((paginginfo.pg_top + k) % pg_slots) * pg_linelen];
        std::string t;
        for (int c = 0; c < 4 && row[2 * c] != ' '; c++) t += static_cast<char>(row[2 * c]);
        return t;
    };
    for (int i = 0; i < 40; i++) {
        EXPECT_EQ(line(2 * i), "P" + std::to_string(i));
        EXPECT_EQ(line(2 * i + 1), "T" + std::to_string(i));
    }
}

TEST_F(Connect, RollbackViewPagesBackAndForth) {
    // 30 lines into rollback: L31..L54 stay on the screen.
    vttest::feed("\x1b[2J");
    paginginfo.pg_count = paginginfo.pg_top = 0;  // empty, whatever ran before
    paginginfo.pg_bottom = pg_slots - 1;
    for (int i = 1; i <= 54; i++) vttest::feed("L" + std::to_string(i) + (i < 54 ? "\r\n" : ""));
    ASSERT_EQ(paginginfo.pg_count, 30);
    auto first = [](int r) {
        std::string t = vttest::rowtext(r);
        return t.substr(0, t.find(' '));
    };
    int ach = 0, bch = VK_PAGEDOWN;
    std::thread t([&] { screen_rollback(ach, bch); });
    ASSERT_TRUE(eventually([&] { return first(0) == "L7"; }));
    EXPECT_EQ(first(23), "L30");
    EXPECT_NE(status().find("PgUp : up"), std::string::npos);
    EXPECT_NE(status().find("PgDn : down"), std::string::npos);

    buff_insert(K(VK_PAGEDOWN));  // the remaining 6
    ASSERT_TRUE(eventually([&] { return first(0) == "L1"; }));
    EXPECT_EQ(first(23), "L24");
    buff_insert(K(VK_PAGEDOWN));  // nothing older: a bleep, the view stays
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(first(0), "L1");
    buff_insert(K(VK_PAGEUP));
    ASSERT_TRUE(eventually([&] { return first(0) == "L25"; }));
    EXPECT_EQ(first(5), "L30");
    EXPECT_EQ(first(6), "L31");  // the live screen's rows follow
    EXPECT_EQ(first(23), "L48");
    buff_insert(K(VK_PAGEUP));  // back to the live screen: the view ends
    t.join();
    EXPECT_EQ(ach, 0);
    EXPECT_EQ(bch, VK_PAGEUP);  // handled next as a key of its own: a bleep
    EXPECT_EQ(first(0), "L31");
    EXPECT_EQ(first(23), "L54");
    EXPECT_NE(status().find("Pellux VT102"), std::string::npos);

    // A letter ends the view at once, and comes back to be sent.
    ach = 0, bch = VK_PAGEDOWN;
    std::thread t2([&] { screen_rollback(ach, bch); });
    ASSERT_TRUE(eventually([&] { return first(0) == "L7"; }));
    buff_insert('x');
    t2.join();
    EXPECT_EQ(ach, 'x');
    EXPECT_EQ(first(0), "L31");
}

// --- Print screen and the printer ---

class Printing : public Connect {
  protected:
    plxtest::TempDir dir;
    std::string oldpath = std::getenv("PATH") ? std::getenv("PATH") : "";
    char oldcwd[4096] = "";
    void SetUp() override {
        Connect::SetUp();
        ASSERT_NE(getcwd(oldcwd, sizeof oldcwd), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        ::mkdir(dir.file("bin").c_str(), 0755);
        ::setenv("PATH", dir.file("bin").c_str(), 1);  // no lp unless a test puts one
    }
    void TearDown() override {
        ::setenv("PATH", oldpath.c_str(), 1);
        if (chdir(oldcwd) != 0) ADD_FAILURE() << "cannot go back to " << oldcwd;
        Connect::TearDown();
    }
    // An lp that keeps its arguments and its input.
    void fakelp() {
        const std::string lp = dir.file("bin/lp");
        plxtest::write_file(lp, "#!/bin/sh\necho \"$@\" > " + dir.file("lp.args") +
                                    "\n/bin/cat > " + dir.file("lp.in") + ".tmp && /bin/mv " +
                                    dir.file("lp.in") + ".tmp " + dir.file("lp.in") + "\n");
        ::chmod(lp.c_str(), 0755);
    }
};

TEST_F(Printing, PrintScreenWritesTheFileAndRunsLp) {
    fakelp();
    vttest::feed("\x1b[1;1Hhello\x1b[24;76Hworld\x1b[1mbold");
    ASSERT_EQ(print_screen(ulVideoBuffer), 0);
    const std::string s = plxtest::read_file(dir.file("screen"));
    ASSERT_EQ(s.size(), 1969u);
    EXPECT_EQ(s.substr(0, 82), "hello" + std::string(75, ' ') + "\r\n");
    EXPECT_EQ(s.substr(23 * 82, 82), std::string(75, ' ') + "world\r\n");
    EXPECT_EQ(s.back(), '\x1a');
    EXPECT_TRUE(eventually([&] { return plxtest::file_exists(dir.file("lp.in")); }));
    EXPECT_EQ(plxtest::read_file(dir.file("lp.args")), "-- screen\n");

    // A file that cannot be written: nothing printed.
    ::unlink(dir.file("screen").c_str());
    ::mkdir(dir.file("screen").c_str(), 0755);
    EXPECT_EQ(print_screen(ulVideoBuffer), -1);
}

TEST_F(Printing, PrinterControllerModeCopiesTheStreamToPrn) {
    vttest::feed("\x1b[5ix\r\n\x1b[6ihidden\x1b[7iy\x1b[4iz");
    // The sequence that starts printing is copied, the one that ends it is not.
    EXPECT_EQ(plxtest::read_file(dir.file("prn")), "\x1b[5ix\r\n\x1b[6ihidden\x1b[7iy");
    EXPECT_EQ(vttest::rowtext(0).substr(0, 1), "x");
    EXPECT_EQ(vttest::rowtext(1).substr(0, 3), "yz ");  // hidden while screen output was off
    // DEC graphics go to the printer as their cells.
    vttest::feed("\x1b[5i\x1b(0q\x1b(B\x1b[4i");
    EXPECT_EQ(plxtest::read_file(dir.file("prn")),
              "\x1b[5ix\r\n\x1b[6ihidden\x1b[7iy\x1b[5i\x1b(0\xc4\x1b(B");
}

TEST_F(Printing, PrinterThroughLpAndAPrinterThatCannotOpen) {
    fakelp();
    vttest::feed("\x1b[5ijob\x1b[4i");
    EXPECT_TRUE(eventually([&] { return plxtest::file_exists(dir.file("lp.in")); }));
    EXPECT_EQ(plxtest::read_file(dir.file("lp.in")), "\x1b[5ijob");
    EXPECT_EQ(plxtest::read_file(dir.file("lp.args")), "\n");  // the job is its input

    // Without lp, and "prn" no file that can be written: the mode stays
    // off, the status line says why, and nothing is written anywhere.
    ::unlink(dir.file("bin/lp").c_str());
    ::mkdir(dir.file("prn").c_str(), 0755);
    vttest::feed("\x1b[5ilost");
    EXPECT_EQ(printon, 0);
    EXPECT_NE(status().find("Printer: cannot open prn"), std::string::npos) << status();
    EXPECT_EQ(vttest::rowtext(0).substr(0, 7), "joblost");  // still shown
}

// --- Malformed and random input ---

TEST_F(Printing, RandomBytesNeverHoldUpTheEmulation) {
    // The noise asks for replies now and then: the host side takes them.
    std::atomic<bool> done{false};
    std::thread host([&] {
        while (!done) line.drain(10, 50);
    });
    std::mt19937 rng(12345);
    for (int16 mode : {TC_UTF8, TC_CP437}) {
        SCOPED_TRACE(mode == TC_UTF8 ? "UTF-8" : "code page 437");
        tmcset = mode;
        std::string junk(200000, '\0');
        for (char &c : junk) c = static_cast<char>(rng());
        const auto t0 = std::chrono::steady_clock::now();
        vttest::feed(junk);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
        EXPECT_GE(wherex, 1);
        EXPECT_LE(wherex, vtcols);
        EXPECT_GE(wherey, 1);
        EXPECT_LE(wherey, vtrows);
        // Still an emulation: a reset and text after the noise show as they should.
        vttest::reset();
        tmcset = mode;
        vttest::feed(mode == TC_UTF8 ? "ok \xc3\xa9" : "ok \x82");
        EXPECT_EQ(vttest::rowtext(0).substr(0, 5), "ok é");
    }
    done = true;
    host.join();
}

}  // namespace

// --- The real program between a terminal and a line ---

namespace {

// pellux on the slave side of a fresh, cooked pseudo-terminal (the user's
// terminal), its output gathered as it comes.
struct session {
    pid_t pid = -1;
    int master = -1, slave = -1;
    termios before{};
    std::string shown;
    std::size_t mark = 0;  // waitfor() looks from here on

    bool start(const plxtest::TempDir &dir, const std::vector<std::string> &args) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
        termios t{};
        tcgetattr(slave, &t);
        t.c_lflag |= ICANON | ECHO | ISIG;
        t.c_iflag |= ICRNL;
        t.c_oflag |= OPOST | ONLCR;
        tcsetattr(slave, TCSANOW, &t);
        winsize ws{25, 80, 0, 0};
        ioctl(slave, TIOCSWINSZ, &ws);
        tcgetattr(slave, &before);
        auto env = plxtest::clean_env(dir.path());
        std::vector<std::string> argv = {"pellux"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char *> av;
        for (auto &a : argv) av.push_back(a.data());
        av.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            // Holding the master itself, pellux would never see its terminal hang up.
            close(master);
            close(slave);
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            for (auto &[k, v] : env) v ? setenv(k.c_str(), v->c_str(), 1) : unsetenv(k.c_str());
            execv(PELLUX_BIN, av.data());
            _exit(127);
        }
        return pid > 0;
    }
    void pump(int ms) {
        char b[4096];
        while (harness::wait_readable(master, ms)) {
            ssize_t n = read(master, b, sizeof b);
            if (n <= 0) break;
            shown.append(b, static_cast<std::size_t>(n));
            ms = 20;
        }
    }
    // Until the output (from the mark on) holds pat; moves the mark past it.
    bool waitfor(const std::string &pat, int ms = 8000) {
        for (int i = 0; i < ms / 50; i++) {
            std::size_t at = shown.find(pat, mark);
            if (at != std::string::npos) {
                mark = at + pat.size();
                return true;
            }
            pump(50);
        }
        return false;
    }
    void type(const std::string &s) {
        ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    int end() {
        for (int i = 0; i < 200; i++) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return st;
            }
            pump(50);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        ADD_FAILURE() << "pellux did not end";
        return -1;
    }
    // A test that stops early leaves no pellux behind: its terminal hangs
    // up, and what outlives that for two seconds is killed.
    ~session() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        for (int i = 0; pid > 0 && i < 40; i++) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            usleep(50000);
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

bool sametermios(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// "run stty -a" at the prompt: the terminal's settings as stty sees them.
std::string sttyat(session &s) {
    s.type("run stty -a\r");
    if (!s.waitfor("speed")) return "";
    const std::size_t from = s.mark;
    if (!s.waitfor("Pellux>")) return "";
    return s.shown.substr(from, s.mark - from);
}

}  // namespace

TEST(ConnectProgram, TerminalScreenEscapeCAndTheTerminalRestored) {
    plxtest::TempDir dir;
    harness::PtyPair line;
    ASSERT_TRUE(line.ok());
    session s;
    ASSERT_TRUE(s.start(dir, {"-l", line.slave_path(), "-b", "9600"}));
    ASSERT_TRUE(s.waitfor("Pellux>")) << s.shown;
    const std::string sttybefore = sttyat(s);
    ASSERT_FALSE(sttybefore.empty()) << s.shown;

    s.type("connect\r");
    ASSERT_TRUE(s.waitfor("\x1b[?1049h")) << s.shown;  // into the alternate screen
    ASSERT_TRUE(s.waitfor("Pellux VT102")) << s.shown;
    const std::size_t connected = s.mark;
    line.write("hello \x1b[1mworld\x1b[0m\r\n\x1b[c");
    EXPECT_EQ(line.read(7, 3000), "\x1b[?6;2c");  // identified as a VT102
    ASSERT_TRUE(s.waitfor("world")) << s.shown;

    // What the user's terminal shows now, from what it was sent.
    s.pump(200);
    vttest::screenview view(25, 80);
    view.feed(s.shown);
    EXPECT_TRUE(view.alternate());
    EXPECT_EQ(view.text(0).substr(0, 12), "hello world ");
    EXPECT_TRUE(view.at(0, 6).bold);
    EXPECT_EQ(view.text(24).substr(0, 12), "Pellux VT102");
    EXPECT_TRUE(view.at(24, 0).reverse);
    EXPECT_EQ(view.title(), "DEC VT102 Emulation");
    EXPECT_EQ(view.row(), 1);
    EXPECT_EQ(view.col(), 0);

    // Keys: a letter, a cursor key, the escape character twice.
    s.type("q\x1b[A");
    EXPECT_EQ(line.read(4, 3000), "q\x1bOA");
    s.type("\x1d\x1d");
    EXPECT_EQ(line.read(1, 3000), "\x1d");
    // The host locks the keyboard: keys are dropped, the escape character
    // still works (escape, then x: a bell, and the connection goes on).
    // (A status request after each mode: its answer says the mode is in.)
    line.write("\x1b[2h\x1b[5n");
    EXPECT_EQ(line.read(4, 3000), "\x1b[0n");
    s.type("locked\x1dx");
    EXPECT_EQ(line.read(1, 500), "");
    line.write("\x1b[2l\x1b[5n");
    EXPECT_EQ(line.read(4, 3000), "\x1b[0n");
    s.type("k");
    EXPECT_EQ(line.read(1, 3000), "k");

    s.type("\x1d"
           "c");
    ASSERT_TRUE(s.waitfor("\x1b[?1049l")) << s.shown.substr(connected);
    ASSERT_TRUE(s.waitfor("Pellux>")) << s.shown.substr(connected);
    EXPECT_EQ(sttyat(s), sttybefore);
    s.type("exit\r");
    const int st = s.end();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    termios after{};
    tcgetattr(s.slave, &after);
    EXPECT_TRUE(sametermios(s.before, after));
}

TEST(ConnectProgram, UTF8ShowsTheGlyphsAndTheSessionLogKeepsTheBytes) {
    plxtest::TempDir dir;
    harness::PtyPair line;
    ASSERT_TRUE(line.ok());
    session s;
    ASSERT_TRUE(s.start(dir, {"-l", line.slave_path(), "-b", "9600"}));
    ASSERT_TRUE(s.waitfor("Pellux>")) << s.shown;
    s.type("set terminal character-set utf-8\rlog session\rconnect\r");
    ASSERT_TRUE(s.waitfor("Pellux VT102")) << s.shown;
    const std::string bytes =
        "gr\xc3\xbc\xc3\x9f \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 \xff\xc3(end";
    line.write(bytes);
    ASSERT_TRUE(s.waitfor("end")) << s.shown;
    s.pump(200);
    vttest::screenview view(25, 80);
    view.feed(s.shown);
    std::size_t fed = s.shown.size();
    EXPECT_EQ(view.text(0).rfind("grüß ┌─┐ ■■(end ", 0), 0u) << view.text(0);
    EXPECT_EQ(view.title(), "DEC VT102 Emulation");
    s.type("\x1d"
           "c");
    ASSERT_TRUE(s.waitfor("Pellux>")) << s.shown;
    view.feed(s.shown.substr(fed));
    EXPECT_EQ(view.title(), "Pellux Command Mode");  // the title comes back
    s.type("close session\rexit\r");
    s.end();
    EXPECT_EQ(plxtest::read_file(dir.file("session.log")), bytes);
}

TEST(ConnectProgram, TheLineGoingAwayEndsTheConnection) {
    plxtest::TempDir dir;
    auto line = std::make_unique<harness::PtyPair>();
    ASSERT_TRUE(line->ok());
    session s;
    ASSERT_TRUE(s.start(dir, {"-l", line->slave_path(), "-b", "9600"}));
    ASSERT_TRUE(s.waitfor("Pellux>")) << s.shown;
    s.type("connect\r");
    ASSERT_TRUE(s.waitfor("Pellux VT102")) << s.shown;
    line->close_slave();
    line->close_master();  // the far end hangs up
    ASSERT_TRUE(s.waitfor("\x1b[?1049l")) << s.shown;
    ASSERT_TRUE(s.waitfor("Connection closed")) << s.shown;
    ASSERT_TRUE(s.waitfor("Pellux>")) << s.shown;
    s.type("exit\r");
    s.end();
}

// A pseudo-terminal has no speed: CONNECT on one needs none, as a transfer does.
TEST(ConnectProgram, PtyLineNeedsNoSpeed) {
    plxtest::TempDir dir;
    harness::PtyPair line;
    ASSERT_TRUE(line.ok());
    session s;
    ASSERT_TRUE(s.start(dir, {"-l", line.slave_path()}));
    ASSERT_TRUE(s.waitfor("Pellux>")) << s.shown;
    s.type("connect\r");
    ASSERT_TRUE(s.waitfor("Pellux VT102")) << s.shown;
    line.write("no speed here");
    ASSERT_TRUE(s.waitfor("here")) << s.shown;
    s.type("\x1d"
           "c");
    ASSERT_TRUE(s.waitfor("Pellux>")) << s.shown;
    EXPECT_EQ(s.shown.find("set speed"), std::string::npos) << s.shown;
}

TEST(ConnectProgram, HelpBoxPrintScreenAndConnectFromTheCommandLine) {
    plxtest::TempDir dir;
    harness::PtyPair line;
    ASSERT_TRUE(line.ok());
    session s;
    ASSERT_TRUE(s.start(dir, {"-l", line.slave_path(), "-b", "9600", "-c"}));
    ASSERT_TRUE(s.waitfor("Pellux VT102")) << s.shown;  // -c connects at once
    line.write("on the screen");
    ASSERT_TRUE(s.waitfor("screen")) << s.shown;

    s.type("\x1d?");
    ASSERT_TRUE(s.waitfor("\xe2\x95\x94")) << s.shown;  // the frame, as box drawing
    ASSERT_TRUE(s.waitfor("^]    to send the escape character")) << s.shown;
    s.type("0");  // pressed in the box: a NUL to the host
    EXPECT_EQ(line.read(1, 3000), std::string(1, '\0'));

    s.type("\x1b[24~");  // F12: Print Screen
    for (int i = 0; i < 100 && !plxtest::file_exists(dir.file("screen")); i++) s.pump(20);
    const std::string text = plxtest::read_file(dir.file("screen"));
    ASSERT_EQ(text.size(), 1969u);
    EXPECT_EQ(text.substr(0, 13), "on the screen");

    s.type("\x1d"
           "C");
    const int st = s.end();  // -c with no action: connect, then exit
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    termios after{};
    tcgetattr(s.slave, &after);
    EXPECT_TRUE(sametermios(s.before, after));
}

namespace {

// The Tektronix picture is drawn inline after the host leaves graphic
// mode, when the user's terminal says it draws sixel images, and not
// otherwise.
TEST(ConnectProgram, TektronixPictureAsSixelWhereTheTerminalDrawsIt) {
    struct row {
        const char *reply;  // the terminal's device attributes
        bool sixel;
    };
    for (const row &r : {row{"\x1b[?62;4;22c", true}, row{"\x1b[?1;2c", false}}) {
        SCOPED_TRACE(r.reply);
        plxtest::TempDir dir;
        harness::PtyPair line;
        ASSERT_TRUE(line.ok());
        session s;
        ASSERT_TRUE(s.start(dir, {"-l", line.slave_path(), "-c"}));
        ASSERT_TRUE(s.waitfor("Pellux VT102")) << s.shown;
        // A diagonal across the screen, then back to the VT102.
        line.write(std::string("\x1b\f\x1d ` @") + "8k?_" + "\x1b[?38l");
        ASSERT_TRUE(s.waitfor("\x1b[c")) << s.shown;  // asked once, when there is a picture
        s.type(r.reply);
        if (r.sixel) {
            ASSERT_TRUE(s.waitfor("\x1b"
                                  "7\x1b[H\x1bPq\"1;1;"))
                << s.shown;
            EXPECT_TRUE(s.waitfor("\x1b\\\x1b"
                                  "8"));
        } else {
            s.pump(500);
            EXPECT_EQ(s.shown.find("\x1bPq"), std::string::npos);
        }
        EXPECT_EQ(line.drain(50, 300), "");  // the reply is no key for the host
        s.type("\x1d"
               "C");
        const int st = s.end();
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        EXPECT_EQ(s.shown.find("\x1b[c", s.shown.find("\x1b[c") + 1), std::string::npos);
    }
}

// Graphic input on a text terminal: the keys move the cross-hair and send
// its report, and the escape character still ends the connection.
TEST(ConnectProgram, GraphicInputFromTheKeys) {
    plxtest::TempDir dir;
    harness::PtyPair line;
    ASSERT_TRUE(line.ok());
    session s;
    ASSERT_TRUE(s.start(dir, {"-l", line.slave_path(), "-c"}));
    ASSERT_TRUE(s.waitfor("Pellux VT102")) << s.shown;
    line.write("\x1b\f\x1b\x1a");
    ASSERT_TRUE(s.waitfor("Graphic input")) << s.shown;  // the status line, which
    ASSERT_TRUE(s.waitfor("512,390")) << s.shown;        // the terminal gets in pieces
    s.type("\x1b[C");                                    // right
    s.type("a");
    EXPECT_EQ(line.read(6, 3000), "a0(,&\r");  // 520 = 16 * 32 + 8, 390 = 12 * 32 + 6
    s.type("\x1d"
           "C");
    const int st = s.end();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(line.drain(50, 300), "");  // the C closed the connection: no report of it
}

}  // namespace
