/*
 * Resets an attribute record to sizes of -1 and zero-length strings that share one terminator.
 */
#include "system/attr.h"

#include <initializer_list>

namespace plx {

int initattr(zattr *yy) {
    // Static because the record still points at it after the return.
    static const char empty[] = "";
    const zstr none{0, empty};
    yy->lengthk = yy->blksize = yy->length = -1;
    for (zstr *z : {&yy->type, &yy->date, &yy->creator, &yy->account, &yy->area, &yy->passwd,
                    &yy->access, &yy->encoding, &yy->disp, &yy->lprotect, &yy->gprotect,
                    &yy->systemid, &yy->recfm, &yy->sysparam, &yy->charset, &yy->reply})
        *z = none;
    return 0;
}

}  // namespace plx
