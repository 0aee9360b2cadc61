// The file-transfer display and the keyboard check during transfers.
#include "protocol/screen.h"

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

void newline() {
    conoll("");
    p = 0;
}

void lineout(const char *s) {
    conoll(s);
    p = 0;
}

int slen(const char *s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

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

}  // namespace

void screen(int f, int c, long n, const char *s) {
    if (!s) s = "";
    if (f != scr_error && f != scr_warning && (!displa || quiet)) return;
    const int len = slen(s);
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
}

void intmsg(long n) {
    if (!displa || quiet) return;
    if (n == 1) {
        screen(scr_textline, 0, 0, "CTRL-F to cancel file,  CTRL-R to resend current packet");
        screen(scr_textline, 0, 0, "CTRL-B to cancel batch, CTRL-A for status report: ");
    } else {
        screen(scr_text, 0, 0, " ");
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
