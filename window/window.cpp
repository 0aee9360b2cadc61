// Window thread, request protocol and the text window's presentation space.
#include "window/window.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "system/console.h"
#include "window/frontend.h"
#include "window/keyboard.h"

namespace plx {

namespace {

constexpr int ncells = scrwidth * scrheight;

constexpr std::array<CHAR, 2 * ncells> blankspace() {
    std::array<CHAR, 2 * ncells> a{};
    for (int i = 0; i < ncells; i++) a[2 * i] = ' ', a[2 * i + 1] = 0x07;
    return a;
}
std::array<CHAR, 2 *ncells> ps = blankspace();

int currow = 0, curcol = 0;
vio_cursorinfo curinfo = {12, 13, 1, 0};
bool flashoff = false;  // the flashing timer has the cursor hidden

frontend *installed = nullptr;

// The title request of the window system, answered on the window thread.
struct TitleText_command {
    CHAR action;  // 0 set, 1 get, 2 length
    char *buffer;
    int16 len;
};

struct pmnode {
    int kind = 0;
    avio_cellstr *rec = nullptr;
    std::unique_ptr<avio_cellstr> ownrec;  // deferred write
    std::unique_ptr<char[]> ownstr;
    TitleText_command *tt = nullptr;
    std::string a, b;  // set-title text, message box title and text
    int x = 0, y = 0;
    bool *done = nullptr;  // synchronous: the requester waits for it
    bool *result = nullptr;
};

// Never destroyed: a detached or still running window thread may outlive
// the process's static destructors.
constexpr std::size_t queuemax = 4096;  // requests waiting before a producer waits

struct pmstate {
    std::mutex mx;
    std::condition_variable work, donecv;
    std::condition_variable roomcv;  // the queue has room again
    std::deque<pmnode> q;
    std::timed_mutex slot;  // one outstanding synchronous video request
    std::mutex directmx;    // requests carried out without a window thread
    std::thread *thread = nullptr;
    std::thread::id tid;
    frontend *fe = nullptr;  // the running front end
    int started = 0;         // 1 running, -1 start failed
    bool running = false, quitting = false, ended = false;
    std::string viotitle = "Pellux Command Mode";  // on the window thread
    std::string frametitle;
};
pmstate &pm() {
    static pmstate *s = new pmstate;
    return *s;
}

frontend &fe() { return pm().fe ? *pm().fe : PM_frontend(); }
bool onwindowthread() { return pm().thread && std::this_thread::get_id() == pm().tid; }

bool validpos(int row, int col) {
    return row >= 0 && row < scrheight && col >= 0 && col < scrwidth;
}
int cellat(int row, int col) { return 2 * (row * scrwidth + col); }

// Writes n cells from a linear position, clipped at the end of the space;
// cell(i) gives the i-th cell.  Tells the front end which rows changed.
template <class F> void putcells(int row, int col, int n, F &&cell) {
    if (!validpos(row, col) || n <= 0) return;
    int start = row * scrwidth + col;
    n = std::min(n, ncells - start);
    for (int i = 0; i < n; i++) {
        auto c = cell(i);
        ps[2 * (start + i)] = c[0];
        ps[2 * (start + i) + 1] = c[1];
    }
    fe().rows(row, (start + n - 1) / scrwidth);
}

void scrollrect(int fun, const avio_cellstr &r) {
    int top = r.row, left = r.col;
    int bottom = r.hite < 0 || r.hite >= scrheight ? scrheight - 1 : r.hite;
    int right = r.wid < 0 || r.wid >= scrwidth ? scrwidth - 1 : r.wid;
    if (!validpos(top, left) || top > bottom || left > right || r.len == 0) return;
    const CHAR fill[2] = {r.pcell ? r.pcell[0] : CHAR(' '),
                          r.pcell ? r.pcell[1] : defaultattribute};
    const bool vertical = fun == AVIO_SCROLLUP || fun == AVIO_SCROLLDN;
    const int span = vertical ? bottom - top + 1 : right - left + 1;
    const int n = r.len < 0 || r.len >= span ? span : r.len;
    auto copy = [](int dr, int dc, int sr, int sc) {
        std::memcpy(&ps[cellat(dr, dc)], &ps[cellat(sr, sc)], 2);
    };
    auto blank = [&](int rr, int cc) { std::memcpy(&ps[cellat(rr, cc)], fill, 2); };
    for (int rr = top; rr <= bottom; rr++) {
        for (int cc = left; cc <= right; cc++) {
            // Walk so that no cell is read after it was overwritten.
            int row = fun == AVIO_SCROLLDN ? bottom - (rr - top) : rr;
            int col = fun == AVIO_SCROLLRT ? right - (cc - left) : cc;
            switch (fun) {
            case AVIO_SCROLLUP:
                row + n <= bottom ? copy(row, col, row + n, col) : blank(row, col);
                break;
            case AVIO_SCROLLDN:
                row - n >= top ? copy(row, col, row - n, col) : blank(row, col);
                break;
            case AVIO_SCROLLLF:
                col + n <= right ? copy(row, col, row, col + n) : blank(row, col);
                break;
            case AVIO_SCROLLRT:
                col - n >= left ? copy(row, col, row, col - n) : blank(row, col);
                break;
            }
        }
    }
    fe().rows(top, bottom);
}

void setcursor(int row, int col) {
    currow = row;
    curcol = col;
    fe().cursor(currow, curcol, curinfo.attr != CURSOR_HIDDEN);
}

void perform_avio(avio_cellstr &r) {
    switch (r.fun) {
    case AVIO_DREADCELLSTR:
        if (validpos(r.row, r.col)) {
            const int off = cellat(r.row, r.col);
            std::memcpy(
                r.string, &ps[off],
                static_cast<std::size_t>(std::clamp(r.len, int16(0), int16(2 * ncells - off))));
        }
        break;
    case AVIO_READCELLSTR: {
        if (!r.plen) break;
        int want = std::max<int>(0, *r.plen);
        if (!validpos(r.row, r.col)) {
            *r.plen = 0;
            break;
        }
        int off = cellat(r.row, r.col);
        int n = std::min(want, 2 * ncells - off);
        std::memcpy(r.string, &ps[off], static_cast<std::size_t>(n));
        *r.plen = static_cast<int16>(n);
        break;
    }
    case AVIO_WRTCELLSTR:
        putcells(r.row, r.col, r.len / 2, [&](int i) { return &r.string[2 * i]; });
        break;
    case AVIO_WRTNCELL:
        if (r.pcell) putcells(r.row, r.col, r.len, [&](int) { return r.pcell; });
        break;
    case AVIO_SCROLLRT:
    case AVIO_SCROLLLF:
    case AVIO_SCROLLUP:
    case AVIO_SCROLLDN: scrollrect(r.fun, r); break;
    case AVIO_WRTCHARSTRATT:
    case AVIO_DWRTCHARSTRATT: {
        const CHAR attr = r.pcell ? r.pcell[0] : defaultattribute;
        putcells(r.row, r.col, r.len, [&](int i) {
            return std::array<CHAR, 2>{r.string[i], attr};
        });
        if (r.fun == AVIO_DWRTCHARSTRATT) {
            delete[] reinterpret_cast<char *>(r.string);
            r.string = nullptr;
        }
        break;
    }
    case AVIO_SETCURPOS:
        if (validpos(r.row, r.col)) setcursor(r.row, r.col);
        break;
    case AVIO_GETCURPOS:
        r.row = static_cast<int16>(currow);
        r.col = static_cast<int16>(curcol);
        break;
    case AVIO_GETCURTYPE: std::memcpy(r.string, &curinfo, sizeof curinfo); break;
    case AVIO_SETCURTYPE:
        std::memcpy(&curinfo, r.string, sizeof curinfo);
        flashoff = false;
        fe().cursor(currow, curcol, curinfo.attr != CURSOR_HIDDEN);
        break;
    case AVIO_WRTTYC: vWrtchar(reinterpret_cast<const char *>(r.string), r.len); break;
    default: break;
    }
}

void perform_title(TitleText_command &t) {
    switch (t.action) {
    case 1: {
        int n = std::max(0, std::min<int>(t.len - 1, static_cast<int>(pm().viotitle.size())));
        std::memcpy(t.buffer, pm().viotitle.data(), static_cast<std::size_t>(n));
        t.buffer[n] = '\0';
        t.len = static_cast<int16>(n);
        break;
    }
    case 2:
        t.len = static_cast<int16>(std::min<std::size_t>(pm().viotitle.size() + 1, 0x7FFF));
        break;
    default: break;
    }
}

void perform(pmnode &n) {
    switch (n.kind) {
    case UM_AVIO: perform_avio(n.rec ? *n.rec : *n.ownrec); break;
    case UM_TITLE:
        if (n.tt) {
            perform_title(*n.tt);
        } else {
            pm().viotitle = n.a;
            fe().title(pm().viotitle.c_str());
        }
        break;
    case UM_CURSOR: Put_cursor_onscreen(); break;
    case UM_BEEP: fe().beep(n.x, n.y); break;
    case UM_MSGBOX: fe().message(n.a.c_str(), n.b.c_str()); break;
    case UM_SUSPEND: *n.result = fe().suspend(); break;
    case UM_RESUME: fe().resume(); break;
    case UM_CONNECT: fe().connectmode(n.x != 0); break;
    case UM_REFRESH: break;  // only the frame that follows
    default: break;
    }
}

// Requests after which the front end has something to draw.
bool drawn(int kind) {
    return kind == UM_AVIO || kind == UM_CURSOR || kind == UM_CONNECT || kind == UM_REFRESH ||
           kind == UM_TITLE;
}

// Queues a request, or carries it out at once when no window thread runs
// (or when the window thread asks itself).  Waits when n.done is set.
void post(pmnode n) {
    auto &s = pm();
    if (onwindowthread()) {
        perform(n);
        return;
    }
    std::unique_lock lk(s.mx);
    if (!s.running) {
        lk.unlock();
        std::lock_guard dl(s.directmx);
        perform(n);
        if (drawn(n.kind)) fe().frame();  // no window thread to gather a burst
        return;
    }
    bool *done = n.done;
    // A producer far ahead of the window thread waits for it to catch up.
    if (s.q.size() >= queuemax)
        s.roomcv.wait(lk, [&] { return s.q.size() < queuemax / 2 || !s.running; });
    s.q.push_back(std::move(n));
    s.work.notify_one();
    // Once posted, the record belongs to the window thread until it is done:
    // the wait has no limit so it never works on released storage.
    if (done) s.donecv.wait(lk, [&] { return *done; });
}

void wait_post(pmnode n) {
    bool done = false;
    n.done = &done;
    post(std::move(n));
}

void windowthread(frontend *f) {
    auto &s = pm();
    bool ok = f->start(pm().frametitle.c_str());
    {
        std::lock_guard lk(s.mx);
        s.started = ok ? 1 : -1;
        s.running = ok;
        conredraw = ok && f->inplace();
        s.donecv.notify_all();
    }
    if (!ok) return;
    f->title(pm().viotitle.c_str());
    // Frames: once requests pause for framegap, and at least every framemax
    // while they keep coming.
    using clock = std::chrono::steady_clock;
    constexpr auto framegap = std::chrono::milliseconds(3);
    constexpr auto framemax = std::chrono::milliseconds(30);
    bool dirty = false;
    clock::time_point first{}, last{};
    for (;;) {
        std::unique_lock lk(s.mx);
        const int blink = f->blink_ms();
        auto ready = [&] { return !s.q.empty(); };
        bool any = true;
        if (dirty)
            any = s.work.wait_until(lk, std::min(last + framegap, first + framemax), ready);
        else if (blink > 0)
            any = s.work.wait_for(lk, std::chrono::milliseconds(blink), ready);
        else
            s.work.wait(lk, ready);
        if (!any) {
            lk.unlock();
            if (dirty) {
                dirty = false;
                f->frame();
            } else if (blink > 0) {
                flash_cursor();
            }
            continue;
        }
        pmnode n = std::move(s.q.front());
        s.q.pop_front();
        if (s.q.size() == queuemax / 2 - 1) s.roomcv.notify_all();
        lk.unlock();
        if (n.kind == UM_QUIT) break;
        perform(n);
        if (drawn(n.kind)) {
            last = clock::now();
            if (!dirty) first = last;
            dirty = true;
        }
        if (n.done) {
            lk.lock();
            *n.done = true;
            s.donecv.notify_all();
            lk.unlock();
        }
        if (dirty && clock::now() - first >= framemax) {
            dirty = false;
            f->frame();
        }
    }
    if (dirty) f->frame();
    f->stop();
    // Requests that arrived after the quit are carried out here, in order;
    // from now on requesters do their own.
    std::unique_lock lk(s.mx);
    s.running = false;
    conredraw = 0;
    s.roomcv.notify_all();
    std::deque<pmnode> rest;
    rest.swap(s.q);
    lk.unlock();
    {
        std::lock_guard dl(s.directmx);
        for (auto &n : rest) perform(n);
    }
    lk.lock();
    for (auto &n : rest)
        if (n.done) *n.done = true;
    s.ended = true;
    s.donecv.notify_all();
}

int sync_avio(avio_cellstr &r) {
    auto &s = pm();
    if (onwindowthread()) {
        perform_avio(r);
        return 0;
    }
    if (!s.slot.try_lock_for(std::chrono::milliseconds(1000))) return -1;
    pmnode n;
    n.kind = UM_AVIO;
    n.rec = &r;
    wait_post(std::move(n));
    s.slot.unlock();
    return 0;
}

// Writes go into the queue with a copy of what they write and return at
// once: nothing comes back from them, and every request behind them, a
// read included, is carried out after them.  A burst of host output thus
// costs no round trip to the window thread per request.
bool queued(int16 fun) {
    switch (fun) {
    case AVIO_WRTCELLSTR:
    case AVIO_WRTNCELL:
    case AVIO_SCROLLRT:
    case AVIO_SCROLLLF:
    case AVIO_SCROLLUP:
    case AVIO_SCROLLDN:
    case AVIO_WRTCHARSTRATT:
    case AVIO_SETCURPOS:
    case AVIO_DREADCELLSTR: return true;
    default: return false;
    }
}

int queue_avio(const avio_cellstr &r) {
    auto rec = std::unique_ptr<avio_cellstr>(new (std::nothrow) avio_cellstr(r));
    if (!rec) return sync_avio(const_cast<avio_cellstr &>(r));
    pmnode n;
    n.kind = UM_AVIO;
    const int bytes = r.fun == AVIO_WRTCELLSTR ? r.len : r.fun == AVIO_WRTCHARSTRATT ? r.len : 0;
    if (bytes > 0 && r.string) {
        n.ownstr.reset(new (std::nothrow) char[static_cast<std::size_t>(bytes)]);
        if (!n.ownstr) return sync_avio(const_cast<avio_cellstr &>(r));
        std::memcpy(n.ownstr.get(), r.string, static_cast<std::size_t>(bytes));
        rec->string = reinterpret_cast<CHAR *>(n.ownstr.get());
    }
    if (r.pcell) {
        // A cell (the fill of a scroll, the cell of WrtNCell) or an attribute.
        rec->cell[0] = r.pcell[0];
        rec->cell[1] = r.fun == AVIO_WRTCHARSTRATT ? 0 : r.pcell[1];
        rec->pcell = rec->cell;
    }
    n.ownrec = std::move(rec);
    post(std::move(n));
    return 0;
}

avio_cellstr record(int16 fun) {
    avio_cellstr r{};
    r.fun = fun;
    return r;
}

int scrollreq(int16 fun, int row, int col, int hite, int wid, int len, const CHAR *pcell) {
    auto r = record(fun);
    r.row = static_cast<int16>(row);
    r.col = static_cast<int16>(col);
    r.hite = static_cast<int16>(hite);
    r.wid = static_cast<int16>(wid);
    r.len = static_cast<int16>(len);
    r.pcell = pcell;
    return do_aviotopm(&r);
}

}  // namespace

CHAR *ulVideoBuffer = ps.data();
const int usVideoLength = 2 * ncells;
bool cursor_displayed = false;
int vieworg_row = 0, vieworg_col = 0;

void PM_setfrontend(frontend *f) {
    PM_console();
    installed = f;
}
frontend &PM_frontend() { return installed ? *installed : termfront(); }

int do_aviotopm(avio_cellstr *rec) {
    if (rec->fun == AVIO_DWRTCHARSTRATT) {
        pmnode n;
        n.kind = UM_AVIO;
        n.ownrec.reset(rec);
        post(std::move(n));
        return 0;
    }
    if (queued(rec->fun) && PM_running() && !onwindowthread()) return queue_avio(*rec);
    return sync_avio(*rec);
}

int AVIOReadCellStr(CHAR *string, int16 *plen, int row, int col) {
    auto r = record(AVIO_READCELLSTR);
    r.string = string;
    r.plen = plen;
    r.row = static_cast<int16>(row);
    r.col = static_cast<int16>(col);
    return do_aviotopm(&r);
}

int AVIOWrtCellStr(const CHAR *string, int len, int row, int col) {
    auto r = record(AVIO_WRTCELLSTR);
    r.string = const_cast<CHAR *>(string);  // only read
    r.len = static_cast<int16>(len);
    r.row = static_cast<int16>(row);
    r.col = static_cast<int16>(col);
    return do_aviotopm(&r);
}

int AVIOWrtNCell(const CHAR *pcell, int len, int row, int col) {
    auto r = record(AVIO_WRTNCELL);
    r.pcell = pcell;
    r.len = static_cast<int16>(len);
    r.row = static_cast<int16>(row);
    r.col = static_cast<int16>(col);
    return do_aviotopm(&r);
}

int AVIOScrollRt(int row, int col, int hite, int wid, int len, const CHAR *pcell) {
    return scrollreq(AVIO_SCROLLRT, row, col, hite, wid, len, pcell);
}
int AVIOScrollLf(int row, int col, int hite, int wid, int len, const CHAR *pcell) {
    return scrollreq(AVIO_SCROLLLF, row, col, hite, wid, len, pcell);
}
int AVIOScrollUp(int row, int col, int hite, int wid, int len, const CHAR *pcell) {
    return scrollreq(AVIO_SCROLLUP, row, col, hite, wid, len, pcell);
}
int AVIOScrollDn(int row, int col, int hite, int wid, int len, const CHAR *pcell) {
    return scrollreq(AVIO_SCROLLDN, row, col, hite, wid, len, pcell);
}

int AVIOWrtCharStrAtt(const char *string, int len, int row, int col, const CHAR *pcell) {
    auto r = record(AVIO_WRTCHARSTRATT);
    r.string = reinterpret_cast<CHAR *>(const_cast<char *>(string));  // only read
    r.len = static_cast<int16>(len);
    r.row = static_cast<int16>(row);
    r.col = static_cast<int16>(col);
    r.pcell = pcell;
    return do_aviotopm(&r);
}

int AVIOdWrtCharStrAtt(char *string, int len, int row, int col, const CHAR *pcell) {
    auto *r = new (std::nothrow) avio_cellstr{};
    if (!r) {
        delete[] string;
        return -1;
    }
    r->fun = AVIO_DWRTCHARSTRATT;
    r->string = reinterpret_cast<CHAR *>(string);
    r->len = static_cast<int16>(len);
    r->row = static_cast<int16>(row);
    r->col = static_cast<int16>(col);
    // The caller's attribute may change before the window thread gets here.
    r->cell[0] = pcell ? pcell[0] : defaultattribute;
    r->pcell = r->cell;
    return do_aviotopm(r);
}

int AVIOdReadCellStr(CHAR *string, int len, int row, int col) {
    auto r = record(AVIO_DREADCELLSTR);
    r.string = string;
    r.len = static_cast<int16>(len);
    r.row = static_cast<int16>(row);
    r.col = static_cast<int16>(col);
    return do_aviotopm(&r);
}

int AVIOSetCurPos(int row, int col) {
    auto r = record(AVIO_SETCURPOS);
    r.row = static_cast<int16>(row);
    r.col = static_cast<int16>(col);
    return do_aviotopm(&r);
}

int AVIOGetCurPos(int16 *row, int16 *col) {
    auto r = record(AVIO_GETCURPOS);
    int rc = do_aviotopm(&r);
    if (rc == 0) *row = r.row, *col = r.col;
    return rc;
}

int AVIOGetCurType(vio_cursorinfo *info) {
    auto r = record(AVIO_GETCURTYPE);
    r.string = reinterpret_cast<CHAR *>(info);
    return do_aviotopm(&r);
}

int AVIOSetCurType(const vio_cursorinfo *info) {
    auto r = record(AVIO_SETCURTYPE);
    r.string = reinterpret_cast<CHAR *>(const_cast<vio_cursorinfo *>(info));  // only read
    return do_aviotopm(&r);
}

int AVIOwrttyc(const char *string, int len) {
    auto r = record(AVIO_WRTTYC);
    r.string = reinterpret_cast<CHAR *>(const_cast<char *>(string));  // only read
    r.len = static_cast<int16>(len);
    return do_aviotopm(&r);
}

void vWrtchar(const char *s, int n) {
    if (n <= 0) return;
    const CHAR *u = reinterpret_cast<const CHAR *>(s);
    int row = currow, col = curcol;
    const int row0 = row, col0 = col;
    int top = row, bottom = row, bells = 0;
    bool scrolled = false;
    ttywalk(u, n, row, col, [&](ttymove m, CHAR c, int r, int cc, int) {
        top = std::min(top, r);
        bottom = std::max(bottom, r);
        switch (m) {
        case ttymove::glyph:
            ps[cellat(r, cc)] = c;
            ps[cellat(r, cc) + 1] = defaultattribute;
            break;
        case ttymove::bell: bells++; break;
        case ttymove::scroll: {
            std::memmove(&ps[0], &ps[cellat(1, 0)],
                         static_cast<std::size_t>(2 * scrwidth * (scrheight - 1)));
            for (int i = 0; i < scrwidth; i++) {
                ps[cellat(scrheight - 1, i)] = ' ';
                ps[cellat(scrheight - 1, i) + 1] = defaultattribute;
            }
            scrolled = true;
            break;
        }
        default: break;
        }
    });
    currow = row;
    curcol = col;
    fe().teletype(
        tty_text{u, n, row0, col0, scrolled ? 0 : top, scrolled ? scrheight - 1 : bottom});
    while (bells-- > 0) fe().beep(3000, 100);  // after the text they came with
}

void PM_console() {
    static constexpr condev dev{AVIOwrttyc, buff_count,     buff_twait, buff_wake, PM_init,
                                killpm,     PM_lendconsole, PM_suspend, PM_resume, bleep};
    coninstall(&dev);
}

int PM_init(const char *title) {
    PM_console();
    auto &s = pm();
    std::unique_lock lk(s.mx);
    if (s.running) return 0;
    if (s.thread) return -1;  // a window thread that would not end still holds the space
    pm().frametitle = title ? title : "";
    for (int i = 0; i < ncells; i++) ps[2 * i + 1] = defaultattribute;
    s.fe = &PM_frontend();
    s.started = 0;
    s.quitting = s.ended = false;
    try {
        s.thread = new std::thread(windowthread, s.fe);
    } catch (...) {
        s.thread = nullptr;
        return -1;
    }
    s.tid = s.thread->get_id();
    s.donecv.wait(lk, [&] { return s.started != 0; });
    if (s.started < 0) {
        lk.unlock();
        s.thread->join();
        delete s.thread;
        s.thread = nullptr;
        return -1;
    }
    cursor_displayed = true;
    return 0;
}

void killpm() {
    auto &s = pm();
    std::unique_lock lk(s.mx);
    if (!s.running || s.quitting) return;
    s.quitting = true;
    pmnode q;
    q.kind = UM_QUIT;
    s.q.push_back(std::move(q));
    s.work.notify_one();
    bool ended = s.donecv.wait_for(lk, std::chrono::milliseconds(5000), [&] { return s.ended; });
    lk.unlock();
    if (ended) {
        s.thread->join();
        delete s.thread;
        s.thread = nullptr;
        s.fe = nullptr;
    }
    // Otherwise the thread keeps its storage (never freed) and PM_init refuses
    // to start another.
}

bool PM_running() {
    std::lock_guard lk(pm().mx);
    return pm().running;
}

void PM_setViotitle(const char *text) {
    pmnode n;
    n.kind = UM_TITLE;
    n.a = text ? text : "";
    post(std::move(n));
}

int PM_getViotitle(char *buf) {
    TitleText_command t{2, nullptr, 0};
    pmnode n;
    n.kind = UM_TITLE;
    n.tt = &t;
    wait_post(std::move(n));
    if (!buf) return t.len;
    t.action = 1;
    t.buffer = buf;
    pmnode g;
    g.kind = UM_TITLE;
    g.tt = &t;
    wait_post(std::move(g));
    return t.len;
}

void pm_msg(const char *title, const char *text) {
    pmnode n;
    n.kind = UM_MSGBOX;
    n.a = title ? title : "";
    n.b = text ? text : "";
    wait_post(std::move(n));
}

void pm_err(const char *text) { pm_msg("Error!!", text); }

CHAR defaultattribute = 0x07;

void bleep() { PM_beep(440, 200); }

void PM_beep(int hz, int ms) {
    pmnode n;
    n.kind = UM_BEEP;
    n.x = hz;
    n.y = ms;
    post(std::move(n));
}

void PM_lendconsole(bool lend) { fe().lend(lend); }

void PM_connectmode(bool on) {
    pmnode n;
    n.kind = UM_CONNECT;
    n.x = on;
    wait_post(std::move(n));
}

bool PM_keyboard() { return fe().keyboard(); }

void PM_refresh() {
    pmnode n;
    n.kind = UM_REFRESH;
    post(std::move(n));
}

bool PM_suspend() {
    bool r = false;
    pmnode n;
    n.kind = UM_SUSPEND;
    n.result = &r;
    wait_post(std::move(n));
    return r;
}

void PM_resume() {
    pmnode n;
    n.kind = UM_RESUME;
    wait_post(std::move(n));
}

int show_cursor(bool yn) {
    vio_cursorinfo ci{};
    if (AVIOGetCurType(&ci) != 0) {
        cursor_displayed = false;
        return 0;
    }
    bool was = ci.attr != CURSOR_HIDDEN;
    ci.attr = yn ? 0 : CURSOR_HIDDEN;
    AVIOSetCurType(&ci);
    cursor_displayed = yn;
    return was;
}

void flash_cursor() {
    if (!cursor_displayed) return;
    flashoff = !flashoff;
    fe().cursor(currow, curcol, !flashoff && curinfo.attr != CURSOR_HIDDEN);
}

void Put_cursor_onscreen() {
    int rows = scrheight, cols = scrwidth;
    fe().visible(&rows, &cols);
    if (rows <= 0 || cols <= 0) rows = scrheight, cols = scrwidth;
    vieworg_row = std::clamp(currow - rows + 1, 0, scrheight - 2);
    vieworg_col = std::clamp(curcol - cols + 1, 0, scrwidth - 2);
}

void CurScrChk() {
    pmnode n;
    n.kind = UM_CURSOR;
    post(std::move(n));
}

}  // namespace plx
