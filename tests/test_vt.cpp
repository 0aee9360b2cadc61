// Transcripts of the terminal emulation: host output replayed into the
// interpreter, and the 24 x 80 cells (text and attributes), the cursor and
// the replies compared with what they must be.
//
// Each file tests/vt/<name>.vt holds one transcript, in sections:
//
//     # comments, anywhere
//     set: utf-8              terminal character set (cp437 unless given)
//     host:                   the bytes the host sends; line ends are not
//     ...                     bytes; \e \r \n \t \b \f \a \0 \\ and \xHH
//                             stand for themselves; or host-file: name n,
//                             the first n bytes of a recording
//     reply:                  what the terminal must send back (same
//     ...                     notation), or nothing
//     screen:                 the 24 rows, each between | and |, as the
//     |...|                   cells' code page 437 glyphs in UTF-8; a row
//                             may stop short (the rest is blank)
//     attr: . 07  r 70        a letter per attribute (hex); . is 07
//     |...|                   the rows' attributes by letter; rows left
//                             out, or cut short, are all '.'
//     cursor: 12 40           row and column, 1-based
//
// Every transcript runs four times: byte by byte as from an idle line; with
// more input waiting throughout, so the printable runs are batched; and in
// reads of 5 and of 4096 bytes, as the line reader hands them over.  All
// must give the same screen, and the screen's cursor must be where the
// emulation has it.
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/harness/run.h"
#include "tests/vtharness.h"

#ifndef PELLUX_VT_DIR
#error "PELLUX_VT_DIR names the directory of the transcripts"
#endif

namespace {

using namespace plx;

struct transcript {
    std::string name;
    std::string host, reply;
    bool hasreply = false;
    bool utf8 = false;
    std::vector<std::string> screen;  // 24 rows, each 80 glyphs
    std::vector<std::string> attr;    // 24 rows, each 80 letters
    std::map<char, CHAR> legend = {{'.', 0x07}};
    int crow = 0, ccol = 0;  // 0: not checked
    std::string error;       // the file is malformed
};

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The escaped notation to bytes.
std::string unescape(const std::string &s, std::string &error) {
    std::string o;
    for (std::size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\') {
            o += s[i];
            continue;
        }
        if (++i >= s.size()) {
            error = "a backslash ends a line";
            break;
        }
        switch (s[i]) {
        case 'e': o += '\x1b'; break;
        case 'r': o += '\r'; break;
        case 'n': o += '\n'; break;
        case 't': o += '\t'; break;
        case 'b': o += '\b'; break;
        case 'f': o += '\f'; break;
        case 'a': o += '\a'; break;
        case '0': o += '\0'; break;
        case '\\': o += '\\'; break;
        case 'x':
            if (i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                o += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                error = "\\x needs two hex digits";
            }
            break;
        default: error = std::string("unknown escape \\") + s[i];
        }
    }
    return o;
}

// The number of code points of a UTF-8 text.
std::size_t glyphs(const std::string &s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string blankrow() { return std::string(vtcols, ' '); }

transcript load(const std::string &dir, const std::string &name) {
    transcript t;
    t.name = name;
    std::istringstream in(slurp(dir + "/" + name + ".vt"));
    std::string line, section;
    auto fail = [&](const std::string &why) {
        if (t.error.empty()) t.error = why + ": " + line;
    };
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto word = [&](const char *w) { return line.rfind(w, 0) == 0; };
        if (word("set:")) {
            t.utf8 = line.find("utf-8") != std::string::npos;
        } else if (word("host-file:")) {
            std::istringstream l(line.substr(10));
            std::string f;
            std::size_t n = std::string::npos;
            l >> f >> n;
            t.host = slurp(dir + "/" + f).substr(0, n);
            if (t.host.empty()) fail("no such recording");
            section.clear();
        } else if (word("host:") || word("reply:") || word("screen:")) {
            section = line.substr(0, line.find(':'));
            if (section == "reply") t.hasreply = true;
        } else if (word("attr:")) {
            section = "attr";
            std::istringstream l(line.substr(5));
            std::string letter, hex;
            while (l >> letter >> hex)
                t.legend[letter[0]] = static_cast<CHAR>(std::stoi(hex, nullptr, 16));
        } else if (word("cursor:")) {
            std::istringstream l(line.substr(7));
            l >> t.crow >> t.ccol;
            section.clear();
        } else if (section == "host") {
            t.host += unescape(line, t.error);
        } else if (section == "reply") {
            t.reply += unescape(line, t.error);
        } else if (section == "screen" || section == "attr") {
            if (line.size() < 2 || line.front() != '|' || line.back() != '|') {
                fail("a row goes between | and |");
                continue;
            }
            std::string r = line.substr(1, line.size() - 2);
            auto &rows = section == "screen" ? t.screen : t.attr;
            const std::size_t n = section == "screen" ? glyphs(r) : r.size();
            if (n > static_cast<std::size_t>(vtcols)) fail("a row is longer than 80");
            r.append(vtcols - std::min<std::size_t>(n, vtcols), section == "screen" ? ' ' : '.');
            rows.push_back(r);
        } else {
            fail("outside any section");
        }
    }
    if (t.screen.size() > static_cast<std::size_t>(vtrows) ||
        t.attr.size() > static_cast<std::size_t>(vtrows))
        fail("more than 24 rows");
    while (t.screen.size() < static_cast<std::size_t>(vtrows)) t.screen.push_back(blankrow());
    while (t.attr.size() < static_cast<std::size_t>(vtrows))
        t.attr.push_back(std::string(vtcols, '.'));
    return t;
}

