// The program's settings as the windowed front end's hooks.
#pragma once

#include "gui/hooks.h"

namespace plx {

const guihooks *settinghooks();

}  // namespace plx
