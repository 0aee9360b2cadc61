// The SET parameter rows: every keyword reaches its row through SET, REMOTE
// SET and HELP; a REMOTE SET packed by the client and applied by a server
// lands in the variable SET writes, within the same bounds; and the rows'
// defaults are what the program starts with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "protocol/engine.h"
#include "protocol/params.h"
#include "protocol/proto.h"
#include "tests/cmdtest.h"

using namespace plx;

namespace {

using Params = plxtest::CmdTest;

int look(const keytab *t, int n, const char *kwd) {
    char w[64];
    copystr(w, kwd);
    int x = 0;
    return lookup(t, w, n, &x);
}

bool listed(const keytab *t, int n, const char *kwd) {
    for (int i = 0; i < n; i++)
        if (std::string(t[i].kwd) == kwd) return true;
    return false;
}

// A row without sub-parameters, the words that reach it ("receive
// packet-length") and the row of its family, if any.
struct leaf {
    std::string words;
    const param *p;
    const param *fam;
};

std::vector<leaf> leaves() {
    std::vector<leaf> v;
    for (int i = 0; i < setfam.n; i++) {
        const param &p = setfam.rows[i];
        if (!p.sub) {
            v.push_back({p.kwd, &p, nullptr});
            continue;
        }
        for (int j = 0; j < p.sub->n; j++)
            v.push_back({std::string(p.kwd) + " " + p.sub->rows[j].kwd, &p.sub->rows[j], &p});
    }
    return v;
}

// The screens that do not depend on the line the program found.
const char *const screens[] = {"protocol", "file", "scripts", "languages", "server"};

// The file screen names the init file the program looked for.
std::string noinit(std::string s) {
    const std::size_t i = s.find(", Init file: ");
    if (i != std::string::npos) s.erase(i, s.find('\n', i) - i);
    return s;
}

}  // namespace

TEST_F(Params, DefaultsAreWhatTheProgramStartsWith) {
    // Nothing has run here yet: every row's variable holds the row's default.
    for (const leaf &l : leaves()) {
        const param &p = *l.p;
        if (p.flgs & P_START) continue;
        if (p.var) {
            EXPECT_EQ(p.var.get(), p.init) << l.words;
        }
        if (p.svar) {
            EXPECT_EQ(p.svar.get(), p.sinit) << l.words << " (send)";
        }
    }

    // What the program shows at start-up...
    std::string cmds;
    for (const char *s : screens) cmds += std::string("show ") + s + "\n";
    const auto r = setfixture::pellux(dir, cmds);
    std::vector<std::string> shown;  // the output of each command, between prompts
    for (std::size_t b = r.out.find("\rPellux>"); b != std::string::npos;) {
        const std::size_t e = r.out.find("\rPellux>", b + 1);
        shown.push_back(r.out.substr(b + 8, e == std::string::npos ? e : e - b - 8));
        b = e;
    }
    ASSERT_GE(shown.size(), std::size(screens)) << r.out;

    // ...is what SHOW prints here once every setting is changed and then
    // set back to its row's default.
    for (const leaf &l : leaves()) {
        const param &p = *l.p;
        if (p.flgs & P_START) continue;
        if (p.var) p.var.put(p.var.get() + 1);
        if (p.svar) p.svar.put(p.svar.get() + 1);
    }
    for (const leaf &l : leaves()) {
        const param &p = *l.p;
        if (p.flgs & P_START) continue;
        if (p.var) p.var.put(p.init);
        if (p.svar) p.svar.put(p.sinit);
    }
    for (std::size_t i = 0; i < std::size(screens); i++) {
        EXPECT_EQ(cmd(std::string("show ") + screens[i] + "\r"), 1);
        EXPECT_EQ(noinit(out()), noinit(shown[i])) << screens[i];
    }
}

