// Communication line on termios.  See system/line.h.
#include "system/line.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/major.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "system/console.h"
#include "system/log.h"
#include "system/netline.h"
#include "system/output.h"

namespace plx {

const char *dftty = "COM1";
int16 ttreconn = 1;
int16 dfloc = 1;
int16 dfprty = 0;
int16 dfflow = 1;
int16 odsr = 1;
int16 idsr = 1;
int16 octs = 1;
int16 sysecho = 1;

const char *ckxv = "Communication line 1.0, termios";
const char *ckxsys = "\n Linux\n Serial lines through termios, UUCP-style lock files";

int ttyfd = -1;
char ttname[256];
int32 speed = -1;
int16 parity = 0, flow = 0, mdmtyp = 0, network = 0, local = 0, tvtflg = 0;

int16 ttprty = 0;
int16 ttmdm = 0;
rdchbuf_rec rdchbuf{};

namespace {

using Clock = std::chrono::steady_clock;

int ttofd = -1;                   // write side: ttyfd, or standard output for the console
bool ttcons = false;              // the line is the user's own terminal
bool ttnb = false;                // reads on the line never block (O_NONBLOCK)
bool ttmore = false;              // the last read suggests more is already there
bool consaved = false;            // conorig holds the console's settings to restore
std::atomic<bool> ttfail{false};  // the last timed ttinc found the line failed or ended
termios conorig{};
lkind ttkind = lkind::device;       // what the open line is
bool noteshown = false;             // the program's exit has been reported
char openerr[200] = "";             // why the last open failed
std::mutex wlock;                   // TELNET answers come from the reader thread
char openname[sizeof ttname] = "";  // the device name the line was opened by
bool stablename = false;            // openname may come back as the same device
int32 vtspeed = -1;                 // the last conditioning for terminal use
int16 vtflow = 0;
char lockpath[PATH_MAX] = "";  // our lock file, empty when we hold none

constexpr int STAGESIZ = 4096;    // parity staging: the longest packet fits in one write
constexpr int WRITEWAIT = 60000;  // ms without progress after which a write has failed
constexpr int IDLESTEP = 100;     // ms: pace of a read without limit, between alarm checks

// --- Speeds ---

struct spdcode {
    int32 bps;
    speed_t code;
};
// Every rate the driver may report, so ttspeed can name whatever is set.
// clang-format off
constexpr spdcode spdtab[] = {
    {0, B0},           {50, B50},           {75, B75},           {110, B110},
    {134, B134},       {150, B150},         {200, B200},         {300, B300},
    {600, B600},       {1200, B1200},       {1800, B1800},       {2400, B2400},
    {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},
    {500000, B500000}, {576000, B576000},   {921600, B921600},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
    {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};
// clang-format on

constexpr bool allcoded() {
    for (int32 s : ttspeeds) {
        bool found = false;
        for (const auto &e : spdtab) found = found || e.bps == s;
        if (!found) return false;
    }
    return true;
}
static_assert(allcoded(), "every supported speed needs a driver code");

speed_t codeof(int32 bps) {
    for (const auto &e : spdtab)
        if (e.bps == bps) return e.code;
    return B0;
}

int32 bpsof(speed_t code) {
    for (const auto &e : spdtab)
        if (e.code == code) return e.bps;
    return -1;
}

// --- Parity ---

constexpr int onebits(unsigned c) { return c ? (c & 1) + onebits(c >> 1) : 0; }

struct partab {
    CHAR even[128];  // c with bit 7 set when c has an odd number of one bits
};
constexpr partab mkpartab() {
    partab t{};
    for (unsigned c = 0; c < 128; c++) t.even[c] = static_cast<CHAR>(onebits(c) % 2 ? c | 0x80 : c);
    return t;
}
constexpr partab evenpar = mkpartab();

// --- Waiting ---

int msleft(Clock::time_point end) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

// 1 fd ready, 0 timed out or the alarm fired (withalarm), -1 error or hang-up.
// A read wait is where a waiting signal is handled; a write wait is not, so
// that no handler writes to the line in the middle of a packet.
int waitfd(int fd, short events, int ms, bool withalarm) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // poll() passes over negative descriptors.
        pollfd p[3] = {{fd, events, 0},
                       {withalarm ? alarmfd() : -1, POLLIN, 0},
                       {events == POLLIN ? conintfd() : -1, POLLIN, 0}};
        int r = ::poll(p, 3, msleft(end));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (p[2].revents) {
            conintrun();  // a handler that returns lets the wait go on
            continue;
        }
        if (p[0].revents & events) return 1;
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return -1;
        if (r == 0 || p[1].revents) return 0;
    }
}

constexpr int RD_EMPTY = -1;  // nothing came within the timeout
constexpr int RD_FAIL = -2;   // the line failed or ended: nothing will come

bool netline() { return ttkind == lkind::tcp || ttkind == lkind::telnet; }
bool telnet() { return ttkind == lkind::telnet; }
bool comport() { return telnet() && telcomport(); }
// No termios of ours: a socket, or a pty master whose settings are the
// program's.
bool notermios() { return ttkind != lkind::device; }

// Next byte of the read-ahead buffer; an empty buffer is refilled by one read.
// On a TELNET line a read may bring nothing but commands: the wait goes on.
int rdch(int ms, bool withalarm) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (rdchbuf.index == rdchbuf.length) {
        rdchbuf.index = rdchbuf.length = 0;
        // A line opened without blocking is read at once, without a wait,
        // when the last read brought a lot: a stream is then flowing.
        ssize_t n = -1;
        errno = EAGAIN;
        if (ttnb && !withalarm && ttmore) n = ::read(ttyfd, rdchbuf.buffer, sizeof rdchbuf.buffer);
        if (n < 0 && errno == EAGAIN) {
            int r = waitfd(ttyfd, POLLIN, ms, withalarm);
            if (r <= 0) return r < 0 ? RD_FAIL : RD_EMPTY;
            n = ::read(ttyfd, rdchbuf.buffer, sizeof rdchbuf.buffer);
        }
        if (n < 0) return (errno == EAGAIN || errno == EINTR) ? RD_EMPTY : RD_FAIL;
        if (n == 0) return RD_FAIL;  // end of input (console on a pipe or file)
        // A pty hands over at most 4095 bytes a read, a socket what it has.
        ttmore = n >= 1024;
        if (telnet()) n = teldecode(rdchbuf.buffer, static_cast<int>(n));
        rdchbuf.length = static_cast<unsigned>(n);
        ms = msleft(end);
        if (n == 0 && !ttmore && ms == 0) return RD_EMPTY;
    }
    return rdchbuf.buffer[rdchbuf.index++];
}

