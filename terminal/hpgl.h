// Plot output drivers: while the Tektronix emulation draws, every vector,
// point and label also goes to a plot file, for a plotter or a printer.
//
// The gfile_ operations dispatch on dump_format (terminal/tek.h); only
// HP-GL has a driver, which writes "HPGL.PLT" in the current directory,
// in Tektronix units scaled by its SC command.  With any other format the
// operations do nothing.  Every HP-GL operation but open does nothing (and
// returns 0) while no file is open; write errors are not reported.
//
// The file's lines end in LF alone, also after a dump.  A page erase
// rewinds the file and empties it, so no bytes of the previous picture
// follow the new one.
#pragma once

namespace plx {

extern const char *const hpgl_file;  // "HPGL.PLT"
extern int hpgl_pen;                 // the pen selected at the start of a plot: 4

// clang-format off
enum : int { DF_HPGL = 1, DF_WP50 = 2, DF_TEK = 3 };  // dump_format
// clang-format on

int gfile_open();    // 1 open (also when it was), 0 it could not be opened
int gfile_init();    // the start sequence at the current position
int gfile_close();   // the end mark (0x1A), then closed
int gfile_flush();   // what was written so far onto the disk; the file stays open
int gfile_rewind();  // the plot starts again at the beginning of the file
int gfile_move(int x, int y);
int gfile_draw(int x, int y);
int gfile_plot(int x, int y);
int gfile_mover(int dx, int dy);
int gfile_drawr(int dx, int dy);
int gfile_plotr(int dx, int dy);
int gfile_print(const char *text);  // a label at the current position
// Prints the plot so far with lp (a page feed first) and carries on
// writing after it: 0; 0 also when dump_plot is off or no file is open;
// -1 when the file could not be opened again (plot output stops until the
// next open); -999 for a format without a driver.  gfile_dumpmsg() tells
// the user what became of it.
int gfile_dump();
const char *gfile_dumpmsg();

}  // namespace plx
