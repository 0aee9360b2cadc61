// The extensions two Pellux programs agree on (protocol/EXTENSIONS.md):
// negotiation against peers with and without them and with broken blocks,
// then the engine against a scripted peer in both directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

#include "protocol/engine.h"
#include "protocol/packet.h"
#include "protocol/proto.h"
#include "protocol/settings.h"
#include "system/files.h"
#include "system/line.h"
#include "tests/harness/pty.h"
#include "tests/harness/run.h"
#include "tests/test_protocol_peer.h"
#include "window/window.h"

namespace plx {
extern int16 success;
}

using namespace plx;
using peer::Params;
using peer::Pkt;

namespace {

const CHAR *U(const std::string &s) { return reinterpret_cast<const CHAR *>(s.c_str()); }

// The extension block as the document describes it, written independently.
struct Ext {
    int bits = 1 | 2 | 8, win = 31, len = 9024;
    long buf = 31L * 9027;
    unsigned long long m0 = (1ULL << 33) - 1, m1 = (1ULL << 33) - 1;
    std::string str() const {
        std::string s = "PX";
        s += char(32 + bits);
        s += char(32 + win);
        s += char(32 + len / 95);
        s += char(32 + len % 95);
        s += char(32 + buf / 9025);
        s += char(32 + buf / 95 % 95);
        s += char(32 + buf % 95);
        for (int i = 0; i < 11; i++) {
            int v = 0;
            for (int j = 0; j < 6; j++) {
                const int b = 6 * i + j;
                if (b < 33 ? (m0 >> b) & 1 : (m1 >> (b - 33)) & 1) v |= 1 << j;
            }
            s += char(32 + v);
        }
        return s;
    }
};

unsigned crc32(const std::string &s) {
    unsigned c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

std::string random(size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (auto &c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

class ExtNegotiation : public ::testing::Test {
  protected:
    void SetUp() override {
        speed = -1;
        parity = 0;
        flow = 0;
        turn = 0;
        exbufr = excrcr = 1;
        exctlr = ux_all;
        ASSERT_EQ(tinit(), 0);
    }
    void TearDown() override {
        exbufr = excrcr = 1;
        exctlr = ux_all;
        exstrr = sx_auto;
        bctr = 1;
        tinit();
    }
    static std::string offer(const Ext &e) {
        Params p;
        p.caps = 2 | 8;
        return p.str() + e.str();
    }
};

TEST(CrcCheck, NineDigits) {
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);  // the independent one
    unsigned c = 0;
    for (char d : std::string("123456789")) c = plx::crc32(c, static_cast<CHAR>(d));
    EXPECT_EQ(c, 0xCBF43926u);
    const std::string s = "123456789";
    EXPECT_EQ(plx::crc32(0, reinterpret_cast<const CHAR *>(s.data()), s.size()), 0xCBF43926u);
}

// A peer that announces nothing, or a block with any field out of range,
// gets the protocol as it was: no extension in use and a reply of exactly
// the 13 specified fields.
TEST_F(ExtNegotiation, PeersWithoutAValidBlockGetNone) {
    Params plain;
    const std::string good = offer(Ext{});
    struct Case {
        const char *name;
        std::string s;
    } cases[] = {
        {"no block", plain.str()},
        {"extra fields of another kind", plain.str() + "1234567890abcdefghijk"},
        {"block cut short", good.substr(0, good.size() - 3)},
        {"wrong tag", plain.str() + "PY" + good.substr(15)},
        {"window 0", offer([] {
             Ext e;
             e.win = 0;
             return e;
         }())},
        {"window 40", offer([] {
             Ext e;
             e.win = 40;
             return e;
         }())},
        {"length 9", offer([] {
             Ext e;
             e.len = 9;
             return e;
         }())},
        {"length 9025", offer([] {
             Ext e;
             e.len = 9025;
             return e;
         }())},
        {"control byte in the mask",
         [&] {
             std::string s = good;
             s[25] = '\x05';
             return s;
         }()},
        {"byte above tilde",
         [&] {
             std::string s = good;
             s[17] = '\x87';
             return s;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(tinit(), 0);
        spar(U(c.s));
        EXPECT_EQ(exbufu + excrcu, 0);
        EXPECT_EQ(ctlraw0 | ctlraw1, 0u);
        EXPECT_EQ(bctr, 1);
        EXPECT_EQ(std::string(rpar()), plain.str());
    }
}

TEST_F(ExtNegotiation, BothSidesAgree) {
    Ext e;
    e.win = 8;
    e.len = 4000;
    spar(U(offer(e)));
    EXPECT_EQ(exbufu, 1);
    EXPECT_EQ(excrcu, 1);
    EXPECT_EQ(wslotsn, 8) << "the smaller window";
    EXPECT_EQ(spmax, 4000) << "the peer's length";
    EXPECT_EQ(spsiz, 1000) << "worked up to from 1000";
    EXPECT_EQ(bctr, 3) << "a long window is never checked by a 6-bit sum";
    // A reply carries the block, with the check type it changed to.
    const std::string r = rpar();
    EXPECT_EQ(r.size(), 33u);
    EXPECT_EQ(r[7], '3');
    EXPECT_EQ(r.substr(13, 2), "PX");

    // The buffer the peer announces bounds the packets of a whole window.
    ASSERT_EQ(tinit(), 0);
    e.buf = 8 * 503;
    spar(U(offer(e)));
    EXPECT_EQ(spmax, 500);

    // Each extension the peer leaves out, or this side turns off, is not used.
    ASSERT_EQ(tinit(), 0);
    e = Ext{};
    e.bits = 2;
    spar(U(offer(e)));
    EXPECT_EQ(exbufu, 0);
    EXPECT_EQ(excrcu, 0);
    EXPECT_NE(ctlraw0, 0u);
    EXPECT_EQ(wslotsn, 1);
    ASSERT_EQ(tinit(), 0);
    excrcr = 0;
    spar(U(offer(Ext{})));
    EXPECT_EQ(excrcu, 0);
    EXPECT_EQ(exbufu, 1);
}

// Never NUL, the mark or the end of line raw, whatever the peer accepts;
// nor XON and XOFF under that flow control; and SET narrows the rest.
TEST_F(ExtNegotiation, UnprefixedControls) {
    auto bit = [](unsigned long long m, int c) { return (m >> (c == 127 ? 32 : c)) & 1; };
    spar(U(offer(Ext{})));
    for (int c : {0, 1, 13}) EXPECT_FALSE(bit(ctlraw0, c)) << c;
    for (int c : {2, 10, 17, 19, 27, 127}) EXPECT_TRUE(bit(ctlraw0, c)) << c;
    EXPECT_TRUE(bit(ctlraw1, 0x1B)) << "0x9B";
    EXPECT_TRUE(bit(ctlraw1, 0x01)) << "0x81 is no mark without parity";

    ASSERT_EQ(tinit(), 0);
    flow = 1;
    spar(U(offer(Ext{})));
    EXPECT_FALSE(bit(ctlraw0, 17));
    EXPECT_FALSE(bit(ctlraw0, 19));
    flow = 0;

    ASSERT_EQ(tinit(), 0);
    exctlr = ux_cautious;
    spar(U(offer(Ext{})));
    for (int c : {17, 19, 27, 29, 127}) EXPECT_FALSE(bit(ctlraw0, c)) << c;
    EXPECT_TRUE(bit(ctlraw0, 2));
    EXPECT_EQ(ctlraw1, 0u);

    ASSERT_EQ(tinit(), 0);
    exctlr = ux_none;
    spar(U(offer(Ext{})));
    EXPECT_EQ(ctlraw0 | ctlraw1, 0u);

    // The peer's narrowing counts as much as ours.
    ASSERT_EQ(tinit(), 0);
    exctlr = ux_all;
    Ext e;
    e.m0 = 1ULL << 2;
    e.m1 = 0;
    spar(U(offer(e)));
    EXPECT_EQ(ctlraw0, 1ULL << 2);
    EXPECT_EQ(ctlraw1, 0u);
}

// Streaming is used with larger buffers and a window, when both offer it;
// a side offers it when set on, or by itself on a network or program line
// (here no line is open).
TEST_F(ExtNegotiation, Streaming) {
    struct Case {
        const char *name;
        int16 set, buf;
        int bits, win;
        bool offered, used;
    } cases[] = {
        {"on, and the peer offers it", sx_on, 1, 1 | 2 | 4 | 8, 31, true, true},
        {"on, the peer does not", sx_on, 1, 1 | 2 | 8, 31, true, false},
        {"auto on an unknown line", sx_auto, 1, 1 | 2 | 4 | 8, 31, false, false},
        {"off", sx_off, 1, 1 | 2 | 4 | 8, 31, false, false},
        {"a window of one", sx_on, 1, 1 | 2 | 4 | 8, 1, true, false},
        {"no larger buffers here", sx_on, 0, 1 | 2 | 4 | 8, 31, false, false},
        {"none at the peer", sx_on, 1, 2 | 4 | 8, 31, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        exstrr = c.set;
        exbufr = c.buf;
        ASSERT_EQ(tinit(), 0);
        const std::string mine = rpar();
        ASSERT_EQ(mine.substr(13, 2), "PX");
        EXPECT_EQ(((mine[15] - 32) & 4) != 0, c.offered);
        Ext e;
        e.bits = c.bits;
        e.win = c.win;
        spar(U(offer(e)));
        EXPECT_EQ(exstru, c.used ? 1 : 0);
    }
}

// --- The engine against a scripted peer ---

class ExtScripted : public ::testing::Test {
  protected:
    harness::PtyPair pty;
    peer::Line far{pty};
    plxtest::TempDir dir;

    void SetUp() override {
        PM_console();
        ASSERT_TRUE(pty.ok());
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        copystr(ttname, pty.slave_path());
        local = 1;
        speed = 115200;
        parity = 0;
        flow = 0;
        timef = 1;
        timint = 2;
        displa = 0;
        quiet = 1;
        binary = 1;
        warn = 0;
        success = 0;
    }
    void TearDown() override {
        ttclos();
        bctr = 1;
        exstrr = sx_auto;
    }

    // The engine on this thread, the script on another; Error packets end
    // an engine still waiting when the script is done, so nothing hangs.
    void run(CHAR start, const std::function<void()> &script) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            for (int i = 0; ttyfd < 0 && i < 500; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            script();
            for (int i = 0; !done && i < 300; i++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (i % 20 == 19)
                    for (int bc = 1; bc <= 3; bc++) far.send('E', 0, "script ended", bc);
            }
            if (!done) {
                std::fprintf(stderr, "the engine never returned\n");
                std::abort();
            }
        });
        sstate = start;
        proto();
        done = true;
        t.join();
    }

    // Receives one file from the engine, answering its S with reply.
    // Returns the packets after the S, in order; data decoded into body.
    std::vector<Pkt> receive(const std::string &reply, int bc, std::string &body) {
        std::vector<Pkt> seen;
        int expect = 0, cbc = 1;
        for (;;) {
            Pkt k = far.next(cbc, 8000);
            if (!k.type || k.type == 'E') break;
            if (k.seq != expect) continue;
            if (k.type != 'S') seen.push_back(k);
            if (k.type == 'D') body += peer::dec(k.data, false, true);
            far.send('Y', k.seq, k.type == 'S' ? reply : "", k.type == 'S' ? 1 : cbc);
            if (k.type == 'S') cbc = bc;
            expect = (expect + 1) % SEQMOD;
            if (k.type == 'B') break;
        }
        return seen;
    }

    // A Pellux receiver's answer to the S: long packets, capabilities caps,
    // and a block offering features bits, a window of win packets of len.
    static std::string extreply(int caps, int win, int len, int bits) {
        Params reply;
        reply.caps = caps;
        reply.window = win;
        reply.longlen = 9024;
        Ext e;
        e.bits = bits;
        e.win = win;
        e.len = len;
        return reply.str() + e.str();
    }
    // Larger buffers, 31 packets of 9024 bytes, unprefixed controls, CRC-32.
    static std::string bigreply() { return extreply(2 | 8, 31, 9024, 1 | 2 | 8); }
    // A streaming sender's S: every feature offered, a window of win
    // packets of up to len bytes, block check 3.
    static std::string streamer(int win, int len) {
        Params p;
        p.caps = 2 | 4 | 8;
        p.window = win;
        p.longlen = len;
        p.bct = '3';
        Ext e;
        e.bits = 1 | 2 | 4 | 8;
        e.win = win;
        e.len = len;
        return p.str() + e.str();
    }
    // body in pieces of n bytes, each encoded as a data field (8-bit, repeats).
    static std::vector<std::string> pieces(const std::string &body, size_t n) {
        std::vector<std::string> parts;
        for (size_t i = 0; i < body.size(); i += n)
            parts.push_back(peer::enc(body.substr(i, n), false, true));
        return parts;
    }
    // Sends a packet and takes the answer: true when it is its acknowledgement.
    bool xfer(char type, int seq, const std::string &d, int bc) {
        far.send(type, seq, d, bc);
        Pkt k = far.next(type == 'S' ? 1 : bc, 3000);
        return k.type == 'Y' && k.seq == seq;
    }
    void sendfile(const char *name) {
        static std::string keep;
        keep = name;
        static char *list[1];
        list[0] = keep.data();
        cmlist = list;
        nfils = 1;
        cmarg2 = "";
    }
};

// A receiver without extensions: the engine's data are prefixed as always
// and its Z carries nothing, although it offered the extensions in its S.
TEST_F(ExtScripted, SendingToAPeerWithout) {
    const std::string body = random(6000, 3);
    plxtest::write_file(dir.file("r.bin"), body);
    sendfile("r.bin");
    Params reply;
    std::string got;
    std::vector<Pkt> pk;
    run('s', [&] { pk = receive(reply.str(), 1, got); });
    EXPECT_EQ(got, body);
    int data = 0;
    for (const Pkt &k : pk) {
        if (k.type == 'D') data++;
        for (unsigned char c : k.data) {
            ASSERT_TRUE((c & 0x7F) >= 32 && (c & 0x7F) != 127) << "a raw control in " << k.type;
        }
        EXPECT_LE(k.raw.size(), 90u + 2);
        if (k.type == 'Z') {
            EXPECT_EQ(k.data, "");
        }
    }
    EXPECT_GT(data, 60);  // packets of 90, one at a time
    EXPECT_EQ(success, 1);
}

// A receiver with them: control bytes arrive raw (never NUL, mark or end
// of line), and the Z carries the CRC-32 of the data.
TEST_F(ExtScripted, SendingToAPeerWith) {
    std::string body;
    for (int i = 0; i < 40; i++)
        for (int c = 0; c < 256; c++) body += static_cast<char>(c);
    plxtest::write_file(dir.file("c.bin"), body);
    sendfile("c.bin");
    Params reply;
    reply.caps = 2 | 8;
    reply.longlen = 9024;
    Ext e;
    e.win = 1;  // the script acknowledges one at a time
    const std::string r = reply.str() + e.str();
    std::string got;
    std::vector<Pkt> pk;
    run('s', [&] { pk = receive(r, 3, got); });
    EXPECT_EQ(got, body);
    int raw = 0;
    char want[12];
    std::snprintf(want, sizeof want, "K%08X", crc32(body));
    bool z = false;
    for (const Pkt &k : pk) {
        if (k.type == 'D')
            for (unsigned char c : k.data) {
                EXPECT_TRUE(c != 0 && c != 1 && c != 13) << int(c);
                raw += (c & 0x7F) < 32 || (c & 0x7F) == 127;
            }
        if (k.type == 'Z') {
            EXPECT_EQ(k.data, want);
            z = true;
        }
    }
    EXPECT_TRUE(z);
    EXPECT_EQ(raw, 40 * 63);  // all 66 controls of each 256 but NUL, 1 and 13
    // and the 8-bit twins of the prefixes unquoted
    int quoted = 0;
    for (const Pkt &k : pk)
        if (k.type == 'D')
            for (size_t i = 0; i + 1 < k.data.size(); i++)
                quoted += k.data[i] == '#' && static_cast<unsigned char>(k.data[i + 1]) >= 0x80;
    EXPECT_EQ(quoted, 0);
    EXPECT_EQ(success, 1);
}

// The engine receiving: from a sender without extensions it answers with
// the 13 fields alone; from one with them it checks the CRC-32 of the Z
// and fails a file whose data do not match, keeping nothing.
TEST_F(ExtScripted, ReceivingChecksTheData) {
    const std::string body = random(3000, 9);
    char good[12], bad[12];
    std::snprintf(good, sizeof good, "K%08X", crc32(body));
    std::snprintf(bad, sizeof bad, "K%08X", crc32(body) ^ 0x10u);
    struct Case {
        const char *name;
        bool ext;
        const char *z;
        bool stored;
    } cases[] = {
        {"no extensions", false, "", true},
        {"check matches", true, good, true},
        {"check differs", true, bad, false},
        {"check missing", true, "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir.file("IN.BIN").c_str());
        std::remove(dir.file("in.bin").c_str());
        Params p;
        p.caps = 2 | 8;
        p.longlen = 1000;
        p.bct = '3';
        const std::string s = p.str() + (c.ext ? Ext{}.str() : "");
        std::string yparams;
        Pkt last;
        run('v', [&] {
            peer::Line &f = far;
            auto xfer = [&](char type, int seq, const std::string &d, int bc) {
                for (int t = 0; t < 5; t++) {
                    f.send(type, seq, d, bc);
                    Pkt k = f.next(type == 'S' ? 1 : bc, 3000);
                    if (k.type == 'Y' && k.seq == seq) {
                        if (type == 'S') yparams = k.data;
                        return true;
                    }
                    if (k.type == 'E') {
                        last = k;
                        return false;
                    }
                }
                return false;
            };
            if (!xfer('S', 0, s, 1)) return;
            if (!xfer('F', 1, "IN.BIN", 3)) return;
            const std::string d = peer::enc(body, false, true);
            int seq = 2;
            for (size_t i = 0; i < d.size(); seq++) {
                size_t n = std::min<size_t>(900, d.size() - i);
                while (n > 1 && d[i + n - 1] == '#') n--;  // never end on a prefix
                if (!xfer('D', seq, d.substr(i, n), 3)) return;
                i += n;
            }
            if (!xfer('Z', seq++, c.z, 3)) return;
            xfer('B', seq, "", 3);
        });
        if (c.ext) {
            EXPECT_EQ(yparams.substr(13, 2), "PX");
        } else {
            EXPECT_EQ(yparams.size(), 13u) << yparams;
        }
        const bool there = plxtest::file_exists(dir.file("in.bin"));
        EXPECT_EQ(there, c.stored);
        if (there) {
            EXPECT_EQ(plxtest::read_file(dir.file("in.bin")), body);
        }
        if (!c.stored) {
            EXPECT_EQ(last.type, 'E');
            EXPECT_NE(peer::dec(last.data).find("Data check failed"), std::string::npos);
        }
    }
}

// Sending with streaming to a peer that acknowledges every sixth data
// packet, and the last one once nothing more comes: each acknowledgement
// covers all before it, so nothing waits for the others or is sent again.
TEST_F(ExtScripted, StreamingSenderTakesCoveringAcknowledgements) {
    exstrr = sx_on;
    const std::string body = random(60000, 14);
    plxtest::write_file(dir.file("s.bin"), body);
    sendfile("s.bin");
    const std::string r = extreply(2 | 4 | 8, 8, 1200, 1 | 2 | 4 | 8);
    std::string got, sparams;
    int data = 0, acks = 0;
    run('s', [&] {
        int expect = 0, cbc = 1, untold = 0, last = -1;
        for (;;) {
            Pkt k = far.next(cbc, untold ? 300 : 8000);
            if (!k.type && untold) {
                far.send('Y', last, "", cbc);
                acks++;
                untold = 0;
                continue;
            }
            if (!k.type || k.type == 'E') break;
            if (k.seq != expect) {  // sent again: its acknowledgement again
                far.send('Y', k.seq, "", cbc);
                continue;
            }
            expect = (expect + 1) % SEQMOD;
            if (k.type == 'S') sparams = k.data;
            if (k.type == 'D') {
                got += peer::dec(k.data, false, true);
                data++;
                last = k.seq;
                if (++untold < 6) continue;
                untold = 0;
                acks++;
            }
            far.send('Y', k.seq, k.type == 'S' ? r : "", k.type == 'S' ? 1 : cbc);
            if (k.type == 'S') cbc = 3;
            if (k.type == 'B') break;
        }
    });
    ASSERT_GE(sparams.size(), 16u);
    EXPECT_EQ(sparams.substr(13, 2), "PX");
    EXPECT_TRUE((sparams[15] - 32) & 4) << "streaming offered";
    EXPECT_EQ(exstru, 1);
    EXPECT_EQ(got, body);
    EXPECT_EQ(success, 1);
    EXPECT_EQ(timeouts, 0);
    EXPECT_EQ(retrans, 0);
    EXPECT_GT(data, 40);
    EXPECT_LT(acks, data / 3);
}

// With larger buffers the A follows the F without waiting for the F's
// answer.  Here the F's answer is lost and the A's comes first: the F goes
// again at once and the A after a timeout, so that each answer reaches the
// step that reads it, and the file still goes whole.
TEST_F(ExtScripted, AttributesFollowTheHeaderAtOnce) {
    const std::string body = random(5000, 17);
    plxtest::write_file(dir.file("s.bin"), body);
    sendfile("s.bin");
    const std::string r = bigreply();
    std::string got, order;
    run('s', [&] {
        int cbc = 1, fseq = -1;
        for (;;) {
            Pkt k = far.next(cbc, cbc == 1 ? 20000 : 8000);  // a loaded machine starts slowly
            if (!k.type || k.type == 'E') break;
            order += k.type;
            if (k.type == 'F' && fseq < 0) {
                fseq = k.seq;
                continue;  // its answer "lost"
            }
            if (k.type == 'D') got += peer::dec(k.data, false, true);
            far.send('Y', k.seq, k.type == 'S' ? r : "", k.type == 'S' ? 1 : cbc);
            if (k.type == 'S') cbc = 3;
            if (k.type == 'B') break;
        }
    });
    EXPECT_EQ(exbufu, 1);
    EXPECT_EQ(order.substr(0, 5), "SFAFA") << order;
    EXPECT_EQ(got, body);
    EXPECT_EQ(success, 1);
}

// With larger buffers the Z follows the last data packet without waiting
// for the data's acknowledgements, and the B follows the Z: a peer that
// holds back every acknowledgement until both have come, and then loses
// the first data packet's, still gets the whole file and nothing twice,
// since a Pellux receiver acknowledges in order and the Z's answer covers
// all before it.
TEST_F(ExtScripted, EndOfFileGoesAheadOfTheDataAcknowledgements) {
    const std::string body = random(12000, 16);
    plxtest::write_file(dir.file("s.bin"), body);
    sendfile("s.bin");
    const std::string r = bigreply();
    std::string got, order;
    std::vector<int> held;
    int again = 0;
    run('s', [&] {
        int cbc = 1;
        for (;;) {
            Pkt k = far.next(cbc, cbc == 1 ? 20000 : 8000);  // a loaded machine starts slowly
            if (!k.type || k.type == 'E') break;
            if (k.type == 'D' || k.type == 'Z' || k.type == 'B') {
                if (std::find(held.begin(), held.end(), k.seq) != held.end()) {
                    again++;
                    far.send('Y', k.seq, "", cbc);
                    continue;
                }
                order += k.type;
                if (k.type == 'D') got += peer::dec(k.data, false, true);
                held.push_back(k.seq);
                if (k.type != 'B') continue;
                for (std::size_t i = 1; i < held.size(); i++) far.send('Y', held[i], "", cbc);
                break;
            }
            far.send('Y', k.seq, k.type == 'S' ? r : "", k.type == 'S' ? 1 : cbc);
            if (k.type == 'S') cbc = 3;
        }
    });
    EXPECT_EQ(exbufu, 1);
    EXPECT_EQ(got, body);
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order.substr(order.size() - 2), "ZB") << "Z and B sent before any answer: " << order;
    EXPECT_EQ(order.find_first_not_of('D'), order.size() - 2) << order;
    EXPECT_EQ(again, 0) << "the Z's acknowledgement covers the one held back";
    EXPECT_EQ(success, 1);
}

// Receiving with streaming: data that keep coming are acknowledged now and
// then, and a packet missing from the stream is asked for at once, taken
// when it comes, and the file is whole.
TEST_F(ExtScripted, StreamingReceiverAsksForAGap) {
    exstrr = sx_on;
    const std::string body = random(6000, 15);
    const std::vector<std::string> parts = pieces(body, 500);
    ASSERT_EQ(parts.size(), 12u);
    char z[12];
    std::snprintf(z, sizeof z, "K%08X", crc32(body));
    std::vector<Pkt> answers;
    bool ended = false;
    run('v', [&] {
        if (!xfer('S', 0, streamer(8, 2000), 1) || !xfer('F', 1, "ST.BIN", 3)) return;
        // data 2 to 13 in one piece, 6 left out
        std::string stream;
        for (int i = 0; i < 12; i++)
            if (i + 2 != 6) stream += peer::frame('D', i + 2, parts[i], 3);
        far.raw(stream);
        for (;;) {
            Pkt k = far.next(3, 3000);
            if (!k.type) return;
            answers.push_back(k);
            if (k.type == 'N' && k.seq == 6) far.send('D', 6, parts[4], 3);
            if (k.type == 'Y' && k.seq == 13) break;
        }
        ended = xfer('Z', 14, z, 3) && xfer('B', 15, "", 3);
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(exstru, 1);
    const auto nak =
        std::find_if(answers.begin(), answers.end(), [](const Pkt &k) { return k.type == 'N'; });
    ASSERT_NE(nak, answers.end());
    EXPECT_EQ(nak->seq, 6) << "the gap asked for";
    int early = 0;
    for (const Pkt &k : answers) early += k.type == 'Y' && k.seq < 6;
    EXPECT_LT(early, 4) << "each data packet acknowledged by itself";
    EXPECT_EQ(plxtest::read_file(dir.file("st.bin")), body);
    EXPECT_EQ(success, 1);
}

// Streaming on a line of known speed: a sender may have about a second of
// the line in flight, so the receiver answers at least every half of that
// even while more input waits (half a window would leave such a sender
// stopped until the receiver ran dry).
TEST_F(ExtScripted, StreamingReceiverAnswersWithinTheSendersReach) {
    exstrr = sx_on;
    speed = 921600;  // a second: ten packets of 9000 bytes, so five at most
    const std::string body = random(14 * 6800, 16);
    const std::vector<std::string> parts = pieces(body, 6800);
    for (const std::string &d : parts) {
        ASSERT_GT(d.size(), 8200u);
        ASSERT_LT(d.size(), 9000u);
    }
    char z[12];
    std::snprintf(z, sizeof z, "K%08X", crc32(body));
    std::vector<int> acked;
    bool ended = false;
    run('v', [&] {
        if (!xfer('S', 0, streamer(31, 9024), 1) || !xfer('F', 1, "SR.BIN", 3)) return;
        std::string stream;
        for (size_t i = 0; i < parts.size(); i++)
            stream += peer::frame('D', static_cast<int>(i) + 2, parts[i], 3);
        std::thread writer([&] { far.raw(stream); });
        for (;;) {
            Pkt k = far.next(3, 3000);
            if (k.type != 'Y') break;
            acked.push_back(k.seq);
            if (k.seq == 15) break;
        }
        writer.join();
        ended = xfer('Z', 16, z, 3) && xfer('B', 17, "", 3);
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(exstru, 1);
    ASSERT_FALSE(acked.empty());
    EXPECT_EQ(acked.back(), 15);
    int last = 1;
    for (int seq : acked) {
        EXPECT_LE(seq - last, 5) << "answered after packet " << last << " only at " << seq;
        last = seq;
    }
    EXPECT_EQ(plxtest::read_file(dir.file("sr.bin")), body);
}

// Larger buffers with a peer that has them: packets longer than the
// specified pool allows a window of 4, up to the peer's length and never
// past it, and from a peer the engine takes packets of up to 9024 bytes.
TEST_F(ExtScripted, LargerBuffersBothWays) {
    const std::string body = random(200000, 5);
    plxtest::write_file(dir.file("b.bin"), body);
    sendfile("b.bin");
    std::string got;
    std::vector<Pkt> pk;
    run('s', [&] { pk = receive(extreply(2 | 4 | 8, 4, 4000, Ext{}.bits), 3, got); });
    EXPECT_EQ(got, body);
    size_t longest = 0;
    for (const Pkt &k : pk)
        if (k.type == 'D') longest = std::max(longest, k.data.size());
    EXPECT_GT(longest, static_cast<size_t>(3008 / 4 - 3)) << "no longer than without the extension";
    EXPECT_LE(longest, 4000u - 3 - 6);

    // The other way: one data packet of nearly 9000 bytes.
    std::remove(dir.file("big.bin").c_str());
    const std::string big = random(7000, 6);  // about 8900 bytes encoded
    Params p;
    p.caps = 2 | 8;
    p.longlen = 9024;
    p.bct = '3';
    bool ok = false;
    run('v', [&] {
        auto xfer = [&](char type, int seq, const std::string &d, int bc) {
            for (int t = 0; t < 5; t++) {
                far.send(type, seq, d, bc);
                Pkt k = far.next(type == 'S' ? 1 : bc, 3000);
                if (k.type == 'Y' && k.seq == seq) return true;
                if (k.type == 'E') return false;
            }
            return false;
        };
        char z[12];
        std::snprintf(z, sizeof z, "K%08X", crc32(big));
        const std::string d = peer::enc(big, false, true);
        ok = xfer('S', 0, p.str() + Ext{}.str(), 1) && xfer('F', 1, "BIG.BIN", 3) &&
             d.size() <= 9024 - 3 - 6 && xfer('D', 2, d, 3) && xfer('Z', 3, z, 3) &&
             xfer('B', 4, "", 3);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(plxtest::read_file(dir.file("big.bin")), big);
}

}  // namespace