int writeall(const CHAR *b, int n) {
    std::lock_guard<std::mutex> lk(wlock);
    int done = 0;
    while (done < n) {
        // A peer that has gone must fail the write, not raise SIGPIPE.
        const auto left = static_cast<std::size_t>(n - done);
        ssize_t w = netline() ? ::send(ttofd, b + done, left, MSG_NOSIGNAL)
                              : ::write(ttofd, b + done, left);
        if (w > 0) {
            done += static_cast<int>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && errno == EAGAIN) {
            if (waitfd(ttofd, POLLOUT, WRITEWAIT, false) != 1) return -1;
        } else {
            return -1;
        }
    }
    return done;
}

// Data to the line: on TELNET with IAC doubled.
int lineout(const CHAR *b, int n) {
    if (!telnet()) return writeall(b, n);
    constexpr int PIECE = 2048;
    CHAR enc[2 * PIECE];
    for (int done = 0; done < n; done += PIECE) {
        const int k = n - done < PIECE ? n - done : PIECE;
        if (writeall(enc, telencode(b + done, k, enc)) < 0) return -1;
    }
    return n;
}

// --- Lock files ---

// PELLUX_LOCKDIR overrides the system lock directory (tests, users who
// cannot write it).
const char *lockdir() {
    const char *e = ::getenv("PELLUX_LOCKDIR");
    if (e && *e) return e;
    if (::access("/run/lock", W_OK) == 0) return "/run/lock";
    if (::access("/var/lock", W_OK) == 0) return "/var/lock";
    return nullptr;
}

