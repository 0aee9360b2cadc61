// The terminal benchmark's own program: makes the capture of host output,
// and times Pellux's interpreter on it beside libvterm's.  Run by
// bench/terminal (see bench/README.md), never by the tests.
//
//     vtbench gen FILE MB SEED   write MB megabytes of mixed host output
//     vtbench interp FILE [CASE] time both emulations on FILE, or one case:
//                                idle, busy, thread or libvterm (to profile)
//
// Pellux runs on its own screen model and presentation space with a front
// end that draws nothing, three ways: with no window thread (every video
// request carried out at once) a byte at a time with nothing more waiting
// (an idle line), the same in 4 KB reads as on a busy line, and those reads
// through the window thread as in connect mode.  libvterm
// runs with its screen layer (cells kept, damage computed).
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "terminal/screen.h"
#include "terminal/vt100.h"
#include "window/frontend.h"
#include "window/window.h"

namespace {

using clk = std::chrono::steady_clock;

// --- The capture ---

// Host output of the kinds a session shows: plain lines that scroll,
// coloured listings, full-screen programs addressing the cursor, boxes in
// the line-drawing set, scrolling regions with inserted and deleted lines,
// tabs, and long runs of text that wrap.
std::string makecapture(std::size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char *const words[] = {
        "total",     "drwxr-xr-x", "root",     "staff",     "4096",  "Dec",   "24",   "15:53",
        "README.md", "make:",      "Entering", "directory", "gcc",   "-O2",   "-c",   "main.c",
        "warning:",  "unused",     "variable", "error",     "ok",    "PASS",  "FAIL", "login:",
        "Password:", "Last",       "from",     "the",       "quick", "brown", "fox",  "jumps",
        "over",      "lazy",       "dog",      "0x7ffe",    "%CPU",
    };
    auto word = [&] { return std::string(words[pick(static_cast<int>(std::size(words)))]); };
    auto text = [&](int maxlen) {
        std::string s;
        const int len = pick(maxlen + 1);
        while (static_cast<int>(s.size()) < len) s += word() + (pick(5) ? " " : "\t");
        s.resize(static_cast<std::size_t>(len));
        return s;
    };
    std::string o;
    char b[64];
    while (o.size() < bytes) {
        const int kind = pick(100);
        if (kind < 45) {  // a plain line
            o += text(100) + "\r\n";
        } else if (kind < 65) {  // a coloured listing line
            for (int i = 0, n = 1 + pick(6); i < n; i++) {
                std::snprintf(b, sizeof b, "\x1b[%d;%dm", pick(2), 30 + pick(8));
                o += b + word() + "\x1b[0m  ";
            }
            o += "\r\n";
        } else if (kind < 85) {  // a full-screen program's redraw
            for (int i = 0, n = 5 + pick(20); i < n; i++) {
                std::snprintf(b, sizeof b, "\x1b[%d;%dH", 1 + pick(24), 1 + pick(70));
                o += b;
                if (pick(4) == 0) o += "\x1b[K";
                if (pick(3) == 0)
                    o += "\x1b[7m" + word() + "\x1b[m";
                else
                    o += text(40);
            }
            if (pick(10) == 0) o += "\x1b[H\x1b[2J";
        } else if (kind < 93) {  // a box in the line-drawing set
            std::snprintf(b, sizeof b, "\x1b[%d;%dH", 1 + pick(18), 1 + pick(40));
            o += b;
            o += "\x1b(0lqqqqqqqqqqqqqqqqqqqqk\x1b(B";
            for (int i = 0; i < 4; i++)
                o += "\x1b[B\x1b[22D\x1b(0x\x1b(B" + text(20) + "\x1b(0x\x1b(B";
            o += "\x1b[B\x1b[22D\x1b(0mqqqqqqqqqqqqqqqqqqqqj\x1b(B";
        } else if (kind < 98) {  // a scrolling region and line insertions
            std::snprintf(b, sizeof b, "\x1b[%d;%dr\x1b[%dH", 2 + pick(5), 15 + pick(9), 10);
            o += b;
            o += pick(2) ? "\x1b[2L" : "\x1b[3M";
            o += text(60) + "\r\n" + text(60) + "\x1bM\x1b[r";
        } else {  // a long line that wraps
            o += "\x1b[?7h" + text(250) + "\r\n\x1b[?7l";
        }
    }
    o.resize(bytes);
    return o;
}

// --- Pellux ---

std::size_t left = 0;
bool busy() { return left > 0; }
bool idle() { return false; }

double pellux(const std::string &cap, bool batched) {
    plx::inputwaiting = batched ? busy : idle;
    plx::cwrite(27);
    plx::cwrite('c');  // RIS: the same start each time
    const auto t0 = clk::now();
    if (batched) {
        // As the line reader does: what one read brings, 4 KB at most.
        const auto *p = reinterpret_cast<const plx::CHAR *>(cap.data());
        for (std::size_t at = 0; at < cap.size(); at += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, cap.size() - at);
            left = cap.size() - at - n;
            plx::cwrite(p + at, static_cast<int>(n));
        }
    } else {
        for (std::size_t i = 0; i < cap.size(); i++) plx::cwrite(static_cast<plx::CHAR>(cap[i]));
    }
    plx::chars_out();
    return std::chrono::duration<double>(clk::now() - t0).count();
}

