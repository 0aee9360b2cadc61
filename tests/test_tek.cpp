// Tektronix graphics: recorded byte streams through the emulation, the
// plot list and the plot file they leave, graphic-input reports, the SVG
// metafile, a real gnuplot plot checked against its function, and random
// bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

#include "parser/parser.h"
#include "system/files.h"
#include "terminal/hpgl.h"
#include "terminal/tek.h"
#include "tests/vtharness.h"
#include "window/keyboard.h"
#include "window/plot.h"
#include "window/sixel.h"

using namespace plx;

namespace {

// A full address of (x, y): High-Y, Low-Y, High-X, Low-X.
std::string addr(int x, int y) {
    return {static_cast<char>(0x20 | y >> 5), static_cast<char>(0x60 | (y & 31)),
            static_cast<char>(0x20 | x >> 5), static_cast<char>(0x40 | (x & 31))};
}
std::string lowy(int y) { return std::string(1, static_cast<char>(0x60 | (y & 31))); }
std::string lowx(int x) { return std::string(1, static_cast<char>(0x40 | (x & 31))); }
std::string highy(int y) { return std::string(1, static_cast<char>(0x20 | y >> 5)); }

const std::string ESC = "\x1b", GS = "\x1d", FS = "\x1c", RS = "\x1e", US = "\x1f";

// The plot list as lines of text: code, then its argument.
std::string listing() {
    std::string s;
    char b[40];
    for (const plot_command &c : pc_copy()) {
        switch (c.c) {
        case PC_POLY:
            s += "y";
            for (const plot_point &p : c.pts) {
                std::snprintf(b, sizeof b, " %d,%d", p.x, p.y);
                s += b;
            }
            break;
        case PC_TEXT: s += "s " + c.text; break;
        case PC_LINETYPE: s += "l " + std::to_string(c.pt.x); break;
        default: std::snprintf(b, sizeof b, "%c %d,%d", c.c, c.pt.x, c.pt.y); s += b;
        }
        s += '\n';
    }
    return s;
}

// Keeps the picture as the default sink does and notes graphic input.
struct recsink : plot_sink {
    std::string gin;
    void ginmode(bool on) override {
        plot_sink::ginmode(on);
        gin += on ? "on " : "off ";
    }
};

class Tek : public vttest::Emulation {
  protected:
    plxtest::TempDir dir;
    char oldcwd[4096] = "";
    std::string oldpath = std::getenv("PATH") ? std::getenv("PATH") : "";
    recsink sink;