// Pid recorded in a lock file; 0 if it holds none we can read, -1 if the
// file has gone meanwhile.
pid_t lockpid(const char *path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? -1 : 0;
    char buf[32];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buf[n] = '\0';
    char *end = nullptr;
    long pid = std::strtol(buf, &end, 10);
    if (end == buf || pid <= 0 || pid > INT_MAX) return 0;
    return static_cast<pid_t>(pid);
}

// 0 locked (or no lock directory to lock in), -1 refused with a message.
int ttlock(const char *dev) {
    const char *dir = lockdir();
    if (!dir) {
        debug(lg_labeltext, "ttlock no writable lock directory for", dev, 0);
        return 0;
    }
    // Every name of one device takes one lock: a symlink, or /dev/pts/3 by
    // another path, must not open what another program holds.
    char real[PATH_MAX];
    const char *res = ::realpath(dev, real) ? real : dev;
    const char *base = std::strrchr(res, '/');
    base = base ? base + 1 : res;
    char path[PATH_MAX], tmp[PATH_MAX];
    int pn = ::snprintf(path, sizeof path, "%s/LCK..%s", dir, base);
    int tn = ::snprintf(tmp, sizeof tmp, "%s/LTMP.%d", dir, static_cast<int>(::getpid()));
    if (pn < 0 || pn >= static_cast<int>(sizeof path) || tn < 0 ||
        tn >= static_cast<int>(sizeof tmp)) {
        printf("%s: lock file name too long\n", dev);
        return -1;
    }

    // The pid goes into a private file first and the lock appears by link(),
    // so no other program ever sees a lock without its pid.
    char pidtxt[16];
    int len = ::snprintf(pidtxt, sizeof pidtxt, "%10d\n", static_cast<int>(::getpid()));
    int fd = ::open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        perror(tmp);
        return -1;
    }
    bool wrote = ::write(fd, pidtxt, static_cast<std::size_t>(len)) == len;
    ::close(fd);
    if (!wrote) {
        perror(tmp);
        ::unlink(tmp);
        return -1;
    }

    int result = -1;
    for (int tries = 0; tries < 3; tries++) {
        if (::link(tmp, path) == 0) {
            copystr(lockpath, path);
            result = 0;
            break;
        }
        if (errno != EEXIST) {
            perror(path);
            break;
        }
        pid_t holder = lockpid(path);
        if (holder < 0) continue;
        if (holder == 0) {
            printf("%s: locked by %s\n", dev, path);
            break;
        }
        bool dead = ::kill(holder, 0) == -1 && errno == ESRCH;
        if (!dead && holder != ::getpid()) {
            printf("%s: in use by process %d\n", dev, static_cast<int>(holder));
            break;
        }
        // Stale (or our own, left from a line we never closed).
        debug(lg_all, "ttlock removing stale lock", path, holder);
        ::unlink(path);
    }
    ::unlink(tmp);
    return result;
}

void ttunlock() {
    if (lockpath[0]) ::unlink(lockpath);
    lockpath[0] = '\0';
}

// --- Line settings ---

// Bytes pass untouched: no echo, no line editing, no signals, no output
// processing.  Flow control (IXON, IXOFF, CRTSCTS) is left to os2setflow.
void mkraw(termios &t) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// A console that is not a terminal (a pipe) has no settings to change.
bool noconds() { return ttcons && !consaved; }

int setline(const termios &t) { return ::tcsetattr(ttyfd, TCSANOW, &t) < 0 ? -1 : 0; }

// A line just opened: raw mode, then the default parity, nothing left unread.
int rawline(termios &t) {
    mkraw(t);
    if (setline(t) < 0) {
        printf("ttopen - Failed to set line parameters\n");
        return -1;
    }
    return 0;
}
int readyline() {
    ttprty = dfprty;
    if (ttsettings(ttprty, 0) < 0) return -1;
    return ttflui();
}

int setspeed(int32 spd) {
    if (ttsspd(spd) < 0) return -1;
    if (comport()) return telbaud(spd);
    if (noconds() || notermios()) return 0;
    termios t{};
    if (::tcgetattr(ttyfd, &t) < 0) return -1;
    if (::cfsetospeed(&t, codeof(spd)) < 0 || ::cfsetispeed(&t, codeof(spd)) < 0) return -1;
    return setline(t);
}

