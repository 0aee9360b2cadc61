// The Qt front end, for the program that installs it (no Qt in this header).
#pragma once

#include "window/frontend.h"

namespace plx {

frontend &qtfront();

}  // namespace plx