    void SetUp() override {
        vttest::Emulation::SetUp();
        ASSERT_NE(getcwd(oldcwd, sizeof oldcwd), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        ::mkdir(dir.file("bin").c_str(), 0755);
        ::setenv("PATH", dir.file("bin").c_str(), 1);  // no lp unless a test puts one
        PM_setplotsink(&sink);
        vttest::reset();
    }
    void TearDown() override {
        if (Term_mode == 1) Tek_finish();
        PM_setplotsink(nullptr);
        ::setenv("PATH", oldpath.c_str(), 1);
        if (chdir(oldcwd) != 0) ADD_FAILURE() << "cannot go back to " << oldcwd;
        vttest::Emulation::TearDown();
    }
    // From the VT102 into Tektronix mode, nothing drawn yet.
    void enter() {
        if (Term_mode == 1) Tek_finish();
        Tek_reset();
        pc_delete();
        vttest::reset();
        vttest::feed("\x1b[?38h");
        ASSERT_EQ(Term_mode, 1);
    }
    std::string plotfile() { return plxtest::read_file(dir.file("HPGL.PLT")); }
};

const std::string hpglstart = "IN\nSC0,1023,0,779\nSR0.781250,1.435897\nSP4,4;\nPA;PU0,0\n";

// --- Streams into drawing commands ---

TEST_F(Tek, RecordedStreamsGiveTheirDrawingCommands) {
    struct row {
        const char *name;
        std::string bytes;
        std::string list;
        std::string screen = "";  // start of the VT102 screen's first row
    };
    const row rows[] = {
        {"a dark move, then one polyline; US posts it before the text",
         GS + addr(10, 20) + addr(100, 20) + addr(100, 200) + addr(10, 200) + US + "A",
         "m 10,20\ny 100,20 100,200 10,200\ns A\nm 20,200\n"},
        {"a polyline of one vector is a line", GS + addr(0, 0) + addr(100, 200) + "\r",
         "m 0,0\nd 100,200\n"},
        {"Low-Y and Low-X alone reuse both high bytes",
         GS + addr(40, 600) + lowy(605) + lowx(50) + lowx(60) + "\r",
         "m 40,600\ny 50,605 60,605\n"},
        {"High-Y and Low-X alone keep Low-Y and High-X",
         GS + addr(40, 600) + highy(700) + lowx(44) + "\r", "m 40,600\nd 44,696\n"},
        {"the 4014's extra byte comes before Low-Y and moves nothing",
         GS + highy(300) + "\x7f" + lowy(300) + "\x23" + lowx(100) + "\r", "m 100,300\n"},
        {"BEL ends vector mode and reaches the VT102 screen", GS + addr(1, 2) + addr(3, 4) + "\aok",
         "m 1,2\nd 3,4\n", "ok "},
        {"dotted lines, then solid again",
         ESC + "a" + GS + addr(0, 0) + addr(9, 9) + ESC + "`" + GS + addr(1, 1) + addr(2, 2),
         "l 1\nm 0,0\nd 9,9\nl 7\nm 1,1\nd 2,2\n"},
        {"every line type", ESC + "b" + ESC + "c" + ESC + "d" + ESC + "e", "l 2\nl 3\nl 5\nl 6\n"},
        {"incremental plot: pen down right, right, up, then pen up right", RS + "PAAD AI",
         "p 1,0\np 2,0\np 2,1\nm 3,1\nm 4,0\n"},
        {"incremental plot hands a letter that is no direction to the VT102", RS + "PAx", "p 1,0\n",
         "x "},
        {"point plot", FS + addr(5, 5) + addr(6, 7), "p 5,5\np 6,7\n"},
        {"graphic text advances ten units a character", GS + addr(100, 50) + US + "AB\rhi",
         "m 100,50\ns A\nm 110,50\ns B\nm 120,50\n", "hi "},
        {"a page erase empties the list and moves home", GS + addr(0, 0) + addr(5, 5) + ESC + "\f",
         "m 0,0\n"},
        {"a new GS posts the open polyline before its dark move",
         GS + addr(0, 0) + addr(1, 1) + addr(2, 2) + GS + addr(7, 7) + addr(8, 8),
         "m 0,0\ny 1,1 2,2\nm 7,7\nd 8,8\n"},
        {"a control character inside an address starts afresh in alpha mode",
         GS + addr(3, 3) + highy(100) + "\n" + lowy(0), "m 3,3\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        enter();
        vttest::feed(r.bytes);
        // What is still batched counts too: a later mode change would post it.
        Tek_process(0x1f);
        EXPECT_EQ(listing(), r.list);
        if (!r.screen.empty()) {
            EXPECT_EQ(vttest::rowtext(0).substr(0, r.screen.size()), r.screen);
        }
    }
}

TEST_F(Tek, APolylineAtItsBoundGoesOnInTheNext) {
    enter();
    std::string s = GS + addr(0, 0);
    for (std::size_t i = 1; i <= tek_polymax + 3; i++) s += addr(static_cast<int>(i % 1000), 1);
    vttest::feed(s + "\r");
    const std::vector<plot_command> l = pc_copy();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1].c, PC_POLY);
    EXPECT_EQ(l[1].pts.size(), tek_polymax);
    EXPECT_EQ(l[2].c, PC_POLY);
    EXPECT_EQ(l[2].pts.size(), 3u);
    EXPECT_EQ(l[2].pts[0].x, static_cast<int>((tek_polymax + 1) % 1000));
}

// --- Entering and leaving ---

TEST_F(Tek, EnteringAndLeavingTektronixMode) {
    // ESC FF erases (the plot file restarts); ESC [ ? 38 h does not.
    vttest::feed("\x1b\f");
    EXPECT_EQ(Term_mode, 1);
    EXPECT_EQ(listing(), "m 0,0\n");
    vttest::feed(GS + addr(0, 0) + addr(100, 200) + ESC + "[?38l");
    EXPECT_EQ(Term_mode, 0);
    EXPECT_EQ(plotfile(), hpglstart + "PA;PU0,0\nPA;PU0,0\nPA;PD100,200\n\x1a");
    // The VT102 has the stream again, escape sequences and all.
    vttest::feed("\x1b[2;3Hback");
    EXPECT_EQ(vttest::rowtext(1).substr(0, 7), "  back ");
    // The picture outlives the mode.
    EXPECT_EQ(listing(), "m 0,0\nm 0,0\nd 100,200\n");

    // Back in: the file starts afresh, the position is where it was, and
    // other CSI sequences do not leave.
    vttest::feed("\x1b[?38h" + ESC + "[?38h" + ESC + "[1m" + GS + lowx(110));
    EXPECT_EQ(Term_mode, 1);
    EXPECT_EQ(listing(), "m 0,0\nm 0,0\nd 100,200\nm 110,200\n");
    vttest::feed(ESC + "[?38l");
    EXPECT_EQ(plotfile(), hpglstart + "PA;PU110,200\n\x1a");
}

// --- The plot file ---

TEST_F(Tek, PlotFileByteForByte) {
    vttest::feed("\x1b\f" + GS + addr(0, 0) + addr(100, 200) + US + "AB\r" + FS + addr(5, 5) + RS +
                 "PA A" + ESC + "[?38l");
    EXPECT_EQ(plotfile(), hpglstart + "PA;PU0,0\n"
                                      "PA;PU0,0\nPA;PD100,200\n"
                                      "LBA\x03PA;PU110,200\nLBB\x03PA;PU120,200\n"
                                      "PA;PU5,5;PD;PU\n"
                                      "PA;PU6,5;PD;PU\nPA;PU7,5\n"
                                      "\x1a");

    // The relative forms, which the emulation itself does not use.
    ASSERT_EQ(gfile_open(), 1);
    gfile_mover(-3, 4);
    gfile_drawr(5, -6);
    gfile_plotr(0, 1);
    gfile_close();
    EXPECT_EQ(plotfile(), hpglstart + "PR;PU-3,4\nPR;PD5,-6\nPR;PU0,1;PD;PU\n\x1a");
    EXPECT_EQ(gfile_move(1, 1), 0);  // closed: nothing, no failure
    EXPECT_EQ(plotfile(), hpglstart + "PR;PU-3,4\nPR;PD5,-6\nPR;PU0,1;PD;PU\n\x1a");
}

TEST_F(Tek, APageEraseLeavesNothingOfTheLastPicture) {
    vttest::feed("\x1b\f");
    std::string s = GS;
    for (int i = 0; i < 50; i++) s += addr(i, 2 * i);
    vttest::feed(s + ESC + "\f" + GS + addr(7, 8) + ESC + "[?38l");
    EXPECT_EQ(plotfile(), hpglstart + "PA;PU0,0\nPA;PU7,8\n\x1a");
}

TEST_F(Tek, DumpPrintsThePlotAndGoesOn) {
    vttest::feed("\x1b\f" + GS + addr(0, 0) + addr(10, 10));
    const std::string before = hpglstart + "PA;PU0,0\nPA;PU0,0\nPA;PD10,10\n";

    // No lp: the file is where it was, and the notice says where.
    Tek_process(0x3900);
    EXPECT_EQ(plotfile(), before + "PG;\n\x1a");
    EXPECT_NE(std::string(gfile_dumpmsg()).find(dir.path() + "/HPGL.PLT"), std::string::npos)
        << gfile_dumpmsg();
    EXPECT_TRUE(plxtest::file_exists(dir.file("pellux.svg")));

    // An lp that keeps a copy of what it prints.
    const std::string lp = dir.file("bin/lp");
    plxtest::write_file(lp, "#!/bin/sh\nfor a; do f=$a; done\n/bin/cp \"$f\" " +
                                dir.file("printed") + "\n");
    ::chmod(lp.c_str(), 0755);
    vttest::feed(addr(20, 20));
    Tek_process(0x3900);
    EXPECT_EQ(plxtest::read_file(dir.file("printed")), before + "PA;PD20,20\nPG;\n\x1a");
    EXPECT_EQ(std::string(gfile_dumpmsg()), "Plot printed (lp HPGL.PLT)");

    // What follows replaces the page feed and the end mark; lines end in LF.
    vttest::feed(addr(30, 30) + ESC + "[?38l");
    EXPECT_EQ(plotfile(), before + "PA;PD20,20\nPA;PD30,30\n\x1a");
}

TEST_F(Tek, AFormatWithoutADriverWritesNoFile) {
    dump_format = DF_WP50;
    vttest::feed("\x1b\f" + GS + addr(0, 0) + addr(10, 10) + ESC + "[?38l");
    EXPECT_FALSE(plxtest::file_exists(dir.file("HPGL.PLT")));
    EXPECT_EQ(gfile_dump(), -999);
    EXPECT_EQ(listing(), "m 0,0\nm 0,0\nd 10,10\n");  // drawn all the same
    dump_format = DF_HPGL;
}

// --- Graphic input ---

TEST_F(Tek, GraphicInputAndItsReports) {
    enter();
    vttest::feed(ESC + "\x1a" + addr(1, 1) + "x\r");  // ignored until CR
    EXPECT_EQ(sink.gin, "on off ");
    EXPECT_EQ(listing(), "");
    EXPECT_EQ(vttest::rowtext(0).substr(0, 1), " ");
    vttest::feed(ESC + "\"4g" + ESC + "\"5g\r" + ESC + "\"3g");
    EXPECT_EQ(sink.gin, "on off on off on off ");  // ESC ends it before "5g" starts it again
    vttest::feed(ESC + "\x1a" + GS);               // another mode ends it too
    EXPECT_EQ(sink.gin, "on off on off on off on off ");

    struct row {
        int x, y, c;
        const char *report;
    };
    const row rows[] = {
        {512, 390, 'C', "C0 ,&\r"},   // the centre
        {1023, 779, 'E', "E??8+\r"},  // top right
        {0, 0, ' ', "     \r"},
        {2000, -5, 'a', "a??  \r"},  // clamped into the screen
    };
    for (const row &r : rows) {
        char buf[7];
        Tek_ginencode(r.x, r.y, r.c, gin_terminator, buf);
        EXPECT_STREQ(buf, r.report) << r.x << "," << r.y;
    }
    // A click at the centre of an 800 by 600 window, and at its top right.
    EXPECT_EQ(plot_unscale(400, 300, 800, 600).x, 512);
    EXPECT_EQ(plot_unscale(400, 300, 800, 600).y, 390);
    EXPECT_GE(plot_unscale(799, 599, 800, 600).x, 1020);
    EXPECT_GE(plot_unscale(799, 599, 800, 600).y, 776);
}

TEST_F(Tek, GraphicInputFromTheKeysWhereThereIsNoPointer) {
    enter();
    auto status = [] {
        std::string s;
        for (int c = 0; c < vtcols; c++) s += static_cast<char>(vttest::charat(vtrows, c));
        return s;
    };
    char report[7] = "";
    EXPECT_EQ(plot_ginkey('x', report), 0);  // not in graphic input: the key is the host's
    vttest::feed(ESC + "\x1a");
    EXPECT_EQ(status().rfind("Graphic input at 512,390: ", 0), 0u) << status();
    EXPECT_EQ(plot_ginkey(keyevent(0, VK_RIGHT), report), 1);
    EXPECT_EQ(plot_ginkey(keyevent(0, VK_PAGEDOWN), report), 1);
    EXPECT_EQ(status().rfind("Graphic input at 520,326: ", 0), 0u) << status();
    EXPECT_EQ(plot_ginkey(keyevent(0, VK_F1), report), 0);
    EXPECT_EQ(plot_ginkey(0x1d, report),
              0);  // connect mode's escape character, and the other controls
    ASSERT_EQ(plot_ginkey('z', report), 2);
    char want[7];
    Tek_ginencode(520, 326, 'z', '\r', want);
    EXPECT_STREQ(report, want);
    // The host's CR ends it, and the status line is the emulation's again.
    vttest::feed("\r");
    EXPECT_EQ(plot_ginkey('z', report), 0);
    EXPECT_EQ(status().substr(0, 14), "Pellux TEK4014");
}

// --- Replaying the list ---

struct recsurface : plot_surface {
    std::string s;
    void add(const char *what, int x, int y) {
        s += what + std::to_string(x) + "," + std::to_string(y) + " ";
    }
    void move(int x, int y) override { add("M", x, y); }
    void line(int x, int y) override { add("L", x, y); }
    void marker(int x, int y) override { add("P", x, y); }
    void polyline(const plot_point *p, int n) override {
        s += "Y";
        for (int i = 0; i < n; i++) add("", p[i].x, p[i].y);
    }
    void linetype(int t) override { s += "T" + std::to_string(t) + " "; }
    void text(const char *t) override { s += std::string("S") + t + " "; }
};

TEST_F(Tek, ReplayScalesToTheTargetAndLeavesTextOutWhenAsked) {
    enter();
    vttest::feed(ESC + "a" + GS + addr(0, 0) + addr(1023, 779) + addr(512, 390) + US + "Q" + FS +
                 addr(256, 195) + "\r");
    struct row {
        plot_target t;
        std::string want;
    };
    const row rows[] = {
        {{1024, 780, false, true}, "T1 M0,0 Y1023,779 512,390 SQ M522,390 P256,195 "},
        {{512, 390, false, true}, "T1 M0,0 Y511,389 256,195 SQ M261,195 P128,97 "},
        {{2048, 390, true, false}, "T1 M0,389 Y2046,0 1024,194 M1044,194 P512,292 "},
    };
    for (const row &r : rows) {
        recsurface s;
        pc_replay(s, r.t);
        EXPECT_EQ(s.s, r.want);
    }
}

TEST_F(Tek, ThePlotListIsBoundedUntilTheNextErase) {
    enter();
    // Long polylines of two-byte addresses fill the list quickly.
    std::string chunk;
    for (int i = 0; i < 4096; i++) chunk += lowy(i & 1) + lowx(i & 31);
    const std::size_t rounds = plot_maxweight / 4096 + 2;
    vttest::feed(GS + addr(0, 0));
    for (std::size_t i = 0; i < rounds; i++) vttest::feed(chunk);
    vttest::feed("\r");
    EXPECT_TRUE(pc_full());
    std::size_t w = 0;
    for (const plot_command &c : pc_copy()) w += 1 + c.pts.size();
    EXPECT_LE(w, plot_maxweight);
    EXPECT_GT(w, plot_maxweight - 2 * tek_polymax);
    vttest::feed(ESC + "\f" + GS + addr(0, 0) + addr(1, 1) + "\r");
    EXPECT_FALSE(pc_full());
    EXPECT_EQ(listing(), "m 0,0\nm 0,0\nd 1,1\n");
}

// --- The metafile ---

TEST_F(Tek, TheMetafileHasThePictureAndRenders) {
    enter();
    vttest::feed(GS + addr(0, 0) + addr(100, 200) + ESC + "a" + GS + addr(300, 300) +
                 addr(400, 300) + US + "T" + FS + addr(10, 10) + "\r");
    ASSERT_EQ(plot_svg(plot_metafile), 0);
    const std::string svg = plxtest::read_file(dir.file("pellux.svg"));
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("viewBox=\"0 0 1024 780\""), std::string::npos);
    // y grows downwards in SVG.
    EXPECT_NE(svg.find("<path d=\"M0 779 L100 579\"/>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<path d=\"M300 479 L400 479\" stroke-dasharray=\"2,6\"/>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<circle cx=\"10\" cy=\"769\""), std::string::npos) << svg;
    EXPECT_EQ(svg.find("<text"), std::string::npos);  // text stays in the window
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");

