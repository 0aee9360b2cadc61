// DIAL against the modem emulator on the far end of a pty pair: every modem
// type, calls that connect and calls that fail, and the refusals.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "dialing/dial.h"
#include "system/line.h"
#include "system/output.h"
#include "tests/cmdtest.h"
#include "tests/farend/modem.h"
#include "tests/harness/pty.h"
#include "window/keyboard.h"

using namespace plx;
using plx::harness::PtyPair;
using plxtest::Call;
using plxtest::Modem;
using plxtest::ModemConfig;

namespace {

class Dial : public plxtest::CmdTest {
  protected:
    PtyPair line;
    const mdminf *saved[NMODEMS];
    mdminf quick[NMODEMS];

    void SetUp() override {
        plxtest::CmdTest::SetUp();
        ::setenv("PELLUX_LOCKDIR", dir.path().c_str(), 1);
        ASSERT_TRUE(line.ok());
        mdmtyp = 0;
        speed = -1;
        network = 0;
        quiet = 0;
        parity = 0;
        for (int i = 0; i < NMODEMS; i++) saved[i] = ptrtab[i];
        ASSERT_EQ(cmd(std::string("set line ") + line.slave_path() + "\r"), 1) << out();
        out();
    }
    void TearDown() override {
        for (int i = 0; i < NMODEMS; i++) ptrtab[i] = saved[i];
        ttclos();
        plxtest::CmdTest::TearDown();
    }
    // The type's record with the call time cut down to a second, so that a
    // call no result decides ends soon: the timeout is 1 + the number's length.
    void shorten(int type) {
        quick[type - 1] = *ptrtab[type - 1];
        quick[type - 1].dial_time = 1;
        ptrtab[type - 1] = &quick[type - 1];
    }
    std::string debuglog() { return plxtest::read_file(dir.file("dbg.log")); }
};

bool has(const std::string &s, const std::string &t) { return s.find(t) != std::string::npos; }

// --- Every modem type, calls that connect and calls that do not ---

struct DialCase {
    const char *name;
    const char *kw;  // SET MODEM-DIALER keyword
    ModemConfig m;
    bool ok;
    const char *shows;       // the outcome's text
    bool shortcall = false;  // no result decides: the call time is cut short
};

ModemConfig mc(int type, Call c = Call::connect) {
    ModemConfig m;
    m.type = type;
    m.call = c;
    return m;
}
ModemConfig hayes(Call c, bool echo, bool numeric, const char *conn = "") {
    ModemConfig m = mc(MD_HAYES, c);
    m.echo = echo;
    m.numeric = numeric;
    m.connect_text = conn;
    return m;
}

const char *const completed = "Call completed.\a\n";
const char *const timedout = "No connection made within the allotted time.\n";

// clang-format off
const DialCase dialcases[] = {
    {"AttdtdmAnswered",   "attdtdm",        mc(MD_ATTDTDM),                       true,  completed},
    {"AttdtdmBusy",       "attdtdm",        mc(MD_ATTDTDM, Call::busy),           false, "Failed (\"BUSY\").\n"},
    {"AttmodemAnswered",  "attmodem",       mc(MD_ATTMODEM),                      true,  completed},
    {"AttmodemBusy",      "attmodem",       mc(MD_ATTMODEM, Call::busy),          false, "Failed (\"Busy\").\n"},
    {"CermetekAnswered",  "cermetek",       mc(MD_CERMETEK),                      true,  completed},
    {"CermetekSilent",    "cermetek",       mc(MD_CERMETEK, Call::busy),          false, timedout, true},
    {"Df03Answered",      "df03-ac",        mc(MD_DF03),                          true,  completed},
    {"Df03Failed",        "df03-ac",        mc(MD_DF03, Call::busy),              false, "Failed (\"No Connection\").\n"},
    {"Df100Attached",     "df100-series",   mc(MD_DF100),                         true,  completed},
    {"Df100Busy",         "df100-series",   mc(MD_DF100, Call::busy),             false, "Failed (\"Busy\").\n"},
    {"Df200Attached",     "df200-series",   mc(MD_DF200),                         true,  completed},
    {"Df200NoAnswer",     "df200-series",   mc(MD_DF200, Call::busy),             false, "Failed (\"No answer\").\n"},
    {"GdcOnLine",         "gendatacomm",    mc(MD_GDC),                           true,  completed},
    {"GdcNoConnect",      "gendatacomm",    mc(MD_GDC, Call::busy),               false, "Failed (\"NO CONNECT\").\n"},
    {"HayesVerbose",      "hayes",          hayes(Call::connect, false, false),   true,  completed},
    {"HayesEchoVerbose",  "hayes",          hayes(Call::connect, true, false),    true,  completed},
    {"HayesNumeric",      "hayes",          hayes(Call::connect, false, true),    true,  completed},
    {"HayesEchoNumeric",  "hayes",          hayes(Call::connect, true, true),     true,  completed},
    {"HayesToday",        "hayes",          hayes(Call::connect, true, false, "CONNECT 115200"), true, completed},
    {"HayesArq",          "hayes",          hayes(Call::connect, false, false, "CONNECT 9600/ARQ"), true, completed},
    {"HayesBusy",         "hayes",          hayes(Call::busy, false, false),      false, "Failed (\"BUSY\").\n"},
    {"HayesNoCarrier",    "hayes",          hayes(Call::nocarrier, true, false),  false, "Failed (\"NO CARRIER\").\n"},
    {"HayesNoDialtone",   "hayes",          hayes(Call::nodialtone, false, false), false, "Failed (\"NO DIALTONE\").\n"},
    {"HayesRing",         "hayes",          hayes(Call::ring, false, false),      false, "Failed (\"RING\").\n"},
    {"HayesError",        "hayes",          hayes(Call::error, false, false),     false, "Failed (\"ERROR\").\n"},
    {"HayesNumericFails", "hayes",          hayes(Call::nocarrier, false, true),  false, "Failed (\"No Connection\").\n"},
    // The echoed dial command holds digits that are results: they are passed over.
    {"HayesEchoNumericFails", "hayes",      hayes(Call::nocarrier, true, true),   false, "Failed (\"No Connection\").\n"},
    {"HayesSilent",       "hayes",          hayes(Call::silent, false, false),    false, timedout, true},
    {"PenrilOk",          "penril",         mc(MD_PENRIL),                        true,  completed},
    {"PenrilNoRing",      "penril",         mc(MD_PENRIL, Call::busy),            false, "Failed (\"NO RING\").\n"},
    {"RacalOnLine",       "racalvadic",     mc(MD_RACAL),                         true,  completed},
    {"RacalFailedCall",   "racalvadic",     mc(MD_RACAL, Call::busy),             false, "Failed (\"FAILED CALL\").\n"},
    {"UnknownTimesOut",   "unknown",        mc(MD_UNKNOWN),                       false, timedout, true},
    {"UsrobotConnect",    "usrobotics-212a", mc(MD_USROBOT),                      true,  completed},
    {"UsrobotNoCarrier",  "usrobotics-212a", mc(MD_USROBOT, Call::nocarrier),     false, "Failed (\"NO CARRIER\").\n"},
    {"VentelOnline",      "ventel",         mc(MD_VENTEL),                        true,  completed},
    {"VentelDeadPhone",   "ventel",         mc(MD_VENTEL, Call::busy),            false, "Failed (\"DEAD PHONE\").\n"},
    {"ConcordInitiating", "concord",        mc(MD_CONCORD),                       true,  completed},
    {"ConcordCallFailed", "concord",        mc(MD_CONCORD, Call::busy),           false, "Failed (\"CALL FAILED\").\n"},
    {"Att7300TimesOut",   "att7300",        mc(MD_ATTUPC),                        false, timedout, true},
    {"RolmComplete",      "rolm",           mc(MD_ROLM),                          true,  completed},
    {"RolmNotAvailable",  "rolm",           mc(MD_ROLM, Call::busy),              false, "Failed (\"NOT AVAILABLE\").\n"},
    {"MicrocomConnect",   "microcom",       mc(MD_MICROCOM),                      true,  completed},
    {"MicrocomNoConnect", "microcom",       mc(MD_MICROCOM, Call::busy),          false, "Failed (\"NO CONNECT\").\n"},
};
// clang-format on

void PrintTo(const DialCase &c, std::ostream *os) { *os << c.name; }

class DialTypes : public Dial, public ::testing::WithParamInterface<DialCase> {};

TEST_P(DialTypes, CallEndsAsTheModemSays) {
    const DialCase &c = GetParam();
    ASSERT_EQ(cmd(std::string("set modem-dialer ") + c.kw + "\r"), 1) << out();
    ASSERT_EQ(cmd("log debugging dbg.log\r"), 1);
    if (c.shortcall) shorten(c.m.type);
    out();
    Modem modem(line.master(), c.m);
    const std::string number = "5551234";
    success = c.ok ? 0 : 1;
    EXPECT_EQ(cmd("dial " + number + "\r"), c.ok ? 1 : 0);
    const std::string o = out();
    EXPECT_EQ(success, c.ok ? 1 : 0) << o;
    cmd("close debugging\r");

    // A pseudo-terminal has no speed.
    EXPECT_TRUE(has(o, "Dialing thru " + std::string(line.slave_path()) +
                           ", speed unknown, number 5551234.\n"))
        << o;
    EXPECT_TRUE(has(o, c.shows)) << o;
    const std::string dbg = debuglog();
    if (c.ok) {
        EXPECT_TRUE(has(o, completed)) << o;
        EXPECT_EQ(modem.number(), number);
        EXPECT_NE(ttyfd, -1) << "a completed call leaves the line open";
        EXPECT_TRUE(has(dbg, "dial[succeeded]")) << dbg;
        EXPECT_TRUE(modem.connected());
        // The CERMETEK modem is told to go on line once it has answered.
        if (c.m.type == MD_CERMETEK) {
            EXPECT_TRUE(has(modem.heard(), "\016U 1\r")) << modem.heard();
        }
    } else {
        EXPECT_FALSE(has(o, completed)) << o;
        EXPECT_EQ(ttyfd, -1) << "a failed call closes the line";
        EXPECT_TRUE(has(dbg, c.shows == timedout ? "dial[timeout]" : "dial[")) << dbg;
    }
    EXPECT_TRUE(has(dbg, "dial[5551234]")) << dbg;
    const bool readslines = c.m.type != MD_DF03 && !c.m.numeric && c.m.type != MD_UNKNOWN;
    if (c.ok && readslines) {
        EXPECT_TRUE(has(dbg, "dial modem response[")) << dbg;
    }
    EXPECT_TRUE(has(dbg, "pldial got wake prompt")) << dbg;
}

INSTANTIATE_TEST_SUITE_P(EveryType, DialTypes, ::testing::ValuesIn(dialcases),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(Dial, Connect1200SwitchesTheLine) {
    ASSERT_EQ(cmd("set modem-dialer hayes\r"), 1);
    speed = 2400;
    Modem modem(line.master(), hayes(Call::connect, false, false, "CONNECT 1200"));
    EXPECT_EQ(cmd("dial 5551234\r"), 1);
    const std::string o = out();
    EXPECT_TRUE(has(o, "Dialing thru " + std::string(line.slave_path()) + ", speed 2400,")) << o;
    EXPECT_TRUE(has(o, "Speed changed to 1200\r\nCall completed.\a\n")) << o;
    EXPECT_EQ(speed, 1200);
    EXPECT_EQ(ttspeed(), 1200);
}

TEST_F(Dial, Connect12000IsNot1200) {
    ASSERT_EQ(cmd("set modem-dialer hayes\r"), 1);
    speed = 2400;
    Modem modem(line.master(), hayes(Call::connect, false, false, "CONNECT 12000"));
    EXPECT_EQ(cmd("dial 5551234\r"), 1);
    EXPECT_FALSE(has(out(), "Speed changed"));
    EXPECT_EQ(speed, 2400);
}

// The modem that ignores the carriage return wakes on the speed-detection
// characters two seconds later.
TEST_F(Dial, MicrocomWakesBySpeedDetection) {
    ASSERT_EQ(cmd("set modem-dialer microcom\r"), 1);
    ModemConfig m = mc(MD_MICROCOM);
    m.speed_detect = true;
    Modem modem(line.master(), m);
    EXPECT_EQ(cmd("dial 5551234\r"), 1) << out();
    EXPECT_TRUE(has(modem.heard(), "\r44445")) << modem.heard();
}

// Four wake-ups that get nonsense back: the modem is not one the dialer knows.
TEST_F(Dial, HayesThatNeverSaysOk) {
    ASSERT_EQ(cmd("set modem-dialer hayes\r"), 1);
    ModemConfig m = mc(MD_HAYES);
    m.deaf = true;
    Modem modem(line.master(), m);
    EXPECT_EQ(cmd("dial 5551234\r"), 0);
    EXPECT_TRUE(has(out(), "Cannot initialize modem.\n"));
    EXPECT_EQ(modem.heard(), "AT\rAT\rAT\rAT\r");
    EXPECT_EQ(ttyfd, -1);
}

// A key pressed while the modem says nothing ends the call at once, not at
// the end of its 42 seconds.
TEST_F(Dial, AKeyEndsTheCall) {
    ASSERT_EQ(cmd("set modem-dialer hayes\r"), 1);
    Modem modem(line.master(), hayes(Call::silent, false, false));
    std::thread key([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        buff_insert(' ');
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(cmd("dial 5551234\r"), 0);
    const auto took = std::chrono::steady_clock::now() - t0;
    key.join();
    EXPECT_TRUE(has(out(), "Dialing interrupted.\n"));
    EXPECT_EQ(success, 0);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(ttyfd, -1) << "an interrupted call closes the line";
}

// The call time: the record's base, one second per character of the number,
// and the pause time for each pause character.
TEST_F(Dial, CallTimeoutArithmetic) {
    const struct {
        const char *kw;
        int type;
        const char *number;
        int timeout;
    } cases[] = {
        {"hayes", MD_HAYES, "9,555", 42},
        {"gendatacomm", MD_GDC, "9%5%5", 43},
        {"microcom", MD_MICROCOM, "1!2@3,", 50},
        {"ventel", MD_VENTEL, "5551234", 27},
    };
    for (auto &c : cases) {
        ASSERT_EQ(cmd(std::string("set modem-dialer ") + c.kw + "\r"), 1);
        out();
        Modem modem(line.master(), mc(c.type));
        EXPECT_EQ(cmd(std::string("dial ") + c.number + "\r"), 1) << c.kw;
        EXPECT_TRUE(has(out(), "The timeout for completing the call is " +
                                   std::to_string(c.timeout) + " seconds.\n"))
            << c.kw;
        EXPECT_EQ(modem.number(), c.number);
    }
}

// --- Refusals: nothing is touched ---

TEST_F(Dial, RefusesWithoutWhatItNeeds) {
    const struct {
        const char *why;
        int16 mdm, net, lcl;
        const char *name;
        const char *msg;
    } cases[] = {
        {"network", 8, 1, 1, nullptr, "Sorry, 'dial' not available on network connection\n"},
        {"no modem", 0, 0, 1, nullptr, "Sorry, you must 'set modem' first\n"},
        {"remote", 8, 0, 0, nullptr, "Sorry, you must 'set line' first\n"},
        {"serial, no speed", 8, 0, 1, "/dev/null", "Sorry, you must 'set speed' first\n"},
    };
    for (auto &c : cases) {
        ttclos();
        mdmtyp = c.mdm;
        network = c.net;
        local = c.lcl;
        copystr(ttname, c.name ? c.name : line.slave_path());
        success = 1;
        EXPECT_EQ(cmd("dial 5551234\r"), 0) << c.why;
        EXPECT_EQ(out(), c.msg) << c.why;
        EXPECT_EQ(success, 0) << c.why;
        EXPECT_EQ(ttyfd, -1) << c.why;
    }
    EXPECT_EQ(line.drain(100, 500), "");
}

TEST_F(Dial, NumberTooLongForTheCommand) {
    ASSERT_EQ(cmd("set modem-dialer hayes\r"), 1);
    out();
    EXPECT_EQ(cmd("dial " + std::string(97, '5') + "\r"), 0);
    EXPECT_EQ(out(), "Sorry, the number is too long for the dial command\n");
    EXPECT_EQ(line.drain(100, 500), "");
}

TEST_F(Dial, ShowNamesTheModem) {
    ASSERT_EQ(cmd("set modem-dialer att7300\r"), 1);
    out();
    cmd("show communications\r");
    EXPECT_TRUE(has(out(), "modem-dialer: att7300"));
    ASSERT_EQ(cmd("set modem-dialer none\r"), 1);
    out();
    cmd("show communications\r");
    EXPECT_TRUE(has(out(), "modem-dialer: direct"));
}

}  // namespace

// --- A whole call, from a command file, by the real program ---

namespace {

// DIAL through the emulator, log in with SCRIPT, start a receiving Pellux
// at the far end with OUTPUT, and SEND it a file.
TEST(DialUp, CallLogInAndSendAFile) {
    plxtest::TempDir here, there;
    PtyPair phone;
    ASSERT_TRUE(phone.ok());
    plxtest::LoginConfig lc;
    lc.program = PELLUX_BIN;
    lc.cwd = there.path();
    ModemConfig m = hayes(Call::connect, true, false, "CONNECT 115200/ARQ");
    Modem modem(phone.master(), m, [&lc](int fd, const std::atomic<bool> &stop) {
        plxtest::login_host(fd, stop, lc);
    });

    std::string data;
    for (int i = 0; i < 40000; i++) data += static_cast<char>((i * 7 + i / 256) & 0xFF);
    plxtest::write_file(here.file("data.bin"), data);
    plxtest::write_file(here.file("call.txt"), "set line " + std::string(phone.slave_path()) +
                                                   "\n"
                                                   "set modem-dialer hayes\n"
                                                   "dial 5551234\n"
                                                   "if failure stop\n"
                                                   "script ~w5login:--login: joe ssword: secret $\n"
                                                   "if failure stop\n"
                                                   "output pellux -l /dev/tty -i -r\\13\n"
                                                   "input 15 SEND command\n"
                                                   "if failure stop\n"
                                                   "pause 1\n"
                                                   "set file type binary\n"
                                                   "send data.bin\n"
                                                   "echo [sent]\n");
    plxtest::RunOptions o = plxtest::in_dir(here);
    o.env.push_back({"PELLUX_LOCKDIR", here.path()});
    o.input = "take call.txt\nexit\n";
    o.timeout_ms = 60000;
    plxtest::RunResult r = plxtest::run(o);
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_TRUE(has(r.out, "Call completed.")) << r.out;
    EXPECT_TRUE(has(r.out, "Script successful.")) << r.out;
    EXPECT_TRUE(has(r.out, "[sent]")) << r.out;
    EXPECT_EQ(modem.number(), "5551234");
    const std::string got = plxtest::read_file(there.file("data.bin"));
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data) << "the file arrived changed";
}

}  // namespace
