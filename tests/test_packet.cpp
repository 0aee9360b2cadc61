// Packets on the wire and the slots behind them: block checks, the two
// packet forms, reading with noise, the window test and the slot pools.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocol/engine.h"
#include "protocol/packet.h"
#include "protocol/settings.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"
#include "tests/harness/pty.h"
#include "tests/harness/run.h"
#include "tests/test_protocol_peer.h"

using namespace plx;
using plx::harness::PtyPair;

namespace {

const CHAR *U(const char *s) { return reinterpret_cast<const CHAR *>(s); }

TEST(BlockCheck, KnownValues) {
    // The bytes add up to 294, or 0x126. The two-byte check keeps that sum as it is; the one-byte
    // check folds bits 6 and 7 onto the low six, and here both are clear, so 294 & 63 leaves 38.
    EXPECT_EQ(chk1(U("abc")), 38);
    EXPECT_EQ(chk2(U("abc")), 0x126u);
    EXPECT_EQ(chk3(U("123456789")), 0x2189u);
    EXPECT_EQ(chk3(U("")), 0u);
    // the 12-bit sum wraps
    std::string big(100, '\x7e');
    // 100 * 126 is 12600, and three wraps of 4096 leave 312.
    EXPECT_EQ(chk2(U(big.c_str())), (100u * 0x7e) & 0xFFF);
}

TEST(BlockCheck, ParityCountsSevenBits) {
    // These are the letters "abc" with the eighth bit set. With parity off that bit is data and
    // must change the CRC; with parity on it belongs to the line and must not count.
    const CHAR hi[] = {0xE1, 0xE2, 0xE3, 0};
    parity = 0;
    EXPECT_NE(chk3(hi), chk3(U("abc")));
    parity = 'e';
    EXPECT_EQ(chk1(hi), chk1(U("abc")));
    EXPECT_EQ(chk3(hi), chk3(U("abc")));
    parity = 0;
}

TEST(BlockCheck, MatchesIndependentImplementation) {
    std::string s;
    for (int i = 0; i < 300; i++) s += char(32 + (i * 37) % 95);
    const std::string c3 = peer::check(s, 3), c2 = peer::check(s, 2), c1 = peer::check(s, 1);
    const unsigned crc = chk3(U(s.c_str()));
    // The 16 bits of the CRC go out as 4, 6 and 6, each plus 32 to be printable. 0x2189 would
    // split into 2, 6 and 9.
    EXPECT_EQ(c3, (std::string{char(32 + ((crc >> 12) & 0xF)), char(32 + ((crc >> 6) & 0x3F)),
                               char(32 + (crc & 0x3F))}));
    const unsigned sum = chk2(U(s.c_str()));
    // The high part needs no mask, as the sum has at most 12 bits.
    EXPECT_EQ(c2, (std::string{char(32 + (sum >> 6)), char(32 + (sum & 0x3F))}));
    EXPECT_EQ(c1, std::string(1, char(32 + chk1(U(s.c_str())))));
}

// A packet with its first data byte doubled on the line, the data chosen so
// that the character where the check should be matches the check of what
// now stands before it: only the position of the EOL tells the damage.
std::string gained() {
    // The header still claims five data bytes, so a reader that trusts it takes c, c, E, L, L as
    // data and O as the check. With c = 'A' those bytes and the header sum to 492, which folds to
    // 47, and 47 + 32 is 'O'.
    for (int c = 33; c < 127; c++) {
        const std::string sent = std::string(1, char(c)) + "ELLO";
        const std::string got = std::string(1, char(c)) + sent;
        const std::string head = {char(32 + 5 + 1 + 2), char(32 + 1), 'D'};
        if (peer::check(head + got.substr(0, 5), 1)[0] == got[5])
            return "\x01" + head + got + peer::check(head + sent, 1) + "\r";
    }
    // This text has no mark, so the reading test, which expects 'Q' for this entry, would fail
    // instead of passing without the case it is meant to cover.
    return "no such data";
}

// The engine's end of a pty pair with one slot per pool.
class Wire : public ::testing::Test {
  protected:
    // The pty must be declared before the peer's line, which is built on it.
    PtyPair pty;
    peer::Line far{pty};
    // The engine keeps its state in globals, and some tests leave bctu, timint or the window
    // changed, so each test starts by setting them again.
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        int16 lcl = 1;
        ASSERT_EQ(ttopen(pty.slave_path(), &lcl, 0), 0);
        bctu = 1;
        parity = 0;
        timint = 2;
        ASSERT_EQ(window(1), 0);
        winlo = pktnum = 0;
    }
    void TearDown() override { ttclos(); }
    std::string sent(int n) { return pty.read(n, 2000); }
};

