// Byte-for-byte guard on the texts of SET, REMOTE SET, SHOW, STATISTICS and
// HELP: each row runs the real program on its commands, in an empty
// directory with no init file, and its whole output must equal the golden
// file tests/texts/<row>.txt.
//
// After a change that is meant to alter a text, rewrite the files and read
// the diff before committing it:
//     PELLUX_REGEN_TEXTS=1 build-test/tests/test_texts
//     git diff tests/texts
//
// Rows run one of two ways.  Piped: the commands come on standard input, so
// nothing is echoed and the file holds the herald, the prompts and what the
// commands print.  Typed: on a pseudo-terminal, because '?' lists answer
// only a terminal; the file then holds all the terminal showed, the echo,
// the erasing of the line by Ctrl-U and the front end's opening and closing
// sequences included.  Standard error must stay empty.
//
// Filtered: the name of the pseudo-terminal that stands in for a serial line
// in the rows that need one (its number depends on what else runs).  It
// reads {line} in those rows' commands and golden files.  COM1 is never
// opened (its speed would be this machine's).  Nothing else varies, so
// nothing else is touched: no row prints a date, time, directory, process
// id or user name, and the version line is a fixed text.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/pty.h"
#include "tests/harness/run.h"
#include "tests/setfixture.h"

#ifndef PELLUX_TEXTS_DIR
#error "PELLUX_TEXTS_DIR names the directory of the golden files"
#endif

namespace {

using plxtest::RunResult;
using plxtest::TempDir;

enum class How { piped, typed };

struct Row {
    std::string name;  // golden file without ".txt", and the test's name
    How how;
    std::string keys;  // piped: command lines; typed: the keys; "exit" follows
};

// A one-command row's name, from the command: "set file type ?" is
// set_file_type_q.
std::string nameof(const std::string &cmd) {
    std::string n;
    for (char c : cmd) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            n += c;
        else if (c == '?')
            n += 'q';
        else if (c == '!')
            n += "bang";
        else if (c == '#')
            n += "hash";
        else if (c == ':')
            n += "colon";
        else
            n += '_';
    }
    return n;
}

Row piped(const std::string &cmd) { return {nameof(cmd), How::piped, cmd + "\n"}; }
Row piped(const std::string &name, const std::string &cmds) { return {name, How::piped, cmds}; }

// The '?' list of a field; Ctrl-U then erases the line it leaves.
Row ask(const std::string &cmd) { return {nameof(cmd + " ?"), How::typed, cmd + " ?\x15"}; }

// Every keyword of the tables, the ones the '?' lists leave out included.
// clang-format off
const char *const commands[] = {
    "!",        "#",         ":",         "ask",      "askq",      "assign",    "bye",
    "c",        "cd",        "clear",     "close",    "comment",   "connect",   "cwd",
    "decrement", "define",   "delete",    "dial",     "directory", "disable",   "do",
    "echo",     "else",      "enable",    "end",      "exit",      "finish",    "get",
    "goto",     "hangup",    "help",      "if",       "increment", "input",     "l",
    "log",      "ls",        "mail",      "output",   "pause",     "pop",       "push",
    "pwd",      "quit",      "r",         "receive",  "reinput",   "remote",    "replay",
    "rm",       "run",       "s",         "script",   "send",      "server",    "set",
    "show",     "space",     "statistics", "stop",    "take",      "test",      "translate",
    "transmit", "type",      "version",   "wait",
};
// clang-format on
// clang-format off
const char *const setparams[] = {
    "attributes",    "baud",         "block-check",     "count",
    "debug",         "delay",        "duplex",          "end-of-packet",
    "escape-character", "file",      "flow-control",    "handshake",
    "incomplete",    "input",        "l",               "language",
    "line",          "macro",        "modem-dialer",    "packet-length",
    "pad-character", "padding",      "parity",          "port",
    "prompt",        "receive",      "retry",           "send",
    "server",        "speed",        "start-of-packet", "take",
    "terminal",      "timeout",      "transfer",        "unknown-character-set",
    "window",
};
// clang-format on
const char *const packetparams[] = {
    "end-of-packet", "packet-length", "pad-character", "padding", "start-of-packet", "timeout",
};
// clang-format off
const char *const remoteparams[] = {
    "attributes", "block-check", "file",   "incomplete", "receive",
    "retry",      "server",      "transfer", "window",
};
// clang-format on
const char *const remotecmds[] = {
    "cd", "cwd", "delete", "directory", "help", "host", "print", "set", "space", "type", "who",
};

