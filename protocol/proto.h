// Protocol entry: runs one transaction from the start state in sstate.
#pragma once

namespace plx {

void proto();

} // namespace plx