void conrestore() {
    if (consaved) ::tcsetattr(STDIN_FILENO, TCSANOW, &conorig);
}

void emptybuf() { rdchbuf.index = rdchbuf.length = 0; }

// "COM1".."COM9", in any case, are the first nine serial ports.
void devpath(const char *name, char *out, std::size_t n) {
    if (std::strlen(name) == 4 && ::strncasecmp(name, "com", 3) == 0 && name[3] >= '1' &&
        name[3] <= '9')
        ::snprintf(out, n, "/dev/ttyS%d", name[3] - '1');
    else
        strlcpy_(out, name, n);
}

int opencons(const char *name, int16 *lcl) {
    ttyfd = STDIN_FILENO;
    ttofd = STDOUT_FILENO;
    ttcons = true;
    ttnb = false;
    emptybuf();
    if (lcl) *lcl = 0;
    debug(lg_all, "ttopen ok", name, 0);
    condevice().lend(true);
    // Standard input stays blocking (the shell shares it); reads poll first.
    if (::tcgetattr(STDIN_FILENO, &conorig) == 0) {
        static bool hooked = false;
        if (!hooked) hooked = std::atexit(conrestore) == 0;
        consaved = true;
        termios t = conorig;
        if (rawline(t) < 0) return -1;
    }
    return readyline();
}

// The slave side of a pseudo-terminal, Unix 98 or BSD style.
bool ptyslave(const struct stat &st) {
    if (!S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return (m >= UNIX98_PTY_SLAVE_MAJOR && m < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT) ||
           m == PTY_SLAVE_MAJOR;
}

constexpr int NEGWAIT = 2000;  // ms a TELNET server has to answer our options

// The options of a TELNET line agreed before any data goes: data that comes
// with the answers (a banner) is kept for the first read.
void telstart() {
    telreset();
    teloffer();
    auto end = Clock::now() + std::chrono::milliseconds(NEGWAIT);
    bool asked = false;
    while (msleft(end) > 0) {
        if (!telpending()) {
            if (!telcomport() || telspeed() > 0) break;
            if (!asked) {
                // The port's speed, so that it shows before any is set.
                telaskspeed();
                asked = true;
                end = Clock::now() + std::chrono::milliseconds(NEGWAIT / 2);
            }
        }
        if (waitfd(ttyfd, POLLIN, msleft(end), true) <= 0) break;
        const unsigned room = sizeof rdchbuf.buffer - rdchbuf.length;
        if (room == 0) break;
        ssize_t n = ::recv(ttyfd, rdchbuf.buffer + rdchbuf.length, room, MSG_DONTWAIT);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            break;
        }
        rdchbuf.length +=
            static_cast<unsigned>(teldecode(rdchbuf.buffer + rdchbuf.length, static_cast<int>(n)));
    }
    debug(lg_labelnum, "telnet com-port control", "", telcomport() ? 1 : 0);
    // A port behind the server is reached as a serial line would be: DTR up.
    if (telcomport()) teldtr(true);
}

int opennet(const char *name, int16 *lcl) {
    const lkind k = kindof(name);
    const int fd = k == lkind::program ? progopen(name + 5) : netopen(name, k);
    if (fd < 0) {
        const int e = errno;
        copystr(openerr, neterr);
        printf("%s: %s\n", name, neterr);
        errno = e;
        ttyfd = -1;
        return -1;
    }
    ttyfd = ttofd = fd;
    ttcons = false;
    ttnb = true;
    ttmore = false;
    ttfail = false;
    ttkind = k;
    noteshown = false;
    emptybuf();
    debug(lg_all, "ttopen ok", name, lcl ? *lcl : -1);
    if (lcl && *lcl == -1) *lcl = 1;
    if (k == lkind::telnet) telstart();
    ttprty = dfprty;
    return ttsettings(ttprty, 0);
}

}  // namespace

bool ttisconsole() { return ttyfd != -1 && ttcons; }