// --- libvterm ---

double libvterm(const std::string &cap) {
    VTerm *vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 0);
    VTermScreen *scr = vterm_obtain_screen(vt);
    vterm_screen_reset(scr, 1);
    char sink[4096];
    const auto t0 = clk::now();
    for (std::size_t at = 0; at < cap.size(); at += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, cap.size() - at);
        vterm_input_write(vt, cap.data() + at, n);
        while (vterm_output_read(vt, sink, sizeof sink) > 0) {}
    }
    vterm_screen_flush_damage(scr);
    const double s = std::chrono::duration<double>(clk::now() - t0).count();
    vterm_free(vt);
    return s;
}

std::string slurp(const char *path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void report(const char *name, std::size_t bytes, double s) {
    std::printf("BENCH {\"case\": \"%s\", \"bytes\": %zu, \"seconds\": %.3f, \"MB/s\": %.2f}\n",
                name, bytes, s, bytes / s / 1e6);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], "gen") == 0) {
        const std::string cap =
            makecapture(std::strtoul(argv[3], nullptr, 10) << 20,
                        static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
        std::ofstream(argv[2], std::ios::binary)
            .write(cap.data(), static_cast<std::streamsize>(cap.size()));
        return 0;
    }
    if ((argc != 3 && argc != 4) || std::strcmp(argv[1], "interp") != 0) {
        std::fprintf(stderr, "usage: vtbench gen FILE MB SEED | vtbench interp FILE [CASE]\n");
        return 2;
    }
    const std::string cap = slurp(argv[2]);
    if (cap.empty()) {
        std::fprintf(stderr, "vtbench: %s is empty or missing\n", argv[2]);
        return 1;
    }
    const char *only = argc == 4 ? argv[3] : nullptr;
    auto run = [only](const char *c) { return !only || std::strcmp(only, c) == 0; };
    static plx::nullfront fe;
    plx::PM_setfrontend(&fe);
    plx::scrninit();
    if (run("idle")) report("pellux, no window thread, idle line", cap.size(), pellux(cap, false));
    if (run("busy")) report("pellux, no window thread, busy line", cap.size(), pellux(cap, true));
    if (run("thread")) {
        if (plx::PM_init("Pellux") != 0) {
            std::fprintf(stderr, "vtbench: the window thread did not start\n");
            return 1;
        }
        report("pellux, window thread, busy line", cap.size(), pellux(cap, true));
        plx::killpm();
    }
    if (run("libvterm")) report("libvterm, screen layer", cap.size(), libvterm(cap));
    return 0;
}
