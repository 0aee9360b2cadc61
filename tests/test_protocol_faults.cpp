// The engine against a scripted peer over a pty pair, with a packet lost,
// damaged or answered oddly at a chosen moment.  Each test is one case the
// engine must survive without failing the transfer or damaging the file.
// The peer's names and attributes, and what the receiver makes of them,
// are scripted here too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "protocol/engine.h"
#include "protocol/packet.h"
#include "protocol/proto.h"
#include "protocol/settings.h"
#include "system/files.h"
#include "system/line.h"
#include "tests/harness/pty.h"
#include "tests/harness/run.h"
#include "tests/test_protocol_peer.h"
#include "window/keyboard.h"
#include "window/window.h"

namespace plx {
extern int16 success;  // command/cmd.h, whose plx::harness() hides the harness namespace
}

using namespace plx;
using peer::Params;
using peer::Pkt;
using plx::harness::PtyPair;

namespace {

std::string pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) s += char((i * 7 + i / 251) & 0xFF);
    return s;
}

// A receiving peer: acknowledges in order, acknowledges repeats again, and
// lets a test hook take over any packet.
struct Receiver {
    enum Verdict { ack, ack_lost, ignored, handled };
    explicit Receiver(peer::Line &l) : far(l) {}
    peer::Line &far;
    Params reply;
    std::function<Verdict(const Pkt &)> hook;  // packets in sequence
    std::function<void(const Pkt &)> seen;     // every packet, first
    std::map<std::string, std::string> files;
    std::vector<Pkt> got;  // every packet, in arrival order
    std::string error;     // text of an E packet
    int bc = 1;
    int expect = 0;  // bottom of this receiver's window

    bool e8() const { return reply.ebq == '&'; }
    bool rp() const { return reply.rpt == '~'; }

    // Runs until B is acknowledged (true) or an E or silence (false).
    bool run(int timeout_ms = 40000) {
        std::string cur;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            Pkt k = far.next(bc, 8000);
            if (!k.type) return false;
            got.push_back(k);
            if (seen) seen(k);
            if (k.type == 'E') {
                error = k.data;
                return false;
            }
            if (k.type == 'N') continue;
            if (k.seq != expect) {
                // from the previous window: its acknowledgement was lost
                const int behind = (expect - k.seq + SEQMOD) % SEQMOD;
                if (behind >= 1 && behind <= MAXWS)
                    far.send('Y', k.seq, "", k.type == 'S' ? 1 : bc);
                continue;
            }
            const Verdict v = hook ? hook(k) : ack;
            if (v == ignored) continue;
            expect = (expect + 1) % SEQMOD;
            if (k.type == 'F') files[cur = peer::dec(k.data)] = "";
            if (k.type == 'D') files[cur] += peer::dec(k.data, e8(), rp());
            if (v == ack)
                far.send('Y', k.seq, k.type == 'S' ? reply.str() : "", k.type == 'S' ? 1 : bc);
            if (k.type == 'S') bc = reply.bct - '0';
            if (k.type == 'B') return true;
        }
        return false;
    }
};

// A sending peer, one packet at a time: resends on a NAK or silence.
struct Sender {
    explicit Sender(peer::Line &l) : far(l) {}
    peer::Line &far;
    int bc = 1;
    int seq = 0;
    Pkt last;  // the acknowledgement, or the Error packet that refused
    bool xfer(char type, const std::string &data, int tries = 6) {
        for (int t = 0; t < tries; t++) {
            far.send(type, seq, data, type == 'S' ? 1 : bc);
            for (;;) {
                Pkt k = far.next(type == 'S' ? 1 : bc, 3000);
                if (!k.type) break;
                if (k.type == 'E') {
                    last = k;
                    return false;
                }
                if (k.type == 'Y' && k.seq == seq) {
                    last = k;
                    seq = (seq + 1) % SEQMOD;
                    return true;
                }
                if (k.type == 'N') break;
            }
        }
        return false;
    }
};

class Scripted : public ::testing::Test {
  protected:
    PtyPair pty;
    peer::Line far{pty};
    plxtest::TempDir dir;

    void SetUp() override {
        PM_console();  // keys reach the engine as they do in the program
        ASSERT_TRUE(pty.ok());
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        copystr(ttname, pty.slave_path());
        local = 1;
        speed = 115200;
        parity = 0;
        timef = 1;
        timint = 2;
        displa = 0;
        quiet = 1;
        binary = 1;
        warn = 0;
        success = 0;
    }
    void TearDown() override { ttclos(); }

    // Runs one transaction: the engine on this thread, the peer's script on
    // another.  Should the script end with the engine still waiting, Error
    // packets end the transaction so that no test can hang.
    void run(CHAR start, const std::function<void()> &script) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            // Opening and conditioning the line flushes what is waiting on
            // it, so the script starts once that is done (the engine then
            // pauses a second before its first read).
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
                // An engine that no longer reads the line cannot be ended
                // from it: fail now rather than hang.
                std::fprintf(stderr, "the engine never returned\n");
                std::abort();
            }
        });
        sstate = start;
        proto();
        done = true;
        t.join();
    }

    // Ends a server: only FINISH does, and an Error packet first ends a
    // transaction it may still be stuck in.  True when it was acknowledged.
    bool finish() {
        for (int i = 0; i < 4; i++) {
            far.send('E', 0, "script ended");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            far.send('G', 0, "F");
            for (Pkt k; (k = far.next(1, 2000)).type;)
                if (k.type == 'Y') return true;
        }
        return false;
    }

    void send_files(std::initializer_list<const char *> names) {
        static std::vector<std::string> keep;
        keep.assign(names.begin(), names.end());
        static std::vector<char *> list;
        list.clear();
        for (auto &s : keep) list.push_back(s.data());
        cmlist = list.data();
        nfils = static_cast<int16>(list.size());
        cmarg2 = "";
    }
};

