#include "system/plotfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace plx {

namespace {

std::FILE *gstream = nullptr;

}  // namespace

int zgopen(const char *name) {
    if (gstream) return 1;
    const int fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    gstream = ::fdopen(fd, "wb+");
    if (!gstream) {
        ::close(fd);
        return 0;
    }
    return 1;
}

bool zgisopen() { return gstream != nullptr; }

int zgwrite(const char *s, int n) {
    if (!gstream || n < 0) return -1;
    return std::fwrite(s, 1, static_cast<std::size_t>(n), gstream) == static_cast<std::size_t>(n)
               ? 0
               : -1;
}

int zgflush() { return gstream && std::fflush(gstream) == 0 ? 0 : -1; }

int zgrewind() {
    if (!gstream) return -1;
    if (std::fflush(gstream) != 0 || std::fseek(gstream, 0, SEEK_SET) != 0) return -1;
    return ::ftruncate(::fileno(gstream), 0) == 0 ? 0 : -1;
}

int64 zgtell() { return gstream ? static_cast<int64>(::ftello(gstream)) : -1; }

int zgclose() {
    if (!gstream) return 0;
    // The file ends where the writes do: after a reopen the plot may end
    // short of what an earlier close left there.
    bool ok = std::fflush(gstream) == 0;
    const off_t end = ::ftello(gstream);
    ok = end >= 0 && ::ftruncate(::fileno(gstream), end) == 0 && ok;
    const int r = std::fclose(gstream) == 0 && ok ? 0 : -1;
    gstream = nullptr;
    return r == 0 ? 1 : -1;
}

int zgreopen(const char *name, int64 pos) {
    if (gstream) zgclose();
    const int fd = ::open(name, O_RDWR | O_CLOEXEC);
    if (fd < 0) return 0;
    gstream = ::fdopen(fd, "rb+");
    if (!gstream) {
        ::close(fd);
        return 0;
    }
    if (::fseeko(gstream, static_cast<off_t>(pos), SEEK_SET) != 0) {
        zgclose();
        return 0;
    }
    return 1;
}

}  // namespace plx
