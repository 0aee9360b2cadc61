// SET through the real program: each setting shows up in its SHOW display,
// range errors leave it alone, and the refusals say why.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>

#include "protocol/charset.h"
#include "protocol/proto.h"
#include "protocol/settings.h"
#include "settings/setcmd.h"
#include "system/line.h"
#include "tests/harness/pty.h"
#include "tests/harness/run.h"
#include "tests/setfixture.h"

namespace {

using plxtest::RunResult;
using plxtest::TempDir;

using setfixture::has;

// Runs SET commands and checks what they leave behind, mostly by feeding a short script to the
// whole program and searching the text it prints. Two tables pair a SET line with the SHOW text
// expected after it, one for accepted values and one for refused ones. The tests after them cover
// settings that limit each other, refusal messages and the success status. The last two tests call
// doprm() in process and read plx globals afterwards; there the keyword is looked up first, feed()
// supplies the rest of the line, and doprm() parses it.
RunResult pellux(const std::string &cmds) {
    // Each call has its own directory and its own program run, so settings do not carry over from
    // one call to the next. A SET and the SHOW that checks it must therefore be in the same
    // string.
    TempDir d;
    return setfixture::pellux(d, cmds);
}

// A row needs text that the default display lacks. Blanks in want count, as they pin a value to
// its column.
struct RoundTrip {
    const char *set;   // the SET command
    const char *show;  // SHOW item that displays it
    const char *want;  // text the display holds afterwards, and not before
};

// In the two-column protocol lines, send comes first and receive second, so a row changes one
// number and keeps the default of the other: receive end-of-packet 10 gives 13 and 10, send
// end-of-packet 127 gives 127 and 13. A trailing newline or blank ends a value, so that
// "handshake: 10" can't match a longer number.
constexpr RoundTrip roundtrips[] = {
    {"set attributes off", "file", "Attributes:       off"},
    {"set block-check 3", "protocol", "Block Check:      3"},
    {"set delay 12", "protocol", "Delay:           12"},
    {"set duplex half", "communications", "duplex: half, flow"},
    {"set file names literal", "file", "File Names:   literal"},
    {"set file type binary", "file", "File Type:    binary"},
    {"set file type text 7", "file", "File Byte Size: 7"},
    {"set file warning on", "file", "File Warning: on "},
    {"set file display off", "file", "File Display: off"},
    {"set file character-set latin-1", "file", "File Character-Set: ISO Latin-1 (8-bit)"},
    {"set flow-control none", "communications", "flow: none"},
    {"set handshake lf", "communications", "handshake: 10\n"},
    {"set handshake xon", "communications", "handshake: 17\n"},
    {"set incomplete keep", "file", "Incomplete File Disposition: keep"},
    {"set input case observe", "scripts", "Input Case:     Observe"},
    {"set input echo off", "scripts", "Input Echo:     Off"},
    {"set input timeout-action quit", "scripts", "Input Timeout:  Quit"},
    {"set language german", "languages", "Current Language: German"},
    {"set macro echo on", "scripts", "Macro Echo:     On"},
    {"set macro error on", "scripts", "Macro Error:    On"},
    {"set modem-dialer hayes", "communications", "modem-dialer: hayes"},
    {"set parity even", "communications", "Bits: 7, parity: even"},
    {"set parity mark", "communications", "parity: mark"},
    {"set parity odd", "communications", "parity: odd"},
    {"set parity space", "communications", "parity: space"},
    {"set parity even", "protocol", "8th-Bit Prefix: '&'"},
    {"set receive end-of-packet 10", "protocol", " Packet End:            13       10"},
    {"set send end-of-packet 127", "protocol", " Packet End:           127       13"},
    {"set receive start-of-packet 2", "protocol", " Packet Start:           1        2"},
    {"set send start-of-packet 30", "protocol", " Packet Start:          30        1"},
    {"set receive padding 3", "protocol", " Padding:                0        3"},
    {"set send padding 4", "protocol", " Padding:                4        0"},
    {"set receive pad-character 5", "protocol", " Pad Character:          0        5"},
    {"set send pad-character 6", "protocol", " Pad Character:          6        0"},
    {"set receive timeout 20", "protocol", " Timeout:               10       20*"},
    {"set send timeout 15", "protocol", " Timeout:               15        7 "},
    {"set receive packet-length 500", "protocol", " Packet Length:         90      500 (94)"},
    {"set send packet-length 80", "protocol", " Packet Length:         80*      90     "},
    {"set retry 20", "protocol", "Max Retries:     20"},
    {"set server timeout 20", "protocol", "Server timeout:  20"},
    {"set server timeout 25", "server", "Server Timeout: 25\n"},
    {"set speed 19200", "communications", "speed: 19200,"},
    {"set speed 115200", "communications", "speed: 115200,"},
    {"set take echo on", "scripts", "Take  Echo:     On"},
    {"set take error off", "scripts", "Take  Error:    Off"},
    {"set terminal bytesize 8", "communications", "Terminal emulation: 8 bits"},
    {"set transfer character-set latin1", "file", "Transfer Character Set: Latin-1"},
    {"set window 5", "protocol", "Window:           5   1"},
    {"set count 7", "count", " 7\n"},
};

TEST(SetCmdRoundTrip, EverySettingShowsInItsDisplay) {
    std::map<std::string, std::string> before;  // each display with the defaults
    for (const RoundTrip &c : roundtrips) {
        // The default display is fetched once for each SHOW item, from a run without any SET, and
        // reused by later rows with the same item.
        if (!before.count(c.show))
            before[c.show] = pellux(std::string("show ") + c.show + "\n").out;
        RunResult r = pellux(std::string(c.set) + "\nshow " + c.show + "\n");
        ASSERT_DISPATCHED(r);
        EXPECT_TRUE(has(r.out, c.want)) << c.set << "\n" << r.out;
        // Without this check a row whose text is already in the default display would pass even if
        // its SET did nothing.
        EXPECT_FALSE(has(before[c.show], c.want)) << c.set << ": shown before it was set";
        // Words that SET leaves unread could be run as a command of their own, which the program
        // answers with "?Invalid".
        EXPECT_FALSE(has(r.out, "?Invalid")) << c.set << "\n" << r.out;
    }
}

// A pseudo-terminal takes the place of a serial line. The pair has to stay open through the runs,
// since the slave path leads to a usable device just that long.
TEST(SetCmdRoundTrip, LineOpensTheNamedDevice) {
    plx::harness::PtyPair p;
    ASSERT_TRUE(p.ok());
    const std::string dev = p.slave_path();
    RunResult r = pellux("set line " + dev + "\nshow communications\nshow status\n");
    ASSERT_DISPATCHED(r);
    // Matching on through ", speed: " makes a device name that was cut short fail.
    EXPECT_TRUE(has(r.out, "Line: " + dev + ", speed: ")) << r.out;
    EXPECT_TRUE(has(r.out, " SUCCESS\n")) << r.out;

    // Stable names for adapters run well past 50 characters.
    TempDir d;
    const std::string longdev = d.file("usb-Adapter_Serial_Converter_A1B2C3D4E5-if00-port0");
    // The file name itself is 50 characters, so the directory and its slash must add at least 11.
    // Where they don't, the test stops here, because the name would be too short to prove
    // anything.
    ASSERT_GT(longdev.size(), 60u);
    // The link gives the same pty slave a long name, so the open can succeed without an adapter.
    // The display must hold the link's name and not its target.
    ASSERT_EQ(::symlink(dev.c_str(), longdev.c_str()), 0);
    r = pellux("set line " + longdev + "\nshow communications\nshow status\n");
    EXPECT_TRUE(has(r.out, "Line: " + longdev + ", speed: ")) << r.out;
    EXPECT_TRUE(has(r.out, " SUCCESS\n")) << r.out;

    // A device that can't be opened must give both the message and a FAILURE status.
    r = pellux("set line /nonexistent/tty\nshow status\n");
    EXPECT_TRUE(has(r.out, "Sorry, can't open connection: ")) << r.out;
    EXPECT_TRUE(has(r.out, " FAILURE\n")) << r.out;
}

TEST(SetCmdRoundTrip, PromptChanges) {
    // The new prompt is printed ahead of the next command's output. Script input isn't echoed, so
    // the prompt and the " SUCCESS" of SHOW STATUS stand side by side.
    RunResult r = pellux("set prompt Here>\nshow status\n");
    ASSERT_DISPATCHED(r);
    EXPECT_TRUE(has(r.out, "Here> SUCCESS")) << r.out;
}

// Both msg and unchanged must be found in the same run: the first shows that the value was
// refused, the second that it wasn't stored.
struct OutOfRange {
    const char *set;
    const char *msg;
    const char *show;
    const char *unchanged;  // the display still holds the default
};

// Limits are tried one step outside where the message names one: 95 against 94, 32 against 31,
// 2049 against 2048, -1 against 0. The last two settings have no display to look at, so their rows
// ask for the status and expect FAILURE in place of a default value.
constexpr OutOfRange outofrange[] = {
    {"set delay 95", "\n?Sorry, 94 is the maximum\n", "protocol", "Delay:            5"},
    {"set delay -1", "\n?Sorry, 0 is the minimum\n", "protocol", "Delay:            5"},
    {"set retry 95", "\n?Sorry, 94 is the maximum\n", "protocol", "Max Retries:     10"},
    {"set window 32", "\n?Sorry, 31 is the maximum\n", "protocol", "Window:           1   1"},
    {"set receive padding 95", "\n?Sorry, 94 is the maximum\n", "protocol",
     " Padding:                0        0"},
    {"set send timeout 95", "\n?Sorry, 94 is the maximum\n", "protocol",
     " Timeout:               10        7 "},
    {"set receive packet-length 2049", "\n?Sorry, 2048 is the maximum\n", "protocol",
     " Packet Length:         90       90     "},
    {"set send end-of-packet 32", "\n?Not in ASCII control range - 32\n", "protocol",
     " Packet End:            13       13"},
    {"set receive start-of-packet 200", "\n?Not in ASCII control range - 200\n", "protocol",
     " Packet Start:           1        1"},
    {"set send pad-character -1", "\n?Not in ASCII control range - -1\n", "protocol",
     " Pad Character:          0        0"},
    {"set file type binary 9", "\n?The choices are 7 and 8\n", "file", "File Type:    text"},
    {"set terminal bytesize 6", "\n?The choices are 7 and 8\n", "communications",
     "Terminal emulation: 7 bits"},
    {"set server timeout -1", "\n?Specify a positive number, or 0 for no server NAKs\n", "protocol",
     "Server timeout:  30"},
    {"set count 10001", "\n?Sorry, 10000 is the maximum\n", "count", " 0\n"},
    {"set speed 3600", "?Unsupported line speed - 3600\n", "communications", "speed: unknown,"},
    {"set speed 50", "?Unsupported line speed - 50\n", "communications", "speed: unknown,"},
    {"set input default-timeout 95", "\n?Sorry, 94 is the maximum\n", "status", " FAILURE"},
    {"set escape-character 64", "\n?Not in ASCII control range - 64\n", "status", " FAILURE"},
};

TEST(SetCmdRange, OutOfRangeKeepsTheSetting) {
    for (const OutOfRange &c : outofrange) {
        // SHOW follows the refused SET in one script, so the row also needs the program to go on
        // reading commands after an error.
        RunResult r = pellux(std::string(c.set) + "\nshow " + c.show + "\n");
        ASSERT_DISPATCHED(r);
        EXPECT_TRUE(has(r.out, c.msg)) << c.set << "\n" << r.out;
        EXPECT_TRUE(has(r.out, c.unchanged)) << c.set << "\n" << r.out;
    }
}

// Window slots and packet length draw on the same buffer space, so each setting has to take
// account of the other. Whichever is set last, the packet length gives way and the window stays as
// asked.
TEST(SetCmdRange, WindowAndPacketLengthShareTheBuffers) {
    // 4 slots of 1000 bytes would overflow the 3008 bytes of packet buffers.
    RunResult r = pellux("set window 4\nset receive packet-length 1000\nshow protocol\n");
    ASSERT_DISPATCHED(r);
    // The length that fits is the buffer size divided by the slots, less 1: 3008 / 4 = 752, so
    // 751.
    EXPECT_TRUE(has(r.out, "adjusted to 751 for 4 window slots\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Extended-length packets requested.\n")) << r.out;
    EXPECT_TRUE(has(r.out, " Packet Length:         90      751 (94)")) << r.out;

    // The opposite order: the length of 1000 is accepted first and then cut when the window grows.
    // 3008 / 8 = 376, less 1 is 375.
    r = pellux("set receive packet-length 1000\nset window 8\nshow protocol\n");
    EXPECT_TRUE(has(r.out, "Adjusting receive packet size to 375 for 8 window slots\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Window:           8   1")) << r.out;

    // A window of 0 comes out as one slot.
    r = pellux("set window 0\nshow protocol\n");
    EXPECT_TRUE(has(r.out, "Window:           1   1")) << r.out;

    // Speed 0 (unknown) gives no line time to stretch the timeout by.
    r = pellux("set speed 0\nset window 3\nset send packet-length 2000\nshow protocol\n");
    // The division rounds down: 3008 / 3 gives 1002, less 1 is 1001. The send length is held to
    // the same buffer space as the receive length.
    EXPECT_TRUE(has(r.out, "adjusted to 1001 for 3 window slots\n")) << r.out;
    EXPECT_TRUE(has(r.out, " Packet Length:       1001*")) << r.out;
    // The warning must name the adjusted length and not the 2000 that was asked for.
    EXPECT_TRUE(
        has(r.out, "Make sure your timeout interval is long enough for 1001-byte packets.\n"))
        << r.out;
}

TEST(SetCmdRefusal, OldParameterNamesPointToSendAndReceive) {
    // The values 5 and 3 differ from the defaults in both columns, so storing either one in spite
    // of the refusal would show below.
    RunResult r = pellux("set timeout 5\nset padding 3\nshow protocol\nshow status\n");
    ASSERT_DISPATCHED(r);
    EXPECT_TRUE(has(r.out, "...Use 'set send' or 'set receive' instead.\n"
                           "Type 'help set send' or 'help set receive' for more info.\n"))
        << r.out;
    // The rest of the line is not run as a command of its own.
    EXPECT_FALSE(has(r.out, "?Invalid")) << r.out;
    EXPECT_TRUE(has(r.out, " Timeout:               10        7 ")) << r.out;
    EXPECT_TRUE(has(r.out, " Padding:                0        0")) << r.out;
}

// Each row is a whole script, and the status must be that of its last SET: delay 9 followed by
// delay 99 has to end in FAILURE, although the first one worked.
TEST(SetCmdRefusal, StatusFollowsTheOutcome) {
    struct {
        const char *cmds;
        const char *status;
    } cases[] = {
        {"set delay 9\n", " SUCCESS"},
        {"set speed 3600\n", " FAILURE"},
        {"set delay 9\nset delay 99\n", " FAILURE"},
        {"set debug on\n", " SUCCESS"},
        {"set debug maybe\n", " FAILURE"},
        {"set count abc\n", " FAILURE"},
    };
    for (const auto &c : cases) {
        RunResult r = pellux(std::string(c.cmds) + "show status\n");
        ASSERT_DISPATCHED(r);
        EXPECT_TRUE(has(r.out, c.status)) << c.cmds << "\n" << r.out;
    }
}

TEST(SetCmdRefusal, CountTakesTheMacroArgumentCount) {
    // The comma separates two commands in the macro body. DO passes a, b and c, so argc stands for
    // 3 when SET COUNT reads it.
    RunResult r = pellux("define m set count argc, show count\ndo m a b c\n");
    ASSERT_DISPATCHED(r);
    // Stops with a clear cause if macros can't be used, since the count would then be wrong for a
    // reason that has nothing to do with SET.
    ASSERT_FALSE(has(r.out, "DEFINE is not available") || has(r.out, "DO is not available"))
        << r.out;
    EXPECT_TRUE(has(r.out, " 3\n")) << r.out;
}

// --- In process: what no display shows, and REMOTE SET ---

using SetCmdHandler = setfixture::Handlers;

// The SET value of a keyword, looked up as the dispatcher does.
int prmval(const plx::keytab *t, int n, const char *kwd) {
    // A keyword in the tables below has to fit here with its terminating null; the longest,
    // unknown-character-set, takes 22 of the 40.
    char w[40];
    plx::copystr(w, kwd);
    int x = 0;
    // The table loops require a result of 0 or more before they pass it to doprm(), so a misspelt
    // keyword stops the test there.
    return plx::lookup(t, w, n, &x);
}

// The rows run in order in one process and nothing is reset between them, so a row sees the
// globals that earlier rows changed.
TEST_F(SetCmdHandler, SettingsNoDisplayShows) {
    struct {
        const char *kwd, *rest;
        // A lambda without captures converts to this plain function pointer, so a check can read
        // globals but no locals of the test.
        bool (*check)();
    } cases[] = {
        {"escape-character", "3\n", [] { return plx::escape == 3; }},
        {"debug", "on\n", [] { return plx::deblog == 1; }},
        {"unknown-character-set", "discard\n", [] { return plx::unkcs == 0; }},
        {"input", "default-timeout 20\n", [] { return plx::indef == 20; }},
        {"terminal", "type tek4014\n", [] { return plx::Term_mode == 1; }},
        {"flow-control", "octs off\n", [] { return plx::octs == 0 && plx::flow == 2; }},
        {"flow-control", "odsr off\n", [] { return plx::odsr == 0; }},
        {"flow-control", "idsr off\n", [] { return plx::idsr == 0; }},
        {"language", "danish\n",
         [] { return plx::langs[plx::language].id == 14 && plx::fcharset == plx::FC_NOASCII; }},
        {"handshake", "none\n", [] { return plx::turnch == 999 && plx::turn == 0; }},
    };
    plx::flow = 2;  // the handshake switches leave flow control alone
    for (const auto &c : cases) {
        const int x = prmval(plx::prmtab, plx::nprm, c.kwd);
        ASSERT_GE(x, 0) << c.kwd;
        // The keyword is already in x, so just the text after it is fed, and it must be there
        // before doprm() starts to parse.
        feed(c.rest);
        // The second argument is 0 for a local SET and 1 for a REMOTE SET; a local one that works
        // returns 1.
        EXPECT_EQ(plx::doprm(x, 0), 1) << c.kwd << " " << c.rest;
        // Some checks look past the named setting: language danish must also switch fcharset to
        // FC_NOASCII, and octs off must leave flow at 2.
        EXPECT_TRUE(c.check()) << c.kwd << " " << c.rest;
        EXPECT_EQ(plx::success, 1) << c.kwd;
    }
}

TEST_F(SetCmdHandler, RemoteSetBuildsTheGenericCommand) {
    // Packed as 'S', then each field as its length + 32 and its text.
    struct {
        // In "S#403!5" the '#' is code 35, or 3 + 32, for the three characters of 403, and '!' is
        // 33 for the one character 5. An empty value adds no field, so transfer character-set
        // ascii ends after 405.
        const char *kwd, *rest, *packed;
        // The setting is meant for the other side, so most checks expect the starting value. The
        // exceptions are retry and window, which change here too.
        bool (*local)();  // the local settings afterwards
    } cases[] = {
        {"retry", "5\n", "S#403!5", [] { return plx::maxtry == 5; }},
        {"server", "timeout 20\n", "S#404\"20", [] { return plx::srvtim == 30; }},
        {"block-check", "3\n", "S#400!3", [] { return plx::bctr == 1; }},
        {"attributes", "off\n", "S#132!0", [] { return plx::atcapr == 1; }},
        {"file", "type binary\n", "S#300!1", [] { return plx::binary == 0; }},
        {"incomplete", "keep\n", "S#310!1", [] { return plx::keep == 0; }},
        {"receive", "packet-length 500\n", "S#401#500", [] { return plx::urpsiz == 90; }},
        {"receive", "timeout 9\n", "S#402!9", [] { return plx::timint == 7 && plx::timef == 0; }},
        {"transfer", "character-set latin1\n", "S#405&I6/100", [] { return plx::tcharset == 0; }},
        {"transfer", "character-set ascii\n", "S#405", [] { return plx::tcharset == 0; }},
        {"window", "4\n", "S#406!4", [] { return plx::wslotsr == 4 && plx::swcapr == 0; }},
    };
    // Globals outlive a test, so the starting values are set here. They differ from the new ones
    // where a change must show: maxtry goes from 10 to 5, wslotsr from 1 to 4.
    plx::maxtry = 10, plx::srvtim = 30, plx::bctr = 1, plx::atcapr = 1, plx::binary = 0;
    plx::keep = 0, plx::urpsiz = 90, plx::timint = 7, plx::timef = 0, plx::tcharset = 0;
    plx::wslotsr = 1, plx::swcapr = 0;
    for (const auto &c : cases) {
        // REMOTE SET has its own keyword table, but its values go to the same doprm().
        const int x = prmval(plx::rmstab, plx::nrms, c.kwd);
        ASSERT_GE(x, 0) << c.kwd;
        // Cleared for each row, so that a 'g' found afterwards was set by this call.
        plx::sstate = 0;
        feed(c.rest);
        EXPECT_EQ(plx::doprm(x, 1), 'g') << c.kwd << " " << c.rest;
        EXPECT_EQ(plx::sstate, 'g');
        EXPECT_STREQ(plx::cmdstr, c.packed) << c.kwd << " " << c.rest;
        EXPECT_TRUE(c.local()) << c.kwd << " " << c.rest;
    }
    // A range error sends nothing.
    plx::sstate = 0;
    // 95 is one over the retry limit of 94. The error must come back as -2 with sstate still 0, so
    // no command is started.
    feed("95\n");
    EXPECT_EQ(plx::doprm(prmval(plx::rmstab, plx::nrms, "retry"), 1), -2);
    EXPECT_EQ(plx::sstate, 0);
    EXPECT_EQ(out(), "\n?Sorry, 94 is the maximum\n");
}

}  // namespace
