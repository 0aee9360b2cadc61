// The windowed front end under Qt's offscreen platform: the key mapping,
// marking and the clipboard, paste, the Edit menu, the dialogs against the
// settings, and the plot list drawn into an image.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "gui/dialogs.h"
#include "gui/graph.h"
#include "gui/gui.h"
#include "gui/hooks.h"
#include "gui/keys.h"
#include "gui/textwin.h"
#include "system/console.h"
#include "system/files.h"
#include "tests/cmdtest.h"
#include "window/keyboard.h"
#include "window/plot.h"

using namespace plx;

// The font library Qt loads keeps a cache it never frees.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

QApplication &app() {
    static int argc = 1;
    static char name[] = "test_gui";
    static char *argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}

std::vector<int> drain() {
    std::vector<int> v;
    for (int k; (k = buff_empty()) >= 0;) v.push_back(k);
    return v;
}

// Runs the event loop until pred holds, at most ms.
template <class F> bool pump(F pred, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred() && std::chrono::steady_clock::now() < end)
        app().processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

struct keyrow {
    const char *what;
    int key;
    unsigned mods;
    const char *text;
    std::vector<int> events;
};

}  // namespace

TEST(GuiKeys, QtKeysGiveTheWindowSystemsKeyEvents) {
    app();
    const unsigned S = Qt::ShiftModifier, C = Qt::ControlModifier, A = Qt::AltModifier,
                   K = Qt::KeypadModifier;
    const keyrow rows[] = {
        {"letter", Qt::Key_A, 0, "a", {'a'}},
        {"shifted letter", Qt::Key_A, S, "A", {'A'}},
        {"Ctrl+C", Qt::Key_C, C, "\x03", {3}},
        {"Alt+X", Qt::Key_X, A, "x", {keyevent(0, 0x2D | 0x80)}},
        {"Enter", Qt::Key_Return, 0, "\r", {13}},
        {"Backspace", Qt::Key_Backspace, 0, "\b", {8}},
        {"Tab", Qt::Key_Tab, 0, "\t", {9}},
        {"Shift+Tab", Qt::Key_Backtab, S, "", {keyevent(0, VK_BACKTAB)}},
        {"Escape", Qt::Key_Escape, 0, "\x1b", {27}},
        {"Up", Qt::Key_Up, 0, "", {keyevent(0, VK_UP)}},
        {"Page Down", Qt::Key_PageDown, 0, "", {keyevent(0, VK_PAGEDOWN)}},
        {"Home", Qt::Key_Home, 0, "", {keyevent(0, VK_HOME)}},
        {"Delete", Qt::Key_Delete, 0, "", {keyevent(0, VK_DELETE)}},
        {"F2", Qt::Key_F2, 0, "", {keyevent(0, VK_F1 + 1)}},
        {"F12 is Print Screen", Qt::Key_F12, 0, "", {keyevent(0, SC_PRTSC)}},
        {"Shift+Print", Qt::Key_Print, S, "", {keyevent(0, SC_SHIFTPRTSC)}},
        {"Ctrl+Pause is Break", Qt::Key_Pause, C, "", {keyevent(0, VK_BREAK)}},
        {"Shift alone", Qt::Key_Shift, S, "", {}},
        {"Num Lock alone", Qt::Key_NumLock, 0, "", {}},
        {"keypad 8, Num Lock on", Qt::Key_8, K, "8", {'8'}},
        {"keypad 8, Num Lock off", Qt::Key_Up, K, "", {keyevent(0, SC_KP8)}},
        {"keypad Enter", Qt::Key_Enter, K, "\r", {keyevent(0, VK_ENTER)}},
        {"e acute as UTF-8", Qt::Key_Eacute, 0, "\u00e9", {0xC3, 0xA9}},
    };
    for (const auto &r : rows) {
        const qtkeys k = qtkeyevents(r.key, r.mods, QString::fromUtf8(r.text));
        EXPECT_EQ(std::vector<int>(k.ev, k.ev + k.n), r.events) << r.what;
    }
    // Num Lock as the last keypad key showed it: off, then '-' is the keypad's.
    qtkeyevents(Qt::Key_Up, K, "");
    EXPECT_EQ(qtkeyevents(Qt::Key_Minus, K, "-").ev[0], keyevent(0, SC_KPMINUS));
    qtkeyevents(Qt::Key_8, K, "8");
    EXPECT_EQ(qtkeyevents(Qt::Key_Minus, K, "-").ev[0], '-');
}

