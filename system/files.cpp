// File system interface.  Streams are kept by file number; stream 2 and
// stream 3 move data in ZBUFSIZ blocks through the shared buffers, whose
// per-byte rules the callers apply inline.
#include "system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "system/exit.h"
#include "system/log.h"
#include "system/output.h"
#include "system/spawn.h"

extern char **environ;

namespace plx {

int64 iflen = -1;
int16 binary = 0;

CHAR zinbuffer[ZBUFSIZ], zoutbuffer[ZBUFSIZ];
CHAR *zinptr = zinbuffer, *zoutptr = zoutbuffer;
int16 zincnt = 0, zoutcnt = 0;

const char *DELCMD = "rm -f ";
const char *RDELCMD = "rm ";
const char *PWDCMD = "pwd";
const char *TYPCMD = "cat ";
const char *DIRCMD = "ls -l ";
const char *WHOCMD = "who";
const char *WHOCM2 = "who | grep -wF ";
const char *SPACMD = "df -k ";
const char *SPACM2 = "df -k ";
const char *ckzv = "File system interface 1.0";
const char *ckzsys = " Linux";

namespace {

// clang-format off
enum class zkind : unsigned char {
    none,
    file,       // opened here; owned
    console,    // the window layer's teletype
    stdoutput,  // fd 1 itself: raw data for a pipe (receiving with -k)
    stdinput,   // the program's standard input
    pipe        // read end of a command's output (owned by stream 8)
};
// clang-format on

struct fcloser {
    void operator()(FILE *f) const { ::fclose(f); }
};

struct zstream {
    zkind kind = zkind::none;
    std::unique_ptr<FILE, fcloser> own;  // set only where this entry must close the file
    FILE *f = nullptr;                   // the stream read or written
};

zstream fp[ZNFILS];
// The file streams' own buffers: glibc sizes a buffer it allocates by the
// file system's block (4 KB) whatever setvbuf asks, and a read or write
// per 4 KB costs a fast link a fifth of its speed.  One file is open on
// each stream at a time.
constexpr std::size_t ZSTREAMBUF = 65536;
char zinstreambuf[ZSTREAMBUF], zoutstreambuf[ZSTREAMBUF];

// Stream 3 on a regular file: where it is written and what becomes of it.
struct outfile {
    std::string final;     // the name it takes; "" when stream 3 is no such file
    std::string temp;      // the temporary written meanwhile; "" when written in place
    bool keep = false;     // an unfinished file takes its name as it stands
    long long queued = 0;  // bytes handed to the stream since the last write-ahead
    long long ahead = 0;   // offset up to which the disk has been told to write
};
// The sync at a file's end waits for every byte still in memory, and the
// sender waits for that: starting the writes every megabyte leaves it
// little to do.
constexpr long long WRITEAHEAD = 1 << 20;
outfile out;
pid_t cmdpid = -1;  // the command behind stream 8, -1 none
int cmdstat = -1;   // how the last command ended (zxstatus), -1 none
int datafd = 1;     // standard output as the received data see it (zdataout)

// The last wildcard expansion: directory prefix as given, sorted names.
std::string finddir;
std::vector<std::string> findlist;
std::size_t findnext = 0;

char cwdbuf[PATH_MAX + 1];
char newname[PATH_MAX + 1];
char foundpath[PATH_MAX + 1];

bool writeall(int fd, const void *buf, std::size_t n) {
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

void clearentry(int n) {
    fp[n].own.reset();
    fp[n].f = nullptr;
    fp[n].kind = zkind::none;
}

// Closes a file this layer opened; false when the close (and its flush) failed.
bool closeown(int n) {
    FILE *f = fp[n].own.release();
    clearentry(n);
    return f == nullptr || ::fclose(f) == 0;
}

// Writes s (n bytes) to stream k; false on failure.  Console streams take
// the text through the window layer.
bool putstream(int k, const char *s, std::size_t n) {
    switch (fp[k].kind) {
    case zkind::console: write_buf(s, static_cast<int>(n)); return true;
    case zkind::stdoutput: return writeall(datafd, s, n);
    case zkind::file: return std::fwrite(s, 1, n, fp[k].f) == n;
    default: return false;
    }
}

// Splits a path after its last '/': the directory prefix (with its '/')
// and the name part.
void splitpath(const char *path, std::string &dir, std::string &name) {
    const char *slash = std::strrchr(path, '/');
    if (slash) {
        dir.assign(path, static_cast<std::size_t>(slash - path + 1));
        name.assign(slash + 1);
    } else {
        dir.clear();
        name.assign(path);
    }
}

bool isdirectory(const std::string &dir, const dirent *e) {
    if (e->d_type == DT_DIR) return true;
    if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return false;
    struct stat st;
    std::string full = dir + e->d_name;
    return ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Collects the names of directory dir (a prefix ending in '/', or empty for
// the current one) that keep(name) accepts.  More than limit names: false.
template <typename Keep>
bool scandirectory(const std::string &dir, bool filesonly, std::size_t limit,
                   std::vector<std::string> &out, Keep keep) {
    out.clear();
    std::unique_ptr<DIR, int (*)(DIR *)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!d) return true;
    while (const dirent *e = ::readdir(d.get())) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        if (!keep(e->d_name)) continue;
        if (filesonly && isdirectory(dir, e)) continue;
        if (out.size() == limit) {
            out.clear();
            return false;
        }
        out.emplace_back(e->d_name);
    }
    return true;
}

// The directory a file of this name is in, for opening it ("." for none).
std::string dirof(const std::string &name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

// The rename lasts through a power cut only once the directory is on disk.
void syncdir(const std::string &name) {
    const int d = ::open(dirof(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return;
    ::fsync(d);
    ::close(d);
}

// Opens a received file: a temporary beside it, created with the mode the
// file itself would get (an existing one's, or what the umask leaves), or
// the file itself when it is a device or the directory takes no new file.
FILE *openout(const char *name) {
    out = {};
    std::string target = name;
    struct stat st {};
    if (::lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) {
        // Written through the link, as writing in place would.
        char real[PATH_MAX];
        if (::realpath(name, real)) target = real;
    }
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return std::fopen(name, "wb");
    std::string dir, base;
    splitpath(target.c_str(), dir, base);
    if (base.size() > ZTMPNAMEMAX) base.resize(ZTMPNAMEMAX);
    std::string temp = dir + "." + base + ZTMPMARK + "XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        debug(lg_all, "openout: no temporary beside", name, errno);
        FILE *f = std::fopen(name, "wb");
        if (f) out.final = target;
        return f;
    }
    mode_t mode = st.st_mode & 07777;
    if (!exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    FILE *f = ::fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = err;
        return nullptr;
    }
    out.final = target;
    out.temp = temp;
    return f;
}

// Ends stream 3 on a file: flushed and synced when `whole` (so that what
// is renamed is on disk), then renamed onto its name when `whole` or when
// an unfinished file is kept, else removed.  False when any step failed.
bool endout(bool whole) {
    bool ok = true;
    if (whole && zoutcnt > 0 && zoutdump() < 0) ok = false;
    FILE *f = fp[zf_outfile].own.release();
    clearentry(zf_outfile);
    const bool save = whole || out.keep;
    if (f) {
        // What is removed need not reach the disk.
        if (save) ok = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0 && ok;
        ok = (::fclose(f) == 0 || !save) && ok;
    }
    zoutcnt = 0;
    zoutptr = zoutbuffer;
    const bool name = (whole && ok) || out.keep;
    if (!out.temp.empty()) {
        bool renamed = false;
        if (name) {
            renamed = ::rename(out.temp.c_str(), out.final.c_str()) == 0;
            if (renamed)
                syncdir(out.final);
            else
                ok = false;
        }
        if (!renamed) ::unlink(out.temp.c_str());
    } else if (!name && !out.final.empty()) {
        ::unlink(out.final.c_str());
    }
    out = {};
    iflen = -1;
    return ok;
}

}  // namespace

void zoutkeep(bool keep) { out.keep = keep; }

int zabandon() {
    if (chkfn(zf_outfile) < 1) return 0;
    if (fp[zf_outfile].kind != zkind::file || out.final.empty()) {
        // Standard output, the console, a device: what is written is gone.
        return zclose(zf_outfile);
    }
    // What was written is kept whole, or not at all.
    if (out.keep && zoutcnt > 0 && zoutdump() < 0) {
        endout(false);
        return -1;
    }
    return endout(false) ? 1 : -1;
}

bool ztmpname(const char *name) {
    const char *base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    const char *m = std::strstr(base, ZTMPMARK);
    return base[0] == '.' && m && std::strlen(m) == std::strlen(ZTMPMARK) + 6;
}

int chkfn(int n) {
    if (n < 0 || n >= ZNFILS) {
        debug(lg_labelnum, "chkfn: file number out of range", "", n);
        printf("?File number out of range - %d\n", n);
        return -1;
    }
    return fp[n].kind == zkind::none ? 0 : 1;
}

int zopeni(int n, const char *name) {
    debug(lg_all, " zopeni", name, n);
    if (n >= 0 && n < ZNFILS) debug(lg_labelnum, "  fp", "", fp[n].kind != zkind::none);
    if (chkfn(n) != 0) return 0;
    zincnt = 0;
    zinptr = zinbuffer;
    if (n == zf_syscmd) {
        debug(lg_label, " invoking zxcmd", "", 0);
        return zxcmd(name);
    }
    if (n == zf_stdio) {
        if (::isatty(0)) {
            debug(lg_label, "zopeni: attempts input from unredirected stdin", "", 0);
            return 0;
        }
        // Standard input feeds stream 2: it must not replace an open input file.
        if (fp[zf_infile].kind != zkind::none) return 0;
        ::clearerr(stdin);
        fp[zf_infile].kind = zkind::stdinput;
        fp[zf_infile].f = stdin;
        return 1;
    }
    FILE *f = std::fopen(name, n == zf_infile ? "rb" : "r");
    int err = errno;
    debug(lg_all, " zopeni", name, f != nullptr);
    if (!f) {
        printf("Can't open %s: %s\n", name, std::strerror(err));
        errno = err;
        return 0;
    }
    if (n == zf_infile) std::setvbuf(f, zinstreambuf, _IOFBF, ZSTREAMBUF);
    fp[n].own.reset(f);
    fp[n].f = f;
    fp[n].kind = zkind::file;
    return 1;
}

int zopeno(int n, const char *name) {
    debug(lg_all, " zopeno", name, n);
    if (chkfn(n) != 0) return 0;
    if (n == zf_console || n == zf_stdio) {
        // Both point stream 3 elsewhere: an open output file would be lost.
        if (fp[zf_outfile].kind != zkind::none) return 0;
        fp[zf_outfile].kind = n == zf_console ? zkind::console : zkind::stdoutput;
        debug(lg_label, " fp[]=stdout", "", 0);
        zoutcnt = 0;
        zoutptr = zoutbuffer;
        return 1;
    }
    FILE *f = n == zf_outfile ? openout(name) : std::fopen(name, "w");
    const int err = errno;
    if (!f) printf("Can't create %s: %s\n", name, std::strerror(err));
    // The output buffer is stream 3's: opening a log must not discard it.
    if (n == zf_outfile) {
        zoutcnt = 0;
        zoutptr = zoutbuffer;
    }
    debug(lg_labelnum, " fp[n]", "", f != nullptr);
    if (!f) {
        errno = err;
        return 0;
    }
    if (n == zf_outfile) std::setvbuf(f, zoutstreambuf, _IOFBF, ZSTREAMBUF);
    fp[n].own.reset(f);
    fp[n].f = f;
    fp[n].kind = zkind::file;
    return 1;
}

int zclose(int n) {
    if (chkfn(n) < 1) return 0;
    if (n == zf_outfile && fp[n].kind == zkind::file && !out.final.empty())
        return endout(true) ? 1 : -1;
    bool ok = true;
    if (n == zf_outfile && zoutcnt > 0 && zoutdump() < 0) ok = false;
    // Streams 2 and 8 share the command pipe: closing either ends the command.
    if ((n == zf_infile || n == zf_syscmd) && fp[zf_syscmd].kind != zkind::none)
        zclosf();
    else if (!closeown(n))
        ok = false;
    iflen = -1;
    return ok ? 1 : -1;
}

int zinfill() {
    FILE *f = fp[zf_infile].f;
    zincnt = f ? static_cast<int16>(std::fread(zinbuffer, 1, ZBUFSIZ, f)) : 0;
    if (zincnt == 0) return -1;
    zinptr = zinbuffer;
    --zincnt;
    return *zinptr++;
}

int zchin(int n, int *c) {
    if (n == zf_infile) return --zincnt >= 0 ? *zinptr++ : zinfill();
    if (chkfn(n) < 1 || !fp[n].f) return -1;
    int a = std::getc(fp[n].f);
    if (a == EOF) return -1;
    if (!binary && a == 26) return -1;  // Ctrl-Z ends a text file
    *c = a;
    return 0;
}

int zsout(int n, const char *s) {
    if (chkfn(n) < 1) return 0;
    putstream(n, s, std::strlen(s));
    return 0;
}

int zsoutl(int n, const char *s) {
    if (chkfn(n) < 1) return 0;
    putstream(n, s, std::strlen(s));
    if (fp[n].kind == zkind::console)
        putstream(n, "\r\n", 2);
    else
        putstream(n, "\n", 1);
    return 0;
}

int zsoutx(int n, const char *s, int x) {
    if (chkfn(n) < 1 || x < 0) return -1;
    std::size_t len = static_cast<std::size_t>(x);
    if (fp[n].kind == zkind::file) {
        // Unbuffered, but after whatever the stream still holds.
        if (std::fflush(fp[n].f) != 0 || !writeall(::fileno(fp[n].f), s, len)) return -1;
        return x;
    }
    return putstream(n, s, len) ? x : -1;
}

int zchout(int n, char c) {
    if (chkfn(n) < 1) return -1;
    if (n == zf_seslog) {
        // The connect-mode reader writes here: straight to the handle.
        if (fp[n].kind == zkind::file) {
            std::fflush(fp[n].f);
            return writeall(::fileno(fp[n].f), &c, 1) ? 1 : -1;
        }
        return putstream(n, &c, 1) ? 1 : -1;
    }
    if (fp[n].kind != zkind::file) return putstream(n, &c, 1) ? 0 : -1;
    std::putc(c, fp[n].f);
    return std::ferror(fp[n].f) ? -1 : 0;
}

int zoutdump() {
    if (zoutcnt <= 0) return 0;
    std::size_t n = static_cast<std::size_t>(zoutcnt);
    zstream &s = fp[zf_outfile];
    bool ok;
    if (s.kind == zkind::file) {
        // Into the stream's own 64 KB buffer: a full disk shows up on the
        // write that flushes it, or at the close.
        ok = std::fwrite(zoutbuffer, 1, n, s.f) == n;
        out.queued += static_cast<long long>(n);
        if (ok && !out.final.empty() && out.queued >= WRITEAHEAD) {
            out.queued = 0;
            ok = std::fflush(s.f) == 0;
            ::sync_file_range(::fileno(s.f), out.ahead, 0, SYNC_FILE_RANGE_WRITE);
            const off_t at = ::lseek(::fileno(s.f), 0, SEEK_CUR);
            if (at > 0) out.ahead = at;
        }
    } else {
        ok = putstream(zf_outfile, reinterpret_cast<const char *>(zoutbuffer), n);
    }
    if (!ok) return -1;
    zoutcnt = 0;
    zoutptr = zoutbuffer;
    return 0;
}

int64 zchki(const char *name) {
    struct stat st;
    if (::stat(name, &st) < 0) {
        debug(lg_all, "zchki stat fails", name, errno);
        return -1;
    }
    if ((st.st_mode & S_IFMT) != S_IFREG) {
        debug(lg_all, "zchki skipping:", name, static_cast<long>(st.st_mode & S_IFMT));
        return -2;
    }
    debug(lg_all, "zchki stat ok:", name, 0);
    if (::access(name, R_OK) < 0) {
        debug(lg_all, " access failed:", name, errno);
        return -3;
    }
    iflen = st.st_size < 0 ? 0 : static_cast<int64>(st.st_size);
    debug(lg_all, " access ok:", name, iflen);
    return iflen;
}

int64 zfree(const char *name) {
    const char *slash = std::strrchr(name, '/');
    const std::string dir = !slash ? "." : slash == name ? "/" : std::string(name, slash);
    struct statvfs v;
    if (::statvfs(dir.c_str(), &v) < 0) {
        debug(lg_all, "zfree statvfs fails", dir.c_str(), errno);
        return -1;
    }
    // The blocks kept back for root are root's to use.
    const unsigned long long blocks = ::geteuid() == 0 ? v.f_bfree : v.f_bavail;
    const unsigned long long bytes = blocks * v.f_frsize;
    return bytes > INT64_MAX ? INT64_MAX : static_cast<int64>(bytes);
}

int zchko(const char *name) {
    if (!name || !*name) return -1;
    if (::access(name, W_OK) == 0) {
        debug(lg_labeltext, "zchko access ok:", name, 0);
        return 0;
    }
    if (errno == EACCES) {
        debug(lg_all, "zchko access failed:", name, errno);
        return -1;
    }
    return 0;  // not there yet
}

int zdelet(const char *name) { return ::unlink(name) == 0 ? 0 : -1; }

bool zsame(const char *a, const char *b) {
    struct stat sa, sb;
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void zrlit(const char *name, char *name2, std::size_t n2) {
    if (n2 == 0) return;
    // A received name is stored in the current directory only: no directory
    // part, no control characters, never "." or "..".
    const char *slash = std::strrchr(name, '/');
    std::string s = slash ? slash + 1 : name;
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '_';
    if (s.size() > n2 - 1) s.resize(n2 - 1);
    if (s.empty() || s == "." || s == "..") s.assign(1, '_');
    strlcpy_(name2, s.c_str(), n2);
}

void zrtol(const char *name, char *name2, std::size_t n2) {
    zrlit(name, name2, n2);
    // The common form is upper case because it came from file systems that
    // ignore case; here case matters, and lower case is what people type.
    // A name with any lower-case letter, or any byte outside ASCII, was
    // never put in the common form and keeps its case.
    for (const char *c = name2; *c; c++)
        if ((*c >= 'a' && *c <= 'z') || static_cast<unsigned char>(*c) > 127) return;
    for (char *c = name2; *c; c++)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
}

void zltor(const char *name, char *name2, std::size_t n2) {
    debug(lg_labeltext, "zltor", name, 0);
    if (n2 == 0) return;
    const char *slash = std::strrchr(name, '/');
    const char *p = slash ? slash + 1 : name;
    std::size_t i = 0;
    for (; *p && i + 1 < n2; p++) {
        char c = *p;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // '-' and '_' pass: every file system a peer stores on takes them.
        else if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                   c == '_'))
            c = 'X';
        name2[i++] = c;
    }
    name2[i] = '\0';
    debug(lg_labeltext, " name2", name2, 0);
}

int zchdir(const char *dir) { return ::chdir(dir) == 0 ? 1 : 0; }

const char *zgtdir() {
    if (!::getcwd(cwdbuf, sizeof cwdbuf)) cwdbuf[0] = '\0';
    return cwdbuf;
}

int zchdsk(int) { return 0; }

int zxpand(const char *fn) {
    std::string pat;
    splitpath(fn, finddir, pat);
    findnext = 0;
    if (pat.empty()) {
        findlist.clear();
        return 0;
    }
    // A name that is literally there counts even when it holds bracket
    // characters the pattern would read as a set.
    bool ok = scandirectory(finddir, true, ZMAXNAMES, findlist, [&](const char *e) {
        return ::fnmatch(pat.c_str(), e, FNM_PERIOD) == 0 || pat == e;
    });
    if (!ok) return -1;
    std::sort(findlist.begin(), findlist.end());
    return static_cast<int>(findlist.size());
}

int zleft() { return static_cast<int>(findlist.size() - findnext); }

int znext(char *fn, std::size_t n) {
    while (findnext < findlist.size()) {
        const int left = zleft();
        std::string full = finddir + findlist[findnext++];
        if (full.size() + 1 > n) {
            // A cut name would name some other file.
            debug(lg_all, "znext name too long", full.c_str(), left);
            continue;
        }
        strlcpy_(fn, full.c_str(), n);
        debug(lg_all, "znext", fn, left);
        return left;
    }
    if (n > 0) fn[0] = '\0';
    debug(lg_all, "znext", "", 0);
    return 0;
}

void znewn(const char *fn, char **s) {
    // name part: base (up to the first '.') and extension (from it)
    std::string dir, namepart;
    splitpath(fn, dir, namepart);
    std::size_t dot = namepart.find('.');
    std::string base = namepart.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : namepart.substr(dot);
    std::string head = base.substr(0, 5);
    head.resize(5, '0');

    // Numbered copies: head, 3 or more digits, ext.  Past 999 the number
    // simply grows wider, and wider copies are counted too, so an existing
    // copy is never chosen again.
    constexpr std::size_t maxdigits = 9;
    long top = 0;
    std::vector<std::string> names;
    scandirectory(dir, false, SIZE_MAX, names, [&](const char *e) {
        std::size_t len = std::strlen(e);
        if (len < head.size() + 3 + ext.size()) return false;
        std::size_t ndig = len - head.size() - ext.size();
        if (ndig > maxdigits || std::strncmp(e, head.c_str(), head.size()) != 0 ||
            std::strcmp(e + len - ext.size(), ext.c_str()) != 0)
            return false;
        long v = 0;
        for (std::size_t i = 0; i < ndig; i++) {
            char c = e[head.size() + i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        top = std::max(top, v);
        return false;  // only the highest number is wanted
    });

    newname[0] = '\0';
    for (long k = top + 1; k < top + 1000; k++) {
        int len = ::snprintf(newname, sizeof newname, "%s%s%03ld%s", dir.c_str(), head.c_str(), k,
                             ext.c_str());
        struct stat st;
        if (len < 0 || static_cast<std::size_t>(len) >= sizeof newname) {
            newname[0] = '\0';  // no room for the name: fail visibly
            break;
        }
        if (::lstat(newname, &st) < 0 && errno == ENOENT) break;
        newname[0] = '\0';
    }
    debug(lg_labeltext, "znewn", newname, 0);
    *s = newname;
}

const char *zfindfile(const char *name) {
    foundpath[0] = '\0';
    if (!name || !*name) return foundpath;
    auto found = [](const std::string &p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    if (std::strchr(name, '/')) {
        if (found(name)) strlcpy_(foundpath, name, sizeof foundpath);
        return foundpath;
    }
    if (found(name)) {
        const char *cwd = zgtdir();
        std::string full = *cwd ? std::string(cwd) + "/" + name : std::string(name);
        strlcpy_(foundpath, full.c_str(), sizeof foundpath);
        return foundpath;
    }
    const char *path = std::getenv("PATH");
    if (!path) return foundpath;
    std::string p = path;
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string d = p.substr(start, end - start);
        start = end + 1;
        if (d.empty()) continue;  // the current directory, already tried
        std::string full = d + (d.back() == '/' ? "" : "/") + name;
        if (full.size() < sizeof foundpath && found(full)) {
            strlcpy_(foundpath, full.c_str(), sizeof foundpath);
            break;
        }
    }
    return foundpath;
}

int zsattr(zattr *xx) {
    static const char empty[] = "";
    const zstr none{0, empty};
    if (iflen < 0) {
        xx->lengthk = xx->length = -1;  // no file checked: size unknown
    } else {
        xx->lengthk = iflen / 1024 + (iflen % 1024 != 0);
        xx->length = iflen;
    }
    xx->systemid = zstr{2, "UO"};
    xx->blksize = -1;
    for (zstr *z :
         {&xx->type, &xx->date, &xx->creator, &xx->account, &xx->area, &xx->passwd, &xx->access,
          &xx->encoding, &xx->disp, &xx->lprotect, &xx->gprotect, &xx->recfm, &xx->sysparam})
        *z = none;
    return 0;
}

bool shcmd(char *dst, std::size_t n, const char *prefix, const char *operand, bool literal) {
    const std::size_t l = std::strlen(prefix);
    if (l + 4 >= n) return false;
    std::memcpy(dst, prefix, l + 1);
    if (!*operand) return true;
    // A prefix that is a bare command word ("who") needs its blank too.
    const char *sep = (l && prefix[l - 1] != ' ') ? " -- " : "-- ";
    std::memcpy(dst + l, sep, std::strlen(sep) + 1);
    return shword(dst, n, operand, literal);
}

bool shword(char *dst, std::size_t n, const char *name, bool literal) {
    std::size_t l = std::strlen(dst);
    auto put = [&](char c) {
        if (l + 1 >= n) return false;
        dst[l++] = c;
        dst[l] = '\0';
        return true;
    };
    auto puts_ = [&](const char *s) {
        for (; *s; s++)
            if (!put(*s)) return false;
        return true;
    };
    if (name[0] == '-' && !literal && !puts_("./")) return false;
    bool inq = false;
    for (const char *p = name; *p; p++) {
        if ((*p == '*' || *p == '?') && !literal) {
            if (inq && !put('\'')) return false;
            inq = false;
            if (!put(*p)) return false;
            continue;
        }
        if (!inq && !put('\'')) return false;
        inq = true;
        if (*p == '\'') {
            if (!puts_("'\\''")) return false;
        } else if (!put(*p)) {
            return false;
        }
    }
    return !inq || put('\'');
}

namespace {

// Waits for the command's first output or its end.  False when it ended
// without a word of output and with a failure (not found, an operand it
// refused): there is nothing to send, and the caller should say so.
bool cmdstarted(int fd, pid_t pid) {
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0)
        if (errno != EINTR) return true;
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) == 0 && n > 0) return true;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
    cmdpid = -1;
    if (r == pid) cmdstat = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int zxcmd(const char *cmd) {
    cmdstat = -1;
    if (!cmd || !*cmd) return 0;
    debug(lg_labeltext, "zxcmd", cmd, 0);
    // The pipe becomes stream 2 as well: never over an open input file.
    if (fp[zf_infile].kind != zkind::none || fp[zf_syscmd].kind != zkind::none) return 0;
    int pfd[2];
    if (::pipe2(pfd, O_CLOEXEC) < 0) {
        debug(lg_labelnum, "pipe error ", "", errno);
        return 0;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        debug(lg_labelnum, "fork error ", "", errno);
        ::close(pfd[0]);
        ::close(pfd[1]);
        return 0;
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        ::signal(SIGPIPE, SIG_DFL);
        // With fd 1 closed the pipe may already sit there: dup2 would then
        // leave it close-on-exec.
        if (pfd[1] == 1 ? ::fcntl(1, F_SETFD, 0) < 0 : ::dup2(pfd[1], 1) < 0) ::_exit(127);
        // Its complaints belong to whoever asked, not to this program's screen.
        if (::dup2(1, 2) < 0) ::_exit(127);
        // The program's standard input may be the line itself: a command
        // reading it would eat the packets, or wait for ever.
        const int nul = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nul < 0 || (nul == 0 ? ::fcntl(0, F_SETFD, 0) : ::dup2(nul, 0)) < 0) ::_exit(127);
        ::execl("/bin/sh", "sh", "-c", cmd, static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(pfd[1]);
    FILE *f = ::fdopen(pfd[0], "rb");
    if (!f) {
        debug(lg_labelnum, "fdopen error ", "", errno);
        ::close(pfd[0]);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        return 0;
    }
    cmdpid = pid;
    fp[zf_syscmd].own.reset(f);
    fp[zf_syscmd].f = f;
    fp[zf_syscmd].kind = zkind::pipe;
    fp[zf_infile].f = f;
    fp[zf_infile].kind = zkind::pipe;
    if (!cmdstarted(pfd[0], pid)) {
        debug(lg_labeltext, "zxcmd failed without output", cmd, 0);
        zclosf();
        return 0;
    }
    return 1;
}

int zclosf() {
    // Close the read end before waiting: a command still writing would
    // otherwise block on a full pipe for ever.
    closeown(zf_syscmd);
    clearentry(zf_infile);
    if (cmdpid > 0) {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(cmdpid, &status, 0)) < 0 && errno == EINTR) {}
        if (r == cmdpid) cmdstat = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        cmdpid = -1;
    }
    return 1;
}

int zxstatus() { return cmdstat; }

void zkself() { doexit(0); }

int zwaitmax = 30;
const char *zmailpath = "/usr/sbin:/usr/lib";

namespace {

char zmsg[300];  // why the last zmail, zprint or zstime failed

// zmsg := fmt with up to two texts; returns -1.
int fail(const char *fmt, const char *a = "", const char *b = "") {
    ::snprintf(zmsg, sizeof zmsg, fmt, a, b);
    debug(lg_labeltext, "zfail", zmsg, 0);
    return -1;
}

}  // namespace

std::string findprog(const char *prog, const char *more) {
    const char *path = std::getenv("PATH");
    const std::string dirs = std::string(path ? path : "") + ":" + (more ? more : "");
    std::size_t start = 0;
    while (start < dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string d = dirs.substr(start, end - start);
        start = end + 1;
        if (d.empty() || d[0] != '/') continue;
        const std::string full = d + (d.back() == '/' ? "" : "/") + prog;
        struct stat st;
        if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(full.c_str(), X_OK) == 0)
            return full;
    }
    return "";
}

namespace {

// Runs the program at path with args (args[0] its name), standard input
// from the file in, and its output and error output collected for the
// message of a failure.  0 when it exits with status 0 within zwaitmax
// seconds; otherwise -1 with the reason in zmsg.  It runs in a process
// group of its own, so that one past its time is stopped whole.
int runprog(const std::string &path, const std::vector<std::string> &args, const char *in) {
    const char *name = args[0].c_str();
    const int infd = ::open(in, O_RDONLY | O_CLOEXEC);
    if (infd < 0) return fail("cannot read %s: %s", in, std::strerror(errno));
    int out[2];
    if (::pipe2(out, O_CLOEXEC) < 0) {
        ::close(infd);
        return fail("%s not started: %s", name, std::strerror(errno));
    }
    // Only this end: the tool's writes must still wait for room.
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, infd, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    spawnattr at(true);
    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, path.c_str(), &fa, &at.a, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(infd);
    ::close(out[1]);
    if (err != 0) {
        ::close(out[0]);
        return fail("cannot run %s: %s", path.c_str(), std::strerror(err));
    }

    // Wait for it, keeping what it says.  Only its own end counts: a
    // delivery it leaves running in the background may hold the pipe open.
    std::string said;
    auto hear = [&] {
        char buf[512];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0)
            if (said.size() < 1000) said.append(buf, static_cast<std::size_t>(n));
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(zwaitmax);
    int status = 0;
    bool late = false, ended = false;
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            ended = true;
            break;
        }
        if (w < 0 && errno != EINTR) break;  // its status is lost
        if (std::chrono::steady_clock::now() >= end) {
            late = true;
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            break;
        }
        struct pollfd pfd = {out[0], POLLIN, 0};
        if (::poll(&pfd, 1, 50) > 0) hear();
    }
    hear();
    ::close(out[0]);
    if (late) {
        char secs[16];
        ::snprintf(secs, sizeof secs, "%d", zwaitmax);
        return fail("%s took more than %s seconds and was stopped", name, secs);
    }
    if (!ended) return fail("%s: its exit status was lost", name);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    // Its first line of output says why, usually.
    std::string first = said.substr(0, said.find('\n'));
    for (char &c : first)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    if (first.size() > 160) first.resize(160);
    char how[40];
    if (WIFEXITED(status))
        ::snprintf(how, sizeof how, "exit status %d", WEXITSTATUS(status));
    else
        ::snprintf(how, sizeof how, "signal %d", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ::snprintf(zmsg, sizeof zmsg, "%s failed (%s)%s%s", name, how, first.empty() ? "" : ": ",
               first.c_str());
    debug(lg_labeltext, "zfail", zmsg, 0);
    return -1;
}

// A name as the tool's last argument: never read as an option.
std::string operand(const char *f) { return f[0] == '-' ? std::string("./") + f : std::string(f); }

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

const char *zerrmsg() { return zmsg; }

int zmail(const char *p, const char *f) {
    debug(lg_labeltext, "zmail", p, 0);
    if (!p || !*p) return fail("no mail address");
    if (p[0] == '-') return fail("mail address %s begins with '-'", p);
    for (const char *c = p; *c; c++)
        if (static_cast<unsigned char>(*c) <= 32 || *c == 127)
            return fail("mail address must be one word without control characters");
    const std::string prog = findprog("sendmail", zmailpath);
    if (prog.empty())
        return fail(*zmailpath ? "sendmail not found on PATH or in %s"
                               : "sendmail not found on PATH",
                    zmailpath);
    // -i: a line of a single '.' in the file does not end the message.
    return runprog(prog, {"sendmail", "-i", "--", p}, f);
}

int zprint(const char *p, const char *f) {
    debug(lg_labeltext, "zprint", p, 0);
    // The options come from the peer: each word goes to lp as one argument,
    // and every word that is not an option must be the value of one that
    // takes a value, or lp would print it as a file of this system.
    static const char withvalue[] = "dnotHPq";
    // -c: lp copies the file now, for it is deleted once lp is done.
    std::vector<std::string> args{"lp", "-c"};
    bool value = false;
    for (const char *c = p ? p : ""; *c;) {
        if (blank(*c)) {
            c++;
            continue;
        }
        const char *e = c;
        while (*e && !blank(*e)) e++;
        std::string w(c, static_cast<std::size_t>(e - c));
        c = e;
        for (char ch : w)
            if (static_cast<unsigned char>(ch) < 32 || ch == 127)
                return fail("print options must not hold control characters");
        if (value) {
            value = false;
        } else if (w.size() < 2 || w[0] != '-' || w[1] == '-') {
            return fail("print options: \"%s\" is neither an option nor an option's value",
                        w.c_str());
        } else if (w.size() == 2 && std::strchr(withvalue, w[1])) {
            value = true;
        }
        args.push_back(w);
    }
    if (value) return fail("print option %s lacks its value", args.back().c_str());
    const std::string prog = findprog("lp", "");
    if (prog.empty()) return fail("lp not found on PATH");
    args.push_back(operand(f));
    return runprog(prog, args, "/dev/null");
}

int zstime(const char *f, zattr *yy) {
    if (!yy || yy->date.len <= 0 || !yy->date.val) return fail("no date attribute");
    const std::string d(yy->date.val,
                        strnlen(yy->date.val, static_cast<std::size_t>(yy->date.len)));
    // [yy]yymmdd[ hh:mm[:ss]] in local time; a two-digit year is 19yy.
    // In a form '9' stands for a digit.
    static const struct {
        const char *form;
        std::size_t ylen;  // digits of the year
    } forms[] = {{"99999999", 4}, {"99999999 99:99", 4}, {"99999999 99:99:99", 4},
                 {"999999", 2},   {"999999 99:99", 2},   {"999999 99:99:99", 2}};
    auto fits = [&](const char *form) {
        if (d.size() != std::strlen(form)) return false;
        for (std::size_t i = 0; i < d.size(); i++)
            if (form[i] == '9' ? d[i] < '0' || d[i] > '9' : d[i] != form[i]) return false;
        return true;
    };
    auto num = [&](std::size_t at, std::size_t n) { return std::stoi(d.substr(at, n)); };
    std::size_t ylen = 0;
    for (const auto &k : forms)
        if (fits(k.form)) ylen = k.ylen;
    if (!ylen) return fail("malformed date attribute \"%s\"", d.c_str());
    const std::size_t t = ylen + 4;
    const int year = num(0, ylen) + (ylen == 2 ? 1900 : 0), mon = num(ylen, 2),
              day = num(ylen + 2, 2);
    const int hour = d.size() > t ? num(t + 1, 2) : 0, min = d.size() > t ? num(t + 4, 2) : 0;
    const int sec = d.size() > t + 6 ? num(t + 7, 2) : 0;
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (mon < 1 || mon > 12 || day < 1 || day > mdays[mon - 1] + (mon == 2 && leap) || hour > 23 ||
        min > 59 || sec > 59)
        return fail("malformed date attribute \"%s\"", d.c_str());
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    tm.tm_isdst = -1;
    tm.tm_wday = -1;  // mktime sets it unless it fails
    const time_t when = ::mktime(&tm);
    if (tm.tm_wday < 0) return fail("date attribute \"%s\" out of range", d.c_str());
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;  // the access time stays
    ts[1].tv_sec = when;
    ts[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, f, ts, 0) < 0)
        return fail("date of %s not set: %s", f, std::strerror(errno));
    debug(lg_labeltext, "zstime", d.c_str(), 0);
    return 0;
}

bool zwinkbd = false;

bool zisatty(int fd) {
    if (fd == 0 && zwinkbd) return true;
    return ::isatty(fd == 1 ? datafd : fd) != 0;
}

void zdataout() {
    if (datafd != 1 || ::isatty(1)) return;
    const int fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return;
    if (::dup2(2, 1) < 0) {
        ::close(fd);
        return;
    }
    datafd = fd;
}

std::FILE *ztopen(const char *name) { return std::fopen(name, "r"); }

bool ztgets(std::FILE *f, char *dst, int n) { return std::fgets(dst, n, f) != nullptr; }

void ztskip(std::FILE *f) {
    for (int c; (c = std::getc(f)) != EOF && c != '\n';) {}
}

bool ztend(std::FILE *f) { return std::feof(f) || std::ferror(f); }

void ztrewind(std::FILE *f) { std::rewind(f); }

void ztclose(std::FILE *f) { std::fclose(f); }

const char *zhome() {
    const char *h = std::getenv("HOME");
    return h ? h : "";
}

}  // namespace plx
