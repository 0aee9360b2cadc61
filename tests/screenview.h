// What a terminal shows after the front end's output: a small model of an
// xterm-compatible screen, enough for what the connect-mode renderer sends
// (cursor addressing, SGR colours, erasing, the alternate screen, cursor
// visibility, no wrapping).  Tests feed it the bytes the front end wrote
// and compare its cells with the presentation space.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace vttest {

// Turns a byte stream into a grid of cells through a state machine that keeps its state between
// calls, so a sequence or a UTF-8 character may be split across two calls to feed. Printable text
// is decoded and drawn with the current pen at the cursor. Control sequences gather their
// parameters first and act when the final byte arrives, moving the cursor, changing the pen or
// modes, or switching between two stored screens. The read accessors show whichever of the two
// screens is active at that moment.
class screenview {
  public:
    struct cell {
        char32_t ch = ' ';
        int fg = -1, bg = -1;  // ANSI colour, 0-15; -1 the terminal's default
        bool bold = false, blink = false, reverse = false;
        bool operator==(const cell &) const = default;
    };

    screenview(int rows = 25, int cols = 80) : rows_(rows), cols_(cols) {
        clear(main_);
        clear(alt_);
    }

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    bool alternate() const { return inalt_; }
    bool cursorvisible() const { return cvis_; }
    int row() const { return r_; }
    int col() const { return c_; }
    bool keypadapp() const { return keypad_; }
    const std::string &title() const { return title_; }
    // Cells lie row after row, with both indexes counted from 0. The caller must keep r and c
    // inside the screen, as nothing is checked here.
    const cell &at(int r, int c) const { return screen()[static_cast<std::size_t>(r * cols_ + c)]; }

    // Row r as UTF-8.
    std::string text(int r) const {
        std::string s;
        // Blank cells give spaces, so the text spans the full width, trailing blanks included.
        for (int c = 0; c < cols_; c++) put(s, at(r, c).ch);
        return s;
    }

    void feed(const std::string &bytes) {
        for (unsigned char b : bytes) byte(b);
    }

  private:
    int rows_, cols_;
    std::vector<cell> main_, alt_;
    bool inalt_ = false, cvis_ = true, keypad_ = false, wrap_ = true;
    int r_ = 0, c_ = 0, savedr_ = 0, savedc_ = 0;
    cell pen_;
    enum { ground, esc, csi, osc, oscesc } st_ = ground;
    std::string prm_;
    std::string title_, osctext_;
    // The code point being assembled; need_ counts the continuation bytes still to come.
    char32_t u_ = 0;
    int need_ = 0;

    std::vector<cell> &screen() { return inalt_ ? alt_ : main_; }
    const std::vector<cell> &screen() const { return inalt_ ? alt_ : main_; }
    void clear(std::vector<cell> &s) { s.assign(static_cast<std::size_t>(rows_ * cols_), cell{}); }

    // Encodes up to three bytes, which matches what byte() can decode. U+00E9 gives 0xC0 | 3 =
    // 0xC3, then 0x80 | 0x29 = 0xA9.
    static void put(std::string &s, char32_t u) {
        if (u < 0x80) {
            s += static_cast<char>(u);
        } else if (u < 0x800) {
            s += static_cast<char>(0xC0 | u >> 6);
            s += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            s += static_cast<char>(0xE0 | u >> 12);
            s += static_cast<char>(0x80 | (u >> 6 & 0x3F));
            s += static_cast<char>(0x80 | (u & 0x3F));
        }
    }

    void glyph(char32_t u) {
        // With wrapping on, a character in the last column leaves c_ equal to cols_, and the move
        // to the next row waits for the next character. Filling a row of 80 exactly therefore does
        // not scroll, and col() then reports 80.
        if (c_ >= cols_) {
            if (!wrap_)
                c_ = cols_ - 1;
            else {
                c_ = 0;
                linefeed();
            }
        }
        cell x = pen_;
        x.ch = u;
        screen()[static_cast<std::size_t>(r_ * cols_ + c_)] = x;
        // With wrapping off the cursor stays in the last column, so further characters overwrite
        // that cell.
        if (c_ < cols_ - 1 || wrap_) c_++;
    }

    // Keeps the column. On the bottom row it drops the top row and appends one with default
    // colours, so the vector keeps its size.
    void linefeed() {
        if (r_ < rows_ - 1) {
            r_++;
            return;
        }
        auto &s = screen();
        s.erase(s.begin(), s.begin() + cols_);
        s.insert(s.end(), static_cast<std::size_t>(cols_), cell{});
    }

