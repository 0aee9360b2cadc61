// What the fuzz harnesses share.
//
// The line is fake: what the program reads comes from the fuzzer's input,
// either as a plain byte stream or as records that are framed into packets
// with valid checks (so that the engine gets past its packet checks), and
// what it writes is kept and otherwise dropped.  Reads never wait: past the
// end of the input every read times out at once.  The console shows nothing
// and no key ever arrives.  Sleeps return at once, the orderly exit throws
// fz::exited back to the harness, and file operations that would reach
// outside the harness's own directory, or start a process, fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fz {

struct exited {
    int status;
};

// Record kinds of the framed input (the low two bits of a record's first byte).
//   0 a packet: SEQ TYPE LEN DATA[LEN], framed with the check in use
//   1 the same with a damaged check
//   2 raw bytes: LEN BYTES[LEN]
//   3 a read that times out
// Bit 2 of the first byte: SEQ is replaced by the sequence number of the
// last packet the program sent, bit 3: by that number + 1; bit 4: LEN
// counts in units of 8 bytes (long packets).
enum class feed { bytes, records };

// Once per process: a fresh working directory, the silent console.
void setup(const char *name);
// Every file in the working directory removed (after each input).
void cleandir();

// Looks at the keyboard before it has a Ctrl-C waiting (-1: never).
void keybudget(long looks);

// The line's input for the next run, and whether a line may be opened.
void linefeed(const std::uint8_t *d, std::size_t n, feed how);
extern bool lineok;          // ttopen succeeds (the fake line) or refuses
extern int reads;            // reads so far in this run
extern int lastseq;          // sequence number of the last packet written, -1 none
extern std::string written;  // the last packet written

}  // namespace fz

namespace fz {

// One transaction of the engine from start request `start` on the fake
// line as it stands; a run that ends the program (BYE, a fatal error) or
// whose line fell silent for good comes back here too, its files closed.
void transact(char start);

}  // namespace fz