TEST_F(Wire, NormalAndLongForms) {
    struct Case {
        int bctu, len;
        bool lng;
    } cases[] = {{1, 91, false}, {1, 92, true}, {3, 89, false}, {3, 90, true}, {2, 0, false}};
    // The length field counts sequence, type, data and check, and 94 is the most one character can
    // carry: 91 + 1 + 2 just fits, 92 + 1 + 2 does not. A space there, a length of 0, announces
    // the long form.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.len);
        bctu = static_cast<int16>(c.bctu);
        ASSERT_EQ(getsbuf(5), 5);
        std::string d(c.len, 'x');
        const int n = spack('D', 5, c.len, U(d.c_str()));
        const std::string got = sent(n);
        ASSERT_EQ(static_cast<int>(got.size()), n);
        EXPECT_EQ(got, peer::frame('D', 5, d, c.bctu));
        EXPECT_EQ(got[1] == ' ', c.lng);
        if (!c.lng) {
            EXPECT_EQ(got[1], char(32 + c.len + c.bctu + 2));
        }
        // The pool has a single slot, so the next round's getsbuf depends on this release.
        freesbuf(5);
    }
}

TEST_F(Wire, LongLengthFields) {
    bctu = 3;
    ASSERT_EQ(getsbuf(0), 0);
    std::string d(1000, 'q');
    const int n = spack('D', 0, 1000, U(d.c_str()));
    const std::string got = sent(n);
    // Guards the indexing below: mark, space, sequence and type come first, then the two length
    // digits in base 95.
    ASSERT_GE(got.size(), 7u);
    EXPECT_EQ(got[4], '*');  // 1003 / 95 = 10
    EXPECT_EQ(got[5], 'U');  // 1003 % 95 = 53
    EXPECT_EQ(got, peer::frame('D', 0, d, 3));
    EXPECT_EQ(spktl, n);
}

TEST_F(Wire, MarkParityOnEveryByte) {
    parity = 'm';
    ASSERT_EQ(getsbuf(1), 1);
    const int n = spack('Y', 1, 3, U("abc"));
    const std::string got = sent(n);
    ASSERT_EQ(static_cast<int>(got.size()), n);
    std::string seven;
    // Parity covers the mark and the EOL as well, yet the check is worked out on the seven-bit
    // values, so stripping the top bit must give the plain frame.
    for (char c : got) {
        EXPECT_TRUE(static_cast<unsigned char>(c) & 0x80);
        seven += char(c & 0x7F);
    }
    EXPECT_EQ(seven, peer::frame('Y', 1, "abc", 1));
    parity = 0;
}

