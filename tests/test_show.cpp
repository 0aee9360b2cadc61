// SHOW and STATISTICS layouts, LOG and CLOSE.
#include <gtest/gtest.h>

#include <string>

#include "protocol/settings.h"
#include "settings/setcmd.h"
#include "tests/harness/run.h"
#include "tests/setfixture.h"

namespace {

using plxtest::RunOptions;
using plxtest::RunResult;
using plxtest::TempDir;

using setfixture::has;
using setfixture::pellux;

// Checks the layout of the SHOW displays, the LOG and CLOSE commands and the STATISTICS report.
// The first tests run the whole program on a script and search its output; the log test also reads
// back the files the run left in its directory. The STATISTICS tests make no transfer: they set
// the plx counters by hand, call dostat() and look at the text from out(). Those counters are
// globals, so a second dostat() in a test works on the values left from the first, except where
// they are set again.
TEST(ShowCmdLayout, ProtocolColumns) {
    TempDir d;
    // Each SET makes one part of the display appear: timeout 9 puts a value with the override star
    // in the receive column, and a parity other than none brings in the 8th-bit prefix '&'.
    RunResult r = pellux(d, "set receive timeout 9\nset parity odd\nshow protocol\n");
    ASSERT_DISPATCHED(r);
    // The block is matched as one string, so a column moved by a single blank or a line out of
    // order fails.
    EXPECT_TRUE(has(r.out,
                    "\nProtocol Parameters:   Send    Receive    (* = override)\n"
                    " Timeout:               10        9*       Server timeout:  30\n"
                    "\n Padding:                0        0        Block Check:      1\n"
                    " Pad Character:          0        0        Delay:            5\n"
                    " Packet Start:           1        1        Max Retries:     10\n"
                    " Packet End:            13       13        8th-Bit Prefix: '&'\n"
                    " Packet Length:         90       90     \n"
                    " Length Limit:        2048     2048        Window:           1   1\n\n"))
        << r.out;
}

TEST(ShowCmdLayout, CommunicationsAndFile) {
    TempDir d;
    RunResult r = pellux(d, "set speed 2400\nset handshake cr\nshow communications\nshow file\n");
    ASSERT_DISPATCHED(r);
    EXPECT_TRUE(has(r.out, "\nCommunications Parameters: Line: COM1, speed: 2400, mode: local, "
                           "modem-dialer: direct\n"
                           " Bits: 8, parity: none, duplex: full, flow: xon/xoff, handshake: 13\n"
                           "Terminal emulation: 7 bits\n\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "\nFile parameters:              Attributes:       on\n"
                           " File Names:   converted      Debugging Log:    none\n"
                           " File Type:    text           Packet Log:       none\n"
                           " File Warning: off            Session Log:      none\n"
                           " File Display: on             Transaction Log:  none\n"
                           "File Character-Set: US ASCII (7-bit)\n"
                           "Transfer Character Set: ASCII 7-bit text\n"
                           "Transfer Display: progress\n"
                           "File Byte Size: 8, Incomplete File Disposition: discard, Init file: "))
        << r.out;

    // A binary file type has no character sets to show.
    r = pellux(d, "set file type binary\nshow file\n");
    EXPECT_TRUE(
        has(r.out, " Transaction Log:  none\n\nTransfer Display: progress\nFile Byte Size: 8"))
        << r.out;
}

TEST(ShowCmdLayout, MacrosByName) {
    TempDir d;
    // A name given to SHOW MACROS works as a prefix: ab must list both abc and abd, while zz,
    // which starts no name, must be reported as not found.
    RunResult r = pellux(d, "define abc echo one\ndefine abd echo two\ndefine x echo three\n"
                            "show macros ab\nshow macros x\nshow macros zz\nshow macros\n");
    ASSERT_DISPATCHED(r);
    ASSERT_FALSE(has(r.out, "DEFINE is not available")) << r.out;
    EXPECT_TRUE(has(r.out, " abc = echo one\n abd = echo two\n")) << r.out;
    // With the prompt directly ahead of x, no other macro can have been listed before it.
    EXPECT_TRUE(has(r.out, "Pellux> x = echo three\n")) << r.out;
    EXPECT_TRUE(has(r.out, "zz - not found\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Macros:\n")) << r.out;
}

TEST(ShowCmdLayout, KeyShowsItsCode) {
    TempDir d;
    // SHOW KEY reads a key press, so this test runs the program at a pseudo-terminal and not from
    // a plain script.
    RunOptions o;
    o.cwd = d.path();
    o.env = plxtest::clean_env(d.path());
    // The a after the first return is the key to be shown; exit then ends the program.
    o.input = "show key\ra\rexit\r";
    o.wait_for = "Pellux>";
    o.timeout_ms = 10000;
    RunResult r = plxtest::run_pty(o);
    ASSERT_FALSE(r.timed_out) << r.out;
    ASSERT_FALSE(has(r.out, "SHOW is not available")) << r.out;
    // 97 is the decimal ASCII code of 'a'.
    EXPECT_TRUE(has(r.out, " Press key: \\97")) << r.out;
}

TEST(ShowCmdLog, OpenShowClose) {
    TempDir d;
    // LOG PACKETS and LOG DEBUGGING are given no file name and must fall back to packet.log and
    // debug.log, while LOG TRANSACTIONS must use the name it gets. The session log is closed
    // without having been opened, to draw its message.
    RunResult r = pellux(d, "log packets\nshow file\nclose packets\nclose packets\n"
                            "close session\nlog transactions tr.log\nclose transactions\n"
                            "log debugging\nset debug off\nclose debugging\n");
    ASSERT_DISPATCHED(r);
    EXPECT_TRUE(plxtest::file_exists(d.file("packet.log")));
    EXPECT_TRUE(has(r.out, " Packet Log:       packet.log\n")) << r.out;
    // Only the second CLOSE finds it closed.
    const auto first = r.out.find("?Packet log wasn't open\n");
    // Must hold before the next search: npos + 1 wraps to 0, which would start that search at the
    // beginning again.
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("?Packet log wasn't open", first + 1), std::string::npos) << r.out;
    EXPECT_TRUE(has(r.out, "?Session log wasn't open\n")) << r.out;
    const std::string tr = plxtest::read_file(d.file("tr.log"));
    // With position 0, rfind can match at the very start of the text and nowhere else, so this is
    // a test for a prefix.
    EXPECT_EQ(tr.rfind("Transaction Log: ", 0), 0u) << tr;
    // SET DEBUG OFF leaves the file open: CLOSE still closes it.
    EXPECT_FALSE(has(r.out, "?Debugging log wasn't open")) << r.out;
    // The match stops at the bracket, so the version text that follows it is left out.
    EXPECT_EQ(plxtest::read_file(d.file("debug.log")).rfind("Debug Log [", 0), 0u);
}

