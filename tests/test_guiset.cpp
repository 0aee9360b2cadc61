// The program's settings as the windowed front end's dialogs change them:
// the Terminal dialog's emulation, byte size and plot-file format, with the
// plot file they open and close.
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "gui/sethooks.h"
#include "system/plotfile.h"
#include "terminal/connect.h"
#include "terminal/hpgl.h"
#include "terminal/rollback.h"
#include "terminal/tek.h"
#include "tests/cmdtest.h"
#include "window/plot.h"

using namespace plx;

namespace {

struct GuiTerm : plxtest::CmdTest {
    const guihooks &h = *settinghooks();
    void SetUp() override {
        plxtest::CmdTest::SetUp();
        Term_mode = 0;
        cmask = 127;
        dump_format = DF_HPGL;
        dump_plot = 1;
        conected = 0;
    }
    void TearDown() override {
        conected = 0;
        gfile_close();
        Term_mode = 0;
        plxtest::CmdTest::TearDown();
    }
    std::string plotfile() {
        std::ifstream f(dir.file(hpgl_file), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    guiterm get() {
        guiterm t;
        h.getterm(&t);
        return t;
    }
};

}  // namespace

TEST_F(GuiTerm, EmulationAndFormatOpenAndCloseThePlotFile) {
    plot_command v;
    v.c = PC_DRAW;
    v.pt = {100, 100};
    PM_plotsink().plot(v);
    ASSERT_EQ(pc_count(), 1u);

    // Tektronix 4014: the mode at once, the page erased, the plot file open.
    ASSERT_TRUE(h.setterm({1, 1, DF_HPGL}));
    EXPECT_EQ(Term_mode, 1);
    EXPECT_EQ(cmask, 255);
    for (const plot_command &c : pc_copy()) EXPECT_NE(c.c, PC_DRAW);
    EXPECT_TRUE(zgisopen());
    const guiterm t = get();
    EXPECT_EQ(t.tek, 1);
    EXPECT_EQ(t.bits8, 1);
    EXPECT_EQ(t.format, DF_HPGL);

    // Another format in Tektronix mode: the HP-GL file is finished and
    // closed, and the new format has no file to open.
    ASSERT_TRUE(h.setterm({1, 1, DF_WP50}));
    EXPECT_EQ(dump_format, DF_WP50);
    EXPECT_FALSE(zgisopen());
    ASSERT_FALSE(plotfile().empty());
    EXPECT_EQ(plotfile().back(), '\x1a');
    ASSERT_TRUE(h.setterm({1, 1, DF_HPGL}));
    EXPECT_TRUE(zgisopen());

    // VT100 closes it; the same format outside Tektronix mode only stores it.
    ASSERT_TRUE(h.setterm({0, 0, DF_HPGL}));
    EXPECT_EQ(Term_mode, 0);
    EXPECT_EQ(cmask, 127);
    EXPECT_FALSE(zgisopen());
    ASSERT_TRUE(h.setterm({0, 0, DF_TEK}));
    EXPECT_EQ(dump_format, DF_TEK);
    EXPECT_FALSE(zgisopen());
}

// Connected, leaving Tektronix mode also names the emulation on the status
// line; at the prompt the status line is left alone.
TEST_F(GuiTerm, Vt100RenamesTheEmulationOnlyWhileConnected) {
    copystr(usertext, "unchanged");
    ASSERT_TRUE(h.setterm({1, 0, DF_HPGL}));
    ASSERT_TRUE(h.setterm({0, 0, DF_HPGL}));
    EXPECT_STREQ(usertext, "unchanged");
    conected = 1;
    ASSERT_TRUE(h.setterm({1, 0, DF_HPGL}));
    EXPECT_TRUE(zgisopen());
    ASSERT_TRUE(h.setterm({0, 0, DF_HPGL}));
    EXPECT_EQ(Term_mode, 0);
    EXPECT_FALSE(zgisopen());
    EXPECT_STREQ(usertext, "Pellux VT102");
}

TEST_F(GuiTerm, ABusyEmulationChangesNothing) {
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
        std::lock_guard lk(emulock());
        held = true;
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(h.setterm({1, 1, DF_WP50}));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    done = true;
    holder.join();
    EXPECT_EQ(Term_mode, 0);
    EXPECT_EQ(cmask, 127);
    EXPECT_EQ(dump_format, DF_HPGL);
}
