// linesim: two pseudo-terminals joined by a simulated serial line.
//
// Bytes written on A's slave come out of B's slave and back, full duplex,
// through the two masters.  Each direction is a queue of segments; a byte's
// delivery time follows from its position in the current transmission run
// (anchor + k * 10 bits / rate + delay), so pacing is by absolute time and
// does not drift however often the loop wakes.  Faults are drawn per byte
// from a generator owned by the direction, so the same seed and the same
// input give the same faults however the reads happen to be chunked.
//
// The simulator holds its own handle of each slave, so a client closing and
// reopening its side never hangs the pty up.  Should a hang-up happen anyway
// (a client calls vhangup on it), the handle is reopened and relaying goes on.
//
// A direction buffers up to --buffer bytes, then stops reading its writer:
// the writer then sees the pty fill and block, as behind a flow-controlled
// line.  A real line without flow control would lose bytes instead; losses
// are what the fault options are for.

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

namespace plx {
namespace {

using u64 = std::uint64_t;
using i64 = std::int64_t;
using byte = unsigned char;
using u128 = unsigned __int128;

constexpr i64 ns_per_s = 1'000'000'000;
constexpr i64 bit_ns = 10 * ns_per_s;  // ten bits per byte: a byte takes bit_ns / rate
constexpr size_t read_chunk = 64 * 1024;
constexpr size_t segment_cap = 64 * 1024;  // bytes appended to one segment at most
constexpr i64 reopen_backoff_ns = 100'000'000;

i64 now_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return i64(ts.tv_sec) * ns_per_s + ts.tv_nsec;
}

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd &operator=(Fd &&o) noexcept {
        if (this != &o) {
            reset();
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct Faults {
    double corrupt = 0, drop = 0, dup = 0;
};

struct Options {
    i64 rate = 0;      // bit/s; 0 = unthrottled
    i64 delay_ms = 0;  // one-way delay
    Faults ab, ba;
    bool replace = false;  // corruption replaces the byte instead of flipping a bit
    i64 burst = 1;         // consecutive bytes hit by one fault
    i64 seed = 1;
    i64 max_bytes = 0;    // 0 = no limit
    double max_time = 0;  // seconds; 0 = no limit
    double idle = 0;      // seconds; 0 = no limit
    std::string paths_file, stats_file;
    i64 buffer = 4 << 20;
    u64 lose_at = 0, lose_len = 0;  // A->B bytes lose_at.. of the stream, lose_len of them
};

// splitmix64: small, fast, and the same sequence everywhere.
struct Rng {
    u64 s;
    u64 next() {
        u64 z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

u64 threshold(double p) {
    if (p <= 0) return 0;
    if (p >= 1) return UINT64_MAX;
    return u64(std::ldexp(p, 64));
}

enum Fault { none, corrupt, drop, dup };

// A run of bytes sharing one schedule: byte j is due at
// base + (k0 + j + 1) * bit_ns / rate, or at base when unthrottled.
struct Segment {
    std::vector<byte> data;
    size_t off = 0;
    i64 base = 0;
    u64 k0 = 0;
};

struct Stats {
    u64 in = 0, out = 0, corrupt = 0, drop = 0, dup = 0;
};

struct Port {
    Fd master, slave;
    std::string path;
    i64 next_reopen = 0;  // reopening the slave again is pointless before this
    i64 down_until = 0;   // hung up and reopening did not cure it: leave alone until then
};

struct Direction {
    const char *name;
    int src, dst;                              // port indices
    u64 t_corrupt = 0, t_drop = 0, t_dup = 0;  // cumulative thresholds
    Rng rng{0};
    std::deque<Segment> q{};
    size_t queued = 0;
    i64 run_anchor = 0;
    u64 run_k = 0;
    u64 burst_left = 0;
    bool ab = false;
    Fault burst_kind = none;
    bool blocked = false;  // the destination refused the last write
    Stats st{};
};

Options opt;
Port ports[2];
Direction dirs[2] = {{.name = "A->B", .src = 0, .dst = 1, .ab = true},
                     {.name = "B->A", .src = 1, .dst = 0}};
i64 last_activity = 0;

// End index (exclusive) of the bytes of s that are due at time t.
size_t due_end(const Segment &s, i64 t) {
    if (t < s.base) return s.off;
    if (opt.rate == 0) return s.data.size();
    // largest m with floor(m * bit_ns / rate) <= t - base
    u128 m = (u128(t - s.base + 1) * u64(opt.rate) - 1) / bit_ns;
    if (m <= s.k0) return s.off;
    return size_t(std::clamp<u128>(m - s.k0, s.off, s.data.size()));
}

void make_raw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
}

bool open_port(Port &p) {
    int m = -1, s = -1;
    if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0) return false;
    p.master = Fd(m);
    p.slave = Fd(s);
    char name[128];
    if (::ptsname_r(m, name, sizeof name) != 0) return false;
    p.path = name;
    make_raw(s);
    ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
    ::fcntl(m, F_SETFD, FD_CLOEXEC);
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
    return true;
}

// The slave was hung up (vhangup by a client): our handle is dead, the modes
// are back to the driver's defaults, and once nobody holds the slave the master
// reports EIO.  Open it again ourselves and make it raw again.  If that did not
// cure it a moment ago, rest the port instead of spinning on it.
void hangup(Port &p, i64 t) {
    if (t < p.next_reopen) {
        p.down_until = p.next_reopen;
        return;
    }
    p.slave.reset();
    Fd s(::open(p.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (s.fd >= 0) make_raw(s.fd);
    p.slave = std::move(s);
    p.next_reopen = t + reopen_backoff_ns;
}

bool up(const Port &p, i64 t) { return t >= p.down_until; }

void enqueue(Direction &d, const byte *b, size_t n, i64 t) {
    if (n == 0) return;
    i64 base;
    u64 k0 = 0;
    if (opt.rate == 0) {
        base = t + opt.delay_ms * 1'000'000;
    } else {
        i64 line_free = d.run_anchor + i64(u128(d.run_k) * bit_ns / u64(opt.rate));
        if (line_free <= t) {  // the line went idle: a new run starts now
            d.run_anchor = t;
            d.run_k = 0;
        }
        base = d.run_anchor + opt.delay_ms * 1'000'000;
        k0 = d.run_k;
        d.run_k += n;
    }
    if (!d.q.empty()) {
        Segment &back = d.q.back();
        bool same = back.base == base && (opt.rate == 0 || back.k0 + back.data.size() == k0);
        if (same && back.data.size() + n <= segment_cap) {
            back.data.insert(back.data.end(), b, b + n);
            d.queued += n;
            return;
        }
    }
    Segment s;
    s.data.assign(b, b + n);
    s.base = base;
    s.k0 = k0;
    d.q.push_back(std::move(s));
    d.queued += n;
}

Fault draw(Direction &d) {
    if (d.burst_left > 0) {
        --d.burst_left;
        return d.burst_kind;
    }
    u64 r = d.rng.next();
    Fault f = r < d.t_corrupt ? corrupt : r < d.t_drop ? drop : r < d.t_dup ? dup : none;
    if (f != none && opt.burst > 1) {
        d.burst_kind = f;
        d.burst_left = u64(opt.burst - 1);
    }
    return f;
}

void faulty(Direction &d, const byte *b, size_t n, i64 t);

// Puts n bytes taken from the writer on the line, with faults.
void transmit(Direction &d, const byte *b, size_t n, i64 t) {
    const u64 at = d.st.in;
    d.st.in += n;
    if (d.ab && opt.lose_len > 0 && at < opt.lose_at + opt.lose_len && at + n > opt.lose_at) {
        // The chosen bytes go missing, the rest passes (with any other faults).
        static byte kept[read_chunk];
        size_t k = 0;
        for (size_t i = 0; i < n; ++i) {
            if (at + i >= opt.lose_at && at + i < opt.lose_at + opt.lose_len)
                ++d.st.drop;
            else
                kept[k++] = b[i];
        }
        faulty(d, kept, k, t);
        return;
    }
    faulty(d, b, n, t);
}

// The random faults on bytes that are on their way.
void faulty(Direction &d, const byte *b, size_t n, i64 t) {
    if (d.t_dup == 0) {
        enqueue(d, b, n, t);
        return;
    }
    static byte wire[2 * read_chunk];
    size_t w = 0;
    for (size_t i = 0; i < n; ++i) {
        byte c = b[i];
        switch (draw(d)) {
        case none: wire[w++] = c; break;
        case corrupt: {
            u64 r = d.rng.next();
            wire[w++] = opt.replace ? byte(c ^ (1 + r % 255)) : byte(c ^ (1u << (r % 8)));
            ++d.st.corrupt;
            break;
        }
        case drop: ++d.st.drop; break;
        case dup:
            wire[w++] = c;
            wire[w++] = c;
            ++d.st.dup;
            break;
        }
    }
    enqueue(d, wire, w, t);
}

// Reads what the writer has sent, as far as the direction's buffer allows.
// Returns false when the master reports the slave hung up.
bool take(Direction &d, i64 t) {
    static byte buf[read_chunk];
    Port &p = ports[d.src];
    while (d.queued < size_t(opt.buffer)) {
        size_t want = std::min(read_chunk, size_t(opt.buffer) - d.queued);
        ssize_t n = ::read(p.master.fd, buf, want);
        if (n > 0) {
            transmit(d, buf, size_t(n), t);
            last_activity = t;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;  // EIO (or EOF): the slave side is gone
    }
    return true;
}

// Writes every due byte the destination accepts.  Returns false when the
// destination's slave was hung up.
bool deliver(Direction &d, i64 t) {
    Port &p = ports[d.dst];
    while (!d.q.empty()) {
        Segment &s = d.q.front();
        size_t e = due_end(s, t);
        if (e > s.off) {
            ssize_t n = ::write(p.master.fd, s.data.data() + s.off, e - s.off);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    d.blocked = true;
                    return true;
                }
                return false;
            }
            s.off += size_t(n);
            d.queued -= size_t(n);
            d.st.out += u64(n);
            last_activity = t;
            if (s.off < e) {
                d.blocked = true;
                return true;
            }
        }
        if (s.off < s.data.size()) return true;  // the rest is not yet due
        d.q.pop_front();
    }
    return true;
}

// Time when the front byte of d falls due, or -1 if nothing waits.
i64 next_due(const Direction &d) {
    if (d.q.empty()) return -1;
    const Segment &s = d.q.front();
    if (opt.rate == 0) return s.base;
    return s.base + i64(u128(s.k0 + s.off + 1) * bit_ns / u64(opt.rate));
}

bool write_file(const std::string &file, const std::string &text) {
    std::string tmp = file + ".tmp";
    std::FILE *f = std::fopen(tmp.c_str(), "w");
    if (!f) return false;
    bool ok = std::fputs(text.c_str(), f) >= 0;
    ok = (std::fclose(f) == 0) && ok;
    return ok && std::rename(tmp.c_str(), file.c_str()) == 0;
}

std::string report(const char *end) {
    std::string r = std::string("end=") + end + "\n";
    for (const Direction &d : dirs) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "%s in=%llu out=%llu pending=%zu corrupt=%llu drop=%llu dup=%llu\n", d.name,
                      (unsigned long long)d.st.in, (unsigned long long)d.st.out, d.queued,
                      (unsigned long long)d.st.corrupt, (unsigned long long)d.st.drop,
                      (unsigned long long)d.st.dup);
        r += line;
    }
    return r;
}

constexpr const char *usage_text =
    "usage: linesim [options]\n"
    "Creates two pseudo-terminals A and B and relays bytes between them as a\n"
    "serial line would.  Prints \"A=<slave path> B=<slave path>\" on one line.\n"
    "\n"
    "  --rate BPS          line rate in bit/s, 10 bits per byte (0: unthrottled; default 0)\n"
    "  --delay MS          one-way delay in milliseconds, on top of the rate (default 0)\n"
    "  --corrupt P         probability per byte of corruption, both directions\n"
    "  --drop P            probability per byte of losing it, both directions\n"
    "  --dup P             probability per byte of delivering it twice, both directions\n"
    "  --corrupt-ab P, --drop-ab P, --dup-ab P   the same for A to B only\n"
    "  --corrupt-ba P, --drop-ba P, --dup-ba P   the same for B to A only\n"
    "  --corrupt-kind K    flip (one random bit, default) or replace (a random other byte)\n"
    "  --burst N           each fault hits N consecutive bytes (default 1)\n"
    "  --seed N            seed of the fault generator (default 1)\n"
    "  --buffer BYTES      bytes buffered per direction before the writer is held\n"
    "                      back (default 4194304)\n"
    "  --max-bytes N       exit once N bytes in all have been delivered\n"
    "  --max-time S        exit after S seconds\n"
    "  --idle S            exit after S seconds without traffic\n"
    "  --lose-ab AT:N      lose N bytes A to B from byte AT of the stream on\n"
    "  --paths FILE        write the path line into FILE instead of standard output\n"
    "  --stats FILE        write the statistics into FILE instead of standard error\n"
    "  --help              show this text\n"
    "\n"
    "At exit (SIGTERM, SIGINT, SIGHUP or a limit) it reports, per direction, the\n"
    "bytes taken in, delivered and still pending, and the faults injected:\n"
    "  end=<signal|idle|time|bytes>\n"
    "  A->B in=N out=N pending=N corrupt=N drop=N dup=N\n"
    "  B->A in=N out=N pending=N corrupt=N drop=N dup=N\n"
    "Probabilities are between 0 and 1; their sum per direction must not exceed 1.\n";

// clang-format off
enum {
    o_rate, o_delay, o_burst, o_seed, o_buffer, o_max_bytes, o_max_time, o_idle, o_corrupt,
    o_drop, o_dup, o_corrupt_ab, o_drop_ab, o_dup_ab, o_corrupt_ba, o_drop_ba, o_dup_ba, o_kind,
    o_paths, o_stats, o_lose, o_help, o_count
};
constexpr const char *option_names[] = {
    "rate", "delay", "burst", "seed", "buffer", "max-bytes", "max-time", "idle", "corrupt",
    "drop", "dup", "corrupt-ab", "drop-ab", "dup-ab", "corrupt-ba", "drop-ba", "dup-ba",
    "corrupt-kind", "paths", "stats", "lose-ab", "help"};
// clang-format on
static_assert(std::size(option_names) == o_count);

struct IntOption {
    i64 *slot;
    i64 lo, hi;
};
// clang-format off
const IntOption int_options[] = {
    {&opt.rate, 0, INT64_MAX / 4},   {&opt.delay_ms, 0, 1'000'000'000},
    {&opt.burst, 1, INT64_MAX},      {&opt.seed, 0, INT64_MAX},
    {&opt.buffer, 1, INT64_MAX / 4}, {&opt.max_bytes, 0, INT64_MAX},
};
// clang-format on
double *const real_options[] = {&opt.max_time, &opt.idle};
static_assert(std::size(int_options) == o_max_time &&
              std::size(real_options) == o_corrupt - o_max_time);

bool parse_int(const char *s, const IntOption &o) {
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0' || v < o.lo || v > o.hi) return false;
    *o.slot = v;
    return true;
}

bool parse_real(const char *s, double hi, double &out) {
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(s, &end);
    if (errno != 0 || end == s || *end != '\0' || !(v >= 0 && v <= hi)) return false;
    out = v;
    return true;
}

// Returns -1 to go on, else the exit status.
int parse_options(int argc, char **argv) {
    option longopts[o_count + 1] = {};
    for (int i = 0; i < o_count; ++i)
        longopts[i] = {option_names[i], i == o_help ? no_argument : required_argument, nullptr,
                       256 + i};
    int c;
    while ((c = ::getopt_long(argc, argv, "", longopts, nullptr)) != -1) {
        c -= 256;  // clear of getopt's own '?'
        bool ok = true;
        if (c < 0 || c >= o_count) {
            std::fputs(usage_text, stderr);
            return 2;
        } else if (c == o_help) {
            std::fputs(usage_text, stdout);
            return 0;
        } else if (c < o_max_time) {
            ok = parse_int(optarg, int_options[c]);
        } else if (c < o_corrupt) {
            ok = parse_real(optarg, 1e9, *real_options[c - o_max_time]);
        } else if (c < o_kind) {
            double v = 0;
            ok = parse_real(optarg, 1, v);
            int kind = (c - o_corrupt) % 3, scope = (c - o_corrupt) / 3;  // both, A->B, B->A
            for (Faults *f : {scope != 2 ? &opt.ab : nullptr, scope != 1 ? &opt.ba : nullptr})
                if (f) (kind == 0 ? f->corrupt : kind == 1 ? f->drop : f->dup) = v;
        } else if (c == o_kind) {
            ok = !std::strcmp(optarg, "flip") || !std::strcmp(optarg, "replace");
            opt.replace = ok && !std::strcmp(optarg, "replace");
        } else if (c == o_lose) {
            unsigned long long a = 0, l = 0;
            char extra = 0;
            ok = std::sscanf(optarg, "%llu:%llu%c", &a, &l, &extra) == 2 && l > 0;
            opt.lose_at = a;
            opt.lose_len = l;
        } else {
            (c == o_paths ? opt.paths_file : opt.stats_file) = optarg;
        }
        if (!ok) {
            std::fprintf(stderr, "linesim: bad value for --%s: %s\n", option_names[c], optarg);
            return 2;
        }
    }
    if (optind < argc) {
        std::fprintf(stderr, "linesim: unexpected argument: %s\n", argv[optind]);
        return 2;
    }
    for (const Faults *f : {&opt.ab, &opt.ba}) {
        if (f->corrupt + f->drop + f->dup > 1) {
            std::fputs("linesim: fault probabilities of a direction add up to more than 1\n",
                       stderr);
            return 2;
        }
    }
    return -1;
}

void setup_faults(Direction &d, const Faults &f, u64 salt) {
    d.t_corrupt = threshold(f.corrupt);
    d.t_drop = threshold(f.corrupt + f.drop);
    d.t_dup = threshold(f.corrupt + f.drop + f.dup);
    d.rng.s = u64(opt.seed) ^ salt;
}

const char *run(int sigfd) {
    const i64 start = now_ns();
    last_activity = start;
    const i64 time_end = opt.max_time > 0 ? start + i64(opt.max_time * ns_per_s) : -1;
    const i64 idle_ns = i64(opt.idle * ns_per_s);
    for (;;) {
        i64 t = now_ns();
        for (Direction &d : dirs) {
            Port &dst = ports[d.dst];
            if (!d.blocked && up(dst, t) && !deliver(d, t)) hangup(dst, t);
        }
        if (opt.max_bytes > 0 && dirs[0].st.out + dirs[1].st.out >= u64(opt.max_bytes))
            return "bytes";
        if (time_end >= 0 && t >= time_end) return "time";
        if (opt.idle > 0 && t - last_activity >= idle_ns) return "idle";

        // 0: signals; 1, 2: the masters; 3, 4: our own slave handles, watched
        // only for a hang-up (their data belongs to the clients).
        pollfd pf[5] = {{sigfd, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};
        i64 wake = time_end;
        auto sooner = [&wake](i64 w) {
            if (w >= 0 && (wake < 0 || w < wake)) wake = w;
        };
        if (opt.idle > 0) sooner(last_activity + idle_ns);
        for (int i = 0; i < 2; ++i) {
            if (up(ports[i], t)) {
                pf[1 + i].fd = ports[i].master.fd;
                pf[3 + i].fd = ports[i].slave.fd;
            } else {
                sooner(ports[i].down_until);
            }
        }
        for (Direction &d : dirs) {
            if (d.queued < size_t(opt.buffer)) pf[1 + d.src].events |= POLLIN;
            if (d.blocked)
                pf[1 + d.dst].events |= POLLOUT;
            else if (up(ports[d.dst], t))
                sooner(next_due(d));
        }
        // Nanosecond waits: rounding up to whole milliseconds would make
        // every delivery late by up to a millisecond.
        timespec ts{};
        timespec *tsp = nullptr;
        if (wake >= 0) {
            const i64 left = std::min<i64>(wake <= t ? 0 : wake - t, i64(1) << 40);
            ts.tv_sec = time_t(left / 1'000'000'000);
            ts.tv_nsec = long(left % 1'000'000'000);
            tsp = &ts;
        }
        int n = ::ppoll(pf, 5, tsp, nullptr);
        if (n < 0 && errno != EINTR) return "error";
        if (n <= 0) continue;
        if (pf[0].revents & POLLIN) return "signal";
        t = now_ns();
        bool hup[2];
        for (int i = 0; i < 2; ++i)
            hup[i] = ((pf[1 + i].revents | pf[3 + i].revents) & (POLLHUP | POLLERR)) != 0;
        for (Direction &d : dirs) {
            if (pf[1 + d.dst].revents & (POLLOUT | POLLHUP | POLLERR)) d.blocked = false;
            if ((pf[1 + d.src].revents & (POLLIN | POLLHUP | POLLERR)) && !take(d, t))
                hup[d.src] = true;
        }
        for (int i = 0; i < 2; ++i) {
            if (hup[i]) hangup(ports[i], t);
        }
    }
}

// Closing a master hangs its slave up and throws away what the client has
// not read yet, so after the byte limit give the clients a moment to read
// the last bytes delivered.  A byte written to the master reaches the slave's
// count only a little later, so a zero must hold for a while.
void linger() {
    const i64 start = now_ns(), settle = 100'000'000;
    i64 empty_since = start;
    for (i64 t = start; t < start + 2 * ns_per_s; t = now_ns()) {
        int waiting = 0;
        for (const Port &p : ports) {
            int n = 0;
            if (p.slave.fd >= 0 && ::ioctl(p.slave.fd, FIONREAD, &n) == 0) waiting += n;
        }
        if (waiting > 0)
            empty_since = t;
        else if (t - empty_since >= settle)
            return;
        ::poll(nullptr, 0, 10);
    }
}

int linesim_main(int argc, char **argv) {
    int rc = parse_options(argc, argv);
    if (rc >= 0) return rc;
    setup_faults(dirs[0], opt.ab, 0xA5A5A5A5A5A5A5A5ull);
    setup_faults(dirs[1], opt.ba, 0x5A5A5A5A5A5A5A5Aull);

    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &mask, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    Fd sigfd(::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK));
    if (sigfd.fd < 0) {
        std::perror("linesim: signalfd");
        return 1;
    }
    for (Port &p : ports) {
        if (!open_port(p)) {
            std::perror("linesim: openpty");
            return 1;
        }
    }
    std::string paths = "A=" + ports[0].path + " B=" + ports[1].path + "\n";
    if (opt.paths_file.empty()) {
        std::fputs(paths.c_str(), stdout);
        std::fflush(stdout);
    } else if (!write_file(opt.paths_file, paths)) {
        std::fprintf(stderr, "linesim: cannot write %s: %s\n", opt.paths_file.c_str(),
                     std::strerror(errno));
        return 1;
    }

    const char *end = run(sigfd.fd);
    if (!std::strcmp(end, "bytes")) linger();
    std::string r = report(end);
    if (opt.stats_file.empty()) {
        std::fputs(r.c_str(), stderr);
    } else if (!write_file(opt.stats_file, r)) {
        std::fprintf(stderr, "linesim: cannot write %s: %s\n", opt.stats_file.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return std::strcmp(end, "error") == 0 ? 1 : 0;
}

}  // namespace
}  // namespace plx

int main(int argc, char **argv) { return plx::linesim_main(argc, argv); }
