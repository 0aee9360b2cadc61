// The engine's pure parts: parameter strings, data encoding and decoding,
// adaptive packet length, the attribute packet parser and the state table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include <unistd.h>

#include "protocol/charset.h"
#include "protocol/engine.h"
#include "protocol/packet.h"
#include "protocol/settings.h"
#include "system/files.h"
#include "tests/harness/run.h"
#include "tests/test_protocol_peer.h"

using namespace plx;

namespace {

const CHAR *U(const char *s) { return reinterpret_cast<const CHAR *>(s); }
const CHAR *U(const std::string &s) { return U(s.c_str()); }

// --- Negotiation ---

class Negotiation : public ::testing::Test {
  protected:
    void SetUp() override {
        speed = -1;
        parity = 0;
        ASSERT_EQ(tinit(), 0);
    }
};

// The 13 specified fields as they always were; the extension block after
// them, which a peer without it never reads, only while an extension is on.
TEST_F(Negotiation, FreshParameterString) {
    const std::string s = rpar();
    EXPECT_EQ(s.substr(0, 13), std::string("z* @-#Y1~*  z"));
    EXPECT_EQ(s.size(), 13u + 20u);
    EXPECT_EQ(s.substr(13, 2), "PX");
    const int16 b = exbufr, c = excrcr, u = exctlr;
    exbufr = excrcr = 0;
    exctlr = ux_none;
    EXPECT_EQ(std::string(rpar()), std::string("z* @-#Y1~*  z"));
    EXPECT_EQ(std::strlen(dada), 13u);
    exbufr = b, excrcr = c, exctlr = u;
}

TEST_F(Negotiation, ShortPeerStringGivesDefaults) {
    timef = 0;
    spar(U("z"));
    EXPECT_EQ(spsiz, 90);
    EXPECT_EQ(timint, 5);
    EXPECT_EQ(npad, 0);
    EXPECT_EQ(seol, 13);
    EXPECT_EQ(myctlq, '#');
    EXPECT_EQ(ebqflg, 0);
    EXPECT_EQ(bctr, 1);
    EXPECT_EQ(rptflg, 0);
    EXPECT_EQ(atcapu + lpcapu + swcapu, 0);
    spar(U(""));
    EXPECT_EQ(spsiz, 80);
}

TEST_F(Negotiation, OutOfRangeFieldsFallBack) {
    // length 5, eol 1, control prefix '{'-ish invalid 'A', check '9', repeat 'A'
    std::string s = {char(32 + 5), '*', ' ', '@', char(32 + 1), 'A', 'N', '9', 'A'};
    spar(U(s));
    EXPECT_EQ(spsiz, 80);
    EXPECT_EQ(seol, 13);
    EXPECT_EQ(myctlq, '#');
    EXPECT_EQ(bctr, 1);
    EXPECT_EQ(rptflg, 0);
}

// A byte above '~' in a number field is out of range like any other bad
// value: the field's default, never a number above 94 (a maximum length of
// 103 would mean long packets nobody agreed to).
TEST_F(Negotiation, BytesAboveTildeTakeDefaults) {
    timef = 0;
    wslotsr = 8;
    swcapr = 1;
    const struct {
        int pos;   // 0-based field
        int caps;  // offered by the peer
        int16 *var;
        int16 want;
    } cases[] = {{0, 0, &spsiz, 80},         {1, 0, &timint, 5},         {2, 0, &npad, 0},
                 {9, 2 | 4 | 8, &atcapu, 0}, {9, 2 | 4 | 8, &lpcapu, 0}, {10, 4, &wslotsn, 1},
                 {11, 2, &spsiz, 90}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pos);
        peer::Params p;
        p.caps = c.caps;
        p.window = 8;
        p.longlen = 1000;
        std::string str = p.str();
        str[c.pos] = '\x87';
        spar(U(str));
        EXPECT_EQ(*c.var, c.want);
        EXPECT_LE(spsiz, lpcapu ? 2048 : 94);
    }
    swcapr = 0;
    wslotsr = 1;
}

