// Keyboard buffer and key decoding.
//
// A key event is 16 bits: the character in the low byte, the key code in the
// high byte.  A character key gives (character, 0); a key without one gives
// (0, key code).  Key codes are the window system's virtual keys below 0x37,
// keypad scan codes with Num Lock off, scan code | 0x80 for a key pressed
// with Alt, and (0, 0) is a refresh request.
//
// The buffer holds 128 events: empty when the positions are equal and the
// full flag is clear, full when they are equal and it is set.  Producers are
// the front end's key source (and the program's own pasted text); the
// consumer is the main thread.
#pragma once

#include <cstdint>

#include "system/defs.h"

namespace plx {

// Virtual-key codes that reach the program as (0, code).
// clang-format off
enum : int {
    VK_BREAK = 4,
    VK_BACKTAB = 7,
    VK_PAUSE = 13,
    VK_PAGEUP = 17,
    VK_PAGEDOWN = 18,
    VK_END = 19,
    VK_HOME = 20,
    VK_LEFT = 21,
    VK_UP = 22,
    VK_RIGHT = 23,
    VK_DOWN = 24,
    VK_INSERT = 26,
    VK_DELETE = 27,
    VK_ENTER = 30, // keypad Enter
    VK_F1 = 32,    // F1..F12: 32..43
};
// clang-format on
// Keypad scan codes (Num Lock off).
enum : int {
    SC_KP7 = 0x47,
    SC_KP8,
    SC_KP9,
    SC_KPMINUS,
    SC_KP4,
    SC_KP5,
    SC_KP6,
    SC_KPPLUS,
    SC_KP1,
    SC_KP2,
    SC_KP3,
    SC_KP0,
    SC_KPDOT,
    SC_KPSTAR = 0x37,
    SC_KPSLASH = 0x5C,
    SC_PRTSC = 0x19,
    SC_SHIFTPRTSC = 0x39,
    SC_ALT = 0x80,  // or-ed into the scan code of a key pressed with Alt
};
constexpr int keyevent(int ch, int code) { return (ch & 0xFF) | (code & 0xFF) << 8; }

constexpr int keybuffer_size = 128;
extern std::uint16_t keybuffer[keybuffer_size];
extern int16 next_put_pos, next_get_pos;  // guarded by the buffer's lock
extern int kbd_fullwait_ms;               // 10000: how long a producer waits for room
extern int16 kbd_numlock;                 // bit 0: Num Lock on (keypad digits give characters)

int buff_insert(int k);        // 0 queued, -1 dropped ("Keyboard buffer not being emptied!")
int buff_test();               // nonzero when an event is waiting
int buff_empty();              // next event, -1 when none
int buff_tgetch(int timeout);  // wait up to timeout ms (-1: no limit); -1 on time-out
int buff_count();              // events waiting, 0..128

// As buff_tgetch, and the wait also ends (-1) once stop() is true; whoever
// makes stop() true calls buff_wake() afterwards.
int buff_twait(int timeout, bool (*stop)());
void buff_wake();

// A window-system character message to an event, -1 when it gives none.
// mp1: flags (0x01 character, 0x02 virtual key, 0x08 Shift, 0x10 Ctrl,
// 0x20 Alt) in bits 0-15, scan code in bits 24-31; mp2: character in bits
// 0-15, virtual key in bits 16-31.
int DecodePMChar(std::uint32_t mp1, std::uint32_t mp2);
int numlock_status();

// Terminal input to key events: plain and control characters, the usual
// xterm/VT sequences (CSI and SS3) for the cursor and editing keys, F1-F11,
// back-tab and the application keypad, and Alt+key sent as an ESC prefix.
// F12 is the Print Screen key (Shift+F12 Shift+Print Screen), which no
// terminal passes on.
// A lone ESC is told from a sequence by time: when no byte follows within
// the inter-byte timeout, the reader calls expire().
struct keydecoder {
    static constexpr int timeout_ms = 100;
    struct events {
        int ev[4];
        int n = 0;
        void add(int k) {
            if (n < 4) ev[n++] = k;
        }
    };
    events feed(CHAR b);
    events expire();
    bool pending() const { return st != ground; }

  private:
    enum state { ground, esc, csi, ss3 };
    // Longer parameter strings are dropped whole; a terminal's
    // device-attributes reply is the longest wanted.
    static constexpr int maxparams = 64;
    state st = ground;
    char prm[maxparams + 1] = "";
    int nprm = 0;
    bool overflow = false;
    bool linuxfkey = false;  // "ESC [ [": the Linux console's F1-F5
    void ground_byte(CHAR b, events &out);
    void csi_final(CHAR f, events &out);
    void ss3_final(CHAR f, events &out);
};

}  // namespace plx
