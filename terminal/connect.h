// Connect mode: the program as a terminal of the remote computer.
//
// Principles of operation.  conect() opens and conditions the line, puts
// the front end in its terminal-screen mode (window/window.h:
// PM_connectmode), swaps the command screen for the terminal screen and
// starts the line reader, a thread that reads the line with a
// quarter-second timeout, feeds what arrives to the interpreter
// (terminal/vt100.h) and writes the session log.  The calling thread reads
// key events, sends them as VT102 or VT52 sequences, and performs the
// escape commands (the escape character, then C, B, H, 0, ? ...).  The
// connection ends by escape C or H, by a transmit failure, or when the line
// fails or ends; the reader is then joined and the command screen, the
// front end and the window title come back.
//
// The two threads share the emulation: each holds the emulation lock
// (emulock) around every call into the interpreter or the screen model.
// The help box and the rollback view keep it while they are shown, so what
// the host sends meanwhile waits and is shown afterwards.
#pragma once

#include <mutex>

#include "system/defs.h"

namespace plx {

extern volatile int16 active;    // the connection runs; clearing it ends the connection
extern volatile int16 conected;  // 1 while the connection runs and the reader has started
extern int32 twochartimes;       // ms between transmit retries: 22000 / speed, 0 for speed 0
extern int16 retry;              // attempts to transmit one character: 6
extern char termessage[80];      // printed after the connection; empty unless it failed

std::mutex &emulock();

// One connection.  1 after a connection; -2 when none could start (the
// reason printed).
int conect();
// The CONNECT command: the console's modes around conect().
int doconect();

void sendchar(CHAR c);        // to the line, with retries; no echo
void sendstr(const char *s);  // ESC, then s; no echo (replies to the host)
void sendcharduplex(CHAR c);  // with local echo in half duplex, and the session log
void sendstrduplex(const char *s);
void vt_kp_send(CHAR c);  // keypad sequence: ESC O c, or ESC ? c in VT52 mode

// The next key event as character and key code, Print Screen and the
// refresh request handled inside; false when the connection ended first.
bool scankey(int &ach, int &bch);
// The next key event as it is; false when the connection ended first.
// Without a terminal the keys are the bytes of standard input, and its
// end ends the connection.
bool keywait(int &ach, int &bch);
void vt100read(int ach, int bch);
void doesc(int c);
int helpconnect();  // the escape-help box; the character of the key pressed there
void helpstart(int w, int h);
void helpline(const char *s);
void helpend();

// A message on the status line until the next key; from either thread,
// the emulation lock held.
void connotice(const char *msg);

}  // namespace plx
