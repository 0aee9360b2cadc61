// Serial devices by name.  See system/devlist.h.
#include "system/devlist.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/line.h"

namespace plx {

char ttdevroot[256] = "";

namespace {

std::string rooted(const std::string &path) { return std::string(ttdevroot) + path; }

// First line of a small sysfs file, "" when there is none.
std::string firstline(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return "";
    char buf[160] = "";
    if (!std::fgets(buf, sizeof buf, f)) buf[0] = '\0';
    std::fclose(f);
    buf[std::strcspn(buf, "\r\n")] = '\0';
    return buf;
}

std::string basenameof(const std::string &p) {
    const auto at = p.rfind('/');
    return at == std::string::npos ? p : p.substr(at + 1);
}

// Entries of dir whose names begin with prefix, in natural order (ttyS2
// before ttyS10).
std::vector<std::string> entries(const std::string &dir, const char *prefix) {
    std::vector<std::string> v;
    DIR *d = ::opendir(dir.c_str());
    if (!d) return v;
    const std::size_t pl = std::strlen(prefix);
    while (const dirent *e = ::readdir(d))
        if (e->d_name[0] != '.' && std::strncmp(e->d_name, prefix, pl) == 0)
            v.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(v.begin(), v.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return v;
}

// "product (driver)" of the tty named kernel, from sysfs.
std::string described(const std::string &kernel) {
    const std::string dev = rooted("/sys/class/tty/" + kernel + "/device");
    std::string product, driver;
    // Serial core puts its "port" and "ctrl" devices between the tty and
    // the driver of the hardware.
    auto core = [](const std::string &d) { return d.empty() || d == "port" || d == "ctrl"; };
    std::string at = dev;
    for (int i = 0; i < 4 && core(driver); i++, at += "/..") {
        char link[PATH_MAX];
        const ssize_t n = ::readlink((at + "/driver").c_str(), link, sizeof link - 1);
        if (n <= 0) continue;
        link[n] = '\0';
        driver = basenameof(link);
    }
    if (core(driver)) driver.clear();
    // The product is on the USB device, a level or two above the interface.
    std::string up = dev;
    for (int i = 0; i < 3 && product.empty(); i++) {
        product = firstline(up + "/product");
        up += "/..";
    }
    std::string s = product;
    if (!driver.empty()) s += (s.empty() ? "(" : " (") + driver + ")";
    return s;
}

// A ttyS port with no UART behind it, as sysfs says (type 0).
bool noport(const std::string &kernel) {
    const std::string t = firstline(rooted("/sys/class/tty/" + kernel + "/type"));
    return t.empty() || t == "0";
}

void add(ttdev *out, int max, int &n, const std::string &name, const std::string &kernel,
         bool withname) {
    if (n >= max) return;
    ttdev &d = out[n++];
    strlcpy_(d.name, name.c_str(), sizeof d.name);
    std::string h = described(kernel);
    if (withname) h += (h.empty() ? "" : " ") + kernel;
    strlcpy_(d.help, h.c_str(), sizeof d.help);
    d.pid = ttlockholder(kernel.c_str());
}

}  // namespace

int ttdevices(ttdev *out, int max) {
    if (!ttdevroot[0])
        if (const char *e = std::getenv("PELLUX_DEVROOT")) copystr(ttdevroot, e);
    int n = 0;
    const std::string byid = "/dev/serial/by-id";
    for (const std::string &e : entries(rooted(byid), "")) {
        char real[PATH_MAX];
        if (!::realpath(rooted(byid + "/" + e).c_str(), real)) continue;  // a dangling link
        add(out, max, n, byid + "/" + e, basenameof(real), true);
    }
    for (const char *kind : {"ttyS", "ttyUSB", "ttyACM"}) {
        for (const std::string &e : entries(rooted("/dev"), kind)) {
            // "ttyS1" but not "ttySAC0" under "ttyS": the rest is the number.
            const std::string num = e.substr(std::strlen(kind));
            if (num.empty() || num.find_first_not_of("0123456789") != std::string::npos) continue;
            if (std::strcmp(kind, "ttyS") == 0 && noport(e)) continue;
            add(out, max, n, "/dev/" + e, e, false);
        }
    }
    return n;
}

}  // namespace plx
