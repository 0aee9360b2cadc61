// Key presses in the window as key events of the keyboard buffer.
//
// A press becomes the window system's character message (flags, scan code,
// character, virtual key) and goes through DecodePMChar, so the GUI's keys
// are the same events the window system's would be.  Characters beyond
// ASCII go in as their UTF-8 bytes, as the terminal front end's do.
#pragma once

#include <cstdint>

#include <QString>

namespace plx {

struct qtkeys {
    int ev[8];  // key events, in order
    int n = 0;
    void add(int k) {
        if (k >= 0 && n < 8) ev[n++] = k;
    }
};

// key: a Qt::Key; mods: Qt::KeyboardModifiers.  A keypad digit or
// navigation key also says whether Num Lock is on (kbd_numlock).
qtkeys qtkeyevents(int key, unsigned mods, const QString &text);

}  // namespace plx
