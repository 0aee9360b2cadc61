// What installing puts in place: the layout cmake --install makes, the
// manual page (clean to format, every option and command in it) and the
// bash completion (options, line devices, file names).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/pty.h"
#include "tests/harness/run.h"

using namespace plxtest;
namespace fs = std::filesystem;

namespace {

bool have(const char *prog) {
    for (const char *d : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
        if (::access((std::string(d) + prog).c_str(), X_OK) == 0) return true;
    return false;
}

std::vector<std::string> lines(const std::string &s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) v.push_back(l);
    return v;
}

// The option letters pellux -h lists, from its "actions:" line on.
std::set<std::string> options() {
    TempDir d;
    const RunResult r = run_in(d, {"-h"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::set<std::string> o;
    const size_t from = r.out.find("actions:");
    EXPECT_NE(from, std::string::npos) << r.out;
    const std::string t = " " + r.out.substr(from == std::string::npos ? 0 : from);
    for (size_t i = 1; i + 2 < t.size(); i++)
        if (t[i] == '-' && t[i - 1] == ' ' && std::isalpha(static_cast<unsigned char>(t[i + 1])) &&
            t[i + 2] == ' ')
            o.insert(t.substr(i, 2));
    return o;
}

// What the completion offers for the command line words (the last one the
// word being completed), run in directory cwd.
std::vector<std::string> complete(const std::string &cwd, std::vector<std::string> words) {
    RunOptions o;
    o.program = "/bin/bash";
    o.cwd = cwd;
    o.args = {"--norc",
              "--noprofile",
              "-c",
              "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _pellux "
              "2>/dev/null; printf '%s\\n' \"${COMPREPLY[@]}\"",
              "bash",
              PELLUX_DIST_DIR "/pellux.bash"};
    o.args.insert(o.args.end(), words.begin(), words.end());
    o.timeout_ms = 10000;
    const RunResult r = run_program(o);
    EXPECT_EQ(r.status, 0) << r.err;
    auto v = lines(r.out);
    std::sort(v.begin(), v.end());
    return v;
}

bool has(const std::vector<std::string> &v, const std::string &s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

class Completion : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have("bash")) GTEST_SKIP() << "no bash on this machine";
    }
};

TEST_F(Completion, OptionsAreThoseOfTheProgram) {
    TempDir d;
    const auto got = complete(d.path(), {"pellux", "-"});
    auto want = options();
    EXPECT_GE(want.size(), 15u) << "the summary of -h was not read";
    want.insert("-h");  // not in its own summary
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want);
    EXPECT_EQ(complete(d.path(), {"pellux", "-i", "-s", "x", "-"}).size(), want.size());
}

// The devices present on this machine, whatever it has: a pseudo-terminal
// of the test's own at least.
TEST_F(Completion, LineDevicesThatArePresent) {
    plx::harness::PtyPair p;
    ASSERT_TRUE(p.ok());
    TempDir d;
    const auto all = complete(d.path(), {"pellux", "-l", ""});
    EXPECT_TRUE(has(all, p.slave_path())) << p.slave_path();
    EXPECT_TRUE(has(all, "COM1") && has(all, "COM9") && has(all, "/dev/tty"));
    EXPECT_TRUE(has(all, "tcp://") && has(all, "telnet://") && has(all, "exec:"));
    std::error_code ec;
    for (const char *dir : {"/dev/serial/by-id", "/dev"})
        for (const auto &e : fs::directory_iterator(dir, ec)) {
            const std::string n = e.path().filename();
            const bool serial = std::string(dir) != "/dev" || n.rfind("ttyUSB", 0) == 0 ||
                                n.rfind("ttyACM", 0) == 0 || n.rfind("ttyS", 0) == 0;
            if (serial) {
                EXPECT_TRUE(has(all, e.path().string())) << e.path();
            }
        }
    // Pseudo-terminals come and go with the tests beside this one.
    for (const std::string &c : all) {
        if (c.rfind("/dev/pts/", 0) == 0) continue;
        const bool scheme = c == "tcp://" || c == "telnet://" || c == "exec:";
        EXPECT_TRUE(scheme || c.rfind("COM", 0) == 0 || fs::exists(c)) << c << " is no device here";
    }
    // What is typed so far narrows the list.
    const auto pts = complete(d.path(), {"pellux", "-b", "9600", "-l", "/dev/pts/"});
    EXPECT_TRUE(has(pts, p.slave_path()));
    for (const std::string &c : pts) EXPECT_EQ(c.rfind("/dev/pts/", 0), 0u) << c;
}

