// The plot list: the Tektronix picture kept as drawing commands, so that it
// can be drawn again at any size, into a window, a file or a printer.
//
// Principles of operation.  The Tektronix emulation hands every drawing
// command to the plot sink (one per program).  The default sink keeps it
// in the plot list; a front end with a graphics window installs its own
// sink, which keeps the command the same way (pc_save) and also draws it at
// once.  Whoever wants the whole picture replays the list (pc_replay)
// through the one node-drawing step (pc_interp) into a plot_surface: the
// graphics window when it repaints, the SVG metafile writer.
//
// Coordinates are Tektronix units, x 0..1023 and y 0..779 with the origin
// bottom left.  A target of cx by cy units gets (x * cx / 1024, y * cy / 780),
// rounded down: the picture is stretched to the target, each axis on
// its own.  A target whose origin is top left asks for the flip.
//
// The list is guarded by its own lock: the emulation appends on the
// line-reader thread while a window thread replays it.  It is bounded: once
// it holds plot_maxweight nodes and points together, further commands are
// not kept (pc_save says so, and pc_full() stays true) until the next page
// erase empties it.  The picture shown so far stays whole.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "system/defs.h"

namespace plx {

struct plot_point {
    int32 x, y;
};

// Command codes, as the emulation sends them.
// clang-format off
enum : int {
    PC_ERASE = 'c',    // erase the page (never kept: it empties the list)
    PC_DRAW = 'd',     // line from the current position to pt
    PC_MOVE = 'm',     // move to pt
    PC_POINT = 'p',    // marker at pt
    PC_TEXT = 's',     // text at the current position
    PC_LINETYPE = 'l', // pt.x = line type (below)
    PC_POLY = 'y'      // line from the current position through pts, in order
};
// Line types: the numbers the emulation sends with PC_LINETYPE.
enum : int {
    LT_DOT = 1,
    LT_SHORTDASH = 2,
    LT_DASHDOT = 3,
    LT_LONGDASH = 5,
    LT_DASHDOUBLEDOT = 6,
    LT_SOLID = 7
};
// clang-format on

// One node of the plot list.
struct plot_command {
    CHAR c = 0;                   // PC_ code
    plot_point pt{0, 0};          // d, m, p: the point; l: x = the line type
    std::string text;             // s: the text
    std::vector<plot_point> pts;  // y: the points
};

// Dash pattern of a line type: on, off, on, off... lengths in Tektronix
// units (n = 0: solid).  Every target scales them as it scales x, so that a
// type looks the same in the window, the metafile and on paper.
struct plot_dashes {
    int n;
    int len[6];
};
const plot_dashes &plot_dash(int linetype);  // unknown types are solid

// --- The list ---

constexpr std::size_t plot_maxweight = 1u << 20;  // nodes + polyline points kept

// Appends a command (moves it in): true when kept, false when the list is
// full or the code is not one of d, m, p, s, l, y.
bool pc_save(plot_command cmd);
void pc_delete();                     // empties the list (a page erase)
std::size_t pc_count();               // nodes kept
bool pc_full();                       // a command was dropped since the last erase
std::vector<plot_command> pc_copy();  // the nodes, in order, as they are now

// --- Drawing ---

// What the picture is drawn into.  Positions are already scaled (and
// flipped when asked); the surface keeps its own current position, which
// every call but linetype and text leaves at the point given.
struct plot_surface {
    virtual ~plot_surface() = default;
    virtual void move(int x, int y) = 0;
    virtual void line(int x, int y) = 0;    // from the current position
    virtual void marker(int x, int y) = 0;  // a point
    // From the current position through the n points.
    virtual void polyline(const plot_point *p, int n) = 0;
    virtual void linetype(int type) = 0;
    virtual void text(const char *s) = 0;  // at the current position
};

struct plot_target {
    int cx = 1024, cy = 780;  // size in the surface's units
    bool flip = false;        // the surface's y grows downwards
    bool text = true;         // draw text commands (a minimised window, paper and
                              // the metafile leave them out)
};

plot_point plot_scale(plot_point p, const plot_target &t);

// The one node-drawing step.
void pc_interp(const plot_command &node, plot_surface &s, const plot_target &t);
// Every node of the list in order, under the list's lock (a sink may not
// append meanwhile; it waits).
void pc_replay(plot_surface &s, const plot_target &t);

// --- The sink ---

struct plot_sink {
    virtual ~plot_sink() = default;
    // One drawing command; PC_ERASE clears the page.  The default keeps it
    // in the list (pc_save / pc_delete).
    virtual void plot(plot_command cmd);
    // Graphic input on (show the cross-hair, turn the next key or click into
    // a report) or off.  The default sets gin_mode and, when on, shows the
    // cross-hair's place on the status line (plot_ginkey).
    virtual void ginmode(bool on);
    // The front end draws vectors where the user sees them; false for a
    // text terminal, whose status line then says that it cannot.
    virtual bool draws() { return false; }
};

// Asks the front end to show the picture where it can (the terminal front
// end on a terminal that draws sixel images); the emulation asks when it
// leaves graphic mode and on a plot dump.  Nothing happens without a hook.
void PM_plotshow();
void PM_setplotshow(void (*show)());  // null: no hook

// Installs the sink the emulation draws with (null: back to the default).
// The object must outlive every use.
void PM_setplotsink(plot_sink *s);
plot_sink &PM_plotsink();

// --- Graphic input ---

extern std::atomic<bool> gin_mode;  // graphic input is on (set by the default sink)
extern CHAR gin_terminator;         // last byte of a report: CR (0x0D)
extern CHAR mouse_but1;             // key character reported for buttons 1, 2, 3:
extern CHAR mouse_but2;             // 'C', ' ', 'E'
extern CHAR mouse_but3;

// A GIN report for key character c at (x, y) in Tektronix units: c, the
// high and low five bits of x and of y, each as 0x20 + value, gin_term and
// a NUL, in buf (7 bytes).  Positions are clamped into the screen.
void Tek_ginencode(int x, int y, int c, int gin_term, char *buf);
// A point of a surface of cx by cy (origin bottom left) in Tektronix units.
plot_point plot_unscale(int x, int y, int cx, int cy);
// Graphic input where there is no pointer (the default sink): the
// cross-hair is a position that the arrow keys move 8 units and Home, End,
// Page Up and Page Down 64; a key with a printable character makes the
// report at the cross-hair.  The status line shows where the cross-hair is.
// Key event k: 0 not graphic input's (control characters, the escape
// character of connect mode among them, stay keys); 1 the cross-hair moved;
// 2 report (7 bytes) holds the report to send.
int plot_ginkey(int k, char *report);
plot_point plot_gincursor();  // (512, 390) at first

// --- The metafile ---

// Writes the picture of the list as SVG, 1024 by 780 units, text left out,
// to the file name in the current directory: 0, or -1 when it cannot be
// written.
int plot_svg(const char *name);
std::string plot_svgtext();  // the same document, as text
// SVG rather than the window system's own metafile format, which this
// system lacks: scalable, and opened by every browser and drawing program.
extern const char *const plot_metafile;  // "pellux.svg"

}  // namespace plx
