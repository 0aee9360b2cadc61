// The Qt front end: the GUI thread, the main window, the shared frame and
// the keyboard feed.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>

#include "gui/graph.h"
#include "gui/gui.h"
#include "gui/keys.h"
#include "gui/textwin.h"
#include "system/files.h"
#include "window/keyboard.h"
#include "window/plot.h"
#include "window/window.h"

namespace plx {

std::atomic<bool> gui_connected{false};

namespace {

// --- Keyboard feed ---

struct feeditem {
    int ev, pause;
};
std::deque<feeditem> feedq;
QTimer *feedtimer = nullptr;  // on the GUI thread, made at its first use
std::chrono::steady_clock::time_point fullsince{};
bool fullwait = false;

void feednext() {
    while (!feedq.empty()) {
        if (buff_count() >= keybuffer_size) {
            const auto now = std::chrono::steady_clock::now();
            if (!fullwait) fullwait = true, fullsince = now;
            if (now - fullsince >= std::chrono::milliseconds(kbd_fullwait_ms)) {
                fullwait = false;
                feedq.pop_front();
                gui_message(nullptr, "Error!!", "Keyboard buffer not being emptied!");
                continue;
            }
            feedtimer->start(20);
            return;
        }
        fullwait = false;
        const feeditem f = feedq.front();
        feedq.pop_front();
        buff_insert(f.ev);  // room was checked: no wait
        if (f.pause > 0) {
            feedtimer->start(f.pause);
            return;
        }
    }
}

void keypress(QKeyEvent *e) {
    if (e->key() == Qt::Key_F1 && !(e->modifiers() & ~Qt::KeypadModifier)) {
        pm_msg("Help", "Try typing ? at the command line prompt.\n");
        return;
    }
    const qtkeys k =
        qtkeyevents(e->key(), static_cast<unsigned>(e->modifiers().toInt()), e->text());
    for (int i = 0; i < k.n; i++) gui_feed(k.ev[i]);
}

// --- The front end ---

mainwin *win = nullptr;  // on the GUI thread, from start until stop

class qtfe final : public frontend {
  public:
    bool start(const char *title) override {
        const char *plat = std::getenv("QT_QPA_PLATFORM");
        if ((!plat || !*plat) && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
            std::fprintf(stderr,
                         "pellux-gui: no display to open a window on (DISPLAY is not set)\n");
            return false;
        }
        title_ = title ? title : "";
        zwinkbd = true;
        gui_plotsink();
        std::unique_lock lk(mx_);
        state_ = 0;
        thread_ = std::thread([this] { guimain(); });
        if (!cv_.wait_for(lk, std::chrono::seconds(30), [&] { return state_ != 0; })) {
            std::fprintf(stderr, "pellux-gui: the window did not come up\n");
            return false;  // the GUI thread is left to itself
        }
        return state_ > 0;
    }

