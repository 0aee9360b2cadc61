// TRANSMIT, TYPE and XLATE: a local file copied to the line, the console or
// another file, byte by byte, without the packet protocol.
#include <cstring>

#include "parser/parser.h"
#include "protocol/charset.h"
#include "protocol/settings.h"
#include "settings/setcmd.h"
#include "system/console.h"
#include "system/files.h"
#include "system/line.h"
#include "system/output.h"

namespace plx {

namespace {

// Streams stay open until the end of the command, however it ends: an open
// stream 2 would refuse the next transfer's file.
struct zguard {
    int n;
    ~zguard() { zclose(n); }
};

// Next byte of stream 2, -1 at the end.
int inbyte() { return --zincnt >= 0 ? *zinptr++ : zinfill(); }

// Keys typed meanwhile: Ctrl-C ends the command, Ctrl-S holds it until
// Ctrl-Q.  True when it is to end.  In remote mode the keyboard is the
// line, so nothing is read.
bool interrupted() {
    if (!local) return false;
    while (conchk() > 0) {
        int c = coninc(0);
        if (c < 0) return true;
        c &= 0x7F;
        while (c == 19) {
            c = coninc(0);
            if (c < 0) return true;
            c &= 0x7F;
            if (c == 17) break;
            if (c != 3) c = 19;  // only Ctrl-Q or Ctrl-C ends the hold
        }
        if (c == 3) {
            printf("\n?Interrupted\n");
            return true;
        }
    }
    return false;
}

// Each character up to the turnaround, or until the line is quiet for a
// second; false when interrupted.
bool turnaround(int t) {
    for (;;) {
        if (interrupted()) return false;
        int c = ttinc(1);
        if (c < 0) return true;
        if (duplex == 0) conoc(static_cast<char>(c));
        if (c == t) return true;
    }
}

bool sendbuf(int n, const char *msg) {
    if (ttol(reinterpret_cast<const CHAR *>(line), n) >= 0) return true;
    printf("%s", msg);
    return false;
}

}  // namespace

int transmit(const char *name, int t) {
    if (!zopeni(zf_infile, name)) {
        printf("?Can't open %s\n", name);
        return 0;
    }
    zguard in{zf_infile};
    int16 m = -1;
    if (ttopen(ttname, &m, mdmtyp) < 0) {
        printf("Can't open %s\n", ttname);
        return 0;
    }
    if (ttpkt(speed, flow, parity) < 0) {
        printf("Can't condition line\n");
        return 0;
    }
    constexpr int LINEL = static_cast<int>(sizeof line);
    int n = 0;  // bytes waiting in line
    for (int c; (c = inbyte()) >= 0;) {
        if (duplex) conoc(static_cast<char>(c));
        if (binary) {
            if (ttoc(static_cast<CHAR>(c)) < 0) {
                printf("?Can't transmit character\n");
                return 0;
            }
            if (duplex == 0) {
                int e = ttinc(1);
                if (e >= 0) conoc(static_cast<char>(e));
            }
            if (interrupted()) return 0;
            continue;
        }
        if (c == '\n') {
            // The line ends with one carriage return, whether the file
            // holds CR LF or LF alone.  Parity is the line's, so compare
            // what goes out.
            if (n == 0 || dopar(static_cast<CHAR>(line[n - 1])) != dopar('\r')) line[n++] = '\r';
            if (!sendbuf(n, "?Can't transmit line\n")) return 0;
            n = 0;
            if (t && !turnaround(t)) return 0;
            if (interrupted()) return 0;
            continue;
        }
        line[n++] = static_cast<char>(c);
        if (n == LINEL) {
            if (!sendbuf(n, "Can't send buffer\n")) return 0;
            n = 0;
        }
    }
    // A last line without a line end still goes out, as typed: no return.
    if (n > 0 && !sendbuf(n, "?Can't transmit line\n")) return 0;
    return 1;
}

int dotype(const char *name) {
    if (!zopeni(zf_infile, name)) {
        printf("?Can't open %s\n", name);
        return 0;
    }
    zguard in{zf_infile};
    // Handed to the console a piece at a time: one request per byte would
    // crawl.
    char buf[256];
    int n = 0;
    for (int c; (c = inbyte()) >= 0;) {
        buf[n++] = static_cast<char>(c);
        if (n == static_cast<int>(sizeof buf)) {
            conxo(n, buf);
            n = 0;
            if (interrupted()) return 0;
        }
    }
    if (n > 0) conxo(n, buf);
    return 1;
}

int xlate(const char *in, const char *out) {
    if (!zopeni(zf_infile, in)) {
        printf("?Can't open input file %s\n", in);
        return 0;
    }
    zguard zin{zf_infile};
    const bool console = std::strcmp(out, "/dev/tty") == 0;
    // Opening the output would empty the very file about to be read.
    if (!console && zsame(in, out)) {
        printf("?Input and output are the same file\n");
        return 0;
    }
    if (!(console ? zopeno(zf_console, "") : zopeno(zf_outfile, out))) {
        printf("?Can't open output file %s\n", out);
        return 0;
    }
    zguard zout{zf_outfile};
    const bool known = fcharset >= 0 && fcharset < nfilc && tcharset >= 0 && tcharset < ntcodes;
    printf("%s (%s) => %s (%s)\n", in, known ? fcsinfo[fcharset].name : "?", out,
           known ? tcsinfo[tcharset].name : "?");
    // sx may spell one character as two letters: it pushes the second back
    // into the input buffer, so it is the next byte read.
    xlsel();
    for (int c; (c = inbyte()) >= 0;) {
        if (zchout(zf_outfile, static_cast<char>(sx(static_cast<CHAR>(c)) & 0xFF)) < 0) {
            printf("File output error\n");
            return 0;
        }
    }
    // A full disk may only show when the last buffer is written.
    if (zclose(zf_outfile) < 0) {
        printf("File output error\n");
        return 0;
    }
    return 1;
}

}  // namespace plx
