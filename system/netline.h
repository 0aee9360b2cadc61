// Inside the system layer: lines that are no device of their own.
//
//   tcp://HOST:PORT       a raw TCP connection
//   telnet://HOST[:PORT]  TELNET (port 23): binary both ways, suppress
//                         go-ahead, the server's echo accepted, IAC doubled
//                         both ways; with the server's agreement, com-port
//                         control (RFC 2217) carries speed, framing, flow
//                         control, break and DTR to the port behind it
//   exec:COMMAND          COMMAND through /bin/sh -c on a new pseudo-terminal
//
// HOST may be a name, an IPv4 address or an IPv6 address in brackets.  The
// line layer (system/line.cpp) keeps the descriptor, the read-ahead buffer
// and the waits; this module opens the connection, keeps the TELNET state
// and the program's process.
#pragma once

#include <sys/types.h>

#include "system/defs.h"

namespace plx {

enum class lkind : std::uint8_t { device, tcp, telnet, program };
lkind kindof(const char *name);

// Why the last open of a network or program line failed (no name in it).
extern char neterr[160];

// A connected, non-blocking socket, or -1 with neterr and errno set.
int netopen(const char *name, lkind k);

// --- TELNET ---

// Written to the line by the line layer, whole (under its write lock).
int linewrite(const CHAR *b, int n);

void telreset();                // a new connection: nothing agreed yet
void teloffer();                // the options we ask for, sent at the start
bool telpending();              // an answer to them is still awaited
int teldecode(CHAR *b, int n);  // received bytes to data, in place; the data count
// Data to send, IAC doubled (and CR NUL while not binary): at most 2n bytes.
int telencode(const CHAR *s, int n, CHAR *out);
bool telcomport();   // the server agreed to com-port control
int32 telspeed();    // the port's speed as the server last gave it, -1 unknown
void telaskspeed();  // ask the server for the port's speed
int telbaud(int32 bps);
int telframe(int16 par, int16 stop);
int telflow(int16 flo, bool hard);
int teldtr(bool on);
int telbreak(bool on);  // without com-port control, ON sends the TELNET BREAK

// --- Programs ---

// The pty master of a new child running cmd, or -1 with neterr set.
int progopen(const char *cmd);
// The child is ended (hang-up, then a kill after a grace time) and reaped.
void progclose();
// The child has ended by itself: reap it, if it is gone, without waiting.
void progreap();
// What became of the last child: "" while it runs or before there was one.
const char *progexit();

}  // namespace plx
