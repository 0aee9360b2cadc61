// Keyboard buffer, key decoding.
#include "window/keyboard.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "window/sixel.h"
#include "window/window.h"

namespace plx {

std::uint16_t keybuffer[keybuffer_size];
int16 next_put_pos = 0, next_get_pos = 0;
int kbd_fullwait_ms = 10000;
int16 kbd_numlock = 1;  // a terminal's keypad sends digits unless an application asks otherwise

namespace {

// Never destroyed: key readers may still run while the process exits.
struct kbdstate {
    std::mutex mx;
    std::condition_variable arrived;  // an event was queued, or buff_wake()
    std::condition_variable room;     // an event was taken
    bool full = false;                // positions equal and 128 events waiting
};
kbdstate &kbd() {
    static kbdstate *k = new kbdstate;
    return *k;
}

bool isempty() { return next_put_pos == next_get_pos && !kbd().full; }

int take() {  // lock held, not empty
    int k = keybuffer[next_get_pos];
    next_get_pos = static_cast<int16>((next_get_pos + 1) % keybuffer_size);
    kbd().full = false;
    kbd().room.notify_all();
    return k;
}

}  // namespace

int buff_insert(int k) {
    auto &s = kbd();
    std::unique_lock lk(s.mx);
    if (s.full) {
        s.arrived.notify_all();  // wake the reader, it may be waiting on another condition
        if (!s.room.wait_for(lk, std::chrono::milliseconds(kbd_fullwait_ms),
                             [&] { return !s.full; })) {
            lk.unlock();
            pm_err("Keyboard buffer not being emptied!");
            return -1;
        }
    }
    keybuffer[next_put_pos] = static_cast<std::uint16_t>(k);
    next_put_pos = static_cast<int16>((next_put_pos + 1) % keybuffer_size);
    if (next_put_pos == next_get_pos) s.full = true;
    s.arrived.notify_all();
    return 0;
}

int buff_test() {
    std::lock_guard lk(kbd().mx);
    return !isempty();
}

int buff_empty() {
    std::lock_guard lk(kbd().mx);
    if (isempty()) return -1;
    return take();
}

int buff_count() {
    std::lock_guard lk(kbd().mx);
    if (kbd().full) return keybuffer_size;
    int n = next_put_pos - next_get_pos;
    return n < 0 ? n + keybuffer_size : n;
}

int buff_twait(int timeout, bool (*stop)()) {
    auto &s = kbd();
    std::unique_lock lk(s.mx);
    if (isempty()) {
        lk.unlock();
        CurScrChk();  // a reader about to wait wants to see where the cursor is
        lk.lock();
        auto ready = [&] { return !isempty() || (stop && stop()); };
        if (timeout < 0)
            s.arrived.wait(lk, ready);
        else
            s.arrived.wait_for(lk, std::chrono::milliseconds(timeout), ready);
        if (isempty()) return -1;
    }
    return take();
}

int buff_tgetch(int timeout) { return buff_twait(timeout, nullptr); }

void buff_wake() {
    std::lock_guard lk(kbd().mx);  // so a waiter between its test and its wait cannot miss it
    kbd().arrived.notify_all();
}

int numlock_status() { return kbd_numlock & 1; }

// --- Window-system key messages ---

namespace {

constexpr bool iskeypadscan(int scan) {
    return (scan >= SC_KP7 && scan <= SC_KPDOT) || scan == SC_KPSTAR || scan == SC_KPSLASH;
}

// Virtual keys that give a character, or nothing at all.
constexpr int VK_NONE = -1;
constexpr int vkevent(int vk, bool shift) {
    switch (vk) {
    case 5: return 8;    // backspace
    case 6: return 9;    // tab
    case 8: return 13;   // newline (Enter)
    case 15: return 27;  // escape
    case 16: return 32;  // space
    case 25: return keyevent(0, shift ? SC_SHIFTPRTSC : SC_PRTSC);
    case 9:
    case 10:
    case 11:
    case 14:
    case 29:  // shift, ctrl, alt, caps lock, num lock
    case 12:
    case 28:  // alt-graphic, scroll lock
        return VK_NONE;
    default: return keyevent(0, vk);
    }
}

}  // namespace

int DecodePMChar(std::uint32_t mp1, std::uint32_t mp2) {
    const unsigned flags = mp1 & 0xFFFF, scan = mp1 >> 24;
    const unsigned ch = mp2 & 0xFFFF, vk = mp2 >> 16;
    if (iskeypadscan(static_cast<int>(scan))) {
        if ((flags & 0x01) && numlock_status()) return static_cast<int>(ch & 0xFF);
        return keyevent(0, static_cast<int>(scan));
    }
    if (flags & 0x02) {
        int k = vkevent(static_cast<int>(vk), flags & 0x08);
        return k == VK_NONE ? -1 : k;
    }
    if (flags & 0x01) return static_cast<int>(ch & 0xFF);
    if ((flags & 0x10) && ch > 0) return static_cast<int>(ch & 0x1F);
    if ((flags & 0x20) && ch > 0) return keyevent(0, static_cast<int>(scan) | SC_ALT);
    return -1;
}

// --- Terminal input ---

namespace {

// PC scan codes of the printable ASCII characters (shifted symbols share
// their key's code): what Alt+key reports.
struct scanrow {
    const char *keys;  // characters on consecutive scan codes
    int first;
};
// clang-format off
constexpr scanrow scanrows[] = {
    {"1234567890-=", 0x02},  {"qwertyuiop[]", 0x10}, {"asdfghjkl;'`", 0x1E},
    {"\\zxcvbnm,./", 0x2B},  {"!@#$%^&*()_+", 0x02}, {"QWERTYUIOP{}", 0x10},
    {"ASDFGHJKL:\"~", 0x1E}, {"|ZXCVBNM<>?", 0x2B},  {" ", 0x39},
};
// clang-format on
constexpr std::array<CHAR, 128> makescans() {
    std::array<CHAR, 128> t{};
    for (const auto &r : scanrows)
        for (int i = 0; r.keys[i]; i++)
            t[static_cast<CHAR>(r.keys[i])] = static_cast<CHAR>(r.first + i);
    return t;
}
constexpr auto scancodes = makescans();
static_assert(scancodes['x'] == 0x2D && scancodes['A'] == 0x1E && scancodes['?'] == 0x35);

// CSI n ~, in the VT220 numbering most terminals use.
struct tilderow {
    int n, key;
};
// clang-format off
constexpr tilderow tildekeys[] = {
    {1, VK_HOME},     {2, VK_INSERT},  {3, VK_DELETE},  {4, VK_END},      {5, VK_PAGEUP},
    {6, VK_PAGEDOWN}, {7, VK_HOME},    {8, VK_END},     {11, VK_F1},      {12, VK_F1 + 1},
    {13, VK_F1 + 2},  {14, VK_F1 + 3}, {15, VK_F1 + 4}, {17, VK_F1 + 5},  {18, VK_F1 + 6},
    {19, VK_F1 + 7},  {20, VK_F1 + 8}, {21, VK_F1 + 9}, {23, VK_F1 + 10},
};
// clang-format on

// Final bytes shared by CSI and SS3: cursor keys, Home/End, F1-F4, keypad 5.
constexpr int letterkey(CHAR f) {
    switch (f) {
    case 'A': return VK_UP;
    case 'B': return VK_DOWN;
    case 'C': return VK_RIGHT;
    case 'D': return VK_LEFT;
    case 'H': return VK_HOME;
    case 'F': return VK_END;
    case 'P': return VK_F1;
    case 'Q': return VK_F1 + 1;
    case 'R': return VK_F1 + 2;
    case 'S': return VK_F1 + 3;
    case 'E': return SC_KP5;  // "begin": keypad 5 with Num Lock off
    default: return 0;
    }
}

// SS3 finals of the keypad in application mode.
constexpr int keypadkey(CHAR f) {
    switch (f) {
    case 'p': return SC_KP0;
    case 'q': return SC_KP1;
    case 'r': return SC_KP2;
    case 's': return SC_KP3;
    case 't': return SC_KP4;
    case 'u': return SC_KP5;
    case 'v': return SC_KP6;
    case 'w': return SC_KP7;
    case 'x': return SC_KP8;
    case 'y': return SC_KP9;
    case 'n': return SC_KPDOT;
    case 'k': return SC_KPPLUS;
    case 'm': return SC_KPMINUS;
    case 'j': return SC_KPSTAR;
    case 'o': return SC_KPSLASH;
    case 'M': return VK_ENTER;
    default: return 0;
    }
}

}  // namespace

void keydecoder::ground_byte(CHAR b, events &out) {
    if (b == 0x1B) {
        st = esc;
        return;
    }
    // Terminals send DEL for the Backspace key, which the program knows as 8.
    out.add(b == 0x7F ? 8 : b);
}

keydecoder::events keydecoder::feed(CHAR b) {
    events out;
    switch (st) {
    case ground: ground_byte(b, out); break;
    case esc:
        if (b == '[' || b == 'O') {
            st = b == '[' ? csi : ss3;
            nprm = 0;
            prm[0] = '\0';
            overflow = linuxfkey = false;
        } else if (b == 0x1B) {
            out.add(27);  // the first of two ESC keys; the second waits for its own end
        } else if (b >= 0x20 && b < 0x7F) {
            st = ground;
            out.add(keyevent(0, scancodes[b] | SC_ALT));
        } else {
            // Alt with a control key (Enter, Tab, Backspace, Ctrl+x) reports the key alone.
            st = ground;
            ground_byte(b, out);
        }
        break;
    case csi:
    case ss3:
        if (st == csi && b == '[' && nprm == 0 && !linuxfkey) {
            linuxfkey = true;
        } else if (b >= 0x20 && b <= 0x3F && !linuxfkey) {
            if (nprm < maxparams) {
                prm[nprm++] = static_cast<char>(b);
                prm[nprm] = '\0';
            } else {
                overflow = true;
            }
        } else if (b >= 0x40 && b <= 0x7E) {
            const state was = st;
            st = ground;
            if (overflow) break;
            if (was == csi)
                csi_final(b, out);
            else
                ss3_final(b, out);
        } else {
            // Not part of any key sequence: drop what was collected, keep the byte.
            st = ground;
            ground_byte(b, out);
        }
        break;
    }
    return out;
}

keydecoder::events keydecoder::expire() {
    events out;
    if (st == esc)
        out.add(27);
    else if ((st == csi || st == ss3) && nprm == 0 && !linuxfkey)
        out.add(keyevent(0, scancodes[st == csi ? '[' : 'O'] | SC_ALT));  // Alt+[ or Alt+O
    st = ground;  // a partial sequence is dropped
    return out;
}

void keydecoder::csi_final(CHAR f, events &out) {
    if (f == 'c' && prm[0] == '?') {  // the terminal's answer to a device-attributes request
        term_sixel = da_sixel(prm) ? 1 : 0;
        return;
    }
    if (linuxfkey) {
        if (f >= 'A' && f <= 'E') out.add(keyevent(0, VK_F1 + (f - 'A')));
        return;
    }
    if (f == 'Z') {
        out.add(keyevent(0, VK_BACKTAB));
        return;
    }
    // The first parameter picks the key; a second one (modifiers) is ignored,
    // as the window system ignores Shift, Ctrl and Alt on these keys.
    const int n = std::atoi(prm);
    // A terminal never sees the Print Screen key (the desktop takes it):
    // F12 stands for it, Shift+F12 for Shift+Print Screen.
    if (f == '~' && n == 24) {
        const char *m = std::strchr(prm, ';');
        const bool shift = m && (std::atoi(m + 1) - 1) & 1;
        out.add(keyevent(0, shift ? SC_SHIFTPRTSC : SC_PRTSC));
        return;
    }
    if (f == '~') {
        for (const auto &t : tildekeys)
            if (t.n == n) out.add(keyevent(0, t.key));
        return;
    }
    if (int k = letterkey(f)) out.add(keyevent(0, k));
}

void keydecoder::ss3_final(CHAR f, events &out) {
    int k = letterkey(f);
    if (!k) k = keypadkey(f);
    if (k) out.add(keyevent(0, k));
}

}  // namespace plx
