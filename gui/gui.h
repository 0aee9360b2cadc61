// The windowed front end: the main window (the graphics area with the text
// window in front of it, and the menu bar) on a GUI thread of its own.
//
// The window thread of the window layer still owns the presentation space;
// the front end it calls copies the rows that changed and the cursor into
// a shared frame, and the GUI thread takes that frame and paints what
// differs.  Keys, pasted text and the dialogs' requests go the other way,
// through the keyboard buffer, fed by the GUI thread without ever blocking
// it.
#pragma once

#include <atomic>
#include <functional>

#include <QByteArray>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QString>

#include "gui/qtfront.h"

namespace plx {

class textwin;

// Menu item ids.
// clang-format off
enum : int {
    IDM_SET = 10, IDM_TERMINAL = 20, IDM_COMMS = 30, IDM_NETWORK = 40,
    IDM_LOG = 50, IDM_SESSION = 60, IDM_TRANSACTION = 70, IDM_DEBUG = 80, IDM_PACKET = 82,
    IDM_REMOTE = 90, IDM_RDIR = 100, IDM_RCD = 110, IDM_RTYPE = 112,
    IDM_TRANSFER = 120, IDM_SEND = 130, IDM_GET = 140, IDM_TAKE = 150, IDM_TRANSMIT = 160,
    IDM_EDIT = 170, IDM_COPY = 180, IDM_APPEND = 190, IDM_COPYPASTE = 200, IDM_PASTE = 210,
    IDM_VIEWCLIP = 220, IDM_PRINT = 230, IDM_META = 240,
};
// clang-format on

// The graphics area: the client of the main window, behind the text window.
class graphwin : public QMdiArea {
  public:
    explicit graphwin(QWidget *parent = nullptr);
    QMdiSubWindow *textframe = nullptr;

  protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;      // graphic input: a report
    void mousePressEvent(QMouseEvent *e) override;  // graphic input: a report
};

class mainwin : public QMainWindow {
  public:
    explicit mainwin(const QString &title);
    textwin *text;
    graphwin *graph;
    QMdiSubWindow *textframe;
    QMenu *editmenu = nullptr;

    void menu_routine(int id);
    void init_menu(int id);
    QAction *action(int id) const;
    // Asks what the item's command needs (a local file, a remote name):
    // false when the user cancelled.  Dialogs; a test puts its answers here.
    std::function<bool(int id, QString *answer)> ask;

  protected:
    void closeEvent(QCloseEvent *e) override;

  private:
    void buildmenus();
};

// The keyboard buffer fed from the GUI thread: an event, and how long the
// next one waits after it.  A full buffer holds the feed (the GUI thread
// goes on) for as long as a producer would wait; then "Keyboard buffer not
// being emptied!" and the event is dropped.
void gui_feed(int ev, int pausems = 0);
void gui_paste(const QString &text);  // as typed: LF alone becomes CR, 75 ms after each CR
int gui_feedwaiting();                // events not yet in the buffer

// Copy (mode 1) or append (2) the marked text to the clipboard; any mode
// ends the marking.
void do_copy(textwin *t, int mode);
void do_paste();

// The command an item of the Remote or Transfer menu gives, as a user
// would type it at the prompt, with the answer to its question written so
// that the command reads it back as it is; empty for other items.
QByteArray menucommand(int id, const QString &answer);
// Types cmd at the prompt, the line typed so far given up, when the command
// loop waits for a command; otherwise a box over the window says why not.
// Whether it typed.
bool gui_command(QWidget *over, const QByteArray &cmd);

// Connect mode runs (the front end was told so).
extern std::atomic<bool> gui_connected;

// A box over the main window, OK and the exclamation icon; returns at once.
void gui_message(QWidget *over, const QString &title, const QString &text);

}  // namespace plx