TEST_F(Wire, ReadsPacketsThroughNoise) {
    // junk ahead of the mark, then a packet
    far.raw("garbage\x01junk");
    far.send('D', 0, "hello");
    EXPECT_EQ(rpack(), 'D');
    EXPECT_EQ(rsn, 0);
    EXPECT_EQ(rln, 5);
    EXPECT_STREQ(reinterpret_cast<const char *>(rdatap), "hello");
    // freerbuf takes a slot index, looked up here by sequence number, while freesbuf takes the
    // packet number itself. Without this the only receive slot would stay occupied.
    freerbuf(rseqtbl[0]);

    struct Case {
        std::string bytes;
        int want;
    } cases[] = {
        {"no mark at all\r", 'T'},
        {std::string("\x01") + char(32 + 2) + "!Dx\r", 'Q'},       // length below 3
        {std::string("\x01#") + char(31) + "D" + "x\r", 'Q'},      // sequence below space
        {std::string("\x01#") + char(96) + "D" + "x\r", 'Q'},      // sequence above '_'
        {peer::frame('D', 1, "hellp").substr(0, 8) + "x\r", 'Q'},  // damaged check
        {"\x01(!Dab\r", 'Q'},                                      // claims more than came
        {gained(), 'Q'},
        {peer::frame('D', 1, "hello").insert(10, "o"), 'Q'},  // a byte gained after the check
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        far.raw(c.bytes);
        EXPECT_EQ(rpack(), c.want);
        EXPECT_EQ(rbufnum, 1) << "every failure frees its slot";
    }
    // a lost EOL: the later, whole packet is still read
    far.raw(peer::frame('D', 2, "lost").substr(0, 6));
    far.send('D', 3, "kept");
    EXPECT_EQ(rpack(), 'D');
    EXPECT_EQ(rsn, 3);
}

// Half duplex: the read ends at the turnaround character, after the EOL.
TEST_F(Wire, TurnaroundAfterTheEol) {
    // SetUp does not touch turn, so the test clears it at the end; the checks in between are
    // EXPECTs, which let control get there even after a failure.
    turn = 1;
    far.raw(peer::frame('D', 0, "half") + "\x11");
    EXPECT_EQ(rpack(), 'D');
    EXPECT_STREQ(reinterpret_cast<const char *>(rdatap), "half");
    freerbuf(rseqtbl[0]);
    // The stray byte sits between the EOL and the turnaround character, which is enough to refuse
    // an otherwise whole packet.
    far.raw(peer::frame('D', 1, "half") + "x\x11");
    EXPECT_EQ(rpack(), 'Q');
    turn = 0;
}

TEST_F(Wire, TimesOutOnSilence) {
    timint = 1;
    EXPECT_EQ(rpack(), 'T');
    EXPECT_EQ(rbufnum, 1);
}

TEST_F(Wire, DuplicateReplacesHeldPacket) {
    ASSERT_EQ(window(4), 0);
    // The counter is not reset between tests, so only its growth is compared.
    const int32 r0 = retrans;
    far.send('D', 2, "one");
    ASSERT_EQ(rpack(), 'D');
    const int first = rseqtbl[2];
    far.send('D', 2, "two");
    ASSERT_EQ(rpack(), 'D');
    EXPECT_EQ(retrans, r0 + 1);
    // The second packet is read into another slot while the first is still held, and the old slot
    // is then given back: four slots less one leaves three free.
    EXPECT_NE(rseqtbl[2], first);
    EXPECT_EQ(rbufnum, 3);
    EXPECT_STREQ(reinterpret_cast<const char *>(r_pkt[rseqtbl[2]].pk_adr), "two");
}

TEST_F(Wire, ParameterPacketsAlwaysTypeOne) {
    bctu = 3;
    far.send('S', 0, peer::Params{}.str(), 1);
    EXPECT_EQ(rpack(), 'S');
    freerbuf(rseqtbl[0]);
    far.send('D', 1, "abc", 1);
    EXPECT_EQ(rpack(), 'Q') << "other packets use the check in force";
    far.send('D', 1, "abc", 3);
    EXPECT_EQ(rpack(), 'D');
}

TEST_F(Wire, PacketLog) {
    plxtest::TempDir dir;
    const std::string log = dir.file("packet.log");
    ASSERT_EQ(pktopn(log.c_str()), 1);
    pktlog = 1;
    ASSERT_EQ(getsbuf(7), 7);
    spack('Y', 7, 0, U(""));
    // Nothing has been sent by the far end yet, so the first read below must time out and log
    // that.
    timint = 1;
    rpack();
    far.send('N', 3, "");
    rpack();
    // The log is closed before it is read back, so that buffered text has reached the file.
    zclose(zf_pktlog);
    pktlog = 0;
    const std::string text = plxtest::read_file(log);
    EXPECT_NE(text.find("s-07-"), std::string::npos) << text;
    EXPECT_NE(text.find(peer::frame('Y', 7, "")), std::string::npos);
    EXPECT_NE(text.find("<timeout>"), std::string::npos);
    EXPECT_NE(text.find("r-03-"), std::string::npos);
}

