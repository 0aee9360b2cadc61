// Network connections and program lines.  See system/netline.h.
#include "system/netline.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "system/console.h"
#include "system/log.h"

namespace plx {

char neterr[160] = "";

lkind kindof(const char *name) {
    if (std::strncmp(name, "tcp://", 6) == 0) return lkind::tcp;
    if (std::strncmp(name, "telnet://", 9) == 0) return lkind::telnet;
    if (std::strncmp(name, "exec:", 5) == 0) return lkind::program;
    return lkind::device;
}

namespace {

void seterr(const char *why) { strlcpy_(neterr, why, sizeof neterr); }

// HOST and PORT of "HOST:PORT", "[V6]:PORT" or "HOST" (port dflt), any
// trailing "/" dropped; false when malformed.
bool hostport(const char *s, char *host, std::size_t hn, char *port, std::size_t pn,
              const char *dflt) {
    char buf[256];
    strlcpy_(buf, s, sizeof buf);
    std::size_t len = std::strlen(buf);
    while (len > 0 && buf[len - 1] == '/') buf[--len] = '\0';
    const char *h = buf;
    char *rest = nullptr;
    if (*buf == '[') {
        char *close = std::strchr(buf, ']');
        if (!close) return false;
        *close = '\0';
        h = buf + 1;
        rest = close + 1;
        if (*rest && *rest != ':') return false;
    } else {
        rest = std::strrchr(buf, ':');
        if (rest && std::strchr(buf, ':') != rest) rest = nullptr;  // a bare IPv6 address
        if (!rest) rest = buf + len;
    }
    const char *p = dflt;
    if (*rest == ':') {
        *rest = '\0';
        p = rest + 1;
    }
    if (!*h || !p || !*p) return false;
    strlcpy_(host, h, hn);
    strlcpy_(port, p, pn);
    return true;
}

constexpr int CONNWAIT = 20000;  // ms a connection may take to be made

// 0 connected, -1 with errno set.
int connectone(int fd, const addrinfo *a) {
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS) return -1;
    pollfd p[2] = {{fd, POLLOUT, 0}, {alarmfd(), POLLIN, 0}};
    int r;
    do r = ::poll(p, 2, CONNWAIT);
    while (r < 0 && errno == EINTR);
    if (r == 0 || (r > 0 && !(p[0].revents & (POLLOUT | POLLERR | POLLHUP)))) {
        errno = ETIMEDOUT;
        return -1;
    }
    int err = 0;
    socklen_t el = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) < 0) return -1;
    if (err) {
        errno = err;
        return -1;
    }
    return 0;
}

}  // namespace

