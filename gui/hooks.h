// What the menus and dialogs read and change.  The settings belong to the
// layers above the window; the program that links the windowed front end
// hands them down as this table before the window starts (gui_sethooks).
// Every call runs on the GUI thread, while the main thread may be at the
// prompt or connected: the dialogs change the shared settings directly, as
// the commands would, and connect mode redraws its status line when told
// through the keyboard buffer.
#pragma once

#include <string>
#include <vector>

namespace plx {

struct guiterm {
    int tek = 0;     // emulation: 0 VT102, 1 Tektronix 4014
    int bits8 = 0;   // terminal byte size 8 (else 7)
    int format = 1;  // plot file: 1 HP-GL, 2 WordPerfect 5.0, 3 Tektronix
};

struct guicoms {
    std::string port;  // the line's name
    long speed = -1;   // bits per second, -1 none
    int parity = 0;    // 0, 'e', 'o', 'm', 's'
    int flow = 0;      // 0 none, 1 XON/XOFF
    int odsr = 0, idsr = 0, octs = 0;
};

struct guiport {
    std::string name;    // what SET LINE takes
    std::string target;  // the device a stable name points to, or empty
};

enum { LOG_SESSION, LOG_TRANSACTION, LOG_DEBUG, LOG_PACKET };

struct guihooks {
    void (*getterm)(guiterm *t);
    // False when the emulation could not be reached (connect mode holds it
    // while its help or rollback is shown): nothing changed.
    bool (*setterm)(const guiterm &t);
    void (*getcoms)(guicoms *c);
    // Opens c.port with c's settings: true when open; false leaves every
    // setting as it was.
    bool (*setcoms)(const guicoms &c);
    std::vector<guiport> (*ports)();
    std::vector<long> (*speeds)();
    // A log: whether it is open, and its file name.
    bool (*getlog)(int type, std::string *name);
    // Opens the log on path, or closes it when path is empty: whether it
    // is open afterwards.
    bool (*setlog)(int type, const std::string &path);
    std::string (*cwd)();
    // The command loop waits for a command typed at its prompt: keys typed
    // now make one.
    bool (*atprompt)();
};

void gui_sethooks(const guihooks *h);
const guihooks *gui_hooks();  // null until installed

}  // namespace plx
