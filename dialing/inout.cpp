#include "dialing/dialing.h"

namespace plx {

int16 tvtflg = 0;

} // namespace plx
