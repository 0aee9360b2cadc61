// The Tektronix 4010/4014 emulation.
//
// Principles of operation.  While Term_mode (parser/parser.h) is 1, every
// byte from the host goes to Tek_process() instead of the VT102 machine.
// A small machine of modes decodes the vector-graphics stream: alpha (text
// to the VT102 screen), escape, vector (GS), point plot (FS), incremental
// plot (RS), graphic text (US) and graphic input (GIN, ESC SUB).  What it
// draws goes as drawing commands to the plot sink (window/plot.h), which
// keeps the picture in the plot list and, in a front end with a graphics
// window, shows it; at the same time every vector, point and label goes to
// the plot file (terminal/hpgl.h).  Consecutive vectors go as one polyline,
// posted when vector mode ends; a batch that reaches tek_polymax points is
// posted then and goes on in a new one, so the line is unbroken.
//
// A byte that a mode does not take (a control character in vector mode, a
// letter that is no direction in incremental plot) ends that mode and is
// handled again in alpha mode: no byte is lost.  The state (mode, position,
// address bytes) lasts from one Tektronix session to the next.
//
// The caller holds the emulation lock (terminal/connect.h) around every call.
#pragma once

#include <cstddef>

#include "system/defs.h"

namespace plx {

// Modes (process_mode).
// clang-format off
enum : CHAR {
    tk_alpha = 0,  // text to the VT102 screen
    tk_escape = 1, // after ESC
    tk_vector = 2, // after GS
    tk_text = 3,   // after US: text drawn with the picture
    tk_gin = 4,    // graphic input: bytes ignored until CR
    tk_point = 5,  // after FS
    tk_inc = 6     // after RS
};
// clang-format on

extern CHAR process_mode;
extern int16 tekg_x, tekg_y;               // current position, Tektronix units (0..1023)
extern CHAR pen;                           // incremental plot: ' ' up, 'P' down
extern int16 dump_plot;                    // write the plot file: 1
extern int16 dump_format;                  // plot-file format, terminal/hpgl.h: DF_HPGL
constexpr std::size_t tek_polymax = 4096;  // points of one polyline command

// One byte from the host (16 bits: 0x3900 asks for a plot dump, which
// prints the plot file and writes the picture to the metafile).  The entry
// point for anything that feeds the emulation bytes.
void Tek_process(int c);
// Entering Tektronix mode: the plot file opened when dump_plot, the page
// erased when page is nonzero.  1 (the mode may be entered).
int Tek_scrinit(int page);
// Leaving it: Term_mode 0, the plot file closed, the status line redrawn.
void Tek_finish();

void Tek_page();  // erase the page; the plot file starts again
void Tek_gmove(int x, int y);
void Tek_gdraw(int x, int y);
void Tek_gplot(int x, int y);

// Back to the state the program starts with (no file is touched).
void Tek_reset();

}  // namespace plx