bool ttnospd(const char *name) {
    // A connection or a program moves data as fast as it goes; a port
    // behind com-port control has a speed of its own already.
    if (kindof(name) != lkind::device) return true;
    char dev[PATH_MAX];
    devpath(name, dev, sizeof dev);
    struct stat st;
    return ::stat(dev, &st) == 0 && ptyslave(st);
}

bool ttrealspd() {
    if (ttyfd != -1 && notermios()) return comport();
    struct stat st;
    return ttyfd != -1 && ::fstat(ttyfd, &st) == 0 && S_ISCHR(st.st_mode) && !ptyslave(st);
}

bool ttlost() { return ttyfd == -1 || ttfail; }

int ttlockholder(const char *dev) {
    const char *dir = lockdir();
    if (!dir) return 0;
    char path[PATH_MAX];
    if (::snprintf(path, sizeof path, "%s/LCK..%s", dir, dev) >= static_cast<int>(sizeof path))
        return 0;
    const pid_t pid = lockpid(path);
    if (pid <= 0) return 0;
    return (::kill(pid, 0) == 0 || errno == EPERM) ? static_cast<int>(pid) : 0;
}

bool ttcanreopen() {
    return ttyfd != -1 && ttreconn && ttkind == lkind::device && !ttcons && stablename;
}

int ttreopen() {
    if (!ttcanreopen()) return -1;
    char dev[PATH_MAX];
    devpath(openname, dev, sizeof dev);
    // Nothing is there yet: no open, and nothing said.
    if (::access(dev, F_OK) != 0) return -1;
    const int fd = ::open(dev, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) < 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    std::lock_guard<std::mutex> lk(wlock);
    ::close(ttyfd);
    ttyfd = ttofd = fd;
    // The name may lead to another device now (a by-id link): its lock.
    ttunlock();
    ttlock(dev);
    ::ioctl(fd, TIOCEXCL);
    emptybuf();
    ttmore = false;
    ttfail = false;
    mkraw(t);
    if (setline(t) < 0) return -1;
    ttprty = parity;
    if (ttsettings(ttprty, 0) < 0) return -1;
    if (vtspeed >= 0) setspeed(vtspeed);
    os2setflow(vtflow);
    debug(lg_labeltext, "ttreopen", openname, 0);
    return 0;
}

int linewrite(const CHAR *b, int n) { return writeall(b, n); }

bool ttnetline() { return ttyfd != -1 && netline() && !comport(); }
bool ttstreamline() { return ttnetline() || (ttyfd != -1 && ttkind == lkind::program); }

const char *ttopenerr() { return openerr; }

bool ttendnote(char *buf, std::size_t n) {
    progreap();
    if (noteshown || !*progexit()) return false;
    strlcpy_(buf, progexit(), n);
    noteshown = true;
    return true;
}

CHAR dopar(CHAR ch) {
    CHAR a = ch & 0x7F;
    switch (parity) {
    case 0: return ch;
    case 'e': return evenpar.even[a];
    case 'o': return evenpar.even[a] ^ 0x80;
    case 'm': return a | 0x80;
    default: return a;  // 's' and anything unknown: bit 7 clear
    }
}

int ttopen(const char *name, int16 *lcl, int16 modem) {
    if (ttyfd != -1) return 0;
    ttmdm = modem;
    openerr[0] = '\0';
    if (std::strcmp(name, "/dev/tty") == 0 || (lcl && *lcl == 0)) return opencons(name, lcl);
    if (kindof(name) != lkind::device) return opennet(name, lcl);

    char dev[PATH_MAX];
    devpath(name, dev, sizeof dev);
    if (ttlock(dev) < 0) return -1;
    int fd = ::open(dev, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        ttunlock();
        copystr(openerr, std::strerror(e));
        errno = e;
        ttyfd = -1;
        perror(name);
        return -1;
    }
    ttyfd = ttofd = fd;
    ttcons = false;
    ttnb = true;
    ttkind = lkind::device;
    copystr(openname, name);
    {
        // The next pty opened takes a gone pty's number: that is no name
        // to wait for.  A link to one (as udev makes) is.
        struct stat ln, st;
        stablename = ::lstat(dev, &ln) == 0 &&
                     (S_ISLNK(ln.st_mode) || ::fstat(fd, &st) != 0 || !ptyslave(st));
    }
    vtspeed = -1;
    vtflow = 0;
    emptybuf();
    debug(lg_all, "ttopen ok", name, lcl ? *lcl : -1);
    if (lcl && *lcl == -1) *lcl = 1;

    termios t{};
    if (::tcgetattr(fd, &t) < 0) {
        ::close(fd);
        ttunlock();
        ttyfd = ttofd = -1;
        return -1;
    }
    // Others are refused from now on: the lock file tells programs that
    // look, this tells the rest (root excepted).
    ::ioctl(fd, TIOCEXCL);
    if (rawline(t) < 0) return -1;
    return readyline();
}

