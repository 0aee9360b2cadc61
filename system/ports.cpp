#include "system/ports.h"

#include <filesystem>
#include <system_error>

#include "system/devlist.h"

namespace plx {

// The same list SET LINE offers, with where each stable name leads.
std::vector<ttport> ttports() {
    ttdev devs[TTDEVMAX];
    const int n = ttdevices(devs, TTDEVMAX);
    std::vector<ttport> out;
    for (int i = 0; i < n; i++) {
        ttport p{devs[i].name, ""};
        std::error_code ec;
        if (std::filesystem::is_symlink(p.name, ec)) {
            const auto t = std::filesystem::canonical(p.name, ec);
            if (!ec) p.target = t.string();
        }
        out.push_back(p);
    }
    return out;
}

}  // namespace plx