TEST_F(Negotiation, LongPacketsAndWindows) {
    wslotsr = 8;
    swcapr = 1;
    peer::Params p;
    p.caps = 2 | 4 | 8;
    p.longlen = 3000;
    p.window = 0;
    spar(U(p.str()));
    EXPECT_EQ(spsiz, 2048);
    EXPECT_EQ(wslotsn, 1) << "a window field of 0 means one slot";
    EXPECT_EQ(swcapu, 0);
    EXPECT_EQ(window(wslotsn), 0);

    p.window = 8;
    spar(U(p.str()));
    EXPECT_EQ(wslotsn, 8);
    EXPECT_EQ(swcapu, 1);
    // a whole packet fits a receiving slot of 3008 / 8 bytes read as share - 1
    EXPECT_EQ(spsiz, 3008 / 8 - 3);
    EXPECT_EQ(spmax, spsiz);

    p.window = 31;
    wslotsr = 4;
    spar(U(p.str()));
    EXPECT_EQ(wslotsn, 4);

    p.caps = 2 | 8;  // no window bit
    spar(U(p.str()));
    EXPECT_EQ(wslotsn, 1);
    EXPECT_EQ(swcapu, 0);
    swcapr = 0;
    wslotsr = 1;
}

TEST_F(Negotiation, FixedSendLengthOnlyShrinks) {
    spsizf = 1;
    spsiz = 60;
    peer::Params p;
    p.caps = 2;
    p.longlen = 1000;
    spar(U(p.str()));
    EXPECT_EQ(spsiz, 60);
    p.maxl = 40;
    p.caps = 0;
    spar(U(p.str()));
    EXPECT_EQ(spsiz, 40);
    spsizf = 0;
}

TEST_F(Negotiation, SlowLineStretchesTimeouts) {
    speed = 1200;
    spsiz = 2048;
    rtimo = 10;
    const std::string s = rpar();
    EXPECT_EQ(s[1], char(32 + 2048 / 120 + 1));
    timef = 0;
    urpsiz = 1000;
    peer::Params p;
    p.timeout = 2;
    spar(U(p.str()));
    EXPECT_EQ(timint, 1000 / 120 + 1);
    speed = -1;
    urpsiz = 90;
    rtimo = 10;
}

// The reply follows what the peer offered: check type, repeat prefix and
// eighth-bit prefix.
TEST_F(Negotiation, ReplyEchoesOrDeclines) {
    struct Case {
        char bct, rpt, ebq;
        int par;
        char want_bct, want_rpt, want_ebq;
        int16 ebqflg, rptflg;
    } cases[] = {
        {'3', '~', 'Y', 0, '3', '~', 'Y', 0, 1},
        {'2', ' ', 'Y', 0, '2', ' ', 'Y', 0, 0},  // a declined repeat prefix is declined back
        {'1', 'N', 'N', 0, '1', ' ', 'Y', 0, 0},
        {'1', '~', '&', 0, '1', '~', 'Y', 1, 1},    // the peer asks: this side is willing
        {'1', '~', 'Y', 'e', '1', '~', '&', 1, 1},  // parity: this side asks
        {'1', '~', 'N', 'e', '1', '~', 'Y', 0, 1},  // declined: nothing asked
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((std::string{c.bct, c.rpt, c.ebq}));
        parity = static_cast<int16>(c.par);
        sq = 'Y';
        ASSERT_EQ(tinit(), 0);
        peer::Params p;
        p.bct = c.bct;
        p.rpt = c.rpt;
        p.ebq = c.ebq;
        spar(U(p.str()));
        const std::string r = rpar();
        EXPECT_EQ(r[7], c.want_bct);
        EXPECT_EQ(r[8], c.want_rpt);
        EXPECT_EQ(r[6], c.want_ebq);
        EXPECT_EQ(ebqflg, c.ebqflg);
        EXPECT_EQ(rptflg, c.rptflg);
    }
    parity = 0;
    sq = 'Y';
}