int ttclos() {
    if (ttyfd == -1) return 0;
    if (ttcons) {
        conrestore();
        consaved = false;
        condevice().lend(false);
    } else if (ttkind != lkind::device) {
        ::close(ttyfd);
        if (ttkind == lkind::program) {
            progclose();
            char note[200];
            if (ttendnote(note, sizeof note)) printf("%s\n", note);
        }
    } else {
        ::ioctl(ttyfd, TIOCNXCL);  // the flag outlives us if others hold the device open
        ::close(ttyfd);
        ttunlock();
    }
    ttkind = lkind::device;
    ttyfd = ttofd = -1;
    ttcons = false;
    ttnb = false;
    emptybuf();
    return 0;
}

int ttres() { return ttyfd == -1 ? -1 : 0; }

int ttsettings(int16 par, int16 stop) {
    if (ttyfd == -1) return -1;
    if (comport()) return telframe(par, stop);
    if (noconds() || notermios()) return 0;
    termios t{};
    if (::tcgetattr(ttyfd, &t) < 0) return -1;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR);
    switch (par) {
    case 'e': t.c_cflag |= CS7 | PARENB; break;
    case 'o': t.c_cflag |= CS7 | PARENB | PARODD; break;
    case 'm': t.c_cflag |= CS7 | PARENB | CMSPAR | PARODD; break;
    case 's': t.c_cflag |= CS7 | PARENB | CMSPAR; break;
    default: t.c_cflag |= CS8; break;
    }
    if (stop == 1) t.c_cflag &= ~CSTOPB;
    if (stop == 2) t.c_cflag |= CSTOPB;

    // Judge by what the driver kept: tcsetattr succeeds if any change was
    // made and fails if none was.
    ::tcsetattr(ttyfd, TCSANOW, &t);
    termios got{};
    if (::tcgetattr(ttyfd, &got) < 0) return -1;
    constexpr tcflag_t frame = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    if ((got.c_cflag & frame) == (t.c_cflag & frame)) return 0;
    // A pseudo-terminal has no character framing and keeps 8 bits without
    // parity; the parity is then all in software (dopar out, ttprty in).
    constexpr tcflag_t size = CSIZE | PARENB;
    if ((t.c_cflag & PARENB) && (got.c_cflag & size) == CS8 &&
        (got.c_cflag & CSTOPB) == (t.c_cflag & CSTOPB)) {
        debug(lg_labelnum, "ttsettings driver keeps 8 bits, no parity", "", par);
        return 0;
    }
    return -1;
}

int32 ttsspd(int32 spd) {
    if (spd < 0) return -1;
    if (ttspeedok(spd)) return spd;
    printf("Unsupported line speed - %d\n", static_cast<int>(spd));
    printf("Current speed not changed\n");
    return -1;
}

int ttpkt(int32 spd, int16 flo, int16 par) {
    if (ttyfd == -1) return -1;
    if (spd >= 0 && setspeed(spd) < 0) return -1;
    ttprty = par;
    if (ttsettings(ttprty, 0) < 0) return -1;
    debug(lg_labelnum, "ttpkt setting ttprty", "", ttprty);
    if (flo == 4) {
        debug(lg_label, "ttpkt DIALING", "", 0);
        return 0;
    }
    if (flo == 5) {
        debug(lg_label, "ttpkt CONNECT", "", 0);
        return 0;
    }
    return os2setflow(flo);
}

