// The command-language commands: macros, variables, IF/ELSE, GOTO and
// labels, TAKE, END/POP/STOP, ECHO, PAUSE, WAIT and TEST.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "command/cmd.h"
#include "protocol/settings.h"
#include "system/console.h"
#include "system/exit.h"
#include "system/files.h"
#include "system/line.h"
#include "system/output.h"
#include "system/version.h"

namespace plx {

namespace {

char vnambuf[20];  // a macro or variable name: at most 19 characters
// Filled by dogoto with its leading colon in place, then read by takelabel and maclabel, which get
// only the length as an argument.
char lblbuf[50];   // a GOTO label

// Results of the iftab lookup. IFNOT is no condition of its own: doif loops on it and flips the
// sense of whichever condition follows.
enum : int16 {
    IFCOUNT = 0,
    IFEXIST = 2,
    IFFAIL = 3,
    IFSUCC = 4,
    IFNOT = 5,
    IFDEF = 6,
    IFEQU = 7,
    IFAEQ = 8,
    IFALT = 9,
    IFAGT = 10
};
// clang-format off
constexpr keytab iftab[] = {
    {"<", IFALT, 0},      {"=", IFAEQ, 0},     {">", IFAGT, 0},     {"count", IFCOUNT, 0},
    {"defined", IFDEF, 0}, {"equal", IFEQU, 0}, {"exist", IFEXIST, 0}, {"failure", IFFAIL, 0},
    {"not", IFNOT, 0},    {"success", IFSUCC, 0},
};
// clang-format on
constexpr int niftab = static_cast<int>(std::size(iftab));

// The cast to unsigned char matters because tolower is undefined for negative values other than
// EOF, which a plain char above 127 can be.
char lc(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// "\%x" names the variable %x.
const char *skipbs(const char *s) { return (s[0] == '\\' && s[1] == '%') ? s + 1 : s; }

// Looks at the first character only, so callers strip a leading backslash with skipbs first.
bool isvar(const char *s) { return s[0] == '%'; }

// Shared refusal for names such as %ab. Returning cm_invalid makes runcmd treat the whole command
// as failed.
int onechar() {
    printf("?Only one character after %% in variable name, please\n");
    return cm_invalid;
}

// Runs the rest of the line as the next command: from a TAKE file or macro
// it is saved for the command loop; at the keyboard the user types it.
void runrest() {
    if (maclvl > -1 || tlevel > -1) {
        // The command loop finds the saved text in savbuf and takes it with popcmd before it reads
        // anything new from the file or macro.
        pushcmd();
    } else {
        cmini(sysecho);
        printf("\n");
        prompt();
    }
}

// Parses the rest of the line as plain text and drops it, so the skipped command is never looked
// up or run. Negative parser results still go back to the caller.
int ignorerest() {
    char *s;
    int x = cmtxt("command to be ignored", "", &s, nullptr);
    return x < 0 ? x : 0;
}

// DEFINE and ASSIGN share this: both read the text unexpanded, and only ASSIGN expands it before
// storing. An empty definition deletes the name.
int dodefine(int cx) {
    char *s;
    int x = cmfld("Macro or variable name", "", &s, nullptr);
    if (x < 0) return x;
    // The name is copied out because the next field reuses s.
    copystr(vnambuf, skipbs(s));
    x = cmtxt(isvar(vnambuf) ? "Definition of variable" : "Definition of macro", "", &s, nullptr);
    if (x < 0) return x;
    if (!*s) {
        delmac(vnambuf);
        success = 1;
        return 1;
    }
    // A variable is the percent sign and one character, so %a has length 2 and passes while %ab
    // has length 3 and is refused.
    if (isvar(vnambuf) && std::strlen(vnambuf) > 2) return onechar();
    if (vnambuf[1]) vnambuf[1] = lc(vnambuf[1]);
    if (cx == XXASS) {
        // ASSIGN evaluates now: the expansion goes into the shared buffer line, and s is pointed
        // there so that addmac below stores the result instead of the typed text.
        char *p = line;
        xxstring(s, &p, line + sizeof line);
        s = line;
    }
    if (addmac(vnambuf, s) < 0) {
        printf("?No more space for macros\n");
        success = 0;
    }
    return 0;
}

// Stores the macro arguments of text t as %1..%9 of the current macro
// level.  Blanks separate them; an outer pair of braces groups blanks into
// one argument and is removed.
void splitargs(char *t) {
    // n is both the number of arguments stored and the index of the next one. For "a {b c} d" the
    // scan stores %1 = a, %2 = "b c" and %3 = d, and the count ends at 3.
    int n = 0, depth = 0;
    bool in = false, braced = false;
    char *start = nullptr;
    // Cuts the argument out in place by putting a terminator at its end for the length of the
    // addmac call, so the text passed in must be writable.
    auto store = [&](char *end) {
        char name[3] = {'%', static_cast<char>('1' + n), '\0'};
        const char saved = *end;
        *end = '\0';
        addmac(name, start);
        *end = saved;
        n++;
        in = false;
        // A stray closing brace can leave depth negative. Without this reset a following "{x y}"
        // would not be seen as a group.
        depth = 0;
    };
    // Stops after nine arguments, the last single-digit name; text beyond them is dropped.
    for (char *p = t; *p && n < 9; p++) {
        if (*p == '{') {
            // Only a brace that begins an argument is an outer one. In x{y z} the argument has
            // already started, so the braces stay in the text, though depth still keeps the blank
            // from splitting it.
            if (!in && depth == 0) {
                start = p + 1;
                braced = true;
                in = true;
            }
            depth++;
            continue;
        }
        if (*p == '}') {
            depth--;
            if (depth == 0 && braced) {
                *p = ' ';  // the closing brace ends the argument like a blank
                braced = false;
            } else {
                // An unmatched closing brace outside an argument is ordinary text and begins one.
                if (depth < 0 && !in) {
                    start = p;
                    in = true;
                }
                continue;
            }
        }
        if (*p == ' ') {
            if (in && depth < 1) store(p);
            continue;
        }
        if (!in) {
            start = p;
            in = true;
        }
    }
    // The last argument usually has no blank after it and is stored here. An unclosed group ends
    // here too: "{a b" gives "a b".
    if (in && n < 9) store(start + std::strlen(start));
    // The count leaves out %0, and it is what IF compares under the name argc.
    macargc[maclvl] = static_cast<int16>(n);
}

// Only sets the macro up. The commands themselves run later, when the command loop finds a macro
// on top of the stack and macnext feeds it one comma-separated piece at a time.
int dodo() {
    if (nmac < 1) {
        printf("?No macros defined\n");
        return cm_invalid;
    }
    static keytab mk[MAC_MAX];
    // The keyword value is the index into mactab, so the result of cmkey picks out the definition
    // directly.
    for (int i = 0; i < nmac; i++) mk[i] = {mactab[i].kwd, static_cast<int16>(i), mactab[i].flgs};
    int x = cmkey(mk, nmac, "macro", "", xxstring);
    if (x < 0) return x;
    char *s;
    int y = cmtxt("optional arguments", "", &s, xxstring);
    if (y < 0) return y;
    static char args[CMDBL + 4];
    // splitargs writes into its text, so it works on a copy of the parsed field.
    copystr(args, s);
    // The push must come before the arguments are stored: splitargs files its count under maclvl,
    // which has to be the new macro's level by then.
    if (!macpush(x, mactab[x].val)) {
        success = 0;
        return 0;
    }
    addmac("%0", mactab[x].kwd);
    splitargs(args);
    success = 1;
    return 1;
}

int doask(int cx) {
    char *s;
    int x = cmfld("Variable name", "", &s, nullptr);
    if (x < 0) return x;
    copystr(vnambuf, skipbs(s));
    if (!isvar(vnambuf)) {
        printf("?Variables only, please");
        return cm_invalid;
    }
    if (std::strlen(vnambuf) > 2) return onechar();
    if (vnambuf[1] >= '0' && vnambuf[1] <= '9' && maclvl < 0) {
        printf("?Macro parameters not allowed at top level\n");
        return cm_invalid;
    }
    x = cmtxt("Prompt", "", &s, xxstring);
    if (x < 0) return x;

    const cmsubprompt asking;
    char saved[40];
    cmsavp(saved, sizeof saved);
    cmsetp(s);
    cmini(cx == XXASK ? sysecho : 0);
    prompt();
    while ((x = cmtxt("definition for variable", "", &s, nullptr)) == cm_reparse) cmres();
    if (cx == XXASKQ) printf("\r\n");
    if (x < 0) {
        cmsetp(saved);
        return x;
    }
    success = 1;
    if (!*s) {
        delmac(vnambuf);
    } else {
        vnambuf[1] = lc(vnambuf[1]);
        addmac(vnambuf, s);
    }
    cmsetp(saved);
    return 0;
}

// The variable must already exist and hold a number. If not, success is cleared but 0 is returned,
// so a TAKE file or macro goes on and can test the result with IF.
int doincr(int cx) {
    char *s;
    int x = cmfld("Variable name", "", &s, nullptr);
    if (x < 0) return x;
    char word[21];
    copystr(word, skipbs(s));
    if (!isvar(word)) {
        printf("?Not a variable name - %s\n", s);
        return cm_invalid;
    }
    if (std::strlen(word) > 2) return onechar();
    if ((x = cmcfm()) < 0) return x;
    copystr(vnambuf, word);
    const char *v = varlook(vnambuf);
    if (!v) {
        printf("?Not defined - %s\n", word);
        success = 0;
        return 0;
    }
    if (!chknum(v)) {
        printf("?Not numeric - %s = [%s]\n", word, v);
        success = 0;
        return 0;
    }
    int16 n = num16(v);
    // The sum is formed as an int and narrowed back to 16 bits, so 32767 plus one becomes -32768.
    // The longest result, -32768, takes seven bytes with its terminator and fits num.
    n = static_cast<int16>(cx == XXINC ? n + 1 : n - 1);
    char num[8];
    std::snprintf(num, sizeof num, "%d", n);
    addmac(vnambuf, num);
    success = 1;
    return 1;
}

// One operand of a numeric comparison; false when it is no number.  The
// version number is compared whole: it does not fit 16 bits.
bool ifvalue(const char *w, int32 &v) {
    if (!xxstrcmp(w, "count")) {
        v = count[cmdlvl];
    } else if (!xxstrcmp(w, "version")) {
        v = vernum;
    } else if (!xxstrcmp(w, "argc")) {
        // Outside a macro there is no entry to read, since maclvl is -1, so argc counts as 0.
        v = maclvl >= 0 ? macargc[maclvl] : 0;
    } else if (chknum(w)) {
        v = num16(w);
    } else {
        return false;
    }
    return true;
}

// Evaluates one condition, records the outcome for a later ELSE, then either drops the rest of the
// line or passes it on as the next command.
int doif() {
    bool negate = false;
    int c;
    while ((c = cmkey(iftab, niftab, "", "", xxstring)) == IFNOT) negate = !negate;
    if (c < 0) return c;

    bool t = false;
    char *s;
    int x;
    switch (c) {
    case IFSUCC: t = success != 0; break;
    case IFFAIL: t = success == 0; break;
    // The test itself counts down. Starting from 3, successive tests see 2, 1 and 0, so the
    // condition holds twice and then fails.
    case IFCOUNT: t = --count[cmdlvl] > 0; break;
    case IFEXIST:
        if ((x = cmfld("File", "", &s, xxstring)) < 0) return x;
        t = zchki(s) >= 0;
        break;
    case IFDEF:
        if ((x = cmfld("Macro or variable name", "", &s, nullptr)) < 0) return x;
        copystr(line, skipbs(s));
        if (isvar(line))
            t = varlook(line) != nullptr;
        else
            t = mxlook(mactab, line, nmac) >= 0;
        break;
    case IFEQU: {
        if ((x = cmfld("first word or variable name", "", &s, xxstring)) < 0) return x;
        // Both words are kept in line, because reading the second field reuses s.
        copystr(line, s);
        const std::size_t l1 = std::strlen(line);
        if ((x = cmfld("second word or variable name", "", &s, xxstring)) < 0) return x;
        // The second word starts two past the length of the first. With a first word of 3
        // characters it begins at offset 5, so 5 plus its own length plus a terminator must fit.
        if (l1 + 2 + std::strlen(s) + 1 > sizeof line) fatal("if equal: strings too long");
        char *tp = line + l1 + 2;
        std::strcpy(tp, s);  // fits: checked above
        t = incase ? std::strcmp(line, tp) == 0 : xxstrcmp(line, tp) == 0;
        break;
    }
    case IFALT:
    case IFAEQ:
    case IFAGT: {
        int32 a, b;
        if ((x = cmfld("first number or variable name", "", &s, xxstring)) < 0) return x;
        // The first operand is turned into a number before the second is read, so its text need
        // not be kept.
        if (!ifvalue(s, a)) return cm_invalid;
        if ((x = cmfld("second number or variable name", "", &s, xxstring)) < 0) return x;
        if (!ifvalue(s, b)) return cm_invalid;
        t = c == IFALT ? a < b : c == IFAEQ ? a == b : a > b;
        break;
    }
    default: return cm_invalid;
    }

    // Arms ELSE. For later commands runcmd raises this value and clears it once it passes 2,
    // unless the word is ELSE or COMMENT. After a true IF the dependent command raises it to 2 and
    // an ELSE right after it to 3, which is still nonzero and so accepted.
    ifcmd[cmdlvl] = 1;
    if (negate) t = !t;
    iftest[cmdlvl] = t ? 1 : 0;
    if (!t) return ignorerest();
    runrest();
    return 0;
}

// Depends on ifcmd and iftest as doif left them at this same command level; an IF in a calling
// file or macro does not count.
int doelse() {
    if (!ifcmd[cmdlvl]) {
        printf("?ELSE doesn't follow IF\n");
        return cm_invalid;
    }
    // Cleared at once, so a second ELSE in a row is refused.
    ifcmd[cmdlvl] = 0;
    if (iftest[cmdlvl]) return ignorerest();
    runrest();
    return 0;
}

// Looks for the label in the current TAKE file from its start; true with
// the file positioned after the label's line.
bool takelabel(std::size_t n) {
    FILE *f = tfile[tlevel];
    if (!f) return false;
    // Starting from the top lets GOTO jump backwards as well as forwards. The old position is
    // lost, which does no harm because dogoto leaves this level if the label is not found.
    ztrewind(f);
    char buf[1034];
    while (ztgets(f, buf, sizeof buf)) {
        const char *p = buf;
        while (*p == ' ' || *p == '\t') p++;
        // Only the first n characters are compared, with case, so :lo also stops at a line
        // beginning :loop.
        if (std::strncmp(p, lblbuf, n) == 0) return true;
    }
    return false;
}

// Searches the running macro's definition from its beginning, at any position and not just at the
// start of a command.
bool maclabel(std::size_t n) {
    const int ml = cmdstk[cmdlvl].val;
    const char *d = macbeg[ml];
    if (!d) return false;
    // n is at least 1 because the label has its colon, so the loop ends before p can pass the
    // terminator.
    for (const char *p = d; std::strlen(p) >= n; p++)
        if (std::strncmp(p, lblbuf, n) == 0) {
            // Execution resumes at the label itself, not after it. macnext then reads the label as
            // a command of its own, and the colon token makes it a no-op.
            macp[ml] = p;
            return true;
        }
    return false;
}

int dogoto() {
    char *s;
    int x = cmfld("label", "", &s, xxstring);
    if (x < 0) return x;
    // The colon is optional for the user: "top" and ":top" both become ":top". Longer labels are
    // cut to 49 characters.
    std::snprintf(lblbuf, sizeof lblbuf, "%s%s", *s == ':' ? "" : ":", s);
    if ((x = cmcfm()) < 0) return x;
    const std::size_t n = std::strlen(lblbuf);
    if (cmdlvl == 0) {
        printf("?Stack problem in GOTO\n");
        return 0;
    }
    // Searches from the innermost level outwards, ending each level that lacks the label. A macro
    // can thus jump into the TAKE file that called it, but a label found nowhere ends them all.
    while (cmdlvl > 0) {
        const bool found = cmdstk[cmdlvl].src == CMD_MD ? maclabel(n) : takelabel(n);
        if (found) return 1;
        if (popclvl() == 0) {
            printf("?Label '%s' not found\n", lblbuf);
            return 0;
        }
    }
    return 0;
}

// Opens the file and pushes a level for it; its lines are read afterwards by the command loop.
int dotake() {
    // tlevel is raised before it is used as an index below, so it has to be at most MAXTAKE - 2
    // here.
    if (tlevel >= MAXTAKE - 1) {
        printf("?Take files nested too deeply\n");
        return cm_invalid;
    }
    char *s;
    int wild;
    int x = cmifip("Pellux command file", "", &s, &wild, xxstring);
    if (x == cm_empty) {
        printf("?A file specification is required\n");
        return cm_invalid;
    }
    if (x < 0) return x;
    if (wild) {
        printf("?Wildcards not allowed in command file name\n");
        return cm_invalid;
    }
    copystr(line, s);
    if ((x = cmcfm()) < 0) return x;
    FILE *f = ztopen(line);
    if (!f) {
        perror(line);
        success = 0;
        return 0;
    }
    // A separate limit from the one above, because macros and TAKE files share the command stack.
    // The file is already open by now and must be closed on this path.
    if (cmdlvl + 1 >= CMDSTKL) {
        ztclose(f);
        printf("?TAKE files and DO commands nested too deeply\n");
        success = 0;
        return 0;
    }
    tfile[++tlevel] = f;
    cmdlvl++;
    // The new level begins with no pending IF and a zero counter. The caller's values stay at its
    // own index and apply again once this level is popped.
    ifcmd[cmdlvl] = iftest[cmdlvl] = count[cmdlvl] = 0;
    cmdstk[cmdlvl] = {CMD_TF, tlevel};
    success = 1;
    return 1;
}

// The keyboard is checked before each one-second sleep, so a key typed beforehand ends the wait at
// once and one typed during a sleep is noticed when it finishes.
int dopause(int cx) {
    int n;
    int x = cmnum(cx == XXPAU ? "seconds to pause" : "seconds to wait", "1", 10, &n, xxstring);
    if (x < 0) return x;
    if (n < 0) n = 0;
    if (cx == XXPAU) {
        x = cmcfm();
    } else {
        char *s;
        x = cmtxt("Modem Signals", "", &s, xxstring);
    }
    if (x < 0) return x;
    bool interrupted = false;
    for (int i = 0; i < n; i++) {
        // All waiting keys are swallowed, so the one that broke the pause is not taken as the
        // start of the next command.
        if (conchk() > 0) {
            while (conchk() > 0) coninc(0);
            interrupted = true;
            break;
        }
        sleep(1);
    }
    success = cx == XXPAU && !interrupted ? 1 : 0;
    return 0;
}

int dotest() {
    int x = cmcfm();
    if (x < 0) return x;
    printf("cmdlvl = %d, tlevel = %d, maclvl = %d\n", cmdlvl, tlevel, maclvl);
    if (maclvl < 0) {
        printf("%s\n", "Call me from inside a macro and I'll dump the argument stack");
        return 0;
    }
    printf("Macro level: %d, ARGC = %d\n     ", maclvl, macargc[maclvl]);
    for (int i = 0; i < MAXARGS; i++) printf("%7d", i);
    for (int l = 0; l <= maclvl; l++) {
        printf("\n%2d:  ", l);
        // Unset arguments are null pointers, which printf must not be given for %s.
        for (int i = 0; i < MAXARGS; i++) printf("%7s", m_arg[l][i] ? m_arg[l][i] : "(none)");
    }
    printf("\n");
    return 0;
}

// Labels and comments do nothing when executed; their text only has to be consumed so that the
// line parses.
int dotext(const char *xhlp, xxfun f) {
    char *s;
    int x = cmtxt(xhlp, "", &s, f);
    return x < 0 ? x : 0;
}

}  // namespace

// Negative results matter to runcmd: cm_reparse parses the same buffer again, and cm_invalid makes
// it try the word as a macro name before reporting an error. Handlers therefore pass parser
// results back unchanged, and any result of 0 or more ends the command.
int docmdlang(int cx) {
    int x;
    switch (cx) {
    case XXDEF:
    case XXASS: return dodefine(cx);
    case XXDO: return dodo();
    case XXASK:
    case XXASKQ: return doask(cx);
    case XXINC:
    case XXDEC: return doincr(cx);
    case XXIF: return doif();
    case XXELS: return doelse();
    case XXGOTO: return dogoto();
    case XXLBL: return dotext("Command-file label", xxstring);
    case XXCOM: return dotext("Text of comment line", nullptr);
    case XXTAK: return dotake();
    case XXEND:
        // Confirmed before the level is popped, so a line with something wrong after END leaves
        // the stack as it was. END drops one level, while STOP below drops them all.
        if ((x = cmcfm()) < 0) return x;
        popclvl();
        success = 1;
        return 1;
    case XXSTO:
        if ((x = cmcfm()) < 0) return x;
        dostop();
        success = 1;
        return 0;
    case XXECH: {
        char *s;
        if ((x = cmtxt("Material to be echoed", "", &s, xxstring)) < 0) return x;
        // success is left alone, so an IF SUCCESS after an ECHO still tests the command before it.
        printf("%s\n", s);
        return 1;
    }
    case XXPAU:
    case XXWAI: return dopause(cx);
    case XXTES: return dotest();
    default: printf("Not available - %s\n", cmdbuf); return cm_invalid;
    }
}

}  // namespace plx
