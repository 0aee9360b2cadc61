// Packets on the line and the slots that hold them.
//
// A packet is MARK LEN SEQ TYPE [LENX1 LENX2 HCHECK] DATA CHECK EOL; LEN is a
// space for a long packet, whose length then travels in LENX1/LENX2 with its
// own type-1 header check.  Every packet is built in place in a send slot,
// with its header in the 7 bytes reserved ahead of the data field, and read
// into a receive slot.  The two pools are static; window() divides each
// among the slots of the negotiated window, and two 64-entry tables map a
// sequence number to the slot holding it.
//
// Slots are SLOTPAD bytes longer than the even share of BIGBUFSIZ: a peer
// that sizes its packets to the whole share (share - 1) sends 2 bytes more
// than a share-sized slot could read, and a normal packet built at offset 3
// of a share-sized slot would not leave room for the encoder's overshoot.
#pragma once

#include "protocol/settings.h"
#include "system/defs.h"

namespace plx {

constexpr int SEQMOD = 64;       // sequence numbers run 0..SEQMOD-1, then wrap
constexpr int MAXWS = 31;        // largest window
constexpr int BIGBUFSIZ = 3008;  // bytes shared out among the slots of a pool
constexpr int SLOTPAD = 16;      // extra bytes per slot (see above)
// Between two programs that agree on larger buffers (EXTENSIONS.md): a pool
// that holds a whole window of the longest packets the extended length
// fields express.
constexpr int EXTPKTL = 9024;
constexpr int EXTBUFSIZ = MAXWS * (EXTPKTL + 3);
constexpr int POOLSIZ = EXTBUFSIZ + MAXWS * SLOTPAD + 8;

// Length of each slot of a pool divided among n slots (n 1..MAXWS).
constexpr int slotlen(int n) { return BIGBUFSIZ / n + SLOTPAD; }
// Longest send packet length that keeps a whole packet inside a receiving
// slot of the plain 3008 / n share (it reads at most share - 1 bytes, and a
// packet is its length + 2 bytes with the EOL).
constexpr int winpktlen(int n) { return BIGBUFSIZ / n - 3; }
// The same for the larger pool; no slot needs more than the longest packet.
constexpr int exslotlen(int n) {
    return (EXTBUFSIZ / n < EXTPKTL + 3 ? EXTBUFSIZ / n : EXTPKTL + 3) + SLOTPAD;
}

struct pktinfo {
    CHAR *bf_adr;  // start of the slot's buffer in the pool
    int16 bf_len;  // length of that buffer
    CHAR *pk_adr;  // send slot: the packet's MARK; receive slot: its data field
    int16 pk_len;  // send slot: length as sent, MARK through EOL; 0 when empty
    int16 pk_typ;  // packet type; ' ' while the slot holds no packet yet
    int16 pk_seq;  // sequence number held, -1 when the slot is free
    int16 pk_flg;  // acknowledged mark
    int16 pk_rtr;  // retries counted against this packet
};

extern pktinfo s_pkt[MAXWS], r_pkt[MAXWS];
extern CHAR bigsbuf[POOLSIZ], bigrbuf[POOLSIZ];
extern int16 sbufuse[MAXWS], rbufuse[MAXWS];
extern int16 sbufnum, rbufnum;                  // free slots
extern int16 sseqtbl[SEQMOD], rseqtbl[SEQMOD];  // slot index holding a sequence number, -1 none
extern int dlimit;                              // most encoded bytes the buffer at `data` can take
extern const CHAR *spkt;  // the packet spack built last (spktl bytes, parity applied)
extern bool unanswered;   // a packet sent has had no packet back yet

// Block checks over n bytes (the NUL-terminated forms take strlen).  With
// parity in use only the low 7 bits of each byte count.
int chk1(const CHAR *p, int n);
unsigned chk2(const CHAR *p, int n);
unsigned chk3(const CHAR *p, int n);
int chk1(const CHAR *p);
unsigned chk2(const CHAR *p);
unsigned chk3(const CHAR *p);

int spack(int type, int n, int len, const CHAR *d);  // bytes written, -1 on failure
int rpack();  // type letter, 'T' nothing in time, 'Q' damaged, -1 no free slot

int makebuf(int slots, int bufsiz, CHAR *buf, pktinfo *xx);  // slot length, -1, -2
int mksbuf(int slots);
int mkrbuf(int slots);
int window(int n);    // 0, or -1 (wslots unchanged)
int getsbuf(int n);   // n, or -1 none free, -2 bad count, -3 none found
int getrbuf();        // slot index, or -1, -2, -3
int freesbuf(int n);  // 1, -1
int freerbuf(int i);  // 1, -1
// A packet-log line: "s-07-42-" (kind, number, seconds) and the packet.
void logpkt(char kind, int n, const CHAR *p, int len);
int freerseq(int n);                       // frees the receive slot holding sequence n: 1, -1 none
int chkwin(int n, int bottom, int slots);  // 0 in, 1 previous window, -1 out, -2 bad
int nxtpkt();                              // 0, or -1 when no slot could be taken
int dumpsbuf();
int dumprbuf();

}  // namespace plx