    // A file that cannot be written.
    ::mkdir(dir.file("blocked.svg").c_str(), 0755);
    EXPECT_EQ(plot_svg("blocked.svg"), -1);
}

std::string which(const char *prog) {
    for (const char *d : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        const std::string p = std::string(d) + prog;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

// Renders name with rsvg-convert; the PNG, "" when it failed.
std::string rasterise(const std::string &rsvg, const plxtest::TempDir &dir,
                      const std::string &svg) {
    plxtest::RunOptions o;
    o.program = rsvg;
    o.args = {"-w", "256", "-h", "195", "-o", dir.file("out.png"), svg};
    o.timeout_ms = 20000;
    const plxtest::RunResult r = plxtest::run_program(o);
    if (!r.exited || r.status != 0) return "";
    return plxtest::read_file(dir.file("out.png"));
}

// --- Sixel pictures ---

// Decodes a two-colour sixel image into rows of '#' (colour 1) and '.'.
std::vector<std::string> unsixel(const std::string &img, int w, int h) {
    std::vector<std::string> px(static_cast<std::size_t>(h),
                                std::string(static_cast<std::size_t>(w), '?'));
    std::size_t i = img.find('q');
    if (i == std::string::npos) return {};
    int x = 0, top = 0, colour = 0;
    for (i++; i < img.size() && img[i] != '\x1b'; i++) {
        const char c = img[i];
        int n = 1;
        if (c == '"' || (c == '#' && img.find_first_of("#$-!", i + 1) > img.find(';', i + 1) &&
                         img.compare(i + 2, 2, ";2") == 0)) {
            while (i + 1 < img.size() && (std::isdigit(img[i + 1]) || img[i + 1] == ';')) i++;
            continue;  // raster attributes, a colour's definition
        }
        if (c == '#') {
            colour = img[++i] - '0';
            continue;
        }
        if (c == '$') {
            x = 0;
            continue;
        }
        if (c == '-') {
            x = 0, top += 6;
            continue;
        }
        char s = c;
        if (c == '!') {
            n = std::atoi(img.c_str() + i + 1);
            while (std::isdigit(img[i + 1])) i++;
            s = img[++i];
        }
        for (int k = 0; k < n; k++, x++)
            for (int b = 0; b < 6; b++)
                if ((s - '?') >> b & 1 && top + b < h && x < w)
                    px[static_cast<std::size_t>(top + b)][static_cast<std::size_t>(x)] =
                        colour ? '#' : '.';
    }
    return px;
}

TEST_F(Tek, SixelPictureOfTheList) {
    enter();
    // A diagonal across the whole screen, and a dotted line along the bottom.
    vttest::feed(GS + addr(0, 0) + addr(1023, 779) + ESC + "a" + GS + addr(0, 0) + addr(1023, 0) +
                 "\r");
    const int w = 64, h = 50;  // 48 rows are drawn: whole bands
    const std::string img = plot_sixel(w, h);
    ASSERT_EQ(img.rfind("\x1bPq\"1;1;64;48", 0), 0u) << img.substr(0, 20);
    EXPECT_EQ(img.substr(img.size() - 2), "\x1b\\");
    const std::vector<std::string> px = unsixel(img, w, 48);
    ASSERT_EQ(px.size(), 48u);
    for (const std::string &row : px) EXPECT_EQ(row.find('?'), std::string::npos) << row;
    EXPECT_EQ(px[47][0], '#');                            // bottom left
    EXPECT_EQ(px[0][63], '#');                            // top right
    EXPECT_TRUE(px[23][32] == '#' || px[24][32] == '#');  // the middle of the diagonal
    EXPECT_EQ(px[0][0], '.');
    EXPECT_EQ(px[40][50], '.');
    EXPECT_EQ(px[5][10], '.');
    // The bottom row is dotted: some pixels on, more off.
    const auto on = std::count(px[47].begin(), px[47].end(), '#');
    EXPECT_GT(on, 4);
    EXPECT_LT(on, 40);
    EXPECT_EQ(plot_sixel(64, 5), "");
}

TEST(TekTerminal, TheDeviceAttributesReplySaysWhetherSixelIsThere) {
    struct row {
        std::string bytes;
        int sixel;
    };
    const row rows[] = {
        {"\x1b[?62;4;6;22c", 1}, {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", 0},
        {"\x1b[?1;2c", 0},       {"\x1b[?4c", 1},
        {"\x1b[?14;44c", 0},
    };
    for (const row &r : rows) {
        term_sixel = -1;
        keydecoder kd;
        int events = 0;
        for (char b : r.bytes) events += kd.feed(static_cast<CHAR>(b)).n;
        EXPECT_EQ(events, 0) << r.bytes.substr(1);  // no key comes of it
        EXPECT_EQ(term_sixel, r.sixel) << r.bytes.substr(1);
    }
}

// --- A real plot ---

TEST_F(Tek, GnuplotsCurveLiesOnItsFunction) {
    const std::string gnuplot = which("gnuplot");
    if (gnuplot.empty()) GTEST_SKIP() << "gnuplot is not installed (Debian: gnuplot-nox)";
    const int samples = 150;
    plxtest::write_file(
        dir.file("plot.gp"),
        "set terminal tek40xx\n"
        "set output 'plot.tek'\n"
        "set border 0\nunset xtics\nunset ytics\nunset key\n"
        "set samples " +
            std::to_string(samples) +
            "\n"
            "set xrange [-3:3]\nset yrange [-1.5:1.5]\n"
            "plot sin(x) + 0.2 * x with lines\n"
            "set print 'axes.txt'\n"
            "print GPVAL_TERM_XMIN, GPVAL_TERM_XMAX, GPVAL_TERM_YMIN, "
            "GPVAL_TERM_YMAX, GPVAL_X_MIN, GPVAL_X_MAX, GPVAL_Y_MIN, GPVAL_Y_MAX\n");
    plxtest::RunOptions o;
    o.program = gnuplot;
    o.args = {"plot.gp"};
    o.cwd = dir.path();
    o.timeout_ms = 30000;
    const plxtest::RunResult r = plxtest::run_program(o);
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    std::istringstream axes(plxtest::read_file(dir.file("axes.txt")));
    double txmin, txmax, tymin, tymax, xmin, xmax, ymin, ymax;
    ASSERT_TRUE(axes >> txmin >> txmax >> tymin >> tymax >> xmin >> xmax >> ymin >> ymax);
    const std::string stream = plxtest::read_file(dir.file("plot.tek"));
    ASSERT_FALSE(stream.empty());

    vttest::feed(stream);  // it begins with ESC FF, which enters Tektronix mode
    ASSERT_EQ(Term_mode, 1);
    vttest::feed(ESC + "[?38l");

    auto f = [](double x) { return std::sin(x) + 0.2 * x; };
    // A vertex is on the curve when its y is within a unit of the curve's
    // values across the unit its x stands for.
    auto oncurve = [&](plot_point p) {
        const double unit = (xmax - xmin) / (txmax - txmin);
        const double xd = xmin + (p.x - txmin) * unit;
        double lo = 1e9, hi = -1e9;
        for (double d = -0.5; d <= 0.5; d += 0.125) {
            const double v = tymin + (f(xd + d * unit) - ymin) * (tymax - tymin) / (ymax - ymin);
            lo = std::min(lo, v), hi = std::max(hi, v);
        }
        return p.y >= lo - 1 && p.y <= hi + 1;
    };

    // The plot list: the vertices of its lines.
    std::vector<plot_point> drawn;
    for (const plot_command &c : pc_copy()) {
        if (c.c == PC_DRAW) drawn.push_back(c.pt);
        if (c.c == PC_POLY) drawn.insert(drawn.end(), c.pts.begin(), c.pts.end());
    }
    ASSERT_GE(drawn.size(), static_cast<std::size_t>(samples - 1));
    int minx = 1 << 30, maxx = -1;
    for (const plot_point &p : drawn) {
        EXPECT_TRUE(oncurve(p)) << p.x << "," << p.y;
        minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
    }
    EXPECT_LE(minx, txmin + 1);  // the whole x range is drawn
    EXPECT_GE(maxx, txmax - 1);

    // The plot file: the same vertices, drawn with the pen down.
    std::vector<plot_point> pd;
    std::istringstream hp(plotfile());
    for (std::string l; std::getline(hp, l);) {
        int x, y;
        if (std::sscanf(l.c_str(), "PA;PD%d,%d", &x, &y) == 2) pd.push_back({x, y});
    }
    ASSERT_EQ(pd.size(), drawn.size());
    for (std::size_t i = 0; i < pd.size(); i++) {
        EXPECT_EQ(pd[i].x, drawn[i].x);
        EXPECT_EQ(pd[i].y, drawn[i].y);
    }

    // The metafile: the same vertices again, y turned over.
    ASSERT_EQ(plot_svg(plot_metafile), 0);
    const std::string svg = plxtest::read_file(dir.file("pellux.svg"));
    std::vector<plot_point> lines;
    for (std::size_t at = svg.find(" L"); at != std::string::npos; at = svg.find(" L", at + 1)) {
        int x, y;
        ASSERT_EQ(std::sscanf(svg.c_str() + at, " L%d %d", &x, &y), 2);
        lines.push_back({x, 779 - y});
    }
    ASSERT_EQ(lines.size(), drawn.size());
    for (std::size_t i = 0; i < lines.size(); i++) EXPECT_TRUE(oncurve(lines[i]));

    const std::string rsvg = which("rsvg-convert");
    if (rsvg.empty()) GTEST_SKIP() << "rsvg-convert is not installed (Debian: librsvg2-bin)";
    const std::string png = rasterise(rsvg, dir, dir.file("pellux.svg"));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // An empty picture renders differently: the curve is in the image.
    pc_delete();
    ASSERT_EQ(plot_svg("empty.svg"), 0);
    const std::string blank = rasterise(rsvg, dir, dir.file("empty.svg"));
    ASSERT_GT(blank.size(), 8u);
    EXPECT_NE(png, blank);
}

// --- Random bytes ---

TEST_F(Tek, RandomBytesNeitherCrashNorHangNorGrow) {
    std::mt19937 rng(14);
    // Weighted towards the bytes that steer the machine.
    const std::string steer = "\x1b\x1c\x1d\x1e\x1f\r\f\x1a[?38l\"4g`abcdePADHEFIJ ";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int round = 0; round < 40 && std::chrono::steady_clock::now() < until; round++) {
        Term_mode = 1;
        for (int i = 0; i < 50000; i++) {
            const unsigned v = rng();
            const int c =
                v % 4 == 0 ? steer[(v >> 8) % steer.size()] : static_cast<int>(v >> 16 & 0xFF);
            Tek_process(c);
        }
        for (const plot_command &c : pc_copy()) ASSERT_LE(c.pts.size(), tek_polymax);
        ASSERT_LE(pc_count(), plot_maxweight);
        ASSERT_GE(tekg_x, 0);
        ASSERT_LE(tekg_x, 1023);
        replies(0);  // whatever the VT102 answered
    }
    EXPECT_LT(std::chrono::steady_clock::now(), until);
    // Still a working emulation afterwards.
    enter();
    vttest::feed(GS + addr(1, 1) + addr(2, 2) + "\r");
    EXPECT_EQ(listing(), "m 1,1\nd 2,2\n");
}

}  // namespace
