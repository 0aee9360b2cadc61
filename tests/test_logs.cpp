// Debug and transaction log entries, log opening and the closing lines at exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/cmd.h"
#include "protocol/settings.h"
#include "system/exit.h"
#include "system/files.h"
#include "system/line.h"
#include "system/log.h"
#include "system/version.h"
#include "tests/harness/run.h"

using namespace plx;

namespace {

// A final newline adds no empty entry, but empty lines inside are kept: "a\n\nb\n" gives "a", "",
// "b", and an empty text gives nothing.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> v;
    std::size_t b = 0;
    while (b < text.size()) {
        std::size_t e = text.find('\n', b);
        if (e == std::string::npos) e = text.size();
        v.push_back(text.substr(b, e - b));
        b = e + 1;
    }
    return v;
}

// Lines of a log header: the title, the system description, the date.
std::size_t headerlines() {
    // Starts at 1 because a description without a newline is still one line. With one newline in
    // it, the header has 1 + 2 + 1 = 4 lines.
    std::size_t n = 1;
    for (const char *p = ckxsys; *p; p++) n += *p == '\n';
    return 1 + n + 1;
}

// The log without its header. A file no longer than the header gives an empty result; the size
// test keeps the start iterator from passing the end.
std::vector<std::string> body(const std::string &path) {
    auto v = lines(plxtest::read_file(path));
    std::size_t h = headerlines();
    return v.size() > h ? std::vector<std::string>(v.begin() + static_cast<long>(h), v.end())
                        : std::vector<std::string>{};
}

// One call of debug() or tlog(), with the fields in the order of the parameters. `out` can hold
// several lines, since a message that begins with a newline leaves an empty one before it.
struct Entry {
    int f;
    std::string s1, s2;
    long n;
    std::vector<std::string> out;  // the lines the entry makes
};

class Logs : public ::testing::Test {
  protected:
    plxtest::TempDir dir;
    // The logs and their switches are globals that outlive a test. Opening with an empty name
    // closes a log, so each test starts with all four closed and switched off.
    void SetUp() override {
        debopn("");
        traopn("");
        pktopn("");
        sesopn("");
        deblog = tralog = pktlog = seslog = 0;
    }
    std::string path(const char *name) { return dir.file(name); }
};

TEST_F(Logs, DebugEntries) {
    const std::string l2000(2000, 'L');
    // A character above 127 is shown as ~ and its value less 128: 150 gives 22, hence ~^V, and 200
    // gives 72, hence ~H. Values outside 0 to 255 come out as plain numbers. In the overflow rows,
    // lg_char counts 5 beyond its strings: 2000 + 295 + 5 = 2300 still fits, and one more replaces
    // the entire entry. For lg_all the surplus is 15, so 285 is the longest text.
    const std::vector<Entry> rows = {
        {lg_char, "c", "", 65, {"c:A"}},
        {lg_char, "c", "", 1, {"c:^A"}},
        {lg_char, "c", "", 0, {"c:^@"}},
        {lg_char, "c", "", 127, {"c:^?"}},
        {lg_char, "c", "", 150, {"c:~^V"}},
        {lg_char, "c", "", 200, {"c:~H"}},
        {lg_char, "c", "", 300, {"c:300"}},
        {lg_char, "c", "", -1, {"c:-1"}},
        {lg_char, "lab", "txt", 'x', {"labtxt:x"}},
        {lg_num, "lab", "txt", -5, {"=-5"}},
        {lg_text, "lab", "txt", 5, {"[txt]"}},
        {lg_textnum, "lab", "txt", 7, {"[txt]=7"}},
        {lg_label, "label only", "txt", 7, {"label only"}},
        {lg_labelnum, "lab", "txt", 70000, {"lab=70000"}},
        {lg_labeltext, "lab", "txt", 7, {"lab[txt]"}},
        {lg_all, "lab", "txt", 7, {"lab[txt]=7"}},
        {8, "lab", "txt", 7, {"", "?Invalid format for debug() - 8"}},
        // Overflow tests: the counted length may reach 2300 but not pass it.
        {lg_char, l2000, std::string(295, 't'), 65, {l2000 + std::string(295, 't') + ":A"}},
        {lg_char, l2000, std::string(296, 't'), 65, {"DEBUG string too long"}},
        {lg_text, "", std::string(2296, 't'), 0, {"[" + std::string(2296, 't') + "]"}},
        {lg_text, "", std::string(2297, 't'), 0, {"DEBUG string too long"}},
        {lg_textnum, "", std::string(2286, 't'), 0, {"DEBUG string too long"}},
        {lg_labelnum, std::string(2286, 'L'), "", 0, {"DEBUG string too long"}},
        {lg_labeltext, l2000, std::string(297, 't'), 0, {"DEBUG string too long"}},
        {lg_all, l2000, std::string(285, 't'), 1, {l2000 + "[" + std::string(285, 't') + "]=1"}},
        {lg_all, l2000, std::string(286, 't'), 1, {"DEBUG string too long"}},
    };
    ASSERT_EQ(debopn(path("d.log").c_str()), 1);
    // Opening this log also turns its switch on, unlike the transaction log, whose switch the
    // tests set by hand.
    ASSERT_EQ(deblog, 1);
    // The stored name is cut to the array's size, so a long temporary path has to be cut the same
    // way before comparing.
    EXPECT_STREQ(debfil, path("d.log").substr(0, sizeof debfil - 1).c_str());
    std::vector<std::string> want;
    for (const auto &r : rows) {
        debug(r.f, r.s1.c_str(), r.s2.c_str(), r.n);
        want.insert(want.end(), r.out.begin(), r.out.end());
    }
    EXPECT_EQ(debopn(""), 0);  // closes the log
    EXPECT_EQ(deblog, 0);
    EXPECT_STREQ(debfil, "");

    auto all = lines(plxtest::read_file(path("d.log")));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0], std::string("Debug Log [") + versio + "]");
    auto got = body(path("d.log"));
    // Stops here on a wrong count, because the loop below indexes both lists.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << "entry line " << i;
}

