#include "terminal/hpgl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "system/files.h"
#include "system/plotfile.h"
#include "terminal/tek.h"

namespace plx {

const char *const hpgl_file = "HPGL.PLT";
int hpgl_pen = 4;

namespace {

char dumpmsg[200];

__attribute__((format(printf, 1, 2))) int out(const char *fmt, ...) {
    if (!zgisopen()) return 0;
    char b[128];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    if (n > 0) zgwrite(b, n < static_cast<int>(sizeof b) ? n : static_cast<int>(sizeof b) - 1);
    return 0;
}

int hpgl_init() {
    if (!zgisopen()) return 0;
    // Character size as a share of the plotting area, in single precision
    // as the plotter's manual computes it.
    const float w = 8.0f / 1024.0f * 100.0f, h = 11.2f / 780.0f * 100.0f;
    out("IN\n");
    out("SC%d,%d,%d,%d\n", 0, 1023, 0, 779);
    out("SR%f,%f\n", static_cast<double>(w), static_cast<double>(h));
    out("SP%d,%d;\n", hpgl_pen, hpgl_pen);
    out("PA;PU%d,%d\n", 0, 0);
    return 0;
}

int hpgl_open() {
    if (zgisopen()) return 1;
    if (!zgopen(hpgl_file)) return 0;
    hpgl_init();
    return 1;
}

int hpgl_close() {
    if (!zgisopen()) return 0;
    zgwrite("\x1A", 1);
    zgclose();
    return 0;
}

int hpgl_rewind() {
    if (!zgisopen()) return 0;
    zgrewind();
    return hpgl_init();
}

int hpgl_print(const char *text) {
    if (!zgisopen()) return 0;
    zgwrite("LB", 2);
    zgwrite(text, static_cast<int>(std::strlen(text)));
    zgwrite("\x03", 1);
    return 0;
}

int hpgl_dump() {
    if (!zgisopen()) {
        copystr(dumpmsg, "No plot file is open");
        return 0;
    }
    const int64 at = zgtell();
    out("PG;\n");
    hpgl_close();
    if (zprint("", hpgl_file) == 0)
        std::snprintf(dumpmsg, sizeof dumpmsg, "Plot printed (lp %s)", hpgl_file);
    else
        std::snprintf(dumpmsg, sizeof dumpmsg, "%s: plot in %s/%s", zerrmsg(), zgtdir(), hpgl_file);
    // The next output overwrites the page feed and the end mark.
    if (at < 0 || !zgreopen(hpgl_file, at)) {
        std::snprintf(dumpmsg, sizeof dumpmsg, "%s cannot be opened again: plot output stops",
                      hpgl_file);
        return -1;
    }
    return 0;
}

bool hpgl() { return dump_format == DF_HPGL; }

}  // namespace

int gfile_open() { return hpgl() ? hpgl_open() : 0; }
int gfile_init() { return hpgl() ? hpgl_init() : 0; }
int gfile_close() { return hpgl() ? hpgl_close() : 0; }
int gfile_flush() { return hpgl() ? zgflush() : 0; }
int gfile_rewind() { return hpgl() ? hpgl_rewind() : 0; }
int gfile_move(int x, int y) { return hpgl() ? out("PA;PU%d,%d\n", x, y) : 0; }
int gfile_draw(int x, int y) { return hpgl() ? out("PA;PD%d,%d\n", x, y) : 0; }
int gfile_plot(int x, int y) { return hpgl() ? out("PA;PU%d,%d;PD;PU\n", x, y) : 0; }
int gfile_mover(int dx, int dy) { return hpgl() ? out("PR;PU%d,%d\n", dx, dy) : 0; }
int gfile_drawr(int dx, int dy) { return hpgl() ? out("PR;PD%d,%d\n", dx, dy) : 0; }
int gfile_plotr(int dx, int dy) { return hpgl() ? out("PR;PU%d,%d;PD;PU\n", dx, dy) : 0; }
int gfile_print(const char *text) { return hpgl() ? hpgl_print(text) : 0; }

int gfile_dump() {
    if (!dump_plot) return 0;
    if (!hpgl()) {
        copystr(dumpmsg, "This plot-file format has no driver");
        return -999;
    }
    return hpgl_dump();
}

const char *gfile_dumpmsg() { return dumpmsg; }

}  // namespace plx