std::vector<Row> showrows() {
    std::vector<Row> v = {
        piped("show"),
        ask("show"),
        ask("show macros"),
        piped("statistics"),
        // The key comes from the keyboard: only a terminal has one.
        {"show_key", How::typed, "show key\ra"},
        // A real line, so that the speed is the one set here.
        piped("show_speed_line", "set line {line}\nshow speed\nset speed 2400\nshow speed\n"
                                 "show communications\n"),
        piped("show_protocol_set",
              "set retry 20\nset send timeout 15\nset receive timeout 9\n"
              "set send packet-length 1000\nset receive packet-length 500\nset window 4\n"
              "set block-check 3\nset delay 2\nset send padding 3\nset send pad-character 7\n"
              "set receive padding 2\nset receive pad-character 5\nset send start-of-packet 2\n"
              "set receive start-of-packet 3\nset send end-of-packet 10\n"
              "set receive end-of-packet 12\nset server timeout 12\nset parity even\n"
              "show protocol\n"),
        piped("show_protocol_adjusted",
              "set window 31\nset receive packet-length 2000\nset send packet-length 2000\n"
              "show protocol\nset window 1\nset receive packet-length 94\n"
              "set send packet-length 94\nshow protocol\n"),
        piped("show_file_binary",
              "set file type binary\nset file names literal\nset file warning on\n"
              "set file display off\nset incomplete keep\nset attributes off\nshow file\n"),
        piped("show_file_charsets", "set file type text 7\nset file character-set latin-1\n"
                                    "set transfer character-set latin1\nshow file\n"
                                    "set file character-set norwegian/danish\nshow file\n"),
        piped("show_communications_set",
              "set parity odd\nset speed 2400\nset duplex half\nset flow-control none\n"
              "set handshake xon\nset modem-dialer hayes\nset terminal bytesize 8\n"
              "show communications\n"),
        piped("show_communications_parities",
              "set parity even\nshow communications\nset parity mark\nshow communications\n"
              "set parity space\nset handshake cr\nset modem-dialer usrobotics-212a\n"
              "show communications\nset parity none\nset handshake none\n"
              "set modem-dialer none\nshow communications\n"),
        piped("show_scripts_set",
              "set take echo on\nset take error off\nset macro echo on\nset macro error on\n"
              "set input case observe\nset input echo off\nset input timeout-action quit\n"
              "show scripts\n"),
        piped("show_languages_set", "set language german\nshow languages\n"
                                    "set language english\nshow languages\n"),
        piped("show_count_set", "set count 5\nshow count\n"),
        piped("show_status_failure", "set retry 200\nshow status\n"),
        piped("show_macros_named", "define abc echo one\ndefine abd echo two\ndefine x echo three\n"
                                   "show macros ab\nshow macros x\nshow macros zz\nshow macros\n"),
        piped("show_server_set", "set server timeout 5\nshow server\n"),
        piped("show_parameters_set",
              "set retry 7\nset send timeout 12\nset receive packet-length 200\n"
              "set window 3\nset block-check 2\nset file type binary\nset file warning on\n"
              "set incomplete keep\nset parity space\nset speed 1200\nset delay 0\n"
              "set duplex half\nset flow-control none\nshow parameters\n"),
        piped("set_prompt", "set prompt Test>\nshow status\nset prompt\nshow status\n"),
        piped("show_terminal_set", "set terminal bytesize 8\nset terminal character-set utf-8\n"
                                   "set terminal type tek4014\nshow terminal\n"),
    };
    for (const char *k : {"communications", "count", "file", "languages", "macros", "parameters",
                          "protocol", "scripts", "server", "status", "terminal", "versions"})
        v.push_back(piped(std::string("show ") + k));
    return v;
}

std::vector<Row> setrows() {
    std::vector<Row> v = {ask("set"), piped("set")};
    for (const char *p : setparams) v.push_back(ask(std::string("set ") + p));
    for (const char *p : packetparams) {
        v.push_back(ask(std::string("set send ") + p));
        v.push_back(ask(std::string("set receive ") + p));
    }
    for (const char *c : {
             "set file character-set",
             "set file display",
             "set file names",
             "set file type",
             "set file type text",
             "set file type binary",
             "set file warning",
             "set input case",
             "set input default-timeout",
             "set input echo",
             "set input timeout-action",
             "set terminal bytesize",
             "set terminal character-set",
             "set terminal type",
             "set take echo",
             "set take error",
             "set macro echo",
             "set macro error",
             "set flow-control none",
             "set flow-control idsr",
             "set flow-control octs",
             "set flow-control odsr",
             "set server timeout",
             "set transfer character-set",
         })
        v.push_back(ask(c));
    // The refusals and range checks.
    for (const char *c : {
             "set window 40",
             "set send end-of-packet 50",
             "set send timeout -1",
             "set receive packet-length 3000",
             "set terminal bytesize 6",
             "set retry 200",
             "set server timeout -3",
             "set speed 1234",
         })
        v.push_back(piped(c));
    v.push_back(piped("set_old_packet_params",
                      "set end-of-packet 3\nset packet-length 80\nset pad-character 1\n"
                      "set padding 2\nset start-of-packet 2\nset timeout 5\n"));
    return v;
}

