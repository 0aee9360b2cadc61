// The protocol engine: the state machine and everything it calls.
//
// proto() runs one transaction from the start request in sstate.  The
// automaton takes its inputs from input(), which hides the reliability
// layer (NAKs, retransmission, the window); its actions send and receive
// files through the functions below.  Everything runs on the main thread.
#pragma once

#include <cstddef>

#include "protocol/settings.h"
#include "system/attr.h"
#include "system/defs.h"

namespace plx {

// States of the automaton.
enum : int16 {
    st_init_sent = 1,
    st_recv_file,
    st_recv_attr,
    st_recv_data,
    st_send_init,
    st_send_file,
    st_send_attr,
    st_send_data,
    st_send_eof,
    st_send_eot,
    st_serve,
    st_generic,
    st_get,
    st_recv_reply,
    st_count
};

// Actions of the state table, grouped by the phase they belong to.
// clang-format off
enum class act : CHAR {
    none,  // take the next input
    // start requests
    send,
    receive,
    get,
    host,
    generic,
    serve,
    // the client's I exchange and the replies to its commands
    initack,      // Y to the I: send the command, or the R of a GET
    initrefused,  // E to the I: the peer does not know I; send it anyway
    getagain,     // Y while waiting for the peer's S: the R again
    reply,        // Y carrying a command's short reply
    // the idle server
    srvinit,
    srvget,
    srvgeneric,  // G: dispatch its subcommand next
    srvhost,
    srvunknown,  // any other packet
    srvnak,      // N: a client's timeout, answered with nothing
    // the server's generic subcommands
    gencwd,
    gendir,
    gendelete,
    genfinish,
    genbye,
    genhelp,
    genset,
    gentype,
    genspace,
    genwho,
    genunknown,
    // receiving
    recvinit,   // S: take the peer's parameters and receive
    filehdr,    // F
    texthdr,    // X
    attrs,      // A
    firstdata,  // the D that opens the output file
    moredata,
    endfile,   // Z
    endbatch,  // B
    // sending: the acknowledgements of S, F or X, A, D, Z and B
    sinitack,
    hdrack,
    attrack,
    dataack,
    eofack,
    eotack,
    error,       // E, or a local failure input() has already reported
    unexpected,  // any other input
};
// clang-format on
// The table's action for input c in state s.  Inputs outside 0-127 take the
// row's default; a state outside the table reads row 0.
act actionof(int s, int c);

int automaton();  // 0 or 1 at the end of a transaction, -9 when tinit fails

// --- Input, acknowledgement, retransmission ---
int input();
void inputreset();  // forgets the stored acknowledgement (new transaction)
// The packet whose acknowledgement the sending state waits for when one
// more is already out behind it (a Z with its B); -1: the last one sent.
extern int16 ackfor;
int ack();
int ackn(int n);
int ack1(const char *s);
int ackns(int n, const char *s);
int dack();  // a data packet taken: acknowledged, or with streaming only now and then
int nack(int n);
int resend(int n);
void errpkt(const char *reason);
void lasterr(const char *reason);  // errpkt before leaving: waits for the peer's turn
void rcalcpsz();
// Every eighth packet sent: with larger buffers on a clean line the send
// length doubles (up to the agreed one), else it is worked out again.
void resize();
[[noreturn]] void sigint(int sig,
                         int code);  // SIGINT during a transfer: the peer is told, doexit(0)
// SIGTERM or SIGHUP during a transfer: said here, the peer told, doexit(0).
[[noreturn]] void sigstop(int sig, int code);

// --- Negotiation ---
constexpr int DADASIZ = 48;
extern char dada[DADASIZ];  // parameter string built by rpar
const char *rpar();
int spar(const CHAR *s);
int tinit();
void pktinit();
void resetc();
int sipkt(int c);
int sinit();
int rinit(const CHAR *d);
int srinit();

// --- Encoding ---
extern int16 first;   // encoder: 1 new source, 0 in progress, -1 exhausted
extern int16 memstr;  // the source is the string at memptr
extern const char *memptr;
constexpr int ENCBUFSIZ = 200;
extern CHAR encbuf[ENCBUFSIZ + 16];  // encstr output (room for one unit's overshoot)
void encinit();                      // encoder and decoder state for a new transaction
int getpkt(int bufmax);  // encoded bytes in data; 0 at end; -1 eighth-bit data on a 7-bit line
void encstr(const char *s);
int decode(const CHAR *buf, int (*fn)(int));
// CRC-32 of the current file's data in their transfer form: the bytes the
// encoder takes in, the bytes the decoder gives out before translation.
extern unsigned fcrc;
unsigned crc32(unsigned crc, CHAR b);
unsigned crc32(unsigned crc, const CHAR *p, std::size_t n, int mask = 0xFF);
extern int16 outlf;    // file sink: text going to a file or standard output (CR LF -> LF)
extern int16 outnone;  // file sink: nothing was opened, the data are dropped
void decflush();       // writes a line end held back by the text-mode decoder
int putsrv(int c);
void srvdecode();  // the current packet's data, decoded into srvcmd
int puttrm(int c);
int putfil(int c);

// --- Sending ---
// The heading of an X transfer is cmdstr (command/cmd.h), the host command.
int gnfile();
int openi(const char *name);
int sfile(int x);
int sdata();        // -1 file finished, -2 refused (eighth-bit data), 0 or more: more to come
bool windowroom();  // one more packet may go out before the oldest is acknowledged
void seof(const char *s);
void sxeof(const char *s);
int seot();
int sendb();      // the B alone: seot without its bookkeeping; -1 no slot
bool lastfile();  // no file follows this one
int canned(const CHAR *buf);
void clsif();
// The end of a file sent with larger buffers in use (not a command's output,
// not an interruption): its Z follows the data at once, in the window, and
// the file is closed, and shown done, at the Z's acknowledgement.
bool zahead();
int scmd(int t, const char *dat);

// --- Receiving ---
int rcvfil(char *n);  // 1, or 0 when no safe local name could be chosen
int opena(const char *f, zattr *zz);
int openo(const char *name, zattr *zz);
int opent(zattr *zz);
int clsof(int disp);
void clsquiet();  // closes both files without a word; the output is discarded unless keep
int reof(const char *f, zattr *yy);
void reot();

// --- Attributes ---
int sattr(int xp);
int rsattr(const CHAR *s);
int gattr(const CHAR *s, zattr *yy);
int adebu(const char *f, zattr *zz);

// --- Statistics and parameter dumps (transaction and debugging logs) ---
void fstats();
void tstats();
void rdebu(int len);
void sdebu(int len);

// --- Server side ---
// The first argument of a generic command, whose length character is at v:
// ends it after its length and returns its text.
char *srvarg1(char *v);
int cwd(char *vdir);
// The suffix is one word after the prefix; a literal one is a text, never
// expanded to file names.
int syscmd(const char *prefix, const char *suffix, bool literal = false);
int remset(char *s);
int sndhlp();

}  // namespace plx
