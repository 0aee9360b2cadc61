// The text window: the presentation space's 25 x 80 cells in a fixed-pitch
// font, the code page 437 glyphs through Unicode, the sixteen colours of
// the attribute byte, blinking cells and the cursor.  The font follows the
// widget's size, so every cell is always in view.  Cells marked with the
// mouse show with their colours swapped; the marking is the widget's own
// and never changes a cell.
#pragma once

#include <functional>

#include <QColor>
#include <QFont>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "system/defs.h"
#include "window/window.h"

namespace plx {

// Colour n (0-15) of an attribute's nibble.
QColor pccolour(int n);

// The text of a region of cells, in reading order from (sr, sc) to (er,
// ec) inclusive: within one row the cells as they are; over several rows,
// each row but the last without its trailing blanks (a blank row keeps one)
// and followed by a line end.
QString regiontext(const CHAR *cells, int sr, int sc, int er, int ec);

class textwin : public QWidget {
  public:
    explicit textwin(QWidget *parent = nullptr);

    // The rows flagged in changed are new; only the cells that differ are
    // painted again.
    void setcells(const CHAR *cells, const bool *changed);
    void setcursor(int row, int col, bool visible);
    const CHAR *cells() const { return cells_; }
    int cellwidth() const { return cw_; }
    int cellheight() const { return ch_; }

    // Marking: 0 nothing, 1 a drag goes on, 2 a region is marked.
    int marking() const { return marking_; }
    void startmark(int row, int col);
    void domark(int row, int col);
    void endmark();
    void quitmark();  // the marked cells go back to their colours
    bool marked(int row, int col) const;
    QString marktext() const;  // the region's text, empty when none

    std::function<void(QKeyEvent *)> onkey;  // a key press, after marking ended

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab is a key

  private:
    CHAR cells_[2 * scrwidth * scrheight];
    int crow_ = 0, ccol_ = 0;
    bool cvis_ = true;
    QFont font_;
    int cw_ = 10, ch_ = 19, ascent_ = 15;
    int deffont_ = 16;  // pixel size of the default (unscaled) font
    int marking_ = 0;
    int ar_ = 0, ac_ = 0, er_ = 0, ec_ = 0;  // anchor and moving end
    bool blinkon_ = true;
    QTimer blink_;

    void fitfont();
    QRect cellrect(int row, int col) const;
    void updaterun(int r1, int c1, int r2, int c2);  // the cells between, inclusive
    void cellat(QPoint p, int *row, int *col) const;
};

}  // namespace plx
