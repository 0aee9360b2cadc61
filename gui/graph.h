// The graphics window's picture: the plot list replayed with a QPainter,
// into the window, onto paper, or into an image.
#pragma once

#include <QColor>
#include <QPainter>
#include <QSize>

namespace plx {

// Draws the whole list into a painter's target of size sz (y flipped: the
// painter's origin is top left), in colour fg; text only when text is set.
void drawplot(QPainter &p, QSize sz, QColor fg, bool text);

// Print graphics: the picture on the default printer, as the print job
// "Pellux graph", text left out.  0, or -1 when it could not be printed.
int do_print();
// Meta graphics: the picture as the SVG metafile.  0, or -1.
int do_meta();

// The plot sink of the window: keeps each command, redraws the graphics
// window, and turns graphic input on and off.
void gui_plotsink();

}  // namespace plx
