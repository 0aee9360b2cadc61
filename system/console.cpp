// Console, clock and alarm.
#include "system/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <thread>

#include "system/exit.h"
#include "system/output.h"

namespace plx {

long long tcount = 0;
int16 conredraw = 0;

// --- The device ---

namespace {

int plainwrite(const char *s, int n) {
    for (int done = 0; done < n;) {
        const ssize_t w = ::write(1, s + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return -1;
        done += static_cast<int>(w);
    }
    return 0;
}
int nokeys() { return 0; }
// No key can come: the wait lasts its time or until stop() (the alarm).
int nokey(int timeout_ms, bool (*stop)()) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!(stop && stop()) && (timeout_ms < 0 || std::chrono::steady_clock::now() < end))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return -1;
}
void nowake() {}
int nostart(const char *) { return 0; }
void nostop() {}
void nolend(bool) {}
bool nosuspend() { return false; }
void noresume() {}
void nobeep() {}

constexpr condev nodev{plainwrite, nokeys, nokey,     nowake,   nostart,
                       nostop,     nolend, nosuspend, noresume, nobeep};
const condev *dev = &nodev;

}  // namespace

void coninstall(const condev *d) { dev = d ? d : &nodev; }
const condev &condevice() { return *dev; }

// --- Console output ---

int conxo(int x, const char *s) {
    // A request carries a 16-bit count.
    constexpr int piece = 4096;
    int rc = 0;
    for (int done = 0; done < x && rc == 0; done += piece)
        rc = dev->write(s + done, x - done < piece ? x - done : piece);
    return rc;
}

int conoc(char c) { return conxo(1, &c); }
int conol(const char *s) { return conxo(static_cast<int>(std::strlen(s)), s); }

int conola(const char *const *s) {
    int rc = 0;
    for (; *s && **s; s++) rc = conol(*s);
    return rc;
}

int conoll(const char *s) {
    conol(s);
    return conol("\r\n");
}

// --- Console input ---

namespace {
bool waitends();  // the alarm fired, or a signal waits for its handler
}

int conchk() {
    if (waitends()) conintrun();  // in the transfer's inner loop: no system call while none waits
    return dev->keys();
}

int coninc(int timo) {
    int k = dev->getkey(timo > 0 ? timo * 1000 : -1, waitends);
    if (waitends()) conintrun();
    return k < 0 ? -1 : k & 0xFF;
}

int conkey(int timo_ms) {
    int k = dev->getkey(timo_ms, waitends);
    if (waitends()) conintrun();
    return k < 0 ? -1 : k & 0xFFFF;
}

int conraw() { return 0; }
int concooked() { return 0; }
void congm() {}
void concb(char) {}
void conres() {}

// --- Interrupts ---
//
// The catcher may only note the signal and write to two descriptors: an
// eventfd that stays readable while the signal waits (the waits poll it)
// and a pipe that wakes the watcher thread, which ends a keyboard wait and,
// when the signal is not taken in time, lets it act as uncaught.