// --- In process: STATISTICS from the counters of a transaction ---

using ShowCmdStat = setfixture::Handlers;

TEST_F(ShowCmdStat, BeforeAnyTransfer) {
    // With no files the report must end after the elapsed time, without rate, packet length or
    // compression lines. The other counters aren't set here, so they must already be 0 for the
    // text below to match.
    plx::filcnt = 0;
    EXPECT_EQ(plx::dostat(), 1);
    EXPECT_EQ(out(), "\nMost recent transaction --\n"
                     " files: 0\n"
                     " total file characters  : 0\n"
                     " communication line in  : 0\n"
                     " communication line out : 0\n"
                     " packets sent           : 0\n"
                     " packets received       : 0\n"
                     " damaged packets rec'd  : 0\n"
                     " timeouts               : 0\n"
                     " retransmissions        : 0\n"
                     " window slots used      : 0\n"
                     " elapsed time           : 0 sec\n"
                     "\n");
}

TEST_F(ShowCmdStat, RatesAndEfficiency) {
    plx::filcnt = 2, plx::tfc = 2000, plx::tlci = 2600, plx::tlco = 310;
    plx::spackets = 40000, plx::rpackets = 41, plx::crunched = 2, plx::timeouts = 3;
    plx::retrans = 4, plx::wmax = 5, plx::tsecs = 10, plx::tmsecs = 10000, plx::tspeed = 2400;
    plx::spsiz = 500, plx::urpsiz = 90, plx::bctu = 3;
    plx::rptflg = 1, plx::rptq = '~', plx::rptn = 7, plx::ebqflg = 1, plx::ebq = '&';
    EXPECT_EQ(plx::dostat(), 1);
    EXPECT_EQ(out(), "\nMost recent transaction --\n"
                     " files: 2\n"
                     " total file characters  : 2000\n"
                     " communication line in  : 2600\n"
                     " communication line out : 310\n"
                     " packets sent           : 40000\n"
                     " packets received       : 41\n"
                     " damaged packets rec'd  : 2\n"
                     " timeouts               : 3\n"
                     " retransmissions        : 4\n"
                     " window slots used      : 5\n"
                     " elapsed time           : 10 sec\n"
                     " effective data rate    : 200 cps\n"
                     " efficiency             : 80 %\n"
                     " packet length          : 500 (send), 90 (receive)\n"
                     " block check type used  : 3\n"
                     " compression            : yes [~] (7)\n"
                     " 8th bit prefixing      : yes [&]\n");

    // The rate comes from the time to the millisecond, and not from under a
    // second; a line without a real speed (a pty, a network) has no efficiency.
    plx::tsecs = 0, plx::tmsecs = 999, plx::rptflg = 0, plx::ebqflg = 0;
    plx::dostat();
    std::string s = out();
    EXPECT_TRUE(has(s, " elapsed time           : 0 sec\n")) << s;
    EXPECT_FALSE(has(s, "effective data rate")) << s;
    EXPECT_TRUE(has(s, " compression            : no\n 8th bit prefixing      : no\n\n")) << s;
    plx::tsecs = 1, plx::tmsecs = 1600;
    plx::dostat();
    s = out();
    EXPECT_TRUE(has(s, " effective data rate    : 1250 cps\n")) << s;
    plx::tsecs = 10, plx::tmsecs = 10000, plx::tspeed = 0, plx::speed = 9600;
    plx::dostat();
    s = out();
    EXPECT_TRUE(has(s, " effective data rate    : 200 cps\n")) << s;
    EXPECT_FALSE(has(s, "efficiency")) << s;
}

// A transfer of a disk image: byte counts past 4 GB show whole.
TEST_F(ShowCmdStat, ByteCountsPastFourGigabytes) {
    plx::filcnt = 1, plx::tfc = 5368709120, plx::tlci = 160, plx::tlco = 5500000000;
    plx::tsecs = 1000, plx::tmsecs = 1000000, plx::network = 1;
    plx::dostat();
    const std::string s = out();
    EXPECT_TRUE(has(s, " total file characters  : 5368709120\n"
                       " communication line in  : 160\n"
                       " communication line out : 5500000000\n"))
        << s;
    EXPECT_TRUE(has(s, " effective data rate    : 5368709 cps\n")) << s;
}

}  // namespace
