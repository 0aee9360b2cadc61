// The modem emulator and the login host.  See tests/farend/modem.h.
#include "tests/farend/modem.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <vector>

namespace plxtest {

namespace {

using Clock = std::chrono::steady_clock;

// One modem type's side of the dialogue, in its own words.
struct persona {
    const char *wake;      // "": awake from the start (or woken by a break)
    const char *prompt;    // its answer to the wake string
    const char *dmode;     // the dialing-mode command, "": none
    const char *dprompt;   // its answer to that
    const char *pre;       // the dial command: pre, the number, post
    const char *post;      // "": the number ends when the line goes quiet
    const char *progress;  // said before the result, "": nothing
    const char *ok;        // the result of an answered call
    const char *fail;      // the result of any other call, "": it says nothing
    bool single;           // results are single characters without line ends
    bool confirm;          // the dial command waits for a further carriage return
    const char *after;     // what it is sent once connected, "": nothing
};

// clang-format off
constexpr persona personas[] = {
    {},  // 0: a direct line has no modem
    {"",              "",        "",     "",  "",        "\r",  "",        "ANSWERED",   "BUSY",          false, false, ""},
    {"+",             "",        "",     "",  "at",      "\r",  "",        "Answered",   "Busy",          false, false, ""},
    {"  XY\016R\r",   "",        "",     "",  "\016D '", "'\r", "",     "\016A",   "",              false, false, "\016U 1\r"},
    {"\x01\x02",      "",        "",     "",  "",        "",    "",        "A",          "B",             true,  false, ""},
    {"\x01",          "",        "",     "",  "",        "#",   "",        "Attached",   "Busy",          false, false, ""},
    {"\x02",          "",        "",     "",  "",        "!",   "",        "Attached",   "No answer",     false, false, ""},
    {"\r\r",          "$",       "D\r",  ":", "T",       "\r",  "",        "ON LINE",    "NO CONNECT",    false, false, ""},
    {"AT\r",          "",        "",     "",  "ATD",     "\r",  "",        "CONNECT",    "",              false, false, ""},
    {"\r\r",          ">",       "k\r",  ":", "",        "\r",  "",        "OK",         "NO RING",       false, false, ""},
    {"\x05\r",        "*",       "D\r",  "?", "",        "\r",  "",        "ON LINE",    "FAILED CALL",   false, true,  ""},
    {"",              "",        "",     "",  "",        "\r",  "",        "CONNECT",    "",              false, false, ""},
    {"ATS2=01\r",     "OK\r\n",  "",     "",  "ATTD",    "\r",  "",        "CONNECT",    "",              false, false, ""},
    {"\r\r\r",        "$",       "",     "",  "<K",      "\r>", "",        "ONLINE!",    "DEAD PHONE",    false, false, ""},
    {"\r\r",          "CDS >",   "",     "",  "<D M",    "\r>", "",        "INITIATING", "CALL FAILED",   false, false, ""},
    {"",              "",        "",     "",  "",        "\r",  "",        "ANSWERED",   "",              false, false, ""},
    {"\r\r",          "MODIFY?", "",     "",  "CALL ",   "\r",  "CALLING", "COMPLETE",   "NOT AVAILABLE", false, false, ""},
    {"\r",            "!",       "",     "",  "d",       "\r",  "",        "CONNECT",    "NO CONNECT",    false, false, ""},
};
// clang-format on

constexpr int HAYES = 8, USROBOT = 12, MICROCOM = 17;

bool hayeslike(int t) { return t == HAYES || t == USROBOT; }

// The Hayes family's result for a call, verbose or numeric.
std::string hayesresult(Call k, bool numeric, const std::string &conn) {
    // clang-format off
    struct r { Call k; const char *verbose; const char *digit; };
    constexpr r tab[] = {
        {Call::connect, "CONNECT", "1"},      {Call::busy, "BUSY", "7"},
        {Call::nocarrier, "NO CARRIER", "3"}, {Call::nodialtone, "NO DIALTONE", "6"},
        {Call::ring, "RING", "2"},            {Call::error, "ERROR", "4"},
    };
    // clang-format on
    for (const r &e : tab)
        if (e.k == k) {
            if (numeric) return std::string(e.digit) + "\r";
            return "\r\n" + (k == Call::connect && !conn.empty() ? conn : std::string(e.verbose)) +
                   "\r\n";
        }
    return "";
}

bool ends(const std::string &s, const std::string &t) {
    return !t.empty() && s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

void put(int fd, const std::string &s) {
    std::size_t done = 0;
    auto end = Clock::now() + std::chrono::seconds(5);
    while (done < s.size() && Clock::now() < end) {
        ssize_t w = ::write(fd, s.data() + done, s.size() - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
    }
}

// What arrived within ms, appended; false once the line has gone.
bool take(int fd, std::string &into, int ms) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, ms);
    if (r <= 0) return true;
    char b[512];
    ssize_t n = ::read(fd, b, sizeof b);
    if (n > 0) {
        into.append(b, static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

}  // namespace

Modem::Modem(int master, ModemConfig c, Host host)
    : fd_(master), c_(std::move(c)), host_(std::move(host)) {
    t_ = std::thread([this] { run(); });
}

Modem::~Modem() {
    stop_ = true;
    t_.join();
}

std::string Modem::number() const {
    std::lock_guard lk(mx_);
    return number_;
}

std::string Modem::heard() const {
    std::lock_guard lk(mx_);
    return heard_;
}

bool Modem::wait_dialed(int ms) const {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        {
            std::lock_guard lk(mx_);
            if (dialed_) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void Modem::run() {
    const persona &p = personas[c_.type];
    enum { wake, dmode, dial, confirm, after, done } st = wake;
    const std::string wakes = c_.type == MICROCOM && c_.speed_detect ? "44445" : p.wake;
    if (wakes.empty()) st = *p.dmode ? dmode : dial;
    std::string pending;
    auto quiet = Clock::now();

    auto result = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c_.answer_ms));
        if (c_.call == Call::silent) return;
        if (*p.progress) put(fd_, std::string("\r\n") + p.progress + "\r\n");
        std::string text;
        if (hayeslike(c_.type)) {
            text = hayesresult(c_.call, c_.numeric, c_.connect_text);
        } else {
            std::string t = c_.call == Call::connect
                                ? (c_.connect_text.empty() ? p.ok : c_.connect_text)
                                : p.fail;
            text = p.single || t.empty() ? t : "\r\n" + t + "\r\n";
        }
        put(fd_, text);
        if (c_.call == Call::connect) connected_ = true;
    };

    while (!stop_ && st != done) {
        const std::size_t before = pending.size();
        if (!take(fd_, pending, 50)) return;
        if (pending.size() > before) {
            {
                std::lock_guard lk(mx_);
                heard_.append(pending, before, std::string::npos);
            }
            if (c_.echo) put(fd_, pending.substr(before));
            quiet = Clock::now();
        }
        switch (st) {
        case wake:
            if (!ends(pending, wakes)) break;
            pending.clear();
            if (c_.deaf) {
                put(fd_, "?\r\n");
                break;
            }
            if (c_.type == HAYES)
                put(fd_, c_.numeric ? "0\r" : "\r\nOK\r\n");
            else
                put(fd_, p.prompt);
            st = *p.dmode ? dmode : dial;
            break;
        case dmode:
            if (!ends(pending, p.dmode)) break;
            pending.clear();
            put(fd_, p.dprompt);
            st = dial;
            break;
        case dial: {
            const std::size_t a = pending.find(p.pre);
            if (a == std::string::npos) break;
            const std::size_t from = a + std::strlen(p.pre);
            std::size_t b;
            if (*p.post) {
                b = pending.find(p.post, from);
                if (b == std::string::npos) break;
            } else {
                if (pending.size() == from || Clock::now() - quiet < std::chrono::milliseconds(300))
                    break;
                b = pending.size();
            }
            {
                std::lock_guard lk(mx_);
                number_ = pending.substr(from, b - from);
                dialed_ = true;
            }
            pending.clear();
            if (p.confirm) {
                st = confirm;
                break;
            }
            result();
            st = *p.after && connected_ ? after : done;
            break;
        }
        case confirm:
            if (pending.find('\r') == std::string::npos) break;
            pending.clear();
            result();
            st = done;
            break;
        case after:
            if (ends(pending, p.after)) st = done;
            break;
        case done: break;
        }
    }
    if (connected_ && host_) {
        host_(fd_, stop_);
        return;
    }
    // Anything later is only heard.
    while (!stop_) {
        std::string more;
        if (!take(fd_, more, 50)) return;
        std::lock_guard lk(mx_);
        heard_ += more;
    }
}

// --- The login host ---

namespace {

// One line typed at the host, up to its carriage return; false when the
// host is told to stop first.
bool getline(int fd, const std::atomic<bool> &stop, bool echo, std::string &line) {
    line.clear();
    std::string in;
    while (!stop) {
        in.clear();
        if (!take(fd, in, 50)) return false;
        for (char ch : in) {
            if (ch == '\r') {
                if (echo) put(fd, "\r\n");
                return true;
            }
            if (ch == '\n' || ch == '\0') continue;
            line += ch;
            if (echo) put(fd, std::string(1, ch));
        }
    }
    return false;
}

std::vector<std::string> words(const std::string &s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// The program on a pty of its own, joined to the line until it ends.
void runprogram(int line, const std::atomic<bool> &stop, const LoginConfig &c,
                const std::vector<std::string> &args) {
    int m = -1, s = -1;
    if (::openpty(&m, &s, nullptr, nullptr, nullptr) < 0) {
        put(line, "sh: no pty\r\n");
        return;
    }
    // The shell would leave the terminal as it found it; the program sets
    // raw mode itself, but what comes before that must not be echoed.
    termios t{};
    ::tcgetattr(s, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(s, TCSANOW, &t);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::ioctl(s, TIOCSCTTY, 0);
        ::dup2(s, 0);
        ::dup2(s, 1);
        ::dup2(s, 2);
        if (s > 2) ::close(s);
        ::close(m);
        if (!c.cwd.empty() && ::chdir(c.cwd.c_str()) != 0) ::_exit(126);
        ::setenv("HOME", c.cwd.c_str(), 1);
        ::setenv("PELLUX_LOCKDIR", c.cwd.c_str(), 1);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(c.program.c_str()));
        for (std::size_t i = 1; i < args.size(); i++)
            argv.push_back(const_cast<char *>(args[i].c_str()));
        argv.push_back(nullptr);
        ::execv(c.program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(s);
    if (pid < 0) {
        ::close(m);
        put(line, "sh: cannot fork\r\n");
        return;
    }
    auto limit = Clock::now() + std::chrono::seconds(60);
    bool ended = false;
    while (!stop && Clock::now() < limit) {
        pollfd p[2] = {{line, POLLIN, 0}, {m, POLLIN, 0}};
        ::poll(p, 2, 50);
        char b[4096];
        if (p[0].revents & POLLIN) {
            ssize_t n = ::read(line, b, sizeof b);
            if (n > 0) put(m, std::string(b, static_cast<std::size_t>(n)));
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::read(m, b, sizeof b);
            if (n > 0)
                put(line, std::string(b, static_cast<std::size_t>(n)));
            else
                ended = true;
        }
        int st;
        if (ended || ::waitpid(pid, &st, WNOHANG) == pid) {
            if (!ended) {
                // Output still on its way to the line.
                for (ssize_t n; (n = ::read(m, b, sizeof b)) > 0;)
                    put(line, std::string(b, static_cast<std::size_t>(n)));
                pid = -1;
            }
            break;
        }
    }
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(m);
}

}  // namespace

void login_host(int fd, const std::atomic<bool> &stop, const LoginConfig &c) {
    std::string line;
    if (c.wait_for_cr && !getline(fd, stop, false, line)) return;
    for (;;) {
        put(fd, "\r\nlogin: ");
        std::string user, pass;
        if (!getline(fd, stop, true, user)) return;
        if (user.empty()) continue;  // a bare carriage return asks again
        put(fd, "Password: ");
        if (!getline(fd, stop, false, pass)) return;
        if (user == c.user && pass == c.password) break;
        put(fd, "\r\nLogin incorrect");
    }
    put(fd, "\r\nWelcome\r\n$ ");
    while (getline(fd, stop, true, line)) {
        auto w = words(line);
        if (!w.empty() && w[0] == "echo")
            put(fd, line.substr(line.find("echo") + 5) + "\r\n");
        else if (!w.empty() && w[0] == "pellux")
            runprogram(fd, stop, c, w);
        else if (!w.empty())
            put(fd, "sh: " + w[0] + ": not found\r\n");
        put(fd, "$ ");
    }
}

}  // namespace plxtest
