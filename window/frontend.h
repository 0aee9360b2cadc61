// The front-end seam: what the window layer needs from whatever shows the
// presentation space to the user and brings back the keys.
//
// The window thread calls every function except lend(), which may come from
// any thread (while no window thread runs, the caller of the request).  A front end fills the
// keyboard buffer (window/keyboard.h) from its own key source.  The terminal front end (the user's
// terminal, below) is chosen unless another is installed before PM_init; nothing above window/
// knows which one runs.  A front end whose window the user closes ends the program with doexit(0).
#pragma once

#include <memory>

#include "system/defs.h"

namespace plx {

// Teletype text just drawn: the text, where it began, and the rows it
// changed once any scrolling was done (top 0 after a scroll).
struct tty_text {
    const CHAR *s;
    int n;
    int row, col;
    int top, bottom;
};

struct frontend {
    virtual ~frontend() = default;
    virtual bool start(const char *title) = 0;   // false: cannot run
    virtual void stop() = 0;                     // undo everything start did
    virtual void rows(int top, int bottom) = 0;  // cells of rows top..bottom changed
    virtual void teletype(const tty_text &t) = 0;
    virtual void cursor(int row, int col, bool visible) = 0;
    virtual void beep(int hz, int ms) = 0;
    virtual void title(const char *text) = 0;
    virtual void message(const char *title, const char *text) = 0;
    virtual void lend(bool lend) = 0;  // stop / resume reading keys
    virtual bool suspend() = 0;        // hand the terminal to a child
    virtual void resume() = 0;
    virtual int blink_ms() { return 0; }  // > 0: flash the cursor this often
    virtual void visible(int *rows, int *cols) { *rows = 25, *cols = 80; }
    // Connect mode: the whole presentation space is the terminal screen
    // from here on (on), or the command dialogue again (off).
    virtual void connectmode(bool) {}
    // Keys come into the keyboard buffer (false: there is no keyboard, and
    // whoever wants keys reads standard input itself).
    virtual bool keyboard() { return true; }
    // A frame is due: what rows() and cursor() reported since the last one
    // may be drawn now.  The window thread calls it once a run of requests
    // has paused, and at least every few tens of milliseconds while they
    // keep coming, so a front end that draws here draws a burst once.
    virtual void frame() {}
    // The text shows on a screen that redraws a line in place on a carriage
    // return (conredraw), rather than going out as a stream.
    virtual bool inplace() { return true; }
};

// A front end that shows nothing and reads no keys: the cells stay in the
// presentation space (tests and benchmarks read them there).
struct nullfront : frontend {
    bool start(const char *) override { return true; }
    void stop() override {}
    void rows(int, int) override {}
    void teletype(const tty_text &) override {}
    void cursor(int, int, bool) override {}
    void beep(int, int) override {}
    void title(const char *) override {}
    void message(const char *, const char *) override {}
    void lend(bool) override {}
    bool suspend() override { return false; }
    void resume() override {}
    bool inplace() override { return false; }
};

// Installs the front end PM_init will start (null: back to the default).
// The object must outlive the window thread.
void PM_setfrontend(frontend *fe);
frontend &PM_frontend();

// The terminal front end on standard input and output: raw keys decoded by
// a key-reader thread when the input is a terminal, the presentation space
// mirrored when the output is one, plain text otherwise.
frontend &termfront();
// The same on other descriptors (a second terminal, or tests).
std::unique_ptr<frontend> maketermfront(int infd, int outfd);

}  // namespace plx
