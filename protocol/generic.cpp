// Generic server commands: the request a REMOTE command or -f sends.
#include "protocol/proto.h"
#include "protocol/settings.h"

#include <cstring>

namespace plx {

char cmdstr[CMDSTRL];

// A field's length travels as one printable character: MAXFIELD is the
// most one field can carry.
char *bldlen(const char *str, char *dest, const char *end) {
    std::size_t len = std::strlen(str);
    if (len > MAXFIELD) len = MAXFIELD;
    if (dest >= end - 1) return dest;
    if (len > static_cast<std::size_t>(end - dest - 2))
        len = static_cast<std::size_t>(end - dest - 2);
    *dest++ = static_cast<char>(tochar(static_cast<int>(len)));
    std::memcpy(dest, str, len);
    dest += len;
    *dest = '\0';
    return dest;
}

int setgen(char type, const char *arg1, const char *arg2, const char *arg3) {
    char *const end = cmdstr + sizeof cmdstr;
    char *p = cmdstr;
    *p++ = type;
    *p = '\0';
    if (*arg1) {
        p = bldlen(arg1, p, end);
        if (*arg2) {
            p = bldlen(arg2, p, end);
            if (*arg3) p = bldlen(arg3, p, end);
        }
    }
    cmarg = cmdstr;
    return 'g';
}

}  // namespace plx
