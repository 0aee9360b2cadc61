// The data decoder into each of its sinks (file, server command, terminal)
// under each prefixing, text mode and character set.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/charset.h"
#include "protocol/engine.h"
#include "protocol/settings.h"
#include "system/files.h"
#include "tests/fuzz/sandbox.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::setup("decode");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *d, std::size_t n) {
    using namespace plx;
    if (n < 3) return 0;
    const int how = d[0];
    ctlq = '#';
    ebqflg = static_cast<int16>(how & 1);
    ebq = '&';
    rptflg = static_cast<int16>((how >> 1) & 1);
    rptq = '~';
    binary = static_cast<int16>((how >> 2) & 1);
    tcharset = static_cast<int16>(d[1] % ntcodes);
    fcharset = static_cast<int16>((d[1] >> 4) % nfilc);
    xlsel();
    std::vector<CHAR> buf(d + 2, d + n);
    buf.push_back(0);
    switch ((how >> 3) % 3) {
    case 0:
        if (zopeno(zf_outfile, "out") <= 0) return 0;
        encinit();
        outlf = static_cast<int16>(!binary);
        outnone = 0;
        decode(buf.data(), putfil);
        decflush();
        zclose(zf_outfile);
        fz::cleandir();
        break;
    case 1:
        srvptr = nullptr;
        decode(buf.data(), putsrv);
        break;
    default: decode(buf.data(), puttrm); break;
    }
    return 0;
}
