#include "window/sixel.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "window/plot.h"

namespace plx {

std::atomic<int> term_sixel{-1};

bool da_sixel(const char *params) {
    if (*params != '?') return false;
    for (const char *p = params + 1; *p;) {
        char *e;
        const long v = std::strtol(p, &e, 10);
        if (e == p) return false;
        if (v == 4) return true;
        p = *e == ';' ? e + 1 : e;
        if (*e && *e != ';') return false;
    }
    return false;
}

namespace {

// A bitmap the plot list is drawn into, row 0 at the top.
struct raster : plot_surface {
    int w, h;
    std::vector<unsigned char> px;
    int cx = 0, cy = 0;
    std::vector<int> dash;  // pixel lengths on, off, ...; empty: solid
    int phase = 0;          // pixels into the pattern

    raster(int w_, int h_) : w(w_), h(h_), px(static_cast<std::size_t>(w_) * h_) {}

    void set(int x, int y) {
        if (x >= 0 && x < w && y >= 0 && y < h) px[static_cast<std::size_t>(y) * w + x] = 1;
    }
    bool ink() {
        if (dash.empty()) return true;
        int total = 0;
        for (int d : dash) total += d;
        int at = phase++ % total;
        for (std::size_t i = 0; i < dash.size(); i++) {
            if (at < dash[i]) return i % 2 == 0;
            at -= dash[i];
        }
        return true;
    }
    void move(int x, int y) override { cx = x, cy = y; }
    void line(int x, int y) override {
        // Bresenham, the dash pattern running on across joined lines.
        const int dx = std::abs(x - cx), dy = -std::abs(y - cy);
        const int sx = cx < x ? 1 : -1, sy = cy < y ? 1 : -1;
        int err = dx + dy;
        for (int px_ = cx, py = cy;;) {
            if (ink()) set(px_, py);
            if (px_ == x && py == y) break;
            const int e2 = 2 * err;
            if (e2 >= dy) err += dy, px_ += sx;
            if (e2 <= dx) err += dx, py += sy;
        }
        cx = x, cy = y;
    }
    void marker(int x, int y) override {
        for (int d = -1; d <= 1; d++) set(x + d, y), set(x, y + d);
        cx = x, cy = y;
    }
    void polyline(const plot_point *p, int n) override {
        for (int i = 0; i < n; i++) line(p[i].x, p[i].y);
    }
    void linetype(int t) override {
        const plot_dashes &d = plot_dash(t);
        dash.clear();
        for (int i = 0; i < d.n; i++) dash.push_back(std::max(1, d.len[i] * w / 1024));
        phase = 0;
    }
    void text(const char *) override {}
};

// One colour's pass over a band: six rows as sixel characters, with runs.
void band(std::string &o, const raster &r, int top, bool on) {
    auto code = [&](int x) {
        int bits = 0;
        for (int i = 0; i < 6; i++) {
            const int y = top + i;
            if (y < r.h && (r.px[static_cast<std::size_t>(y) * r.w + x] != 0) == on) bits |= 1 << i;
        }
        return static_cast<char>('?' + bits);
    };
    for (int x = 0; x < r.w;) {
        const char c = code(x);
        int n = 1;
        while (x + n < r.w && code(x + n) == c) n++;
        if (n > 3) {
            o += '!';
            o += std::to_string(n);
            o += c;
        } else
            o.append(static_cast<std::size_t>(n), c);
        x += n;
    }
}

}  // namespace

std::string plot_sixel(int w, int h) {
    h -= h % 6;
    if (w <= 0 || h <= 0) return "";
    raster r(w, h);
    plot_target t;
    t.cx = w, t.cy = h;
    t.flip = true;
    t.text = false;
    const plot_point home = plot_scale({0, 0}, t);
    r.move(home.x, home.y);
    pc_replay(r, t);
    std::string o = "\x1bPq\"1;1;" + std::to_string(w) + ";" + std::to_string(h);
    o += "#0;2;0;0;0#1;2;20;100;40";
    for (int top = 0; top < h; top += 6) {
        o += "#0";
        band(o, r, top, false);
        o += "$#1";
        band(o, r, top, true);
        o += "-";
    }
    o += "\x1b\\";
    return o;
}

}  // namespace plx
