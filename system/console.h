// Console, clock and alarm.
//
// Console output goes to the window layer as teletype text; keystrokes come
// from the keyboard buffer the front end fills.  The alarm is a cancellable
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

extern int32 tcount; // calendar time at the last rtimer()

int conoc(char c);
int conxo(int x, const char *s);
int conol(const char *s);
int conola(const char *const *s); // stops at the first empty string
int conoll(const char *s);        // s then "\r\n"

int conchk();         // keystrokes waiting (0-128; 128: the buffer is full)
int coninc(int timo); // 0-255; timo > 0: at most timo seconds, then -1; -1 once the alarm fired

// The front end owns the terminal's modes: these change nothing.
int conraw();
int concooked();
void congm();
void concb(char esc);
void conres();
void conint(void (*f)(int, int));
void connoi();

// Clock.  The project's own names: never the C library's.
void sleep(int t);  // seconds
void msleep(int m); // milliseconds
void rtimer();
int16 gtimer();       // seconds since rtimer, 16-bit, never negative
void ztime(char **s); // "Wed Dec 22 13:31:28 2026\n"

// Alarm.
void alarm(int t); // arm a one-shot alarm of t seconds; 0 cancels
void alarmack();   // accept the next alarm (clears alarmfired)
bool alarmfired(); // the last armed alarm has fired and was not acknowledged
int alarmfd();     // readable while the alarm has fired; for poll() in bounded waits

int sysinit();    // starts the front end ("Pellux"): 0, or -1 when it cannot run
int syscleanup(); // stops it and gives the terminal back: 0

} // namespace plx
