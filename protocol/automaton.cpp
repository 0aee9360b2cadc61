// The protocol state machine and the protocol entry.
#include <array>
#include <cstring>

#include "parser/parser.h"
#include "protocol/engine.h"
#include "protocol/proto.h"
#include "protocol/packet.h"
#include "system/exit.h"
#include "system/log.h"
#include "protocol/screen.h"
#include "system/console.h"
#include "system/files.h"
#include "system/line.h"

namespace plx {

namespace {

// --- The transition table: rows are states, columns inputs 0-127 ---

constexpr int ANY = -1;
struct rule {
    int state;     // ANY: every row
    int from, to;  // input range
    int action;
};

// Later rules override earlier ones.  Action 47 is this system's own: an
// idle server answers a NAK with nothing (a client's timeout must not turn
// into "Unimplemented server function").
constexpr rule rules[] = {
    // defaults
    {ANY, 0, 127, 46},
    {st_serve, 0, 127, 17},
    {st_generic, 0, 127, 29},
    // start requests, in every state
    {ANY, 's', 's', 1},
    {ANY, 'v', 'v', 2},
    {ANY, 'r', 'r', 3},
    {ANY, 'c', 'c', 4},
    {ANY, 'g', 'g', 5},
    {ANY, 'x', 'x', 6},
    {ANY, 'E', 'E', 44},
    {st_init_sent, 'Y', 'Y', 9},
    {st_init_sent, 'E', 'E', 10},
    {st_recv_file, 'F', 'F', 31},
    {st_recv_file, 'X', 'X', 32},
    {st_recv_file, 'B', 'B', 35},
    {st_recv_attr, 'A', 'A', 33},
    {st_recv_attr, 'D', 'D', 34},
    {st_recv_attr, 'Z', 'Z', 37},
    {st_recv_data, 'D', 'D', 36},
    {st_recv_data, 'Z', 'Z', 37},
    {st_send_init, 'Y', 'Y', 38},
    {st_send_file, 'Y', 'Y', 39},
    {st_send_attr, 'Y', 'Y', 40},
    {st_send_data, 'Y', 'Y', 41},
    {st_send_eof, 'Y', 'Y', 42},
    {st_send_eot, 'Y', 'Y', 43},
    {st_serve, 'E', 'E', 17},
    {st_serve, 'I', 'I', 12},
    {st_serve, 'R', 'R', 13},
    {st_serve, 'G', 'G', 14},
    {st_serve, 'C', 'C', 15},
    {st_serve, 'S', 'S', 8},
    {st_serve, 'N', 'N', 47},
    {st_generic, 'C', 'C', 18},
    {st_generic, 'D', 'D', 19},
    {st_generic, 'E', 'E', 20},
    {st_generic, 'F', 'F', 21},
    {st_generic, 'L', 'L', 22},
    {st_generic, 'H', 'H', 23},
    {st_generic, 'S', 'S', 24},
    {st_generic, 'T', 'T', 25},
    {st_generic, 'U', 'U', 26},
    {st_generic, 'W', 'W', 27},
    {st_get, 'S', 'S', 8},
    {st_get, 'Y', 'Y', 11},
    {st_recv_reply, 'Y', 'Y', 30},
    {st_recv_reply, 'F', 'F', 31},
    {st_recv_reply, 'X', 'X', 32},
    {st_recv_reply, 'S', 'S', 8},
    // input 0 takes the next input
    {ANY, 0, 0, 0},
};

using Table = std::array<std::array<CHAR, 128>, st_count>;

constexpr Table build() {
    Table t{};
    for (const rule &r : rules)
        for (int s = 0; s < st_count; s++)
            if (r.state == ANY || r.state == s)
                for (int c = r.from; c <= r.to; c++) t[s][c] = static_cast<CHAR>(r.action);
    return t;
}
constexpr Table table = build();
static_assert(table[0]['s'] == 1 && table[st_generic]['E'] == 20 && table[st_serve]['E'] == 17);
static_assert(table[st_init_sent]['E'] == 10 && table[st_recv_attr]['Z'] == 37);

// Action for an input outside 0-127: the row's default.
constexpr int deflt(int s) { return s == st_serve ? 17 : (s == st_generic ? 29 : 46); }

constexpr int GO = 1;  // act(): keep running

CHAR vstate = 0;  // state after the I exchange
CHAR vcmd = 0;    // command packet to send after it, 0 none

void freerpkt() { freerseq(rsn); }

int serve() {
    if (tinit() < 0) return -9;
    nakstate = 1;
    state = st_serve;
    return GO;
}

int resume() {
    if (server) return serve();
    sleep(2);
    return 0;
}

void closequietly() {
    const int16 x = quiet;
    quiet = 1;
    clsif();
    clsof(1);
    tsecs = gtimer();
    quiet = x;
}

int refuse8() {
    static const char msg[] = "8-bit data on a 7-bit line, eighth-bit prefixing refused";
    screen(scr_error, 0, 0, msg);
    errpkt(msg);
    return resume();
}

// The next data packet, or the end of the file once the data is all sent.
int nextdata() {
    const int r = sdata();
    if (r == -2) return refuse8();
    if (r == -1) {
        clsif();
        seof((cxseen || czseen) ? "D" : "");
        state = st_send_eof;
    } else {
        state = st_send_data;
    }
    return GO;
}

// The data phase after the header (and attributes) were acknowledged.
int startdata() {
    window(wslotsn);
    return nextdata();
}

// A host-command style service: run it, or report why not.
int service(int16 enabled, const char *disabled, const char *prefix, const char *arg,
            const char *failed) {
    if (!enabled) {
        errpkt(disabled);
        return serve();
    }
    if (syscmd(prefix, arg)) {
        state = st_send_init;
        return GO;
    }
    errpkt(failed);
    return serve();
}

int act(int a) {
    const char *rd = reinterpret_cast<const char *>(rdatap ? rdatap : reinterpret_cast<const CHAR *>(""));
    switch (a) {
    case 0:
        return GO;
    case 1:  // 's' send
        if (tinit() < 0) return -9;
        if (sinit()) {
            state = st_send_init;
            return GO;
        }
        return resume();
    case 2:  // 'v' receive
        if (tinit() < 0) return -9;
        nakstate = 1;
        state = st_get;
        return GO;
    case 3:  // 'r' get
    case 4:  // 'c' host command
    case 5:  // 'g' generic command
        if (tinit() < 0) return -9;
        vstate = a == 3 ? st_get : st_recv_reply;
        vcmd = a == 3 ? 0 : (a == 4 ? 'C' : 'G');
        sipkt('I');
        state = st_init_sent;
        return GO;
    case 6:  // 'x' serve
        sleep(1);
        return serve();
    case 8:  // S
        if (state == st_serve && !en_sen) {
            errpkt("SEND disabled");
            return serve();
        }
        nakstate = 1;
        rinit(rdatap);
        bctu = bctr;
        resetc();
        rtimer();
        state = st_recv_file;
        return GO;
    case 9:  // Y to I
        spar(rdatap);
        winlo = 0;
        getsbuf(0);
        if (vcmd) {
            scmd(vcmd, cmarg);
            vcmd = 0;
        } else if (vstate == st_get) {
            srinit();
        }
        winlo = 0;
        nakstate = 1;
        state = vstate;
        return GO;
    case 10:  // E to I: the peer does not know I
        freerpkt();
        if (vcmd) {
            scmd(vcmd, cmarg);
            vcmd = 0;
        } else if (vstate == st_get) {
            srinit();
        }
        // Its answer comes as packets to receive, as after a Y.
        nakstate = 1;
        state = vstate;
        return GO;
    case 11:  // Y in st_get
        freerpkt();
        srinit();
        return GO;
    case 12:  // I to the server
        spar(rdatap);
        ack1(rpar());
        pktinit();
        return GO;
    case 13:  // R: GET
        if (!en_get) {
            errpkt("GET disabled");
            return serve();
        }
        srvdecode();
        cmarg = srvcmd;
        nfils = -1;
        nakstate = 0;
        if (sinit()) {
            state = st_send_init;
            return GO;
        }
        return serve();
    case 14: {  // G: generic command
        srvdecode();
        CHAR *end = reinterpret_cast<CHAR *>(srvcmd) + sizeof srvcmd - 2;
        if (srvptr > end) srvptr = end;
        srvptr[0] = srvptr[1] = '\0';
        sstate = static_cast<CHAR>(srvcmd[0]);
        nakstate = 0;
        state = st_generic;
        return GO;
    }
    case 15:  // C: host command
        if (!en_hos) {
            errpkt("REMOTE HOST disabled");
            return serve();
        }
        srvdecode();
        nakstate = 0;
        if (syscmd(srvcmd, "")) {
            state = st_send_init;
            return GO;
        }
        errpkt("Can't do system command");
        return serve();
    case 17:
        errpkt("Unimplemented server function");
        return serve();
    case 18:  // generic C: change directory
        if (!en_cwd)
            errpkt("REMOTE CD disabled");
        else if (!cwd(srvcmd + 1))
            errpkt("Can't change directory");
        return serve();
    case 19:
        return service(en_dir, "REMOTE DIRECTORY disabled", DIRCMD, srvarg1(srvcmd + 1),
                       "Can't list directory");
    case 20:
        return service(en_del, "REMOTE DELETE disabled", DELCMD, srvarg1(srvcmd + 1),
                       "Can't remove file");
    case 21:  // generic F: finish
        if (en_fin) {
            ack();
            screen(scr_done, 0, 0, "");
            return 0;
        }
        errpkt("FINISH disabled");
        return serve();
    case 22:  // generic L: bye
        if (en_fin) {
            ack();
            ttres();
            screen(scr_done, 0, 0, "");
            zkself();
        }
        errpkt("BYE disabled");
        return serve();
    case 23:  // generic H: help
        if (sndhlp()) {
            state = st_send_init;
            return GO;
        }
        errpkt("Can't send help");
        return serve();
    case 24:  // generic S: set
        if (!en_set)
            errpkt("REMOTE SET disabled");
        else if (remset(srvcmd + 1))
            ack();
        else
            errpkt("Unknown REMOTE SET parameter");
        return serve();
    case 25:
        return service(en_typ, "REMOTE TYPE disabled", TYPCMD, srvarg1(srvcmd + 1),
                       "Can't type file");
    case 26: {  // generic U: space
        const bool none = srvcmd[1] == '\0' || srvcmd[1] == ' ';
        return service(en_spa, "REMOTE SPACE disabled", none ? SPACMD : SPACM2,
                       none ? "" : srvarg1(srvcmd + 1), "Can't check space");
    }
    case 27:
        return service(en_who, "REMOTE WHO disabled", WHOCMD, srvarg1(srvcmd + 1),
                       "Can't do who command");
    case 29:
        errpkt("Unimplemented REMOTE command");
        return serve();
    case 30:  // Y: a short reply
        decode(rdatap, puttrm);
        return resume();
    case 31:  // F
        xflg = 0;
        if (!rcvfil(filnam)) {
            errpkt("Can't open file");
            return resume();
        }
        encstr(filnam);
        ack1(reinterpret_cast<const char *>(encbuf));
        initattr(&iattr);
        window(wslotsn);
        state = st_recv_attr;
        return GO;
    case 32:  // X
        xflg = 1;
        ack();
        initattr(&iattr);
        window(wslotsn);
        state = st_recv_attr;
        return GO;
    case 33:  // A
        if (gattr(rdatap, &iattr) < 0)
            ack1(iattr.reply.val);
        else
            ack();
        return GO;
    case 34:  // the first D
        if (!(xflg ? opent(&iattr) : opena(filnam, &iattr))) {
            errpkt("Can't open file");
            return resume();
        }
        if (decode(rdatap, putfil) < 0) {
            errpkt("Error writing data");
            return resume();
        }
        ack();
        state = st_recv_data;
        return GO;
    case 35:  // B
        ack();
        tsecs = gtimer();
        reot();
        return resume();
    case 36:  // D
        if (cxseen) {
            ack1("X");
        } else if (czseen) {
            ack1("Z");
        } else if (decode(rdatap, putfil) < 0) {
            errpkt("Error writing data");
            return resume();
        } else {
            ack();
        }
        return GO;
    case 37: {  // Z
        // A file that ends before any data is still a file: create it empty.
        if (state == st_recv_attr && rd[0] != 'D' &&
            !(xflg ? opent(&iattr) : opena(filnam, &iattr))) {
            errpkt("Can't open file");
            return resume();
        }
        // A file either side cancelled is no success, as on the sending side.
        const bool discarded = cxseen || czseen || rd[0] == 'D';
        if (reof(filnam, &iattr) < 0) {
            errpkt("Can't close file");
            return resume();
        }
        ack();
        success = discarded ? 0 : 1;
        state = st_recv_file;
        return GO;
    }
    case 38:  // Y to S
        spar(rdatap);
        bctu = bctr;
        // Counting starts before the first header, so that the line
        // counters hold every packet of every file.
        resetc();
        rtimer();
        if (sfile(xflg)) {
            state = st_send_file;
            return GO;
        }
        errpkt(xflg ? "Can't execute command" : "Can't open file");
        return resume();
    case 39:  // Y to the header
        srvdecode();
        if (srvcmd[0]) tlog(F110, " stored as", srvcmd, 0);
        if (atcapu) {
            if (sattr(xflg) < 0) {
                errpkt("Can't send attributes");
                return resume();
            }
            state = st_send_attr;
            return GO;
        }
        return startdata();
    case 40:  // Y to the attributes
        if (rsattr(rdatap) < 0) {
            clsif();
            sxeof("D");
            state = st_send_eof;
            return GO;
        }
        return startdata();
    case 41:  // Y to data
        canned(rdatap);
        return nextdata();
    case 42:  // Y to the Z
        success = (cxseen || czseen) ? 0 : 1;
        cxseen = 0;
        if (gnfile()) {
            if (sfile(xflg)) {
                state = st_send_file;
                return GO;
            }
            errpkt("Can't open file");
            return resume();
        }
        tsecs = gtimer();
        seot();
        state = st_send_eot;
        return GO;
    case 43:  // Y to the B
        return resume();
    case 44:  // E, or a local failure
        ermsg(rd);
        success = 0;
        closequietly();
        if (backgrd && !server) fatal("Protocol error");
        return resume();
    case 47:  // N to the idle server
        freerpkt();
        return GO;
    default:  // 46
        errpkt("Unexpected packet type");
        return resume();
    }
}

} // namespace

int automaton() {
    for (;;) {
        const int c = input();
        if (state < 0 || state >= st_count) state = 0;
        const int a = (c >= 0 && c < 128) ? table[state][c] : deflt(state);
        const int r = act(a);
        if (r != GO) return r;
    }
}

void proto() {
    conint(sigint);
    if (local && speed < 0 && !network) {
        screen(scr_error, 0, 0, "Sorry, you must 'set speed' first");
        success = 0;
        sstate = 0;
        return;
    }
    int16 k = -1;
    if (ttopen(ttname, &k, static_cast<int16>(mdmtyp)) < 0) {
        debug(F110, "failed: proto ttopen local", ttname, 0);
        screen(scr_error, 0, 0, "Can't open line");
        success = 0;
        sstate = 0;
        return;
    }
    if (k >= 0) local = k;
    if (ttpkt((local && !network) ? speed : -1, flow, parity) < 0) {
        screen(scr_error, 0, 0, "Can't condition line");
        success = 0;
        sstate = 0;
        return;
    }
    server = sstate == 'x' ? 1 : 0;
    if (server && !quiet) {
        if (local) {
            conol("Entering server mode on ");
            conoll(ttname);
        } else {
            conol(srvtxt);
        }
    }
    if (!local && !quiet && !cmdlvl) {
        if (sstate == 'v')
            conoll("Escape back to your local Pellux and give a SEND command...");
        else if (sstate == 's')
            conoll("Escape back to your local Pellux and give a RECEIVE command...");
    }
    sleep(1);
    if (automaton() < 0) success = 0;
    if (server) {
        server = 0;
        if (!quiet) conoll("Pellux server done");
    }
    ttres();
    screen(scr_done, 0, 0, "");
}

} // namespace plx
