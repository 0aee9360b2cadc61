#include "terminal/tek.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "parser/parser.h"
#include "system/log.h"
#include "terminal/connect.h"
#include "terminal/hpgl.h"
#include "terminal/rollback.h"
#include "terminal/vt100.h"
#include "window/plot.h"

namespace plx {

CHAR process_mode = tk_alpha;
int16 tekg_x = 0, tekg_y = 0;
CHAR pen = ' ';
int16 dump_plot = 1;
int16 dump_format = DF_HPGL;

namespace {

constexpr int16 bufmax = 10;  // address bytes of a vector, or the characters of an escape sequence

CHAR last_process = tk_alpha;  // restored when an escape sequence ends
CHAR first_vec = 0;            // the next vector address is a dark move
int16 indx = 0;                // bytes in process_buf
CHAR process_buf[bufmax];
// The last address bytes received; an address that leaves some out reuses them.
CHAR hi_x = 0, hi_y = 0, lo_x = 0, lo_y = 0;
CHAR lsbxy = 0;      // the 4014's extra byte: kept, not used for the position
CHAR esctype = 0;    // 1 after ESC [, 2 after ESC "
CHAR draw_mode = 0;  // a polyline batch is open
std::vector<plot_point> poly;
bool unshown = false;  // drawn since the front end was last asked to show the picture

void post(plot_command c) {
    unshown = true;
    PM_plotsink().plot(std::move(c));
}

void show() {
    unshown = false;
    PM_plotshow();
}

void post(CHAR code, int x, int y) {
    plot_command c;
    c.c = code;
    c.pt = {x, y};
    post(std::move(c));
}

// Positions stay in the 10-bit address space: incremental plot and text
// may walk past its edge.
int clip(int v) { return std::clamp(v, 0, 1023); }

void setpos(int x, int y) {
    tekg_x = static_cast<int16>(x);
    tekg_y = static_cast<int16>(y);
}

// mode 1 opens a batch; mode 0 posts an open one.
void Tek_poly(int mode) {
    if (mode) {
        if (!draw_mode) {
            draw_mode = 1;
            poly.clear();
        }
        return;
    }
    if (!draw_mode) return;
    draw_mode = 0;
    if (poly.size() == 1) {
        // The plot file has this vector already.
        post(PC_DRAW, poly[0].x, poly[0].y);
    } else if (!poly.empty()) {
        plot_command c;
        c.c = PC_POLY;
        c.pts = std::move(poly);
        post(std::move(c));
    }
    poly = {};
}

void Tek_ginini();
void Tek_ginend();

void Tek_changemode(CHAR m) {
    // Whatever follows must come after the vectors batched so far.
    if (process_mode == tk_vector) Tek_poly(0);
    // Graphic input ends with its mode, not only at CR, or the cross-hair
    // would stay on.
    if (process_mode == tk_gin && m != tk_gin) Tek_ginend();
    // A second ESC must not make the escape mode its own way back.
    if (m != process_mode) last_process = process_mode;
    // Back to text after drawing: the picture is complete for now.
    if (m == tk_alpha && process_mode != tk_escape && unshown) show();
    process_mode = m;
}

void Tek_endesc() {
    // Graphic input ended when its mode was left for the escape.
    Tek_changemode(last_process == tk_gin ? static_cast<CHAR>(tk_alpha) : last_process);
    indx = 0;
}

void Tek_ginini() {
    if (process_mode == tk_gin) return;
    Tek_changemode(tk_gin);
    indx = 0;
    PM_plotsink().ginmode(true);
}

void Tek_ginend() {
    if (process_mode != tk_gin) return;
    indx = 0;
    PM_plotsink().ginmode(false);
    ipadl25();  // the status line may have shown the cross-hair
}

// Line types by the escape's final byte, '`' .. 'e'.
// clang-format off
constexpr int linetypes[] = {
    LT_SOLID,         // `
    LT_DOT,           // a
    LT_SHORTDASH,     // b
    LT_DASHDOT,       // c
    LT_LONGDASH,      // d
    LT_DASHDOUBLEDOT  // e
};
// clang-format on

void Tek_setlinetype(int c) {
    const int i = c - '`';
    post(PC_LINETYPE,
         i >= 0 && i < static_cast<int>(std::size(linetypes)) ? linetypes[i] : LT_SOLID, 0);
}

void Tek_write(CHAR c) {
    if (process_mode != tk_text) {
        vt100(c);
        return;
    }
    const char s[2] = {static_cast<char>(c), '\0'};
    plot_command t;
    t.c = PC_TEXT;
    t.text.assign(1, s[0]);
    post(std::move(t));
    gfile_print(s);
    Tek_gmove(tekg_x + 10, tekg_y);
}

void Tek_escprocess(CHAR c) {
    switch (c) {
    case 12:
        Tek_page();
        Tek_endesc();
        return;
    case 26: Tek_ginini(); return;
    case 10:
    case 13: return;
    case 'E':  // status and identification requests: no reply is defined
    case 'Z': Tek_endesc(); return;
    case '[': esctype = 1; return;
    case '"': esctype = 2; return;
    default: break;
    }
    if (c >= '`' && c <= 'e') {
        Tek_setlinetype(c);
        Tek_endesc();
        return;
    }
    if (indx >= bufmax) {
        Tek_endesc();
        return;
    }
    process_buf[indx++] = c;
    if (esctype == 1) {
        if (c >= 'a' && c <= 'z') {
            const bool leave = indx == 4 && std::memcmp(process_buf, "?38l", 4) == 0;
            Tek_endesc();
            if (leave) {
                esctype = 0;
                Tek_finish();
            }
        }
    } else if (esctype == 2) {
        if (c == 'g') {
            const bool gin =
                indx >= 2 && (process_buf[indx - 2] == '4' || process_buf[indx - 2] == '5');
            Tek_endesc();
            if (gin) Tek_ginini();
        }
    } else {
        Tek_endesc();
    }
}

// The stored address bytes, up to and with Low-X, into (x, y).
void Tek_vectdecode(int &x, int &y) {
    bool yseen = false;
    for (int i = 0; i < indx; i++) {
        const CHAR b = process_buf[i];
        switch (b & 0x60) {
        case 0x20: (yseen ? hi_x : hi_y) = b; break;
        case 0x60:
            if (i + 1 < indx && (process_buf[i + 1] & 0x60) == 0x60) {
                lsbxy = b;
                lo_y = process_buf[++i];
            } else {
                lo_y = b;
            }
            yseen = true;
            break;
        case 0x40:
            lo_x = b;
            i = indx;
            break;
        default: break;
        }
    }
    x = (hi_x & 0x1F) << 5 | (lo_x & 0x1F);
    y = (hi_y & 0x1F) << 5 | (lo_y & 0x1F);
}

// 1: rejected.
int Tek_gsprocess(CHAR c) {
    if (c == 13 || c == 10) return 0;
    if (indx >= bufmax) return 1;
    process_buf[indx++] = c;
    if ((c & 0x60) != 0x40) return 0;
    int x, y;
    Tek_vectdecode(x, y);
    if (process_mode == tk_point) {
        Tek_gplot(x, y);
    } else if (first_vec) {
        Tek_gmove(x, y);  // the first vector after GS is dark
        first_vec = 0;
    } else {
        Tek_poly(1);
        Tek_gdraw(x, y);
    }
    indx = 0;
    return 0;
}

// Incremental plot: one unit in a direction.
// clang-format off
struct step { CHAR c; int dx, dy; };
constexpr step steps[] = {
    {'A', 1, 0},  {'B', -1, 0}, {'D', 0, 1},  {'H', 0, -1},
    {'E', 1, 1},  {'F', -1, 1}, {'I', 1, -1}, {'J', -1, -1},
};
// clang-format on

int Tek_incmode(CHAR c) {
    if (c == ' ' || c == 'P') {
        pen = c;
        return 0;
    }
    for (const step &s : steps) {
        if (s.c != c) continue;
        if (pen == 'P')
            Tek_gplot(tekg_x + s.dx, tekg_y + s.dy);
        else
            Tek_gmove(tekg_x + s.dx, tekg_y + s.dy);
        return 0;
    }
    return 1;
}

void Tek_dump() {
    Tek_poly(0);  // the picture so far, whole; the next vector starts a new batch
    char m[240];
    gfile_dump();
    const bool svg = plot_svg(plot_metafile) == 0;
    std::snprintf(m, sizeof m, svg ? "%s; picture in %s" : "%s; %s cannot be written",
                  gfile_dumpmsg(), plot_metafile);
    debug(lg_labeltext, "Tek_dump", m, 0);
    connotice(m);
    show();
}

// 1: the byte was rejected; the mode is alpha now and the byte is due again.
int Tek_dispatch(CHAR c) {
    switch (c) {
    case 0:
    case 22: return 0;
    case 13:
        if (process_mode != tk_alpha) {
            Tek_changemode(tk_alpha);  // ends graphic input too
            indx = 0;
            return 0;
        }
        break;
    case 27:
        Tek_changemode(tk_escape);
        indx = 0;
        esctype = 0;  // a sequence that never ended must not shape this one
        return 0;
    case 28:
        indx = 0;
        first_vec = 0;
        Tek_changemode(tk_point);
        return 0;
    case 29:
        first_vec = 1;
        indx = 0;
        Tek_changemode(tk_vector);
        return 0;
    case 30: Tek_changemode(tk_inc); return 0;
    case 31:
        Tek_changemode(tk_text);
        indx = 0;
        return 0;
    default: break;
    }
    switch (process_mode) {
    case tk_alpha:
    case tk_text: Tek_write(c); return 0;
    case tk_escape: Tek_escprocess(c); return 0;
    case tk_vector:
    case tk_point:
        if ((c & 0x60) && !Tek_gsprocess(c)) return 0;
        indx = 0;
        Tek_changemode(tk_alpha);
        return 1;
    case tk_gin: return 0;
    case tk_inc:
        if (!Tek_incmode(c)) return 0;
        Tek_changemode(tk_alpha);
        return 1;
    default: process_mode = tk_alpha; return 1;
    }
}

}  // namespace

void Tek_process(int c) {
    if (c == 0x3900) {
        Tek_dump();
        return;
    }
    // A rejected byte is handled once more, in alpha mode, which takes every byte.
    for (int pass = 0; pass < 2 && Tek_dispatch(static_cast<CHAR>(c & 0xFF)); pass++) {}
}

int Tek_scrinit(int page) {
    if (dump_plot) gfile_open();
    if (page) Tek_page();
    return 1;
}

void Tek_finish() {
    Term_mode = 0;
    if (dump_plot) gfile_close();
    show();
    ipadl25();
}

void Tek_page() {
    Tek_poly(0);
    post(PC_ERASE, 0, 0);
    gfile_rewind();
    Tek_gmove(0, 0);
}

void Tek_gmove(int x, int y) {
    x = clip(x), y = clip(y);
    Tek_poly(0);
    post(PC_MOVE, x, y);
    gfile_move(x, y);
    setpos(x, y);
}

void Tek_gdraw(int x, int y) {
    x = clip(x), y = clip(y);
    if (draw_mode) {
        if (poly.size() >= tek_polymax) {
            Tek_poly(0);
            Tek_poly(1);
        }
        poly.push_back({x, y});
    } else {
        post(PC_DRAW, x, y);
    }
    gfile_draw(x, y);
    setpos(x, y);
}

void Tek_gplot(int x, int y) {
    x = clip(x), y = clip(y);
    Tek_poly(0);
    post(PC_POINT, x, y);
    gfile_plot(x, y);
    setpos(x, y);
}

void Tek_reset() {
    Tek_poly(0);
    process_mode = last_process = tk_alpha;
    first_vec = 0;
    indx = 0;
    tekg_x = tekg_y = 0;
    hi_x = hi_y = lo_x = lo_y = lsbxy = 0;
    esctype = 0;
    pen = ' ';
    poly = {};
}

}  // namespace plx