TEST_F(Params, EveryKeywordReachesItsRow) {
    for (int i = 0; i < setfam.n; i++) {
        const param &p = setfam.rows[i];
        ASSERT_EQ(look(prmtab, nprm, p.kwd), p.code) << p.kwd;
        const param *r = setparam(p.code);
        ASSERT_NE(r, nullptr) << p.kwd;
        if (p.k != how::alias) {
            EXPECT_EQ(r, &p) << p.kwd;
        }
        EXPECT_EQ(listed(rmstab, nrms, p.kwd), (p.flgs & P_REM) != 0) << p.kwd;
        if (p.flgs & P_REM) {
            EXPECT_EQ(look(rmstab, nrms, p.kwd), p.code) << p.kwd;
        }

        // HELP SET prints the text of the row the keyword selects.
        cmd(std::string("help set ") + p.kwd + "\r");
        const std::string o = out();
        if (!r->help)
            EXPECT_EQ(o, std::string("Not available yet - help set ") + p.kwd + "\n");
        else
            EXPECT_EQ(o.substr(0, std::string(r->help).size()), r->help) << p.kwd;

        if (!p.sub) continue;
        const family &f = *p.sub;
        for (int j = 0; j < f.n; j++) {
            const param &q = f.rows[j];
            EXPECT_EQ(look(f.keys, f.n, q.kwd), q.code) << p.kwd << " " << q.kwd;
            EXPECT_EQ(listed(f.rkeys, f.nr, q.kwd), (q.flgs & P_REM) != 0) << p.kwd << " " << q.kwd;
            if (q.flgs & P_REM) {
                EXPECT_EQ(look(f.rkeys, f.nr, q.kwd), q.code) << q.kwd;
            }
        }
    }
}

TEST_F(Params, RemoteSetLandsWhereSetWrites) {
    int checked = 0;
    for (const leaf &l : leaves()) {
        const param &p = *l.p;
        // A family's rows go out when the family does (RECEIVE's, not SEND's).
        if (!(p.flgs & P_REM) || (l.fam && !(l.fam->flgs & P_REM))) continue;
        checked++;
        const int16 was = static_cast<int16>(p.var.get());
        const int16 wsl = wslotsr, urp = urpsiz, swc = swcapr, fixed = p.fix ? *p.fix : 0;

        // A value SET takes that differs from the current one, and one it refuses.
        std::string in, bad;
        int want = 0;
        if (p.vals.t) {
            int top = 0;
            for (int i = 0; i < p.vals.n; i++) top = std::max(top, int(p.vals.t[i].kwval));
            for (int i = p.vals.n - 1; i >= 0; i--)
                if (p.vals.t[i].kwval != was) in = p.vals.t[i].kwd, want = p.vals.t[i].kwval;
            bad = std::to_string(top + 1);
        } else {
            in = std::to_string(p.hi);
            want = p.hi;
            bad = std::to_string(p.rk == rs::len ? p.lo - 1 : p.hi + 1);
        }
        ASSERT_FALSE(in.empty()) << l.words;
        const auto reset = [&] {
            p.var.put(was);
            wslotsr = wsl, urpsiz = urp, swcapr = swc;
            if (p.fix) *p.fix = fixed;
        };

        // The client packs it; a server applies it.
        sstate = 0;
        EXPECT_EQ(cmd("remote set " + l.words + " " + in + "\r"), 'g') << l.words << out();
        ASSERT_EQ(cmdstr[0], 'S') << l.words;
        reset();
        char req[sizeof cmdstr] = {};
        copystr(req, cmdstr + 1);
        EXPECT_EQ(remset(req), 1) << l.words << " " << in;
        EXPECT_EQ(p.var.get(), want) << l.words << " " << in;

        // SET here writes the same variable.
        reset();
        EXPECT_EQ(cmd("set " + l.words + " " + in + "\r"), 1) << l.words << out();
        EXPECT_EQ(p.var.get(), want) << l.words << " " << in;

        // What SET refuses the server refuses too, but a flag, which takes
        // any number on the wire.
        reset();
        EXPECT_EQ(cmd("set " + l.words + " " + bad + "\r"), -2) << l.words << " " << bad;
        EXPECT_EQ(p.var.get(), was) << l.words << " " << bad;
        char code[8];
        std::snprintf(code, sizeof code, "%d", p.rcode);
        setgen('S', code, bad.c_str(), "");
        copystr(req, cmdstr + 1);
        if (p.rk == rs::on) {
            EXPECT_EQ(remset(req), 1) << l.words << " " << bad;
            EXPECT_EQ(p.var.get(), 1) << l.words << " " << bad;
        } else {
            EXPECT_EQ(remset(req), 0) << l.words << " " << bad;
            EXPECT_EQ(p.var.get(), was) << l.words << " " << bad;
        }
        reset();
        out();
    }
    EXPECT_GT(checked, 0);
}
