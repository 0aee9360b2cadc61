// The graphics window's drawing, printing and metafile.
#include "gui/graph.h"

#include <QCursor>
#include <QFont>
#include <QFontMetricsF>
#include <QPen>
#include <QPrinter>
#include <QPrinterInfo>

#include "gui/gui.h"
#include "gui/textwin.h"
#include "window/plot.h"
#include "window/window.h"

namespace plx {

namespace {

class qtsurface final : public plot_surface {
  public:
    qtsurface(QPainter &p, double unit, QColor fg) : p_(p), unit_(unit), fg_(fg) {
        linetype(LT_SOLID);
        // Graphic text comes a character at a time, each 10 units on from
        // the last: a fixed-pitch face whose advance fills that cell.
        QFont f("DejaVu Sans Mono");
        f.setStyleHint(QFont::TypeWriter);
        f.setPixelSize(100);
        const double adv = QFontMetricsF(f).horizontalAdvance('M');
        f.setPixelSize(std::max(4, static_cast<int>(100 * 10 * unit * 0.95 / adv)));
        p_.setFont(f);
    }
    void move(int x, int y) override { at_ = QPoint(x, y); }
    void line(int x, int y) override {
        p_.drawLine(at_, QPoint(x, y));
        at_ = QPoint(x, y);
    }
    void marker(int x, int y) override {
        p_.drawPoint(x, y);
        at_ = QPoint(x, y);
    }
    void polyline(const plot_point *pts, int n) override {
        QPolygon poly;
        poly << at_;
        for (int i = 0; i < n; i++) poly << QPoint(pts[i].x, pts[i].y);
        p_.drawPolyline(poly);
        if (n > 0) at_ = poly.last();
    }
    void linetype(int type) override {
        // Dash lengths are Tektronix units, scaled as x is; Qt counts them
        // in pen widths.
        QPen pen(fg_);
        const double w = std::max(1.0, unit_);
        pen.setWidthF(w);
        const plot_dashes &d = plot_dash(type);
        if (d.n > 0) {
            QList<qreal> pat;
            for (int i = 0; i < d.n; i++) pat << std::max(1.0, d.len[i] * unit_ / w);
            pen.setDashPattern(pat);
        }
        p_.setPen(pen);
    }
    void text(const char *s) override { p_.drawText(at_, QString::fromLatin1(s)); }

  private:
    QPainter &p_;
    double unit_;
    QColor fg_;
    QPoint at_{0, 0};
};

}  // namespace

void drawplot(QPainter &p, QSize sz, QColor fg, bool text) {
    plot_target t;
    t.cx = sz.width();
    t.cy = sz.height();
    t.flip = true;
    t.text = text;
    qtsurface s(p, sz.width() / 1024.0, fg);
    pc_replay(s, t);
}

int do_print() {
    if (QPrinterInfo::defaultPrinter().isNull()) return -1;
    QPrinter pr(QPrinterInfo::defaultPrinter());
    pr.setDocName("Pellux graph");
    QPainter p;
    if (!p.begin(&pr)) return -1;
    const QRect page = pr.pageLayout().paintRectPixels(pr.resolution());
    drawplot(p, page.size(), Qt::black, false);
    return p.end() ? 0 : -1;
}

int do_meta() { return plot_svg(plot_metafile); }

}  // namespace plx