// Rows 3-5 hold text; the rest is blank.
struct Marking : ::testing::Test {
    QApplication &a = app();  // before the widget
    textwin t;
    void SetUp() override {
        app();
        CHAR cells[2 * 80 * 25];
        for (int i = 0; i < 80 * 25; i++) cells[2 * i] = ' ', cells[2 * i + 1] = 0x07;
        auto put = [&](int row, const char *s) {
            for (int c = 0; s[c]; c++) cells[2 * (row * 80 + c)] = static_cast<CHAR>(s[c]);
        };
        put(3, "row three, with more text after column ten");
        put(4, "  row four");
        put(5, "row five is long");
        bool all[25];
        std::fill(std::begin(all), std::end(all), true);
        t.setcells(cells, all);
    }
};

TEST_F(Marking, CopyOfARegionOverRowsInReadingOrder) {
    const QString want = "ee, with more text after column ten\n  row four\nrow f";
    t.startmark(3, 7);
    t.domark(4, 20);
    t.domark(5, 4);
    t.endmark();
    ASSERT_EQ(t.marking(), 2);
    EXPECT_TRUE(t.marked(4, 79));
    EXPECT_FALSE(t.marked(5, 5));
    EXPECT_EQ(t.marktext(), want);
    // Backwards: the same cells, the same text.
    t.startmark(5, 4);
    t.domark(3, 7);
    t.endmark();
    EXPECT_EQ(t.marktext(), want);
    do_copy(&t, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), want);
    EXPECT_EQ(t.marking(), 0);
    EXPECT_FALSE(t.marked(4, 0));
}

TEST_F(Marking, AppendJoinsAndAClickMarksNothing) {
    QApplication::clipboard()->setText("old");
    t.startmark(4, 2);
    t.domark(4, 4);
    t.endmark();
    do_copy(&t, 2);
    t.startmark(5, 0);
    t.domark(5, 2);
    t.endmark();
    do_copy(&t, 2);
    EXPECT_EQ(QApplication::clipboard()->text(), "oldrowrow");
    t.startmark(3, 3);
    t.endmark();
    EXPECT_EQ(t.marking(), 0);
    EXPECT_TRUE(t.marktext().isEmpty());
    // A row of blanks keeps one.
    EXPECT_EQ(regiontext(t.cells(), 0, 0, 1, 2), " \n   ");
}

TEST(GuiPaste, LineEndsBecomeCarriageReturnsWithAPauseAfterEach) {
    app();
    drain();
    gui_paste("a\nb\r\nc");
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump([] { return gui_feedwaiting() == 0; }));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(drain(), (std::vector<int>{'a', 13, 'b', 13, 'c'}));
    EXPECT_GE(took, std::chrono::milliseconds(140));  // two CRs, 75 ms after each
}

TEST(GuiMenu, EditItemsFollowTheMarkAndTheClipboard) {
    app();
    mainwin w("Pellux");
    QApplication::clipboard()->clear();
    w.init_menu(IDM_EDIT);
    for (int id : {IDM_COPY, IDM_APPEND, IDM_COPYPASTE, IDM_PASTE})
        EXPECT_FALSE(w.action(id)->isEnabled()) << id;
    w.text->startmark(0, 0);
    w.text->domark(0, 5);
    w.text->endmark();
    QApplication::clipboard()->setText("x");
    w.init_menu(IDM_EDIT);
    for (int id : {IDM_COPY, IDM_APPEND, IDM_COPYPASTE, IDM_PASTE})
        EXPECT_TRUE(w.action(id)->isEnabled()) << id;
    // A drag still going on is no region.
    w.text->quitmark();
    w.text->startmark(0, 0);
    w.text->domark(0, 5);
    w.init_menu(IDM_EDIT);
    EXPECT_FALSE(w.action(IDM_COPY)->isEnabled());
}

// --- Dialogs, on settings of the test's own ---