TEST_F(Logs, TransactionEntries) {
    const std::string l200(200, 'L');
    // The longest accepted entry depends on the format: a label of 200 takes a text of 96 in
    // lg_labeltext, and lg_textnum takes 294 without a label. One character more and the whole
    // entry gives way to the error line, with no part of it written.
    const std::vector<Entry> rows = {
        {lg_char, "lab", "txt", 12, {"lab 12 txt"}},
        {lg_num, "lab", "txt", 100000, {" 100000"}},
        {lg_text, "lab", "txt", 1, {"[txt]"}},
        {lg_textnum, "lab", "txt", 3, {"[txt] 3"}},
        {lg_label, "label only", "txt", 3, {"label only"}},
        {lg_labelnum, "lab", "txt", 3, {"lab: 3"}},
        {lg_labeltext, "lab", "txt", 3, {"lab txt"}},
        {lg_all, "file", "x.txt", 1200, {"file x.txt: 1200"}},
        {9, "lab", "txt", 42, {"", "?Invalid format for tlog() - 42"}},
        {lg_labeltext, l200, std::string(96, 't'), 0, {l200 + " " + std::string(96, 't')}},
        {lg_labeltext, l200, std::string(97, 't'), 0, {"?T-Log string too long"}},
        {lg_char, l200, std::string(86, 't'), 0, {"?T-Log string too long"}},
        {lg_textnum, "", std::string(294, 't'), 5, {"[" + std::string(294, 't') + "] 5"}},
        {lg_textnum, "", std::string(295, 't'), 5, {"?T-Log string too long"}},
    };
    ASSERT_EQ(traopn(path("t.log").c_str()), 1);
    // traopn() leaves the switch alone, and without it the entries below would be dropped.
    tralog = 1;
    std::vector<std::string> want;
    for (const auto &r : rows) {
        tlog(r.f, r.s1.c_str(), r.s2.c_str(), r.n);
        want.insert(want.end(), r.out.begin(), r.out.end());
    }
    EXPECT_EQ(traopn(""), 0);

    auto all = lines(plxtest::read_file(path("t.log")));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0], std::string("Transaction Log: ") + versio);
    EXPECT_EQ(body(path("t.log")), want);
}

