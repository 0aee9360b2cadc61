// Statistics written to the transaction log at the end of each file and
// transaction, and the negotiated parameters written to the debugging log.
#include "protocol/engine.h"
#include "system/console.h"
#include "system/log.h"

namespace plx {

// Adds the file's bytes to the transaction total before logging them. It must run once for each
// file and ahead of tstats, which reports that total; ffc is not cleared here, so a second call
// would count the same bytes again.
void fstats() {
    tfc += ffc;
    tlog(lg_label, " end of file", "", 0);
    tlog(lg_labelnum, "  file characters        ", "", ffc);
    tlog(lg_labelnum, "  communication line in  ", "", flci);
    tlog(lg_labelnum, "  communication line out ", "", flco);
}

// With no file transferred, only the closing line with the time is written. The totals appear for
// two files or more, since fstats has already logged the counts of a single one.
void tstats() {
    char *tp = nullptr;
    ztime(&tp);
    tlog(lg_labeltext, "End of transaction", tp ? tp : "", 0);
    if (filcnt < 1) return;
    if (filcnt > 1) {
        tlog(lg_labelnum, " files", "", filcnt);
        tlog(lg_labelnum, " total file characters   ", "", tfc);
        tlog(lg_labelnum, " communication line in   ", "", tlci);
        tlog(lg_labelnum, " communication line out  ", "", tlco);
    }
    tlog(lg_labelnum, " elapsed time (seconds)  ", "", tsecs);
    // As STATISTICS: a rate from a second or more, an efficiency where the
    // line's speed is real.
    if (tmsecs >= 1000) {
        // The product is formed in 64 bits before dividing, so large transfers do not overflow and
        // the fraction is lost only at the end. Ten line bits are counted per character: 96000
        // bytes in 10000 ms give 9600 characters, or 96000 bits, a second, which on a 115200 line
        // is logged as 83 percent.
        const long r = static_cast<long>(static_cast<long long>(tfc) * 1000 / tmsecs) * 10;
        tlog(lg_labelnum, " effective data rate     ", "", r);
        if (tspeed > 0) tlog(lg_labelnum, " efficiency (percent)    ", "", r * 100 / tspeed);
    }
    tlog(lg_label, "", "", 0);
}

// Logs the peer's parameter field as received, then the settings now in effect, so it is of use
// only after negotiation has stored them. The data pointer is null until a packet has been read,
// and an empty text stands in for it.
void sdebu(int len) {
    debug(lg_all, "spar: data",
          reinterpret_cast<const char *>(rdatap ? rdatap : reinterpret_cast<const CHAR *>("")),
          len);
    debug(lg_labelnum, " spsiz ", "", spsiz);
    debug(lg_labelnum, " timint", "", timint);
    debug(lg_labelnum, " npad  ", "", npad);
    debug(lg_labelnum, " padch ", "", padch);
    debug(lg_labelnum, " seol  ", "", seol);
    debug(lg_labelnum, " ctlq  ", "", ctlq);
    debug(lg_labelnum, " ebq   ", "", ebq);
    debug(lg_labelnum, " ebqflg", "", ebqflg);
    debug(lg_labelnum, " bctr  ", "", bctr);
    debug(lg_labelnum, " rptq  ", "", rptq);
    debug(lg_labelnum, " rptflg", "", rptflg);
    debug(lg_labelnum, " atcapu", "", atcapu);
    debug(lg_labelnum, " lpcapu", "", lpcapu);
    debug(lg_labelnum, " swcapu", "", swcapu);
    debug(lg_labelnum, " wslotsn", "", wslotsn);
}

// Counterpart of sdebu for the parameters this side offers. Some values are read back from the
// field in dada, so that must be filled in first.
void rdebu(int len) {
    debug(lg_all, "rpar: data", dada, len);
    debug(lg_labelnum, " rpsiz ", "", unchar(static_cast<CHAR>(dada[0])));
    debug(lg_labelnum, " rtimo ", "", rtimo);
    debug(lg_labelnum, " mypadn", "", mypadn);
    debug(lg_labelnum, " mypadc", "", mypadc);
    debug(lg_labelnum, " eol   ", "", eol);
    debug(lg_labelnum, " ctlq  ", "", ctlq);
    debug(lg_labelnum, " sq    ", "", sq);
    debug(lg_labelnum, " ebq   ", "", ebq);
    debug(lg_labelnum, " ebqflg", "", ebqflg);
    debug(lg_labelnum, " bctr  ", "", bctr);
    debug(lg_labelnum, " rptq  ", "", static_cast<CHAR>(dada[9]));
    debug(lg_labelnum, " rptflg", "", rptflg);
    debug(lg_labelnum, " capas ", "", capas);
    debug(lg_labelnum, " bits  ", "", static_cast<CHAR>(dada[capas]));
    debug(lg_labelnum, " atcapu", "", atcapu);
    debug(lg_labelnum, " lpcapu", "", lpcapu);
    debug(lg_labelnum, " swcapu", "", swcapu);
    debug(lg_labelnum, " wslotsr", "", wslotsr);
    debug(lg_labelnum, " rpsiz(extended)", "", rpsiz);
}

}  // namespace plx