namespace {

guiterm term;
guicoms coms, lastcoms;
bool portopens = true;
bool atprompt = true;
bool logopen[4];
std::string logname[4], lastpath;

constexpr guihooks fakehooks = {
    [](guiterm *t) { *t = term; },
    [](const guiterm &t) {
        term = t;
        return true;
    },
    [](guicoms *c) { *c = coms; },
    [](const guicoms &c) {
        lastcoms = c;
        if (portopens) coms = c;
        return portopens;
    },
    [] {
        return std::vector<guiport>{{"/dev/serial/by-id/usb-x", "/dev/ttyUSB0"},
                                    {"/dev/ttyS0", ""}};
    },
    [] {
        return std::vector<long>{9600, 115200};
    },
    [](int type, std::string *name) {
        *name = logname[type];
        return logopen[type];
    },
    [](int type, const std::string &path) {
        lastpath = path;
        logopen[type] = !path.empty();
        logname[type] = path;
        return logopen[type];
    },
    [] { return std::string("/home/u"); },
    [] { return atprompt; },
};

struct Dialogs : ::testing::Test {
    void SetUp() override {
        app();
        gui_sethooks(&fakehooks);
        term = guiterm{0, 0, 3};
        coms = guicoms{"/dev/ttyS0", 9600, 'e', 1, 0, 1, 0};
        portopens = true;
        for (int i = 0; i < 4; i++) logopen[i] = false, logname[i].clear();
    }
};

}  // namespace

TEST_F(Dialogs, TerminalShowsAndStoresTheSettings) {
    termdlg d;
    d.init();
    EXPECT_TRUE(d.vt100->isChecked());
    EXPECT_TRUE(d.bits7->isChecked());
    EXPECT_TRUE(d.tekfile->isChecked());
    d.tek4014->setChecked(true);
    d.bits8->setChecked(true);
    d.hpgl->setChecked(true);
    d.exitstep();
    EXPECT_EQ(term.tek, 1);
    EXPECT_EQ(term.bits8, 1);
    EXPECT_EQ(term.format, 1);
}

TEST_F(Dialogs, CommunicationsOpensThePortOrChangesNothing) {
    comsdlg d;
    d.init();
    EXPECT_EQ(d.port->count(), 2);
    EXPECT_EQ(d.port->currentData().toString(), "/dev/ttyS0");
    EXPECT_EQ(d.baud->currentText(), "9600");
    EXPECT_TRUE(d.even->isChecked());
    EXPECT_TRUE(d.xonxoff->isChecked());
    EXPECT_TRUE(d.idsr->isChecked());
    EXPECT_FALSE(d.odsr->isChecked());
    // The handshake toggles are independent.
    d.octs->setChecked(true);
    EXPECT_TRUE(d.idsr->isChecked());
    d.port->setCurrentIndex(0);
    d.baud->setEditText("2400");
    d.nopar->setChecked(true);
    d.noflow->setChecked(true);
    EXPECT_TRUE(d.exitstep());
    EXPECT_EQ(coms.port, "/dev/serial/by-id/usb-x");
    EXPECT_EQ(coms.speed, 2400);
    EXPECT_EQ(coms.parity, 0);
    EXPECT_EQ(coms.flow, 0);
    EXPECT_EQ(coms.octs, 1);
    // A port that will not open: nothing changes, the dialog says so.
    portopens = false;
    const guicoms before = coms;
    d.port->setEditText("/dev/ttyNONE");
    d.baud->setEditText("19200");
    EXPECT_FALSE(d.exitstep());
    EXPECT_EQ(lastcoms.port, "/dev/ttyNONE");
    EXPECT_EQ(coms.port, before.port);
    EXPECT_EQ(coms.speed, before.speed);
}

