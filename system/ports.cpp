#include "system/ports.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace plx {

namespace {

// A ttyS port the kernel reserved but no UART backs has type 0 (read from
// sysfs: opening the device would raise its modem lines).
bool uartpresent(const std::string &name) {
    std::ifstream f("/sys/class/tty/" + name + "/type");
    int type = -1;
    if (!(f >> type)) return true;
    return type != 0;
}

}  // namespace

std::vector<ttport> ttports() {
    namespace fs = std::filesystem;
    std::vector<ttport> out;
    std::error_code ec;
    std::vector<ttport> byid;
    for (const auto &e : fs::directory_iterator("/dev/serial/by-id", ec)) {
        ttport p{e.path().string(), ""};
        const fs::path t = fs::canonical(e.path(), ec);
        if (!ec) p.target = t.string();
        byid.push_back(p);
    }
    std::sort(byid.begin(), byid.end(),
              [](const ttport &a, const ttport &b) { return a.name < b.name; });
    out = byid;
    for (const char *stem : {"ttyS", "ttyUSB", "ttyACM"}) {
        std::vector<int> nums;
        const std::string s = stem;
        for (const auto &e : fs::directory_iterator("/dev", ec)) {
            const std::string n = e.path().filename().string();
            if (n.size() <= s.size() || n.compare(0, s.size(), s) != 0) continue;
            const std::string tail = n.substr(s.size());
            if (tail.find_first_not_of("0123456789") != std::string::npos) continue;
            nums.push_back(std::atoi(tail.c_str()));
        }
        std::sort(nums.begin(), nums.end());
        for (int n : nums) {
            const std::string path = "/dev/" + s + std::to_string(n);
            if (s == "ttyS" && !uartpresent(s + std::to_string(n))) continue;
            out.push_back({path, ""});
        }
    }
    return out;
}

}  // namespace plx
