// Communication line: the only code that touches the serial device.
//
// One line is open at a time, by device name: "COM1".."COM9" stand for
// /dev/ttyS0../dev/ttyS8, any other name is a device path, and "/dev/tty" is
// the user's own terminal, as is any name when the caller's *lcl is 0 (remote
// mode: standard input and output, in raw mode while they are the line,
// restored at ttclos).  A device open is exclusive: TIOCEXCL, plus a UUCP
// lock file "LCK..<basename>" holding the pid ("%10d\n"), named after the
// device the name resolves to (so /dev/pts/3 and a symlink to it share
// LCK..3), in /run/lock, or /var/lock when /run/lock is not writable, or in
// the directory named by the environment variable PELLUX_LOCKDIR when it is
// set (tests, users who cannot write the system one).  A lock of a dead
// process is removed; a live holder refuses the open with a message naming
// its pid.  With no writable lock directory the open goes ahead on TIOCEXCL
// alone.  Reads go through a read-ahead buffer that holds the longest
// packet, so a packet costs one read; every read wait is bounded by poll().
// A pty takes no character framing: with parity set it stays at 8 bits and
// the parity is all software (dopar on output, the 7-bit mask of ttprty on
// input).
//
// Timeouts of ttinc/ttinl: 0 waits without limit, n > 0 is n seconds,
// -h is h hundredths of a second.  A wait without limit also ends, returning
// -1, when the alarm fires (see system/console.h) or the line fails or ends
// (hang-up of a pty, end of a console that is a pipe).
#pragma once

#include "system/defs.h"

namespace plx {

// Line defaults, copied into the settings at start-up.
extern const char *dftty;  // "COM1"
extern int16 dfloc;        // 1: local
extern int16 dfprty;       // 0: no parity
extern int16 dfflow;       // 1: XON/XOFF
extern int16 odsr;         // DSR output handshake wanted (no Linux equivalent: kept as a setting)
extern int16 idsr;         // DSR input sensitivity wanted (no Linux equivalent: kept as a setting)
extern int16 octs;         // CTS output handshake wanted (CRTSCTS)
extern int16 sysecho;      // the program echoes typed command characters
extern int16 ttreconn;     // SET LINE RECONNECT: a device gone in connect mode is waited for (1)

extern const char *ckxv;    // version of the line module
extern const char *ckxsys;  // system description: several lines, starting with a newline

// The line's settings, written by the commands (SET LINE, SPEED, PARITY,
// FLOW-CONTROL, MODEM-DIALER, the command-line options) and read here.
extern char ttname[256];  // communication line name (/dev/serial/by-id names pass 50)
extern int32 speed;       // bits per second, -1 unknown (32 bits: rates above 32767)
extern int16 parity;      // 0 none, 'e', 'o', 'm', 's'
extern int16 flow;        // flow-control selection
extern int16 mdmtyp;      // modem type: 0 direct, negative a network connection
extern int16 network;     // network connection: no speed-based stretching
extern int16 local;       // 1 local mode (line is not the console), 0 remote
extern int16 tvtflg;      // the line was conditioned for terminal use by INPUT or OUTPUT

// Line state.
extern int ttyfd;     // -1 when no line is open
extern int16 ttprty;  // parity programmed into the line: 0 or 'e' 'o' 'm' 's'
extern int16 ttmdm;   // modem type given at the last open

// Read-ahead buffer: empty when index == length.
constexpr int RDCHBUFSIZ = 16384;
struct rdchbuf_rec {
    CHAR buffer[RDCHBUFSIZ];
    unsigned length;
    unsigned index;
};
extern rdchbuf_rec rdchbuf;

// Supported bit rates.
constexpr int32 ttspeeds[] = {110,   150,   300,   600,    1200,   2400,   4800,  9600,
                              19200, 38400, 57600, 115200, 230400, 460800, 921600};
constexpr bool ttspeedok(int32 s) {
    for (int32 v : ttspeeds)
        if (v == s) return true;
    return false;
}

int ttopen(const char *name, int16 *lcl, int16 modem);  // 0 opened (or already open), -1
int ttclos();                                           // 0
int ttres();                                            // 0 if a line is open, else -1
int ttpkt(int32 spd, int16 flo, int16 par);             // condition for packets
int ttvt(int32 spd, int16 flo);                         // condition for terminal use
int32 ttsspd(int32 spd);                                // the rate if supported, else -1
int32 ttspeed();                                        // current rate, -1 on failure
int32 ttgspd();
int ttsettings(int16 par, int16 stop);
int os2setflow(int16 flo);
int ttflui();  // 0
// Puts n bytes back to be read first, once everything read ahead has been
// taken (ttxin of ttchk() bytes); beyond RDCHBUFSIZ they are dropped.
void ttunread(const CHAR *s, int n);
int ttchk();                                         // characters waiting, never negative
int ttinc(int timo);                                 // 0-255, -1 timeout or error
int ttxin(int n, CHAR *buf);                         // characters stored
int ttinl(CHAR *dest, int max, int timo, CHAR eol);  // length incl. eol, or -1
int ttol(const CHAR *s, int n);                      // bytes written or -1
int ttoc(CHAR c);                                    // 1 or -1
int ttoci(CHAR c);                                   // 1 or -1
int ttsndb();                                        // 0
int tthang();                                        // 0, or -1 if the device refused
int ttiscom(int f);                                  // 1 adopted, 0 not a serial device

// Parity of one outgoing byte under the global `parity` setting.
CHAR dopar(CHAR ch);

// True when the open line is the user's own terminal (remote mode).
bool ttisconsole();

// A pseudo-terminal keeps a bit rate in its settings but moves data at the
// pace of its two ends: the rate means nothing there.
bool ttnospd(const char *name);  // the named device is one (false: cannot tell)
bool ttrealspd();                // an open line whose rate is real
// True when no line is open, or the last timed ttinc found it failed or
// ended (a hang-up, a device gone): nothing more will arrive.
bool ttlost();

// Besides devices, a line may be a network connection ("tcp://HOST:PORT",
// "telnet://HOST[:PORT]") or a program on a pseudo-terminal of its own
// ("exec:COMMAND", through /bin/sh -c); see system/netline.h.  None takes
// a lock file.  A program is ended and reaped when its line is closed.
//
// The open line is a network connection with no speed of its own: a TCP
// connection, or TELNET whose server did not take com-port control.
bool ttnetline();
// The open line reaches its far end over a network or through a program
// (TCP, TELNET without com-port control, a program line): a round trip
// there costs far more than on a device, and nothing is lost on the way.
bool ttstreamline();
// A device line that has gone away (unplugged, reset) may come back under
// the name it was opened by: ttcanreopen says whether it is one to wait
// for (a device by a name it can come back under, not a pty by its own
// number, not the console; RECONNECT on); ttreopen opens it again
// with the settings of the last ttvt, 0, or -1 while it is not there.
// Called by connect mode's reader while the key thread sends nothing.
bool ttcanreopen();
int ttreopen();
// The live process whose lock file holds the device of that base name
// ("ttyUSB0"), 0 when none does.
int ttlockholder(const char *dev);
// Why the last failed ttopen failed: the system's reason, "" after success.
const char *ttopenerr();
// Once, what became of the program of a program line that has ended
// ("exec:CMD exited with status N"): false while it runs, or told already.
bool ttendnote(char *buf, std::size_t n);

}  // namespace plx