std::vector<std::string> transcripts() {
    std::vector<std::string> v;
    if (DIR *d = ::opendir(PELLUX_VT_DIR)) {
        while (dirent *e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 3 && n.compare(n.size() - 3, 3, ".vt") == 0)
                v.push_back(n.substr(0, n.size() - 3));
        }
        ::closedir(d);
    }
    std::sort(v.begin(), v.end());
    return v;
}

class Transcript : public vttest::Emulation, public ::testing::WithParamInterface<std::string> {};

// The attribute row as letters of the legend ('?' for an attribute it lacks).
std::string attrrow(const transcript &t, int r, std::string &unknown) {
    std::string s;
    for (int c = 0; c < vtcols; c++) {
        const CHAR a = vttest::attrat(r, c);
        char letter = '?';
        for (const auto &[k, v] : t.legend)
            if (v == a) letter = k;
        if (letter == '?' && unknown.empty()) {
            char b[48];
            std::snprintf(b, sizeof b, "attribute %02X at row %d, column %d", a, r + 1, c + 1);
            unknown = b;
        }
        s += letter;
    }
    return s;
}

TEST_P(Transcript, Replays) {
    const transcript t = load(PELLUX_VT_DIR, GetParam());
    ASSERT_TRUE(t.error.empty()) << t.error;
    tmcset = t.utf8 ? TC_UTF8 : TC_CP437;
    for (std::size_t read : {0, 1, 5, 4096}) {
        SCOPED_TRACE(read == 0   ? "byte by byte"
                     : read == 1 ? "with more input waiting"
                                 : "in reads of " + std::to_string(read));
        // The same start each time (also when the transcripts share one
        // process): RIS for a blank screen and every mode as at load.
        vttest::reset();
        vttest::batching = read > 0;
        if (read <= 1)
            vttest::feed(t.host);
        else
            vttest::feedreads(t.host, read);
        std::string unknown;
        for (int r = 0; r < vtrows; r++) {
            EXPECT_EQ(vttest::rowtext(r), t.screen[static_cast<std::size_t>(r)]) << "row " << r + 1;
            EXPECT_EQ(attrrow(t, r, unknown), t.attr[static_cast<std::size_t>(r)])
                << "attributes of row " << r + 1 << "; " << unknown;
        }
        if (t.crow) {
            EXPECT_EQ(wherey, t.crow);
            EXPECT_EQ(wherex, t.ccol);
            int16 row = -1, col = -1;
            ASSERT_EQ(AVIOGetCurPos(&row, &col), 0);
            EXPECT_EQ(row + 1, t.crow) << "the screen's cursor";
            EXPECT_EQ(col + 1, t.ccol) << "the screen's cursor";
        }
        const std::string got = replies(t.hasreply ? 300 : 50);
        if (t.hasreply) {
            EXPECT_EQ(got, t.reply);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Vt, Transcript, ::testing::ValuesIn(transcripts()),
                         [](const ::testing::TestParamInfo<std::string> &i) {
                             std::string n = i.param;
                             for (char &c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
