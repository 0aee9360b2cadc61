// The terminal front end: the user's terminal as the text window.
//
// Output has three modes.  Plain (output not a terminal): teletype text as
// it comes, CR LF folded to LF, no screen control.  Stream (a terminal, at
// first): teletype text mirrored so the terminal's columns match the
// presentation space, and the terminal scrolls by itself.  Screen (from the
// first addressed write or cursor move on): the terminal's rows 1-25 are the
// presentation space, repainted row by row, with a scrolling region of 25
// rows so teletype output scrolls the same rows.
//
// Input: when standard input is a terminal, a key-reader thread holds it in
// raw mode and decodes what it reads into the keyboard buffer.  Every way
// out (stop, a fatal signal, exit) puts the terminal back as it was.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "system/exit.h"
#include "window/cp437.h"
#include "window/frontend.h"
#include "window/keyboard.h"
#include "window/plot.h"
#include "window/sixel.h"
#include "window/window.h"

namespace plx {

namespace {

void putglyph(std::string &o, CHAR c) {
    char b[4];
    o.append(b, static_cast<std::size_t>(utf8of(cp437glyph(c), b)));
}

// PC colour numbers to ANSI ones.
constexpr int pc2ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The normal and inverse default colours use the terminal's own, so a light
// terminal stays light; everything else is explicit, intensity as the
// bright foreground of the terminal's 16 colours.
void putsgr(std::string &o, CHAR a) {
    const int fg = a & 7, bg = a >> 4 & 7;
    const bool hi = a & 0x08;
    char b[40];
    if (fg == 7 && bg == 0)
        std::snprintf(b, sizeof b, "\x1b[0%s", hi ? ";1" : "");
    else if (fg == 0 && bg == 7)
        std::snprintf(b, sizeof b, "\x1b[0;7%s", hi ? ";1" : "");
    else
        std::snprintf(b, sizeof b, "\x1b[0;%d;%d", (hi ? 90 : 30) + pc2ansi[fg], 40 + pc2ansi[bg]);
    o += b;
    if (a & 0x80) o += ";5";
    o += 'm';
}

void writeall(int fd, const char *p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;  // the output went away; nothing can be shown
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// What a fatal signal or exit needs to put the terminal back; plain data so
// the handler stays async-signal-safe.
struct restoreinfo {
    int infd = -1;
    termios orig{};
    volatile sig_atomic_t raw = 0;
    int outfd = -1;
    volatile sig_atomic_t screen = 0;
    volatile sig_atomic_t dirty = 0;  // attributes or cursor visibility changed
    volatile sig_atomic_t conn = 0;   // connect mode: the alternate screen is up
    const void *owner = nullptr;
};
restoreinfo rst;

constexpr const char screenreset[] = "\x1b[r\x1b[25;1H\r\n";
constexpr const char attrreset[] = "\x1b[0m\x1b[?25h";
// Connect mode: the alternate screen (the user's own screen is kept),
// the application keypad (so the keypad keys come as keys), no
// wrapping (the last cell of the last row must not scroll), the whole
// screen scrolling, cleared.
constexpr const char connenter[] = "\x1b[?1049h\x1b=\x1b[?7l\x1b[r\x1b[0m\x1b[H\x1b[2J";
constexpr const char connleave[] = "\x1b[0m\x1b[?7h\x1b>\x1b[?1049l\x1b[?25h";

// The terminal changed size (SIGWINCH); wakes the key reader through winchfd.
volatile sig_atomic_t winched = 0;
volatile int winchfd = -1;

extern "C" void onwinch(int) {
    const int e = errno;
    winched = 1;
    const char c = 2;
    if (winchfd >= 0 && ::write(winchfd, &c, 1) < 0) {}  // full: a wake is pending anyway
    errno = e;
}

void restore_now() {
    if (rst.raw) {
        tcsetattr(rst.infd, TCSANOW, &rst.orig);
        rst.raw = 0;
    }
    if (rst.outfd >= 0) {
        // Nothing to be done here if the terminal takes nothing.
        if (rst.conn && ::write(rst.outfd, connleave, sizeof connleave - 1) < 0) {}
        rst.conn = 0;
        if (rst.screen && ::write(rst.outfd, screenreset, sizeof screenreset - 1) < 0) {}
        if (rst.dirty && ::write(rst.outfd, attrreset, sizeof attrreset - 1) < 0) {}
        rst.screen = 0;
        rst.dirty = 0;
    }
}

constexpr int fatalsigs[] = {SIGHUP, SIGINT, SIGQUIT, SIGILL,  SIGABRT,
                             SIGBUS, SIGFPE, SIGSEGV, SIGPIPE, SIGTERM};
struct sigaction oldacts[sizeof fatalsigs / sizeof fatalsigs[0]];
bool installed[sizeof fatalsigs / sizeof fatalsigs[0]];

extern "C" void fatalsig(int sig, siginfo_t *si, void *) {
    restore_now();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // A fault the kernel raised comes back by itself on return; any other
    // signal is raised again, to act once the handler returns.
    const bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
    if (!fault || !si || si->si_code <= 0) raise(sig);
}

void install_handlers() {
    for (std::size_t i = 0; i < std::size(fatalsigs); i++) {
        struct sigaction cur {};
        installed[i] = false;
        if (sigaction(fatalsigs[i], nullptr, &cur) != 0) continue;
        // Signals someone else handles or ignores (nohup, a sanitizer) stay theirs.
        if ((cur.sa_flags & SA_SIGINFO) || cur.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_sigaction = fatalsig;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        if (sigaction(fatalsigs[i], &sa, &oldacts[i]) == 0) installed[i] = true;
    }
}

void remove_handlers() {
    for (std::size_t i = 0; i < std::size(fatalsigs); i++)
        if (installed[i]) sigaction(fatalsigs[i], &oldacts[i], nullptr), installed[i] = false;
}

class termfe;
termfe *deflt = nullptr;
void atexit_restore();

// The emulation asked for its picture (PM_plotshow): the next frame shows
// it, on a terminal that draws sixel images.
std::atomic<bool> sixelwanted{false};
void wantsixel() {
    sixelwanted = true;
    PM_refresh();
}

class termfe final : public frontend {
  public:
    termfe(int in, int out) : in_(in), out_(out) { mode_ = isatty(out_) ? stream : plain; }
    ~termfe() override {
        if (started_) stop();
    }

    bool start(const char *) override {
        // A program started in the background (pellux -s file &) leaves the
        // terminal's modes and keys to the foreground job: touching them
        // would stop it (SIGTTOU) until it is brought back.
        // (A terminal that is not our controlling one has no foreground job.)
        const pid_t fg = isatty(in_) ? tcgetpgrp(in_) : -1;
        intty_ = isatty(in_) && !(fg > 0 && fg != getpgrp());
        mode_ = isatty(out_) ? stream : plain;
        sgrattr_ = -1;
        cvis_ = true;
        if (intty_ && tcgetattr(in_, &orig_) == 0) {
            termios raw = orig_;
            raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR |
                                                  IGNCR | ICRNL | IXON | IXOFF);
            raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            raw_ = raw;
            // Output processing stays as the user had it: other writers to
            // the terminal (stderr) keep their line ends.
            rst.infd = in_;
            rst.orig = orig_;
            rst.owner = this;
            rst.outfd = mode_ == plain ? -1 : out_;
            install_handlers();
            static bool registered = false;
            if (!registered) registered = std::atexit(atexit_restore) == 0;
            if (tcsetattr(in_, TCSANOW, &raw_) == 0) rst.raw = 1;
            startreader();
        } else {
            intty_ = false;
            if (mode_ != plain) {
                rst.owner = this;
                rst.outfd = out_;
                rst.infd = -1;
            }
        }
        if (mode_ != plain) emit("\x1b[22;2t");  // keep the user's window title for the way out
        if (intty_ && mode_ != plain) PM_setplotshow(wantsixel);
        started_ = true;
        return true;
    }

    void stop() override {
        if (intty_ && mode_ != plain) PM_setplotshow(nullptr);
        if (conn_) connectmode(false);
        stopreader();
        std::string o;
        if (heldcr_) o += '\r', heldcr_ = false;
        if (mode_ == screen) o += screenreset;
        if (mode_ != plain) o += attrreset, o += "\x1b[23;2t";
        emit(o);
        if (mode_ == screen) mode_ = stream;
        if (rst.owner == this) {
            if (rst.raw) tcsetattr(in_, TCSADRAIN, &orig_);
            rst.raw = 0;
            rst.screen = 0;
            rst.dirty = 0;
            rst.owner = nullptr;
            rst.outfd = -1;
            remove_handlers();
        }
        started_ = false;
    }

    void rows(int top, int bottom) override {
        if (mode_ == plain) return;
        if (conn_) {
            for (int r = std::max(top, 0); r <= bottom && r < scrheight; r++) dirty_[r] = true;
            return;
        }
        std::string o;
        if (mode_ == stream) {
            enterscreen(o);
        } else {
            for (int r = top; r <= bottom && r < scrheight; r++) paintrow(o, r);
        }
        place(o);
        emit(o);
    }

    void teletype(const tty_text &t) override {
        if (mode_ == plain) {
            plaintext(t.s, t.n);
            return;
        }
        if (conn_) {
            rows(t.top, t.bottom);
            crow_ = currentrow(t), ccol_ = currentcol(t);
            return;
        }
        std::string o;
        setsgr(o, defaultattribute);
        int row = t.row, col = t.col;
        ttywalk(t.s, t.n, row, col, [&](ttymove m, CHAR c, int, int, int n) {
            switch (m) {
            case ttymove::glyph: putglyph(o, c); break;
            case ttymove::back: o += '\b'; break;
            case ttymove::backup: o += "\x1b[A\x1b[80G"; break;
            case ttymove::tab: o.append(static_cast<std::size_t>(n), ' '); break;
            case ttymove::newline:
            case ttymove::wrap: o += "\r\n"; break;  // explicit, so any terminal width wraps at 80
            case ttymove::cr: o += '\r'; break;
            case ttymove::bell:    // the window layer beeps
            case ttymove::scroll:  // the terminal scrolls on the line end
                break;
            }
        });
        crow_ = row, ccol_ = col;
        emit(o);
    }

    void cursor(int row, int col, bool visible) override {
        if (mode_ == plain) return;
        if (conn_) {
            crow_ = row, ccol_ = col;
            cvis_ = visible;
            cmoved_ = true;
            return;
        }
        std::string o;
        if (mode_ == stream && (row != crow_ || col != ccol_)) {
            crow_ = row, ccol_ = col;
            enterscreen(o);
        }
        crow_ = row, ccol_ = col;
        cvis_ = visible;
        place(o);
        emit(o);
    }

    void beep(int, int ms) override {
        // A click shorter than this is no bell a terminal can sound.
        if (mode_ != plain && ms >= 50) emit("\a");
    }

    void connectmode(bool on) override {
        if (on == conn_ || mode_ == plain) return;
        if (on) {
            premode_ = mode_;
            conn_ = true;
            rst.conn = 1;
            rst.dirty = 1;
            sgrattr_ = -1;
            std::fill(std::begin(dirty_), std::end(dirty_), true);
            shownok_ = false;
            winched = 0;
            struct sigaction sa {};
            sa.sa_handler = onwinch;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            winchfd = wake_[1];
            havewinch_ = sigaction(SIGWINCH, &sa, &oldwinch_) == 0;
            emit(connenter);
            return;
        }
        if (havewinch_) sigaction(SIGWINCH, &oldwinch_, nullptr);
        havewinch_ = false;
        winchfd = -1;
        conn_ = false;
        rst.conn = 0;
        std::string o = connleave;
        sgrattr_ = -1;
        mode_ = premode_;
        if (mode_ == screen) {
            // The command screen was blanked for the connection: show it as it is.
            for (int r = 0; r < scrheight; r++) paintrow(o, r);
            place(o);
        }
        emit(o);
    }

    bool keyboard() override { return isatty(in_); }
    bool inplace() override { return isatty(out_); }

    void frame() override {
        if (!conn_) {
            sixelwanted = false;
            return;
        }
        std::string o;
        if (winched || !sized_) {
            winched = 0;
            sized_ = true;
            visible(&trows_, &tcols_);
            shownok_ = false;
        }
        // A terminal smaller than the space shows the part around the
        // cursor, and says so on its last row.
        const bool small = trows_ < scrheight || tcols_ < scrwidth;
        const int vrows = std::min(scrheight, small ? std::max(trows_ - 1, 1) : trows_);
        const int vcols = std::min(scrwidth, tcols_);
        const int orow = std::clamp(crow_ - vrows + 1, 0, scrheight - vrows);
        const int ocol = std::clamp(ccol_ - vcols + 1, 0, scrwidth - vcols);
        if (orow != orow_ || ocol != ocol_) shownok_ = false;
        orow_ = orow, ocol_ = ocol;
        if (!shownok_) {
            o += "\x1b[0m\x1b[H\x1b[2J";
            sgrattr_ = -1;
            if (small) smallnote(o);
        }
        int at_r = -1, at_c = -1;  // where the terminal's cursor is now, -1 unknown
        for (int vr = 0; vr < vrows; vr++) {
            const int r = orow + vr;
            if (shownok_ && !dirty_[r]) continue;
            dirty_[r] = false;
            for (int vc = 0; vc < vcols; vc++) {
                const int c = ocol + vc;
                const CHAR *cell = &ulVideoBuffer[2 * (r * scrwidth + c)];
                CHAR *was = &shown_[2 * (r * scrwidth + c)];
                if (shownok_ && was[0] == cell[0] && was[1] == cell[1]) continue;
                if (at_r != vr || at_c != vc) {
                    char b[32];
                    std::snprintf(b, sizeof b, "\x1b[%d;%dH", vr + 1, vc + 1);
                    o += b;
                }
                setsgr(o, cell[1]);
                putglyph(o, cell[0]);
                was[0] = cell[0];
                was[1] = cell[1];
                at_r = vr;
                at_c = vc + 1 < vcols ? vc + 1 : -1;  // no wrap: the last column keeps it
            }
        }
        if (!shownok_) std::fill(std::begin(dirty_), std::end(dirty_), false);
        shownok_ = true;
        if (!o.empty() || cmoved_) {
            cmoved_ = false;
            const bool in =
                crow_ >= orow && crow_ < orow + vrows && ccol_ >= ocol && ccol_ < ocol + vcols;
            if (in) {
                char b[32];
                std::snprintf(b, sizeof b, "\x1b[%d;%dH", crow_ - orow + 1, ccol_ - ocol + 1);
                o += b;
            }
            o += in && cvis_ ? "\x1b[?25h" : "\x1b[?25l";
            emit(o);
        }
        if (sixelwanted.exchange(false)) showsixel();
    }

    // The Tektronix picture over the top of the screen, as large as the
    // rows above the status line allow, when the terminal draws sixel
    // images; the text it covers comes back as the host rewrites it.
    void showsixel() {
        if (term_sixel < 0 && !askedda_) {
            askedda_ = true;
            emit("\x1b[c");  // the reply comes in through the key reader
            for (int i = 0; i < 100 && term_sixel < 0; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (term_sixel != 1) return;  // no answer, or no sixel graphics: nothing is drawn
        winsize ws{};
        if (ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
        // A terminal that does not give its size in pixels has cells of about 10 by 20.
        const int cw = ws.ws_xpixel ? ws.ws_xpixel / ws.ws_col : 10;
        const int ch = ws.ws_ypixel ? ws.ws_ypixel / ws.ws_row : 20;
        int h = ch * (std::min<int>(ws.ws_row, scrheight) - 2);
        int w = h * 1024 / 780;
        if (w > cw * ws.ws_col) w = cw * ws.ws_col, h = w * 780 / 1024;
        const std::string img = plot_sixel(w, h);
        if (!img.empty())
            emit("\x1b"
                 "7\x1b[H" +
                 img +
                 "\x1b"
                 "8");
    }

    void title(const char *text) override {
        if (mode_ == plain) return;
        std::string o = "\x1b]2;";
        for (const char *p = text; *p && o.size() < 200; p++)
            if (static_cast<CHAR>(*p) >= 0x20 && *p != 0x7F) o += *p;
        o += '\a';
        emit(o);
    }

    void message(const char *title, const char *text) override {
        std::string o = title;
        o += ": ";
        o += text;
        if (o.empty() || o.back() != '\n') o += '\n';
        writeall(2, o.data(), o.size());
    }

    void lend(bool l) override {
        std::lock_guard lk(kmx_);
        lent_ = l;
        kcv_.notify_all();
        wake();
    }

    bool suspend() override {
        if (!started_ || !intty_ || mode_ == plain || !isatty(out_)) return false;
        {
            std::lock_guard lk(kmx_);
            if (lent_) return false;
            suspended_ = true;
            wake();
        }
        std::string o;
        if (mode_ == screen) {
            o += "\x1b[r";
            mode_ = stream;
            rst.screen = 0;
            char b[32];
            std::snprintf(b, sizeof b, "\x1b[%d;%dH", crow_ + 1, ccol_ + 1);
            o += b;
        }
        o += attrreset;
        sgrattr_ = -1;
        emit(o);
        if (rst.owner == this && rst.raw) {
            tcsetattr(in_, TCSADRAIN, &orig_);
            rst.raw = 0;
        }
        return true;
    }

    void resume() override {
        if (rst.owner == this && tcsetattr(in_, TCSANOW, &raw_) == 0) rst.raw = 1;
        std::lock_guard lk(kmx_);
        suspended_ = false;
        kcv_.notify_all();
        wake();
    }

    void visible(int *rows, int *cols) override {
        winsize ws{};
        if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            *rows = ws.ws_row;
            *cols = ws.ws_col;
        } else {
            *rows = scrheight;
            *cols = scrwidth;
        }
    }

    bool askedda_ = false;  // the device attributes were asked for

    void flushheld() {
        if (heldcr_) writeall(out_, "\r", 1), heldcr_ = false;
    }

  private:
    enum outmode { plain, stream, screen };
    int in_, out_;
    bool intty_ = false, started_ = false;
    outmode mode_;
    bool heldcr_ = false;  // plain: a CR waiting to see whether LF follows
    int sgrattr_ = -1;     // attribute the terminal draws with, -1 unknown
    bool cvis_ = true;     // cursor visibility last sent
    int crow_ = 0, ccol_ = 0;
    termios orig_{}, raw_{};

    // Connect mode: what the terminal shows, so a frame sends only changes.
    bool conn_ = false;
    outmode premode_ = stream;
    CHAR shown_[2 * scrwidth * scrheight] = {};
    bool shownok_ = false;        // shown_ is what the terminal has
    bool dirty_[scrheight] = {};  // rows changed since the last frame
    bool cmoved_ = false;         // the cursor moved or changed visibility
    bool sized_ = false;
    int trows_ = scrheight, tcols_ = scrwidth;
    int orow_ = 0, ocol_ = 0;  // the view's origin on a small terminal
    bool havewinch_ = false;
    struct sigaction oldwinch_ {};

    static int currentrow(const tty_text &t) {
        int row = t.row, col = t.col;
        ttywalk(t.s, t.n, row, col, [](ttymove, CHAR, int, int, int) {});
        return row;
    }
    static int currentcol(const tty_text &t) {
        int row = t.row, col = t.col;
        ttywalk(t.s, t.n, row, col, [](ttymove, CHAR, int, int, int) {});
        return col;
    }

    void smallnote(std::string &o) {
        char m[160];
        const int n = std::snprintf(m, sizeof m,
                                    " This terminal is %dx%d; Pellux shows 80x25: the screen is "
                                    "clipped. ",
                                    tcols_, trows_);
        char b[32];
        std::snprintf(b, sizeof b, "\x1b[%d;1H", trows_);
        o += b;
        o += "\x1b[0;7m";
        o.append(m, static_cast<std::size_t>(std::clamp(n, 0, std::min(tcols_, 159))));
        o += "\x1b[0m";
        sgrattr_ = -1;
    }

    // Key reader.
    std::mutex kmx_;
    std::condition_variable kcv_;
    bool lent_ = false, suspended_ = false, stopping_ = false, finished_ = true;
    int wake_[2] = {-1, -1};
    std::thread reader_;

    void emit(const std::string &o) { writeall(out_, o.data(), o.size()); }
    void emit(const char *s) { writeall(out_, s, std::strlen(s)); }

    void plaintext(const CHAR *s, int n) {
        std::string o;
        for (int i = 0; i < n; i++) {
            const char c = static_cast<char>(s[i]);
            if (heldcr_) {
                heldcr_ = false;
                if (c == '\n') {
                    o += '\n';
                    continue;
                }
                o += '\r';
            }
            if (c == '\r')
                heldcr_ = true;
            else if (c != '\a')  // no bells in a file
                o += c;
        }
        emit(o);
    }

    void setsgr(std::string &o, CHAR a) {
        if (sgrattr_ == a) return;
        putsgr(o, a);
        sgrattr_ = a;
        rst.dirty = 1;
    }

    void paintrow(std::string &o, int r) {
        char b[24];
        std::snprintf(b, sizeof b, "\x1b[%d;1H", r + 1);
        o += b;
        for (int c = 0; c < scrwidth; c++) {
            const CHAR *cell = &ulVideoBuffer[2 * (r * scrwidth + c)];
            setsgr(o, cell[1]);
            putglyph(o, cell[0]);
        }
    }

    void enterscreen(std::string &o) {
        o += "\x1b[1;25r\x1b[H\x1b[2J";
        mode_ = screen;
        rst.screen = 1;
        for (int r = 0; r < scrheight; r++) paintrow(o, r);
    }

    void place(std::string &o) {
        if (mode_ == screen) {
            char b[32];
            std::snprintf(b, sizeof b, "\x1b[%d;%dH", crow_ + 1, ccol_ + 1);
            o += b;
            setsgr(o, defaultattribute);
        }
        o += cvis_ ? "\x1b[?25h" : "\x1b[?25l";
        if (!cvis_) rst.dirty = 1;
    }

    void wake() {
        if (wake_[1] >= 0) {
            char c = 1;
            if (::write(wake_[1], &c, 1) < 0) {}  // full: a wake is pending anyway
        }
    }

    void startreader() {
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            wake_[0] = wake_[1] = -1;
            return;  // no way to stop a reader: the keyboard stays silent
        }
        stopping_ = lent_ = suspended_ = false;
        finished_ = false;
        try {
            reader_ = std::thread([this] { readkeys(); });
        } catch (...) {
            finished_ = true;
        }
    }

    void stopreader() {
        std::unique_lock lk(kmx_);
        if (!reader_.joinable()) return;
        stopping_ = true;
        kcv_.notify_all();
        wake();
        // A reader held up by a full keyboard buffer is left to end by itself.
        if (kcv_.wait_for(lk, std::chrono::seconds(1), [&] { return finished_; })) {
            lk.unlock();
            reader_.join();
        } else {
            reader_.detach();
            return;  // it still uses the wake pipe
        }
        ::close(wake_[0]);
        ::close(wake_[1]);
        wake_[0] = wake_[1] = -1;
    }

    static void insert(const keydecoder::events &e) {
        for (int i = 0; i < e.n; i++) buff_insert(e.ev[i]);
    }

    void readkeys() {
        keydecoder kd;
        for (;;) {
            {
                std::unique_lock lk(kmx_);
                if ((lent_ || suspended_) && kd.pending()) {
                    auto e = kd.expire();
                    lk.unlock();
                    insert(e);
                    lk.lock();
                }
                kcv_.wait(lk, [&] { return stopping_ || !(lent_ || suspended_); });
                if (stopping_) break;
            }
            pollfd p[2] = {{in_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            int r = ::poll(p, 2, kd.pending() ? keydecoder::timeout_ms : -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (r == 0) {
                insert(kd.expire());
                continue;
            }
            if (p[1].revents) {
                char buf[16];
                while (::read(wake_[0], buf, sizeof buf) > 0) {}
                if (winched) PM_refresh();  // the window thread draws the new size
                continue;                   // look at the flags again before touching the terminal
            }
            if (!p[0].revents) continue;
            CHAR buf[64];
            ssize_t n;
            {
                // Reading under the lock: once lend() or suspend() has the
                // lock, no byte more is taken from the terminal.
                std::lock_guard lk(kmx_);
                if (stopping_ || lent_ || suspended_) continue;
                n = ::read(in_, buf, sizeof buf);
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;  // the terminal went away
            for (ssize_t i = 0; i < n; i++) insert(kd.feed(buf[i]));
        }
        std::lock_guard lk(kmx_);
        finished_ = true;
        kcv_.notify_all();
    }
};

void atexit_restore() {
    restore_now();
    if (deflt) deflt->flushheld();
}

}  // namespace

frontend &termfront() {
    static termfe *t = deflt = new termfe(0, 1);  // never destroyed: used until the process ends
    return *t;
}

std::unique_ptr<frontend> maketermfront(int infd, int outfd) {
    return std::make_unique<termfe>(infd, outfd);
}

}  // namespace plx
