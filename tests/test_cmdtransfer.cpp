// Transfers driven by command files: settings made with SET reach the
// engine of both programs, success is seen by IF, and a transfer in the
// init file runs before the herald.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>

#include "tests/transfer.h"

using namespace plxtest;

namespace {

std::string setup(const std::string &tty, const std::string &extra) {
    return "set line " + tty + "\nset speed 115200\nset file type binary\n" + extra;
}

// Progress dots: one per data packet, so they tell the packet size in use.
int dots(const std::string &s) {
    int n = 0;
    for (char c : s) n += c == '.';
    return n;
}

}  // namespace

TEST(CommandTransfer, SettingsFromCommandFilesReachTheEngine) {
    const struct {
        const char *name;
        const char *settings;  // both sides
        int maxdots;           // data packets at most, as the display shows them
    } cases[] = {
        {"defaults", "", 2000},
        {"window, check 3, long packets",
         "set window 8\nset block-check 3\nset receive packet-length 1000\n", 200},
        {"check 2, short packets", "set block-check 2\nset receive packet-length 40\n", 20000},
    };
    const std::string body = random_bytes(60000, 21);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir ld, sd, rd;
        Linesim sim(ld.path(), {});
        ASSERT_TRUE(sim.ok());
        write_file(sd.file("s.bin"), body);
        const std::string tail = "if success echo <SUCCESS>\nif failure echo <FAILURE>\n";
        auto [r, s] = pair({rd.path(), {}, setup(sim.b(), c.settings) + "receive\n" + tail, ""},
                           {sd.path(), {}, setup(sim.a(), c.settings) + "send s.bin\n" + tail, ""});
        ASSERT_FALSE(r.timed_out || s.timed_out) << s.out << "\n---\n" << r.out;
        EXPECT_EQ(read_file(rd.file("s.bin")), body);
        EXPECT_NE(s.out.find("<SUCCESS>"), std::string::npos) << s.out;
        EXPECT_NE(r.out.find("<SUCCESS>"), std::string::npos) << r.out;
        EXPECT_LE(dots(s.out), c.maxdots) << s.out;
    }
}

// File names between two programs, there and back again.  Converted, a
// name travels in upper case and lands in lower case, so a mixed-case name
// comes back in lower case; literal, every name comes back as it left.
TEST(CommandTransfer, FileNamesConvertedOrLiteralThereAndBack) {
    const struct {
        const char *name, *converted;
    } names[] = {{"My-File_2.Txt", "my-file_2.txt"},
                 {"lower-case.tar.gz", "lower-case.tar.gz"},
                 {"UPPER.DAT", "upper.dat"},
                 {"odd+name.txt", "oddxname.txt"}};
    for (const char *mode : {"converted", "literal"}) {
        SCOPED_TRACE(mode);
        const bool conv = std::string(mode) == "converted";
        const std::string set = std::string("set file names ") + mode + "\n";
        TempDir ld, ad, bd, cd;
        Linesim sim(ld.path(), {});
        ASSERT_TRUE(sim.ok());
        // The files live in sub/, away from the line's lock files.
        for (const TempDir *d : {&ad, &bd, &cd}) std::filesystem::create_directory(d->file("sub"));
        for (const auto &n : names) write_file(ad.file("sub/") + n.name, n.name);
        const std::string recv = "cd sub\nreceive\n", send = "send sub/*\n";
        auto a = pair({bd.path(), {}, setup(sim.b(), set) + recv, ""},
                      {ad.path(), {}, setup(sim.a(), set) + send, ""});
        ASSERT_FALSE(a.first.timed_out || a.second.timed_out) << a.second.out;
        auto b = pair({cd.path(), {}, setup(sim.a(), set) + recv, ""},
                      {bd.path(), {}, setup(sim.b(), set) + send, ""});
        ASSERT_FALSE(b.first.timed_out || b.second.timed_out) << b.second.out;
        for (const auto &n : names) {
            const std::string want = std::string("sub/") + (conv ? n.converted : n.name);
            EXPECT_EQ(read_file(bd.file(want)), n.name) << want << " not there\n" << a.first.out;
            EXPECT_EQ(read_file(cd.file(want)), n.name) << want << " not back\n" << b.first.out;
        }
        const std::filesystem::directory_iterator all(cd.file("sub"));
        EXPECT_EQ(std::distance(begin(all), end(all)), std::ssize(names));
    }
}

