#include "tests/fuzz/sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "protocol/engine.h"
#include "protocol/packet.h"
#include "protocol/proto.h"
#include "protocol/settings.h"
#include "system/console.h"
#include "system/defs.h"

using plx::CHAR;

extern "C" int __real_chdir(const char *);

namespace fz {

bool lineok = true;
int reads = 0;
int lastseq = -1;
std::string written;

namespace {

const std::uint8_t *in = nullptr;
std::size_t inlen = 0, inpos = 0;
feed inhow = feed::bytes;
std::string workdir;

// The keyboard: no key, until the budget of looks at it runs out; then a
// Ctrl-C at every other look, as a user stops a command file that loops
// (every other, so that a reader emptying the keyboard is done with it).
long keyslooks = -1;  // looks left, -1 without limit
bool ctrlc = false;   // the Ctrl-C waiting
bool taken = false;   // the last one was just read

int nowrite(const char *, int) { return 0; }
int nokeys() {
    if (keyslooks < 0) return 0;
    if (keyslooks > 0) {
        --keyslooks;
        return 0;
    }
    if (taken) {
        taken = false;
        return 0;
    }
    ctrlc = true;
    return 1;
}
int nokey(int, bool (*)()) {
    if (!ctrlc) return -1;
    ctrlc = false;
    taken = true;
    return 3;
}
void nothing() {}
int nostart(const char *) { return 0; }
void nolend(bool) {}
bool nosuspend() { return false; }
const plx::condev silent = {nowrite, nokeys, nokey,     nothing, nostart,
                            nothing, nolend, nosuspend, nothing, nothing};

// Reads past the end of the input after which the line is taken as gone:
// a server, which waits for commands without end, stops there.
constexpr int SILENT = 200;
int silent_reads = 0;

int next() { return inpos < inlen ? in[inpos++] : -1; }

// The next record framed as the line would carry it; false at the end.
bool record(std::string &out, bool &timeout) {
    timeout = false;
    const int k = next();
    if (k < 0) return false;
    if ((k & 3) == 3) {
        timeout = true;
        return true;
    }
    if ((k & 3) == 2) {
        int n = next();
        for (; n > 0 && inpos < inlen; n--) out += static_cast<char>(next());
        return true;
    }
    int seq = next(), type = next(), n = next();
    if (seq < 0 || type < 0 || n < 0) return false;
    if (k & 4) seq = lastseq < 0 ? 0 : lastseq;
    if (k & 8) seq = lastseq < 0 ? 0 : lastseq + 1;
    if (k & 16) n *= 8;
    std::string d;
    for (; n > 0 && inpos < inlen; n--) d += static_cast<char>(next());
    const int bc = (type == 'S' || type == 'I') ? 1 : plx::bctu;
    std::string p;
    p += static_cast<char>(plx::stchr);
    const int len = static_cast<int>(d.size()) + bc + 2;
    if (len <= 94) {
        p += static_cast<char>(len + 32);
        p += static_cast<char>((seq & 63) + 32);
        p += static_cast<char>(type);
    } else {
        const int x = static_cast<int>(d.size()) + bc;
        p += ' ';
        p += static_cast<char>((seq & 63) + 32);
        p += static_cast<char>(type);
        p += static_cast<char>(x / 95 % 95 + 32);
        p += static_cast<char>(x % 95 + 32);
        p += static_cast<char>(plx::chk1(reinterpret_cast<const CHAR *>(p.data()) + 1, 5) + 32);
    }
    p += d;
    const auto *body = reinterpret_cast<const CHAR *>(p.data()) + 1;
    const int bl = static_cast<int>(p.size()) - 1;
    if (bc == 2) {
        const unsigned v = plx::chk2(body, bl);
        p += static_cast<char>(((v >> 6) & 63) + 32);
        p += static_cast<char>((v & 63) + 32);
    } else if (bc == 3) {
        const unsigned v = plx::chk3(body, bl);
        p += static_cast<char>(((v >> 12) & 15) + 32);
        p += static_cast<char>(((v >> 6) & 63) + 32);
        p += static_cast<char>((v & 63) + 32);
    } else {
        p += static_cast<char>(plx::chk1(body, bl) + 32);
    }
    if ((k & 3) == 1) p.back() = static_cast<char>(p.back() == '!' ? '"' : '!');
    p += static_cast<char>(plx::eol);
    out += p;
    return true;
}

// Bytes waiting on the fake line (records framed as they are reached).
std::string pending;

// At least one byte pending; false at the end of the input or on a
// timeout record.
bool fill() {
    if (!pending.empty()) return true;
    if (inpos >= inlen && ++silent_reads > SILENT) throw exited{-1};
    if (inhow == feed::bytes) {
        if (inpos >= inlen) return false;
        pending.assign(reinterpret_cast<const char *>(in + inpos), inlen - inpos);
        inpos = inlen;
        return true;
    }
    bool timeout = false;
    while (pending.empty()) {
        if (!record(pending, timeout)) return false;
        if (timeout) return false;
    }
    return true;
}

void wrote(const CHAR *s, int n) {
    written.assign(reinterpret_cast<const char *>(s), static_cast<std::size_t>(n));
    const void *m = std::memchr(s, plx::mystch, static_cast<std::size_t>(n));
    if (!m) return;
    const auto *p = static_cast<const CHAR *>(m);
    if (p + 2 < s + n) lastseq = (p[2] - 32) & 63;
}

// Where libFuzzer itself writes (new inputs, findings): PELLUX_FUZZ_OUT, or
// the directory the harness started in.
std::string fuzzout;

bool fuzzers(const char *p) {
    return !fuzzout.empty() && std::strncmp(p, fuzzout.c_str(), fuzzout.size()) == 0 &&
           p[fuzzout.size()] == '/' && !std::strstr(p, "/../");
}
bool outside(const char *p) {
    return p && std::strchr(p, '/') && std::strcmp(p, "/dev/null") != 0 && !fuzzers(p);
}
bool device(const char *p) {
    if (!p || std::strcmp(p, "/dev/null") == 0) return false;
    for (const char *d : {"/dev/", "/proc/", "/sys/", "/run/"})
        if (std::strncmp(p, d, std::strlen(d)) == 0) return true;
    return false;
}

}  // namespace

void setup(const char *name) {
    if (const char *o = std::getenv("PELLUX_FUZZ_OUT")) {
        fuzzout = o;
    } else {
        char here[4096];
        if (::getcwd(here, sizeof here)) fuzzout = here;
    }
    while (fuzzout.size() > 1 && fuzzout.back() == '/') fuzzout.pop_back();
    char tmpl[] = "/tmp/pellux-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    workdir = std::string(tmpl) + "-" + name;
    ::rmdir(tmpl);
    std::filesystem::create_directories(workdir);
    if (__real_chdir(workdir.c_str()) != 0) std::abort();
    plx::coninstall(&silent);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(workdir, ec);
    });
}

