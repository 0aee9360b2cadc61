// The file-transfer display and the keyboard check during transfers.
#include "protocol/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "protocol/engine.h"
#include "protocol/settings.h"
#include "system/console.h"
#include "system/exit.h"
#include "system/log.h"

namespace plx {

namespace {

int p = 0;  // display column of the next output; 0 after a line end
// A Ctrl-C has cancelled the batch, and that cancel is still under way
// (czseen set): one more ends the program.
bool ccseen = false;

// Ends the line even at column 0, which leaves an empty line; screol() tests p first to avoid
// that.
void newline() {
    conoll("");
    p = 0;
}

void lineout(const char *s) {
    conoll(s);
    p = 0;
}

int slen(const char *s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

// The text is cut to 159 characters. With end false the line stays open and p grows by what was
// printed, so that the next output still wraps in the right place.
void number(const char *s, long n, bool end) {
    char buf[160];
    ::snprintf(buf, sizeof buf, "%s: %ld", s ? s : "", n);
    if (end) {
        lineout(buf);
    } else {
        conol(buf);
        p += slen(buf);
    }
}

// --- The progress line: one per file, drawn from its first data packet to
// its status and redrawn in place in between ---

constexpr int32 redrawms = 200;  // at most five redraws a second
constexpr int nsamp = 16;        // the rate is taken over the last 3 s or so of redraws

struct progress {
    bool active = false;   // between a file's name and its status
    bool ready = false;    // its messages are out: the stored name is the last of them
    bool started = false;  // its data have begun: the line has been drawn
    bool shown = false;    // the line is the last thing written, p at its end
    char name[64] = "";
    int32 r0 = 0;  // retrans when the file began
    int32 t0 = 0;  // gtimerms when it began
    int32 last = 0;
    struct {
        int32 t;
        int64 b;
    } samp[nsamp] = {};
    int ns = 0, next = 0;  // samples held, and the slot the next one goes in
};
progress bar;

void progbegin(const char *name) {
    bar = progress{};
    bar.active = true;
    copystr(bar.name, name);
    bar.r0 = retrans;
    bar.t0 = gtimerms();
}

// Bytes per second over the samples held; over the whole file while they
// span less than a second; -1 before there is anything to go by.
long prograte(int32 now) {
    bar.samp[bar.next] = {now, ffc};
    bar.next = (bar.next + 1) % nsamp;
    if (bar.ns < nsamp) bar.ns++;
    const auto &old = bar.samp[(bar.next - bar.ns + nsamp) % nsamp];
    if (now - old.t >= 1000) return static_cast<long>((ffc - old.b) * 1000 / (now - old.t));
    if (now - bar.t0 >= redrawms) return static_cast<long>(ffc * 1000 / (now - bar.t0));
    return -1;
}

void progdraw(bool done) {
    const int32 now = gtimerms();
    char line[2 + progw + 40] = "\r";
    const int n = progline(line + 1, static_cast<int>(sizeof line) - 1, bar.name, ffc, fsize,
                           prograte(now), retrans - bar.r0, done);
    if (!bar.shown && p > 0) newline();
    conol(line);
    p = n;
    bar.started = bar.shown = true;
    bar.last = now;
}

// A packet went by.  Outside a file only the letters of a line in trouble
// show, as the dots display shows them: a timeout, a NAK, a packet sent again.
void progtick(int c) {
    if (!bar.active) {
        if (c != 'T' && c != 'N' && c != '%') return;
        if (p > 78) newline();
        conoc(static_cast<char>(c));
        p += 1;
        bar.shown = false;
        return;
    }
    // A receiver sees the first data packet before it opens the file and
    // says under which name.
    if (!bar.started && (c != 'D' || !bar.ready)) return;
    const int32 now = gtimerms();
    // Back at once below a message that broke it, else at most every redrawms.
    if (bar.shown && now >= bar.last && now - bar.last < redrawms) return;
    progdraw(false);
}

// 4 characters at most for a count of bytes: 999, 1.0K, 9.8K, 999K, 1.2M, ...
void fmtbytes(char *b, int n, int64 v) {
    if (v < 0) v = 0;
    if (v < 1000) {
        ::snprintf(b, static_cast<std::size_t>(n), "%lld", static_cast<long long>(v));
        return;
    }
    static const char units[] = "KMGTPE";
    double x = static_cast<double>(v) / 1024;
    int u = 0;
    while (x >= 999.5 && units[u + 1]) x /= 1024, u++;
    ::snprintf(b, static_cast<std::size_t>(n), x < 9.95 ? "%.1f%c" : "%.0f%c", x, units[u]);
}

void fmttime(char *b, int n, long long secs) {
    const auto z = static_cast<std::size_t>(n);
    secs = std::clamp(secs, 0LL, 99LL * 3600 + 3599);
    if (secs >= 3600)
        ::snprintf(b, z, "%lld:%02lld:%02lld", secs / 3600, secs / 60 % 60, secs % 60);
    else
        ::snprintf(b, z, "%lld:%02lld", secs / 60, secs % 60);
}

}  // namespace

int progline(char *buf, int n, const char *name, int64 bytes, int64 size, long rate, long retries,
             bool done) {
    char nm[16], got[24], all[24] = "?", sp[24] = "--", left[24] = "--:--", bars[progbar + 1];
    const int nlen = slen(name);
    if (nlen > 12)
        ::snprintf(nm, sizeof nm, "%.11s~", name);
    else
        copystr(nm, name);
    fmtbytes(got, sizeof got, bytes);
    if (size >= 0) fmtbytes(all, sizeof all, size);
    if (rate >= 0) fmtbytes(sp, sizeof sp, rate);
    int pct = -1;
    if (size > 0)
        pct = static_cast<int>(std::min<int64>(100, bytes >= size ? 100 : bytes * 100 / size));
    else if (size == 0)
        pct = done ? 100 : 0;
    for (int i = 0; i < progbar; i++) bars[i] = pct < 0 ? ' ' : i < pct * progbar / 100 ? '#' : '-';
    bars[progbar] = '\0';
    if (size >= 0 && (done || bytes >= size))
        copystr(left, "0:00");
    else if (size > 0 && rate > 0)
        fmttime(left, sizeof left, (size - bytes + rate - 1) / rate);
    char pc[16] = " --%";
    if (pct >= 0) ::snprintf(pc, sizeof pc, "%3d%%", pct);
    char line[160];
    ::snprintf(line, sizeof line, "%-12s %5s/%-5s [%s] %s %5s/s eta %-8s rtx %ld", nm, got, all,
               bars, pc, sp, left, retries);
    const int len = std::max(slen(line), progw);
    ::snprintf(buf, static_cast<std::size_t>(n), "%-*s", progw, line);
    return std::min(len, n - 1);
}

int dispmode() {
    if (xfrdsp == XD_PROG && !conredraw) return XD_DOTS;
    return xfrdsp;
}

void screen(int f, int c, long n, const char *s) {
    if (!s) s = "";
    if (f != scr_error && f != scr_warning && (!displa || quiet || xfrdsp == XD_NONE)) return;
    const int len = slen(s);
    if (dispmode() == XD_PROG) {
        switch (f) {
        case scr_pkttype: progtick(c); return;
        case scr_filename: progbegin(s); break;
        case scr_asname:
            // A file being received shows under the name it is stored as.
            if (bar.active && nakstate) copystr(bar.name, s);
            bar.ready = true;
            break;
        case scr_status:
            if (bar.active && (bar.started || c <= 2)) progdraw(c == 0);
            bar.active = false;
            break;
        case scr_error:
            if (bar.active && bar.started) progdraw(false);
            bar.active = false;
            break;
        case scr_xdata:
        case scr_done: bar.active = false; break;
        default: break;
        }
        // Whatever else shows goes after the progress line, which is drawn
        // afresh below it.
        if (f != scr_done) bar.shown = false;
    } else {
        bar.active = false;
    }
    switch (f) {
    case scr_filename:
        newline();
        conol(s);
        conoc(' ');
        p = len + 1;
        return;
    case scr_asname:
        if (len + p > 75) newline();
        conol("=> ");
        conol(s);
        p += len + 3;
        if (p > 78) newline();
        return;
    case scr_filesize: {
        // Standard input and the like have no size until they end.
        char buf[40];
        if (n < 0)
            copystr(buf, ", Size: unknown");
        else
            ::snprintf(buf, sizeof buf, ", Size: %ld", n);
        lineout(buf);
        return;
    }
    case scr_xdata:
        newline();
        lineout(s);
        return;
    case scr_status: {
        static const char *const texts[] = {" [OK]", " [discarded]", " [interrupted]"};
        if (c >= 0 && c <= 2) {
            const int l = slen(texts[c]);
            if (p + l > 78) newline();
            lineout(texts[c]);
        } else if (c == 3) {
            newline();
            conol("Skipping ");
            lineout(s);
        } else if (c == 4) {
            newline();
            conol("Error ");
            lineout(s);
        } else {
            lineout("*** screen() called with bad status ***");
        }
        return;
    }
    case scr_pktnum: number(s, n, false); return;
    case scr_pkttype: {
        if (c == 'Y') return;
        if (c == 'D' && n % 4 != 0) return;
        if (p > 78) newline();
        conoc(c == 'D' ? '.' : static_cast<char>(c));
        p += 1;
        return;
    }
    case scr_done: conoc('\7'); return;
    case scr_error:
        newline();
        conoc('?');
        lineout(s);
        return;
    case scr_warning:
        newline();
        lineout(s);
        return;
    case scr_text:
        p += len;
        if (p > 78) {
            newline();
            p = len;
        }
        conol(s);
        return;
    case scr_textline:
        newline();
        conol(s);
        p = len;
        return;
    case scr_textlast:
        p += len;
        if (p > 78) newline();
        lineout(s);
        return;
    case scr_quantity: number(s, n, true); return;
    default: lineout("*** screen() called with bad object ***"); return;
    }
}

void screol() {
    if (p > 0) newline();
    bar.shown = false;
}

void intmsg(long n) {
    if (!displa || quiet || xfrdsp == XD_NONE) return;
    if (n == 1) {
        screen(scr_textline, 0, 0, "CTRL-F to cancel file,  CTRL-R to resend current packet");
        screen(scr_textline, 0, 0, "CTRL-B to cancel batch, CTRL-A for status report: ");
    } else if (dispmode() == XD_DOTS) {
        screen(scr_text, 0, 0, " ");  // apart from the dots of the file before
    }
}

int chkint(int n) {
    if (!local || quiet) return 0;
    if (!czseen) ccseen = false;
    int k = conchk();
    debug(lg_labelnum, "conchk", "", k);
    while (k > 0) {
        const int ch = coninc(5);
        if (ch < 0) break;
        k--;
        switch (ch & 0x7F) {
        case 1:
        case 'A':
            screen(scr_textline, 0, 0, "^A  Status report:");
            screen(scr_textline, 0, 0, " file type: ");
            screen(scr_textlast, 0, 0, binary ? "binary" : "text");
            screen(scr_quantity, 0, filcnt, " file number");
            screen(scr_quantity, 0, ffc, " characters ");
            screen(scr_quantity, 0, bctu, " block check");
            screen(scr_quantity, 0, rptflg, " compression");
            screen(scr_quantity, 0, ebqflg, " 8th-bit prefixing");
            break;
        case 2:
        case 'B':
        case 'Z':
        case 'z':
            screen(scr_textline, 0, 0, "^B - Cancelling Batch ");
            czseen = 1;
            break;
        case 3:
            // The terminal is raw: Ctrl-C is this key, not SIGINT.  It cancels
            // like Ctrl-B; a user who presses it again while the cancel is
            // still going on leaves the way SIGINT does.
            if (ccseen) {
                screen(scr_textline, 0, 0, "^C - Exiting ");
                debug(lg_label, "chkint: ^C twice", "", 0);
                lasterr("User typed ^C");
                doexit(0);
            }
            screen(scr_textline, 0, 0, "^C - Cancelling Batch ");
            czseen = 1;
            ccseen = true;
            break;
        case 6:
        case 'F':
        case 'X':
        case 'x':
            screen(scr_textline, 0, 0, "^F - Cancelling File ");
            cxseen = 1;
            break;
        case 18:
        case 'R':
            screen(scr_textline, 0, 0, "^R - Resending ");
            resend(n);
            return 1;
        case 'C':
        case 'E': screen(scr_text, 0, 0, " [not implemented yet] "); break;
        default: screen(scr_text, 0, 0, " [Ignored] "); break;
        }
    }
    return 0;
}

}  // namespace plx
