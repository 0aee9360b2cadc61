// Window thread, request protocol and the text window's presentation space.
#include "window/window.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "system/console.h"
#include "window/frontend.h"
#include "window/keyboard.h"

namespace plx {

namespace {

constexpr int ncells = scrwidth * scrheight;

// Even offsets hold the character and odd offsets the attribute. Being constexpr, it lets the
// space be filled before any code runs, so it can't read the changeable defaultattribute here;
// PM_init rewrites the attribute bytes later.
constexpr std::array<CHAR, 2 * ncells> blankspace() {
    std::array<CHAR, 2 * ncells> a{};
    for (int i = 0; i < ncells; i++) a[2 * i] = ' ', a[2 * i + 1] = 0x07;
    return a;
}
std::array<CHAR, 2 *ncells> ps = blankspace();

// The cursor belongs to the same side as ps: both change while a request is being performed, so
// other threads ask for it with AVIOGetCurPos.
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

// Queued writes travel in batches: one queue node, and one wake-up of the
// window thread, for the many requests a burst of host output makes.  The
// bytes a write carries are copied into the batch's own store.
constexpr int UM_BATCH = 0x1200;  // this file's own message: a vbatch
struct vbatch {
    struct rec {
        avio_cellstr r;
        std::uint32_t off;  // of the bytes in data; nocopy: r.string as given
    };
    static constexpr std::uint32_t nocopy = 0xFFFFFFFF;
    std::vector<rec> recs;
    std::vector<CHAR> data;
    void clear() {
        recs.clear();
        data.clear();
    }
};
constexpr std::size_t batchmax = 512;    // requests in one batch
constexpr std::size_t queuedmax = 8192;  // queued requests before a producer waits
constexpr auto batchgap = std::chrono::microseconds(500);  // an open batch waits this long

struct pmnode {
    int kind = 0;
    std::unique_ptr<vbatch> batch;
    avio_cellstr *rec = nullptr;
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
    std::unique_ptr<vbatch> open;                // the batch being filled, not yet queued
    std::size_t inbatches = 0;                   // requests in the open and queued batches
    std::vector<std::unique_ptr<vbatch>> spare;  // batches done, kept for reuse
    std::timed_mutex slot;                       // one outstanding synchronous video request
    std::mutex directmx;                         // requests carried out without a window thread
    std::thread *thread = nullptr;
    std::thread::id tid;
    frontend *fe = nullptr;            // the running front end
    int started = 0;                   // 1 running, -1 start failed
    std::atomic<bool> running{false};  // written with mx held; read without it to pick the path
    bool quitting = false, ended = false;
    bool idle = false;  // the window thread waits for work (not for a batch to fill)
    std::string viotitle = "Pellux Command Mode";  // on the window thread
    std::string frametitle;
};
pmstate &pm() {
    static pmstate *s = new pmstate;
    return *s;
}

// Queues the open batch, if it holds anything; with s.mx held.  Done before
// any other node is queued, so that everything stays in posting order.
void flushopen(pmstate &s) {
    if (!s.open || s.open->recs.empty()) return;
    pmnode n;
    n.kind = UM_BATCH;
    n.batch = std::move(s.open);
    s.q.push_back(std::move(n));
    s.work.notify_one();
}

// While a window thread runs this is the front end it was started with, even if PM_setfrontend has
// installed another since.
frontend &fe() { return pm().fe ? *pm().fe : PM_frontend(); }
bool onwindowthread() { return pm().thread && std::this_thread::get_id() == pm().tid; }

bool validpos(int row, int col) {
    return row >= 0 && row < scrheight && col >= 0 && col < scrwidth;
}
// Byte offset of a cell, two bytes per cell. With 80 columns, row 2 column 5 is cell 165 and
// offset 330.
int cellat(int row, int col) { return 2 * (row * scrwidth + col); }

// Writes n cells from a linear position, clipped at the end of the space;
// cell(i) gives the i-th cell.  Tells the front end which rows changed.
template <class F> void putcells(int row, int col, int n, F &&cell) {
    if (!validpos(row, col) || n <= 0) return;
    int start = row * scrwidth + col;
    // A run goes on into the following rows; it is cut at the end of the space, not at the end of
    // the row.
    n = std::min(n, ncells - start);
    for (int i = 0; i < n; i++) {
        auto c = cell(i);
        ps[2 * (start + i)] = c[0];
        ps[2 * (start + i) + 1] = c[1];
    }
    // The last row is that of the last cell written. With 80 columns, 20 cells from row 1 column
    // 70 cover cells 150 to 169, so rows 1 to 2 are reported.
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
    const int width = right - left + 1;
    const auto rowbytes = static_cast<std::size_t>(2 * width);
    auto blank = [&](int row, int from, int count) {
        CHAR *p = &ps[cellat(row, from)];
        for (int i = 0; i < count; i++) p[2 * i] = fill[0], p[2 * i + 1] = fill[1];
    };
    switch (fun) {
    case AVIO_SCROLLUP:
        for (int row = top; row + n <= bottom; row++)
            std::memcpy(&ps[cellat(row, left)], &ps[cellat(row + n, left)], rowbytes);
        for (int row = std::max(top, bottom - n + 1); row <= bottom; row++) blank(row, left, width);
        break;
    case AVIO_SCROLLDN:
        for (int row = bottom; row - n >= top; row--)
            std::memcpy(&ps[cellat(row, left)], &ps[cellat(row - n, left)], rowbytes);
        for (int row = top; row <= std::min(bottom, top + n - 1); row++) blank(row, left, width);
        break;
    case AVIO_SCROLLLF:
    case AVIO_SCROLLRT:
        for (int row = top; row <= bottom; row++) {
            const auto moved = static_cast<std::size_t>(2 * (width - n));
            if (fun == AVIO_SCROLLLF) {
                std::memmove(&ps[cellat(row, left)], &ps[cellat(row, left + n)], moved);
                blank(row, right - n + 1, n);
            } else {
                std::memmove(&ps[cellat(row, left + n)], &ps[cellat(row, left)], moved);
                blank(row, left, n);
            }
        }
        break;
    default: return;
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
        if (validpos(r.row, r.col) && r.len > 0) {
            const int start = r.row * scrwidth + r.col;
            const int n = std::min<int>(r.len, ncells - start);
            CHAR *p = &ps[2 * start];
            for (int i = 0; i < n; i++) p[2 * i] = r.string[i], p[2 * i + 1] = attr;
            fe().rows(r.row, (start + n - 1) / scrwidth);
        }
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

// Answers the two queries; setting the title goes through the node's own text in perform.
void perform_title(TitleText_command &t) {
    switch (t.action) {
    case 1: {
        // len comes in as the buffer size with the terminator and goes out as the text length
        // without it. For the 19-character starting title, len 8 copies 7 characters and returns
        // 7. The terminator is written even for len 0, so the buffer needs at least one byte.
        int n = std::max(0, std::min<int>(t.len - 1, static_cast<int>(pm().viotitle.size())));
        std::memcpy(t.buffer, pm().viotitle.data(), static_cast<std::size_t>(n));
        t.buffer[n] = '\0';
        t.len = static_cast<int16>(n);
        break;
    }
    case 2:
        // Counts the terminator, so the starting title gives 20. The limit keeps a very long title
        // from wrapping in an int16.
        t.len = static_cast<int16>(std::min<std::size_t>(pm().viotitle.size() + 1, 0x7FFF));
        break;
    default: break;
    }
}

void perform(pmnode &n) {
    switch (n.kind) {
    case UM_AVIO: perform_avio(*n.rec); break;
    case UM_BATCH:
        for (auto &b : n.batch->recs) {
            if (b.off != vbatch::nocopy) b.r.string = &n.batch->data[b.off];
            if (b.r.pcell) b.r.pcell = b.r.cell;
            perform_avio(b.r);
        }
        break;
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
    return kind == UM_AVIO || kind == UM_BATCH || kind == UM_CURSOR || kind == UM_CONNECT ||
           kind == UM_REFRESH || kind == UM_TITLE;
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
    flushopen(s);
    s.q.push_back(std::move(n));
    s.work.notify_one();
    // Once posted, the record belongs to the window thread until it is done:
    // the wait has no limit so it never works on released storage.
    if (done) s.donecv.wait(lk, [&] { return *done; });
}

void wait_post(pmnode n) {
    // The flag may live on this stack since post returns only after the request is done. When post
    // carries the request out itself, the flag stays false and nobody looks at it.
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
        auto ready = [&] { return !s.q.empty() || (s.open && !s.open->recs.empty()); };
        bool any = true;
        s.idle = true;
        if (dirty)
            any = s.work.wait_until(lk, std::min(last + framegap, first + framemax), ready);
        else if (blink > 0)
            any = s.work.wait_for(lk, std::chrono::milliseconds(blink), ready);
        else
            s.work.wait(lk, ready);
        s.idle = false;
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
        if (s.q.empty()) {
            // Only the open batch: let the writer fill it a little longer, so
            // that a burst costs few batches and few wake-ups.
            s.work.wait_for(lk, batchgap, [&] { return !s.q.empty(); });
            if (s.q.empty()) flushopen(s);
            if (s.q.empty()) continue;
        }
        pmnode n = std::move(s.q.front());
        s.q.pop_front();
        if (s.q.size() == queuemax / 2 - 1) s.roomcv.notify_all();
        if (n.batch) {
            const std::size_t was = s.inbatches;
            s.inbatches -= n.batch->recs.size();
            if (was >= queuedmax / 2 && s.inbatches < queuedmax / 2) s.roomcv.notify_all();
        }
        lk.unlock();
        if (n.kind == UM_QUIT) break;
        perform(n);
        if (n.batch) {
            n.batch->clear();
            lk.lock();
            if (s.spare.size() < 8) s.spare.push_back(std::move(n.batch));
            lk.unlock();
        }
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
    flushopen(s);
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

// Carries a record out and returns when its answers are in place. The result is 0 even if the
// position was outside the space; -1 means that the request was not made.
int sync_avio(avio_cellstr &r) {
    auto &s = pm();
    // Comes before the slot: a requester may hold the slot while waiting for this very thread, and
    // taking it here would stall both.
    if (onwindowthread()) {
        perform_avio(r);
        return 0;
    }
    // The limit applies to getting the slot, not to the request itself. It is held until wait_post
    // returns, so synchronous records go through one at a time.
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
    // Teletype output and setting the cursor type are not listed, so they wait like the queries
    // do, and their callers' storage can be used without a copy.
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

// Appends a write to the batch at the end of the queue (a new one when the
// window thread has taken that one already).  Called with s.mx held and the
// window thread running; the bytes of r are copied, and a deferred write's
// string is released here.  False when the window thread ended meanwhile
// (nothing was queued).
bool queue_avio(pmstate &s, std::unique_lock<std::mutex> &lk, const avio_cellstr &r) {
    if (s.inbatches >= queuedmax) {
        flushopen(s);
        s.roomcv.wait(lk, [&] { return s.inbatches < queuedmax / 2 || !s.running; });
    }
    if (!s.running) return false;
    if (!s.open) {
        if (!s.spare.empty()) {
            s.open = std::move(s.spare.back());
            s.spare.pop_back();
        } else {
            s.open = std::make_unique<vbatch>();
        }
    }
    vbatch *b = s.open.get();
    // A cursor that moves again before it was drawn: only the last place counts.
    if (r.fun == AVIO_SETCURPOS && !b->recs.empty() && b->recs.back().r.fun == AVIO_SETCURPOS) {
        b->recs.back().r.row = r.row;
        b->recs.back().r.col = r.col;
        return true;
    }
    // The window thread takes it in a moment; one that is busy comes back for it.
    if (b->recs.empty() && s.idle) s.work.notify_one();
    vbatch::rec q{r, vbatch::nocopy};
    const int bytes =
        r.fun == AVIO_WRTCELLSTR || r.fun == AVIO_WRTCHARSTRATT || r.fun == AVIO_DWRTCHARSTRATT
            ? r.len
            : 0;
    if (bytes > 0 && r.string) {
        q.off = static_cast<std::uint32_t>(b->data.size());
        b->data.insert(b->data.end(), r.string, r.string + bytes);
    }
    if (r.pcell) {
        // A cell (the fill of a scroll, the cell of WrtNCell) or an attribute.
        const bool attr = r.fun == AVIO_WRTCHARSTRATT || r.fun == AVIO_DWRTCHARSTRATT;
        q.r.cell[0] = r.pcell[0];
        q.r.cell[1] = attr ? 0 : r.pcell[1];
        q.r.pcell = q.r.cell;
    }
    if (r.fun == AVIO_DWRTCHARSTRATT) {
        q.r.fun = AVIO_WRTCHARSTRATT;  // the copy is the batch's
        delete[] reinterpret_cast<char *>(r.string);
    }
    b->recs.push_back(q);
    s.inbatches++;
    if (b->recs.size() >= batchmax) flushopen(s);
    return true;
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

// Direct view of the space for the rest of the program. Writing through it skips the queue, and
// the front end is not told which rows changed.
CHAR *ulVideoBuffer = ps.data();
const int usVideoLength = 2 * ncells;
bool cursor_displayed = false;
int vieworg_row = 0, vieworg_col = 0;

// A running window thread keeps its front end; the new one is used from the next successful start,
// or at once by requests made when no front end is in use.
void PM_setfrontend(frontend *f) {
    PM_console();
    installed = f;
}
frontend &PM_frontend() { return installed ? *installed : termfront(); }

int do_aviotopm(avio_cellstr *rec) {
    auto &s = pm();
    const bool deferred = rec->fun == AVIO_DWRTCHARSTRATT;
    if (onwindowthread()) {
        perform_avio(*rec);
        if (deferred) delete rec;
        return 0;
    }
    if (s.running && (deferred || queued(rec->fun))) {
        std::unique_lock lk(s.mx);
        if (queue_avio(s, lk, *rec)) {
            if (deferred) delete rec;
            return 0;
        }
    }
    if (!s.running) {
        // No window thread: carried out here, one caller at a time.
        std::lock_guard dl(s.directmx);
        perform_avio(*rec);
        if (deferred) delete rec;
        fe().frame();  // no window thread to gather a burst
        return 0;
    }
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

// Takes over string in every case, also when it fails, so the caller must not free it or use it
// again. It has to come from new char[].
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
    // On failure the caller's variables keep their old values.
    if (rc == 0) *row = r.row, *col = r.col;
    return rc;
}

int AVIOGetCurType(vio_cursorinfo *info) {
    auto r = record(AVIO_GETCURTYPE);
    // string serves as a plain pointer here: a whole vio_cursorinfo is copied through it.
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

// Writes text at the cursor as a teletype would. It changes the space and cursor directly, without
// queue or lock, so other threads should come through AVIOwrttyc.
void vWrtchar(const char *s, int n) {
    if (n <= 0) return;
    const CHAR *u = reinterpret_cast<const CHAR *>(s);
    int row = currow, col = curcol;
    // The front end gets the raw text along with the place where it began, so the start is kept
    // while the walk moves row and col.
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
            // Source and target overlap, hence memmove. With 80 by 25 cells it moves 3840 of the
            // 4000 bytes, and the loop below blanks the last row.
            std::memmove(&ps[0], &ps[cellat(1, 0)],
                         static_cast<std::size_t>(2 * scrwidth * (scrheight - 1)));
            for (int i = 0; i < scrwidth; i++) {
                ps[cellat(scrheight - 1, i)] = ' ';
                ps[cellat(scrheight - 1, i) + 1] = defaultattribute;
            }
            // A scroll moves every row, so the range collected in top and bottom is replaced by
            // the whole screen when reporting.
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
    // Static, so that the address given to coninstall stays valid after this returns.
    static constexpr condev dev{AVIOwrttyc, buff_count,     buff_twait, buff_wake, PM_init,
                                killpm,     PM_lendconsole, PM_suspend, PM_resume, bleep};
    coninstall(&dev);
}

// Starts the window thread and waits until its front end is up. Returns 0 on success and also when
// it already runs, in which case the new title is ignored; -1 when it can't start.
int PM_init(const char *title) {
    PM_console();
    auto &s = pm();
    std::unique_lock lk(s.mx);
    if (s.running) return 0;
    if (s.thread) return -1;  // a window thread that would not end still holds the space
    pm().frametitle = title ? title : "";
    // Only attributes are reset; characters written before the start stay in the space.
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
    // mx is still held here, and the new thread needs it to report its start, so tid is set before
    // the first queued request is served.
    s.tid = s.thread->get_id();
    s.donecv.wait(lk, [&] { return s.started != 0; });
    // After a failed start the thread returns at once, so the join is short. Clearing the pointer
    // lets a later call try again.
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
    flushopen(s);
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

// Only a snapshot: the thread may start or end right after the lock is released.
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

// With a null buffer, returns the size needed including the terminator; otherwise copies the title
// and returns its length without it. For a 19-character title that is 20 and 19.
int PM_getViotitle(char *buf) {
    TitleText_command t{2, nullptr, 0};
    pmnode n;
    n.kind = UM_TITLE;
    n.tt = &t;
    wait_post(std::move(n));
    if (!buf) return t.len;
    // The length just obtained serves as the buffer size. Should the title grow between the two
    // requests, the copy is cut to the earlier length.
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

// Calls the front end on the caller's own thread, past the queue, so it isn't ordered with
// requests still waiting there.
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
    // Performing it does nothing, but drawn() counts it, so a frame follows.
    post(std::move(n));
}

bool PM_suspend() {
    bool r = false;
    pmnode n;
    // The answer is written into a local variable, which is why this has to wait.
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

// Shows or hides the cursor and returns whether it was visible before. Reading the type first
// keeps the cursor's other fields unchanged when it is set again.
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

// Called by the window loop when a blink interval passes without requests. A cursor of type
// CURSOR_HIDDEN stays hidden in both phases.
void flash_cursor() {
    if (!cursor_displayed) return;
    flashoff = !flashoff;
    fe().cursor(currow, curcol, !flashoff && curinfo.attr != CURSOR_HIDDEN);
}

void Put_cursor_onscreen() {
    int rows = scrheight, cols = scrwidth;
    fe().visible(&rows, &cols);
    if (rows <= 0 || cols <= 0) rows = scrheight, cols = scrwidth;
    // Moves the origin just far enough to put the cursor on the last visible row. With 20 rows
    // visible, cursor row 22 gives origin 3, so rows 3 to 22 show; row 10 gives -9, which becomes
    // 0. Columns work the same way.
    vieworg_row = std::clamp(currow - rows + 1, 0, scrheight - 2);
    vieworg_col = std::clamp(curcol - cols + 1, 0, scrwidth - 2);
}

// Goes through the queue so that the origin is worked out after the cursor moves requested before
// it.
void CurScrChk() {
    pmnode n;
    n.kind = UM_CURSOR;
    post(std::move(n));
}

}  // namespace plx
