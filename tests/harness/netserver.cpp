// A TCP/TELNET server for tests.  See netserver.h.
#include "tests/harness/netserver.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plx::harness {

namespace {

using Clock = std::chrono::steady_clock;
enum : unsigned char {
    SE = 240,
    SB = 250,
    WILL = 251,
    WONT = 252,
    DO = 253,
    DONT = 254,
    IAC = 255
};
enum : unsigned char { BINARY = 0, ECHO = 1, SGA = 3, COMPORT = 44 };
enum { S_DATA, S_CR, S_IAC, S_OPT, S_SB, S_SBIAC };

bool waitflag(const std::atomic<bool> &f, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!f) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

const char *verbname(unsigned char v) {
    switch (v) {
    case WILL: return "WILL";
    case WONT: return "WONT";
    case DO: return "DO";
    default: return "DONT";
    }
}

}  // namespace

NetServer::NetServer(const char *addr, NetOptions o) : o_(o) {
    v6_ = std::strchr(addr, ':') != nullptr;
    int fd = ::socket(v6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len;
    if (v6_) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
        a->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, addr, &a->sin6_addr);
        len = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&ss);
        a->sin_family = AF_INET;
        ::inet_pton(AF_INET, addr, &a->sin_addr);
        len = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&ss), len) < 0 || ::listen(fd, 1) < 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len) < 0) {
        ::close(fd);
        return;
    }
    port_ = ntohs(v6_ ? reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port
                      : reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
    lfd_ = fd;
}

NetServer::~NetServer() {
    stop_ = true;
    if (th_.joinable()) th_.join();
    if (cfd_ >= 0) ::close(cfd_);
    if (lfd_ >= 0) ::close(lfd_);
}

std::string NetServer::url() const {
    std::string host = v6_ ? "[::1]" : "127.0.0.1";
    return std::string(o_.telnet ? "telnet://" : "tcp://") + host + ":" + std::to_string(port_);
}

void NetServer::start() {
    th_ = std::thread([this] { serve(); });
}

bool NetServer::connected(int ms) const { return waitflag(connected_, ms); }
bool NetServer::closed(int ms) const { return waitflag(closed_, ms); }

std::string NetServer::received() const {
    std::lock_guard<std::mutex> lk(m_);
    return received_;
}