namespace {

constexpr int intsigs[] = {SIGINT, SIGTERM, SIGHUP};  // the interrupt, then the stop signals
constexpr int nintsigs = static_cast<int>(std::size(intsigs));
constexpr int takewait_ms = 5000;  // a signal not taken by then acts as uncaught

struct intstate {
    void (*intf)(int, int) = nullptr;  // written and read on the handling thread only
    void (*stpf)(int, int) = nullptr;
    std::atomic<std::thread::id> owner{};
    std::atomic<bool> started{false};
    int evfd = -1;
    int wakep[2] = {-1, -1};
    struct sigaction before[nintsigs] = {};  // how each acted before it was caught
    volatile sig_atomic_t caught[nintsigs] = {};
};
intstate ist;                 // plain static data: the catcher reads it
std::atomic<int> waitsig{0};  // the signal waiting for its handler, 0 none
std::atomic<int> waitcode{0};
static_assert(std::atomic<int>::is_always_lock_free, "the catcher needs lock-free atomics");

bool onowner() { return ist.started && ist.owner.load() == std::this_thread::get_id(); }

bool waitends() { return alarmfired() || (waitsig.load() != 0 && onowner()); }

int sigindex(int sig) {
    for (int i = 0; i < nintsigs; i++)
        if (intsigs[i] == sig) return i;
    return -1;
}

// Async-signal-safe: the signal acts again as it did before it was caught.
void uncaught(int sig) {
    const int i = sigindex(sig);
    if (i >= 0 && ist.caught[i]) {
        ist.caught[i] = 0;
        sigaction(sig, &ist.before[i], nullptr);
    }
    raise(sig);
}

extern "C" void catcher(int sig, siginfo_t *si, void *) {
    const int e = errno;
    waitcode.store(si ? si->si_code : 0);
    int none = 0;
    if (waitsig.compare_exchange_strong(none, sig)) {
        std::uint64_t one = 1;
        if (::write(ist.evfd, &one, sizeof one) < 0) {
        }  // the count is high already: the waits see it anyway
        char c = 1;
        if (::write(ist.wakep[1], &c, 1) < 0) {}  // full: the watcher has a wake-up waiting already
    } else {
        uncaught(sig);  // the user insists
    }
    errno = e;
}

void drainint() {
    std::uint64_t v;
    if (::read(ist.evfd, &v, sizeof v) < 0) {}  // empty already
}

void watcher() {
    for (;;) {
        char b[16];
        const ssize_t n = ::read(ist.wakep[0], b, sizeof b);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        condevice().wake();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(takewait_ms);
        while (waitsig.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Nobody took it: the main thread is held up somewhere that is no wait.
        if (const int s = waitsig.exchange(0)) uncaught(s);
    }
}

bool intsetup() {
    if (ist.started) return ist.evfd >= 0;
    ist.started = true;
    ist.owner = std::this_thread::get_id();
    ist.evfd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (ist.evfd >= 0 && pipe2(ist.wakep, O_CLOEXEC) == 0) {
        try {
            std::thread(watcher).detach();
            return true;
        } catch (...) {
            ::close(ist.wakep[0]);
            ::close(ist.wakep[1]);
        }
    }
    if (ist.evfd >= 0) ::close(ist.evfd);
    ist.evfd = -1;  // the signals act as they always did
    return false;
}

void catchsig(int i) {
    if (ist.caught[i]) return;
    struct sigaction cur {};
    if (sigaction(intsigs[i], nullptr, &cur) != 0) return;
    // Ignored (nohup, a job a shell started in the background): stays ignored.
    if (!(cur.sa_flags & SA_SIGINFO) && cur.sa_handler == SIG_IGN) return;
    ist.before[i] = cur;
    struct sigaction sa {};
    sa.sa_sigaction = catcher;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int s : intsigs) sigaddset(&sa.sa_mask, s);
    if (sigaction(intsigs[i], &sa, nullptr) == 0) ist.caught[i] = 1;
}

}  // namespace

void conint(void (*f)(int, int), void (*s)(int, int)) {
    if (!intsetup() || !onowner()) return;
    ist.intf = f;
    catchsig(0);
    if (s) {
        ist.stpf = s;
        for (int i = 1; i < nintsigs; i++) catchsig(i);
    }
}

void connoi() {
    if (!onowner()) return;
    ist.intf = nullptr;
    if (ist.caught[0]) {
        ist.caught[0] = 0;
        sigaction(SIGINT, &ist.before[0], nullptr);
    }
    int s = SIGINT;
    if (waitsig.compare_exchange_strong(s, 0)) drainint();
}

int conintfd() { return onowner() ? ist.evfd : -1; }