    void stop() override {
        std::unique_lock lk(mx_);
        if (state_ <= 0) return;
        // Not quit(): that first asks the windows to close, and the main
        // window answers a close by starting the orderly exit, which is
        // what is running now.
        QMetaObject::invokeMethod(
            app_, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        if (cv_.wait_for(lk, std::chrono::seconds(5), [&] { return state_ == 2; })) {
            lk.unlock();
            thread_.join();
        } else {
            thread_.detach();
        }
        state_ = 0;
    }

    void rows(int top, int bottom) override {
        std::lock_guard lk(mx_);
        top = std::max(top, 0);
        bottom = std::min(bottom, scrheight - 1);
        for (int r = top; r <= bottom; r++) {
            std::memcpy(&frame_[2 * r * scrwidth], &ulVideoBuffer[2 * r * scrwidth], 2 * scrwidth);
            changed_[r] = true;
        }
        output_ = true;
    }

    void teletype(const tty_text &t) override {
        rows(t.top, t.bottom);
        // The text moved the cursor.
        int row = t.row, col = t.col;
        ttywalk(t.s, t.n, row, col, [](ttymove, CHAR, int, int, int) {});
        std::lock_guard lk(mx_);
        crow_ = row, ccol_ = col;
    }

    void cursor(int row, int col, bool visible) override {
        {
            std::lock_guard lk(mx_);
            crow_ = row, ccol_ = col, cvis_ = visible;
        }
        kick();
    }

    void frame() override { kick(); }

    void beep(int, int ms) override {
        if (ms >= 50) onwin([] { QApplication::beep(); });
    }

    void title(const char *text) override {
        const QString t = QString::fromLatin1(text);
        onwin([t] { win->textframe->setWindowTitle(t); });
    }

    void message(const char *title, const char *text) override {
        QString t = QString::fromLatin1(title), m = QString::fromLatin1(text);
        while (m.endsWith('\n')) m.chop(1);
        onwin([t, m] { gui_message(win, t, m); });
    }

    void lend(bool) override {}  // no terminal of the user's to lend
    bool suspend() override { return false; }
    void resume() override {}
    int blink_ms() override { return 500; }
    void connectmode(bool on) override { gui_connected = on; }

    // Runs f on the GUI thread while the window is up.
    template <class F> void onwin(F f) {
        std::lock_guard lk(mx_);
        if (state_ == 1)
            QMetaObject::invokeMethod(
                app_,
                [f] {
                    if (win) f();
                },
                Qt::QueuedConnection);
    }

  private:
    std::mutex mx_;
    std::condition_variable cv_;
    int state_ = 0;  // 0 not running, 1 running, 2 ended, -1 could not start
    std::thread thread_;
    std::string title_;
    QApplication *app_ = nullptr;
    CHAR frame_[2 * scrwidth * scrheight] = {};
    bool changed_[scrheight] = {};
    bool output_ = false;
    int crow_ = 0, ccol_ = 0;
    bool cvis_ = true;
    std::atomic<bool> posted_{false};

    void kick() {
        if (posted_.exchange(true)) return;
        onwin([this] { pull(); });
    }

    // On the GUI thread: what changed since the last frame.
    void pull() {
        posted_ = false;
        CHAR cells[sizeof frame_];
        bool changed[scrheight];
        bool output;
        int r, c;
        bool v;
        {
            std::lock_guard lk(mx_);
            std::memcpy(cells, frame_, sizeof cells);
            std::memcpy(changed, changed_, sizeof changed);
            std::fill(std::begin(changed_), std::end(changed_), false);
            output = output_;
            output_ = false;
            r = crow_, c = ccol_, v = cvis_;
        }
        // Output ends any marking, so it never shows over new text.
        if (output) win->text->quitmark();
        win->text->setcells(cells, changed);
        win->text->setcursor(r, c, v);
    }

    void guimain() {
        static int argc = 1;
        static char name[] = "pellux-gui";
        static char *argv[] = {name, nullptr};
        QApplication app(argc, argv);
        QApplication::setApplicationName("pellux-gui");
        mainwin w(QString::fromLatin1(title_.c_str()));
        w.text->onkey = keypress;
        w.show();
        w.text->setFocus();
        {
            std::lock_guard lk(mx_);
            std::memcpy(frame_, ulVideoBuffer, sizeof frame_);
            std::fill(std::begin(changed_), std::end(changed_), true);
            win = &w;
            app_ = &app;
            state_ = 1;
            cv_.notify_all();
        }
        pull();
        app.exec();
        std::lock_guard lk(mx_);
        win = nullptr;
        delete feedtimer;
        feedtimer = nullptr;
        feedq.clear();
        state_ = 2;
        cv_.notify_all();
    }
};

qtfe *thefe = nullptr;

// Drawing commands come on the line reader's thread: kept, then the
// graphics window repaints from the list, once for a burst.
class qtsink final : public plot_sink {
  public:
    void plot(plot_command cmd) override {
        plot_sink::plot(std::move(cmd));
        if (posted_.exchange(true)) return;
        thefe->onwin([this] {
            posted_ = false;
            win->graph->viewport()->update();
        });
    }
    void ginmode(bool on) override {
        plot_sink::ginmode(on);
        // The text window steps aside while the cross-hair is up.
        thefe->onwin([on] {
            win->textframe->setVisible(!on);
            win->graph->viewport()->setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
            if (on)
                win->graph->setFocus();
            else
                win->text->setFocus();
        });
    }
    bool draws() override { return true; }