// An acknowledgement lost at the bottom of the window: later ones free their
// packets, but the window must not slide past the lost one.
TEST_F(Scripted, LostAckAtWindowBottom) {
    const std::string body = pattern(4000);
    plxtest::write_file(dir.file("w.bin"), body);
    send_files({"w.bin"});
    wslotsr = 4;
    swcapr = 1;
    Receiver r(far);
    r.reply.window = 4;
    r.reply.caps = 4;
    bool lost = false;
    int beyond = 0;
    r.seen = [&](const Pkt &k) {
        const int ahead = (k.seq - r.expect + SEQMOD) % SEQMOD;
        if (k.type == 'D' && ahead >= 4 && ahead < 32) beyond++;
    };
    r.hook = [&](const Pkt &k) {
        if (k.type == 'D' && !lost) {
            lost = true;
            return Receiver::ack_lost;
        }
        return Receiver::ack;
    };
    bool ok = false;
    run('s', [&] { ok = r.run(); });
    EXPECT_TRUE(ok) << r.error;
    EXPECT_EQ(beyond, 0) << "packets sent beyond the receiver's window";
    EXPECT_EQ(r.files["W.BIN"], body);
    EXPECT_EQ(success, 1);
    wslotsr = 1;
    swcapr = 0;
}

// A receiver's timeout NAKs every number of its window, also numbers the
// sender never used.
TEST_F(Scripted, TimeoutNaksBeyondLastPacket) {
    const std::string body = pattern(40);
    plxtest::write_file(dir.file("n.bin"), body);
    send_files({"n.bin"});
    wslotsr = 4;
    swcapr = 1;
    Receiver r(far);
    r.reply.window = 4;
    r.reply.caps = 4;
    bool naked = false;
    r.hook = [&](const Pkt &k) {
        if (k.type == 'D' && !naked) {
            // a timeout at the receiver before anything was taken: NAK the window
            naked = true;
            for (int i = 0; i < 4; i++) far.send('N', (k.seq + i) % SEQMOD, "");
            return Receiver::ignored;
        }
        return Receiver::ack;
    };
    bool ok = false;
    run('s', [&] { ok = r.run(); });
    EXPECT_TRUE(ok) << r.error;
    EXPECT_EQ(r.files["N.BIN"], body);
    wslotsr = 1;
    swcapr = 0;
}

// Acknowledgements out of order leave holes: the window still ends
// wslots packets above its bottom, the oldest unacknowledged packet.
TEST_F(Scripted, OutOfOrderAcksStayInWindow) {
    const std::string body = pattern(6000);
    plxtest::write_file(dir.file("o.bin"), body);
    send_files({"o.bin"});
    wslotsr = 4;
    swcapr = 1;
    Receiver r(far);
    r.reply.window = 4;
    r.reply.caps = 4;
    std::vector<int> held;  // received, acknowledgement not sent yet
    int dn = 0, beyond = 0;
    auto release = [&] {
        for (int h : held) far.send('Y', h, "");
        held.clear();
    };
    r.seen = [&](const Pkt &k) {
        if (k.type != 'D' || held.empty()) return;
        if (std::find(held.begin(), held.end(), k.seq) != held.end()) {
            release();  // a repeat after the sender's timeout
            return;
        }
        const int ahead = (k.seq - held.front() + SEQMOD) % SEQMOD;
        if (ahead >= 4 && ahead < 32) beyond++;
    };
    r.hook = [&](const Pkt &k) {
        if (k.type != 'D') return Receiver::ack;
        dn++;
        if (dn <= 4) {
            held.push_back(k.seq);
            if (dn == 4) {
                // the third and then the first: the second stays the bottom
                far.send('Y', held[2], "");
                far.send('Y', held[0], "");
                held = {held[1], held[3]};
            }
            return Receiver::handled;
        }
        if (dn == 6) release();
        return Receiver::ack;
    };
    bool ok = false;
    run('s', [&] { ok = r.run(); });
    EXPECT_TRUE(ok) << r.error;
    EXPECT_EQ(beyond, 0) << "packets sent beyond the window";
    EXPECT_EQ(r.files["O.BIN"], body);
    wslotsr = 1;
    swcapr = 0;
}