TEST_F(Negotiation, SenderTakesInReply) {
    // this side offers with parity: asks for '&'; the peer answers 'Y'
    parity = 'e';
    const std::string offer = rpar();
    EXPECT_EQ(offer[6], '&');
    peer::Params p;
    p.ebq = 'Y';
    p.bct = '3';
    spar(U(p.str()));
    EXPECT_EQ(ebqflg, 1);
    EXPECT_EQ(ebq, '&');
    EXPECT_EQ(bctr, 3);
    parity = 0;
    sq = 'Y';
}

// --- Encoding ---

class Encoding : public ::testing::Test {
  protected:
    plxtest::TempDir dir;
    void SetUp() override {
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        parity = 0;
        binary = 1;
        ASSERT_EQ(tinit(), 0);
        spsiz = 90;
        myctlq = ctlq = '#';
        rptq = '~';
        ebq = '&';
        rptflg = ebqflg = 0;
    }
    // Every packet getpkt makes from a memory string.
    std::vector<std::string> packets(const std::string &s, int bufmax) {
        memstr = 1;
        memptr = s.c_str();
        first = 1;
        std::vector<std::string> out;
        for (int i = 0; i < 10000; i++) {
            const int n = getpkt(bufmax);
            if (n <= 0) break;
            out.emplace_back(reinterpret_cast<const char *>(data), n);
        }
        memstr = 0;
        return out;
    }
    std::string one(const std::string &s) {
        auto v = packets(s, 90);
        return v.empty() ? "" : v[0];
    }
    // Packets read from a file (bytes a memory string cannot hold).
    std::vector<std::string> filepackets(const std::string &bytes, int bufmax) {
        plxtest::write_file(dir.file("in"), bytes);
        EXPECT_EQ(zopeni(zf_infile, "in"), 1);
        first = 1;
        std::vector<std::string> out;
        int n;
        while ((n = getpkt(bufmax)) > 0) out.emplace_back(reinterpret_cast<const char *>(data), n);
        lastresult = n;
        zclose(zf_infile);
        return out;
    }
    int lastresult = 0;
    std::string join(const std::vector<std::string> &v) {
        std::string s;
        for (auto &x : v) s += x;
        return s;
    }
    // What the file sink writes for these packets.
    std::string decoded(const std::vector<std::string> &pkts, int16 lf = 0) {
        EXPECT_EQ(zopeno(zf_outfile, "out"), 1);
        outlf = lf;
        for (const auto &p : pkts) EXPECT_EQ(decode(U(p), putfil), 0);
        decflush();
        zclose(zf_outfile);
        outlf = 0;
        return plxtest::read_file(dir.file("out"));
    }
};

