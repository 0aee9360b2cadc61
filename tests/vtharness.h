// The terminal emulation without connect mode: bytes in, cells out.
//
// A fixture puts the emulation on a fresh screen (no window thread, so
// every request is carried out at once; a front end that draws nothing)
// with a pseudo-terminal as the line, whose master end reads the replies
// the interpreter sends the host.  Each test runs in a process of its own,
// so the emulation's state starts as at program load.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "parser/parser.h"
#include "protocol/settings.h"
#include "system/line.h"
#include "terminal/screen.h"
#include "terminal/vt100.h"
#include "tests/harness/pty.h"
#include "tests/harness/run.h"
#include "window/cp437.h"
#include "window/frontend.h"
#include "window/window.h"

namespace vttest {

// Whether more input waits: true while feed() has bytes left, so that
// printable characters go through the batched runs as they do on a busy line.
inline bool batching = false;
inline std::size_t feedleft = 0;
inline bool morebytes() { return batching && feedleft > 0; }

inline void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); i++) {
        feedleft = bytes.size() - i - 1;
        plx::cwrite(static_cast<plx::CHAR>(bytes[i]));
    }
    feedleft = 0;
    // As the reader does when the line falls quiet.
    plx::cwriteflush();
    plx::chars_out();
}

// The same bytes in reads of n (the last one shorter), as the line reader
// hands them over: sequences and runs of text are cut wherever a read ends.
inline void feedreads(std::string_view bytes, std::size_t n) {
    const auto *p = reinterpret_cast<const plx::CHAR *>(bytes.data());
    for (std::size_t at = 0; at < bytes.size(); at += n) {
        const std::size_t k = std::min(n, bytes.size() - at);
        feedleft = bytes.size() - at - k;
        plx::cwrite(p + at, static_cast<int>(k));
    }
    feedleft = 0;
    plx::cwriteflush();
    plx::chars_out();
}

// The emulation as at the start: screen output on (so RIS acts), RIS,
// and what RIS leaves alone.
inline void reset() {
    const bool b = batching;
    batching = false;
    plx::screenon = 1;
    plx::Term_mode = 0;
    feed("\x1b"
         "c");
    plx::wrapit = 0;
    plx::literal = 0;
    batching = b;
}

// Row r (0-based) of the presentation space: its glyphs as UTF-8.
inline std::string rowtext(int r) {
    std::string s;
    for (int c = 0; c < plx::vtcols; c++) {
        char b[4];
        const plx::CHAR ch = plx::ulVideoBuffer[2 * (r * plx::scrwidth + c)];
        s.append(b, static_cast<std::size_t>(plx::utf8of(plx::cp437glyph(ch), b)));
    }
    return s;
}
inline plx::CHAR attrat(int r, int c) {
    return plx::ulVideoBuffer[2 * (r * plx::scrwidth + c) + 1];
}
inline plx::CHAR charat(int r, int c) { return plx::ulVideoBuffer[2 * (r * plx::scrwidth + c)]; }

class Emulation : public ::testing::Test {
  protected:
    plx::nullfront fe;
    plx::harness::PtyPair line;
    plxtest::TempDir lockdir;

    void SetUp() override {
        ::setenv("PELLUX_LOCKDIR", lockdir.path().c_str(), 1);
        plx::PM_setfrontend(&fe);
        ASSERT_TRUE(line.ok());
        plx::speed = 9600;
        plx::local = 1;
        ASSERT_EQ(plx::ttopen(line.slave_path(), &plx::local, 0), 0);
        plx::inputwaiting = morebytes;
        plx::scrninit();
    }
    void TearDown() override {
        plx::ttclos();
        plx::PM_setfrontend(nullptr);
    }
    // What the host was sent so far.
    std::string replies(int wait_ms = 300) { return line.drain(50, wait_ms); }
};

}  // namespace vttest
