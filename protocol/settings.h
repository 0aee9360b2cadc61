// Protocol settings, transfer state and statistics: the vocabulary shared by
// the whole engine, the commands that change it and the displays that show it.
// Settings change only at command level between transfers, except where
// negotiation or a received REMOTE SET writes them.
#pragma once

#include "system/attr.h"
#include "system/defs.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"
#include "system/output.h"

namespace plx {

// --- Packet framing and timing ---
constexpr int MAXNPKT = MAXTOCHAR;  // longest normal packet: its LEN is one character
constexpr int MAXPKTL = 2048;       // largest packet length either way

extern int16 spsiz;   // max length of packets sent now; above MAXNPKT long packets
extern int16 spmax;   // ceiling for spsiz fixed at negotiation
extern int16 spsizf;  // user fixed the send length: peer may only lower it
extern int16 rpsiz;   // receive length announced in the basic length field
extern int16 urpsiz;  // receive length the user asked for
extern int16 maxrps;  // largest receive length accepted from the user (MAXPKTL)
extern int16 maxsps;  // largest send length (MAXPKTL)
extern int16 maxtry;  // retry limit
extern int16 timint;  // seconds to wait for a packet (0 = no limit)
extern int16 rtimo;   // timeout this side asks the peer to use
extern int16 timef;   // user fixed timint; the peer's timeout is ignored
extern int16 srvtim;  // packet timeout while the server waits for a command
extern int16 npad;    // pad characters the peer wants
extern CHAR padch;    // pad character the peer wants
extern CHAR padbuf[MAXTOCHAR + 1];
extern int16 mypadn;  // pad characters this side asks for
extern CHAR mypadc;   // pad character this side asks for
extern CHAR seol;     // sent after every packet
extern CHAR eol;      // ends an incoming packet
extern CHAR ctlq;     // control prefix expected in incoming data
extern CHAR myctlq;   // control prefix used in outgoing data
extern CHAR mystch;   // start-of-packet mark sent
extern CHAR stchr;    // start-of-packet mark expected
extern int16 turn;    // half-duplex: packet reads stop at turnch
extern int16 turnch;  // turnaround character (XON)
extern int16 delay;   // seconds before the first packet when sending in remote mode

// --- Prefixing and encoding ---
extern int16 ebq;     // eighth-bit prefix in use (0 at each transaction start)
extern int16 ebqflg;  // eighth-bit prefixing active
extern int16 rqf;     // -1 nothing yet, 0 declined, 1 peer willing, 2 peer asked
extern int16 rq;      // peer's eighth-bit field as received
extern int16 sq;      // eighth-bit field this side sends
extern int16 rptq;    // repeat prefix
extern int16 rptflg;  // repeat compression active
extern int16 rpt;     // repeat counter of the encoder and decoder
extern int16 bctr;    // block check requested: 1, 2 or 3
extern int16 bctu;    // block check in use
extern int16 savmod;  // server switched to text for a reply
extern int16 bsave;   // binary before an incoming type attribute overrode it
extern int16 bsavef;  // bsave holds a value to restore
extern int16 fncnv;   // convert file names between local and common form
extern int16 warn;    // store colliding incoming files under a new name
extern int16 keep;    // keep incompletely received files
extern int16 fmask;   // mask for bytes read from a file for sending
extern int16 cmask;   // terminal character mask
extern int16 tmcset;  // terminal character set: 0 code page 437, 1 UTF-8 (8 bits whatever cmask)
extern int16 unkcs;   // accept a file in an unknown transfer character set

// --- Capabilities and sliding windows ---
extern int16 capas;                   // index of the capability field
extern int16 lpcapb, lpcapr, lpcapu;  // long packets: bit, requested, in use
extern int16 swcapb, swcapr, swcapu;  // sliding windows
extern int16 atcapb, atcapr, atcapu;  // attribute packets
extern int16 wslots;                  // slots in effect now
extern int16 wslotsr;                 // window size requested (1-31)
extern int16 wslotsn;                 // window size agreed
extern int16 wmax;                    // most slots in use at once in the transaction

// --- Extensions between two programs that both have them (EXTENSIONS.md) ---
extern int16 exbufr, exbufu;  // larger window buffers and their fast defaults: asked, in use
extern int16 excrcr, excrcu;  // CRC-32 of each file's data at its end: asked, in use
extern int16 exctlr;          // controls this side takes unprefixed: ux_none, ux_cautious, ux_all
enum : int16 { ux_none = 0, ux_cautious = 1, ux_all = 2 };
// Streaming (data acknowledged now and then, each acknowledgement covering
// every packet before it): asked (sx_*), and in use since the last S or I.
extern int16 exstrr, exstru;
enum : int16 { sx_off = 0, sx_on = 1, sx_auto = 2 };
// Control bytes sent unprefixed, agreed with the peer: bits 0-31 the bytes
// 0-31 and bit 32 DEL; ctlraw1 the same for 128-159 and 255.
extern unsigned long long ctlraw0, ctlraw1;
extern long exinflight;  // with larger buffers, most bytes of packets in flight; 0 no limit

// --- Mode (the line's own settings are in system/line.h, binary in
// system/files.h, quiet in system/output.h) ---
extern int16 duplex;  // terminal echo: 0 full, 1 half
extern int16 escape;  // connect-mode escape character
extern int16 server;  // server mode is running
extern int16 displa;  // file-transfer display on
// How the transfer display shows a file: a progress line redrawn in place
// (where the console is a screen; elsewhere as XD_DOTS), a letter per packet
// and a dot per four data packets, or nothing but errors and warnings.
enum : int16 { XD_PROG = 0, XD_DOTS = 1, XD_NONE = 2 };
extern int16 xfrdsp;
extern int16 stdouf;   // received data go to standard output
extern int16 stdinf;   // data to send come from standard input
extern int16 xaction;  // a command-line action: it ends with its transaction
// Someone watches the transfer display: the pauses around a transaction
// (before the first packet, after the last) are for that person to read it.
inline bool watched() { return !xaction && displa && !quiet && xfrdsp != XD_NONE; }

// --- Transfer state ---
extern CHAR sstate;     // start request: 's' 'v' 'r' 'x' 'g' 'c', 0 none
extern int16 state;     // automaton state
extern int16 pktnum;    // sequence number of the current outgoing packet
extern int16 winlo;     // bottom of the window
extern int16 nakstate;  // 1 while this side is the receiver
extern int16 spktl;     // length of the last packet sent
extern int16 sndtyp;    // type of the last packet sent
extern int16 rsn;       // sequence number of the last packet read, -1 none
extern int16 rln;       // data length of the last packet read, -1 in progress/failed
extern CHAR *rdatap;    // data field of the last packet read
extern CHAR *recpkt;    // receive buffer of the last packet read
extern CHAR *data;      // data field of the packet being built
extern int16 size;      // encoded bytes produced by the last getpkt/encstr
extern int16 cxseen;    // cancel the current file
extern int16 czseen;    // cancel the rest of the batch
extern int16 xflg;      // the transfer is screen text (X packet)
extern int16 hcflg;     // data being sent come from a host-command pipe
extern int16 numerrs;   // damaged packets since the last parameter exchange
extern int16 tsecs;     // duration of the last transaction in whole seconds
extern int32 tmsecs;    // the same in milliseconds, which the rates are figured from
extern int32 tspeed;    // bit rate the last transaction ran at; 0 when its line had
                        // none to speak of (a pty, a network, a speed never set)

// --- File and command arguments ---
extern const char *cmarg;   // main argument of the transfer command
extern const char *cmarg2;  // name to send or store under; consumed once used
extern char **cmlist;       // file names from the command line
extern int16 nfils;         // names left in cmlist; -1 expand cmarg
extern int16 sndsrc;        // -1 wildcard, 0 standard input, >0 cmlist
extern char filnam[256];    // local name of the current file
extern int64 fsize;         // size of the current file, -1 unknown
extern char srvcmd[2052];   // decoded file names, server commands, short replies
extern CHAR *srvptr;        // fill position in srvcmd
extern zattr iattr;         // attributes of the incoming file
extern int16 rprintf;       // print the file at the other side
extern int16 rmailf;        // mail the file at the other side

// --- Statistics, reset at each transaction start ---
// Packet counters are 32-bit: a long transfer of short packets passes 32767.
// Byte counts are 64-bit: a file may pass 2 GB.
extern int32 spackets, rpackets, retrans, crunched, timeouts;
extern int32 filcnt;                  // files in the transaction
extern int64 ffc, tfc;                // bytes of the file, of the transaction
extern int64 flci, flco, tlci, tlco;  // line bytes in and out: of the file, of the transaction
extern int16 rptn;                    // repeat counts written or read (wraps at 16 bits)

// --- Server permissions (ENABLE/DISABLE): 1 enabled; all start enabled but en_hos ---
extern int16 en_cwd, en_del, en_dir, en_fin, en_get, en_hos, en_sen, en_set, en_spa, en_typ, en_who;

// --- Text blocks and versions ---
extern const char *hlptxt;  // server help text (set by the server module)
extern const char *srvtxt;  // banner of the server in remote mode

}  // namespace plx