  private:
    std::atomic<bool> posted_{false};
};

// A GIN report for key character c at a point of the graphics area, one
// character every 200 ms.
void ginreport(QPoint at, int c) {
    if (!gin_mode) return;
    const QSize sz = win->graph->viewport()->size();
    const plot_point p = plot_unscale(at.x(), sz.height() - 1 - at.y(), sz.width(), sz.height());
    char buf[8];
    Tek_ginencode(p.x, p.y, c, gin_terminator, buf);
    for (int i = 0; buf[i]; i++) gui_feed(static_cast<CHAR>(buf[i]), 200);
}

}  // namespace

frontend &qtfront() {
    static qtfe *f = thefe =
        new qtfe;  // never destroyed: the window thread may outlive static destructors
    return *f;
}

void gui_plotsink() {
    static qtsink *s = new qtsink;
    PM_setplotsink(s);
}

void gui_feed(int ev, int pausems) {
    if (!feedtimer) {
        feedtimer = new QTimer;
        feedtimer->setSingleShot(true);
        QObject::connect(feedtimer, &QTimer::timeout, [] { feednext(); });
    }
    feedq.push_back({ev, pausems});
    if (!feedtimer->isActive()) feednext();
}

int gui_feedwaiting() { return static_cast<int>(feedq.size()); }

void gui_paste(const QString &text) {
    char32_t prev = 0;
    for (char32_t u : text.toUcs4()) {
        if (u == '\n' && prev == '\r') {
            prev = u;
            continue;
        }
        const char32_t c = u == '\n' ? U'\r' : u;
        const qtkeys k = qtkeyevents(0, 0, QString::fromUcs4(&c, 1));
        for (int i = 0; i < k.n; i++) gui_feed(k.ev[i], i == k.n - 1 && c == '\r' ? 75 : 0);
        prev = u;
    }
}

void do_copy(textwin *t, int mode) {
    if (t->marking() == 2 && mode != 0) {
        QClipboard *cb = QApplication::clipboard();
        const QString old = mode == 2 ? cb->text() : QString();
        cb->setText(old + t->marktext());
    }
    t->quitmark();
}

void do_paste() {
    const QString s = QApplication::clipboard()->text();
    if (!s.isEmpty()) gui_paste(s);
}

void gui_message(QWidget *over, const QString &title, const QString &text) {
    auto *b =
        new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, over ? over : win);
    b->setAttribute(Qt::WA_DeleteOnClose);
    b->open();
}

// --- Windows ---

graphwin::graphwin(QWidget *parent) : QMdiArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void graphwin::paintEvent(QPaintEvent *) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), pccolour(defaultattribute >> 4 & 7));
    drawplot(p, viewport()->size(), pccolour(defaultattribute & 15), !window()->isMinimized());
}

void graphwin::keyPressEvent(QKeyEvent *e) {
    if (!gin_mode || e->text().isEmpty()) return;
    ginreport(viewport()->mapFromGlobal(QCursor::pos()), e->text().at(0).toLatin1());
}

void graphwin::mousePressEvent(QMouseEvent *e) {
    if (!gin_mode) return QMdiArea::mousePressEvent(e);
    const int c = e->button() == Qt::LeftButton     ? mouse_but1
                  : e->button() == Qt::MiddleButton ? mouse_but2
                  : e->button() == Qt::RightButton  ? mouse_but3
                                                    : 0;
    if (c) ginreport(viewport()->mapFrom(this, e->position().toPoint()), c);
}

void graphwin::resizeEvent(QResizeEvent *e) {
    // A text window that filled the area goes on filling it.
    const bool filled = textframe && !textframe->isMinimized() &&
                        textframe->geometry() == QRect(QPoint(0, 0), e->oldSize());
    QMdiArea::resizeEvent(e);
    if (filled) textframe->setGeometry(QRect(QPoint(0, 0), viewport()->size()));
}

mainwin::mainwin(const QString &title) {
    setWindowTitle(title);
    graph = new graphwin(this);
    setCentralWidget(graph);
    text = new textwin;
    textframe = graph->addSubWindow(text, Qt::SubWindow | Qt::CustomizeWindowHint |
                                              Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
    textframe->setWindowTitle("Pellux Command Mode");
    graph->textframe = textframe;
    buildmenus();
    // The text window fills the area at first.
    const QSize inner = text->sizeHint();
    textframe->resize(textframe->sizeHint().expandedTo(inner));
    textframe->move(0, 0);
    resize(textframe->size() + QSize(0, menuBar()->sizeHint().height()));
    textframe->show();
}

void mainwin::closeEvent(QCloseEvent *e) {
    // The program ends as a stop signal ends it: in order, on the main thread.
    e->ignore();
    ::kill(::getpid(), SIGTERM);
}

}  // namespace plx