TEST_F(Encoding, Prefixes) {
    struct Case {
        std::string in;
        int16 e8, rp;
        std::string want;
    } cases[] = {
        {"aaaa", 0, 1, "~$a"},
        {"aa", 0, 1, "aa"},
        {"aaa", 0, 1, "~#a"},
        {std::string(100, 'a'), 0, 1, "~~a~&a"},
        {"\r", 0, 0, "#M"},
        {"#", 0, 0, "##"},
        {"\x7f", 0, 0, "#?"},
        {"~", 0, 1, "#~"},
        {"~", 0, 0, "~"},
        {"&", 0, 0, "&"},
        {"\xC1", 1, 0, "&A"},
        {"\x81", 1, 0, "&#A"},
        {"&", 1, 0, "#&"},
        {"\xA6", 1, 0, "&#&"},
        {"\x81", 0, 0, "#\xC1"},
        {"\xFE\xFE\xFE", 1, 1, "~#&#~"},
        {"\x8D\x8D", 1, 1, "&#M&#M"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        ebqflg = c.e8;
        rptflg = c.rp;
        rptn = 0;
        const std::string got = one(c.in);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(peer::dec(got, c.e8, c.rp), c.in) << "the independent decoder agrees";
        EXPECT_EQ(peer::enc(c.in, c.e8, c.rp), c.want) << "the independent encoder agrees";
        EXPECT_EQ(decoded({got}), c.in);
    }
    rptflg = 1;
    rptn = 0;
    one(std::string(100, 'a'));
    EXPECT_EQ(rptn, 100);
}

TEST_F(Encoding, UnitsAreNeverSplit) {
    ebqflg = 1;
    rptflg = 1;
    const std::string in = "abcd\x81\x81\x81xy\x01";
    for (int bufmax = 5; bufmax <= 12; bufmax++) {
        SCOPED_TRACE(bufmax);
        auto pk = packets(in, bufmax);
        for (auto &p : pk) EXPECT_LE(static_cast<int>(p.size()), bufmax);
        EXPECT_EQ(join(pk), peer::enc(in, true, true));
        EXPECT_EQ(decoded(pk), in);
    }
}

// A data field shorter than one unit still carries the file, byte by byte.
TEST_F(Encoding, ShortFieldNeverEndsFileEarly) {
    ebqflg = 1;
    rptflg = 1;
    std::string in(40, '\x81');
    in += "\x80\x80#~&";
    for (int bufmax : {1, 2, 3, 4}) {
        SCOPED_TRACE(bufmax);
        auto pk = filepackets(in, bufmax);
        EXPECT_EQ(lastresult, 0);
        for (auto &p : pk) EXPECT_LE(static_cast<int>(p.size()), bufmax < 3 ? 3 : bufmax);
        EXPECT_EQ(decoded(pk), in);
    }
}

TEST_F(Encoding, BinaryFileRoundTrip) {
    std::string in;
    for (int i = 0; i < 5000; i++) in += char((i * 131 + i / 7) & 0xFF);
    in += std::string(300, '\0');
    for (int16 e8 : {0, 1})
        for (int16 rp : {0, 1}) {
            SCOPED_TRACE(e8 * 2 + rp);
            ebqflg = e8;
            rptflg = rp;
            ffc = 0;
            auto pk = filepackets(in, 87);
            EXPECT_EQ(ffc, static_cast<int64>(in.size()));
            EXPECT_EQ(join(pk), peer::enc(in, e8, rp));
            EXPECT_EQ(decoded(pk), in);
        }
}

// Runs that cross the 1024-byte input buffer, the 94-byte unit limit and
// the end of a packet, at short and long packet lengths.
TEST_F(Encoding, RunsAcrossBufferAndPacketEnds) {
    std::string in(1000, 'a');
    in += std::string(200, 'b');     // across the first buffer end
    in += std::string(94, '~');      // a whole unit of a quoted byte
    in += std::string(95, '\x01');   // one byte more than a unit
    in += std::string(188, '\xFF');  // two units exactly
    for (int i = 0; i < 700; i++) in += char((i * 37 + i / 3) & 0xFF);
    in += std::string(3072 - in.size() - 1, '#');  // ends one byte before the next buffer
    in += "xx#yyy\x81\x81";
    for (int bufmax : {87, 91, 500, 2041})
        for (int16 e8 : {0, 1}) {
            SCOPED_TRACE(bufmax * 2 + e8);
            ebqflg = e8;
            rptflg = 1;
            ffc = 0;
            rptn = 0;
            auto pk = filepackets(in, bufmax);
            EXPECT_EQ(ffc, static_cast<int64>(in.size()));
            for (auto &p : pk) EXPECT_LE(static_cast<int>(p.size()), bufmax);
            EXPECT_EQ(join(pk), peer::enc(in, e8, true));
            const int16 sent = rptn;
            rptn = 0;
            EXPECT_EQ(decoded(pk), in);
            EXPECT_EQ(rptn, sent) << "both ends count the same repeated bytes";
        }
}

// The byte counts of a file past 4 GB keep counting on both sides.
TEST_F(Encoding, ByteCountsPastFourGigabytes) {
    const int64 start = 4294967290;
    ffc = start;
    const auto pk = filepackets(std::string(100, 'b'), 90);
    EXPECT_EQ(ffc, start + 100);
    ffc = start;
    EXPECT_EQ(decoded(pk), std::string(100, 'b'));
    EXPECT_EQ(ffc, start + 100);
}

TEST_F(Encoding, TextLineEnds) {
    binary = 0;
    // LF of a local file goes out as CR LF
    auto pk = filepackets("one\ntwo\n\n", 90);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(pk[0], "one#M#Jtwo#M#J#M#J");
    // and CR LF comes back as LF, also across packets; a lone CR stays
    struct Case {
        std::vector<std::string> pkts;
        std::string want;
    } cases[] = {
        {{"one#M#Jtwo#M#J"}, "one\ntwo\n"},
        {{"a#M", "#Jb"}, "a\nb"},
        {{"a#Mb"}, "a\rb"},
        {{"#M#M#J"}, "\r\n"},
        {{"end#M"}, "end\r"},
    };
    for (const Case &c : cases) EXPECT_EQ(decoded(c.pkts, 1), c.want);
    // binary mode passes everything
    EXPECT_EQ(decoded({"a#M#J"}, 0), "a\r\n");
}

TEST_F(Encoding, EighthBitOnSevenBitLineRefused) {
    parity = 'e';
    ebqflg = 0;
    filepackets("abc\xE9", 90);
    EXPECT_EQ(lastresult, -1);
    ebqflg = 1;
    auto pk = filepackets("abc\xE9", 90);
    EXPECT_EQ(lastresult, 0);
    EXPECT_EQ(join(pk), "abc&i");
    parity = 0;
}

TEST_F(Encoding, EncstrKeepsSourceAndBounds) {
    memstr = 1;
    const char *src = "abcdefgh";
    memptr = src;
    first = 1;
    ASSERT_EQ(getpkt(3), 3);
    encstr("a\rname#");
    EXPECT_STREQ(reinterpret_cast<const char *>(encbuf), "a#Mname##");
    EXPECT_EQ(size, 9);
    ASSERT_EQ(getpkt(3), 3) << "the file in progress goes on";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), 3), "def");
    memstr = 0;

    const std::string big(500, '\x01');
    spsiz = 2048;
    encstr(big.c_str());
    EXPECT_LE(size, ENCBUFSIZ);
    EXPECT_EQ(size % 2, 0) << "whole units only";
    spsiz = 20;
    encstr("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(size, 20 - 1 - 3);
}