int ttvt(int32 spd, int16 flo) {
    if (ttyfd == -1) return -1;
    if (spd >= 0) vtspeed = spd;
    vtflow = flo;
    if (spd >= 0 && setspeed(spd) < 0) return -1;
    ttprty = parity;
    if (ttsettings(ttprty, 0) < 0) return -1;
    return os2setflow(flo);
}

// Receive flow control is the driver sending XOFF/XON (IXOFF); transmit
// XON/XOFF (IXON) stays as the driver had it.  Linux has no DSR handshake:
// odsr and idsr are kept as settings only.
int os2setflow(int16 flo) {
    if (ttyfd == -1) return -1;
    if (comport()) return telflow(flo, octs != 0);
    if (noconds() || notermios()) return 0;
    termios t{};
    if (::tcgetattr(ttyfd, &t) < 0) return -1;
    if (flo)
        t.c_iflag |= IXOFF;
    else
        t.c_iflag &= ~IXOFF;
    if (octs)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~CRTSCTS;
    return setline(t);
}

int32 ttspeed() {
    if (ttyfd == -1) {
        int16 m = -1;
        if (ttopen(dftty, &m, 0) < 0) return -1;
    }
    if (notermios()) return comport() ? telspeed() : -1;
    termios t{};
    if (::tcgetattr(ttyfd, &t) < 0) return -1;
    return bpsof(::cfgetospeed(&t));
}

int32 ttgspd() { return ttspeed(); }

int ttflui() {
    emptybuf();
    if (ttyfd != -1 && netline()) {
        // What is waiting on the socket goes, its TELNET commands still heard.
        CHAR junk[1024];
        ssize_t n;
        while ((n = ::recv(ttyfd, junk, sizeof junk, MSG_DONTWAIT)) > 0)
            if (telnet()) teldecode(junk, static_cast<int>(n));
    } else if (ttyfd != -1) {
        ::tcflush(ttyfd, TCIFLUSH);
    }
    return 0;
}

void ttunread(const CHAR *s, int n) {
    if (ttyfd == -1 || n <= 0) return;
    if (n > RDCHBUFSIZ) n = RDCHBUFSIZ;
    std::memmove(rdchbuf.buffer, s, static_cast<std::size_t>(n));
    rdchbuf.index = 0;
    rdchbuf.length = static_cast<unsigned>(n);
}

int ttchk() {
    if (ttyfd == -1) return 0;
    int n = 0;
    if (::ioctl(ttyfd, FIONREAD, &n) < 0) return 0;
    return static_cast<int>(rdchbuf.length - rdchbuf.index) + (n > 0 ? n : 0);
}

int ttinc(int timo) {
    if (ttyfd == -1) return -1;
    int mask = ttprty ? 0x7F : 0xFF;
    // Read ahead already: no wait, so no clock either.
    if (rdchbuf.index < rdchbuf.length) return rdchbuf.buffer[rdchbuf.index++] & mask;
    if (timo == 0) {
        // No limit, but the alarm ends the wait, and so does a line that
        // has failed or ended (nothing would ever arrive).
        for (;;) {
            if (rdchbuf.index == rdchbuf.length && alarmfired()) return -1;
            int c = rdch(IDLESTEP, true);
            if (c >= 0) return c & mask;
            if (c == RD_FAIL) return -1;
        }
    }
    long long ms = timo > 0 ? timo * 1000LL : -static_cast<long long>(timo) * 10;
    if (ms > INT_MAX) ms = INT_MAX;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    int c = rdch(static_cast<int>(ms), false);
    // A failed line still takes its timeout, so polling callers do not spin.
    if (c == RD_FAIL) std::this_thread::sleep_until(end);
    ttfail = c == RD_FAIL;
    return c < 0 ? -1 : c & mask;
}

int ttxin(int n, CHAR *buf) {
    if (ttyfd == -1) return -1;
    int i = 0;
    for (; i < n; i++) {
        int c = ttinc(0);
        if (c < 0) break;
        buf[i] = static_cast<CHAR>(c);
    }
    return i;
}