TEST_F(Dialogs, LogOpensBuiltPathsAndClosesAnOpenLog) {
    logdlg d(LOG_SESSION);
    d.init();
    EXPECT_EQ(d.openclose->text(), "Open");
    EXPECT_EQ(d.dir->text(), "/home/u");
    EXPECT_EQ(d.ext->text(), ".ses");
    d.dir->setText("/tmp/logs");
    d.name->setText("today");
    d.exitstep();
    EXPECT_EQ(lastpath, "/tmp/logs/today.ses");
    d.dir->setText("/");
    d.exitstep();
    EXPECT_EQ(lastpath, "/today.ses");
    // Open now: shown split, and the button closes it.
    logdlg o(LOG_SESSION);
    logname[LOG_SESSION] = "/var/tmp/x.log";
    o.init();
    EXPECT_EQ(o.openclose->text(), "Close");
    EXPECT_EQ(o.dir->text(), "/var/tmp/");
    EXPECT_EQ(o.name->text(), "x");
    EXPECT_EQ(o.ext->text(), ".log");
    o.exitstep();
    EXPECT_EQ(lastpath, "");
    EXPECT_FALSE(logopen[LOG_SESSION]);
    logdlg p(LOG_PACKET);
    p.init();
    EXPECT_EQ(p.windowTitle(), "Packet Log");
    EXPECT_EQ(p.ext->text(), ".pkt");
}

// --- Remote and Transfer items: the commands they type ---

TEST(GuiCommands, ItemsTypeTheirCommandWithTheNameWrittenToReadBack) {
    struct row {
        int id;
        const char *answer, *typed;
    };
    // clang-format off
    const row rows[] = {
        {IDM_NETWORK,  "telnet://h:2323",   "set line telnet://h:2323"},
        {IDM_RDIR,     "",                  "remote directory"},
        {IDM_RCD,      "",                  "remote cwd"},  // empty: as the command without a name
        {IDM_RCD,      "pub/src",           "remote cwd pub/src"},
        {IDM_RTYPE,    "read me.txt",       "remote type read me.txt"},
        {IDM_GET,      "*.c ;x #y? a\\b",   "get *.c \\{59}x \\{35}y\\{63} a\\\\b"},
        {IDM_SEND,     "/h/my file.txt",    "send /h/my\\ file.txt"},
        {IDM_TAKE,     "/h/caf\u00e9\tx",   "take /h/caf\\{195}\\{169}\\{9}x"},
        {IDM_TRANSMIT, "/h/a",              "transmit /h/a"},
        {IDM_COPY,     "x",                 ""},
    };
    // clang-format on
    for (const row &r : rows)
        EXPECT_EQ(menucommand(r.id, QString::fromUtf8(r.answer)), QByteArray(r.typed))
            << r.id << ' ' << r.answer;
}

TEST_F(Dialogs, ItemsAskAndTypeOnlyWhileTheCommandLoopWaitsForACommand) {
    mainwin w("Pellux");
    drain();
    int asked = 0;
    bool answers = true;
    w.ask = [&](int, QString *a) {
        asked++;
        *a = "pub";
        return answers;
    };
    auto boxes = [&] { return w.findChildren<QMessageBox *>().size(); };
    w.menu_routine(IDM_RCD);
    ASSERT_TRUE(pump([] { return gui_feedwaiting() == 0; }));
    std::vector<int> want{21};  // Ctrl-U first: the line typed so far goes
    for (char c : std::string("remote cwd pub\r")) want.push_back(c);
    EXPECT_EQ(drain(), want);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(boxes(), 0);
    // Cancelled: nothing typed.
    answers = false;
    w.menu_routine(IDM_SEND);
    EXPECT_EQ(gui_feedwaiting(), 0);
    EXPECT_TRUE(drain().empty());
    // Not at the prompt: not even asked, and a box says so.
    atprompt = false;
    answers = true;
    w.menu_routine(IDM_TRANSMIT);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(gui_feedwaiting(), 0);
    EXPECT_EQ(boxes(), 1);
    EXPECT_FALSE(gui_command(&w, "send x"));
    EXPECT_TRUE(drain().empty());
    atprompt = true;
}

// The typed text through the command parser: the names arrive whole.
namespace {

std::string keysleft;

struct Typed : plxtest::CmdTest {
    const condev *prev = nullptr;
    void SetUp() override {
        plxtest::CmdTest::SetUp();
        prev = &condevice();
        static condev d;
        d = *prev;
        d.keys = [] { return static_cast<int>(keysleft.size()); };
        d.getkey = [](int, bool (*)()) {
            if (keysleft.empty()) return -1;
            const int k = static_cast<unsigned char>(keysleft[0]);
            keysleft.erase(0, 1);
            return k;
        };
        coninstall(&d);
        zwinkbd = true;
    }
    void TearDown() override {
        zwinkbd = false;
        coninstall(prev);
        plxtest::CmdTest::TearDown();
    }
    int type(int id, const std::string &answer) {
        keysleft = "\x15" + menucommand(id, QString::fromStdString(answer)).toStdString() + "\r";
        return cmd("");
    }
};

}  // namespace

