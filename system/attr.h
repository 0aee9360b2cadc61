// A file's attribute record, passed between the file layer and the
// attribute packets.
#pragma once

#include "system/defs.h"

namespace plx {

struct zstr {
    int16 len;        // 0 = absent, whatever val holds
    const char *val;  // NUL-terminated
};

struct zattr {
    int64 lengthk;  // kilobytes rounded up, -1 unknown
    zstr type;      // 'A' text or 'B' binary, then details
    zstr date;
    zstr creator;
    zstr account;
    zstr area;
    zstr passwd;
    int32 blksize;  // -1 unknown
    zstr access;
    zstr encoding;  // 'A' ASCII or 'C' + character-set designator
    zstr disp;      // 'M' + address or 'P' + options
    zstr lprotect;
    zstr gprotect;
    zstr systemid;
    zstr recfm;
    zstr sysparam;
    int64 length;  // bytes, -1 unknown
    zstr charset;
    zstr reply;  // empty to accept, 'N' + refused tags to refuse
};

// Marks every attribute absent; returns 0.
int initattr(zattr *yy);

}  // namespace plx