TEST_F(Completion, FilesWhereAFileGoesAndValuesElsewhere) {
    TempDir d;
    write_file(d.file("init.take"), "set speed 9600\n");
    write_file(d.file("data.bin"), "x");
    write_file(d.file("my notes.txt"), "y");
    using V = std::vector<std::string>;
    // The init file is a TAKE file.
    EXPECT_EQ(complete(d.path(), {"pellux", "-y", "in"}), V{"init.take"});
    // Every word after -s is a file to send, up to the next option.
    EXPECT_EQ(complete(d.path(), {"pellux", "-s", "data.bin", "my"}), V{"my notes.txt"});
    EXPECT_EQ(complete(d.path(), {"pellux", "-s", "data.bin", "-i", "my"}), V{});
    EXPECT_EQ(complete(d.path(), {"pellux", "-b", "96"}), V{"9600"});
    EXPECT_EQ(complete(d.path(), {"pellux", "-p", ""}), (V{"e", "m", "n", "o", "s"}));
    EXPECT_EQ(complete(d.path(), {"pellux", "-g", "da"}), V{}) << "remote names are not local";
}

// --- The manual page ---

std::string page() { return read_file(PELLUX_MAN_PAGE); }

TEST(ManPage, FormatsWithoutWarnings) {
    if (!have("groff")) GTEST_SKIP() << "no groff (groff-base) on this machine";
    RunOptions o;
    o.program = "/usr/bin/groff";
    o.args = {"-man", "-ww", "-z", "-Tutf8", PELLUX_MAN_PAGE};
    const RunResult r = run_program(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(page().find(".TH PELLUX 1 \"" PELLUX_DATE "\" \"Pellux " PELLUX_VERSION "\""),
              std::string::npos);
}

// Every option of -h, every command of the prompt's list and every exit
// status is in the page, so the page cannot fall behind the program.
TEST(ManPage, NamesEveryOptionCommandAndStatus) {
    const std::string p = page();
    ASSERT_FALSE(p.empty()) << PELLUX_MAN_PAGE;
    for (const std::string &o : options()) {
        const std::string t = "\\-" + o.substr(1);
        EXPECT_TRUE(p.find("\n.B " + t + "\n") != std::string::npos ||
                    p.find("\n.BI " + t + " ") != std::string::npos)
            << o << " has no entry";
    }
    // The bold words of the page's macro lines.
    std::set<std::string> bold;
    for (const std::string &l : lines(p)) {
        if (l.rfind(".B", 0) != 0) continue;
        std::string w;
        for (char c : l + " ")
            if (c == ' ' || c == '"' || c == ',') {
                if (!w.empty()) bold.insert(w);
                w.clear();
            } else {
                w += c;
            }
    }
    const std::string q = read_file(PELLUX_TEXTS_DIR "/commands_q.txt");
    // The prompt's list of commands, between its heading and the tokens.
    const size_t h = q.find("one of the following:"), e = q.find("or one of the tokens");
    ASSERT_TRUE(h != std::string::npos && e != std::string::npos && h < e) << q;
    const size_t b = h + std::string("one of the following:").size();
    std::istringstream words(q.substr(b, e - b));
    int n = 0;
    for (std::string w; words >> w; n++) EXPECT_TRUE(bold.count(w)) << "command " << w;
    EXPECT_GT(n, 40);
    for (const char *s : {"0", "1", "2", "3", "4"})
        EXPECT_NE(p.find(std::string("\n.B ") + s + "\n"), std::string::npos) << "status " << s;
}

// --- cmake --install ---

TEST(Install, PutsEachFileInItsPlace) {
    TempDir d;
    RunOptions o;
    o.program = PELLUX_CMAKE;
    o.args = {"--install", PELLUX_BUILD_DIR, "--prefix", d.path()};
    o.timeout_ms = 60000;
    const RunResult r = run_program(o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string bin = d.file("bin/pellux");
    EXPECT_EQ(::access(bin.c_str(), X_OK), 0) << bin;
    EXPECT_TRUE(file_exists(d.file("share/man/man1/pellux.1.gz")) ||
                file_exists(d.file("share/man/man1/pellux.1")));
    EXPECT_EQ(read_file(d.file("share/bash-completion/completions/pellux")),
              read_file(PELLUX_DIST_DIR "/pellux.bash"));
    RunOptions h;
    h.program = bin;
    h.args = {"-h"};
    const RunResult hr = run_program(h);
    EXPECT_EQ(hr.status, 0);
    EXPECT_NE(hr.out.find("Usage: pellux"), std::string::npos) << hr.out;
}

}  // namespace
