// Character-set translation: the tables in both directions, what a set
// cannot hold, two-letter spellings through the file buffer, selection and
// designators.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "protocol/charset.h"
#include "protocol/settings.h"

using namespace plx;

namespace {

// UTF-8 text of the test -> Latin-1 bytes.
std::string l1(const char *s) {
    std::string out;
    for (auto p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
        if (*p < 0x80) {
            out += static_cast<char>(*p);
        } else {
            out += static_cast<char>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
            p++;
        }
    }
    return out;
}
CHAR ch(const char *s) { return static_cast<CHAR>(l1(s)[0]); }

int langindex(const char *desc) {
    for (int i = 0; i < nlangs; i++)
        if (std::strcmp(langs[i].description, desc) == 0) return i;
    return -1;
}

void select(int tcs, int fcs, int lang = 0) {
    tcharset = static_cast<int16>(tcs);
    fcharset = static_cast<int16>(fcs);
    language = static_cast<int16>(lang);
    xlsel();
}

// Runs text through the encoder's file path: the buffered input rule,
// then the send translation of each byte taken.
std::string sendfile(const std::string &text, bool viafn) {
    std::memcpy(zinbuffer, text.data(), text.size());
    zinptr = zinbuffer;
    zincnt = static_cast<int16>(text.size());
    std::string out;
    while (--zincnt >= 0) {
        CHAR c = *zinptr++;
        out += static_cast<char>(viafn ? (*sx)(c) : xlfile(c));
    }
    return out;
}

class Charset : public ::testing::Test {
  protected:
    void TearDown() override { select(0, 0, 0); }
};

// One character of a national set and its Latin-1 counterpart.
struct Pair {
    int fcs;
    char nrc;
    const char *latin1;
};
constexpr Pair pairs[] = {
    {FC_UKASCII, '#', "£"},  {FC_DUASCII, '|', "¤"},  {FC_DUASCII, ']', "|"},
    {FC_FIASCII, '`', "é"},  {FC_FIASCII, ']', "Å"},  {FC_FRASCII, '{', "é"},
    {FC_FRASCII, '[', "°"},  {FC_FCASCII, '{', "é"},  {FC_FCASCII, '~', "û"},
    {FC_GEASCII, '{', "ä"},  {FC_GEASCII, '[', "Ä"},  {FC_GEASCII, '~', "ß"},
    {FC_HUASCII, '{', "é"},  {FC_HUASCII, '$', "¤"},  {FC_ITASCII, ']', "é"},
    {FC_ITASCII, '~', "ì"},  {FC_NOASCII, '\\', "Ø"}, {FC_POASCII, '|', "ç"},
    {FC_SPASCII, '\\', "Ñ"}, {FC_SPASCII, ']', "¿"},  {FC_SWASCII, '@', "É"},
    {FC_SWASCII, '`', "é"},  {FC_CHASCII, '[', "é"},  {FC_CHASCII, '_', "è"},
    {FC_DECMCS, '\0', "é"},  {FC_1LATIN, '\0', "é"},
};

TEST_F(Charset, NationalCharactersBothWaysWithLatin1) {
    for (const Pair &p : pairs) {
        CHAR l = ch(p.latin1);
        CHAR n = p.nrc ? static_cast<CHAR>(p.nrc) : l;  // 8-bit sets keep é where it is
        SCOPED_TRACE(std::string(fcsinfo[p.fcs].name) + " " + p.latin1);
        EXPECT_EQ(xls[TC_1LATIN][p.fcs](n), l);
        EXPECT_EQ(xlr[TC_1LATIN][p.fcs](l), n);
    }
}

// File set -> Latin-1 -> file set gives back every 7-bit byte, except where
// two positions of the set mean the same Latin-1 character.
TEST_F(Charset, NationalSetsRoundTripThroughLatin1) {
    struct Shared {
        int fcs;
        char pos, back;
    };
    constexpr Shared shared[] = {{FC_DUASCII, '~', '\''}, {FC_HUASCII, '~', '"'}};
    for (int f = FC_USASCII; f <= FC_CHASCII; f++)
        for (int c = 0; c < 128; c++) {
            int want = c;
            for (const Shared &s : shared)
                if (s.fcs == f && s.pos == c) want = s.back;
            EXPECT_EQ(xlr[TC_1LATIN][f](xls[TC_1LATIN][f](static_cast<CHAR>(c))), want)
                << fcsinfo[f].name << " byte " << c;
        }
    // The 8-bit sets: Latin-1 is itself; DEC Multinational comes back for
    // everything Latin-1 holds at the same place.
    for (int c = 0; c < 256; c++) {
        EXPECT_EQ(xlr[TC_1LATIN][FC_1LATIN](xls[TC_1LATIN][FC_1LATIN](static_cast<CHAR>(c))), c);
        if (c < 160) {
            EXPECT_EQ(xl1todm(xdmtol1(static_cast<CHAR>(c))), c);
        }
    }
}

// What a set cannot hold becomes a likeness, or '?' when there is none or
// the likeness would read as a national character.
TEST_F(Charset, UnrepresentableCharacters) {
    struct Case {
        CHARFN fn;
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {xl1toas, "é£ ¦¬«©\u00A0ÆØßÿ", "e? |~\"C AOsy"},
        {xl1toas, "plain ASCII {[|]}~\x01\x7f", "plain ASCII {[|]}~\x01\x7f"},
        {xl1touk, "£#é", "##e"},
        {xl1toge, "[{é£¦¬ÀÄ", "??e???A["},
        {xl1tofr, "#{|£èÉù", "???#}E|"},
        {xl1tosp, "{ñÑ¡¿°", "?|\\[]{"},
        {xl1todu, "'|~ÿ", "']?["},
        {xl1todm, "\u00A0¤¦¨×ÿéÐ", " \u00A8|\"x\u00FDé?"},  // DEC keeps ¤ at 168, ÿ at 253
        {xdmtoas, "éÀ", "eA"},
        {xgetol1, "äÿ", "äÿ"},  // 8-bit bytes in a 7-bit set pass
        {xl1tono, "ÆøÅß", "[|]s"},
    };
    for (const Case &k : cases) {
        std::string in = l1(k.in), want = l1(k.out), got;
        for (char c : in) got += static_cast<char>(k.fn(static_cast<CHAR>(c)));
        EXPECT_EQ(got, want) << "input " << k.in;
    }
}

// Two-letter spellings reach the packet through the file buffer, by the
// table path and by the function pointer alike.
TEST_F(Charset, SpellingsThroughTheFileBuffer) {
    struct Case {
        int tcs, fcs;
        const char *lang;
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {TC_USASCII, FC_1LATIN, "German", "Größe Über", "Groesse Ueber"},
        {TC_USASCII, FC_1LATIN, "Swedish", "Åsa Müller Øl", "Aasa Myller Oel"},
        {TC_USASCII, FC_1LATIN, "Danish", "blåbær", "blaabar"},
        {TC_USASCII, FC_1LATIN, "French", "Größe", "Grose"},
        {TC_USASCII, FC_1LATIN, "ASCII (American English)", "Größe", "Grose"},
        {TC_USASCII, FC_GEASCII, "German", "Gr|~e [}", "Groesse Aeue"},
        {TC_USASCII, FC_FIASCII, "Finnish", "[]^{", "AeAaYae"},
        {TC_USASCII, FC_NOASCII, "Norwegian", "[]{", "AEAaae"},
        {TC_USASCII, FC_CHASCII, "Swiss", "#{_", "uaee"},
        {TC_USASCII, FC_DUASCII, "Dutch", "@[]~", "?y|'"},
        {TC_1LATIN, FC_GEASCII, "German", "Gr|~e", "Größe"},
        {TC_1LATIN, FC_1LATIN, "German", "Größe", "Größe"},
    };
    for (const Case &k : cases) {
        select(k.tcs, k.fcs, langindex(k.lang));
        std::string in = l1(k.in), want = l1(k.out);
        EXPECT_EQ(sendfile(in, false), want) << k.lang << " " << k.in;
        EXPECT_EQ(sendfile(in, true), want) << k.lang << " " << k.in << " via sx";
    }
}

TEST_F(Charset, MemoryStringsDropTheSecondLetter) {
    select(TC_USASCII, FC_1LATIN, langindex("German"));
    zinptr = zinbuffer + 5;
    zincnt = 3;
    EXPECT_EQ(xlmem(ch("ö")), 'o');
    EXPECT_EQ(xlmem(ch("ß")), 's');
    EXPECT_EQ(zinptr, zinbuffer + 5);
    EXPECT_EQ(zincnt, 3);
    // Nothing taken from the buffer yet: a push has nowhere to go.
    zinptr = zinbuffer;
    zincnt = 0;
    EXPECT_EQ(xlfile(ch("ü")), 'u');
    EXPECT_EQ(zinptr, zinbuffer);
    EXPECT_EQ(zincnt, 0);
}

// Received data never push into the input buffer, and with ASCII on the
// line they are stored as they come.
TEST_F(Charset, ReceiveIsOneByteForOne) {
    for (int f = 0; f < nfilc; f++)
        for (int c = 0; c < 256; c++) EXPECT_EQ(xlr[TC_USASCII][f](static_cast<CHAR>(c)), c);
    select(TC_1LATIN, FC_USASCII, langindex("German"));
    zinptr = zinbuffer + 1;
    zincnt = 0;
    std::string got;
    for (char c : l1("Größe")) got += static_cast<char>(xlrecv(static_cast<CHAR>(c)));
    EXPECT_EQ(got, "Grose");
    EXPECT_EQ((*rx)(ch("ß")), 's');
    EXPECT_EQ(zinptr, zinbuffer + 1);
    EXPECT_EQ(zincnt, 0);
    select(TC_1LATIN, FC_USASCII, langindex("Swedish"));
    EXPECT_EQ(xlrecv(ch("Ü")), 'Y');
}

// The tables the encoder and decoder use agree with the named functions for
// every pair of sets, under each family of spelling rules.
TEST_F(Charset, TablesMatchFunctions) {
    for (const char *lang : {"ASCII (American English)", "German", "Finnish"})
        for (int t = 0; t < ntcodes; t++)
            for (int f = 0; f < nfilc; f++) {
                select(t, f, langindex(lang));
                ASSERT_EQ(sx, xls[t][f]);
                ASSERT_EQ(rx, xlr[t][f]);
                for (int c = 0; c < 256; c++) {
                    zinptr = zinbuffer + 1;
                    zincnt = 0;
                    CHAR first = (*sx)(static_cast<CHAR>(c));
                    int second = zincnt ? *zinptr : 0;
                    EXPECT_EQ(sxtab[c], first) << lang << " " << t << "/" << f << " " << c;
                    EXPECT_EQ(sxsec ? sxsec[c] : 0, second)
                        << lang << " " << t << "/" << f << " " << c;
                    zinptr = zinbuffer + 1;
                    zincnt = 0;
                    EXPECT_EQ(rxtab[c], (*rx)(static_cast<CHAR>(c)));
                    EXPECT_EQ(zincnt, 0);
                }
            }
}

TEST_F(Charset, Designators) {
    EXPECT_STREQ(tcsinfo[TC_1LATIN].designator, "I6/100");
    select(TC_USASCII, FC_GEASCII);
    for (const char *d : {"I6/100", "I2/100"}) {
        select(TC_USASCII, FC_GEASCII);
        ASSERT_EQ(xlsetd(d), 0) << d;
        EXPECT_EQ(tcharset, TC_1LATIN);
        EXPECT_EQ(rx, xl1toge);
        EXPECT_EQ(xlrecv(ch("Ä")), '[');
        EXPECT_EQ(sx, xgetoas);  // the send side is not reselected
    }
    ASSERT_EQ(xlsetd(""), 0);
    EXPECT_EQ(tcharset, TC_USASCII);
    EXPECT_EQ(xlrecv(ch("Ä")), ch("Ä"));
    for (const char *d : {"I6/10", "i6/100", "I6/1000", "X"}) {
        EXPECT_EQ(xlsetd(d), -1) << d;
        EXPECT_EQ(tcharset, TC_USASCII);
        EXPECT_EQ(rx, ident);
    }
    EXPECT_EQ(xlsetd(nullptr), -1);
}

TEST_F(Charset, KeywordTablesPointAtTheirRecords) {
    // Every file set can be named, once.
    int seen[nfilc] = {};
    for (const keytab &k : fcstab) {
        ASSERT_GE(k.kwval, 0);
        ASSERT_LT(k.kwval, nfilc);
        seen[k.kwval]++;
        EXPECT_EQ(fcsinfo[k.kwval].code, k.kwval) << k.kwd;
    }
    for (int f = 0; f < nfilc; f++) EXPECT_EQ(seen[f], 1) << fcsinfo[f].name;
    // A language keyword selects the record of that language.
    for (const keytab &k : lngtab) {
        const langinfo *l = nullptr;
        for (const langinfo &r : langs)
            if (r.id == k.kwval) l = &r;
        ASSERT_NE(l, nullptr) << k.kwd;
        std::string d = l->description;
        for (char &c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string kw = k.kwd;
        if (kw == "english") kw = "ascii";
        if (kw == "fr-canadian") kw = "french-canadian";
        EXPECT_EQ(d.compare(0, kw.size(), kw), 0) << k.kwd << " -> " << l->description;
    }
    // A language's file set is named after the language.
    EXPECT_EQ(langs[langindex("Danish")].fc, FC_NOASCII);
    EXPECT_EQ(langs[langindex("Swiss")].fc, FC_CHASCII);
}

}  // namespace
