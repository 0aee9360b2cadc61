// The protocol state machine and the protocol entry.
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "parser/parser.h"
#include "protocol/engine.h"
#include "protocol/packet.h"
#include "protocol/proto.h"
#include "protocol/screen.h"
#include "system/console.h"
#include "system/exit.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"

namespace plx {

int16 xstatus = xs_done;

void xnote(int16 s) {
    if (s > xstatus) xstatus = s;
}

namespace {

// --- The transition table: rows are states, columns inputs 0-127 ---

constexpr int ANY = -1;
struct rule {
    int state;     // ANY: every row
    int from, to;  // input range; 0-127 is the row's default
    act a;
};

// The rules name actions bare; the names stay in this namespace.
namespace rows {
using enum act;

// Later rules override earlier ones.  An idle server answering a NAK with
// nothing is this system's own: a client's timeout must not turn into
// "Unimplemented server function".
constexpr rule rules[] = {
    // defaults
    {ANY, 0, 127, unexpected},
    {st_serve, 0, 127, srvunknown},
    {st_generic, 0, 127, genunknown},
    // start requests, in every state
    {ANY, 's', 's', send},
    {ANY, 'v', 'v', receive},
    {ANY, 'r', 'r', get},
    {ANY, 'c', 'c', host},
    {ANY, 'g', 'g', generic},
    {ANY, 'x', 'x', serve},
    {ANY, 'E', 'E', error},
    {st_init_sent, 'Y', 'Y', initack},
    {st_init_sent, 'E', 'E', initrefused},
    {st_recv_file, 'F', 'F', filehdr},
    {st_recv_file, 'X', 'X', texthdr},
    {st_recv_file, 'B', 'B', endbatch},
    {st_recv_attr, 'A', 'A', attrs},
    {st_recv_attr, 'D', 'D', firstdata},
    {st_recv_attr, 'Z', 'Z', endfile},
    {st_recv_data, 'D', 'D', moredata},
    {st_recv_data, 'Z', 'Z', endfile},
    {st_send_init, 'Y', 'Y', sinitack},
    {st_send_file, 'Y', 'Y', hdrack},
    {st_send_attr, 'Y', 'Y', attrack},
    {st_send_data, 'Y', 'Y', dataack},
    {st_send_eof, 'Y', 'Y', eofack},
    {st_send_eot, 'Y', 'Y', eotack},
    {st_serve, 'E', 'E', srvunknown},
    {st_serve, 'I', 'I', srvinit},
    {st_serve, 'R', 'R', srvget},
    {st_serve, 'G', 'G', srvgeneric},
    {st_serve, 'C', 'C', srvhost},
    {st_serve, 'S', 'S', recvinit},
    {st_serve, 'N', 'N', srvnak},
    {st_generic, 'C', 'C', gencwd},
    {st_generic, 'D', 'D', gendir},
    {st_generic, 'E', 'E', gendelete},
    {st_generic, 'F', 'F', genfinish},
    {st_generic, 'L', 'L', genbye},
    {st_generic, 'H', 'H', genhelp},
    {st_generic, 'S', 'S', genset},
    {st_generic, 'T', 'T', gentype},
    {st_generic, 'U', 'U', genspace},
    {st_generic, 'W', 'W', genwho},
    {st_get, 'S', 'S', recvinit},
    {st_get, 'Y', 'Y', getagain},
    {st_recv_reply, 'Y', 'Y', reply},
    {st_recv_reply, 'F', 'F', filehdr},
    {st_recv_reply, 'X', 'X', texthdr},
    {st_recv_reply, 'S', 'S', recvinit},
    // input 0 takes the next input
    {ANY, 0, 0, none},
};

}  // namespace rows

// The column past 127 holds the action for inputs outside 0-127: the rules
// over the whole range, the defaults, fill it as they fill the row.
constexpr int OUTSIDE = 128;
using Table = std::array<std::array<act, OUTSIDE + 1>, st_count>;

constexpr Table build() {
    Table t{};
    for (const rule &r : rows::rules)
        for (int s = 0; s < st_count; s++) {
            if (r.state != ANY && r.state != s) continue;
            for (int c = r.from; c <= r.to; c++) t[s][c] = r.a;
            if (r.from == 0 && r.to == 127) t[s][OUTSIDE] = r.a;
        }
    return t;
}
constexpr Table table = build();

constexpr bool everyrowhasdefault() {
    for (const auto &row : table)
        if (row[OUTSIDE] == act::none) return false;
    return true;
}
static_assert(everyrowhasdefault());

constexpr int GO = 1;  // an action's result: keep running

// The transaction's duration, from the one clock reading.
void timed() {
    tmsecs = gtimerms();
    tsecs = static_cast<int16>(tmsecs / 1000 > INT16_MAX ? INT16_MAX : tmsecs / 1000);
}

CHAR vstate = 0;  // state after the I exchange
CHAR vcmd = 0;    // command packet to send after it, 0 none

const char *rdtext() {
    return reinterpret_cast<const char *>(rdatap ? rdatap : reinterpret_cast<const CHAR *>(""));
}

int enter(int s) {
    state = static_cast<int16>(s);
    return GO;
}

void freerpkt() { freerseq(rsn); }

// Ready for the next command of a client.
int idle() {
    if (tinit() < 0) return -9;
    nakstate = 1;
    return enter(st_serve);
}

// The transaction is over: a server waits for the next one.
int resume() {
    // A server whose line is gone has no client left to wait for.
    if (server && !ttlost()) return idle();
    if (watched()) sleep(2);
    return 0;
}

// The peer is told why the transaction ends.
int giveup(const char *why) {
    errpkt(why);
    return resume();
}

// The client is told why the server will not do what it asked.
int refuse(const char *why) {
    errpkt(why);
    return idle();
}

// --- Start requests, the I exchange and the replies ---

int reqsend() {
    if (tinit() < 0) return -9;
    return sinit() ? enter(st_send_init) : resume();
}

int reqrecv() {
    if (tinit() < 0) return -9;
    nakstate = 1;
    return enter(st_get);
}

// A GET or a server command: the I exchange first, then the command cmd (0:
// the R of a GET), then state then.
int reqcmd(CHAR then, CHAR cmd) {
    if (tinit() < 0) return -9;
    vstate = then;
    vcmd = cmd;
    sipkt('I');
    return enter(st_init_sent);
}

int reqserve() {
    if (watched()) sleep(1);
    return idle();
}

// What the I exchange was for: the command, or the R of a GET.
void sendcmd() {
    if (vcmd) {
        scmd(vcmd, cmarg);
        vcmd = 0;
    } else if (vstate == st_get) {
        srinit();
    }
}

int initack() {
    spar(rdatap);
    winlo = 0;
    getsbuf(0);
    sendcmd();
    winlo = 0;
    nakstate = 1;
    return enter(vstate);
}

int initrefused() {
    freerpkt();
    sendcmd();
    // Its answer comes as packets to receive, as after a Y.
    nakstate = 1;
    return enter(vstate);
}

int getagain() {
    freerpkt();
    srinit();
    return GO;
}

int reply() {
    decode(rdatap, puttrm);
    return resume();
}

// --- The idle server ---

// A command whose output goes back as a text transfer.
int output(bool started, const char *failed) {
    return started ? enter(st_send_init) : refuse(failed);
}

int srvinit() {
    spar(rdatap);
    ack1(rpar());
    pktinit();
    // The S of a GET or of a reply goes out as packet 0: held in its slot,
    // as the client holds its command, so that it can be sent again.
    getsbuf(0);
    return GO;
}

int srvget() {
    if (!en_get) return refuse("GET disabled");
    srvdecode();
    cmarg = srvcmd;
    nfils = -1;
    nakstate = 0;
    return sinit() ? enter(st_send_init) : idle();
}

int srvgeneric() {
    srvdecode();
    CHAR *end = reinterpret_cast<CHAR *>(srvcmd) + sizeof srvcmd - 2;
    if (srvptr > end) srvptr = end;
    srvptr[0] = srvptr[1] = '\0';
    sstate = static_cast<CHAR>(srvcmd[0]);
    nakstate = 0;
    return enter(st_generic);
}

int srvhost() {
    if (!en_hos) return refuse("REMOTE HOST disabled");
    srvdecode();
    nakstate = 0;
    return output(syscmd(srvcmd, ""), "Can't do system command");
}

int srvnak() {
    freerpkt();
    return GO;
}

// --- The server's generic subcommands ---

// A host-command style service: run it, or report why not.
int service(int16 enabled, const char *disabled, const char *prefix, const char *arg,
            const char *failed) {
    if (!enabled) return refuse(disabled);
    return output(syscmd(prefix, arg), failed);
}

int gencwd() {
    if (!en_cwd)
        errpkt("REMOTE CD disabled");
    else if (!cwd(srvcmd + 1))
        errpkt("Can't change directory");
    return idle();
}

int genfinish() {
    if (!en_fin) return refuse("FINISH disabled");
    ack();
    screen(scr_done, 0, 0, "");
    return 0;
}

int genbye() {
    if (!en_fin) return refuse("BYE disabled");
    ack();
    ttres();
    screen(scr_done, 0, 0, "");
    zkself();
}

int genset() {
    if (!en_set)
        errpkt("REMOTE SET disabled");
    else if (remset(srvcmd + 1))
        ack();
    else
        errpkt("Unknown REMOTE SET parameter");
    return idle();
}

int genwho() {
    if (!en_who) return refuse("REMOTE WHO disabled");
    // A user to look for, never file names to expand.
    const char *user = srvarg1(srvcmd + 1);
    return output(*user ? syscmd(WHOCM2, user, true) : syscmd(WHOCMD, ""), "Can't do who command");
}

int genspace() {
    const bool none = srvcmd[1] == '\0' || srvcmd[1] == ' ';
    return service(en_spa, "REMOTE SPACE disabled", none ? SPACMD : SPACM2,
                   none ? "" : srvarg1(srvcmd + 1), "Can't check space");
}

// --- Receiving ---

// The output file for the data to come; the peer hears when it cannot be opened.
bool openout() {
    if (xflg ? opent(&iattr) : opena(filnam, &iattr)) return true;
    errpkt("Can't open file");
    return false;
}

// The data of the packet into the output file; the peer hears when it
// fails, and so does the user, with the system's reason.
bool store() {
    if (decode(rdatap, putfil) >= 0) return true;
    char why[200];
    ::snprintf(why, sizeof why, "Error writing data: %s", std::strerror(errno));
    screen(scr_error, 0, 0, why);
    errpkt("Error writing data");
    return false;
}

int recvinit() {
    if (state == st_serve && !en_sen) return refuse("SEND disabled");
    nakstate = 1;
    rinit(rdatap);
    bctu = bctr;
    resetc();
    rtimer();
    return enter(st_recv_file);
}

// A header accepted: attributes or data come next.
int header() {
    initattr(&iattr);
    window(wslotsn);
    return enter(st_recv_attr);
}

int filehdr() {
    xflg = 0;
    fcrc = 0;
    if (!rcvfil(filnam)) return giveup("Can't open file");
    encstr(filnam);
    ack1(reinterpret_cast<const char *>(encbuf));
    return header();
}

int texthdr() {
    xflg = 1;
    ack();
    return header();
}

int attrs() {
    if (gattr(rdatap, &iattr) < 0)
        ack1(iattr.reply.val);
    else
        ack();
    return GO;
}

int firstdata() {
    if (!openout() || !store()) return resume();
    dack();
    return enter(st_recv_data);
}

int moredata() {
    if (cxseen)
        ack1("X");
    else if (czseen)
        ack1("Z");
    else if (!store())
        return resume();
    else
        dack();
    return GO;
}

// The data check of a Z against what was received; true when none was agreed.
bool zchecked(const char *rd) {
    if (!excrcu || xflg) return true;
    char want[12];
    std::snprintf(want, sizeof want, "K%08X", fcrc);
    return std::strcmp(rd, want) == 0;
}

int endfile() {
    const char *rd = rdtext();
    // A file that ends before any data is still a file: create it empty.
    if (state == st_recv_attr && rd[0] != 'D' && !openout()) return resume();
    // A file either side cancelled is no success, as on the sending side.
    const bool discarded = cxseen || czseen || rd[0] == 'D';
    if (!discarded && !zchecked(rd)) {
        tlog(lg_label, " *** data check failed", "", 0);
        return giveup("Data check failed: file damaged on the way");
    }
    if (reof(filnam, &iattr) < 0) return giveup("Can't close file");
    ack();
    success = discarded ? 0 : 1;
    if (discarded) xnote(xs_cancelled);
    return enter(st_recv_file);
}

int endbatch() {
    ack();
    timed();
    reot();
    return resume();
}

// --- Sending ---

int refuse8() {
    static const char msg[] = "8-bit data on a 7-bit line, eighth-bit prefixing refused";
    screen(scr_error, 0, 0, msg);
    return giveup(msg);
}

const char *cmdfailure(int status) {
    static char why[48];
    if (status > 128)
        std::snprintf(why, sizeof why, "Command ended by signal %d", status - 128);
    else
        std::snprintf(why, sizeof why, "Command failed, exit status %d", status);
    return why;
}

// What the Z carries: a discard request, the file's data check when both
// sides agreed on one (never for screen text), or nothing.
const char *zdata() {
    static char z[12];
    if (cxseen || czseen) return "D";
    if (!excrcu || xflg) return "";
    std::snprintf(z, sizeof z, "K%08X", fcrc);
    return z;
}

// The Z went ahead of the data's acknowledgements: the file closes at its own.
bool closeatz = false;
// The A went out behind the F, before the F's acknowledgement.
bool attrahead = false;

// The next data packet, or the end of the file once the data is all sent.
int nextdata() {
    const int r = sdata();
    if (r == -2) return refuse8();
    if (r != -1) return enter(st_send_data);
    const bool command = hcflg;
    closeatz = zahead();
    if (!closeatz) clsif();
    // A command's output has gone; that it failed goes in place of the end
    // of file, so that the client says so and fails too.
    if (command && !cxseen && !czseen && zxstatus() != 0) return giveup(cmdfailure(zxstatus()));
    seof(zdata());
    // The last file's B may follow its Z too, when the window has room.
    if (closeatz && lastfile() && windowroom()) {
        ackfor = pktnum;
        if (sendb() < 0) ackfor = -1;
    }
    return enter(st_send_eof);
}

// The data phase after the header (and attributes) were acknowledged.
int startdata() {
    window(wslotsn);
    return nextdata();
}

// The F is out.  With larger buffers and room in the window its A follows
// at once: the receiver answers both in order, and the F's answer is the
// one the state waits for first.
int sentfile() {
    if (exbufu && atcapu && windowroom()) {
        ackfor = pktnum;
        if (sattr(xflg) < 0) return giveup("Can't send attributes");
        attrahead = true;
    }
    return enter(st_send_file);
}

int sinitack() {
    closeatz = attrahead = false;
    spar(rdatap);
    bctu = bctr;
    // Counting starts before the first header, so that the line
    // counters hold every packet of every file.
    resetc();
    rtimer();
    // The agreed window from the start, so that the A can follow the F.
    if (exbufu && wslotsn > 1) window(wslotsn);
    if (sfile(xflg)) return sentfile();
    return giveup(xflg ? "Can't execute command" : "Can't open file");
}

int hdrack() {
    srvdecode();
    if (srvcmd[0]) tlog(lg_labeltext, " stored as", srvcmd, 0);
    if (attrahead) {
        attrahead = false;
        ackfor = -1;
        return enter(st_send_attr);
    }
    if (!atcapu) return startdata();
    if (sattr(xflg) < 0) return giveup("Can't send attributes");
    return enter(st_send_attr);
}

int attrack() {
    if (rsattr(rdatap) >= 0) return startdata();
    // Not sent, and said so: the batch goes on, but not with all it was asked.
    char msg[300];
    ::snprintf(msg, sizeof msg, "%s: refused by the receiver", filnam);
    cxseen = 1;  // closed as discarded, not as sent
    clsif();
    cxseen = 0;
    screen(scr_status, 3, 0, msg);
    xnote(xs_failed);
    sxeof("D");
    return enter(st_send_eof);
}

int dataack() {
    canned(rdatap);
    return nextdata();
}

int eofack() {
    if (closeatz) clsif();
    closeatz = false;
    success = (cxseen || czseen) ? 0 : 1;
    if (!success) xnote(xs_cancelled);
    cxseen = 0;
    if (ackfor >= 0) {
        // The B is out already, behind the Z.
        ackfor = -1;
        timed();
        cxseen = czseen = 0;
        tstats();
        // Its acknowledgement may have come first, covering the Z's.
        if (winlo == (pktnum + 1) % SEQMOD) return resume();
        return enter(st_send_eot);
    }
    if (gnfile()) return sfile(xflg) ? sentfile() : giveup("Can't open file");
    timed();
    seot();
    return enter(st_send_eot);
}

// --- Failures ---

int failed() {
    // What the output had of the peer's text shows before why it ended.
    closeatz = attrahead = false;
    ackfor = -1;
    clsquiet();
    ermsg(rdtext());
    success = 0;
    xnote(xs_failed);
    timed();
    return resume();
}

int perform(act a) {
    switch (a) {
    case act::none: return GO;
    case act::send: return reqsend();
    case act::receive: return reqrecv();
    case act::get: return reqcmd(st_get, 0);
    case act::host: return reqcmd(st_recv_reply, 'C');
    case act::generic: return reqcmd(st_recv_reply, 'G');
    case act::serve: return reqserve();
    case act::initack: return initack();
    case act::initrefused: return initrefused();
    case act::getagain: return getagain();
    case act::reply: return reply();
    case act::srvinit: return srvinit();
    case act::srvget: return srvget();
    case act::srvgeneric: return srvgeneric();
    case act::srvhost: return srvhost();
    case act::srvunknown: return refuse("Unimplemented server function");
    case act::srvnak: return srvnak();
    case act::gencwd: return gencwd();
    case act::gendir:
        return service(en_dir, "REMOTE DIRECTORY disabled", DIRCMD, srvarg1(srvcmd + 1),
                       "Can't list directory");
    case act::gendelete:
        return service(en_del, "REMOTE DELETE disabled", RDELCMD, srvarg1(srvcmd + 1),
                       "Can't remove file");
    case act::genfinish: return genfinish();
    case act::genbye: return genbye();
    case act::genhelp: return output(sndhlp(), "Can't send help");
    case act::genset: return genset();
    case act::gentype:
        return service(en_typ, "REMOTE TYPE disabled", TYPCMD, srvarg1(srvcmd + 1),
                       "Can't type file");
    case act::genspace: return genspace();
    case act::genwho: return genwho();
    case act::genunknown: return refuse("Unimplemented REMOTE command");
    case act::recvinit: return recvinit();
    case act::filehdr: return filehdr();
    case act::texthdr: return texthdr();
    case act::attrs: return attrs();
    case act::firstdata: return firstdata();
    case act::moredata: return moredata();
    case act::endfile: return endfile();
    case act::endbatch: return endbatch();
    case act::sinitack: return sinitack();
    case act::hdrack: return hdrack();
    case act::attrack: return attrack();
    case act::dataack: return dataack();
    case act::eofack: return eofack();
    case act::eotack: return resume();
    case act::error: return failed();
    case act::unexpected: break;
    }
    return giveup("Unexpected packet type");
}

// The line ready for packets, or why it is not.
const char *prepline() {
    // A pseudo-terminal moves data at whatever pace its two ends keep: it
    // has no speed to be set.
    if (local && speed < 0 && !network && !ttnospd(ttname))
        return "Sorry, you must 'set speed' first";
    int16 k = -1;
    if (ttopen(ttname, &k, static_cast<int16>(mdmtyp)) < 0) {
        debug(lg_labeltext, "failed: proto ttopen local", ttname, 0);
        return "Can't open line";
    }
    if (k >= 0) local = k;
    if (ttpkt((local && !network) ? speed : -1, flow, parity) < 0) return "Can't condition line";
    tspeed = (speed > 0 && !network && ttrealspd()) ? speed : 0;
    return nullptr;
}

}  // namespace

act actionof(int s, int c) {
    if (s < 0 || s >= st_count) s = 0;
    return table[s][(c >= 0 && c < 128) ? c : OUTSIDE];
}

int automaton() {
    for (;;) {
        const int c = input();
        if (state < 0 || state >= st_count) state = 0;
        const int r = perform(actionof(state, c));
        if (r != GO) return r;
    }
}

void proto() {
    conint(sigint, sigstop);  // the command loop puts its own back when it resumes
    xstatus = xs_done;
    if (const char *why = prepline()) {
        screen(scr_error, 0, 0, why);
        success = 0;
        xnote(xs_line);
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
    if (watched()) sleep(1);
    if (automaton() < 0) {
        success = 0;
        xnote(xs_failed);
    }
    // A file skipped or refused on the way fails the batch, as the exit
    // status of a command-line action already says (a server's failed
    // requests are its clients' failures).
    if (!server && xstatus >= xs_failed) success = 0;
    if (server) {
        server = 0;
        if (!quiet) {
            screol();  // after the packet letters of the last request
            conoll("Pellux server done");
        }
    }
    ttres();
    screen(scr_done, 0, 0, "");
}

}  // namespace plx
