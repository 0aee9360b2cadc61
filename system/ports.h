// The serial devices present, for a user choosing a line.
#pragma once

#include <string>
#include <vector>

namespace plx {

struct ttport {
    std::string name;    // the path to open
    std::string target;  // where a stable name points, empty otherwise
};

// The stable names under /dev/serial/by-id with their targets, then the
// devices /dev/ttyS*, ttyUSB*, ttyACM* in numeric order.  A ttyS that no
// hardware stands behind (most of the 32 the kernel makes) is left out.
std::vector<ttport> ttports();

}  // namespace plx