void cleandir() {
    std::error_code ec;
    // PELLUX_FUZZ_SHOW=1: what each input left behind, for writing seeds.
    static const bool show = std::getenv("PELLUX_FUZZ_SHOW") != nullptr;
    if (show) {
        for (const auto &e : std::filesystem::directory_iterator(workdir, ec))
            std::fprintf(stderr, "left: %s (%lld bytes)\n", e.path().filename().c_str(),
                         static_cast<long long>(e.is_regular_file() ? e.file_size() : 0));
        std::fprintf(stderr, "reads: %d, last packet sent: %s\n", reads, written.c_str());
    }
    for (const auto &e : std::filesystem::directory_iterator(workdir, ec))
        std::filesystem::remove_all(e.path(), ec);
}

void keybudget(long looks) {
    keyslooks = looks;
    ctrlc = taken = false;
}

void linefeed(const std::uint8_t *d, std::size_t n, feed how) {
    in = d;
    inlen = n;
    inpos = 0;
    inhow = how;
    pending.clear();
    silent_reads = 0;
    reads = 0;
    lastseq = -1;
    written.clear();
}

void transact(char start) {
    plx::sstate = static_cast<CHAR>(start);
    try {
        plx::proto();
    } catch (const exited &) {
        plx::clsquiet();
    }
    plx::server = 0;
    plx::sstate = 0;
}

}  // namespace fz

using namespace fz;

