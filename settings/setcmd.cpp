#include "settings/setcmd.h"

#include "system/line.h"

namespace plx {

int32 chkspd(int32 x) {
    if (x == 0) return 0;
    for (int32 s : ttspeeds)
        if (s == x) return x;
    return -1;
}

} // namespace plx
