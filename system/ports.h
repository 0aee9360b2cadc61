// The serial devices present, for a user choosing a line.
#pragma once

#include <string>
#include <vector>

namespace plx {

struct ttport {
    std::string name;    // the path to open
    std::string target;  // where a stable name points, empty otherwise
};

// The devices of ttdevices() (system/devlist.h), each stable name with the
// device it leads to.
std::vector<ttport> ttports();

}  // namespace plx
