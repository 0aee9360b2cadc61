// The SET parameter rows, their keyword tables, and the protocol settings
// they name, which start at their rows' defaults.
#include "protocol/params.h"

#include <array>
#include <climits>
#include <cstddef>
#include <iterator>

#include "parser/parser.h"
#include "protocol/charset.h"
#include "protocol/packet.h"
#include "protocol/settings.h"

namespace plx {

// Describes the settings of SET as constant rows, and builds from those rows the keyword tables,
// the starting values of the protocol variables and the lookups by code, remote number or keyword
// value. Small builder functions make the rows, famof turns an array of rows into a family with
// its tables, and the family rows of the top level point to the families below them. The exported
// tables and dflt both read the finished top-level family, so a default is written once, in its
// row. The tables are computed by the compiler, so there is no set-up call to make; an array has
// to be defined before the row that refers to it.
constexpr keytab onoff[2] = {{"off", 0, 0}, {"on", 1, 0}};

namespace {

// --- Values of the keyword-valued parameters ---
constexpr keytab offon[] = {{"off", 1, 0}, {"on", 0, 0}};  // a setting that off turns on
constexpr keytab blktab[] = {{"1", 1, 0}, {"2", 2, 0}, {"3", 3, 0}};
constexpr keytab dpxtab[] = {{"full", 0, 0}, {"half", 1, 0}};
// clang-format off
constexpr keytab flotab[] = {
    {"idsr", 3, 0}, {"none", 0, 0}, {"octs", 4, 0}, {"odsr", 2, 0}, {"xon/xoff", 1, 0},
};
// clang-format on
// clang-format off
constexpr keytab hshtab[] = {
    {"bell", 7, 0}, {"cr", 13, 0},   {"esc", 27, 0}, {"lf", 10, 0},
    {"none", 999, 0}, {"xoff", 19, 0}, {"xon", 17, 0},
};
// clang-format on
constexpr keytab fntab[] = {{"converted", 1, 0}, {"literal", 0, 0}};
constexpr keytab fttab[] = {{"binary", 1, 0}, {"text", 0, 0}};
// clang-format off
constexpr keytab partab[] = {
    {"even", 'e', 0}, {"mark", 'm', 0}, {"none", 0, 0}, {"odd", 'o', 0}, {"space", 's', 0},
};
// clang-format on
constexpr keytab intimt[] = {{"proceed", 0, 0}, {"quit", 1, 0}};
constexpr keytab incast[] = {{"ignore", 0, 0}, {"observe", 1, 0}};
constexpr keytab ifdtab[] = {{"discard", 0, 0}, {"keep", 1, 0}};
constexpr keytab ttyptab[] = {{"tek4014", 2, 0}, {"vt100", 1, 0}};
constexpr keytab tmcstab[] = {{"cp437", 0, 0}, {"utf-8", 1, 0}};
constexpr keytab uxtab[] = {{"all", ux_all, 0}, {"cautious", ux_cautious, 0}, {"none", ux_none, 0}};
constexpr keytab sxtab[] = {{"auto", sx_auto, 0}, {"off", sx_off, 0}, {"on", sx_on, 0}};
constexpr keytab tcstab[] = {{"ascii", TC_USASCII, 0}, {"latin1", TC_1LATIN, 0}};
constexpr keytab xdtab[] = {{"dots", XD_DOTS, 0}, {"none", XD_NONE, 0}, {"progress", XD_PROG, 0}};
// Value = modem type; the first keyword of a type is its name in SHOW.
// clang-format off
constexpr keytab mdmtab[] = {
    {"att7300", 15, 0},     {"attdtdm", 1, 0},         {"attmodem", 2, 0},
    {"cermetek", 3, 0},     {"concord", 14, 0},        {"df03-ac", 4, 0},
    {"df100-series", 5, 0}, {"df200-series", 6, 0},    {"direct", 0, 0},
    {"gendatacomm", 7, 0},  {"hayes", 8, 0},           {"microcom", 17, 0},
    {"none", 0, 0},         {"penril", 9, 0},          {"racalvadic", 10, 0},
    {"rolm", 16, 0},        {"unknown", 11, 0},        {"usrobotics-212a", 12, 0},
    {"ventel", 13, 0},
};
// clang-format on
static_assert(sorted(onoff) && sorted(offon) && sorted(blktab) && sorted(dpxtab) &&
              sorted(flotab) && sorted(hshtab) && sorted(fntab) && sorted(fttab) &&
              sorted(partab) && sorted(intimt) && sorted(incast) && sorted(ifdtab) &&
              sorted(ttyptab) && sorted(tmcstab) && sorted(tcstab) && sorted(mdmtab) &&
              sorted(xdtab) && sorted(uxtab) && sorted(sxtab));

// --- Row builders, one per way SET reads a value ---
constexpr param row(const char *kwd, int16 code, how k) {
    // Members not assigned here keep the defaults of param, and the calls chained onto a row then
    // change what differs. A constexpr row cannot hold an indeterminate member, so a new field of
    // param needs a default there or a value here.
    param p;
    p.kwd = kwd;
    p.code = code;
    p.k = k;
    return p;
}
// Carries the code of the real row it stands for, and find and setparam skip it. Looking up XYSPEE
// therefore gives the speed row, although baud comes earlier in the table.
constexpr param alias(const char *kwd, int16 code) { return row(kwd, code, how::alias).hidden(); }
// Unlike an alias, this row is not skipped by a lookup at the top level, yet it is given no
// variable. The real settings are in srrows, reached through subparam with XYRECV or XYSEND.
constexpr param moved(const char *kwd, int16 code) { return row(kwd, code, how::moved).hidden(); }
constexpr param fam(const char *kwd, int16 code, const family &f, const char *hlp,
                    const char *def) {
    param p = row(kwd, code, how::family).field(hlp, def);
    // The row keeps the address, so the family must have static storage, as famof's member f has.
    // A non-null sub is also what marks a row as a family for subparam and remparam.
    p.sub = &f;
    return p;
}
constexpr param onoffp(const char *kwd, int16 code, setvar v, int16 init) {
    // The default text is "on" whatever init says. TAKE ECHO, for instance, starts at 0 although
    // its row carries "on".
    return row(kwd, code, how::onoff).holds(v, init).values(kw(onoff)).field("", "on");
}
constexpr param key(const char *kwd, int16 code, kwlist vals, const char *hlp, const char *def,
                    setvar v, int16 init) {
    // Here init is the number the variable starts with and def is a keyword text, and nothing
    // compares the two. Changing a default may mean changing both.
    return row(kwd, code, how::key).holds(v, init).values(vals).field(hlp, def);
}
constexpr param num(const char *kwd, int16 code, setvar v, int16 init, int16 max, const char *hlp,
                    const char *def) {
    // The lower bound is fixed at 0. A row with another minimum, such as window with its 1, has to
    // be made with own and its own bounds.
    return row(kwd, code, how::num).holds(v, init).bounds(0, max).field(hlp, def);
}
constexpr param ctlchar(const char *kwd, int16 code, setvar v, int16 init, const char *hlp,
                        const char *def) {
    // Sets no bounds. The variable may be of either width: escape is an int16, while eol, seol,
    // padch and stchr are CHAR and have the row's int16 default narrowed where they are defined.
    return row(kwd, code, how::ctl).holds(v, init).field(hlp, def);
}
// Read by SET code of its own.
constexpr param own(const char *kwd, int16 code, how k, setvar v = {}, int16 init = 0) {
    // The defaulted arguments serve rows such as count, line, prompt and speed, which name no
    // variable because their value is not a plain number stored through the row.
    return row(kwd, code, k).holds(v, init);
}

// The keyword tables of a family's rows, built from them.
template <std::size_t N> constexpr std::array<keytab, N> keysof(const param (&t)[N]) {
    // Entry i is made from row i, so a position in the keyword table is also the position of its
    // row.
    std::array<keytab, N> k{};
    // Only CM_INV passes into the keyword entry; the row's other flags, P_REM among them, are
    // masked off. The cast is needed because the & yields an int, which braces would refuse to
    // narrow.
    for (std::size_t i = 0; i < N; i++)
        k[i] = {t[i].kwd, t[i].code, static_cast<int16>(t[i].flgs & CM_INV)};
    return k;
}
template <std::size_t N> constexpr std::size_t nrem(const param (&t)[N]) {
    // Counted in a separate pass because the size of remkeysof's array must be known as a template
    // argument before that array can be filled.
    std::size_t n = 0;
    for (const param &p : t) n += (p.flgs & P_REM) != 0;
    return n;
}
template <std::size_t M, std::size_t N>
constexpr std::array<keytab, M> remkeysof(const param (&t)[N]) {
    // M must equal nrem of the same rows. If it were smaller, the index would run past the array
    // and constant evaluation would fail; if larger, blank entries would be left at the end. With
    // no P_REM row it is 0 and the array is empty.
    std::array<keytab, M> k{};
    // Counts the entries written, apart from the row position. Rows are taken in order, so the
    // result is sorted whenever the full table is, and famof needs to assert the order of the full
    // table alone.
    std::size_t j = 0;
    for (const param &p : t)
        if (p.flgs & P_REM) k[j++] = {p.kwd, p.code, static_cast<int16>(p.flgs & CM_INV)};
    return k;
}
template <std::size_t N> constexpr bool sorted(const std::array<keytab, N> &k) {
    // Comparing neighbours is enough for a whole ordered table. Starting at 1 keeps k[i - 1]
    // inside the array, and a table of one entry passes because it has no pair.
    for (std::size_t i = 1; i < N; i++)
        if (!kwbefore(k[i - 1].kwd, k[i].kwd)) return false;
    return true;
}
// Takes the row array itself as template argument, so a family has one set of static tables for
// the life of the program. Adding a row updates its keywords, remote keywords and both counts
// without further edits.
template <const auto &Rows> struct famof {
    static constexpr auto keys = keysof(Rows);
    static constexpr auto rkeys = remkeysof<nrem(Rows)>(Rows);
    // Checked when the family is first used, with hidden rows included, so an alias or moved
    // keyword must also be put in its alphabetical place.
    static_assert(sorted(keys), "the rows of a family are in keyword order");
    // Holds pointers and counts, not copies, so copies of f still refer to the same rows and
    // tables.
    static constexpr family f{std::data(Rows), static_cast<int16>(std::size(Rows)), keys.data(),
                              rkeys.data(), static_cast<int16>(rkeys.size())};
};

// --- HELP SET texts ---
constexpr const char *hsblk =
    "Type of block check to be used for error detection, 1, 2, or 3.\n"
    "Type 1 is a 6-bit checksum, type 2 a 12-bit checksum, type 3 a 16-bit CRC.\n";
constexpr const char *hsdel =
    "Number of seconds to wait before sending the first packet after a SEND\n"
    "command.\n";
constexpr const char *hsdpx = "FULL: the remote system echoes what you type in CONNECT mode.\n"
                              "HALF: Pellux echoes your keystrokes itself.\n";
constexpr const char *hsesc =
    "Decimal ASCII value of the escape character during CONNECT, normally 29\n"
    "(Control-]).  Type the escape character followed by C to get back, or\n"
    "followed by ? to see other options.\n";
constexpr const char *hsfil =
    "set file character-set name: the character set of local files.\n"
    "set file names converted (or literal): translate file names between the\n"
    "  local form and the common form of the protocol, or leave them alone.\n"
    "set file type text (or binary): text files get their line ends and\n"
    "  character sets converted, binary files are sent unchanged.\n"
    "set file warning on (or off): on, an incoming file never overwrites an\n"
    "  existing one but is stored under a new name.\n"
    "set file display on (or off): show the file-transfer display or not.\n";
constexpr const char *hsflo =
    "Type of flow control to be used: none or xon/xoff, or one of the\n"
    "hardware handshakes: odsr (output waits for data set ready), idsr (input\n"
    "only while data set ready), ocsr (output waits for clear to send).\n";
constexpr const char *hshsk = "Decimal ASCII value of the character that turns the line around in\n"
                              "half duplex (bell, cr, esc, lf, xoff, xon), or none.\n";
constexpr const char *hsinp =
    "set input case ignore (or observe): whether INPUT and IF EQUAL mind the\n"
    "  difference between capital and small letters.\n"
    "set input default-timeout n: seconds INPUT waits when none is given.\n"
    "set input echo on (or off): show on the screen what INPUT reads.\n"
    "set input timeout-action proceed (or quit): on a failed INPUT go on with\n"
    "  the next command, or leave the current command file or macro.\n";
constexpr const char *hslng =
    "SET LANGUAGE name: the same as SET FILE CHARACTER-SET for that language,\n"
    "also choosing the transfer character set that goes with it.\n";
// HELP SET LINE follows it with the default line's name and ".\n".
constexpr const char *hsln1 = "Communication line to use for file transfer and CONNECT, default ";
constexpr const char *hsmac =
    "set macro echo on (or off): show each macro command before it runs.\n"
    "set macro error on (or off): a command error ends the macro, or not.\n";
constexpr const char *hsmdm =
    "Type of modem to use for dialing; type set modem-dialer ? for the list.\n";
constexpr const char *hspar = "Parity for the communication line: even, odd, mark, space or none.\n"
                              "Normally none.\n";
constexpr const char *hspro = "Prompt for Pellux, normally \"Pellux>\".\n";
constexpr const char *hsrcv =
    "Parameters for inbound packets: end-of-packet, packet-length (up to\n"
    "1000 with long packets, 94 otherwise), pad-character, padding,\n"
    "start-of-packet and timeout.\n";
constexpr const char *hssnd =
    "Parameters for outbound packets: end-of-packet, packet-length (up to\n"
    "1000, but never more than the other side takes), pad-character,\n"
    "padding, start-of-packet and timeout.\n";
constexpr const char *hsrty =
    "How many times to retransmit a packet before giving up on the transfer.\n";
constexpr const char *hssrv =
    "set server timeout n: seconds between NAKs while the server waits for a\n"
    "command, 0 for none.\n";
constexpr const char *hsspd =
    "Transmission rate for the communication line in bits per second, such as\n"
    "1200, 2400, 9600 or 19200; the highest rate depends on the hardware.\n";
constexpr const char *hstak =
    "set take echo on (or off): show each command of a command file before it\n"
    "runs.\n"
    "set take error on (or off): a command error ends the command file, or\n"
    "not.\n";
constexpr const char *hstrm =
    "set terminal bytesize 7 (or 8): bits of each character in CONNECT mode.\n"
    "set terminal character-set cp437 (or utf-8): how the host's characters\n"
    "are encoded in CONNECT mode: one byte each in the PC's code page 437, or\n"
    "UTF-8, which uses all eight bits whatever the bytesize.\n"
    "set terminal vt100 (or tek4014): the terminal to emulate.\n";
constexpr const char *hsxfr =
    "set transfer normal, character-set or international: the character set\n"
    "used for text files on the line.\n"
    "set transfer display progress, dots or none: how a transfer shows each\n"
    "  file.  PROGRESS (the default) redraws one line per file in place: bytes\n"
    "  so far of the size, a bar, percent, current rate, time left and\n"
    "  retransmissions.  It needs a screen: with the output going to a file or\n"
    "  a pipe the display is DOTS, a letter for each packet other than data\n"
    "  and acknowledgements, and a dot for every fourth data packet.  NONE\n"
    "  shows only errors and warnings, as -q does.\n";
constexpr const char *hsunk =
    "set unknown-character-set discard (or keep): what to do with an incoming\n"
    "file announced in a character set Pellux does not know.\n";
constexpr const char *hsext =
    "Extensions used only when the other side is a Pellux program that has\n"
    "them too; any other program sees the protocol as it always was.\n"
    "set extension buffers on (or off): larger window buffers, and when no\n"
    "  window or receive packet-length is set, up to 31 packets of up to 9024\n"
    "  bytes in flight.\n"
    "set extension crc-32 on (or off): check each file's data end to end with\n"
    "  a CRC-32, and fail a file whose check does not match.\n"
    "set extension unprefixed-controls all, cautious or none: which control\n"
    "  characters the other side may send without a prefix.  All: every one\n"
    "  the line can carry.  Cautious: not XON, XOFF, ESC, Ctrl-], DEL, 255 or\n"
    "  the 8-bit controls, for terminal servers and telnet paths that eat\n"
    "  them.  None: prefix them all.\n"
    "set extension streaming auto, on or off: with larger buffers, the\n"
    "  receiver acknowledges data packets only now and then, so that the\n"
    "  sender keeps sending; a lost or damaged packet is still asked for\n"
    "  again.  Auto: on a network connection or a program line, not on a\n"
    "  serial port or a pseudo-terminal.\n";
// The 31 is written out here, while the window row takes its upper bound from MAXWS; a change to
// that constant has to be repeated in this text.
constexpr const char *hswin = "Number of sliding-window slots for packets in flight, default one,\n"
                              "maximum 31.\n";

// --- The rows ---

// SET FILE: the byte size of FILE TYPE is a second field of that row.
constexpr param filerows[] = {
    key("character-set", XYFILC, {fcstab, nfcstab}, "local file code", "ascii", &fcharset,
        FC_USASCII)
        .show("File Character-Set:"),
    key("display", XYFILD, kw(offon), "", "on", &quiet, 0).show("File Display:"),
    key("names", XYFILN, kw(fntab), "how to handle filenames", "converted", &fncnv, 1)
        .served(301, rs::off)
        .show("File Names:"),
    own("type", XYFILT, how::filetype, &binary, 0)
        .values(kw(fttab))
        .field("type of file", "text")
        .remote(300, rs::on)
        .show("File Type:"),
    onoffp("warning", XYFILW, &warn, 0).served(302, rs::offon).show("File Warning:"),
};

// SET SEND and SET RECEIVE: RECEIVE's variable first, then SEND's.
constexpr param srrows[] = {
    ctlchar("end-of-packet", XYEOL, &eol, 13, "Decimal ASCII code for packet terminator", "13")
        .send(&seol, 13)
        .show("Packet End:"),
    own("packet-length", XYLEN, how::pktlen, &urpsiz, 90)
        .send(&spsiz, 90)
        .sfixes(&spsizf)
        .bounds(0, MAXPKTL)
        .field("Maximum number of characters in a packet", "90")
        .remote(401, rs::len)
        .show("Packet Length:"),
    ctlchar("pad-character", XYPADC, &mypadc, 0, "Decimal ASCII code for inbound pad character",
            "0")
        .send(&padch, 0)
        .show("Pad Character:"),
    num("padding", XYNPAD, &mypadn, 0, MAXTOCHAR, "How many padding characters for inbound packets",
        "0")
        .send(&npad, 0)
        .show("Padding:"),
    ctlchar("start-of-packet", XYMARK, &stchr, 1, "Code for packet-start character", "1")
        .send(&mystch, 1)
        .show("Packet Start:"),
    num("timeout", XYTIMO, &timint, 7, MAXTOCHAR, "Interpacket timeout interval", "5")
        .fixes(&timef)
        .send(&rtimo, 10)
        .remote(402, rs::num)
        .show("Timeout:"),
};

constexpr param inputrows[] = {
    key("case", IN_CAS, kw(incast), "", "", &incase, 0).show("Input Case:"),
    num("default-timeout", IN_DEF, &indef, 1, 94, "Positive number", ""),
    onoffp("echo", IN_ECH, &inecho, 1).show("Input Echo:"),
    key("timeout-action", IN_TIM, kw(intimt), "", "", &intime, 0).show("Input Timeout:"),
};

// These rows use the same two codes as macrorows, so a code means something only together with its
// family. TK_ERROR under XYTAKE leads to terror, which starts at 1; under XYMACR it leads to
// merror, which starts at 0.
constexpr param takerows[] = {
    onoffp("echo", TK_ECHO, &techo, 0).show("Take  Echo:"),
    onoffp("error", TK_ERROR, &terror, 1).show("Take  Error:"),
};

constexpr param macrorows[] = {
    onoffp("echo", TK_ECHO, &mecho, 0).show("Macro Echo:"),
    onoffp("error", TK_ERROR, &merror, 0).show("Macro Error:"),
};

// TERMINAL BYTESIZE stores the mask of 7 or 8 bits.
constexpr param termrows[] = {
    own("bytesize", TM_BYTE, how::bytesize, &cmask, 127)
        .field("bytesize for terminal connection", "8")
        .show("Terminal emulation:"),
    key("character-set", TM_CSET, kw(tmcstab), "", "cp437", &tmcset, 0)
        .show("Terminal character-set:"),
    own("type", TM_TYPE, how::termtype, &Term_mode, 0)
        .values(kw(ttyptab))
        .field("", "vt100")
        .show("Terminal type:"),
};

// The upper bound is SHRT_MAX because srvtim is an int16 and could not hold more.
constexpr param serverrows[] = {
    own("timeout", SV_TIMO, how::srvtimo, &srvtim, 30)
        .bounds(0, SHRT_MAX)
        .field("interval for server NAKs, 0 = none", "30")
        .remote(404, rs::num)
        .show("Server timeout:"),
};

constexpr param xferrows[] = {
    own("character-set", XF_CSET, how::xfercs, &tcharset, TC_USASCII)
        .values(kw(tcstab))
        .field("", "ascii")
        .remote(405, rs::cset)
        .show("Transfer Character Set:"),
    key("display", XF_DISP, kw(xdtab), "", "progress", &xfrdsp, XD_PROG).show("Transfer Display:"),
};

constexpr param extrows[] = {
    onoffp("buffers", XE_BUF, &exbufr, 1).show("Extension Buffers:"),
    onoffp("crc-32", XE_CRC, &excrcr, 1).show("Extension CRC-32:"),
    key("streaming", XE_STR, kw(sxtab), "", "auto", &exstrr, sx_auto).show("Extension Streaming:"),
    key("unprefixed-controls", XE_CTL, kw(uxtab), "", "all", &exctlr, ux_all)
        .show("Extension Unprefixed Controls:"),
};

constexpr param setrows[] = {
    onoffp("attributes", XYATTR, &atcapr, 1)
        .remote(132, rs::on)
        .alt(232)
        .show("Attributes:")
        .helps("Turn Attribute packet exchange off or on\n"),
    alias("baud", XYSPEE),
    key("block-check", XYBCHK, kw(blktab), "", "1", &bctr, 1)
        .remote(400, rs::num)
        .show("Block Check:")
        .helps(hsblk),
    own("count", XYCOUN, how::count)
        .bounds(0, 10000)
        .field("Positive number, numeric variable, or 'argc'", "")
        .helps("Set up a loop counter, for use with IF COUNT.\n"),
    onoffp("debug", XYDEBU, &deblog, 0).hidden(),
    num("delay", XYDELA, &delay, 5, 94, "Number of seconds before starting to send", "5")
        .show("Delay:")
        .helps(hsdel),
    key("duplex", XYDUPL, kw(dpxtab), "", "full", &duplex, 0).show("duplex:").helps(hsdpx),
    moved("end-of-packet", XYEOL),
    ctlchar("escape-character", XYESC, &escape, 29, "Decimal ASCII code for escape character", "")
        .helps(hsesc),
    fam("extension", XYEXTN, famof<extrows>::f, "", "").helps(hsext),
    fam("file", XYFILE, famof<filerows>::f, "File parameter", "").offered().helps(hsfil),
    own("flow-control", XYFLOW, how::flow, &flow)
        .start()
        .values(kw(flotab))
        .field("", "xon/xoff")
        .show("flow:")
        .helps(hsflo),
    own("handshake", XYHAND, how::handshake, &turnch, 17)
        .values(kw(hshtab))
        .field("", "none")
        .show("handshake:")
        .helps(hshsk),
    key("incomplete", XYIFD, kw(ifdtab), "", "discard", &keep, 0)
        .remote(310, rs::on)
        .show("Incomplete File Disposition:")
        .helps("Discard or Keep incompletely received files, default is discard\n"),
    fam("input", XYINPU, famof<inputrows>::f, "", "").helps(hsinp),
    alias("l", XYLINE),
    own("language", XYLANG, how::language, &language, 0)
        .values({lngtab, nlngtab})
        .field("", "ascii")
        .show("Current Language:")
        .helps(hslng),
    own("line", XYLINE, how::line).field("Device name", "").show("Line:").helps(hsln1),
    fam("macro", XYMACR, famof<macrorows>::f, "", "").helps(hsmac),
    key("modem-dialer", XYMODM, kw(mdmtab), "type of modem, direct means none", "direct", &mdmtyp,
        0)
        .show("modem-dialer:")
        .helps(hsmdm),
    moved("packet-length", XYLEN),
    moved("pad-character", XYPADC),
    moved("padding", XYNPAD),
    own("parity", XYPARI, how::parity, &parity)
        .start()
        .values(kw(partab))
        .field("", "none")
        .show("parity:")
        .helps(hspar),
    alias("port", XYLINE),
    own("prompt", XYPROM, how::prompt).field("Program's command prompt", "Pellux>").helps(hspro),
    fam("receive", XYRECV, famof<srrows>::f, "Parameter for inbound packets", "")
        .offered()
        .helps(hsrcv),
    num("retry", XYRETR, &maxtry, 10, 94, "Maximum retries per packet", "10")
        .remote(403, rs::num)
        .here()
        .show("Max Retries:")
        .helps(hsrty),
    fam("send", XYSEND, famof<srrows>::f, "Parameter for outbound packets", "").helps(hssnd),
    fam("server", XYSERV, famof<serverrows>::f, "", "").offered().helps(hssrv),
    own("speed", XYSPEE, how::speed)
        .start()
        .field("Baud rate for ", "")
        .show("speed:")
        .helps(hsspd),
    moved("start-of-packet", XYMARK),
    fam("take", XYTAKE, famof<takerows>::f, "", "").helps(hstak),
    fam("terminal", XYTERM, famof<termrows>::f, "", "bytesize").helps(hstrm),
    moved("timeout", XYTIMO),
    fam("transfer", XYXFER, famof<xferrows>::f, "", "normal").offered().helps(hsxfr),
    key("unknown-character-set", XYUNCS, kw(ifdtab), "", "discard", &unkcs, 1).helps(hsunk),
    own("window", XYWIND, how::window, &wslotsr, 1)
        .bounds(1, MAXWS)
        .field("Number of sliding-window slots, 1 to 31", "1")
        .remote(406, rs::win)
        .here()
        .show("Window:")
        .helps(hswin),
};

// --- Defaults ---
constexpr const param &find(const family &f, int code) {
    // Passes over aliases so that a shared code gives the row with the real default. An alias row
    // has none of its own.
    for (int i = 0; i < f.n; i++)
        if (f.rows[i].code == code && f.rows[i].k != how::alias) return f.rows[i];
    // Reached during constant evaluation, a throw is a compile error. A dflt call with a code that
    // has no row therefore stops the build instead of giving a variable some arbitrary start.
    throw "no such parameter";
}

// The default of parameter code, or of sub-parameter sub of its family
// (SEND's side when code is SEND).
constexpr int16 dflt(int code, int sub = -1) {
    const param &p = find(famof<setrows>::f, code);
    // The value -1 means that no sub-parameter was given, so sub-parameter codes must not be
    // negative.
    if (sub < 0) return p.init;
    // The code must belong to a family row here. With a plain row, sub is null, and following it
    // in constant evaluation also fails the build.
    const param &q = find(*p.sub, sub);
    // Both sides come from one row: for XYTIMO, XYRECV gives init, 7, and XYSEND gives sinit, 10.
    // Families other than SEND use init.
    return code == XYSEND ? q.sinit : q.init;
}

}  // namespace

// A copy of the family record, still pointing at famof's static rows and keyword tables.
const family setfam = famof<setrows>::f;
// Runs parallel to setfam.rows, entry for entry, hidden keywords included.
const keytab *const prmtab = famof<setrows>::keys.data();
const int nprm = static_cast<int>(famof<setrows>::keys.size());
// Holds a subset, so its positions do not match setfam.rows; go from an entry to its row by the
// code in it.
const keytab *const rmstab = famof<setrows>::rkeys.data();
const int nrms = static_cast<int>(famof<setrows>::rkeys.size());

// The protocol settings that SET changes, at their rows' defaults.
constinit int16 atcapr = dflt(XYATTR);
constinit int16 bctr = dflt(XYBCHK);
constinit int16 delay = dflt(XYDELA);
constinit int16 duplex = dflt(XYDUPL);
constinit int16 escape = dflt(XYESC);
constinit int16 fncnv = dflt(XYFILE, XYFILN);
constinit int16 warn = dflt(XYFILE, XYFILW);
constinit int16 keep = dflt(XYIFD);
constinit int16 unkcs = dflt(XYUNCS);
constinit int16 turnch = dflt(XYHAND);
constinit int16 maxtry = dflt(XYRETR);
constinit int16 srvtim = dflt(XYSERV, SV_TIMO);
constinit int16 wslotsr = dflt(XYWIND);
constinit int16 cmask = dflt(XYTERM, TM_BYTE);
constinit int16 tmcset = dflt(XYTERM, TM_CSET);
constinit int16 urpsiz = dflt(XYRECV, XYLEN);
constinit int16 exbufr = dflt(XYEXTN, XE_BUF);
constinit int16 excrcr = dflt(XYEXTN, XE_CRC);
constinit int16 exctlr = dflt(XYEXTN, XE_CTL);
constinit int16 exstrr = dflt(XYEXTN, XE_STR);
constinit int16 spsiz = dflt(XYSEND, XYLEN);
constinit int16 mypadn = dflt(XYRECV, XYNPAD);
constinit int16 npad = dflt(XYSEND, XYNPAD);
constinit int16 timint = dflt(XYRECV, XYTIMO);
constinit int16 rtimo = dflt(XYSEND, XYTIMO);
constinit CHAR eol = static_cast<CHAR>(dflt(XYRECV, XYEOL));
constinit CHAR seol = static_cast<CHAR>(dflt(XYSEND, XYEOL));
constinit CHAR mypadc = static_cast<CHAR>(dflt(XYRECV, XYPADC));
constinit CHAR padch = static_cast<CHAR>(dflt(XYSEND, XYPADC));
constinit CHAR stchr = static_cast<CHAR>(dflt(XYRECV, XYMARK));
constinit CHAR mystch = static_cast<CHAR>(dflt(XYSEND, XYMARK));
constinit int16 xfrdsp = dflt(XYXFER, XF_DISP);

const param *setparam(int code) {
    // The run-time counterpart of find: the same search and the same skipping of aliases, but an
    // unknown code gives null, which the caller must test.
    for (int i = 0; i < setfam.n; i++)
        if (setfam.rows[i].code == code && setfam.rows[i].k != how::alias) return &setfam.rows[i];
    return nullptr;
}

const param *subparam(int fam, int code) {
    const param *f = setparam(fam);
    // Covers both an unknown family code and a row that is not a family, such as delay.
    if (!f || !f->sub) return nullptr;
    // Needs no alias test because the families contain none. XYSEND and XYRECV give the same row
    // here, so the caller picks the variable for its side.
    for (int i = 0; i < f->sub->n; i++)
        if (f->sub->rows[i].code == code) return &f->sub->rows[i];
    return nullptr;
}

const param *remparam(long n) {
    // A row counts only if its rk is set. A ralt of 0 means no second number, and testing it first
    // keeps n = 0 from matching that. Attributes answers to both 132 and 232. As n stays a long,
    // 65668 is not cut down to 132.
    const auto takes = [n](const param &p) {
        return p.rk != rs::none && (p.rcode == n || (p.ralt && p.ralt == n));
    };
    // Tries a top-level row and then the family under it before moving on. For 401 the
    // packet-length row is found by way of receive, which stands before send, though either would
    // lead to the same row.
    for (int i = 0; i < setfam.n; i++) {
        const param &p = setfam.rows[i];
        if (takes(p)) return &p;
        // The test of p.sub in the loop condition makes a plain row skip the loop instead of
        // following a null pointer.
        for (int j = 0; p.sub && j < p.sub->n; j++)
            if (takes(p.sub->rows[j])) return &p.sub->rows[j];
    }
    return nullptr;
}

const char *kwof(kwlist l, int v) {
    // The first entry with the value wins, so the order of entries that share one matters: 0 in
    // mdmtab gives direct, not none.
    for (int i = 0; i < l.n; i++)
        if (l.t[i].kwval == v) return l.t[i].kwd;
    // Null is an ordinary answer for a number without a keyword, such as 0 in ttyptab, so callers
    // must test before printing.
    return nullptr;
}

// Relies on table entries having a non-null keyword, since null is how kwof reports that nothing
// matched.
bool hasval(kwlist l, int v) { return kwof(l, v) != nullptr; }

}  // namespace plx