std::string NetServer::wait_received(std::size_t n, int ms) const {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        std::string r = received();
        if (r.size() >= n || Clock::now() >= end) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void NetServer::say(const std::string &bytes) {
    std::lock_guard<std::mutex> lk(m_);
    pending_ += bytes;
}

std::vector<ComCmd> NetServer::comcmds() const {
    std::lock_guard<std::mutex> lk(m_);
    return cmds_;
}

bool NetServer::wait_comcmd(int code, int ms) const {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        for (const ComCmd &c : comcmds())
            if (c.code == code) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<std::string> NetServer::answers() const {
    std::lock_guard<std::mutex> lk(m_);
    return answers_;
}

void NetServer::toclient(const unsigned char *b, std::size_t n, bool escape) {
    std::string out;
    for (std::size_t i = 0; i < n; i++) {
        out += static_cast<char>(b[i]);
        if (escape && b[i] == IAC) out += static_cast<char>(IAC);
        if (escape && b[i] == '\r' && !us_[BINARY]) out += '\0';
    }
    std::size_t done = 0;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (done < out.size() && Clock::now() < end) {
        ssize_t w = ::send(cfd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{cfd_, POLLOUT, 0};
            ::poll(&p, 1, 50);
        } else {
            return;
        }
    }
}

void NetServer::negotiate(unsigned char verb, unsigned char opt) {
    {
        std::lock_guard<std::mutex> lk(m_);
        answers_.push_back(std::string(verbname(verb)) + " " + std::to_string(opt));
    }
    const bool agree = opt == SGA || (opt == BINARY && o_.binary) ||
                       (opt == COMPORT && o_.comport && verb == WILL) ||
                       (opt == ECHO && verb == DO);
    unsigned char reply[3] = {IAC, 0, opt};
    switch (verb) {
    case WILL:  // the client's side
        if (agree == him_[opt]) return;
        him_[opt] = agree;
        reply[1] = agree ? DO : DONT;
        break;
    case DO:
        if (agree == us_[opt]) return;
        us_[opt] = agree;
        reply[1] = agree ? WILL : WONT;
        break;
    case WONT:
        if (!him_[opt]) return;
        him_[opt] = false;
        reply[1] = DONT;
        break;
    default:
        if (!us_[opt]) return;
        us_[opt] = false;
        reply[1] = WONT;
        break;
    }
    toclient(reply, 3, false);
}

void NetServer::subneg() {
    if (sb_.size() < 2 || sb_[0] != COMPORT) return;
    ComCmd c{sb_[1], std::vector<unsigned char>(sb_.begin() + 2, sb_.end())};
    std::vector<unsigned char> val = c.value;
    if (c.code == 1 && val.size() == 4) {
        std::int32_t v = static_cast<std::int32_t>((std::uint32_t{val[0]} << 24) |
                                                   (std::uint32_t{val[1]} << 16) |
                                                   (std::uint32_t{val[2]} << 8) | val[3]);
        if (v == 0) {
            v = o_.portspeed;
            const auto u = static_cast<std::uint32_t>(v);
            val = {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
                   static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
        } else {
            o_.portspeed = v;
        }
    }
    {
        std::lock_guard<std::mutex> lk(m_);
        cmds_.push_back(c);
    }
    std::vector<unsigned char> r = {IAC, SB, COMPORT, static_cast<unsigned char>(c.code + 100)};
    for (unsigned char b : val) {
        r.push_back(b);
        if (b == IAC) r.push_back(IAC);
    }
    r.push_back(IAC);
    r.push_back(SE);
    toclient(r.data(), r.size(), false);
}

void NetServer::fromclient(const unsigned char *b, std::size_t n) {
    std::string data;
    if (!o_.telnet) {
        data.assign(reinterpret_cast<const char *>(b), n);
    } else {
        for (std::size_t i = 0; i < n; i++) {
            const unsigned char c = b[i];
            switch (state_) {
            case S_CR:
                state_ = S_DATA;
                if (c == 0) break;
                [[fallthrough]];
            case S_DATA:
                if (c == IAC) {
                    state_ = S_IAC;
                } else {
                    data += static_cast<char>(c);
                    if (c == '\r' && !him_[BINARY]) state_ = S_CR;
                }
                break;
            case S_IAC:
                state_ = S_DATA;
                if (c == IAC) {
                    data += static_cast<char>(IAC);
                } else if (c >= WILL) {
                    verb_ = c;
                    state_ = S_OPT;
                } else if (c == SB) {
                    sb_.clear();
                    state_ = S_SB;
                } else {
                    std::lock_guard<std::mutex> lk(m_);
                    answers_.push_back("CMD " + std::to_string(c));
                }
                break;
            case S_OPT:
                negotiate(verb_, c);
                state_ = S_DATA;
                break;
            case S_SB:
                if (c == IAC)
                    state_ = S_SBIAC;
                else
                    sb_.push_back(c);
                break;
            default:
                if (c == IAC) {
                    sb_.push_back(c);
                    state_ = S_SB;
                } else {
                    subneg();
                    state_ = S_DATA;
                }
                break;
            }
        }
    }
    if (data.empty()) return;
    if (bridge_ >= 0) {
        std::size_t done = 0;
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (done < data.size() && Clock::now() < end) {
            ssize_t w = ::write(bridge_, data.data() + done, data.size() - done);
            if (w > 0)
                done += static_cast<std::size_t>(w);
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } else {
        std::lock_guard<std::mutex> lk(m_);
        received_ += data;
    }
}

void NetServer::serve() {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!stop_ && cfd_ < 0 && Clock::now() < end) {
        pollfd p{lfd_, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) cfd_ = ::accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (cfd_ < 0) {
        closed_ = true;
        return;
    }
    connected_ = true;
    if (o_.telnet) {
        // A login host offers its echo and asks for binary the other way.
        const unsigned char offer[] = {IAC, WILL, ECHO, IAC, WILL, SGA};
        us_[ECHO] = us_[SGA] = true;
        toclient(offer, sizeof offer, false);
    }
    unsigned char buf[4096];
    while (!stop_) {
        std::string out;
        {
            std::lock_guard<std::mutex> lk(m_);
            out.swap(pending_);
        }
        if (!out.empty())
            toclient(reinterpret_cast<const unsigned char *>(out.data()), out.size(), o_.telnet);
        if (hang_) break;
        pollfd p[2] = {{cfd_, POLLIN, 0}, {bridge_, POLLIN, 0}};
        if (::poll(p, 2, 20) <= 0) continue;
        if (p[0].revents) {
            ssize_t n = ::recv(cfd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            std::size_t k = static_cast<std::size_t>(n);
            if (dropafter_ && fromcount_ + k >= dropafter_) k = dropafter_ - fromcount_;
            fromclient(buf, k);
            fromcount_ += k;
            if (dropafter_ && fromcount_ >= dropafter_) break;
        }
        if (bridge_ >= 0 && (p[1].revents & POLLIN)) {
            ssize_t n = ::read(bridge_, buf, sizeof buf);
            if (n > 0) toclient(buf, static_cast<std::size_t>(n), o_.telnet);
        }
    }
    ::shutdown(cfd_, SHUT_RDWR);
    closed_ = true;
}

}  // namespace plx::harness
