// Statistics written to the transaction log at the end of each file and
// transaction, and the negotiated parameters written to the debugging log.
#include "protocol/engine.h"
#include "system/console.h"
#include "system/log.h"

namespace plx {

void fstats() {
    tfc += ffc;
    tlog(F100, " end of file", "", 0);
    tlog(F101, "  file characters        ", "", ffc);
    tlog(F101, "  communication line in  ", "", flci);
    tlog(F101, "  communication line out ", "", flco);
}

void tstats() {
    char *tp = nullptr;
    ztime(&tp);
    tlog(F110, "End of transaction", tp ? tp : "", 0);
    if (filcnt < 1) return;
    if (filcnt > 1) {
        tlog(F101, " files", "", filcnt);
        tlog(F101, " total file characters   ", "", tfc);
        tlog(F101, " communication line in   ", "", tlci);
        tlog(F101, " communication line out  ", "", tlco);
    }
    tlog(F101, " elapsed time (seconds)  ", "", tsecs);
    if (tsecs > 0) {
        const long r = (static_cast<long>(tfc) / tsecs) * 10;
        tlog(F101, " effective data rate     ", "", r);
        if (speed > 0 && !network) tlog(F101, " efficiency (percent)    ", "", r * 100 / speed);
    }
    tlog(F100, "", "", 0);
}

void sdebu(int len) {
    debug(F111, "spar: data",
          reinterpret_cast<const char *>(rdatap ? rdatap : reinterpret_cast<const CHAR *>("")),
          len);
    debug(F101, " spsiz ", "", spsiz);
    debug(F101, " timint", "", timint);
    debug(F101, " npad  ", "", npad);
    debug(F101, " padch ", "", padch);
    debug(F101, " seol  ", "", seol);
    debug(F101, " ctlq  ", "", ctlq);
    debug(F101, " ebq   ", "", ebq);
    debug(F101, " ebqflg", "", ebqflg);
    debug(F101, " bctr  ", "", bctr);
    debug(F101, " rptq  ", "", rptq);
    debug(F101, " rptflg", "", rptflg);
    debug(F101, " atcapu", "", atcapu);
    debug(F101, " lpcapu", "", lpcapu);
    debug(F101, " swcapu", "", swcapu);
    debug(F101, " wslotsn", "", wslotsn);
}

void rdebu(int len) {
    debug(F111, "rpar: data", dada, len);
    debug(F101, " rpsiz ", "", unchar(static_cast<CHAR>(dada[0])));
    debug(F101, " rtimo ", "", rtimo);
    debug(F101, " mypadn", "", mypadn);
    debug(F101, " mypadc", "", mypadc);
    debug(F101, " eol   ", "", eol);
    debug(F101, " ctlq  ", "", ctlq);
    debug(F101, " sq    ", "", sq);
    debug(F101, " ebq   ", "", ebq);
    debug(F101, " ebqflg", "", ebqflg);
    debug(F101, " bctr  ", "", bctr);
    debug(F101, " rptq  ", "", static_cast<CHAR>(dada[9]));
    debug(F101, " rptflg", "", rptflg);
    debug(F101, " capas ", "", capas);
    debug(F101, " bits  ", "", static_cast<CHAR>(dada[capas]));
    debug(F101, " atcapu", "", atcapu);
    debug(F101, " lpcapu", "", lpcapu);
    debug(F101, " swcapu", "", swcapu);
    debug(F101, " wslotsr", "", wslotsr);
    debug(F101, " rpsiz(extended)", "", rpsiz);
}

}  // namespace plx
