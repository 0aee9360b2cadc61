// Modem dialing.  See dialing/dial.h.
#include "dialing/dial.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "system/console.h"
#include "system/line.h"
#include "system/log.h"
#include "system/output.h"

namespace plx {

namespace {

// Shift Out (14) is written in octal: a hex escape would take the letter
// after it as one more digit.
// clang-format off
//                        dial pause     pause wake               wake  wake       dmode  dmode    dial                 dial
//                        time chars     time  string             rate  prompt     string prompt   string               rate
constexpr mdminf ATTDTDM  {20, "",       0,    "",                0,    "",        "",    "",      "%s\r",              0};
constexpr mdminf ATTMODEM {20, ",",      2,    "+",               0,    "",        "",    "",      "at%s\r",            0};
constexpr mdminf CERMETEK {20, "BbPpTt", 0,    "  XY\016R\r",     200,  "",        "",    nullptr, "\016D '%s'\r",   200};
constexpr mdminf DF03     {27, "=",      15,   "\x01\x02",        0,    "",        "",    nullptr, "%s",                0};
constexpr mdminf DF100    {30, "=",      15,   "\x01",            0,    "",        "",    nullptr, "%s#",               0};
constexpr mdminf DF200    {30, "=W",     15,   "\x02",            0,    "",        "",    nullptr, "%s!",               0};
constexpr mdminf GDC      {32, "%",      3,    "\r\r",            500,  "$",       "D\r", ":",     "T%s\r",             0};
constexpr mdminf HAYES    {35, ",",      2,    "AT\r",            0,    "",        "",    "",      "ATD%s\r",           0};
constexpr mdminf PENRIL   {50, "",       0,    "\r\r",            300,  ">",       "k\r", ":",     "%s\r",              0};
constexpr mdminf RACAL    {35, "Kk",     5,    "\x05\r",          50,   "*",       "D\r", "?",     "%s\r",              0};
constexpr mdminf UNKNOWN  {30, "",       0,    "",                0,    "",        "",    nullptr, "%s\r",              0};
constexpr mdminf USROBOT  {30, ",",      2,    "ATS2=01\r",       0,    "OK\r",    "",    nullptr, "ATTD%s\r",          0};
constexpr mdminf VENTEL   {20, "%",      5,    "\r\r\r",          300,  "$",       "",    nullptr, "<K%s\r>",           0};
constexpr mdminf CONCORD  {35, ",",      2,    "\r\r",            20,   "CDS >",   "",    nullptr, "<D M%s\r>",         0};
constexpr mdminf ATTUPC   {20, "",       0,    "",                0,    "",        "",    nullptr, "%s\r",              0};
constexpr mdminf ROLM     {60, "",       0,    "\r\r",            5,    "MODIFY?", "",    "",      "CALL %s\r",         0};
constexpr mdminf MICROCOM {35, ",!@",    3,    "\r",              100,  "!",       "",    nullptr, "d%s\r",             0};
// clang-format on

// What the modem answers: a text found anywhere in a result line sets the
// status, the later rules of a type overriding the earlier ones.
enum : int16 { ST_WAIT = 0, ST_CONN = 1, ST_FAIL = 2 };
struct rrule {
    const char *text;
    int16 status;
};
struct rrules {
    const rrule *r;
    int n;
};
// clang-format off
constexpr rrule attdtdm_r[] = {
    {"DENIED", ST_FAIL}, {"CHECK OPTIONS", ST_FAIL}, {"DISCONNECTED", ST_FAIL},
    {"ANSWERED", ST_CONN}, {"BUSY", ST_FAIL},
};
constexpr rrule attmodem_r[] = {
    {"Answered", ST_CONN}, {"Connected", ST_CONN}, {"Not connected", ST_FAIL},
    {"Not Connected", ST_FAIL}, {"Busy", ST_FAIL}, {"No dial tone", ST_FAIL},
    {"No Dial Tone", ST_FAIL}, {"No answer", ST_FAIL}, {"No Answer", ST_FAIL},
};
constexpr rrule df_r[] = {
    {"Attached", ST_CONN}, {"Busy", ST_FAIL}, {"Disconnected", ST_FAIL}, {"Error", ST_FAIL},
    {"No answer", ST_FAIL}, {"No dial tone", ST_FAIL}, {"Speed:", ST_FAIL},
};
constexpr rrule gdc_r[] = {{"ON LINE", ST_CONN}, {"NO CONNECT", ST_FAIL}};
// "CONNECT 1200" comes first, in code of its own (it changes the speed).
constexpr rrule hayes_r[] = {
    {"CONNECT", ST_CONN}, {"NO CARRIER", ST_FAIL}, {"NO DIALTONE", ST_FAIL}, {"BUSY", ST_FAIL},
    {"NO ANSWER", ST_FAIL}, {"RING", ST_FAIL}, {"ERROR", ST_FAIL},
};
constexpr rrule penril_r[] = {{"OK", ST_CONN}, {"BUSY", ST_FAIL}, {"NO RING", ST_FAIL}};
constexpr rrule racal_r[] = {{"ON LINE", ST_CONN}, {"FAILED CALL", ST_FAIL}};
constexpr rrule ventel_r[] = {{"ONLINE!", ST_CONN}, {"BUSY", ST_FAIL}, {"DEAD PHONE", ST_FAIL}};
constexpr rrule concord_r[] = {
    {"INITIATING", ST_CONN}, {"BUSY", ST_FAIL}, {"CALL FAILED", ST_FAIL},
};
constexpr rrule rolm_r[] = {
    {"CALLING", ST_WAIT}, {"COMPLETE", ST_CONN}, {"FAILED", ST_FAIL}, {"NOT AVAILABLE", ST_FAIL},
    {"LACKS PERMISSION", ST_FAIL}, {"NOT A DATALINE", ST_FAIL},
};
constexpr rrule microcom_r[] = {
    {"CONNECT", ST_CONN}, {"NO CONNECT", ST_FAIL}, {"BUSY", ST_FAIL}, {"NO DIALTONE", ST_FAIL},
    {"COMMAND ERROR", ST_FAIL}, {"IN USE", ST_FAIL},
};
// clang-format on

template <std::size_t N> constexpr rrules rules(const rrule (&r)[N]) {
    return {r, static_cast<int>(N)};
}

rrules rulesof(int type) {
    switch (type) {
    case MD_ATTDTDM: return rules(attdtdm_r);
    case MD_ATTMODEM: return rules(attmodem_r);
    case MD_DF100:
    case MD_DF200: return rules(df_r);
    case MD_GDC: return rules(gdc_r);
    case MD_HAYES:
    case MD_USROBOT: return rules(hayes_r);
    case MD_PENRIL: return rules(penril_r);
    case MD_RACAL: return rules(racal_r);
    case MD_VENTEL: return rules(ventel_r);
    case MD_CONCORD: return rules(concord_r);
    case MD_ROLM: return rules(rolm_r);
    case MD_MICROCOM: return rules(microcom_r);
    default: return {nullptr, 0};
    }
}

// Failure codes and their names in the nested-failure message.
enum : int { F_NONE = 0, F_TIME = 1, F_INT = 2, F_MODEM = 3, F_MINIT = 4 };
constexpr const char *F_reason[] = {"Unknown", "Timeout", "Interrupt", "Modem", "Initialize"};
static_assert(std::size(F_reason) == F_MINIT + 1);

constexpr int LBUFL = 100;  // a result line, and the dial command
char lbuf[LBUFL];
int16 augmdmtyp;  // mdmtyp, or HAYES + MD_NUMERIC for a modem that answers in digits
int16 status;     // ST_WAIT, ST_CONN, ST_FAIL
bool echoon;      // a numeric Hayes modem echoes: its echo of a command ends at CR

bool dialkey;  // a key was pressed: the user gave up the call

// A key pressed while dialing ends the call, as one ends INPUT: nobody
// should have to sit out a call timeout of a minute.
bool keyed() {
    if (dialkey) return true;
    if (conchk() <= 0) return false;
    for (int k = conchk(); k > 0; k--)
        if (coninc(1) < 0) break;
    debug(lg_label, "dial interrupted from keyboard", "", 0);
    return dialkey = true;
}

// The next line character with bit 7 cleared; -1 when the alarm fired, a
// key was pressed, or the line failed or ended, which nothing will mend
// before the alarm.
int mdmin() {
    for (;;) {
        if (keyed()) return -1;
        const int c = ttinc(-10);  // a tenth of a second between looks at the keyboard
        if (c >= 0) return c & 0x7F;
        if (alarmfired()) return -1;
        if (ttlost()) {
            debug(lg_label, "dial line failed", "", 0);
            return -1;
        }
    }
}

// Each character, then a pause; false once the alarm has fired or a key
// was pressed.
bool ttolslow(const char *s, int ms) {
    for (; *s; s++) {
        ttoc(static_cast<CHAR>(*s));
        msleep(ms);
        if (alarmfired() || keyed()) return false;
    }
    return true;
}

// Each character of s in turn, skipping what comes between; false when the
// wait ends first.
bool waitfor(const char *s) {
    for (; *s; s++) {
        int c;
        do {
            if ((c = mdmin()) < 0) return false;
        } while (c != (*s & 0x7F));
    }
    return true;
}

// r anywhere in s, looked for from the right end.
bool didweget(const char *s, const char *r) {
    debug(lg_labeltext, "didWeGet", r, 0);
    debug(lg_labeltext, " in", s, 0);
    const std::size_t ls = std::strlen(s), lr = std::strlen(r);
    if (lr > ls) return false;
    for (std::size_t i = ls - lr + 1; i-- > 0;)
        if (std::memcmp(s + i, r, lr) == 0) return true;
    return false;
}

// "CONNECT 1200" as a rate of its own: "CONNECT 12000" is another one.
bool connect1200(const char *s) {
    constexpr const char *k = "CONNECT 1200";
    const std::size_t lk = std::strlen(k);
    for (const char *p = s; (p = std::strstr(p, k)) != nullptr; p++)
        if (p[lk] < '0' || p[lk] > '9') return true;
    return false;
}

// One result line into lbuf; empty lines are passed over, so lbuf keeps the
// last line that said anything.  False when the wait ended first.
bool resultline() {
    char b[LBUFL];
    int n;
    do {
        n = 0;
        for (;;) {
            int c = mdmin();
            if (c < 0) return false;
            if (c == '\r' || c == '\n') break;
            b[n++] = static_cast<char>(c);
            if (n == LBUFL - 1) break;
        }
        b[n] = '\0';
    } while (n == 0);
    copystr(lbuf, b);
    debug(lg_labeltext, "dial modem response", lbuf, 0);
    return true;
}

// A Hayes modem answers the wake string with OK or 0, with or without its
// echo of the command first.
int wakehayes(const mdminf &m) {
    for (int tries = 0; tries < 4; tries++) {
        ttol(reinterpret_cast<const CHAR *>(m.wake_str), static_cast<int>(std::strlen(m.wake_str)));
        int n = 0;
        while (n <= 0) {
            int c = mdmin();
            if (c < 0) return F_TIME;
            switch (c) {
            case '\r':
            case '\n': n = 0; break;
            case 'A': n = -3; break;
            case 'T':
                if (n == -3) {
                    echoon = true;
                    n = 0;
                } else {
                    n = 2;
                }
                break;
            case 'O': n = -2; break;
            case 'K': n = n == -2 ? 1 : 2; break;
            case '0':
                augmdmtyp = MD_HAYES + MD_NUMERIC;
                n = 1;
                break;
            default: n = 2; break;
            }
        }
        if (n == 1) return F_NONE;
        ttflui();
        sleep(1);
    }
    return F_MINIT;
}

// A MICROCOM modem detects the line's speed from what it is sent first:
// when a carriage return does not wake it, "44445" does.
int wakemicrocom(const mdminf &m) {
    alarm(0);
    alarm(2);
    if (ttolslow(m.wake_str, m.wake_rate) && waitfor(m.wake_prompt)) {
        alarm(0);
        return F_NONE;
    }
    alarmack();
    alarm(5);
    if (ttolslow("44445", m.wake_rate) && waitfor(m.wake_prompt)) return F_NONE;
    return F_TIME;
}

int wake(const mdminf &m) {
    switch (mdmtyp) {
    case MD_ATTDTDM: ttsndb(); return F_NONE;
    case MD_HAYES: return wakehayes(m);
    case MD_MICROCOM: return wakemicrocom(m);
    default:
        debug(lg_label, "pldial default, wake string", "", 0);
        if (!ttolslow(m.wake_str, m.wake_rate)) return F_TIME;
        debug(lg_label, "pldial default, waiting for wake_prompt", "", 0);
        return waitfor(m.wake_prompt) ? F_NONE : F_TIME;
    }
}

// The dial command: dial_str with the number in place of its "%s".
bool dialcmd(char (&out)[LBUFL], const char *fmt, const char *telnbr) {
    const char *p = std::strstr(fmt, "%s");
    const std::size_t pre = p ? static_cast<std::size_t>(p - fmt) : std::strlen(fmt);
    const char *post = p ? p + 2 : "";
    const std::size_t ln = p ? std::strlen(telnbr) : 0;
    if (pre + ln + std::strlen(post) >= LBUFL) return false;
    std::memcpy(out, fmt, pre);
    std::memcpy(out + pre, telnbr, ln);
    std::strcpy(out + pre + ln, post);
    return true;
}

// Reads the modem's results until one decides the call.
int results() {
    for (status = ST_WAIT; status == ST_WAIT;) {
        int c;
        switch (augmdmtyp) {
        case MD_DF03:
            if ((c = mdmin()) < 0) return F_TIME;
            if (c == 'A') status = ST_CONN;
            if (c == 'B') status = ST_FAIL;
            break;
        case MD_HAYES + MD_NUMERIC:
            if ((c = mdmin()) < 0) return F_TIME;
            if (echoon) {
                if (c == '\r') echoon = false;
                break;
            }
            if (c == '1' || c == '5') status = ST_CONN;
            if (c == '3') status = ST_FAIL;
            break;
        case MD_UNKNOWN:
            // Nothing the modem says decides: the call ends at the alarm.
            // What arrives meanwhile is dropped.
            while (mdmin() >= 0) {}
            return F_TIME;
        default: {
            if (!resultline()) return F_TIME;
            if ((augmdmtyp == MD_HAYES || augmdmtyp == MD_USROBOT) && speed != 1200 &&
                connect1200(lbuf)) {
                if (ttpkt(1200, 4, parity) < 0) {
                    printf("Can't change speed to 1200\r\n");
                } else {
                    speed = 1200;
                    status = ST_CONN;
                    if (!quiet) printf("Speed changed to 1200\r\n");
                }
            }
            const rrules rs = rulesof(augmdmtyp);
            for (int i = 0; i < rs.n; i++)
                if (didweget(lbuf, rs.r[i].text)) status = rs.r[i].status;
            if (augmdmtyp == MD_CERMETEK && didweget(lbuf, "\016A")) {
                status = ST_CONN;
                ttolslow("\016U 1\r", 200);
            }
            break;
        }
        }
    }
    return F_NONE;
}

// Everything from the wake-up to the result: F_NONE when connected, else
// the failure code.
int dialrun(const mdminf &m, const char *telnbr, int tmo) {
    debug(lg_label, "pldial giving modem 10 secs to wake up", "", 0);
    alarm(10);
    if (int f = wake(m)) return f;
    debug(lg_label, "pldial got wake prompt", "", 0);
    alarm(0);
    msleep(500);
    alarm(10);
    if (!ttolslow(m.dmode_str, m.dial_rate)) return F_TIME;
    if (m.dmode_prompt) {
        if (!waitfor(m.dmode_prompt)) return F_TIME;
        msleep(300);
    }
    alarm(0);

    alarm(tmo);
    ttflui();
    dialcmd(lbuf, m.dial_str, telnbr);  // its length was checked before the line was touched
    debug(lg_labeltext, "dialing", lbuf, 0);
    if (!ttolslow(lbuf, m.dial_rate)) return F_TIME;
    if (mdmtyp == MD_RACAL) {
        sleep(3);
        ttflui();
        ttoc('\r');
    } else if (mdmtyp == MD_ATTMODEM || mdmtyp == MD_ATTDTDM) {
        alarm(tmo);
    }

    copystr(lbuf, "No Connection");
    if (int f = results()) return f;
    alarm(0);
    return status == ST_CONN ? F_NONE : F_MODEM;
}

// The failure path: the line closed and the reason told.
int dialfail(int code) {
    alarm(0);
    alarmack();
    alarm(10);
    ttclos();
    tvtflg = 0;
    if (alarmfired()) {
        // The close itself outlasted its alarm (output that never drains).
        printf("%s failure while handling failure.\n", F_reason[F_TIME]);
    } else {
        switch (code) {
        case F_TIME:
            printf("No connection made within the allotted time.\n");
            debug(lg_labeltext, "dial", "timeout", 0);
            break;
        case F_MODEM: {
            char shown[LBUFL];
            int n = 0;
            for (const char *p = lbuf; *p; p++)
                if (*p >= ' ' && *p < 127) shown[n++] = *p;
            shown[n] = '\0';
            printf("Failed (\"%s\").\n", shown);
            debug(lg_labeltext, "dial", lbuf, 0);
            break;
        }
        case F_INT:
            printf("Dialing interrupted.\n");
            debug(lg_labeltext, "dial", "interrupted", 0);
            break;
        case F_MINIT:
            printf("Cannot initialize modem.\n");
            debug(lg_labeltext, "dial", "modem init", 0);
            break;
        default: break;
        }
    }
    alarm(0);
    alarmack();
    return 0;
}

}  // namespace

const mdminf *ptrtab[NMODEMS] = {
    &ATTDTDM, &ATTMODEM, &CERMETEK, &DF03,   &DF100,   &DF200,  &GDC,  &HAYES,    &PENRIL,
    &RACAL,   &UNKNOWN,  &USROBOT,  &VENTEL, &CONCORD, &ATTUPC, &ROLM, &MICROCOM,
};

int pldial(const char *telnbr) {
    if (network) {
        printf("Sorry, 'dial' not available on network connection\n");
        return 0;
    }
    if (mdmtyp < 1 || mdmtyp > NMODEMS) {
        printf("Sorry, you must 'set modem' first\n");
        return 0;
    }
    if (!local) {
        printf("Sorry, you must 'set line' first\n");
        return 0;
    }
    // A pseudo-terminal has no speed to set, as for a transfer.
    if (speed < 0 && !ttnospd(ttname)) {
        printf("Sorry, you must 'set speed' first\n");
        return 0;
    }
    const mdminf &m = *ptrtab[mdmtyp - 1];
    if (char probe[LBUFL]; !dialcmd(probe, m.dial_str, telnbr)) {
        printf("Sorry, the number is too long for the dial command\n");
        return 0;
    }

    debug(lg_labeltext, "dial", telnbr, 0);
    if (ttopen(ttname, &local, mdmtyp) < 0) {
        char msg[sizeof ttname + 20];
        std::snprintf(msg, sizeof msg, "Sorry, can't open %s", ttname);
        perror(msg);
        return 0;
    }

    int tmo = m.dial_time + static_cast<int>(std::strlen(telnbr));
    for (const char *p = telnbr; *p; p++)
        if (std::strchr(m.pause_chars, *p)) tmo += m.pause_time;

    char spd[16];
    if (speed < 0)
        copystr(spd, "unknown");
    else
        std::snprintf(spd, sizeof spd, "%ld", static_cast<long>(speed));
    printf("Dialing thru %s, speed %s, number %s.\n", ttname, spd, telnbr);
    printf("The timeout for completing the call is %d seconds.\n", tmo);
    debug(lg_labeltext, "dial line", ttname, 0);
    debug(lg_labelnum, "dial speed", "", speed);
    debug(lg_labelnum, "timeout", "", tmo);

    // A pseudo-terminal has no DTR to drop.
    const bool modemlines = !ttnospd(ttname);
    if (tthang() < 0 && modemlines) {
        printf("Sorry, Can't hang up tty line\n");
        return 0;
    }
    if (modemlines) {
        // DTR stays low until the line is opened again, and a modem with
        // DTR low takes no commands.
        msleep(500);
        ttclos();
        tvtflg = 0;
        if (ttopen(ttname, &local, mdmtyp) < 0) {
            char msg[sizeof ttname + 20];
            std::snprintf(msg, sizeof msg, "Sorry, can't open %s", ttname);
            perror(msg);
            return 0;
        }
    }

    if (mdmtyp == MD_ROLM) sleep(1);
    if (ttpkt(speed, 4, parity) < 0) {
        printf("Sorry, Can't condition communication line\n");
        return 0;
    }
    if (mdmtyp == MD_ROLM) sleep(1);

    augmdmtyp = mdmtyp;
    echoon = false;
    dialkey = false;
    if (int f = dialrun(m, telnbr, tmo)) return dialfail(dialkey ? F_INT : f);

    msleep(500);
    alarm(3);
    debug(lg_labeltext, "dial", "succeeded", 0);
    if (mdmtyp != MD_ROLM) ttpkt(speed, 5, parity);
    alarm(0);
    alarmack();
    if (!quiet) printf("Call completed.\a\n");
    return 1;
}

}  // namespace plx
