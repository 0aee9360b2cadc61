// Connect mode: the program as a terminal on the line.
#pragma once

namespace plx {

int conect();

}  // namespace plx