int ttinl(CHAR *dest, int max, int timo, CHAR eol) {
    if (ttyfd == -1) return -1;
    dest[0] = '\0';
    int count = 0;
    const int mask = ttprty ? 0x7F : 0xFF;
    while (max > 0) {
        if (mask == 0xFF && rdchbuf.index < rdchbuf.length) {
            // What is read ahead goes over in one copy, up to the end of line.
            const CHAR *from = rdchbuf.buffer + rdchbuf.index;
            std::size_t k = rdchbuf.length - rdchbuf.index;
            if (k > static_cast<std::size_t>(max - count))
                k = static_cast<std::size_t>(max - count);
            const void *e = std::memchr(from, eol, k);
            if (e) k = static_cast<std::size_t>(static_cast<const CHAR *>(e) - from) + 1;
            std::memcpy(dest + count, from, k);
            rdchbuf.index += static_cast<unsigned>(k);
            count += static_cast<int>(k);
            if (e) {
                dest[count] = '\0';
                return count;
            }
            if (count >= max) {
                debug(lg_labelnum, "ttinl buffer overflow", "", count);
                break;
            }
            continue;
        }
        int c;
        if (rdchbuf.index < rdchbuf.length)
            c = rdchbuf.buffer[rdchbuf.index++] & mask;  // read ahead: no call, no wait
        else if ((c = ttinc(timo)) < 0)
            break;
        dest[count++] = static_cast<CHAR>(c);
        if (c == eol) {
            dest[count] = '\0';
            return count;
        }
        if (count >= max) {
            debug(lg_labelnum, "ttinl buffer overflow", "", count);
            break;
        }
    }
    dest[count] = '\0';
    debug(lg_label, "ttinl timout", "", 0);
    debug(lg_all, " with", reinterpret_cast<const char *>(dest), count);
    return -1;
}

int ttol(const CHAR *s, int n) {
    if (ttyfd == -1 || n < 0) return -1;
    if (parity == 0) return lineout(s, n);
    CHAR stage[STAGESIZ];
    int done = 0;
    while (done < n) {
        int k = n - done < STAGESIZ ? n - done : STAGESIZ;
        for (int i = 0; i < k; i++) stage[i] = dopar(s[done + i]);
        if (lineout(stage, k) < 0) return -1;
        done += k;
    }
    return done;
}

int ttoc(CHAR c) {
    if (ttyfd == -1) return -1;
    CHAR b = dopar(c);
    if (lineout(&b, 1) < 0) {
        condevice().beep();
        return -1;
    }
    return 1;
}

// The driver has no send-ahead-of-queue; the byte joins the queue.
int ttoci(CHAR c) {
    if (ttyfd == -1) return -1;
    CHAR b = dopar(c);
    return lineout(&b, 1) < 0 ? -1 : 1;
}

int ttsndb() {
    if (ttyfd == -1 || ttkind == lkind::tcp || ttkind == lkind::program) return 0;
    if (telnet()) {
        telbreak(true);
        if (!comport()) return 0;  // a TELNET BREAK has no length
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        telbreak(false);
        return 0;
    }
    ::ioctl(ttofd, TIOCSBRK);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ::ioctl(ttofd, TIOCCBRK);
    return 0;
}

int tthang() {
    if (ttyfd == -1) return 0;
    if (comport()) return teldtr(false);
    // A connection without a port behind it hangs up by ending; a program
    // by being ended.
    if (netline()) return ::shutdown(ttyfd, SHUT_RDWR) < 0 ? -1 : 0;
    if (ttkind == lkind::program) {
        progclose();
        return 0;
    }
    int bits = TIOCM_DTR;
    return ::ioctl(ttyfd, TIOCMBIC, &bits) < 0 ? -1 : 0;
}

int ttiscom(int f) {
    ttclos();
    termios t{};
    if (f < 0 || !::isatty(f) || ::tcgetattr(f, &t) < 0) {
        ttyfd = ttofd = -1;
        return 0;
    }
    ttyfd = ttofd = f;
    ttcons = false;
    ttkind = lkind::device;
    const int fl = ::fcntl(f, F_GETFL);
    ttnb = fl >= 0 && (fl & O_NONBLOCK);
    emptybuf();
    return 1;
}

}  // namespace plx