// Lost acknowledgements put the receiver's window ahead of the sender's; its
// timeout NAKs then name numbers beyond the sender's window.
TEST_F(Scripted, NaksAheadOfSenderWindow) {
    const std::string body = pattern(6000);
    plxtest::write_file(dir.file("a.bin"), body);
    send_files({"a.bin"});
    wslotsr = 4;
    swcapr = 1;
    Receiver r(far);
    r.reply.window = 4;
    r.reply.caps = 4;
    int dn = 0;
    r.hook = [&](const Pkt &k) {
        if (k.type != 'D') return Receiver::ack;
        dn++;
        if (dn == 3 || dn == 4) return Receiver::ack_lost;
        if (dn == 5) {
            for (int i : {0, 2, 3}) far.send('N', (k.seq + i) % SEQMOD, "");
            return Receiver::ignored;
        }
        return Receiver::ack;
    };
    bool ok = false;
    run('s', [&] { ok = r.run(); });
    EXPECT_TRUE(ok) << r.error;
    EXPECT_EQ(r.files["A.BIN"], body);
    wslotsr = 1;
    swcapr = 0;
}

// A lost acknowledgement at the bottom of the window shows as a later one
// arriving first: the bottom packet goes again at once, and only once, not
// after the sender's timeout.
TEST_F(Scripted, LostAckResentWithoutTimeout) {
    const std::string body = pattern(1500);
    plxtest::write_file(dir.file("q.bin"), body);
    send_files({"q.bin"});
    wslotsr = 4;
    swcapr = 1;
    timint = 10;
    Receiver r(far);
    r.reply.window = 4;
    r.reply.caps = 4;
    int lostseq = -1, repeats = 0;
    std::chrono::steady_clock::time_point lostat, againat;
    r.seen = [&](const Pkt &k) {
        if (k.type == 'D' && k.seq == lostseq && r.expect != lostseq) {
            if (repeats++ == 0) againat = std::chrono::steady_clock::now();
        }
    };
    r.hook = [&](const Pkt &k) {
        if (k.type == 'D' && lostseq < 0) {
            lostseq = k.seq;
            lostat = std::chrono::steady_clock::now();
            return Receiver::ack_lost;
        }
        return Receiver::ack;
    };
    bool ok = false;
    run('s', [&] { ok = r.run(); });
    EXPECT_TRUE(ok) << r.error;
    EXPECT_EQ(r.files["Q.BIN"], body);
    EXPECT_EQ(repeats, 1);
    EXPECT_LT(againat - lostat, std::chrono::seconds(5)) << "waited for the 10 s timeout";
    EXPECT_EQ(timeouts, 0);
    wslotsr = 1;
    swcapr = 0;
}

// A packet that arrives with the one before it missing (its end of line
// lost) has the receiver NAK the missing one at once; the next packet
// behind it asks for nothing more.
TEST_F(Scripted, GapNakedOnArrival) {
    wslotsr = 4;
    swcapr = 1;
    timint = 10;
    Sender s(far);
    bool ok = false;
    std::vector<Pkt> after3, after4;
    run('v', [&] {
        Params p;
        p.window = 4;
        p.caps = 4;
        if (!s.xfer('S', p.str()) || !s.xfer('F', "GAP")) return;
        const int d = s.seq;  // this one goes missing for a while
        far.send('D', (d + 1) % SEQMOD, "bbb");
        for (Pkt k; (k = far.next(1, 4000)).type;) {
            after3.push_back(k);
            if (k.type == 'N') break;
        }
        far.send('D', (d + 2) % SEQMOD, "ccc");
        for (Pkt k; (k = far.next(1, 1000)).type;) after4.push_back(k);
        far.send('D', d, "aaa");
        for (int want = d; want != (d + 3) % SEQMOD;) {
            Pkt k = far.next(1, 4000);
            if (!k.type) return;
            if (k.type == 'Y' && k.seq == want) want = (want + 1) % SEQMOD;
        }
        s.seq = (d + 3) % SEQMOD;
        ok = s.xfer('Z', "") && s.xfer('B', "");
    });
    EXPECT_TRUE(ok);
    ASSERT_FALSE(after3.empty()) << "nothing asked for the missing packet";
    EXPECT_EQ(after3.back().type, 'N');
    EXPECT_EQ(after3.size(), 1u);
    EXPECT_TRUE(after4.empty()) << "asked again: " << after4.front().type << after4.front().seq;
    EXPECT_EQ(plxtest::read_file(dir.file("gap")), "aaabbbccc");
    EXPECT_EQ(timeouts, 0);
    wslotsr = 1;
    swcapr = 0;
}

// NAKs for the sender's own packets are errors too: its packets get
// shorter, and the file still arrives whole.
TEST_F(Scripted, NaksShortenPackets) {
    const std::string body = pattern(40000);
    plxtest::write_file(dir.file("s.bin"), body);
    send_files({"s.bin"});
    Receiver r(far);
    r.reply.caps = 2;
    r.reply.longlen = 1000;
    int dn = 0;
    r.hook = [&](const Pkt &k) {
        if (k.type == 'D' && ++dn % 3 == 0) {
            far.send('N', k.seq, "");
            return Receiver::ignored;
        }
        return Receiver::ack;
    };
    bool ok = false;
    run('s', [&] { ok = r.run(60000); });
    EXPECT_TRUE(ok) << r.error;
    EXPECT_EQ(r.files["S.BIN"], body);
    std::vector<size_t> len;
    for (const Pkt &k : r.got)
        if (k.type == 'D') len.push_back(k.raw.size());
    ASSERT_GT(len.size(), 20u);
    EXPECT_GT(len.front(), 900u);
    // the one before the last, which is as long as what was left of the file
    EXPECT_LT(len[len.size() - 2], len.front() / 2) << "packets kept their length under NAKs";
}

