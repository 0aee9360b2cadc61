// The text window widget.
#include "gui/textwin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "window/cp437.h"

namespace plx {

namespace {

// The PC's sixteen text colours.
// clang-format off
constexpr QRgb pcrgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
// clang-format on

int cellno(int row, int col) { return row * scrwidth + col; }

QString glyph(CHAR c) {
    const char32_t u = cp437glyph(c);
    return QString::fromUcs4(&u, 1);
}

}  // namespace

QColor pccolour(int n) { return QColor(pcrgb[n & 15]); }

QString regiontext(const CHAR *cells, int sr, int sc, int er, int ec) {
    QString out;
    auto put = [&](int row, int from, int to) {
        for (int c = from; c <= to; c++) out += glyph(cells[2 * cellno(row, c)]);
    };
    if (sr == er) {
        put(sr, sc, ec);
        return out;
    }
    for (int r = sr; r <= er; r++) {
        const int from = r == sr ? sc : 0;
        int to = r == er ? ec : scrwidth - 1;
        if (r != er) {
            while (to > from && cells[2 * cellno(r, to)] == ' ') to--;
            put(r, from, to);
            out += '\n';
        } else {
            put(r, from, to);
        }
    }
    return out;
}

textwin::textwin(QWidget *parent) : QWidget(parent) {
    for (int i = 0; i < scrwidth * scrheight; i++) cells_[2 * i] = ' ', cells_[2 * i + 1] = 0x07;
    font_ = QFont("DejaVu Sans Mono");
    font_.setStyleHint(QFont::TypeWriter);
    font_.setFixedPitch(true);
    font_.setKerning(false);
    font_.setPixelSize(deffont_);
    QFontMetricsF fm(font_);
    cw_ = static_cast<int>(std::lround(fm.horizontalAdvance(QChar('M'))));
    ch_ = static_cast<int>(std::lround(fm.height()));
    ascent_ = static_cast<int>(std::lround(fm.ascent()));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    connect(&blink_, &QTimer::timeout, this, [this] {
        blinkon_ = !blinkon_;
        for (int r = 0; r < scrheight; r++)
            for (int c = 0; c < scrwidth; c++)
                if (cells_[2 * cellno(r, c) + 1] & 0x80) update(cellrect(r, c));
    });
    blink_.start(500);
}

QSize textwin::sizeHint() const {
    QFont f = font_;
    f.setPixelSize(deffont_);
    QFontMetricsF fm(f);
    return QSize(scrwidth * static_cast<int>(std::lround(fm.horizontalAdvance(QChar('M')))),
                 scrheight * static_cast<int>(std::lround(fm.height())));
}

void textwin::fitfont() {
    // The largest pixel size whose cells all fit.
    QFont f = font_;
    f.setPixelSize(100);
    QFontMetricsF fm(f);
    const double aw = fm.horizontalAdvance(QChar('M')), ah = fm.height();
    int px =
        static_cast<int>(std::min(width() / (scrwidth * aw), height() / (scrheight * ah)) * 100);
    px = std::max(px, 4);
    for (;; px--) {
        f.setPixelSize(px);
        QFontMetricsF m(f);
        const int w = static_cast<int>(std::lround(m.horizontalAdvance(QChar('M'))));
        const int h = static_cast<int>(std::lround(m.height()));
        if ((w * scrwidth <= width() && h * scrheight <= height()) || px <= 4) {
            font_ = f;
            cw_ = std::max(w, 1);
            ch_ = std::max(h, 1);
            ascent_ = static_cast<int>(std::lround(m.ascent()));
            return;
        }
    }
}

QRect textwin::cellrect(int row, int col) const { return QRect(col * cw_, row * ch_, cw_, ch_); }

void textwin::cellat(QPoint p, int *row, int *col) const {
    *col = std::clamp(p.x() / std::max(cw_, 1), 0, scrwidth - 1);
    *row = std::clamp(p.y() / std::max(ch_, 1), 0, scrheight - 1);
}

void textwin::setcells(const CHAR *cells, const bool *changed) {
    for (int r = 0; r < scrheight; r++) {
        if (!changed[r]) continue;
        int first = -1, last = -1;
        for (int c = 0; c < scrwidth; c++) {
            const int i = 2 * cellno(r, c);
            if (cells_[i] == cells[i] && cells_[i + 1] == cells[i + 1]) continue;
            cells_[i] = cells[i];
            cells_[i + 1] = cells[i + 1];
            if (first < 0) first = c;
            last = c;
        }
        if (first >= 0) update(QRect(first * cw_, r * ch_, (last - first + 1) * cw_, ch_));
    }
}

void textwin::setcursor(int row, int col, bool visible) {
    if (row == crow_ && col == ccol_ && visible == cvis_) return;
    update(cellrect(crow_, ccol_));
    crow_ = std::clamp(row, 0, scrheight - 1);
    ccol_ = std::clamp(col, 0, scrwidth - 1);
    cvis_ = visible;
    update(cellrect(crow_, ccol_));
}

bool textwin::marked(int row, int col) const {
    if (marking_ == 0) return false;
    int a = cellno(ar_, ac_), b = cellno(er_, ec_);
    if (a > b) std::swap(a, b);
    const int p = cellno(row, col);
    return p >= a && p <= b;
}

void textwin::updaterun(int r1, int c1, int r2, int c2) {
    int a = cellno(r1, c1), b = cellno(r2, c2);
    if (a > b) std::swap(a, b);
    const int ra = a / scrwidth, rb = b / scrwidth;
    if (ra == rb) {
        update(QRect((a % scrwidth) * cw_, ra * ch_, (b - a + 1) * cw_, ch_));
        return;
    }
    update(QRect(0, ra * ch_, scrwidth * cw_, (rb - ra + 1) * ch_));
}

void textwin::startmark(int row, int col) {
    if (marking_) quitmark();
    ar_ = er_ = row;
    ac_ = ec_ = col;
    marking_ = 1;
    updaterun(ar_, ac_, er_, ec_);
}

void textwin::domark(int row, int col) {
    if (marking_ != 1 || (row == er_ && col == ec_)) return;
    // Only the cells between the old and the new end change.
    updaterun(er_, ec_, row, col);
    er_ = row;
    ec_ = col;
}

void textwin::endmark() {
    if (marking_ != 1) return;
    if (er_ == ar_ && ec_ == ac_) {
        marking_ = 0;
        updaterun(ar_, ac_, er_, ec_);
        return;
    }
    if (cellno(er_, ec_) < cellno(ar_, ac_)) std::swap(ar_, er_), std::swap(ac_, ec_);
    marking_ = 2;
}

void textwin::quitmark() {
    if (marking_ == 0) return;
    marking_ = 0;
    updaterun(ar_, ac_, er_, ec_);
}

QString textwin::marktext() const {
    if (marking_ != 2) return QString();
    return regiontext(cells_, ar_, ac_, er_, ec_);
}

void textwin::paintEvent(QPaintEvent *e) {
    QPainter p(this);
    p.setFont(font_);
    const QRect area = e->rect();
    // Outside the cells: the window's colour.
    p.fillRect(area, pccolour(defaultattribute >> 4));
    const int r0 = std::max(area.top() / ch_, 0), r1 = std::min(area.bottom() / ch_, scrheight - 1);
    const int c0 = std::max(area.left() / cw_, 0), c1 = std::min(area.right() / cw_, scrwidth - 1);
    for (int r = r0; r <= r1; r++) {
        for (int c = c0; c <= c1; c++) {
            const CHAR ch = cells_[2 * cellno(r, c)];
            CHAR a = cells_[2 * cellno(r, c) + 1];
            if (marked(r, c)) a = static_cast<CHAR>((a & 0x0F) << 4 | a >> 4);
            const QRect cell = cellrect(r, c);
            p.fillRect(cell, pccolour(a >> 4 & 7));
            const bool hidden = (a & 0x80) && !blinkon_;
            if (ch != ' ' && ch != 0 && !hidden) {
                p.setPen(pccolour(a & 15));
                p.drawText(cell.x(), cell.y() + ascent_, glyph(ch));
            }
            if (r == crow_ && c == ccol_ && cvis_) {
                // An underline cursor, two scan lines of sixteen.
                const int h = std::max(2, ch_ / 8);
                p.fillRect(QRect(cell.x(), cell.y() + ch_ * 12 / 16, cw_, h), pccolour(a & 15));
            }
        }
    }
}

void textwin::resizeEvent(QResizeEvent *) {
    quitmark();
    fitfont();
    update();
}

void textwin::keyPressEvent(QKeyEvent *e) {
    quitmark();
    if (onkey) onkey(e);
}

void textwin::mousePressEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton) return;
    int r, c;
    cellat(e->position().toPoint(), &r, &c);
    startmark(r, c);
}

void textwin::mouseMoveEvent(QMouseEvent *e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    int r, c;
    cellat(e->position().toPoint(), &r, &c);
    domark(r, c);
}

void textwin::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton) return;
    int r, c;
    cellat(e->position().toPoint(), &r, &c);
    domark(r, c);
    endmark();
}

}  // namespace plx
