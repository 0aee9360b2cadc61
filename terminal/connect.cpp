// Connect mode: the reader thread, the key loop, the keys and the escape
// commands.
#include "terminal/connect.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "parser/parser.h"
#include "protocol/settings.h"
#include "system/console.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"
#include "system/output.h"
#include "terminal/hpgl.h"
#include "terminal/rollback.h"
#include "terminal/screen.h"
#include "terminal/tek.h"
#include "terminal/vt100.h"
#include "window/cp437.h"
#include "window/keyboard.h"
#include "window/plot.h"
#include "window/window.h"

namespace plx {

volatile int16 active = 0;
volatile int16 conected = 0;
int32 twochartimes = 0;
int16 retry = 6;
char termessage[80] = "";

std::mutex &emulock() {
    static std::mutex *m = new std::mutex;  // never destroyed: a reader may outlive exit
    return *m;
}

namespace {

using guard = std::lock_guard<std::mutex>;

// The mask for received and typed characters: UTF-8 needs all eight bits,
// whatever the bytesize says.
int termmask() { return tmcset == TC_UTF8 ? 0xFF : cmask; }

constexpr int keystep_ms = 100;  // how often a key wait looks at `active`

std::atomic<bool> started{false}, ended{false};
std::atomic<bool> noticeshown{false};  // the status line holds a notice, not the texts

// --- The reader ---

void logbyte(CHAR c) {
    if (seslog && zchout(zf_seslog, static_cast<char>(c)) < 0) seslog = 0;
}

void rdserwrtscr() {
    started = true;
    while (active) {
        const int c = ttinc(-25);
        if (c >= 0) {
            guard lk(emulock());
            // A burst is drawn without cursor traffic.
            if (cursoron && ttchk() > 40) {
                killcursor();
                cursoron = 0;
            }
            const CHAR b = static_cast<CHAR>(c & termmask());
            cwrite(b);
            logbyte(b);
        } else if (ttlost()) {
            // The line hung up or went away: nothing more will come.
            std::snprintf(termessage, sizeof termessage, "Connection closed: the line %s\n",
                          ttyfd == -1 ? "is no longer open" : "has ended");
            active = 0;
        } else {
            guard lk(emulock());
            cwriteflush();
            chars_out();
            if (!cursoron) newcursor();
        }
    }
    ended = true;
    buff_wake();  // a key wait looks at `active` now
}

// --- Keys ---

// UTF-8 typed at the user's terminal, gathered into one character when the
// host expects code page 437.
struct keyutf8 {
    char32_t cp = 0;
    int need = 0;
} keydec;

enum class kk : std::uint8_t {
    byte,      // the character c
    cursor,    // ESC O c, ESC [ c, ESC c
    pf,        // ESC O c, or ESC c in VT52 mode
    keypad,    // vt_kp_send(c)
    bell,      // bleep
    rollback,  // the rollback view, or a bleep with nothing stored
    hold,      // scroll lock until Home again
};
struct keyrow {
    int code;
    kk kind;
    CHAR c;
};
// Key codes of keys without a character, and what they send.
// clang-format off
constexpr keyrow keymap[] = {
    {VK_BACKTAB,  kk::byte,     8},    // Shift+Tab: BS
    {VK_PAGEUP,   kk::bell,     0},
    {VK_PAGEDOWN, kk::rollback, 0},
    {VK_HOME,     kk::hold,     0},
    {VK_LEFT,     kk::cursor,   'D'},
    {VK_UP,       kk::cursor,   'A'},
    {VK_RIGHT,    kk::cursor,   'C'},
    {VK_DOWN,     kk::cursor,   'B'},
    {VK_DELETE,   kk::byte,     127},
    {VK_ENTER,    kk::keypad,   'M'},  // keypad Enter
    {VK_F1 + 1,   kk::pf,       'P'},  // F2: PF1
    {VK_F1 + 2,   kk::keypad,   'l'},  // F3: keypad comma
    {SC_KPSTAR,   kk::pf,       'R'},  // PF3
    {SC_KPMINUS,  kk::pf,       'S'},  // PF4
    {SC_KPSLASH,  kk::pf,       'Q'},  // PF2
    {SC_KP7,      kk::keypad,   'w'},
    {SC_KP8,      kk::keypad,   'x'},
    {SC_KP9,      kk::keypad,   'y'},
    {SC_KP4,      kk::keypad,   't'},
    {SC_KP5,      kk::keypad,   'u'},
    {SC_KP6,      kk::keypad,   'v'},
    {SC_KPPLUS,   kk::keypad,   'm'},  // keypad minus
    {SC_KP1,      kk::keypad,   'q'},
    {SC_KP2,      kk::keypad,   'r'},
    {SC_KP3,      kk::keypad,   's'},
    {SC_KP0,      kk::keypad,   'p'},
    {SC_KPDOT,    kk::keypad,   'n'},
};
// clang-format on

const keyrow *keyof(int code) {
    for (const keyrow &r : keymap)
        if (r.code == code) return &r;
    return nullptr;
}

void echo(CHAR c) {
    {
        guard lk(emulock());
        cwriteecho(c);
    }
    logbyte(c);
}

void hold() {
    {
        guard lk(emulock());
        copystr(usertext, " Scroll lock on");
        copystr(exittext, "Exit: Home");
        helptext[0] = '\0';
        line25();
    }
    int ach = 0, bch = 0;
    while (keywait(ach, bch))
        if (ach == 0 && bch == VK_HOME) break;
    guard lk(emulock());
    ipadl25();
}

// A typed character: UTF-8 from the user's terminal, sent as code page 437
// or as UTF-8 as the terminal character set says.
void sendtyped(CHAR c) {
    if (tmcset == TC_UTF8 || c < 0x80) {
        keydec.need = 0;
        sendcharduplex(c);
        return;
    }
    if (keydec.need > 0 && (c & 0xC0) == 0x80) {
        keydec.cp = keydec.cp << 6 | (c & 0x3F);
        if (--keydec.need > 0) return;
        const int cell = cp437of(keydec.cp);
        if (cell >= 0)
            sendcharduplex(static_cast<CHAR>(cell));
        else
            bleep();  // the host's character set has no such character
        return;
    }
    keydec.need = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    keydec.cp = c & (0x3F >> keydec.need);
    if (keydec.need == 0) sendcharduplex(c);  // not UTF-8 after all: as it is
}

// One key event, as the key loop sees it.
void handlekey(int ach, int bch) {
    const int c = ach & termmask();
    if (ach != 0 && (c & 0x7F) == escape) {
        int nch = 0, nbch = 0;
        if (!keywait(nch, nbch)) return;
        int x = nch & 0x7F;
        if (x == '?') x = helpconnect();
        doesc(x);
    } else if (!keylock) {
        // Graphic input on a text terminal: the keys steer the cross-hair
        // and send its position.
        char report[7];
        switch (plot_ginkey(keyevent(ach, bch), report)) {
        case 1: return;
        case 2:
            for (const char *p = report; *p; p++) sendcharduplex(static_cast<CHAR>(*p));
            return;
        default: vt100read(ach, bch);
        }
    }
}

}  // namespace

bool keywait(int &ach, int &bch) {
    if (!PM_keyboard()) {
        // Keys from a pipe or a file, as commands come: its end ends the
        // connection.  (The wait cannot look at `active`: a line gone
        // meanwhile is noticed at the next byte.)
        if (!active) return false;
        const int c = std::getchar();
        conintrun();
        if (c == EOF || !active) {
            active = 0;
            return false;
        }
        ach = c & 0xFF;
        bch = 0;
        return true;
    }
    for (;;) {
        if (!active) return false;
        const int k = conkey(keystep_ms);
        if (k >= 0) {
            ach = k & 0xFF;
            bch = k >> 8 & 0xFF;
            return true;
        }
    }
}

bool scankey(int &ach, int &bch) {
    for (;;) {
        if (!keywait(ach, bch)) return false;
        if (noticeshown) {
            guard lk(emulock());
            noticeshown = false;
            ipadl25();
        }
        if (ach == 0 && bch == SC_PRTSC) {
            CHAR cells[4000];
            int16 n = sizeof cells;
            guard lk(emulock());
            if (AVIOReadCellStr(cells, &n, 0, 0) != 0 || print_screen(cells) < 0) {
                char m[100];
                std::snprintf(m, sizeof m, "Print screen: the file \"screen\" cannot be written");
                connotice(m);
            }
            continue;
        }
        if (ach == 0 && bch == SC_SHIFTPRTSC) {
            guard lk(emulock());
            if (Term_mode == 1) Tek_process(0x3900);
            continue;
        }
        if (ach == 0 && bch == 0) {  // a refresh request
            guard lk(emulock());
            ipadl25();
            continue;
        }
        if (ach == 0xE0 && bch >= SC_KP7 && bch <= SC_KPDOT) ach = 0;
        return true;
    }
}

void vt100read(int ach, int bch) {
    if (ach == 8) {
        sendcharduplex(127);  // the Backspace key
        return;
    }
    if (ach != 0) {
        sendtyped(static_cast<CHAR>(ach));
        if (ach == 13 && linemode) sendcharduplex(10);
        return;
    }
    const keyrow *k = keyof(bch);
    if (!k) return;
    char s[3] = {0, 0, 0};
    switch (k->kind) {
    case kk::byte: sendcharduplex(k->c); break;
    case kk::cursor:
        if (ansi) s[0] = cursorkey ? 'O' : '[';
        s[ansi ? 1 : 0] = static_cast<char>(k->c);
        sendstrduplex(s);
        break;
    case kk::pf:
        if (ansi) s[0] = 'O';
        s[ansi ? 1 : 0] = static_cast<char>(k->c);
        sendstrduplex(s);
        break;
    case kk::keypad: vt_kp_send(k->c); break;
    case kk::bell: bleep(); break;
    case kk::rollback:
        if (paginginfo.pg_count == 0) {
            bleep();
            break;
        }
        {
            int a = ach, b = bch;
            {
                guard lk(emulock());
                screen_rollback(a, b);
            }
            if (active) handlekey(a, b);  // the key that ended the view
        }
        break;
    case kk::hold: hold(); break;
    }
}

void sendchar(CHAR c) {
    for (int i = 0; i < retry; i++) {
        if (ttoc(c) >= 0) return;
        if (i < retry - 1 && twochartimes > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(twochartimes));
    }
    active = 0;
    copystr(termessage, "Cannot transmit to serial port!\n");
}

void sendstr(const char *s) {
    sendchar(27);
    for (; *s; s++) sendchar(static_cast<CHAR>(*s));
}

void sendcharduplex(CHAR c) {
    sendchar(c);
    if (duplex) echo(c);
}

void sendstrduplex(const char *s) {
    sendcharduplex(27);
    for (; *s; s++) sendcharduplex(static_cast<CHAR>(*s));
}

void vt_kp_send(CHAR c) {
    const char s[3] = {ansi ? 'O' : '?', static_cast<char>(c), 0};
    sendstrduplex(s);
}

void doesc(int c) {
    if (c == escape) {
        sendchar(static_cast<CHAR>(c));  // ttoc gives it parity
        return;
    }
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    switch (c) {
    case 'c':
    case 3: active = 0; break;
    case 'h':
    case 8:
        tthang();
        active = 0;
        break;
    case 'b':
    case 2: ttsndb(); break;
    case '0': sendchar(0); break;
    case ' ': break;
    default: conoc(7); break;
    }
}

// clang-format off
constexpr const char *hlpmsg[10] = {
    "",
    " Type :",
    "",
    "    C    to close the connection",
    "    0    (zero) to send a null",
    "    B    to send a BREAK",
    "    H    to hangup and close connection",
    "   ^]    to send the escape character",
    "  space  to cancel",
    "",
};
// clang-format on
constexpr int helpwidth = 41, helpheight = 10;

namespace {
int boxleft = 0, boxrow = 0;
CHAR boxattr = 0;

void boxrowout(CHAR left, const char *mid, int n, CHAR fill, CHAR right) {
    char l[helpwidth + 2];
    l[0] = static_cast<char>(left);
    int i = 0;
    for (; i < n && mid && mid[i]; i++) l[1 + i] = mid[i];
    for (; i < helpwidth; i++) l[1 + i] = static_cast<char>(fill);
    l[helpwidth + 1] = static_cast<char>(right);
    AVIOWrtCharStrAtt(l, helpwidth + 2, boxrow, boxleft, &boxattr);
}
}  // namespace

void helpstart(int w, int h) {
    boxattr = attribute | 0x08;
    boxleft = (vtcols - w) / 2;
    boxrow = (vtrows - h) / 2;
    boxrowout(0xC9, nullptr, 0, 0xCD, 0xBB);
}

void helpline(const char *s) {
    boxrow++;
    boxrowout(0xBA, s, helpwidth, ' ', 0xBA);
}

void helpend() {
    boxrow++;
    boxrowout(0xC8, nullptr, 0, 0xCD, 0xBC);
}

int helpconnect() {
    int ach = 0, bch = 0;
    guard lk(emulock());
    auto saved = std::unique_ptr<ascreen_rec>(new (std::nothrow) ascreen_rec);
    if (saved) savescreen(*saved);
    killcursor();
    char esc[sizeof "   ^]    to send the escape character"];
    copystr(esc, hlpmsg[7]);
    esc[4] = static_cast<char>(escape ^ 0x40);
    helpstart(helpwidth, helpheight);
    for (int i = 0; i < helpheight; i++) helpline(i == 7 ? esc : hlpmsg[i]);
    helpend();
    const CHAR blank[2] = {' ', line25attribute};
    AVIOWrtNCell(blank, vtcols, vtrows, 0);
    const bool got = keywait(ach, bch);
    newcursor();
    if (saved) restorescreen(*saved);
    return got ? ach & termmask() : ' ';
}

void connotice(const char *msg) {
    char l[vtcols + 1];
    std::snprintf(l, sizeof l, "%-80s", msg);
    AVIOWrtCharStrAtt(l, vtcols, vtrows, 0, &line25attribute);
    noticeshown = true;
    bleep();
}

int conect() {
    // A pseudo-terminal has no speed to set, as for a transfer.
    if (speed < 0 && !network && !ttnospd(ttname)) {
        printf("Sorry, you must set speed first.\n");
        return -2;
    }
    twochartimes = speed > 0 ? 22000 / speed : 0;
    if (escape < 0 || escape > 127) {
        printf("Your escape character is not ASCII - %d\n", escape);
        return -2;
    }
    if (ttopen(ttname, &local, 0) < 0) {
        char m[sizeof ttname + 20];
        std::snprintf(m, sizeof m, "Sorry, can't open %s", ttname);
        perror(m);
        return -2;
    }
    if (ttisconsole()) {
        // Remote mode: the line is the user's own terminal, which is also
        // where the keys would come from.
        printf("Sorry, the line is your own terminal: CONNECT needs another line\n");
        return -2;
    }
    if (ttvt(speed, flow) < 0) {
        printf("Sorry, Can't condition communication line\n");
        return -2;
    }
    const int titlelen = PM_getViotitle(nullptr);
    auto title = std::unique_ptr<char[]>(new (std::nothrow) char[titlelen > 0 ? titlelen : 1]);
    if (title) PM_getViotitle(title.get());

    PM_connectmode(true);
    {
        guard lk(emulock());
        checkscreenmode();
        int16 r = 0, c = 0;
        AVIOGetCurPos(&r, &c);
        wherex = c + 1;
        wherey = std::min(r + 1, vtrows);
        savescreen(commandscreen);
        scrninit();
        restorescreen(vt100screen);
    }
    active = 1;
    termessage[0] = '\0';
    started = ended = false;
    std::thread reader;
    try {
        reader = std::thread(rdserwrtscr);
    } catch (...) {
        active = 0;
        guard lk(emulock());
        savescreen(vt100screen);
        restorescreen(commandscreen);
        PM_connectmode(false);
        printf("Sorry, can't create thread\n");
        return -2;
    }
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        guard lk(emulock());
        if (Term_mode == 1) Tek_scrinit(0);  // SET TERMINAL TYPE TEK4014: the plot file opens
        ipadl25();
    }
    conected = 1;
    debug(lg_labeltext, "connect", ttname, 0);

    int ach = 0, bch = 0;
    while (active)
        if (scankey(ach, bch)) handlekey(ach, bch);

    reader.join();
    conected = 0;
    {
        guard lk(emulock());
        chars_out();
        gfile_flush();  // the plot so far is on disk while the commands run
        savescreen(vt100screen);
        restorescreen(commandscreen);
    }
    PM_connectmode(false);
    if (title) PM_setViotitle(title.get());
    debug(lg_labeltext, "connect ended", termessage, 0);
    if (*termessage) printf("%s", termessage);
    return 1;
}

int doconect() {
    conres();
    const int r = conect();
    concb(static_cast<char>(escape));
    return r;
}

}  // namespace plx
