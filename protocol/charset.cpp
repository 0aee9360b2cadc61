// Character sets, languages and the translation tables between them.
//
// Every translation is a pair of 256-byte tables built at compile time from
// rows written with the characters themselves: the byte produced and, for
// the spellings that need two letters, the second letter.
#include "protocol/charset.h"

#include <cstring>

namespace plx {

// --- Descriptions ---

constexpr csinfo fcsinfo[nfilc] = {
    {"US ASCII", 128, FC_USASCII, ""},
    {"British/UK NRC ISO-646", 128, FC_UKASCII, ""},
    {"Dutch NRC ISO-646", 128, FC_DUASCII, ""},
    {"Finnish NRC ISO-646", 128, FC_FIASCII, ""},
    {"French NRC ISO-646", 128, FC_FRASCII, ""},
    {"French-Canadian NRC ISO-646", 128, FC_FCASCII, ""},
    {"German NRC ISO-646", 128, FC_GEASCII, ""},
    {"Hungarian NRC ISO-646", 128, FC_HUASCII, ""},
    {"Italian NRC ISO-646", 128, FC_ITASCII, ""},
    {"Norwegian/Danish NRC ISO-646", 128, FC_NOASCII, ""},
    {"Portuguese NRC ISO-646", 128, FC_POASCII, ""},
    {"Spanish NRC ISO-646", 128, FC_SPASCII, ""},
    {"Swedish NRC ISO-646", 128, FC_SWASCII, ""},
    {"Swiss NRC ISO-646", 128, FC_CHASCII, ""},
    {"ISO Latin-1", 256, FC_1LATIN, ""},
    {"DEC Multinational", 256, FC_DECMCS, ""},
};

// The sender announces the entry whose index is tcharset; a receiver
// accepts either Latin-1 designator.
constexpr csinfo tcsinfo[ntcsets] = {
    {"ASCII 7-bit text", 128, TC_USASCII, ""},
    {"Latin-1 ISO 8859-1 text", 256, TC_1LATIN, "I6/100"},
    {"Latin-1 ISO 8859-1 text", 256, TC_1LATIN, "I2/100"},
};

constexpr langinfo langs[nlangs] = {
    {0, FC_USASCII, TC_USASCII, "ASCII (American English)"},
    {1, FC_UKASCII, TC_1LATIN, "British (English)"},
    {14, FC_NOASCII, TC_1LATIN, "Danish"},
    {2, FC_DUASCII, TC_1LATIN, "Dutch"},
    {3, FC_FIASCII, TC_1LATIN, "Finnish"},
    {4, FC_FRASCII, TC_1LATIN, "French"},
    {5, FC_FCASCII, TC_1LATIN, "French-Canadian"},
    {6, FC_GEASCII, TC_1LATIN, "German"},
    {7, FC_HUASCII, TC_1LATIN, "Hungarian"},
    {8, FC_ITASCII, TC_1LATIN, "Italian"},
    {9, FC_NOASCII, TC_1LATIN, "Norwegian"},
    {10, FC_POASCII, TC_1LATIN, "Portuguese"},
    {11, FC_SPASCII, TC_1LATIN, "Spanish"},
    {12, FC_SWASCII, TC_1LATIN, "Swedish"},
    {13, FC_CHASCII, TC_1LATIN, "Swiss"},
};

// Keyword tables are in ascending byte order: the lookup decides
// ambiguity from the next entry alone.
constexpr keytab fcstab[nfcstab] = {
    {"ascii", FC_USASCII, 0},      {"british", FC_UKASCII, 0}, {"dec-mcs", FC_DECMCS, 0},
    {"dutch", FC_DUASCII, 0},      {"finnish", FC_FIASCII, 0}, {"fr-canadian", FC_FCASCII, 0},
    {"french", FC_FRASCII, 0},     {"german", FC_GEASCII, 0},  {"hungarian", FC_HUASCII, 0},
    {"italian", FC_ITASCII, 0},    {"latin-1", FC_1LATIN, 0},  {"norwegian/danish", FC_NOASCII, 0},
    {"portuguese", FC_POASCII, 0}, {"spanish", FC_SPASCII, 0}, {"swedish", FC_SWASCII, 0},
    {"swiss", FC_CHASCII, 0},
};

// Values are langs ids.  "english" is a second name for ASCII.
// clang-format off
constexpr keytab lngtab[nlngtab] = {
    {"ascii", 0, 0},       {"british", 1, 0},  {"danish", 14, 0},     {"dutch", 2, 0},
    {"english", 0, 0},     {"finnish", 3, 0},  {"fr-canadian", 5, 0}, {"french", 4, 0},
    {"german", 6, 0},      {"hungarian", 7, 0}, {"italian", 8, 0},    {"norwegian", 9, 0},
    {"portuguese", 10, 0}, {"spanish", 11, 0}, {"swedish", 12, 0},    {"swiss", 13, 0},
};
// clang-format on

namespace {

template <std::size_t N> constexpr bool langids(const keytab (&t)[N]) {
    for (const keytab &k : t) {
        bool found = false;
        for (const langinfo &l : langs) found = found || l.id == k.kwval;
        if (!found) return false;
    }
    return true;
}
static_assert(sorted(fcstab) && sorted(lngtab));
static_assert(langids(lngtab));

}  // namespace

// --- Settings ---

int16 fcharset = FC_USASCII;
int16 tcharset = TC_USASCII;
int16 language = 0;
int16 tslevel = 0;

// --- Tables ---

namespace {

struct xlmap {
    CHAR first[256];   // the byte produced
    CHAR second[256];  // second letter of a two-letter spelling, 0 none
    bool two;          // some byte has a second letter
};

// One row: every character of `from` becomes `to`.  Both are written as
// UTF-8 so the tables read like the character charts; `to` is one Latin-1
// character, or one or two ASCII letters for the spellings into ASCII.
struct xrow {
    const char *from;
    const char *to;
};

// Next Latin-1 character of a UTF-8 literal.
constexpr int u8next(const char *&p) {
    auto b = static_cast<unsigned char>(*p++);
    if (b < 0x80) return b;
    if (b != 0xC2 && b != 0xC3) throw "table character outside Latin-1";
    auto b2 = static_cast<unsigned char>(*p++);
    return ((b & 0x1F) << 6) | (b2 & 0x3F);
}

constexpr xlmap identity() {
    xlmap m{};
    for (int c = 0; c < 256; c++) m.first[c] = static_cast<CHAR>(c);
    return m;
}

template <std::size_t N> constexpr xlmap apply(xlmap m, const xrow (&rows)[N]) {
    for (const xrow &r : rows) {
        const char *to = r.to;
        int a = u8next(to);
        int b = *to ? u8next(to) : 0;
        if (*to) throw "spelling longer than two letters";
        for (const char *p = r.from; *p;) {
            int c = u8next(p);
            m.first[c] = static_cast<CHAR>(a);
            m.second[c] = static_cast<CHAR>(b);
            if (b) m.two = true;
        }
    }
    return m;
}

struct numrow {
    int from, to;
};
template <std::size_t N> constexpr xlmap applynum(xlmap m, const numrow (&rows)[N]) {
    for (const numrow &r : rows) m.first[r.from] = static_cast<CHAR>(r.to);
    return m;
}

// Latin-1 -> ASCII approximations.  0-159 pass; from 160 whatever is not
// listed has no likeness in ASCII.
// clang-format off
constexpr xrow l1toas_rows[] = {
    {"\u00A0", " "}, {"¡", "!"}, {"¦", "|"}, {"¨«»", "\""}, {"©", "C"}, {"¬", "~"},
    {"\u00AD", "-"}, {"®", "R"}, {"´", "'"}, {"µ", "u"}, {"¸", ","}, {"×", "x"}, {"÷", "/"},
    {"ÀÁÂÃÄÅÆ", "A"}, {"Ç", "C"}, {"ÈÉÊË", "E"}, {"ÌÍÎÏ", "I"}, {"Ñ", "N"},
    {"ÒÓÔÕÖØ", "O"}, {"ÙÚÛÜ", "U"}, {"Ý", "Y"}, {"ß", "s"},
    {"àáâãäåæ", "a"}, {"ç", "c"}, {"èéêë", "e"}, {"ìíîï", "i"}, {"ñ", "n"},
    {"òóôõöø", "o"}, {"ùúûü", "u"}, {"ýÿ", "y"},
};
// clang-format on
constexpr xlmap l1toas_base() {
    xlmap m = identity();
    for (int c = 160; c < 256; c++) m.first[c] = '?';
    return apply(m, l1toas_rows);
}
constexpr xlmap yl1toas = l1toas_base();

// Language spellings on top of the approximations.
// clang-format off
constexpr xrow nordic_rows[] = {
    {"Ä", "Ae"}, {"Å", "Aa"}, {"ÖØ", "Oe"}, {"Ü", "Y"},
    {"ä", "ae"}, {"å", "aa"}, {"öø", "oe"}, {"ü", "y"},
};
// clang-format on
// clang-format off
constexpr xrow german_rows[] = {
    {"Ä", "Ae"}, {"Ö", "Oe"}, {"Ü", "Ue"}, {"ß", "ss"}, {"ä", "ae"}, {"ö", "oe"}, {"ü", "ue"},
};
// clang-format on
constexpr xlmap yl1toas_nordic = apply(yl1toas, nordic_rows);
constexpr xlmap yl1toas_german = apply(yl1toas, german_rows);

// National replacement characters: ASCII position -> Latin-1.
constexpr xrow uk_nrc[] = {{"#", "£"}};
// clang-format off
constexpr xrow du_nrc[] = {
    {"#", "£"}, {"@", "¾"}, {"[", "ÿ"}, {"\\", "½"}, {"]", "|"},
    {"{", "¨"}, {"|", "¤"}, {"}", "¼"}, {"~", "'"},
};
// clang-format on
// clang-format off
constexpr xrow fi_nrc[] = {
    {"[", "Ä"}, {"\\", "Ö"}, {"]", "Å"}, {"^", "Ü"}, {"`", "é"},
    {"{", "ä"}, {"|", "ö"}, {"}", "å"}, {"~", "ü"},
};
// clang-format on
// clang-format off
constexpr xrow fr_nrc[] = {
    {"#", "£"}, {"@", "à"}, {"[", "°"}, {"\\", "ç"}, {"]", "§"},
    {"{", "é"}, {"|", "ù"}, {"}", "è"}, {"~", "¨"},
};
// clang-format on
// clang-format off
constexpr xrow fc_nrc[] = {
    {"@", "à"}, {"[", "â"}, {"\\", "ç"}, {"]", "ê"}, {"^", "î"},
    {"`", "ô"}, {"{", "é"}, {"|", "ù"}, {"}", "è"}, {"~", "û"},
};
// clang-format on
// clang-format off
constexpr xrow ge_nrc[] = {
    {"@", "§"}, {"[", "Ä"}, {"\\", "Ö"}, {"]", "Ü"}, {"{", "ä"}, {"|", "ö"}, {"}", "ü"}, {"~", "ß"},
};
// clang-format on
// clang-format off
constexpr xrow hu_nrc[] = {
    {"$", "¤"}, {"@", "Á"}, {"[", "É"}, {"\\", "Ö"}, {"]", "Ü"},
    {"`", "á"}, {"{", "é"}, {"|", "ö"}, {"}", "ü"}, {"~", "\""},
};
// clang-format on
// clang-format off
constexpr xrow it_nrc[] = {
    {"#", "£"}, {"@", "§"}, {"[", "°"}, {"\\", "ç"}, {"]", "é"},
    {"`", "ù"}, {"{", "à"}, {"|", "ò"}, {"}", "è"}, {"~", "ì"},
};
// clang-format on
// clang-format off
constexpr xrow no_nrc[] = {
    {"[", "Æ"}, {"\\", "Ø"}, {"]", "Å"}, {"{", "æ"}, {"|", "ø"}, {"}", "å"},
};
// clang-format on
// clang-format off
constexpr xrow po_nrc[] = {
    {"[", "Ã"}, {"\\", "Ç"}, {"]", "Õ"}, {"{", "ã"}, {"|", "ç"}, {"}", "õ"},
};
// clang-format on
// clang-format off
constexpr xrow sp_nrc[] = {
    {"#", "£"}, {"@", "§"}, {"[", "¡"}, {"\\", "Ñ"}, {"]", "¿"}, {"{", "°"}, {"|", "ñ"}, {"}", "ç"},
};
// clang-format on
// clang-format off
constexpr xrow sw_nrc[] = {
    {"@", "É"}, {"[", "Ä"}, {"\\", "Ö"}, {"]", "Å"}, {"^", "Ü"},
    {"`", "é"}, {"{", "ä"}, {"|", "ö"}, {"}", "å"}, {"~", "ü"},
};
// clang-format on
// clang-format off
constexpr xrow ch_nrc[] = {
    {"#", "ù"}, {"@", "à"}, {"[", "é"}, {"\\", "ç"}, {"]", "ê"}, {"^", "î"},
    {"_", "è"}, {"`", "ô"}, {"{", "ä"}, {"|", "ö"}, {"}", "ü"}, {"~", "û"},
};
// clang-format on

// A byte above 127 in a file declared 7-bit has no national meaning; it
// passes unchanged.
template <std::size_t N> constexpr xlmap tol1(const xrow (&nrc)[N]) {
    return apply(identity(), nrc);
}

// Latin-1 -> national set.  A character the set holds at a national
// position goes there; every other character takes its ASCII likeness,
// and a likeness that lands on a replaced position would read as the
// national character, so it becomes '?' (this covers the replaced ASCII
// characters themselves).  A national character that is also an ASCII
// character the set still has (the Dutch apostrophe) keeps its own place.
template <std::size_t N> constexpr xlmap l1tonrc(const xrow (&nrc)[N]) {
    bool repl[128] = {};
    for (const xrow &r : nrc) repl[static_cast<unsigned char>(r.from[0])] = true;
    xlmap m{};
    for (int c = 0; c < 256; c++) {
        CHAR a = yl1toas.first[c];
        m.first[c] = (a < 128 && repl[a]) ? '?' : a;
    }
    for (const xrow &r : nrc) {
        const char *p = r.to;
        int ch = u8next(p);
        if (ch >= 128 || repl[ch]) m.first[ch] = static_cast<CHAR>(r.from[0]);
    }
    return m;
}

// National set -> ASCII spellings; unlisted positions pass.
constexpr xrow du_as[] = {{"@\\|}", "?"}, {"[", "y"}, {"]", "|"}, {"{", "\""}, {"~", "'"}};
// clang-format off
constexpr xrow fi_as[] = {
    {"[", "Ae"}, {"\\", "Oe"}, {"]", "Aa"}, {"^", "Y"}, {"`", "e"},
    {"{", "ae"}, {"|", "oe"}, {"}", "aa"}, {"~", "y"},
};
// clang-format on
constexpr xrow fr_as[] = {{"@", "a"},  {"[]", "?"}, {"\\", "c"},
                          {"{}", "e"}, {"|", "u"},  {"~", "\""}};
// clang-format off
constexpr xrow fc_as[] = {
    {"@[", "a"}, {"\\", "c"}, {"]{}", "e"}, {"^", "i"}, {"`", "o"}, {"|~", "u"},
};
// clang-format on
// clang-format off
constexpr xrow ge_as[] = {
    {"[", "Ae"}, {"\\", "Oe"}, {"]", "Ue"}, {"{", "ae"}, {"|", "oe"}, {"}", "ue"}, {"~", "ss"},
};
// clang-format on
// clang-format off
constexpr xrow hu_as[] = {
    {"@", "A"}, {"[", "E"}, {"\\", "O"}, {"]", "U"}, {"`", "a"},
    {"{", "e"}, {"|", "o"}, {"}", "u"}, {"~", "\""},
};
// clang-format on
// clang-format off
constexpr xrow it_as[] = {
    {"[", "?"}, {"\\", "c"}, {"]}", "e"}, {"`", "u"}, {"{", "a"}, {"|", "o"}, {"~", "i"},
};
// clang-format on
// clang-format off
constexpr xrow no_as[] = {
    {"[", "AE"}, {"\\", "O"}, {"]", "Aa"}, {"{", "ae"}, {"|", "o"}, {"}", "aa"},
};
// clang-format on
constexpr xrow po_as[] = {{"[", "A"}, {"\\", "C"}, {"]", "O"}, {"{", "a"}, {"|", "c"}, {"}", "o"}};
constexpr xrow sp_as[] = {{"[", "!"}, {"\\", "N"}, {"]{", "?"}, {"|", "n"}, {"}", "c"}};
constexpr xrow sw_as[] = {{"@", "E"}};  // then as Finnish
// clang-format off
constexpr xrow ch_as[] = {
    {"#~", "u"}, {"@", "a"}, {"[]_", "e"}, {"\\", "c"}, {"^", "i"},
    {"`", "o"}, {"{", "ae"}, {"|", "oe"}, {"}", "ue"},
};
// clang-format on

// Latin-1 -> DEC Multinational: the characters DEC lacks or keeps elsewhere.
constexpr numrow l1todm_rows[] = {
    {160, ' '}, {164, 168},  {166, '|'}, {168, '"'}, {172, '~'}, {173, '?'}, {174, 'R'},
    {175, '?'}, {180, '\''}, {184, ','}, {190, '?'}, {208, '?'}, {215, 'x'}, {222, '?'},
    {240, '?'}, {247, '/'},  {253, '?'}, {254, '?'}, {255, 253},
};

constexpr xlmap m_ident = identity();

constexpr xlmap m_uktol1 = tol1(uk_nrc);
constexpr xlmap m_dutol1 = tol1(du_nrc);
constexpr xlmap m_fitol1 = tol1(fi_nrc);
constexpr xlmap m_frtol1 = tol1(fr_nrc);
constexpr xlmap m_fctol1 = tol1(fc_nrc);
constexpr xlmap m_getol1 = tol1(ge_nrc);
constexpr xlmap m_hutol1 = tol1(hu_nrc);
constexpr xlmap m_ittol1 = tol1(it_nrc);
constexpr xlmap m_notol1 = tol1(no_nrc);
constexpr xlmap m_potol1 = tol1(po_nrc);
constexpr xlmap m_sptol1 = tol1(sp_nrc);
constexpr xlmap m_swtol1 = tol1(sw_nrc);
constexpr xlmap m_chtol1 = tol1(ch_nrc);

constexpr xlmap l1touk() {
    xlmap m = yl1toas;
    m.first[0xA3] = '#';  // £
    return m;
}
constexpr xlmap m_l1touk = l1touk();
constexpr xlmap m_l1todu = l1tonrc(du_nrc);
constexpr xlmap m_l1tofi = l1tonrc(fi_nrc);
constexpr xlmap m_l1tofr = l1tonrc(fr_nrc);
constexpr xlmap m_l1tofc = l1tonrc(fc_nrc);
constexpr xlmap m_l1toge = l1tonrc(ge_nrc);
constexpr xlmap m_l1tohu = l1tonrc(hu_nrc);
constexpr xlmap m_l1toit = l1tonrc(it_nrc);
constexpr xlmap m_l1tono = l1tonrc(no_nrc);
constexpr xlmap m_l1topo = l1tonrc(po_nrc);
constexpr xlmap m_l1tosp = l1tonrc(sp_nrc);
constexpr xlmap m_l1tosw = l1tonrc(sw_nrc);
constexpr xlmap m_l1toch = l1tonrc(ch_nrc);

constexpr xlmap m_dmtol1 = identity();
constexpr xlmap m_l1todm = applynum(identity(), l1todm_rows);

constexpr xlmap m_dutoas = apply(identity(), du_as);
constexpr xlmap m_fitoas = apply(identity(), fi_as);
constexpr xlmap m_frtoas = apply(identity(), fr_as);
constexpr xlmap m_fctoas = apply(identity(), fc_as);
constexpr xlmap m_getoas = apply(identity(), ge_as);
constexpr xlmap m_hutoas = apply(identity(), hu_as);
constexpr xlmap m_ittoas = apply(identity(), it_as);
constexpr xlmap m_notoas = apply(identity(), no_as);
constexpr xlmap m_potoas = apply(identity(), po_as);
constexpr xlmap m_sptoas = apply(identity(), sp_as);
constexpr xlmap m_swtoas = apply(apply(identity(), fi_as), sw_as);
constexpr xlmap m_chtoas = apply(identity(), ch_as);

// Spelling rules of the current language for Latin-1 -> ASCII.
const xlmap &l1toas_now() {
    int id = (language >= 0 && language < nlangs) ? langs[language].id : 0;
    switch (id) {
    case 3:
    case 9:
    case 12:
    case 14:  // Finnish, Norwegian, Swedish, Danish
        return yl1toas_nordic;
    case 6:  // German
        return yl1toas_german;
    default: return yl1toas;
    }
}

inline CHAR one(const xlmap &m, CHAR c) { return m.first[c]; }
inline CHAR two(const xlmap &m, CHAR c) {
    if (m.second[c]) xlpush(m.second[c]);
    return m.first[c];
}

}  // namespace

// --- Translation functions ---

CHAR ident(CHAR c) { return c; }

CHAR xuktol1(CHAR c) { return one(m_uktol1, c); }
CHAR xdutol1(CHAR c) { return one(m_dutol1, c); }
CHAR xfitol1(CHAR c) { return one(m_fitol1, c); }
CHAR xfrtol1(CHAR c) { return one(m_frtol1, c); }
CHAR xfctol1(CHAR c) { return one(m_fctol1, c); }
CHAR xgetol1(CHAR c) { return one(m_getol1, c); }
CHAR xhutol1(CHAR c) { return one(m_hutol1, c); }
CHAR xittol1(CHAR c) { return one(m_ittol1, c); }
CHAR xnotol1(CHAR c) { return one(m_notol1, c); }
CHAR xpotol1(CHAR c) { return one(m_potol1, c); }
CHAR xsptol1(CHAR c) { return one(m_sptol1, c); }
CHAR xswtol1(CHAR c) { return one(m_swtol1, c); }
CHAR xchtol1(CHAR c) { return one(m_chtol1, c); }

CHAR xl1touk(CHAR c) { return one(m_l1touk, c); }
CHAR xl1todu(CHAR c) { return one(m_l1todu, c); }
CHAR xl1tofi(CHAR c) { return one(m_l1tofi, c); }
CHAR xl1tofr(CHAR c) { return one(m_l1tofr, c); }
CHAR xl1tofc(CHAR c) { return one(m_l1tofc, c); }
CHAR xl1toge(CHAR c) { return one(m_l1toge, c); }
CHAR xl1tohu(CHAR c) { return one(m_l1tohu, c); }
CHAR xl1toit(CHAR c) { return one(m_l1toit, c); }
CHAR xl1tono(CHAR c) { return one(m_l1tono, c); }
CHAR xl1topo(CHAR c) { return one(m_l1topo, c); }
CHAR xl1tosp(CHAR c) { return one(m_l1tosp, c); }
CHAR xl1tosw(CHAR c) { return one(m_l1tosw, c); }
CHAR xl1toch(CHAR c) { return one(m_l1toch, c); }

CHAR xdmtol1(CHAR c) { return one(m_dmtol1, c); }
CHAR xl1todm(CHAR c) { return one(m_l1todm, c); }

CHAR xl1toas(CHAR c) { return two(l1toas_now(), c); }
CHAR xl1toasr(CHAR c) { return one(l1toas_now(), c); }
CHAR xdmtoas(CHAR c) { return one(yl1toas, c); }
CHAR xdutoas(CHAR c) { return two(m_dutoas, c); }
CHAR xfitoas(CHAR c) { return two(m_fitoas, c); }
CHAR xfrtoas(CHAR c) { return two(m_frtoas, c); }
CHAR xfctoas(CHAR c) { return two(m_fctoas, c); }
CHAR xgetoas(CHAR c) { return two(m_getoas, c); }
CHAR xhutoas(CHAR c) { return two(m_hutoas, c); }
CHAR xittoas(CHAR c) { return two(m_ittoas, c); }
CHAR xnotoas(CHAR c) { return two(m_notoas, c); }
CHAR xpotoas(CHAR c) { return two(m_potoas, c); }
CHAR xsptoas(CHAR c) { return two(m_sptoas, c); }
CHAR xswtoas(CHAR c) { return two(m_swtoas, c); }
CHAR xchtoas(CHAR c) { return two(m_chtoas, c); }

// --- Selection ---

// Columns are file sets in code order.
constexpr CHARFN xls[ntcodes][nfilc] = {
    // to ASCII
    {ident, ident, xdutoas, xfitoas, xfrtoas, xfctoas, xgetoas, xhutoas, xittoas, xnotoas, xpotoas,
     xsptoas, xswtoas, xchtoas, xl1toas, xdmtoas},
    // to Latin-1
    {ident, xuktol1, xdutol1, xfitol1, xfrtol1, xfctol1, xgetol1, xhutol1, xittol1, xnotol1,
     xpotol1, xsptol1, xswtol1, xchtol1, ident, xdmtol1},
};

// Data arriving in ASCII are stored as they come.
constexpr CHARFN xlr[ntcodes][nfilc] = {
    // from ASCII
    {ident, ident, ident, ident, ident, ident, ident, ident, ident, ident, ident, ident, ident,
     ident, ident, ident},
    // from Latin-1
    {xl1toasr, xl1touk, xl1todu, xl1tofi, xl1tofr, xl1tofc, xl1toge, xl1tohu, xl1toit, xl1tono,
     xl1topo, xl1tosp, xl1tosw, xl1toch, ident, xl1todm},
};

CHARFN sx = ident;
CHARFN rx = ident;
const CHAR *sxtab = m_ident.first;
const CHAR *sxsec = nullptr;
const CHAR *rxtab = m_ident.first;

namespace {

struct xlent {
    CHARFN fn;
    const xlmap *map;
};
// The map behind each function (the Latin-1 -> ASCII pair is looked up
// by language instead).
constexpr xlent xlmaps[] = {
    {ident, &m_ident},    {xuktol1, &m_uktol1}, {xdutol1, &m_dutol1}, {xfitol1, &m_fitol1},
    {xfrtol1, &m_frtol1}, {xfctol1, &m_fctol1}, {xgetol1, &m_getol1}, {xhutol1, &m_hutol1},
    {xittol1, &m_ittol1}, {xnotol1, &m_notol1}, {xpotol1, &m_potol1}, {xsptol1, &m_sptol1},
    {xswtol1, &m_swtol1}, {xchtol1, &m_chtol1}, {xl1touk, &m_l1touk}, {xl1todu, &m_l1todu},
    {xl1tofi, &m_l1tofi}, {xl1tofr, &m_l1tofr}, {xl1tofc, &m_l1tofc}, {xl1toge, &m_l1toge},
    {xl1tohu, &m_l1tohu}, {xl1toit, &m_l1toit}, {xl1tono, &m_l1tono}, {xl1topo, &m_l1topo},
    {xl1tosp, &m_l1tosp}, {xl1tosw, &m_l1tosw}, {xl1toch, &m_l1toch}, {xdmtol1, &m_dmtol1},
    {xl1todm, &m_l1todm}, {xdmtoas, &yl1toas},  {xdutoas, &m_dutoas}, {xfitoas, &m_fitoas},
    {xfrtoas, &m_frtoas}, {xfctoas, &m_fctoas}, {xgetoas, &m_getoas}, {xhutoas, &m_hutoas},
    {xittoas, &m_ittoas}, {xnotoas, &m_notoas}, {xpotoas, &m_potoas}, {xsptoas, &m_sptoas},
    {xswtoas, &m_swtoas}, {xchtoas, &m_chtoas},
};

const xlmap &mapof(CHARFN f) {
    if (f == xl1toas || f == xl1toasr) return l1toas_now();
    for (const xlent &e : xlmaps)
        if (e.fn == f) return *e.map;
    return m_ident;  // every function of xls and xlr is listed above
}

bool inrange() { return tcharset >= 0 && tcharset < ntcodes && fcharset >= 0 && fcharset < nfilc; }

}  // namespace

void xlrsel() {
    rx = inrange() ? xlr[tcharset][fcharset] : ident;
    const xlmap &m = mapof(rx);
    rxtab = m.first;
}

void xlsel() {
    sx = inrange() ? xls[tcharset][fcharset] : ident;
    const xlmap &m = mapof(sx);
    sxtab = m.first;
    sxsec = m.two ? m.second : nullptr;
    xlrsel();
}

int xlsetd(const char *d) {
    if (!d) return -1;
    for (const csinfo &cs : tcsinfo)
        if (std::strcmp(cs.designator, d) == 0) {
            tcharset = cs.code;
            xlrsel();
            return 0;
        }
    return -1;
}

}  // namespace plx
