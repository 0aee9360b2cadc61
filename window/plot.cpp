#include "window/plot.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "system/printer.h"
#include "window/keyboard.h"
#include "window/window.h"

namespace plx {

namespace {

std::mutex listlock;
std::vector<plot_command> plotlist;  // guarded by listlock
std::size_t weight = 0;              // nodes + points in plotlist
bool dropped = false;                // a command did not fit since the last erase

std::size_t weightof(const plot_command &c) { return 1 + c.pts.size(); }

std::mutex ginlock;
plot_point gincursor{512, 390};  // guarded by ginlock

// The cross-hair's place on the status line, in the status line's colours.
void ginshow() {
    const plot_point p = plot_gincursor();
    char l[scrwidth + 1];
    std::snprintf(l, sizeof l, "Graphic input at %d,%d: arrows move the cross-hair, a key sends it",
                  p.x, p.y);
    const std::size_t n = std::strlen(l);
    std::memset(l + n, ' ', sizeof l - 1 - n);
    const CHAR attr = ulVideoBuffer[2 * scrwidth * (scrheight - 1) + 1];
    AVIOWrtCharStrAtt(l, scrwidth, scrheight - 1, 0, &attr);
}

plot_sink defaultsink;
std::atomic<void (*)()> showhook{nullptr};
std::atomic<plot_sink *> sink{&defaultsink};

}  // namespace

const char *const plot_metafile = "pellux.svg";
std::atomic<bool> gin_mode{false};
CHAR gin_terminator = 0x0D;
CHAR mouse_but1 = 'C';
CHAR mouse_but2 = ' ';
CHAR mouse_but3 = 'E';

const plot_dashes &plot_dash(int linetype) {
    // clang-format off
    static constexpr plot_dashes solid{0, {}};
    static constexpr plot_dashes dot{2, {2, 6}};
    static constexpr plot_dashes shortdash{2, {12, 8}};
    static constexpr plot_dashes dashdot{4, {20, 8, 2, 8}};
    static constexpr plot_dashes longdash{2, {32, 12}};
    static constexpr plot_dashes dashdoubledot{6, {20, 8, 2, 8, 2, 8}};
    // clang-format on
    switch (linetype) {
    case LT_DOT: return dot;
    case LT_SHORTDASH: return shortdash;
    case LT_DASHDOT: return dashdot;
    case LT_LONGDASH: return longdash;
    case LT_DASHDOUBLEDOT: return dashdoubledot;
    default: return solid;
    }
}

bool pc_save(plot_command cmd) {
    switch (cmd.c) {
    case PC_DRAW:
    case PC_MOVE:
    case PC_POINT:
    case PC_TEXT:
    case PC_LINETYPE:
    case PC_POLY: break;
    default: return false;
    }
    std::lock_guard lk(listlock);
    const std::size_t w = weightof(cmd);
    if (weight + w > plot_maxweight) {
        dropped = true;
        return false;
    }
    weight += w;
    plotlist.push_back(std::move(cmd));
    return true;
}

void pc_delete() {
    std::lock_guard lk(listlock);
    std::vector<plot_command>().swap(plotlist);  // gives the memory back
    weight = 0;
    dropped = false;
}

std::size_t pc_count() {
    std::lock_guard lk(listlock);
    return plotlist.size();
}

bool pc_full() {
    std::lock_guard lk(listlock);
    return dropped;
}

std::vector<plot_command> pc_copy() {
    std::lock_guard lk(listlock);
    return plotlist;
}

plot_point plot_scale(plot_point p, const plot_target &t) {
    // 64-bit products: a coordinate from a faulty stream must not overflow.
    const int64 x = static_cast<int64>(p.x) * t.cx / 1024;
    int64 y = static_cast<int64>(p.y) * t.cy / 780;
    if (t.flip) y = t.cy - 1 - y;
    return {static_cast<int32>(x), static_cast<int32>(y)};
}

void pc_interp(const plot_command &node, plot_surface &s, const plot_target &t) {
    switch (node.c) {
    case PC_DRAW: {
        const plot_point p = plot_scale(node.pt, t);
        s.line(p.x, p.y);
        break;
    }
    case PC_MOVE: {
        const plot_point p = plot_scale(node.pt, t);
        s.move(p.x, p.y);
        break;
    }
    case PC_POINT: {
        const plot_point p = plot_scale(node.pt, t);
        s.marker(p.x, p.y);
        break;
    }
    case PC_LINETYPE: s.linetype(node.pt.x); break;
    case PC_TEXT:
        if (t.text) s.text(node.text.c_str());
        break;
    case PC_POLY: {
        if (node.pts.empty()) break;
        std::vector<plot_point> scaled(node.pts.size());
        std::transform(node.pts.begin(), node.pts.end(), scaled.begin(),
                       [&t](plot_point p) { return plot_scale(p, t); });
        s.polyline(scaled.data(), static_cast<int>(scaled.size()));
        break;
    }
    default: break;
    }
}

void pc_replay(plot_surface &s, const plot_target &t) {
    std::lock_guard lk(listlock);
    for (const plot_command &c : plotlist) pc_interp(c, s, t);
}

void plot_sink::plot(plot_command cmd) {
    if (cmd.c == PC_ERASE)
        pc_delete();
    else
        pc_save(std::move(cmd));
}

void plot_sink::ginmode(bool on) {
    gin_mode = on;
    if (on) ginshow();
}

void PM_plotshow() {
    if (void (*f)() = showhook.load()) f();
}

void PM_setplotshow(void (*show)()) { showhook.store(show); }

void PM_setplotsink(plot_sink *s) { sink.store(s ? s : &defaultsink); }

plot_sink &PM_plotsink() { return *sink.load(); }

void Tek_ginencode(int x, int y, int c, int gin_term, char *buf) {
    x = std::clamp(x, 0, 1023);
    y = std::clamp(y, 0, 779);
    buf[0] = static_cast<char>(c);
    buf[1] = static_cast<char>(0x20 + x / 32);
    buf[2] = static_cast<char>(0x20 + x % 32);
    buf[3] = static_cast<char>(0x20 + y / 32);
    buf[4] = static_cast<char>(0x20 + y % 32);
    buf[5] = static_cast<char>(gin_term);
    buf[6] = '\0';
}

plot_point plot_unscale(int x, int y, int cx, int cy) {
    if (cx <= 0 || cy <= 0) return {0, 0};
    const int64 tx = static_cast<int64>(x) * 1024 / cx;
    const int64 ty = static_cast<int64>(y) * 780 / cy;
    return {static_cast<int32>(std::clamp<int64>(tx, 0, 1023)),
            static_cast<int32>(std::clamp<int64>(ty, 0, 779))};
}

plot_point plot_gincursor() {
    std::lock_guard lk(ginlock);
    return gincursor;
}

int plot_ginkey(int k, char *report) {
    if (!gin_mode || PM_plotsink().draws()) return 0;
    const int ch = k & 0xFF, code = k >> 8 & 0xFF;
    if (ch) {
        // Control characters stay keys: the escape character must still
        // reach connect mode.
        if (ch < 0x20 || ch == 0x7F) return 0;
        const plot_point p = plot_gincursor();
        Tek_ginencode(p.x, p.y, ch, gin_terminator, report);
        return 2;
    }
    // clang-format off
    static constexpr struct { int code, dx, dy; } moves[] = {
        {VK_LEFT, -8, 0},  {VK_RIGHT, 8, 0}, {VK_UP, 0, 8},      {VK_DOWN, 0, -8},
        {VK_HOME, -64, 0}, {VK_END, 64, 0},  {VK_PAGEUP, 0, 64}, {VK_PAGEDOWN, 0, -64},
    };
    // clang-format on
    for (const auto &m : moves) {
        if (m.code != code) continue;
        {
            std::lock_guard lk(ginlock);
            gincursor.x = std::clamp(gincursor.x + m.dx, 0, 1023);
            gincursor.y = std::clamp(gincursor.y + m.dy, 0, 779);
        }
        ginshow();
        return 1;
    }
    return 0;  // other keys go to the host as ever
}

// --- SVG ---

namespace {

// Strokes of one line type become one path; markers are small dots.
struct svgsurface : plot_surface {
    std::string out;
    std::string path;    // the open path's data
    bool drawn = false;  // the open path has a line in it
    int type = LT_SOLID;
    int cx = 0, cy = 0;  // current position
    bool moved = true;   // a move is written only when a line starts there