// With windows and long packets every packet sent fits a receiving slot of
// the 3008 / n share, which reads at most share - 1 bytes.
TEST_F(Scripted, WindowPacketsFitReceiverSlots) {
    const std::string body = pattern(20000);
    plxtest::write_file(dir.file("big"), body);
    send_files({"big"});
    wslotsr = 8;
    swcapr = 1;
    Receiver r(far);
    r.reply.window = 8;
    r.reply.caps = 2 | 4;
    r.reply.longlen = 2048;
    bool ok = false;
    run('s', [&] { ok = r.run(60000); });
    EXPECT_TRUE(ok) << r.error;
    EXPECT_EQ(r.files["BIG"], body);
    size_t longest = 0;
    for (const Pkt &k : r.got)
        if (k.type == 'D') longest = std::max(longest, k.raw.size());
    EXPECT_GT(longest, 300u);
    EXPECT_LE(longest, 3008u / 8 - 1) << "a packet longer than the receiver's slot read";
    wslotsr = 1;
    swcapr = 0;
}

// A peer that sizes its packets to the whole slot share (3008 / n - 1).
TEST_F(Scripted, ReceivesFullShareSizedPackets) {
    wslotsr = 8;
    swcapr = 1;
    urpsiz = 2000;
    rpsiz = 94;
    std::string body;
    for (int i = 0; i < 5000; i++) body += char('a' + i % 26);
    Sender s(far);
    bool ok = false;
    run('v', [&] {
        Params p;
        p.window = 8;
        p.caps = 2 | 4;
        p.longlen = 2000;
        if (!s.xfer('S', p.str())) return;
        if (!s.xfer('F', "FULL")) return;
        const size_t per = (3008 / 8 - 1) - 1 - 6;  // data of a 375-byte packet
        for (size_t i = 0; i < body.size(); i += per) {
            std::string d = peer::enc(body.substr(i, per), false, true);
            if (!s.xfer('D', d)) return;
        }
        if (!s.xfer('Z', "")) return;
        ok = s.xfer('B', "");
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(plxtest::read_file(dir.file("full")), body);
    wslotsr = 1;
    swcapr = 0;
    urpsiz = rpsiz = 90;
}

// Without windows a NAK for the next packet acknowledges the current one.
TEST_F(Scripted, NakForNextPacketActsAsAck) {
    const std::string body = pattern(600);
    plxtest::write_file(dir.file("k.bin"), body);
    send_files({"k.bin"});
    Receiver r(far);
    r.reply.caps = 0;
    r.hook = [&](const Pkt &k) {
        if (k.type == 'D' || k.type == 'F') {
            far.send('N', (k.seq + 1) % SEQMOD, "");
            return Receiver::handled;
        }
        return Receiver::ack;
    };
    bool ok = false;
    run('s', [&] { ok = r.run(); });
    EXPECT_TRUE(ok) << r.error;
    EXPECT_EQ(r.files["K.BIN"], body);
    EXPECT_EQ(success, 1);
}

// A file that arrives as F, (A,) Z is created, empty.
TEST_F(Scripted, EmptyFilesAreCreated) {
    Sender s(far);
    bool ok = false;
    run('v', [&] {
        Params p;
        p.caps = 8;
        ok = s.xfer('S', p.str()) && s.xfer('F', "EMPTY1") && s.xfer('A', "1!0") &&
             s.xfer('Z', "") && s.xfer('F', "EMPTY2") && s.xfer('Z', "") && s.xfer('F', "GONE") &&
             s.xfer('Z', "D") && s.xfer('B', "");
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(plxtest::file_exists(dir.file("empty1")));
    EXPECT_TRUE(plxtest::file_exists(dir.file("empty2")));
    EXPECT_EQ(plxtest::read_file(dir.file("empty1")), "");
    EXPECT_FALSE(plxtest::file_exists(dir.file("gone"))) << "a discarded file is not created";
}

// A tag, its length and its value, as an attribute packet carries them.
std::string attr(char tag, const std::string &v) {
    return std::string{tag, char(32 + v.size())} + v;
}

// What the attributes ask of a file that arrived: its date is set, a print
// disposition hands it to lp and deletes it, and a mail disposition that
// cannot be delivered keeps it and says why on the display.
TEST_F(Scripted, DateAndDispositionOfReceivedFiles) {
    const std::string bin = dir.file(".bin");
    ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
    const std::string rec = dir.file(".lp");
    plxtest::write_file(bin + "/lp",
                        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + rec +
                            "'\nfor a in \"$@\"; do last=$a; done\n/bin/cat -- \"$last\" >> '" +
                            rec + "'\n");
    ASSERT_EQ(::chmod((bin + "/lp").c_str(), 0700), 0);
    const char *oldpath = std::getenv("PATH");
    const std::string saved = oldpath ? oldpath : "";
    ::setenv("PATH", bin.c_str(), 1);  // lp, but no sendmail
    const char *mailpath = zmailpath;
    zmailpath = "";

    Sender s(far);
    bool ok = false;
    run('v', [&] {
        Params p;
        p.caps = 8;
        ok = s.xfer('S', p.str()) && s.xfer('F', "dated.bin") &&
             s.xfer('A', attr('#', "20230415 13:45:30") + attr('1', "4")) && s.xfer('D', "when") &&
             s.xfer('Z', "") && s.xfer('F', "printme.txt") && s.xfer('A', attr('+', "P-dlaser")) &&
             s.xfer('D', "paper") && s.xfer('Z', "") && s.xfer('F', "mailme.txt") &&
             s.xfer('A', attr('+', "Msomeone@example.org")) && s.xfer('D', "letter") &&
             s.xfer('Z', "") && s.xfer('B', "");
    });
    ::setenv("PATH", saved.c_str(), 1);
    zmailpath = mailpath;
    EXPECT_TRUE(ok);
    EXPECT_EQ(success, 1);

    struct tm tm {};
    tm.tm_year = 123;
    tm.tm_mon = 3;
    tm.tm_mday = 15;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 30;
    tm.tm_isdst = -1;
    struct stat st;
    ASSERT_EQ(::stat(dir.file("dated.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, ::mktime(&tm));
    EXPECT_EQ(plxtest::read_file(dir.file("dated.bin")), "when");

    EXPECT_EQ(plxtest::read_file(rec), "-c\n-dlaser\nprintme.txt\npaper");
    EXPECT_FALSE(plxtest::file_exists(dir.file("printme.txt"))) << "a printed file stays";

    EXPECT_EQ(plxtest::read_file(dir.file("mailme.txt")), "letter");
    std::string shown;
    for (int i = 0; i < usVideoLength; i += 2) shown.push_back(static_cast<char>(ulVideoBuffer[i]));
    EXPECT_NE(shown.find("mailme.txt not mailed, kept: sendmail not found"), std::string::npos)
        << shown;
}

// Names from a peer: converted, one without lower-case letters comes from a
// case-insensitive system and is stored in lower case, a mixed one as it
// is; literal, every name is stored as it came.  The acknowledgement of the
// header tells the peer the name stored.
TEST_F(Scripted, UpperCaseNamesFromAPeer) {
    const struct {
        const char *sent, *converted, *literal;
    } names[] = {{"UPPER.TXT", "upper.txt", "UPPER.TXT"},
                 {"MY-FILE_2.TAR.GZ", "my-file_2.tar.gz", "MY-FILE_2.TAR.GZ"},
                 {"Mixed.Txt", "Mixed.Txt", "Mixed.Txt"},
                 {"README", "readme", "README"}};
    for (const int conv : {1, 0}) {
        SCOPED_TRACE(conv ? "converted" : "literal");
        fncnv = static_cast<int16>(conv);
        Sender s(far);
        std::vector<std::string> acks;
        bool ok = false;
        run('v', [&] {
            ok = s.xfer('S', Params{}.str());
            for (const auto &n : names) {
                ok = ok && s.xfer('F', n.sent);
                acks.push_back(peer::dec(s.last.data));
                ok = ok && s.xfer('D', n.sent) && s.xfer('Z', "");
            }
            ok = ok && s.xfer('B', "");
        });
        EXPECT_TRUE(ok);
        for (std::size_t i = 0; i < std::size(names); i++) {
            const std::string want = conv ? names[i].converted : names[i].literal;
            EXPECT_EQ(plxtest::read_file(dir.file(want)), names[i].sent) << want;
            EXPECT_EQ(i < acks.size() ? acks[i] : "", want);
            std::filesystem::remove(dir.file(want));
        }
        ttclos();  // so that the next script waits for the line to open again
    }
    fncnv = 1;
}

// The acknowledgement of S lost: the repeated S (type-1 check) gets the same
// parameters again, and both sides then use the agreed check type.
TEST_F(Scripted, RepeatedSendInitGetsSameAnswer) {
    Sender s(far);
    std::string first, second;
    bool ok = false;
    run('v', [&] {
        Params p;
        p.bct = '3';
        far.send('S', 0, p.str(), 1);
        Pkt y1 = far.next(1, 5000);
        first = y1.raw;
        far.send('S', 0, p.str(), 1);  // as if y1 had been lost
        Pkt y2 = far.next(1, 5000);
        second = y2.raw;
        s.seq = 1;
        s.bc = 3;
        ok =
            s.xfer('F', "CRC") && s.xfer('D', "crc data#M#J") && s.xfer('Z', "") && s.xfer('B', "");
    });
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(second, first);
    EXPECT_EQ(first[3], 'Y');
    EXPECT_TRUE(ok);
    EXPECT_EQ(plxtest::read_file(dir.file("crc")), "crc data\r\n");
}

// The receiver's answer to S lost, then its NAK for packet 1: the sender
// must ask again with S, not take the NAK for an answer without parameters.
TEST_F(Scripted, NakAfterLostSendInitAckRepeatsS) {
    const std::string body = pattern(300);
    plxtest::write_file(dir.file("s.bin"), body);
    send_files({"s.bin"});
    Receiver r(far);
    r.reply.bct = '2';
    r.reply.caps = 0;
    std::string s1, after;
    r.hook = [&](const Pkt &k) {
        if (k.type == 'S' && s1.empty()) {
            s1 = k.raw;
            far.send('N', 1, "");
            return Receiver::ignored;
        }
        if (after.empty()) after = k.raw;
        return Receiver::ack;
    };
    bool ok = false;
    run('s', [&] { ok = r.run(); });
    EXPECT_EQ(after, s1) << "the next packet after the NAK is S again";
    EXPECT_TRUE(ok) << r.error;
    EXPECT_EQ(r.files["S.BIN"], body);
}

// A client whose command is lost sends it again instead of a NAK.
TEST_F(Scripted, ClientResendsLostCommand) {
    static char gcmd[] = "C$/tmp";
    cmarg = gcmd;
    std::vector<Pkt> seen;
    run('g', [&] {
        Pkt i = far.next(1, 5000);
        seen.push_back(i);
        if (i.type != 'I') return;
        far.send('Y', 0, Params{}.str(), 1);
        Pkt g1 = far.next(1, 5000);  // lost
        seen.push_back(g1);
        Pkt g2 = far.next(1, 6000);
        seen.push_back(g2);
        far.send('Y', 0, "done", 1);
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].type, 'G');
    EXPECT_EQ(seen[2].type, 'G') << "a timeout resends the command";
    EXPECT_EQ(seen[2].raw, seen[1].raw);
    cmarg = "";
}

// An idle server treats a NAK as nothing to do and serves what follows.
TEST_F(Scripted, IdleServerIgnoresNak) {
    std::vector<Pkt> seen;
    run('x', [&] {
        far.send('N', 0, "");
        Pkt none = far.next(1, 2500);
        seen.push_back(none);
        far.send('I', 0, Params{}.str(), 1);
        seen.push_back(far.next(1, 5000));
        far.send('G', 0, "F", 1);
        seen.push_back(far.next(1, 5000));
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].type, 0) << "answered a NAK with: " << seen[0].data;
    EXPECT_EQ(seen[1].type, 'Y');
    EXPECT_EQ(seen[2].type, 'Y') << "FINISH acknowledged";
}

// On a 7-bit line without eighth-bit prefixing a file with 8-bit bytes is
// refused out loud, not sent with its top bits stripped.
TEST_F(Scripted, EighthBitFileRefusedOnSevenBitLine) {
    plxtest::write_file(dir.file("8.bin"), "abc\xE9"
                                           "def");
    send_files({"8.bin"});
    parity = 'e';
    far.strip = true;
    Receiver r(far);
    r.reply.ebq = 'N';
    r.reply.caps = 0;
    bool ok = true;
    run('s', [&] { ok = r.run(); });
    EXPECT_FALSE(ok);
    EXPECT_NE(r.error.find("8-bit data"), std::string::npos) << r.error;
    for (const Pkt &k : r.got) EXPECT_NE(k.type, 'D') << "damaged data went out";
    EXPECT_EQ(success, 0);
    parity = 0;
}

// The cancel keys from the keyboard buffer: Ctrl-F ends the file with a
// discard request and the batch goes on; Ctrl-B ends the batch.
TEST_F(Scripted, CancelFileAndBatchFromKeyboard) {
    const std::string body = pattern(30000);
    for (const char *n : {"a1", "a2", "a3"}) plxtest::write_file(dir.file(n), body);
    send_files({"a1", "a2", "a3"});
    quiet = 0;
    Receiver r(far);
    r.reply.caps = 0;
    int dcount = 0;
    std::vector<std::string> zs;
    r.hook = [&](const Pkt &k) {
        if (k.type == 'F') dcount = 0;
        if (k.type == 'D' && ++dcount == 5) buff_insert(r.files.size() == 1 ? 6 : 2);
        if (k.type == 'Z') zs.push_back(k.data);
        return Receiver::ack;
    };
    bool ok = false;
    run('s', [&] { ok = r.run(); });
    EXPECT_TRUE(ok) << r.error;
    ASSERT_EQ(zs.size(), 2u);
    EXPECT_EQ(zs[0], "D");
    EXPECT_EQ(zs[1], "D");
    EXPECT_EQ(r.files.size(), 2u) << "the third file is never announced";
    EXPECT_LT(r.files["A1"].size(), body.size());
}

// Receiving, Ctrl-F makes the acknowledgements ask the sender to stop.
TEST_F(Scripted, CancelWhileReceiving) {
    quiet = 0;
    Sender s(far);
    std::string asked;
    run('v', [&] {
        if (!s.xfer('S', Params{}.str()) || !s.xfer('F', "PART")) return;
        for (int i = 0; i < 20 && asked.empty(); i++) {
            if (i == 3) buff_insert(6);
            if (!s.xfer('D', "0123456789")) return;
            asked = s.last.data;
        }
        s.xfer('Z', "D");
        s.xfer('B', "");
    });
    EXPECT_EQ(asked, "X");
    EXPECT_FALSE(plxtest::file_exists(dir.file("PART"))) << "a cancelled file is discarded";
}

// A sender that dies in the middle of a file leaves the receiver timing out:
// it gives up at the retry limit, or at once when the user cancels, and the
// partial file goes.
TEST_F(Scripted, SilentSenderEndsTheReceive) {
    const struct {
        const char *name;
        int key;  // typed once the sender has gone quiet; 0 none
        const char *error;
        int naks;  // after the silence, -1 not counted
    } cases[] = {{"retry limit", 0, "Too many retries.", 4},
                 {"Ctrl-F", 6, "Transfer cancelled", -1},
                 {"Ctrl-B", 2, "Transfer cancelled", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        maxtry = c.key ? 50 : 3;
        timint = 1;
        quiet = 0;  // the cancel keys are read with the display on
        Sender s(far);
        Pkt last;
        int naks = 0;
        std::chrono::steady_clock::duration took{};
        run('v', [&] {
            if (!s.xfer('S', Params{}.str()) || !s.xfer('F', "PART")) return;
            for (int i = 0; i < 3; i++)
                if (!s.xfer('D', std::string(80, 'a' + i))) return;
            const auto quietfrom = std::chrono::steady_clock::now();
            if (c.key) buff_insert(c.key);
            const auto end = quietfrom + std::chrono::seconds(20);
            while ((last = far.next(1, 5000)).type == 'N' && std::chrono::steady_clock::now() < end)
                naks++;
            took = std::chrono::steady_clock::now() - quietfrom;
        });
        EXPECT_EQ(last.type, 'E');
        EXPECT_EQ(peer::dec(last.data), c.error);
        if (c.naks >= 0) {
            EXPECT_EQ(naks, c.naks);
        }
        // one second per timeout: the limit's NAKs, or two after the key
        EXPECT_LT(took, std::chrono::seconds(c.key ? 5 : 9));
        EXPECT_EQ(success, 0);
        EXPECT_FALSE(plxtest::file_exists(dir.file("part"))) << "the partial file stayed";
        ttclos();
    }
    maxtry = 10;
}

// Waiting for a transaction to start has no retry limit: a RECEIVE waits
// for its sender, an idle server for its client, however long they take.
TEST_F(Scripted, WaitForAStartOutlastsTheRetryLimit) {
    maxtry = 1;
    timint = 1;
    for (const CHAR start : {'v', 'x'}) {
        SCOPED_TRACE(start);
        if (start == 'x') srvtim = 1;
        Sender s(far);
        int naks = 0;
        bool ok = false;
        run(start, [&] {
            for (Pkt k; (k = far.next(1, 5000)).type == 'N' && naks < 5;) naks++;
            if (start == 'x')
                ok = s.xfer('I', Params{}.str()) && (s.seq = 0, s.xfer('G', "F"));
            else
                ok = s.xfer('S', Params{}.str()) && s.xfer('F', "LATE") && s.xfer('D', "late") &&
                     s.xfer('Z', "") && s.xfer('B', "");
        });
        EXPECT_EQ(naks, 5);
        EXPECT_TRUE(ok);
        ttclos();
    }
    EXPECT_EQ(plxtest::read_file(dir.file("late")), "late");
    maxtry = 10;
    srvtim = 30;
}

// A packet with a valid check but a type no packet has is damaged: NAKed,
// never handed to the state machine, where a NUL stalled the engine and a
// start request's letter would start a transaction.
TEST_F(Scripted, PacketsOfNoTypeAreDamaged) {
    Sender s(far);
    std::vector<std::string> answers;
    bool ok = false;
    run('v', [&] {
        if (!s.xfer('S', Params{}.str())) return;
        far.raw(std::string("\x01\x23\x21\x00\x25\x0d", 6));  // NUL type, sequence 1
        for (const char t : {'\0', 's', 'x', 'T', 'Q', '\x7f', '~', '\xc6'}) {
            if (t) far.send(t, 1, "");
            const Pkt k = far.next(1, 4000);
            answers.push_back(std::string{k.type} + std::to_string(k.seq));
        }
        ok = s.xfer('F', "TYPES") && s.xfer('D', "typed") && s.xfer('Z', "") && s.xfer('B', "");
    });
    EXPECT_EQ(answers, std::vector<std::string>(8, "N1"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(plxtest::read_file(dir.file("types")), "typed");
}

// A disk image past 4 GB is announced with its whole size, in bytes and in K.
TEST_F(Scripted, SizeOfAFilePastFourGigabytesAnnounced) {
    plxtest::write_file(dir.file("disk.img"), "");
    std::filesystem::resize_file(dir.file("disk.img"), 5368709121);  // sparse
    send_files({"disk.img"});
    Receiver r(far);
    r.reply.caps = 8;
    std::string attrs;
    r.hook = [&](const Pkt &k) {
        if (k.type != 'A') return Receiver::ack;
        attrs = k.data;
        far.send('Y', k.seq, "N1");  // refused: nobody sends 5 GB in a test
        return Receiver::handled;
    };
    bool ok = false;
    run('s', [&] { ok = r.run(); });
    EXPECT_TRUE(ok) << r.error;
    EXPECT_NE(attrs.find(attr('!', "5242881")), std::string::npos) << attrs;
    EXPECT_NE(attrs.find(attr('1', "5368709121")), std::string::npos) << attrs;
    EXPECT_EQ(r.got.back().type, 'B');
}

// A full disk: a file announced larger than the free space is refused
// before a byte is written, and one that fills the disk on the way is
// discarded, as an incomplete file is.
TEST_F(Scripted, FullDiskRefusesOrDiscards) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a 1 MB tmpfs needs root";
    const std::string small = dir.file("small");
    ASSERT_EQ(::mkdir(small.c_str(), 0700), 0);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs mount here: " << std::strerror(errno);
    ASSERT_EQ(::chdir(small.c_str()), 0);
    urpsiz = 2000;
    const std::string many = peer::enc(std::string(60000, 'a'), false, true);
    const struct {
        const char *name;
        std::string attrs;
        int packets;  // of 60000 bytes each
        std::string reply, error;
    } cases[] = {
        {"bytes", attr('1', "2000000"), 0, "N1", ""},
        {"K", attr('!', "2000"), 0, "N!", ""},
        {"fits", attr('1', "480000"), 8, "", ""},
        {"unannounced", attr('"', "B8"), 20, "", "Error writing data"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sender s(far);
        std::string reply, error;
        bool ok = false;
        run('v', [&] {
            Params p;
            p.caps = 2 | 8;
            p.longlen = 2000;
            if (!s.xfer('S', p.str()) || !s.xfer('F', "BIG") || !s.xfer('A', c.attrs)) return;
            reply = s.last.data;
            if (!reply.empty()) {
                ok = s.xfer('Z', "D") && s.xfer('B', "");
                return;
            }
            for (int i = 0; i < c.packets; i++)
                if (!s.xfer('D', many)) {
                    if (s.last.type == 'E') error = peer::dec(s.last.data);
                    return;
                }
            ok = s.xfer('Z', "") && s.xfer('B', "");
        });
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(plxtest::read_file(small + "/big").size(), c.reply.empty() && ok ? 480000u : 0u);
        if (!c.error.empty()) {
            EXPECT_FALSE(plxtest::file_exists(small + "/big")) << "the partial file stayed";
        }
        std::filesystem::remove(small + "/big");
        ttclos();
    }
    urpsiz = 90;
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    ::umount2(small.c_str(), MNT_DETACH);
}

// The server's S after an I exchange, its acknowledgement lost or damaged:
// the server sends the S again and the GET goes on; it used to hold the S
// in no slot, and jammed or failed with "resend error number 12.".
TEST_F(Scripted, ServerResendsItsSendInitAfterTheInitExchange) {
    const std::string body = pattern(3000);
    plxtest::write_file(dir.file("get.bin"), body);
    srvtim = 2;
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "lost");
        Receiver r(far);
        std::string s1, s2;
        bool ok = false, finished = false;
        run('x', [&] {
            [&] {
                far.send('I', 0, Params{}.str());
                if (far.next(1, 5000).type != 'Y') return;
                far.send('R', 0, "get.bin");
                s1 = far.next(1, 5000).raw;
                if (damaged) {
                    std::string y = peer::frame('Y', 0, Params{}.str());
                    y[y.size() - 2] ^= 1;  // the check
                    far.raw(y);
                }
                const Pkt again = far.next(1, 5000);
                s2 = again.raw;
                if (again.type != 'S') return;
                far.send('Y', 0, Params{}.str());
                r.expect = 1;
                ok = r.run();
            }();
            finished = finish();
        });
        ASSERT_FALSE(s1.empty());
        EXPECT_EQ(s1[3], 'S');
        EXPECT_EQ(s2, s1) << "not the S again";
        EXPECT_TRUE(ok) << r.error;
        EXPECT_TRUE(r.files["GET.BIN"] == body) << r.files["GET.BIN"].size() << " bytes";
        EXPECT_TRUE(finished);
        ttclos();
    }
    srvtim = 30;
}

// REMOTE WHO, with and without a user: the lines of who, those naming the
// user, or "Can't do who command" when there are none.  The user is looked
// for as text: a wildcard in it matches no file.
TEST_F(Scripted, RemoteWhoWithAndWithoutAUser) {
    const std::string bin = dir.file(".bin");
    ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
    plxtest::write_file(bin + "/who", "#!/bin/sh\necho 'root     pts/0   2026-01-05 09:00'\n"
                                      "echo 'alice    pts/1   2026-01-05 09:30'\n");
    ASSERT_EQ(::chmod((bin + "/who").c_str(), 0700), 0);
    plxtest::write_file(dir.file("root"), "a file named like the user");
    const char *oldpath = std::getenv("PATH");
    const std::string saved = oldpath ? oldpath : "";
    ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    const std::string root = "root     pts/0   2026-01-05 09:00\r\n",
                      alice = "alice    pts/1   2026-01-05 09:30\r\n";
    const struct {
        std::string args, text, error;
    } cases[] = {
        {"", root + alice, ""},
        {"$root", root, ""},
        {"$alic", "", "Can't do who command"},  // a whole word only
        {"$ro*t", "", "Can't do who command"},
    };
    std::vector<std::string> texts, errors;
    bool finished = false;
    run('x', [&] {
        far.send('I', 0, Params{}.str());
        if (far.next(1, 5000).type != 'Y') return;
        for (const auto &c : cases) {
            // after its last acknowledgement the server drops what waits
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            far.send('G', 0, "W" + c.args);
            Receiver r(far);
            r.run(10000);
            texts.push_back(r.files[""]);
            errors.push_back(peer::dec(r.error));
        }
        finished = finish();
    });
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_EQ(texts.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].args);
        EXPECT_EQ(texts[i], cases[i].text);
        EXPECT_EQ(errors[i], cases[i].error);
    }
    EXPECT_TRUE(finished);
}

}  // namespace