TEST_F(Typed, NamesReachTheCommandAsTheyAre) {
    const std::string file = dir.file("my file \u00e9 ;#\\1.txt");
    plxtest::write_file(file, "x\n");
    EXPECT_EQ(type(IDM_SEND, file), 0);
    EXPECT_EQ(sstate, 's');
    EXPECT_EQ(std::string(cmarg), file);
    EXPECT_TRUE(keysleft.empty());
    const std::string remote = "a b ;c #d? \\e \u00e9";
    EXPECT_EQ(type(IDM_GET, remote), 0);
    EXPECT_EQ(sstate, 'r');
    EXPECT_EQ(std::string(cmarg), remote);
}

// --- The picture ---

namespace {

QImage render(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    drawplot(p, img.size(), Qt::white, true);
    return img;
}
bool lit(const QImage &img, int x, int y) { return qGray(img.pixel(x, y)) > 128; }

void vector(int x0, int y0, int x1, int y1) {
    pc_save({PC_MOVE, {x0, y0}, {}, {}});
    pc_save({PC_DRAW, {x1, y1}, {}, {}});
}

}  // namespace

TEST(GuiPlot, TheListIsStretchedToTheWindowWithYUpwards) {
    app();
    pc_delete();
    vector(0, 0, 1023, 779);  // the diagonal, bottom left to top right
    for (auto [w, h] : {std::pair{200, 100}, std::pair{512, 390}}) {
        const QImage img = render(w, h);
        EXPECT_TRUE(lit(img, 0, h - 1)) << w;
        EXPECT_TRUE(lit(img, w - 1, 0)) << w;
        EXPECT_TRUE(lit(img, w / 2, h / 2) || lit(img, w / 2, h / 2 - 1)) << w;
        EXPECT_FALSE(lit(img, 0, 0)) << w;
        EXPECT_FALSE(lit(img, w - 1, h - 1)) << w;
    }
    pc_delete();
    EXPECT_FALSE(lit(render(200, 100), 0, 99));  // erased: nothing drawn
}

TEST(GuiPlot, LineTypesAreDashPatterns) {
    app();
    auto gaps = [](int type) {
        pc_delete();
        pc_save({PC_LINETYPE, {type, 0}, {}, {}});
        vector(0, 390, 1023, 390);
        const QImage img = render(1024, 780);
        int dark = 0;
        for (int x = 0; x < 1000; x++) dark += !lit(img, x, 389) && !lit(img, x, 390);
        return dark;
    };
    EXPECT_EQ(gaps(LT_SOLID), 0);
    const int dot = gaps(LT_DOT), dash = gaps(LT_LONGDASH);
    EXPECT_GT(dot, 500);  // on 2, off 6
    EXPECT_GT(dash, 150);
    EXPECT_LT(dash, 400);  // on 32, off 12
    pc_delete();
}

// --- The program ---

// EXIT ends pellux-gui through the orderly exit: the window goes, and the
// window's thread with it, before the process ends.
TEST(GuiProgram, ExitClosesTheWindowAndEndsAtOnce) {
    plxtest::TempDir d;
    plxtest::write_file(d.file("init"), "exit\n");
    plxtest::RunOptions o = plxtest::in_dir(d);
    o.program = PELLUX_GUI_BIN;
    o.args = {"-y", d.file("init")};
    o.env = {{"QT_QPA_PLATFORM", "offscreen"}};
    o.timeout_ms = 30000;
    const auto t0 = std::chrono::steady_clock::now();
    const plxtest::RunResult r = plxtest::run_program(o);
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("from another thread"), std::string::npos) << r.err;
    // Left to itself the window's thread is given up after 5 s.
    EXPECT_LT(took, std::chrono::seconds(5));
}