TEST_F(Encoding, ServerSinkBounded) {
    srvptr = reinterpret_cast<CHAR *>(srvcmd);
    const std::string big(1500, 'x');
    decode(U(big), putsrv);
    decode(U(big), putsrv);
    EXPECT_EQ(std::strlen(srvcmd), sizeof srvcmd - 1);
}

// --- Adaptive packet length ---

TEST(AdaptiveLength, RootOfCharsPerError) {
    struct Case {
        int64 ffc;
        int16 errs, spmax, want;
    } cases[] = {
        {100000, 10, 2048, 387}, {100000, 10, 90, 90},
        {8000, 10, 2048, 94},  // 109: a long packet only a little longer is not worth it
        {10, 10, 2048, 31},      {2000000000, 1, 2048, 2048},
    };
    for (const Case &c : cases) {
        bctr = 1;
        npad = 0;
        ffc = c.ffc;
        numerrs = c.errs;
        spmax = c.spmax;
        spsiz = 55;
        rcalcpsz();
        EXPECT_EQ(spsiz, c.want) << c.ffc;
    }
    numerrs = 0;
    spsiz = 55;
    rcalcpsz();
    EXPECT_EQ(spsiz, 55);
}

// --- Attributes ---

TEST(Attributes, ParseAndRefuse) {
    zattr a;
    struct Case {
        std::string pkt;
        int16 unk;
        int want;
        std::string reply;
        int64 size;
    } cases[] = {
        {".\"UO\"\"B8!!21$1500", 1, 0, "", 1500},
        {"!!3", 1, 0, "", 3072},
        // sizes past 2 GB, and past what 64 bits hold
        {"!'2097152\"", 1, 0, "", 2147483648},
        {"1*5368709120", 1, 0, "", 5368709120},
        {"!899999999999999999999999", 1, 0, "", INT64_MAX},
        {"\"!X", 1, -1, "N\"", -1},
        {"*'CI6/100", 0, 0, "", -1},
        {"*'CZZ/999", 1, 0, "", -1},
        {"*'CZZ/999", 0, -1, "N*", -1},
        {"+!Q\"!X", 1, -1, "N+\"", -1},
        {"+%Plpt1", 1, 0, "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pkt);
        initattr(&a);
        unkcs = c.unk;
        fsize = -1;
        EXPECT_EQ(gattr(U(c.pkt), &a), c.want);
        EXPECT_EQ(std::string(a.reply.val, a.reply.len), c.reply);
        EXPECT_EQ(fsize, c.size);
    }
    unkcs = 1;
}

// --- The state table ---

int code(act a) { return static_cast<int>(a); }

TEST(StateTable, RowsDefaultsAndOverrides) {
    struct Case {
        int state, input;
        act want;
    } cases[] = {
        {0, 0, act::none},
        {st_serve, 0, act::none},  // input 0 has no action even where the default differs
        {0, 'Y', act::unexpected},
        {st_recv_data, 'A', act::unexpected},
        {st_send_eof, 'E', act::error},
        {st_init_sent, 'Y', act::initack},
        {st_init_sent, 'E', act::initrefused},
        {st_recv_attr, 'D', act::firstdata},
        {st_recv_data, 'D', act::moredata},
        {st_recv_data, 'Z', act::endfile},
        {st_send_init, 'Y', act::sinitack},
        {st_send_eot, 'Y', act::eotack},
        {st_get, 'Y', act::getagain},
        {st_get, 'S', act::recvinit},
        {st_recv_reply, 'X', act::texthdr},
        {st_serve, 'Q', act::srvunknown},
        {st_serve, 'E', act::srvunknown},  // an Error to an idle server is no error of its own
        {st_serve, 'N', act::srvnak},
        {st_serve, 'S', act::recvinit},
        {st_generic, 'Q', act::genunknown},
        {st_generic, 'E', act::gendelete},  // the subcommand letter, not an Error packet
        {st_generic, 'U', act::genspace},
        // outside 0-127: the row's default
        {st_serve, 200, act::srvunknown},
        {st_generic, -1, act::genunknown},
        {st_recv_file, 128, act::unexpected},
        {0, 1000, act::unexpected},
        // a state outside the table reads row 0
        {st_count, 'Y', act::unexpected},
    };
    for (const Case &c : cases)
        EXPECT_EQ(code(actionof(c.state, c.input)), code(c.want))
            << "state " << c.state << ", input " << c.input;
}

TEST(StateTable, StartRequestsInEveryState) {
    const std::pair<int, act> starts[] = {
        {'s', act::send}, {'v', act::receive}, {'r', act::get},
        {'c', act::host}, {'g', act::generic}, {'x', act::serve},
    };
    for (int s = 0; s < st_count; s++)
        for (const auto &[c, want] : starts)
            EXPECT_EQ(code(actionof(s, c)), code(want))
                << "state " << s << ", request " << static_cast<char>(c);
}

}  // namespace
