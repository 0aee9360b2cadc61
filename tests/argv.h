// Command-line words for cmdlin and prescan in process.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "command/cmd.h"

namespace plxtest {

// Points xargc/xargv at "pellux" followed by words.
struct Argv {
    std::vector<std::string> words;
    std::vector<char *> ptrs;
    explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
        words.insert(words.begin(), "pellux");
        for (auto &s : words) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
        plx::xargc = static_cast<int>(words.size());
        plx::xargv = ptrs.data();
    }
};

}  // namespace plxtest