int netopen(const char *name, lkind k) {
    const char *rest = name + (k == lkind::tcp ? 6 : 9);
    char host[256], port[32];
    if (!hostport(rest, host, sizeof host, port, sizeof port,
                  k == lkind::telnet ? "23" : nullptr)) {
        seterr(k == lkind::tcp ? "give the address as tcp://HOST:PORT"
                               : "give the address as telnet://HOST[:PORT]");
        errno = EINVAL;
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *res = nullptr;
    int g = ::getaddrinfo(host, port, &hints, &res);
    if (g == EAI_NONAME || g == EAI_ADDRFAMILY) {
        // AI_ADDRCONFIG hides ::1 on a machine whose only IPv6 is loopback.
        hints.ai_flags = 0;
        g = ::getaddrinfo(host, port, &hints, &res);
    }
    if (g != 0) {
        seterr(g == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(g));
        errno = EHOSTUNREACH;
        return -1;
    }
    int fd = -1, e = ECONNREFUSED;
    for (const addrinfo *a = res; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            e = errno;
            continue;
        }
        if (connectone(fd, a) == 0) break;
        e = errno;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(res);
    if (fd < 0) {
        seterr(std::strerror(e));
        errno = e;
        return -1;
    }
    // Packets go out as written; a dead peer is found even when idle.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    debug(lg_labeltext, "netopen connected", name, 0);
    return fd;
}

// --- TELNET ---

namespace {

// clang-format off
enum : CHAR {
    SE = 240, NOP = 241, BRK = 243, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254,
    IAC = 255,
};
enum : CHAR { O_BINARY = 0, O_ECHO = 1, O_SGA = 3, O_COMPORT = 44 };
// RFC 2217 commands, client to server; the server answers with the code + 100.
enum : CHAR {
    CP_BAUD = 1, CP_DATASIZE = 2, CP_PARITY = 3, CP_STOPSIZE = 4, CP_CONTROL = 5,
};
enum : CHAR {  // values of CP_CONTROL
    CT_NOFLOW = 1, CT_XONXOFF = 2, CT_HARDWARE = 3, CT_BREAKON = 5, CT_BREAKOFF = 6,
    CT_DTRON = 8, CT_DTROFF = 9,
};
// clang-format on

// Which side an option is on, and what we asked for that is not answered.
struct optstate {
    bool us = false, him = false;        // enabled on our side, on the server's
    bool askus = false, askhim = false;  // WILL or DO sent, no answer yet
};
optstate opts[256];

bool wantus(CHAR o) { return o == O_BINARY || o == O_SGA || o == O_COMPORT; }
bool wanthim(CHAR o) { return o == O_BINARY || o == O_SGA || o == O_ECHO; }

enum class ts : std::uint8_t { data, cr, iac, opt, sb, sbiac };
ts tstate = ts::data;
CHAR tverb = 0;
constexpr int SBMAX = 64;  // longer subnegotiations are cut: none we read is longer
CHAR sbbuf[SBMAX];
int sblen = 0;
std::atomic<int32> cpspeed{-1};

void send3(CHAR verb, CHAR o) {
    const CHAR b[3] = {IAC, verb, o};
    linewrite(b, 3);
}

void cpsend(CHAR cmd, const CHAR *v, int n) {
    CHAR b[4 + 2 * 8 + 2];
    int k = 0;
    b[k++] = IAC;
    b[k++] = SB;
    b[k++] = O_COMPORT;
    b[k++] = cmd;
    for (int i = 0; i < n && i < 8; i++) {
        b[k++] = v[i];
        if (v[i] == IAC) b[k++] = IAC;
    }
    b[k++] = IAC;
    b[k++] = SE;
    linewrite(b, k);
}

void cpsend1(CHAR cmd, CHAR v) { cpsend(cmd, &v, 1); }

void negotiate(CHAR verb, CHAR o) {
    optstate &s = opts[o];
    switch (verb) {
    case WILL:
        if (wanthim(o)) {
            if (!s.him && !s.askhim) send3(DO, o);
            s.him = true;
        } else {
            send3(DONT, o);
        }
        s.askhim = false;
        break;
    case WONT:
        if (s.him && !s.askhim) send3(DONT, o);
        s.him = s.askhim = false;
        break;
    case DO:
        if (wantus(o)) {
            if (!s.us && !s.askus) send3(WILL, o);
            s.us = true;
        } else {
            send3(WONT, o);
        }
        s.askus = false;
        break;
    case DONT:
        if (s.us && !s.askus) send3(WONT, o);
        s.us = s.askus = false;
        break;
    default: break;
    }
    debug(lg_labelnum, "telnet option",
          verb == WILL   ? "WILL"
          : verb == WONT ? "WONT"
          : verb == DO   ? "DO"
                         : "DONT",
          o);
}

void subneg() {
    if (sblen < 2 || sbbuf[0] != O_COMPORT) return;
    if (sbbuf[1] == CP_BAUD + 100 && sblen >= 6) {
        const int32 v = static_cast<int32>((static_cast<std::uint32_t>(sbbuf[2]) << 24) |
                                           (static_cast<std::uint32_t>(sbbuf[3]) << 16) |
                                           (static_cast<std::uint32_t>(sbbuf[4]) << 8) | sbbuf[5]);
        if (v > 0) cpspeed = v;
        debug(lg_labelnum, "telnet com-port speed", "", v);
    }
}

}  // namespace

void telreset() {
    for (auto &o : opts) o = optstate{};
    tstate = ts::data;
    sblen = 0;
    cpspeed = -1;
}

void teloffer() {
    for (CHAR o : {O_BINARY, O_SGA, O_COMPORT}) {
        opts[o].askus = true;
        send3(WILL, o);
    }
    for (CHAR o : {O_BINARY, O_SGA}) {
        opts[o].askhim = true;
        send3(DO, o);
    }
}

bool telpending() {
    for (const auto &o : opts)
        if (o.askus || o.askhim) return true;
    return false;
}

int teldecode(CHAR *b, int n) {
    int out = 0;
    for (int i = 0; i < n; i++) {
        const CHAR c = b[i];
        switch (tstate) {
        case ts::cr:
            tstate = ts::data;
            if (c == 0) break;  // CR NUL is a bare CR
            [[fallthrough]];
        case ts::data:
            if (c == IAC) {
                tstate = ts::iac;
            } else {
                b[out++] = c;
                if (c == '\r' && !opts[O_BINARY].him) tstate = ts::cr;
            }
            break;
        case ts::iac:
            tstate = ts::data;
            if (c == IAC) {
                b[out++] = IAC;
            } else if (c >= WILL) {
                tverb = c;
                tstate = ts::opt;
            } else if (c == SB) {
                sblen = 0;
                tstate = ts::sb;
            }
            break;  // NOP, GA and the other commands carry nothing for us
        case ts::opt:
            negotiate(tverb, c);
            tstate = ts::data;
            break;
        case ts::sb:
            if (c == IAC)
                tstate = ts::sbiac;
            else if (sblen < SBMAX)
                sbbuf[sblen++] = c;
            break;
        case ts::sbiac:
            if (c == IAC) {
                if (sblen < SBMAX) sbbuf[sblen++] = c;
                tstate = ts::sb;
            } else {
                subneg();
                tstate = ts::data;  // SE, or a peer that forgot it
            }
            break;
        }
    }
    return out;
}

int telencode(const CHAR *s, int n, CHAR *out) {
    const bool bin = opts[O_BINARY].us;
    int k = 0;
    for (int i = 0; i < n; i++) {
        out[k++] = s[i];
        if (s[i] == IAC)
            out[k++] = IAC;
        else if (s[i] == '\r' && !bin)
            out[k++] = 0;
    }
    return k;
}

bool telcomport() { return opts[O_COMPORT].us; }
int32 telspeed() { return cpspeed; }

void telaskspeed() {
    const CHAR z[4] = {0, 0, 0, 0};  // 0 asks for the current value
    cpsend(CP_BAUD, z, 4);
}

int telbaud(int32 bps) {
    const auto u = static_cast<std::uint32_t>(bps);
    const CHAR v[4] = {static_cast<CHAR>(u >> 24), static_cast<CHAR>(u >> 16),
                       static_cast<CHAR>(u >> 8), static_cast<CHAR>(u)};
    cpsend(CP_BAUD, v, 4);
    cpspeed = bps;
    return 0;
}

int telframe(int16 par, int16 stop) {
    CHAR p = 1, size = 8;  // none
    switch (par) {
    case 'o': p = 2; break;
    case 'e': p = 3; break;
    case 'm': p = 4; break;
    case 's': p = 5; break;
    default: break;
    }
    if (p != 1) size = 7;
    cpsend1(CP_DATASIZE, size);
    cpsend1(CP_PARITY, p);
    if (stop == 1 || stop == 2) cpsend1(CP_STOPSIZE, static_cast<CHAR>(stop));
    return 0;
}

int telflow(int16 flo, bool hard) {
    cpsend1(CP_CONTROL, hard ? CT_HARDWARE : flo ? CT_XONXOFF : CT_NOFLOW);
    return 0;
}

int teldtr(bool on) {
    cpsend1(CP_CONTROL, on ? CT_DTRON : CT_DTROFF);
    return 0;
}

int telbreak(bool on) {
    if (telcomport()) {
        cpsend1(CP_CONTROL, on ? CT_BREAKON : CT_BREAKOFF);
    } else if (on) {
        const CHAR b[2] = {IAC, BRK};
        linewrite(b, 2);
    }
    return 0;
}

// --- Programs ---

namespace {

pid_t child = -1;
char childcmd[120] = "";
char exitnote[200] = "";

void noteexit(int st) {
    if (WIFEXITED(st))
        std::snprintf(exitnote, sizeof exitnote, "exec:%s exited with status %d", childcmd,
                      WEXITSTATUS(st));
    else if (WIFSIGNALED(st))
        std::snprintf(exitnote, sizeof exitnote, "exec:%s ended by signal %d", childcmd,
                      WTERMSIG(st));
    debug(lg_labeltext, "progexit", exitnote, 0);
    child = -1;
}

}  // namespace

int progopen(const char *cmd) {
    if (!*cmd) {
        seterr("no command given");
        errno = EINVAL;
        return -1;
    }
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    // The pty comes with the settings a new terminal has: the program makes
    // them what it needs, as it would in any terminal window.
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) < 0) {
        seterr(std::strerror(errno));
        return -1;
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(master);
        ::close(slave);
        seterr(std::strerror(e));
        errno = e;
        return -1;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here: other threads were running.
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        if (slave > 2) ::close(slave);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s :
             {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
            ::signal(s, SIG_DFL);
        ::execl("/bin/sh", "sh", "-c", cmd, static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    child = pid;
    strlcpy_(childcmd, cmd, sizeof childcmd);
    exitnote[0] = '\0';
    debug(lg_labelnum, "progopen started", cmd, pid);
    return master;
}

void progreap() {
    if (child <= 0) return;
    int st = 0;
    if (::waitpid(child, &st, WNOHANG) == child) noteexit(st);
}

void progclose() {
    if (child <= 0) return;
    // Closing the master has hung up its terminal; a program that does not
    // end of it within the grace time is killed.
    constexpr int GRACE = 2000, STEP = 20;
    ::kill(-child, SIGHUP);
    ::kill(child, SIGHUP);
    int st = 0;
    for (int t = 0; t < GRACE; t += STEP) {
        if (::waitpid(child, &st, WNOHANG) == child) {
            noteexit(st);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(STEP));
    }
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    if (::waitpid(child, &st, 0) == child) noteexit(st);
    child = -1;
}

const char *progexit() { return exitnote; }

}  // namespace plx