void conintrun() {
    if (!onowner()) return;
    // Drained first: a signal that comes after the drain leaves it readable.
    drainint();
    const int sig = waitsig.exchange(0);
    if (!sig) return;
    void (*h)(int, int) = sig == SIGINT ? ist.intf : ist.stpf;
    if (h) h(sig, waitcode.load());
}

// --- Clock ---

void sleep(int t) { msleep(static_cast<int32>(t) * 1000); }

void msleep(int m) {
    const int fd = conintfd();
    if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(m));
        return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) {
            conintrun();  // a handler that returns lets the sleep go on
            continue;
        }
        if (r < 0 && errno != EINTR) {
            std::this_thread::sleep_until(end);
            return;
        }
    }
}

namespace {
long long steadyms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void rtimer() { tcount = steadyms(); }

int32 gtimerms() {
    const long long ms = steadyms() - tcount;
    return ms < 0 ? 0 : (ms > INT32_MAX ? INT32_MAX : static_cast<int32>(ms));
}

int16 gtimer() {
    const int32 s = gtimerms() / 1000;
    return static_cast<int16>(s > INT16_MAX ? INT16_MAX : s);
}

void ztime(char **s) {
    static constexpr const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static char buf[26];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %04d\n", days[tm.tm_wday % 7],
                  months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  (tm.tm_year + 1900) % 10000);
    *s = buf;
}

// --- Alarm ---
//
// A generation count in place of the gate: every alarm() call starts a new
// generation, and a timed wait fires only if its generation is still the
// current one when the time runs out.  A re-arm can therefore never be lost
// or fire twice, and a cancel always wins.

namespace {

struct alarmstate {
    std::mutex mx;
    std::condition_variable cv;
    std::uint64_t gen = 0;
    bool armed = false;
    std::chrono::steady_clock::time_point deadline;
    std::atomic<bool> fired{false};
    int efd = -1;  // readable while fired
    bool initialised = false;
};
alarmstate &al() {
    static alarmstate *a = new alarmstate;  // the alarm thread uses it until the process ends
    return *a;
}

std::once_flag efdonce;
int efd() {
    std::call_once(efdonce, [] { al().efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); });
    return al().efd;
}

void drain() {  // mx held
    std::uint64_t v;
    if (al().efd >= 0 && ::read(al().efd, &v, sizeof v) < 0) {}  // empty already
}

void alarmloop() {
    auto &a = al();
    std::unique_lock lk(a.mx);
    for (;;) {
        a.cv.wait(lk, [&] { return a.armed; });
        const auto g = a.gen;
        if (a.cv.wait_until(lk, a.deadline, [&] { return a.gen != g; })) continue;
        a.armed = false;
        a.fired = true;
        std::uint64_t one = 1;
        if (efd() < 0 || ::write(a.efd, &one, sizeof one) < 0) {
        }  // poll() users fall back to their time-outs
        lk.unlock();
        condevice().wake();
        lk.lock();
    }
}

void alarminit() {  // mx held
    efd();
    try {
        std::thread(alarmloop).detach();
    } catch (...) {
        printf("Can't create alarm thread\n");
        doexit(1);
    }
    al().initialised = true;
}

}  // namespace

void alarm(int t) {
    auto &a = al();
    std::lock_guard lk(a.mx);
    if (!a.initialised) alarminit();
    a.gen++;
    if (t > 0) {
        a.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(t);
        a.armed = true;
        a.fired = false;
        drain();
    } else {
        a.armed = false;
    }
    a.cv.notify_all();
}

void alarmack() {
    auto &a = al();
    std::lock_guard lk(a.mx);
    a.fired = false;
    drain();
}

bool alarmfired() { return al().fired; }

int alarmfd() { return efd(); }

// --- Start and stop ---

int sysinit() {
    conraw();
    return dev->start("Pellux") < 0 ? -1 : 0;
}

int syscleanup() {
    concooked();
    dev->stop();
    return 0;
}

}  // namespace plx
