// The menu bar and what its items do.
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenuBar>

#include "gui/dialogs.h"
#include "gui/graph.h"
#include "gui/gui.h"
#include "gui/hooks.h"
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

// Items that give a command, and what each asks first.
enum asks { ASK_NOTHING, ASK_REMOTE, ASK_LOCALFILE };
struct cmditem {
    int id;
    const char *command;
    asks ask;
    const char *title, *question;
};
constexpr cmditem cmditems[] = {
    {IDM_NETWORK,  "set line",         ASK_REMOTE,    "Network",
     "Host (telnet://HOST[:PORT] or tcp://HOST:PORT):"},
    {IDM_RDIR,     "remote directory", ASK_NOTHING,   "Remote directory", ""},
    {IDM_RCD,      "remote cwd",       ASK_REMOTE,    "Remote change directory",
     "Remote directory name:"},
    {IDM_RTYPE,    "remote type",      ASK_REMOTE,    "Remote type", "Remote file name:"},
    {IDM_SEND,     "send",             ASK_LOCALFILE, "File to send", ""},
    {IDM_GET,      "get",              ASK_REMOTE,    "Get", "Name of remote file(s):"},
    {IDM_TAKE,     "take",             ASK_LOCALFILE, "Command file to take", ""},
    {IDM_TRANSMIT, "transmit",         ASK_LOCALFILE, "File to transmit", ""},
};
// clang-format on

const cmditem *findcmd(int id) {
    for (const cmditem &c : cmditems)
        if (c.id == id) return &c;
    return nullptr;
}

// A name as typed text that reads back as the name itself: the word reader
// would act on a '?', a control or a comment character, and keeps only
// seven bits of a key, so those and every byte of a character beyond ASCII
// become backslash codes; a backslash is doubled, and in a file name a blank
// is quoted to stay in the word.
QByteArray typedname(const QString &s, bool file) {
    QByteArray out;
    for (const char ch : s.toUtf8()) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\\')
            out += "\\\\";
        else if (b == ' ' && file)
            out += "\\ ";
        else if (b < 32 || b >= 127 || b == '?' || b == ';' || b == '#')
            out += "\\{" + QByteArray::number(b) + "}";
        else
            out += ch;
    }
    return out;
}

// The dialogs that ask what an item's command needs.
bool askuser(QWidget *over, int id, QString *answer) {
    const cmditem *c = findcmd(id);
    if (!c) return false;
    answer->clear();
    switch (c->ask) {
    case ASK_NOTHING: return true;
    case ASK_REMOTE: {
        bool ok = false;
        *answer = QInputDialog::getText(over, c->title, c->question, QLineEdit::Normal, "", &ok);
        return ok;
    }
    case ASK_LOCALFILE: {
        const guihooks *h = gui_hooks();
        const QString dir = h ? QString::fromStdString(h->cwd()) : QString();
        *answer = QFileDialog::getOpenFileName(over, c->title, dir);
        return !answer->isEmpty();
    }
    }
    return false;
}

bool atprompt() {
    const guihooks *h = gui_hooks();
    return h && h->atprompt && h->atprompt();
}

void notatprompt(QWidget *over) {
    gui_message(over, "Not at the prompt",
                "Pellux is not waiting for a command (connect mode, a transfer, a command file "
                "or a question of a command's own): nothing was given.");
}

}  // namespace

QByteArray menucommand(int id, const QString &answer) {
    const cmditem *c = findcmd(id);
    if (!c) return {};
    QByteArray cmd = c->command;
    if (!answer.isEmpty()) cmd += ' ' + typedname(answer, c->ask == ASK_LOCALFILE);
    return cmd;
}

bool gui_command(QWidget *over, const QByteArray &cmd) {
    if (!atprompt()) {
        notatprompt(over);
        return false;
    }
    gui_paste(QString::fromLatin1("\x15" + cmd + "\r"));  // Ctrl-U: the typed line goes
    return true;
}

void mainwin::buildmenus() {
    ask = [this](int id, QString *answer) { return askuser(this, id, answer); };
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
    if (findcmd(id)) {
        // Asked only where the answer can be used, and looked at again after.
        if (!atprompt()) {
            notatprompt(this);
            return;
        }
        QString answer;
        if (ask(id, &answer)) gui_command(this, menucommand(id, answer));
        return;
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