    // Characters other than digits and ';' are skipped, so "?1049" gives {1049}. Empty fields
    // count as 0: "1;;5" gives {1, 0, 5}, and an empty string gives {0}, so callers can rely on
    // v[0].
    std::vector<int> nums() const {
        std::vector<int> v;
        int n = 0;
        bool any = false;
        for (char ch : prm_) {
            if (ch >= '0' && ch <= '9') {
                n = n * 10 + (ch - '0');
                any = true;
            } else if (ch == ';') {
                v.push_back(any ? n : 0);
                n = 0;
                any = false;
            }
        }
        v.push_back(any ? n : 0);
        return v;
    }

    void sgr() {
        // Codes apply from left to right: "0;1;94" resets the pen, then sets bold and colour 12.
        // An empty list reads as 0 and also resets.
        for (int v : nums()) {
            if (v == 0)
                pen_ = cell{};
            else if (v == 1)
                pen_.bold = true;
            else if (v == 5)
                pen_.blink = true;
            else if (v == 7)
                pen_.reverse = true;
            else if (v >= 30 && v <= 37)
                pen_.fg = v - 30;
            else if (v >= 90 && v <= 97)
                pen_.fg = v - 90 + 8;
            else if (v >= 40 && v <= 47)
                pen_.bg = v - 40;
        }
    }

    void csifinal(char f) {
        const bool priv = !prm_.empty() && prm_[0] == '?';
        auto v = nums();
        // A missing or zero parameter takes the default d.
        auto p = [&](std::size_t i, int d) { return i < v.size() && v[i] ? v[i] : d; };
        switch (f) {
        case 'H':
        case 'f':
            // Positions arrive counted from 1 and are capped at the screen edge: "30;100" on 25 by
            // 80 gives row 24, column 79.
            r_ = std::min(p(0, 1), rows_) - 1;
            c_ = std::min(p(1, 1), cols_) - 1;
            break;
        case 'J':
            if (v[0] == 2) {
                // Only the active screen is blanked; the cursor stays where it is.
                auto &s = screen();
                for (auto &x : s) x = cell{};
            }
            break;
        case 'm': sgr(); break;
        case 'h':
        case 'l':
            if (priv) {
                for (int m : v) {
                    if (m == 1049) {
                        // The inalt_ tests make a repeated switch harmless: a second 'h' would
                        // otherwise overwrite the saved cursor and erase the alternate screen. The
                        // main screen's cells are left alone and reappear on return.
                        if (f == 'h' && !inalt_) {
                            savedr_ = r_, savedc_ = c_;
                            inalt_ = true;
                            clear(alt_);
                        } else if (f == 'l' && inalt_) {
                            inalt_ = false;
                            r_ = savedr_, c_ = savedc_;
                        }
                    } else if (m == 25) {
                        cvis_ = f == 'h';
                    } else if (m == 7) {
                        wrap_ = f == 'h';
                    }
                }
            }
            break;
        default: break;  // the rest (scrolling region, window ops) changes no cell here
        }
    }

    void byte(unsigned char b) {
        switch (st_) {
        case ground:
            if (need_ > 0 && (b & 0xC0) == 0x80) {
                // Each continuation byte adds six bits: E2 82 AC builds 0x2, 0x82, then 0x20AC.
                u_ = u_ << 6 | (b & 0x3F);
                if (--need_ == 0) glyph(u_);
                return;
            }
            // Any other byte abandons an unfinished character and is then handled in its own
            // right.
            need_ = 0;
            if (b == 0x1B)
                st_ = esc;
            else if (b == '\r')
                c_ = 0;
            else if (b == '\n')
                linefeed();
            else if (b == '\b')
                c_ = c_ > 0 ? c_ - 1 : 0;
            else if (b >= 0xE0)
                u_ = b & 0x0F, need_ = 2;
            else if (b >= 0xC0)
                u_ = b & 0x1F, need_ = 1;
            else if (b >= 0x20 && b < 0x7F)
                glyph(b);
            // Remaining control bytes, DEL and stray continuation bytes draw nothing.
            return;
        case esc:
            if (b == '[') {
                st_ = csi;
                prm_.clear();
            } else if (b == ']') {
                st_ = osc;
                osctext_.clear();
            } else {
                if (b == '=') keypad_ = true;
                if (b == '>') keypad_ = false;
                st_ = ground;
            }
            return;
        case csi:
            // Bytes from 0x40 to 0x7E end the sequence; those before it, '?' included, are kept as
            // parameters.
            if (b >= 0x40 && b <= 0x7E) {
                csifinal(static_cast<char>(b));
                st_ = ground;
            } else {
                prm_ += static_cast<char>(b);
            }
            return;
        case osc:
            if (b == 7) {
                // Only text starting with "2;" sets the title, without that prefix.
                if (osctext_.rfind("2;", 0) == 0) title_ = osctext_.substr(2);
                st_ = ground;
            } else if (b == 0x1B) {
                st_ = oscesc;
            } else {
                osctext_ += static_cast<char>(b);
            }
            return;
        case oscesc: st_ = ground; return;
        }
    }
};

}  // namespace vttest
