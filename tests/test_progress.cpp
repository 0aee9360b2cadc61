// The transfer display's progress line: its layout, how it is redrawn in
// place among the display's messages, and that the dots display and a
// console that is no screen still get the packet letters and dots.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/screen.h"
#include "protocol/settings.h"
#include "system/console.h"
#include "tests/setfixture.h"
#include "tests/transfer.h"
#include "window/frontend.h"
#include "window/window.h"

using namespace plxtest;

namespace {

// The percent a progress line shows, -1 when it shows none.
int percent(const std::string &line) {
    const size_t b = line.find("] ");
    int v = -1;
    if (b == std::string::npos || std::sscanf(line.c_str() + b + 2, "%d%%", &v) != 1) return -1;
    return v;
}

// The drawings of the progress line in a text: what follows each CR up to
// the next CR or line end, for those that begin with the file's name.
std::vector<std::string> draws(const std::string &text, const std::string &name) {
    std::vector<std::string> d;
    for (size_t p = text.find('\r'); p != std::string::npos; p = text.find('\r', p + 1)) {
        const size_t q = text.find_first_of("\r\n", p + 1);
        const std::string s = text.substr(p + 1, q == std::string::npos ? q : q - p - 1);
        if (s.rfind(name + " ", 0) == 0) d.push_back(s);
    }
    return d;
}

// --- The line itself ---

struct LineCase {
    const char *what;
    const char *name;
    plx::int64 bytes, size;
    long rate, retries;
    bool done;
    const char *line;
};

// clang-format off
const LineCase lines[] = {
    {"half way", "big.bin", 51200, 102400, 7400, 0, false,
     "big.bin        50K/100K  [######------]  50%  7.2K/s eta 0:07     rtx 0  "},
    {"size unknown, rate not yet", "stdin", 2048, -1, -1, 2, false,
     "stdin         2.0K/?     [            ]  --%    --/s eta --:--    rtx 2  "},
    {"empty file, complete", "e", 0, 0, -1, 0, true,
     "e                0/0     [############] 100%    --/s eta 0:00     rtx 0  "},
    {"empty file, not yet: nothing left", "e", 0, 0, -1, 0, false,
     "e                0/0     [------------]   0%    --/s eta 0:00     rtx 0  "},
    {"long name, hours left", "a-very-long-file-name.iso", 1610612736, 3221225472, 100000, 17,
     false,
     "a-very-long~  1.5G/3.0G  [######------]  50%   98K/s eta 4:28:27  rtx 17 "},
    {"under a kilobyte, no rate", "x", 999, 1000, 0, 0, false,
     "x              999/1.0K  [###########-]  99%     0/s eta --:--    rtx 0  "},
    {"more than the size said", "grew", 5000, 4000, 1000, 0, false,
     "grew          4.9K/3.9K  [############] 100%  1.0K/s eta 0:00     rtx 0  "},
    {"days left are capped", "slow", 0, 1L << 40, 1, 0, false,
     "slow             0/1.0T  [------------]   0%     1/s eta 99:59:59 rtx 0  "},
};
// clang-format on

TEST(ProgressLine, Layout) {
    for (const LineCase &c : lines) {
        SCOPED_TRACE(c.what);
        char buf[200];
        const int n =
            plx::progline(buf, sizeof buf, c.name, c.bytes, c.size, c.rate, c.retries, c.done);
        EXPECT_EQ(std::string(buf), c.line);
        EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
        // Room after it for the file's " [OK]" within the 78 columns.
        EXPECT_LE(n + 5, 78);
    }
}

// --- The display as the engine drives it, through the window layer ---

using setfixture::recfe;

// The calls a sender makes for one file of 12 data packets, with the bytes
// of the file counted as its data go (pause_ms between data packets, so a
// screen sees the line redrawn), ended with the given status.
void sendfile(int pause_ms, int status = 0, bool cancel = false) {
    using namespace plx;
    screen(scr_pkttype, 'S', 0, "");
    screen(scr_pkttype, 'Y', 0, "");
    screen(scr_pkttype, 'F', 1, "");
    screen(scr_filename, 'F', 1, "big.bin");
    screen(scr_asname, 0, 0, "BIG.BIN");
    fsize = 12000;
    screen(scr_filesize, 0, fsize, "");
    intmsg(1);
    ffc = 0;
    screen(scr_pkttype, 'A', 2, "");
    screen(scr_pkttype, 'Y', 2, "");
    for (int i = 3; i < 15; i++) {
        ffc += 1000;
        screen(scr_pkttype, 'D', i, "");
        screen(scr_pkttype, 'Y', i, "");
        if (cancel && i == 8) screen(scr_textline, 0, 0, "^F - Cancelling File ");
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    screen(scr_status, status, 0, "");
    screen(scr_pkttype, 'Z', 15, "");
    screen(scr_pkttype, 'B', 16, "");
}

// What the sequence shows: the display on, in local mode, through a front
// end that is a screen or a stream.
std::string shown(bool screen, plx::int16 mode, int pause_ms, int status = 0, bool cancel = false) {
    using namespace plx;
    recfe fe(screen);
    PM_setfrontend(&fe);
    EXPECT_EQ(PM_init("Pellux"), 0);
    EXPECT_EQ(conredraw != 0, screen);
    displa = 1;
    local = 1;
    quiet = 0;
    xfrdsp = mode;
    rtimer();
    sendfile(pause_ms, status, cancel);
    screol();
    killpm();  // carries out what is still queued
    PM_setfrontend(nullptr);
    EXPECT_EQ(conredraw, 0);
    std::lock_guard lk(fe.mx);
    return fe.tty;
}

// The letters, the dots of packets 4, 8 and 12, and the status after them.
const std::string dots = "SF\r\n"
                         "big.bin => BIG.BIN, Size: 12000\r\n"
                         "\r\n"
                         "CTRL-F to cancel file,  CTRL-R to resend current packet\r\n"
                         "CTRL-B to cancel batch, CTRL-A for status report: A... [OK]\r\n"
                         "ZB\r\n";

TEST(TransferDisplay, DotsWhereAskedForAndOnAStream) {
    EXPECT_EQ(shown(true, plx::XD_DOTS, 0), dots);
    EXPECT_EQ(shown(false, plx::XD_PROG, 0), dots);
    EXPECT_EQ(shown(false, plx::XD_DOTS, 0), dots);
}

TEST(TransferDisplay, ProgressLineRedrawnInPlaceToItsOk) {
    const std::string out = shown(true, plx::XD_PROG, 60);
    const std::string head = "\r\n"
                             "big.bin => BIG.BIN, Size: 12000\r\n"
                             "\r\n"
                             "CTRL-F to cancel file,  CTRL-R to resend current packet\r\n"
                             "CTRL-B to cancel batch, CTRL-A for status report: \r\n";
    // No packet letters: the lines before the file's are its messages alone.
    ASSERT_EQ(out.substr(0, head.size()), head) << out;
    std::string rest = out.substr(head.size());
    // Then one line, drawn again and again from its start, ending at 100%
    // with the file's status.  12 packets 60 ms apart: several redraws.
    const size_t end = rest.find("\r\n");
    ASSERT_NE(end, std::string::npos) << rest;
    const std::string line = rest.substr(0, end);
    EXPECT_EQ(rest.substr(end), "\r\n") << "the letters after the file show nothing";
    const auto d = draws(line, "big.bin");
    ASSERT_GE(d.size(), 3u) << line;
    int last = -1;
    for (const std::string &x : d) {
        const int v = percent(x);
        EXPECT_GE(v, last) << line;
        last = v;
    }
    const std::string &fin = d.back();
    EXPECT_NE(fin.find(" 12K/12K "), std::string::npos) << fin;
    EXPECT_NE(fin.find("[############] 100% "), std::string::npos) << fin;
    EXPECT_EQ(fin.substr(fin.size() - 5), " [OK]") << fin;
    EXPECT_EQ(line.find("...."), std::string::npos);
}

TEST(TransferDisplay, MessagesKeepLinesOfTheirOwn) {
    const std::string out = shown(true, plx::XD_PROG, 40, 1, true);
    // The cancel note breaks the line; the progress goes on below it; the
    // status too long to follow the line goes below it as well.
    EXPECT_NE(out.find("\r\n^F - Cancelling File \r\n\rbig.bin "), std::string::npos) << out;
    const std::string tail = "\r\n [discarded]\r\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    const auto d = draws(out, "big.bin");
    ASSERT_FALSE(d.empty()) << out;
    EXPECT_EQ(percent(d.back()), 100) << out;
}

// A receiver: the size comes with the attributes, the first data packet
// before the file is opened under its local name, which the line shows.
TEST(TransferDisplay, ReceiverShowsTheStoredName) {
    using namespace plx;
    recfe fe(true);
    PM_setfrontend(&fe);
    ASSERT_EQ(PM_init("Pellux"), 0);
    displa = 1;
    local = 1;
    quiet = 0;
    xfrdsp = XD_PROG;
    nakstate = 1;
    rtimer();
    fsize = -1;
    screen(scr_filename, 0, 0, "BIG.BIN");
    screen(scr_pkttype, 'A', 1, "");
    fsize = 3000;
    screen(scr_quantity, 0, fsize, " Size");
    ffc = 1000;
    screen(scr_pkttype, 'D', 2, "");
    screen(scr_asname, 0, 0, "big.bin");
    intmsg(1);
    for (int i = 3; i < 5; i++) {
        ffc += 1000;
        screen(scr_pkttype, 'D', i, "");
    }
    screen(scr_status, 0, 0, "");
    killpm();
    PM_setfrontend(nullptr);
    nakstate = 0;
    const std::string head = "\r\nBIG.BIN  Size: 3000\r\n=> big.bin\r\n"
                             "CTRL-F to cancel file,  CTRL-R to resend current packet\r\n"
                             "CTRL-B to cancel batch, CTRL-A for status report: \r\n\rbig.bin ";
    EXPECT_EQ(fe.tty.substr(0, head.size()), head) << fe.tty;
    const auto d = draws(fe.tty, "big.bin");
    ASSERT_FALSE(d.empty()) << fe.tty;
    EXPECT_NE(d.back().find(" 2.9K/2.9K  [############] 100% "), std::string::npos) << d.back();
}

TEST(TransferDisplay, NoneShowsOnlyErrors) {
    using namespace plx;
    recfe fe(true);
    PM_setfrontend(&fe);
    ASSERT_EQ(PM_init("Pellux"), 0);
    displa = 1;
    local = 1;
    quiet = 0;
    xfrdsp = XD_NONE;
    rtimer();
    sendfile(0);
    screen(scr_error, 0, 0, "Too many retries");
    killpm();
    PM_setfrontend(nullptr);
    EXPECT_EQ(fe.tty, "\r\n?Too many retries\r\n");
}

// --- The program on a terminal ---

std::vector<std::string> line(const std::string &tty, std::vector<std::string> more) {
    std::vector<std::string> a{"-l", tty, "-b", "115200"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// Everything from the file's name to its [OK], with the screen control
// taken out and line ends as LF, as a non-terminal gets them.
std::string filetext(const std::string &out) {
    std::string t, s;
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            i += 2;
            while (i < out.size() && !std::isalpha(static_cast<unsigned char>(out[i]))) i++;
        } else if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == ']') {
            while (i < out.size() && out[i] != '\a') i++;
        } else {
            t += out[i];
        }
    }
    for (size_t i = 0; i < t.size(); i++) {
        // The terminal's own output processing adds CRs to each LF.
        const size_t j = t.find_first_not_of('\r', i);
        if (t[i] == '\r' && j != std::string::npos && t[j] == '\n') {
            s += '\n';
            i = j;
        } else {
            s += t[i];
        }
    }
    const size_t b = s.find("big.bin => "), e = s.find("[OK]");
    if (b == std::string::npos || e == std::string::npos || e < b) return "";
    return s.substr(b, e + 4 - b);
}

// A 30 KB file over a 115200 bit/s line: a few seconds, time for the line
// to be redrawn many times.
TEST(TransferDisplay, OnATerminal) {
    const std::string body = random_bytes(30000, 7);
    std::string dotsout;
    for (const bool withdots : {false, true}) {
        SCOPED_TRACE(withdots ? "dots" : "progress");
        TempDir ld, sd, rd;
        Linesim sim(ld.path(), {"--rate", "115200"});
        ASSERT_TRUE(sim.ok());
        write_file(sd.file("big.bin"), body);
        write_file(sd.file("dots.ini"), "set transfer display dots\n");
        std::vector<std::string> args{"-i", "-s", "big.bin"};
        if (withdots) args.insert(args.begin(), {"-y", "dots.ini"});
        Side send{sd.path(), line(sim.a(), args), std::nullopt, "", true};
        auto [r, s] = pair({rd.path(), line(sim.b(), {"-i", "-r"}), std::nullopt, ""}, send);
        ASSERT_FALSE(r.timed_out || s.timed_out) << s.out;
        EXPECT_EQ(s.status, 0) << s.out;
        EXPECT_EQ(read_file(rd.file("big.bin")), body);
        // The receiver's output is no terminal: the dots, whatever the setting.
        EXPECT_NE(r.out.find("status report: ...."), std::string::npos) << r.out;
        const std::string text = filetext(s.out);
        ASSERT_FALSE(text.empty()) << s.out;
        if (withdots) {
            EXPECT_NE(text.find("status report: A...."), std::string::npos) << text;
            dotsout = text;
        } else {
            const auto d = draws(text, "big.bin");
            EXPECT_GE(d.size(), 5u) << text;
            EXPECT_EQ(text.find("...."), std::string::npos) << text;
            ASSERT_FALSE(d.empty());
            const std::string &fin = d.back();
            EXPECT_NE(fin.find(" 29K/29K   [############] 100% "), std::string::npos) << fin;
            EXPECT_EQ(fin.substr(fin.size() - 5), " [OK]") << fin;
            EXPECT_EQ(text.substr(text.size() - fin.size() - 1), "\r" + fin) << text;
        }
    }
    // The dots on the terminal are what a non-terminal gets, byte for byte.
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {"--rate", "1152000"});
    ASSERT_TRUE(sim.ok());
    write_file(sd.file("big.bin"), body);
    auto [r, s] = pair({rd.path(), line(sim.b(), {"-i", "-r"}), std::nullopt, ""},
                       {sd.path(), line(sim.a(), {"-i", "-s", "big.bin"}), std::nullopt, ""});
    ASSERT_FALSE(r.timed_out || s.timed_out) << s.out;
    EXPECT_EQ(filetext(s.out), dotsout);
}

}  // namespace
