// Console, clock and alarm.
#include "system/console.h"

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
#include <mutex>
#include <thread>

#include "system/exit.h"
#include "system/output.h"

namespace plx {

int32 tcount = 0;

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

constexpr condev nodev{plainwrite, nokeys,  nokey,     nowake,   nostart,
                       nostop,     nolend,  nosuspend, noresume, nobeep};
const condev *dev = &nodev;

} // namespace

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

int conoc(char c) {
    return conxo(1, &c);
}
int conol(const char *s) {
    return conxo(static_cast<int>(std::strlen(s)), s);
}

int conola(const char *const *s) {
    int rc = 0;
    for (; *s && **s; s++)
        rc = conol(*s);
    return rc;
}

int conoll(const char *s) {
    conol(s);
    return conol("\r\n");
}

// --- Console input ---

int conchk() {
    return dev->keys();
}

int coninc(int timo) {
    int k = dev->getkey(timo > 0 ? timo * 1000 : -1, alarmfired);
    return k < 0 ? -1 : k & 0xFF;
}

int conraw() {
    return 0;
}
int concooked() {
    return 0;
}
void congm() {}
void concb(char) {}
void conres() {}
void conint(void (*)(int, int)) {}
void connoi() {}

// --- Clock ---

void sleep(int t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int32>(t) * 1000));
}
void msleep(int m) {
    std::this_thread::sleep_for(std::chrono::milliseconds(m));
}

void rtimer() {
    tcount = static_cast<int32>(std::time(nullptr));
}

int16 gtimer() {
    auto d = static_cast<int16>(static_cast<int32>(std::time(nullptr)) - tcount);
    return d < 0 ? 0 : d;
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
    int efd = -1; // readable while fired
    bool initialised = false;
};
alarmstate &al() {
    static alarmstate *a = new alarmstate; // the alarm thread uses it until the process ends
    return *a;
}

std::once_flag efdonce;
int efd() {
    std::call_once(efdonce, [] { al().efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); });
    return al().efd;
}

void drain() { // mx held
    std::uint64_t v;
    if (al().efd >= 0 && ::read(al().efd, &v, sizeof v) < 0) {
    } // empty already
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
        } // poll() users fall back to their time-outs
        lk.unlock();
        condevice().wake();
        lk.lock();
    }
}

void alarminit() { // mx held
    efd();
    try {
        std::thread(alarmloop).detach();
    } catch (...) {
        printf("Can't create alarm thread\n");
        doexit(1);
    }
    al().initialised = true;
}

} // namespace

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

bool alarmfired() {
    return al().fired;
}

int alarmfd() {
    return efd();
}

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

} // namespace plx
