// Console, clock and alarm.
//
// Console output goes to the console device as teletype text, and
// keystrokes come from it: the window layer installs itself as that device
// (text window and keyboard buffer) before sysinit starts it.  The alarm is a cancellable
// wait: when it fires, alarmfired() turns true and every wait it bounds
// (line reads without limit, keyboard waits) ends at once.
//
// The alarm thread starts with the first alarm() and lives with the process.
// alarm(t > 0) arms (or re-arms: the earlier alarm never fires) and forgets a
// fired alarm nobody acknowledged; alarm(0) cancels a pending alarm but
// leaves a fired one visible, so a caller may cancel and then ask.
#pragma once

#include "system/defs.h"

namespace plx {

// Steady-clock reading in milliseconds at the last rtimer(): the calendar's
// seconds would count a tenth of a second across a second's boundary as a
// whole one, and jump with the date.
extern long long tcount;

// The console device.  Without one installed, output goes to standard
// output as it is, no key ever arrives, and there is nothing to start.
struct condev {
    int (*write)(const char *s, int n);             // teletype text: 0, or -1 when it failed
    int (*keys)();                                  // key events waiting
    int (*getkey)(int timeout_ms, bool (*stop)());  // next event; -1 at time-out or once stop()
    void (*wake)();                                 // ends a getkey wait whose stop() turned true
    int (*start)(const char *title);                // 0, or -1 when it cannot run
    void (*stop)();
    void (*lend)(bool lend);  // the line takes over the user's terminal (remote mode)
    bool (*suspend)();        // hand the user's terminal to a child; true when done
    void (*resume)();
    void (*beep)();
};
void coninstall(const condev *d);  // null: no device
const condev &condevice();

// The console is a screen, where a carriage return goes back to the start
// of the line and what follows replaces it (a terminal, a window), rather
// than a stream of text (a file, a pipe).  The front end sets it while it
// runs; the transfer display redraws its progress line only on a screen.
extern int16 conredraw;

int conoc(char c);
int conxo(int x, const char *s);
int conol(const char *s);
int conola(const char *const *s);  // stops at the first empty string
int conoll(const char *s);         // s then "\r\n"

int conchk();          // keystrokes waiting (0-128; 128: the buffer is full)
int coninc(int timo);  // 0-255; timo > 0: at most timo seconds, then -1; -1 once the alarm fired
                       // (or once a signal's handler returned)
int conkey(
    int timo_ms);  // as coninc, the whole key event (character, key code); timo_ms < 0: no limit

// The front end owns the terminal's modes: these change nothing.
int conraw();
int concooked();
void congm();
void concb(char esc);
void conres();

// Interrupts.  A raw terminal delivers Ctrl-C as a key; SIGINT comes from
// kill, or from a terminal that is not raw (commands piped in).  The signal
// only marks itself waiting: its handler runs later on the thread that
// offered it (the main thread), at the next wait for a key, a line byte or
// the clock, or at conchk().  A second signal while the first still waits,
// or one not taken within five seconds, acts as if none were caught.  A
// signal ignored when first offered (nohup, a background job) stays ignored.
//
// conint(f, s): f handles SIGINT; s, when given, handles the stop signals
// SIGTERM and SIGHUP (kept until replaced).  connoi(): SIGINT acts as it did
// before, and a waiting one is dropped.  Handlers get the signal and its
// si_code.
void conint(void (*f)(int, int), void (*s)(int, int) = nullptr);
void connoi();
int conintfd();    // readable while a signal waits; -1 off the handling thread or with none caught
void conintrun();  // runs the handler of a waiting signal here, on the handling thread

// Clock.  The project's own names: never the C library's.  On the handling
// thread a sleep is a wait at which a waiting signal is handled.
void sleep(int t);   // seconds
void msleep(int m);  // milliseconds
void rtimer();
int16 gtimer();        // whole seconds since rtimer, 16-bit, never negative
int32 gtimerms();      // milliseconds since rtimer, never negative
void ztime(char **s);  // "Wed Dec 22 13:31:28 2026\n"

// Alarm.
void alarm(int t);  // arm a one-shot alarm of t seconds; 0 cancels
void alarmack();    // accept the next alarm (clears alarmfired)
bool alarmfired();  // the last armed alarm has fired and was not acknowledged
int alarmfd();      // readable while the alarm has fired; for poll() in bounded waits

int sysinit();     // starts the front end ("Pellux"): 0, or -1 when it cannot run
int syscleanup();  // stops it and gives the terminal back: 0

}  // namespace plx
