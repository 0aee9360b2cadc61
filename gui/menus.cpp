// The menu bar and what its items do.
#include <QApplication>
#include <QClipboard>
#include <QMenuBar>

#include "gui/dialogs.h"
#include "gui/graph.h"
#include "gui/gui.h"
#include "gui/textwin.h"
#include "window/window.h"

namespace plx {

namespace {

struct menuitem {
    int id;
    const char *text;
};
struct menu {
    int id;
    const char *title;
    std::initializer_list<menuitem> items;
};
// No mnemonics: Alt with a letter is a key for the program.
// clang-format off
const menu menubar[] = {
    {IDM_SET, "Set", {{IDM_TERMINAL, "Terminal..."}, {IDM_COMMS, "Communications..."},
                      {IDM_NETWORK, "Network..."}}},
    {IDM_LOG, "Log", {{IDM_SESSION, "Session..."}, {IDM_TRANSACTION, "Transaction..."},
                      {IDM_DEBUG, "Debug..."}, {IDM_PACKET, "Packet..."}}},
    {IDM_REMOTE, "Remote", {{IDM_RDIR, "Dir"}, {IDM_RCD, "Change dir..."}, {IDM_RTYPE, "Type..."}}},
    {IDM_TRANSFER, "Transfer", {{IDM_SEND, "Send..."}, {IDM_GET, "Get..."}, {IDM_TAKE, "Take..."},
                                {IDM_TRANSMIT, "Transmit..."}}},
    {IDM_EDIT, "Edit", {{IDM_COPY, "Copy"}, {IDM_APPEND, "Append"}, {IDM_COPYPASTE, "Copy and paste"},
                        {IDM_PASTE, "Paste"}, {IDM_VIEWCLIP, "View Clipboard"},
                        {IDM_PRINT, "Print graphics"}, {IDM_META, "Meta graphics"}}},
};

// Items not built here, and the box each shows.
struct soon {
    int id;
    const char *text;
};
constexpr soon comingsoon[] = {
    {IDM_NETWORK, "Not implimented yet"}, {IDM_RDIR, "Do a remote dir"}, {IDM_RCD, "Do a remote cd"},
    {IDM_SEND, "Send file(s)"},           {IDM_GET, "Get file(s)"},
};
// clang-format on

}  // namespace

void mainwin::buildmenus() {
    for (const menu &m : menubar) {
        QMenu *q = menuBar()->addMenu(m.title);
        q->setProperty("pxid", m.id);
        for (const menuitem &i : m.items) {
            QAction *a = q->addAction(i.text);
            a->setProperty("pxid", i.id);
            connect(a, &QAction::triggered, this, [this, id = i.id] { menu_routine(id); });
        }
        connect(q, &QMenu::aboutToShow, this, [this, id = m.id] { init_menu(id); });
        if (m.id == IDM_EDIT) editmenu = q;
    }
}

QAction *mainwin::action(int id) const {
    for (QAction *m : menuBar()->actions())
        if (m->menu())
            for (QAction *a : m->menu()->actions())
                if (a->property("pxid").toInt() == id) return a;
    return nullptr;
}

void mainwin::init_menu(int id) {
    if (id != IDM_EDIT) return;
    const bool marked = text->marking() == 2;
    action(IDM_COPY)->setEnabled(marked);
    action(IDM_APPEND)->setEnabled(marked);
    action(IDM_COPYPASTE)->setEnabled(marked);
    action(IDM_PASTE)->setEnabled(!QApplication::clipboard()->text().isEmpty());
}

void mainwin::menu_routine(int id) {
    for (const soon &s : comingsoon) {
        if (s.id == id) {
            gui_message(this, "Coming soon....", s.text);
            return;
        }
    }
    switch (id) {
    case IDM_TERMINAL: {
        termdlg d(this);
        d.init();
        d.exec();
        break;
    }
    case IDM_COMMS: {
        comsdlg d(this);
        d.init();
        d.exec();
        break;
    }
    case IDM_SESSION:
    case IDM_TRANSACTION:
    case IDM_DEBUG:
    case IDM_PACKET: {
        logdlg d(id == IDM_SESSION ? 0 : id == IDM_TRANSACTION ? 1 : id == IDM_DEBUG ? 2 : 3, this);
        d.init();
        d.exec();
        break;
    }
    case IDM_COPY: do_copy(text, 1); break;
    case IDM_APPEND: do_copy(text, 2); break;
    case IDM_COPYPASTE:
        do_copy(text, 1);
        do_paste();
        break;
    case IDM_PASTE: do_paste(); break;
    case IDM_PRINT: do_print(); break;  // a failure is silent, as a print job's is
    case IDM_META: do_meta(); break;
    case IDM_VIEWCLIP: {
        const QString s = QApplication::clipboard()->text();
        gui_message(this, "Clipboard", s.isEmpty() ? QString("The clipboard holds no text.") : s);
        break;
    }
    default: gui_message(this, "Error!!", "Bad menu message"); break;
    }
}

}  // namespace plx