std::vector<Row> helprows() {
    std::vector<Row> v = {
        {"commands_q", How::typed, "?\x15"},
        piped("help"),
        ask("help"),
        ask("help set"),
        ask("help remote"),
    };
    for (const char *c : commands) v.push_back(piped(std::string("help ") + c));
    for (const char *p : setparams) v.push_back(piped(std::string("help set ") + p));
    for (const char *c : remotecmds) v.push_back(piped(std::string("help remote ") + c));
    return v;
}

// Only the lists: a whole REMOTE command would start a transaction.
std::vector<Row> remoterows() {
    std::vector<Row> v = {ask("remote"), ask("remote set"), piped("remote set")};
    for (const char *p : remoteparams) v.push_back(ask(std::string("remote set ") + p));
    for (const char *c : {"remote set file type", "remote set file type text",
                          "remote set receive packet-length", "remote set receive timeout",
                          "remote set server timeout", "remote set transfer character-set"})
        v.push_back(ask(c));
    return v;
}

bool regen() {
    const char *e = std::getenv("PELLUX_REGEN_TEXTS");
    return e && std::strcmp(e, "1") == 0;
}

void replaceall(std::string &s, const std::string &from, const std::string &to) {
    for (std::size_t i = 0; (i = s.find(from, i)) != std::string::npos; i += to.size())
        s.replace(i, from.size(), to);
}

// Control characters made visible, so that a failure shows what differs.
std::string visible(const std::string &s) {
    std::string v;
    for (unsigned char c : s) {
        if (c == '\r')
            v += "\\r";
        else if (c == '\n')
            v += "\\n";
        else if (c == '\\')
            v += "\\\\";
        else if (c < ' ' || c >= 127) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            v += b;
        } else
            v += static_cast<char>(c);
    }
    return v;
}

std::vector<std::string> lines(const std::string &s) {
    std::vector<std::string> v;
    std::size_t b = 0;
    for (std::size_t e; (e = s.find('\n', b)) != std::string::npos; b = e + 1)
        v.push_back(s.substr(b, e + 1 - b));
    if (b < s.size()) v.push_back(s.substr(b));
    return v;
}

std::string firstdiff(const std::string &want, const std::string &got) {
    const auto w = lines(want), g = lines(got);
    std::size_t i = 0;
    while (i < w.size() && i < g.size() && w[i] == g[i]) i++;
    const auto at = [](const std::vector<std::string> &v, std::size_t i) {
        return i < v.size() ? visible(v[i]) : std::string("(end of output)");
    };
    return "first difference at line " + std::to_string(i + 1) + ":\n  golden: " + at(w, i) +
           "\n  now:    " + at(g, i);
}

RunResult typed(const TempDir &d, const std::string &keys) {
    plxtest::RunOptions o = plxtest::in_dir(d);
    o.env.push_back({"PELLUX_DEVROOT", d.path()});  // no devices: the texts are the machine's own
    o.input = keys + "exit\r";
    o.wait_for = "Pellux>";
    o.timeout_ms = 10000;
    return plxtest::run_pty(o);
}

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

class Texts : public ::testing::TestWithParam<Row> {};

TEST_P(Texts, Unchanged) {
    const Row &row = GetParam();
    TempDir d;
    std::string keys = row.keys;
    std::optional<plx::harness::PtyPair> line;
    if (keys.find("{line}") != std::string::npos) {
        line.emplace();
        ASSERT_TRUE(line->ok()) << "no pseudo-terminal for the line";
        replaceall(keys, "{line}", line->slave_path());
    }
    const std::string cmd = visible(keys);
    RunResult r = row.how == How::piped ? setfixture::pellux(d, keys) : typed(d, keys);
    ASSERT_FALSE(r.timed_out) << cmd << "\n" << r.out;
    ASSERT_TRUE(r.exited && r.status == 0) << cmd << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, "") << cmd;
    std::string out = r.out;
    if (line) replaceall(out, line->slave_path(), "{line}");

    const std::string path = std::string(PELLUX_TEXTS_DIR) + "/" + row.name + ".txt";
    if (regen()) {
        std::filesystem::create_directories(PELLUX_TEXTS_DIR);
        plxtest::write_file(path, out);
        GTEST_SKIP() << "wrote " << path;
    }
    ASSERT_TRUE(plxtest::file_exists(path))
        << path << " is missing; PELLUX_REGEN_TEXTS=1 writes it";
    const std::string want = plxtest::read_file(path);
    // Not EXPECT_EQ: the whole texts are long, the first differing line says more.
    EXPECT_TRUE(out == want) << "the output of \"" << cmd << "\" differs from " << path << ", "
                             << firstdiff(want, out);
}

std::string rowname(const ::testing::TestParamInfo<Row> &i) { return i.param.name; }

// One list, so that GoogleTest refuses two rows that would share a file.
std::vector<Row> allrows() {
    std::vector<Row> v;
    for (auto &&group : {showrows(), setrows(), helprows(), remoterows()})
        v.insert(v.end(), group.begin(), group.end());
    return v;
}

INSTANTIATE_TEST_SUITE_P(Golden, Texts, ::testing::ValuesIn(allrows()), rowname);

}  // namespace