TEST(CommandTransfer, FailedTransferIsAFailure) {
    TempDir ld, sd;
    Linesim sim(ld.path(), {});
    ASSERT_TRUE(sim.ok());
    // Nobody at the other end: the retry limit ends the send.
    RunOptions o;
    o.cwd = sd.path();
    o.env = clean_env(sd.path());
    write_file(sd.file("s.bin"), "x");
    o.input = setup(sim.a(), "set retry 2\nset receive timeout 1\n") +
              "send s.bin\nif failure echo <FAILURE>\nif success echo <SUCCESS>\n";
    auto s = run(o);
    ASSERT_FALSE(s.timed_out) << s.out;
    EXPECT_NE(s.out.find("<FAILURE>"), std::string::npos) << s.out;
    EXPECT_EQ(s.out.find("<SUCCESS>"), std::string::npos) << s.out;
}

TEST(CommandTransfer, InitFileTransferRunsBeforeTheHerald) {
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {});
    ASSERT_TRUE(sim.ok());
    const std::string body = random_bytes(5000, 22);
    write_file(sd.file("i.bin"), body);
    write_file(sd.file("pellux.ini"), setup(sim.a(), "") + "send i.bin\n");
    auto [r, s] =
        pair({rd.path(), std::vector<std::string>{"-l", sim.b(), "-b", "115200", "-i", "-r"},
              std::nullopt, ""},
             {sd.path(), {}, std::string("exit\n"), ""});
    ASSERT_FALSE(r.timed_out || s.timed_out) << s.out << "\n---\n" << r.out;
    EXPECT_EQ(read_file(rd.file("i.bin")), body);
    const auto ok = s.out.find("[OK]");
    const auto herald = s.out.find("Pellux 1.");
    ASSERT_NE(ok, std::string::npos) << s.out;
    ASSERT_NE(herald, std::string::npos) << s.out;
    EXPECT_LT(ok, herald) << s.out;
}

// A pty has no speed: a transfer on it needs no -b or SET SPEED, SHOW does
// not make one up, and STATISTICS and the transaction log give a rate from
// the real time but no efficiency, whatever speed was set.
TEST(CommandTransfer, PtyNeedsNoSpeedAndShowsNoEfficiency) {
    const struct {
        const char *name, *speed, *shown;
    } cases[] = {
        {"no speed", "", "speed: unknown,"},
        {"a speed set", "set speed 9600\n", "speed: 9600,"},
    };
    const std::string body = random_bytes(12000, 23);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir ld, sd, rd;
        Linesim sim(ld.path(), {"--rate", "57600"});  // 5760 characters a second at most
        ASSERT_TRUE(sim.ok());
        write_file(sd.file("s.bin"), body);
        const std::string cmds = "set line " + sim.a() + "\n" + c.speed +
                                 "set file type binary\nshow communications\n"
                                 "log transactions t.log\nsend s.bin\nstatistics\n"
                                 "close transactions\n";
        auto [r, s] =
            pair({rd.path(), std::vector<std::string>{"-l", sim.b(), "-i", "-r"}, std::nullopt, ""},
                 {sd.path(), {}, cmds, ""});
        ASSERT_FALSE(r.timed_out || s.timed_out) << s.out << "\n---\n" << r.out;
        EXPECT_EQ(read_file(rd.file("s.bin")), body) << r.out;
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("set speed"), std::string::npos) << r.out;
        EXPECT_NE(s.out.find(c.shown), std::string::npos) << s.out;
        const size_t at = s.out.find(" effective data rate    : ");
        ASSERT_NE(at, std::string::npos) << s.out;
        const long cps = std::atol(s.out.c_str() + at + 26);
        EXPECT_GT(cps, 0) << s.out;
        EXPECT_LE(cps, 5760) << "faster than the line: " << s.out;
        EXPECT_EQ(s.out.find("efficiency"), std::string::npos) << s.out;
        const std::string tl = read_file(sd.file("t.log"));
        EXPECT_NE(tl.find(" effective data rate     "), std::string::npos) << tl;
        EXPECT_EQ(tl.find("efficiency"), std::string::npos) << tl;
    }
}

// Receiving to standard output, nothing but the data reaches it: what the
// init file and the command loop print goes to the error output.
TEST(CommandTransfer, StandardOutputHoldsOnlyTheData) {
    TempDir ld, sd, rd;
    Linesim sim(ld.path(), {});
    ASSERT_TRUE(sim.ok());
    const std::string body = random_bytes(3000, 23);
    write_file(sd.file("k.bin"), body);
    write_file(rd.file("pellux.ini"), "set file type binary\necho init file read\n");
    auto [r, s] = pair({rd.path(), std::vector<std::string>{"-l", sim.b(), "-b", "115200", "-k"},
                        std::nullopt, ""},
                       {sd.path(), {}, setup(sim.a(), "") + "send k.bin\n", ""});
    ASSERT_FALSE(r.timed_out || s.timed_out) << s.out << "\n---\n" << r.err;
    EXPECT_TRUE(r.out == body) << r.out.size() << " bytes instead of " << body.size();
    EXPECT_NE(r.err.find("init file read"), std::string::npos) << r.err;
}
