/*
 * Opens a pseudo-terminal pair, makes the slave raw and plays the far end through a non-blocking
 * master. The constructor fills in both descriptors and the path, or returns early with the
 * defaults in place, so ok() has to be tested first. write() tries the master and polls only when
 * it is full; read() polls first, and read_until() and drain() are loops over read().
 */
#include "tests/harness/pty.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace plx::harness {

namespace {

using Clock = std::chrono::steady_clock;

// Clamps at 0 because a negative timeout would make poll() wait forever. Fractions are cut off:
// 0.9 ms left counts as 0.
int ms_left(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// 1 ready, 0 timed out, -1 error; retries interrupted waits.
int wait_for(int fd, short events, int timeout_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, ms_left(end));
        // A hang-up or error counts as ready, so that the caller's next read or write meets it.
        // Anything else, such as POLLNVAL for a closed descriptor, gives -1.
        if (r > 0) return (p.revents & (events | POLLHUP | POLLERR)) ? 1 : -1;
        if (r == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

void cloexec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

}  // namespace

PtyPair::PtyPair() {
    int m = -1, s = -1;
    if (::openpty(&m, &s, nullptr, nullptr, nullptr) < 0) return;
    const char *name = ::ttyname(s);
    termios t{};
    // The terminating zero needs room too: path_ has 64 bytes, so a name may have at most 63
    // characters.
    if (!name || std::strlen(name) >= sizeof path_ || ::tcgetattr(s, &t) < 0) {
        ::close(m);
        ::close(s);
        return;
    }
    std::strcpy(path_, name);
    ::cfmakeraw(&t);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(s, TCSANOW, &t);
    // The master never blocks: every wait goes through poll with a bound.
    ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
    cloexec(m);
    cloexec(s);
    master_ = m;
    slave_ = s;
}

PtyPair::~PtyPair() {
    close_slave();
    close_master();
}

void PtyPair::close_master() {
    if (master_ >= 0) ::close(master_);
    // With -1 stored, a second call or the destructor cannot close a descriptor number that has
    // since been reused.
    master_ = -1;
}

void PtyPair::close_slave() {
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
}

bool PtyPair::write(std::string_view bytes, int timeout_ms) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && errno == EAGAIN) {
            // Each wait gets the full timeout_ms, which therefore limits the time without
            // progress, not the whole write.
            if (wait_for(master_, POLLOUT, timeout_ms) != 1) return false;
        } else {
            return false;
        }
    }
    return true;
}

std::string PtyPair::read(std::size_t n, int timeout_ms) {
    std::string got;
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[512];
    while (got.size() < n) {
        if (wait_for(master_, POLLIN, ms_left(end)) != 1) break;
        // Asks for no more than is missing, so later bytes stay for the next call: with n = 700
        // and a full first read, 512 and then 188.
        std::size_t want = n - got.size() < sizeof buf ? n - got.size() : sizeof buf;
        ssize_t r = ::read(master_, buf, want);
        if (r > 0) {
            got.append(buf, static_cast<std::size_t>(r));
        } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (ms_left(end) == 0) break;
        } else {
            break;  // EIO: no slave is open
        }
    }
    return got;
}

std::string PtyPair::read_until(std::string_view pattern, int timeout_ms) {
    std::string got;
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.find(pattern) == std::string::npos) {
        // One byte at a time so nothing after the pattern is consumed.
        std::string c = read(1, ms_left(end));
        if (c.empty()) break;
        got += c;
    }
    return got;
}

std::string PtyPair::drain(int quiet_ms, int timeout_ms) {
    std::string got;
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int wait = ms_left(end) < quiet_ms ? ms_left(end) : quiet_ms;
        // An empty result means that no byte came during the whole wait, or that the read failed.
        std::string more = read(4096, wait);
        if (more.empty()) break;
        got += more;
    }
    return got;
}

bool wait_readable(int fd, int timeout_ms) { return wait_for(fd, POLLIN, timeout_ms) == 1; }

}  // namespace plx::harness