TEST(Window, Classification) {
    struct Case {
        int n, bottom, slots, want;
    } cases[] = {{62, 60, 4, 0}, {1, 62, 4, 0},  {60, 62, 4, 1}, {5, 62, 4, -1}, {63, 1, 3, 1},
                 {62, 1, 3, 1},  {61, 1, 3, -1}, {64, 0, 1, -2}, {0, 64, 1, -2}, {0, 0, 1, 0},
                 {63, 0, 1, 1},  {1, 0, 1, -1},  {30, 0, 31, 0}, {33, 0, 31, 1}, {31, 0, 31, -1}};
    // Results are 0 for the current window, 1 for the one before it, -1 for neither and -2 for a
    // number outside 0-63. With bottom 62 and 4 slots the current window is 62, 63, 0, 1 and the
    // previous one 58-61.
    for (const Case &c : cases)
        EXPECT_EQ(chkwin(c.n, c.bottom, c.slots), c.want)
            << c.n << " " << c.bottom << " " << c.slots;
}

TEST(Window, PoolsAndSlots) {
    wslots = 1;
    EXPECT_EQ(window(0), -1);
    EXPECT_EQ(window(32), -1);
    EXPECT_EQ(wslots, 1);
    CHAR tiny[400];
    pktinfo recs[MAXWS];
    // 300 bytes over 31 slots leave only 9 each, which is refused; 400 over 4 give the share of
    // 100 returned below.
    EXPECT_EQ(makebuf(31, 300, tiny, recs), -2);
    EXPECT_EQ(makebuf(0, 300, tiny, recs), -1);
    EXPECT_EQ(makebuf(4, 400, tiny, recs), 100);

    ASSERT_EQ(window(31), 0);
    EXPECT_EQ(s_pkt[0].bf_len, slotlen(31));
    // Slots lie end to end, so the last one must stop exactly where 31 slot lengths do.
    EXPECT_EQ(s_pkt[30].bf_adr + s_pkt[30].bf_len, bigsbuf + 31 * slotlen(31));
    EXPECT_LE(31 * slotlen(31), POOLSIZ);

    ASSERT_EQ(window(2), 0);
    EXPECT_EQ(getsbuf(10), 10);
    EXPECT_EQ(getsbuf(11), 11);
    EXPECT_EQ(getsbuf(12), -1) << "full pool";
    EXPECT_EQ(freesbuf(13), -1) << "nothing held for 13";
    EXPECT_EQ(sbufnum, 0);
    EXPECT_EQ(freesbuf(10), 1);
    EXPECT_EQ(sseqtbl[10], -1);
    // the count says free while every slot is in use: -3, then -1 at once
    sbufuse[sseqtbl[11] ^ 1] = 1;
    // With two slots, the index XOR 1 names the one that packet 10 gave up. The failed search also
    // sets the free count to 0, so the next call is turned away by the count alone.
    EXPECT_EQ(getsbuf(20), -3);
    EXPECT_EQ(sbufnum, 0);
    EXPECT_EQ(getsbuf(20), -1);

    // Building the pools anew also clears the slot marked by hand above.
    ASSERT_EQ(window(1), 0);
    pktnum = 63;
    EXPECT_EQ(nxtpkt(), 0);
    EXPECT_EQ(pktnum, 0);
    // pktnum moves on only when a slot was obtained, so a refused call can be repeated without
    // skipping a number.
    EXPECT_EQ(nxtpkt(), -1) << "one slot, still held";
    EXPECT_EQ(pktnum, 0);
}

}  // namespace
