// Login scripts.  See dialing/script.h.
#include "dialing/script.h"

#include <cstdio>
#include <cstring>

#include "protocol/settings.h"
#include "system/console.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"
#include "system/output.h"

namespace plx {

int16 EXP_ALRM = 15;

namespace {

const char *const ckscrv = "Script interpreter 1.0";

constexpr int SEQBUFL = 512;  // a field after its escapes, and the line drained at once
constexpr int EXPMAX = 7;     // an expect matches on this many last characters
constexpr int TRACEL = 510;   // visible form of what an expect received
constexpr int SENDWAIT = 15;  // seconds a send may take

const char *s;  // the next character of the script
char seq_buf[SEQBUFL];
int seq_len;  // seq_buf may hold NUL (~0)
bool got_it;
bool no_cr;
CHAR fls_buf[SEQBUFL];

bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The visible form of a character: ^X for a control character.
const char *chstr(int c) {
    static char b[3];
    c &= 0xFF;
    if (c < 32) {
        b[0] = '^';
        b[1] = static_cast<char>(c ^ 64);
        b[2] = '\0';
    } else {
        b[0] = static_cast<char>(c);
        b[1] = '\0';
    }
    return b;
}

void seslogc(char c) {
    if (seslog && zchout(zf_seslog, c) < 0) seslog = 0;
}
void seslogs(const char *t, int n) {
    for (int i = 0; i < n; i++) seslogc(t[i]);
}

// The next field, or the next piece of it, into seq_buf with its escapes
// done.  1 when the piece ended at ~d (the rest of the field follows it).
int sequenc() {
    no_cr = false;
    int n = 0;
    auto put = [&n](int c) {
        if (n < SEQBUFL - 1) seq_buf[n++] = static_cast<char>(c);
    };
    int ended = 0;
    while (*s && *s != '-' && !blank(*s) && !ended) {
        if (*s != '~') {
            put(*s++);
            continue;
        }
        if (!*++s) break;  // a '~' at the very end ends the field
        const char c = *s++;
        switch (c) {
        case 'n': put('\n'); break;
        case 'r': put('\r'); break;
        case 't': put('\t'); break;
        case 'b': put('\b'); break;
        case 's': put(' '); break;
        case 'q': put('?'); break;
        case 'x': put(17); break;  // XON
        case '~': put('~'); break;
        case '\'': put('\''); break;
        case '"': put('"'); break;
        case 'c': no_cr = true; break;
        case 'd':
            no_cr = true;
            ended = 1;
            break;
        case 'w': {
            int t = 0, k = 0;
            for (; k < 2 && digit(*s); k++) t = t * 10 + (*s++ - '0');
            EXP_ALRM = static_cast<int16>(k ? t : 15);
            break;
        }
        default:
            if (digit(c)) {
                // Octal, with 8 and 9 taken modulo 8 as well.
                int v = (c - '0') % 8;
                for (int k = 1; k < 3 && digit(*s); k++) v = v * 8 + (*s++ - '0') % 8;
                put(v);
            }
            break;  // any other pair is dropped
        }
    }
    seq_buf[n] = '\0';
    seq_len = n;
    return ended;
}

// Waiting input goes to the session log when that is open, else away.
void flushi() {
    if (!seslog) {
        ttflui();
        return;
    }
    int n = ttchk();
    if (n > SEQBUFL) n = SEQBUFL;
    if (n <= 0) return;
    n = ttxin(n, fls_buf);
    seslogs(reinterpret_cast<const char *>(fls_buf), n);
}

// An expect field: got_it when its last characters arrived in time.
void recvseq() {
    sequenc();
    const char *e = seq_buf;
    int len = seq_len;
    if (len > EXPMAX) {
        e += len - EXPMAX;
        len = EXPMAX;
    }
    tlog(lg_all, "expecting sequence", e, len);
    if (len == 0) {
        sleep(2);
        got_it = true;
        tlog(lg_label, "got it (null sequence)", "", 0);
        return;
    }

    char last[EXPMAX];
    int have = 0;
    char trace[TRACEL + 1];
    int tn = 0;
    got_it = false;
    // ~w0 would arm no alarm at all, and the wait would have no end.
    alarm(EXP_ALRM > 0 ? EXP_ALRM : 1);
    for (;;) {
        const int c = ttinc(0);
        if (c < 0) {
            if (!alarmfired()) debug(lg_label, "script line failed", "", 0);
            break;
        }
        const char ch = static_cast<char>(c & 0x7F);
        seslogc(ch);
        for (const char *v = chstr(ch); *v && tn < TRACEL; v++) trace[tn++] = *v;
        if (have < len) {
            last[have++] = ch;
        } else {
            std::memmove(last, last + 1, static_cast<std::size_t>(len - 1));
            last[len - 1] = ch;
        }
        if (have == len && std::memcmp(last, e, static_cast<std::size_t>(len)) == 0) {
            got_it = true;
            break;
        }
    }
    alarm(0);
    alarmack();
    trace[tn] = '\0';
    tlog(lg_labeltext, "received sequence: ", trace, 0);
    tlog(lg_labelnum, "returning with got-it code", "", got_it);
}

// A send field, piece by piece: 0, or -1 when a piece outlasted its alarm.
int outseq() {
    for (;;) {
        const int more = sequenc();
        tlog(lg_labelnum, "sending sequence ", "", seq_len);
        const bool echo = duplex == 1 && seslog;
        bool special = true;
        alarm(SENDWAIT);
        if (seq_len == 3 && std::memcmp(seq_buf, "EOT", 3) == 0) {
            ttoc(4);
            if (echo) seslogs("{EOT}", 5);
        } else if (seq_len == 5 && std::memcmp(seq_buf, "BREAK", 5) == 0) {
            ttsndb();
            if (echo) seslogs("{BREAK}", 7);
        } else {
            special = false;
            if (seq_len > 0) ttol(reinterpret_cast<const CHAR *>(seq_buf), seq_len);
            if (echo) seslogs(seq_buf, seq_len);
        }
        if (!no_cr && !special) {
            ttoc('\r');
            if (echo) seslogc('\r');
        }
        const bool late = alarmfired();
        alarm(0);
        alarmack();
        if (late) return -1;
        if (!more) return 0;
        msleep(300);
    }
}

int failed() {
    printf("Sorry, script failed\n");
    tlog(lg_label, "Script failed", "", 0);
    return 0;
}

}  // namespace

int login(const char *cmdstr) {
    tlog(lg_label, ckscrv, "", 0);
    if (!local) {
        printf("Sorry, you must 'set line' first\n");
        return 0;
    }
    // A pseudo-terminal has no speed to set, as for a transfer.
    if (speed < 0 && !network && !ttnospd(ttname)) {
        printf("Sorry, you must 'set speed' first\n");
        return 0;
    }
    if (ttopen(ttname, &local, mdmtyp) < 0) {
        char msg[sizeof ttname + 20];
        std::snprintf(msg, sizeof msg, "Sorry, can't open %s", ttname);
        perror(msg);
        return 0;
    }
    if (!quiet) {
        char spd[16];
        if (speed < 0)
            copystr(spd, "unknown");
        else
            std::snprintf(spd, sizeof spd, "%ld", static_cast<long>(speed));
        printf("Executing script thru %s, speed %s.\n", ttname, spd);
        // What the script sends is shown masked: it holds passwords, and a
        // screen is read by more than its user (scrollback, typescripts).
        char vis[SEQBUFL];
        int n = 0, field = 0;
        bool inword = false;
        for (const char *p = cmdstr; *p; p++) {
            const bool blank = *p == ' ' || *p == '\t';
            if (!blank && !inword) field++;
            const bool sending = !blank && field % 2 == 0;
            inword = !blank;
            if (sending) {
                const bool first = p == cmdstr || p[-1] == ' ' || p[-1] == '\t';
                for (const char *v = "***"; first && *v && n < SEQBUFL - 1; v++) vis[n++] = *v;
                continue;
            }
            for (const char *v = chstr(*p); *v && n < SEQBUFL - 1; v++) vis[n++] = *v;
        }
        vis[n] = '\0';
        printf("Script string: %s\n", vis);
    }
    tlog(lg_label, "Script string: ", "", 0);
    if (ttvt(speed, flow) < 0) {
        printf("Sorry, Can't condition communication line\n");
        return 0;
    }
    flushi();

    s = cmdstr;
    for (;;) {
        while (blank(*s)) s++;
        if (!*s) break;
        got_it = false;
        recvseq();
        while (!got_it) {
            if (*s != '-') return failed();
            s++;
            flushi();
            if (outseq() < 0) return failed();
            if (*s != '-') return failed();
            s++;
            recvseq();
        }
        while (*s && !blank(*s)) s++;  // the alternates not needed
        while (blank(*s)) s++;
        flushi();
        if (*s && outseq() < 0) return failed();
    }
    if (!quiet) printf("Script successful.\n");
    tlog(lg_label, "Script successful.", "", 0);
    return 1;
}

}  // namespace plx