// The fake line.  Each symbol replaces the program's own (see wraps.txt).
extern "C" {
int __wrap__ZN3plx6ttopenEPKcPss(const char *, plx::int16 *lcl, plx::int16) {
    if (!lineok) return -1;
    if (lcl) *lcl = 1;
    return 0;
}
int __wrap__ZN3plx6ttclosEv() { return 0; }
int __wrap__ZN3plx5ttresEv() { return 0; }
int __wrap__ZN3plx5ttpktEiss(int, plx::int16, plx::int16) { return 0; }
int __wrap__ZN3plx4ttvtEis(int, plx::int16) { return 0; }
int __wrap__ZN3plx6ttfluiEv() {
    pending.clear();
    return 0;
}
int __wrap__ZN3plx5ttchkEv() { return static_cast<int>(pending.size()); }
int __wrap__ZN3plx5ttincEi(int) {
    reads++;
    if (!fill()) return -1;
    const int c = static_cast<unsigned char>(pending[0]);
    pending.erase(0, 1);
    return c;
}
int __wrap__ZN3plx5ttxinEiPh(int n, CHAR *buf) {
    int i = 0;
    for (; i < n; i++) {
        const int c = __wrap__ZN3plx5ttincEi(0);
        if (c < 0) break;
        buf[i] = static_cast<CHAR>(c);
    }
    return i;
}
int __wrap__ZN3plx5ttinlEPhiih(CHAR *dest, int max, int, CHAR eol) {
    reads++;
    dest[0] = '\0';
    int count = 0;
    while (count < max) {
        if (!fill()) break;
        const std::size_t at = pending.find(static_cast<char>(eol));
        std::size_t k = at == std::string::npos ? pending.size() : at + 1;
        if (k > static_cast<std::size_t>(max - count)) k = static_cast<std::size_t>(max - count);
        std::memcpy(dest + count, pending.data(), k);
        count += static_cast<int>(k);
        const bool end = dest[count - 1] == eol;
        pending.erase(0, k);
        if (end) {
            dest[count] = '\0';
            return count;
        }
    }
    dest[count] = '\0';
    return -1;
}
int __wrap__ZN3plx4ttolEPKhi(const CHAR *s, int n) {
    if (n < 0) return -1;
    wrote(s, n);
    return n;
}
int __wrap__ZN3plx4ttocEh(CHAR) { return 1; }
int __wrap__ZN3plx5ttociEh(CHAR) { return 1; }
int __wrap__ZN3plx6ttsndbEv() { return 0; }
int __wrap__ZN3plx6tthangEv() { return 0; }
bool __wrap__ZN3plx7ttnospdEPKc(const char *) { return true; }
bool __wrap__ZN3plx9ttrealspdEv() { return false; }
bool __wrap__ZN3plx6ttlostEv() { return inpos >= inlen && pending.empty(); }

void __wrap__ZN3plx5sleepEi(int) {}
void __wrap__ZN3plx6msleepEi(int) {}
[[noreturn]] void __wrap__ZN3plx6doexitEi(int status) { throw exited{status}; }
[[noreturn]] void __wrap__ZN3plx5fatalEPKc(const char *) { throw exited{1}; }

// The C library, kept inside the working directory and this process.
FILE *__real_fopen(const char *name, const char *mode);
FILE *__wrap_fopen(const char *name, const char *mode) {
    const bool w = std::strpbrk(mode, "wa+") != nullptr;
    if ((w && outside(name)) || device(name)) {
        errno = EACCES;
        return nullptr;
    }
    return __real_fopen(name, mode);
}
int __real_open(const char *name, int flags, ...);
int __wrap_open(const char *name, int flags, ...) {
    const bool w = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
    if ((w && outside(name)) || device(name)) {
        errno = EACCES;
        return -1;
    }
    va_list ap;
    va_start(ap, flags);
    const int mode = (flags & O_CREAT) ? va_arg(ap, int) : 0;
    va_end(ap);
    return __real_open(name, flags, mode);
}
int __real_unlink(const char *);
int __wrap_unlink(const char *name) {
    if (outside(name)) return errno = EACCES, -1;
    return __real_unlink(name);
}
int __real_remove(const char *);
int __wrap_remove(const char *name) {
    if (outside(name)) return errno = EACCES, -1;
    return __real_remove(name);
}
int __real_rename(const char *, const char *);
int __wrap_rename(const char *a, const char *b) {
    if (outside(a) || outside(b)) return errno = EACCES, -1;
    return __real_rename(a, b);
}
int __wrap_chdir(const char *) { return errno = EACCES, -1; }
pid_t __wrap_fork() { return errno = EAGAIN, -1; }
int __wrap_posix_spawn(pid_t *, const char *, const posix_spawn_file_actions_t *,
                       const posix_spawnattr_t *, char *const[], char *const[]) {
    return EPERM;
}
int __wrap_posix_spawnp(pid_t *, const char *, const posix_spawn_file_actions_t *,
                        const posix_spawnattr_t *, char *const[], char *const[]) {
    return EPERM;
}
int __wrap_execl(const char *, const char *, ...) { return errno = EPERM, -1; }
int __wrap_execv(const char *, char *const[]) { return errno = EPERM, -1; }
int __wrap_execvp(const char *, char *const[]) { return errno = EPERM, -1; }
int __real_kill(pid_t, int);
int __wrap_kill(pid_t pid, int sig) {
    if (sig != 0) return errno = EPERM, -1;
    return __real_kill(pid, sig);
}
}
