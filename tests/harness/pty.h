// Pseudo-terminal pairs for tests that need a line or a terminal.
//
// A PtyPair is one openpty() pair.  The slave end is put in raw mode (no
// echo, no line editing, no signals, no output processing, 8 data bits) and
// its descriptor is held open, so code under test can open and close the
// slave by its path (slave_path(), e.g. "/dev/pts/3") while the master never
// sees the end-of-file/EIO that follows the last slave close.  The test plays
// the far end of the line through the master.  close_slave() drops the
// held descriptor when a test needs the slave to go away; close_master()
// is the far end hanging up.
//
// Every wait is bounded: reads take a timeout in milliseconds and writes give
// up after a few seconds without progress.  Descriptors are close-on-exec;
// the destructor closes both ends.
//
// Usage:
//     plx::harness::PtyPair p;
//     ASSERT_TRUE(p.ok());
//     ttopen(p.slave_path(), &lcl, 0);
//     p.write("hello\r");
//     std::string got = p.read(5, 2000);   // up to 5 bytes within 2 s
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plx::harness {

class PtyPair {
  public:
    PtyPair();  // check ok(): openpty can fail (no /dev/ptmx)
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }  // -1 after close_slave()
    const char *slave_path() const { return path_; }
    void close_slave();
    void close_master();  // the far end hangs up: the slave then reads EIO

    // All of `bytes` to the master; false if the slave side stops taking
    // data for `timeout_ms` or the write fails.
    bool write(std::string_view bytes, int timeout_ms = 5000);

    // From the master: returns once `n` bytes have arrived or `timeout_ms`
    // has passed in all, with whatever arrived (possibly empty).
    std::string read(std::size_t n, int timeout_ms);

    // From the master until `pattern` has been seen (the result ends with
    // it) or `timeout_ms` has passed in all (the result lacks it).
    std::string read_until(std::string_view pattern, int timeout_ms);

    // Everything the master delivers until it has been quiet for `quiet_ms`
    // (or `timeout_ms` has passed in all).
    std::string drain(int quiet_ms = 100, int timeout_ms = 5000);

  private:
    int master_ = -1;
    int slave_ = -1;
    char path_[64] = "";
};

// Waits until `fd` is readable; true if it became readable within
// `timeout_ms`.  A bounded alternative to a blocking read.
bool wait_readable(int fd, int timeout_ms);

}  // namespace plx::harness