// Entries follow the switches; the file alone, or the switch alone, writes nothing.
// The debugging log opens last so that the file layer's own entries stay out of it.
TEST_F(Logs, EntriesNeedSwitchAndFile) {
    ASSERT_EQ(traopn(path("t.log").c_str()), 1);
    ASSERT_EQ(debopn(path("d.log").c_str()), 1);
    // The file stays open here, so the missing "hidden" entry is due to the switch alone.
    deblog = 0;  // SET DEBUG OFF
    debug(lg_label, "hidden", "", 0);
    tlog(lg_label, "hidden", "", 0);  // tralog never set
    deblog = 1;
    debug(lg_label, "shown", "", 0);
    // Closes both files directly, to get the opposite case: switches on and nothing to write to.
    zclose(zf_debuglog);
    zclose(zf_translog);
    tralog = 1;
    debug(lg_label, "after close", "", 0);  // SET DEBUG ON without a log
    tlog(lg_label, "after close", "", 0);
    EXPECT_EQ(body(path("d.log")), std::vector<std::string>{"shown"});
    EXPECT_EQ(body(path("t.log")), std::vector<std::string>{});
}

TEST_F(Logs, OpenRecreatesAndFailsCleanly) {
    ASSERT_EQ(debopn(path("d.log").c_str()), 1);
    debug(lg_label, "first life", "", 0);
    ASSERT_EQ(debopn(path("d.log").c_str()), 1);  // reopening truncates
    debug(lg_label, "second life", "", 0);
    debopn("");
    // Finding just the second entry proves that the first log was emptied and not appended to.
    EXPECT_EQ(body(path("d.log")), std::vector<std::string>{"second life"});

    // A failed open must leave neither the switch on nor a file name behind, or later code would
    // take the log for open.
    EXPECT_EQ(debopn(path("no/such/dir.log").c_str()), 0);
    EXPECT_EQ(deblog, 0);
    EXPECT_STREQ(debfil, "");
    EXPECT_EQ(traopn(path("no/such/dir.log").c_str()), 0);
    EXPECT_STREQ(trafil, "");

    // Packet and session logs get no header.
    ASSERT_EQ(pktopn(path("p.log").c_str()), 1);
    ASSERT_EQ(sesopn(path("s.log").c_str()), 1);
    EXPECT_STRNE(pktfil, "");
    EXPECT_STRNE(sesfil, "");
    EXPECT_EQ(pktopn(""), 0);
    EXPECT_EQ(sesopn(""), 0);
    // Without a header and without entries, both files must be empty to the byte.
    EXPECT_EQ(plxtest::read_file(path("p.log")), "");
    EXPECT_EQ(plxtest::read_file(path("s.log")), "");
    EXPECT_STREQ(pktfil, "");
}

// doexit closes every log, the debugging and transaction logs with a last line.
TEST_F(Logs, ExitClosesLogs) {
    ASSERT_EQ(traopn(path("t.log").c_str()), 1);
    tralog = 1;
    ASSERT_EQ(pktopn(path("p.log").c_str()), 1);
    pktlog = 1;
    ASSERT_EQ(debopn(path("d.log").c_str()), 1);
    debug(lg_label, "entry", "", 0);
    tlog(lg_label, "entry", "", 0);
    // EXPECT_EXIT runs doexit() in a child process, so this one survives to read the files. The
    // closing lines checked below were written by that child.
    EXPECT_EXIT(doexit(0), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(body(path("d.log")), (std::vector<std::string>{"entry", "Debug Log Closed"}));
    EXPECT_EQ(body(path("t.log")), (std::vector<std::string>{"entry", "Transaction Log Closed"}));
}

TEST_F(Logs, ErrorsReachTheTransactionLog) {
    cmsetp("Pellux>");
    ASSERT_EQ(traopn(path("t.log").c_str()), 1);
    tralog = 1;
    quiet = 1;  // the console line is not under test here
    ermsg("bad thing");
    // fatal() ends its process with status 1, hence the child here too. It goes through the
    // closing of the logs, so its message must come before the closing line.
    EXPECT_EXIT(fatal("worse thing"), ::testing::ExitedWithCode(1), "");
    // The same log gets both messages in order: ermsg() returns and is marked "Error - ", while
    // fatal() is marked "Fatal: ".
    EXPECT_EQ(body(path("t.log")),
              (std::vector<std::string>{"Error - bad thing", "Fatal: worse thing",
                                        "Transaction Log Closed"}));
}

}  // namespace