    void add(const char *fmt, int x, int y) {
        char b[48];
        std::snprintf(b, sizeof b, fmt, x, y);
        path += b;
    }
    void flush() {
        if (drawn) {
            out += "<path d=\"";
            out += path;
            out += '"';
            const plot_dashes &d = plot_dash(type);
            if (d.n > 0) {
                out += " stroke-dasharray=\"";
                for (int i = 0; i < d.n; i++) {
                    if (i) out += ',';
                    out += std::to_string(d.len[i]);
                }
                out += '"';
            }
            out += "/>\n";
        }
        path.clear();
        drawn = false;
        moved = true;
    }
    void move(int x, int y) override {
        cx = x, cy = y;
        moved = true;
    }
    void line(int x, int y) override {
        if (moved) add(path.empty() ? "M%d %d" : " M%d %d", cx, cy);
        moved = false;
        add(" L%d %d", x, y);
        drawn = true;
        cx = x, cy = y;
    }
    void marker(int x, int y) override {
        char b[96];
        std::snprintf(b, sizeof b,
                      "<circle cx=\"%d\" cy=\"%d\" r=\"1.5\" fill=\"black\" stroke=\"none\"/>\n", x,
                      y);
        flush();
        out += b;
        cx = x, cy = y;
    }
    void polyline(const plot_point *p, int n) override {
        for (int i = 0; i < n; i++) line(p[i].x, p[i].y);
    }
    void linetype(int t) override {
        if (t == type) return;
        flush();
        type = t;
    }
    void text(const char *) override {}
};

}  // namespace

std::string plot_svgtext() {
    svgsurface s;
    s.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"1024\" "
            "height=\"780\" viewBox=\"0 0 1024 780\">\n"
            "<title>Pellux graph</title>\n"
            "<rect width=\"1024\" height=\"780\" fill=\"white\"/>\n"
            "<g fill=\"none\" stroke=\"black\" stroke-width=\"1\" stroke-linecap=\"round\">\n";
    plot_target t;
    t.flip = true;
    t.text = false;
    const plot_point home = plot_scale({0, 0}, t);
    s.cx = home.x, s.cy = home.y;
    pc_replay(s, t);
    s.flush();
    s.out += "</g>\n</svg>\n";
    return s.out;
}

int plot_svg(const char *name) {
    const std::string doc = plot_svgtext();
    return zdumpfile(name, reinterpret_cast<const CHAR *>(doc.data()),
                     static_cast<int>(doc.size()));
}

}  // namespace plx
