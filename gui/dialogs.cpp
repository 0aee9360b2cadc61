// The dialogs.
#include "gui/dialogs.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/gui.h"
#include "gui/hooks.h"

namespace plx {

namespace {

const guihooks *hooks = nullptr;

// A group box of radio buttons, one of which is checked at most.
QGroupBox *radios(const char *title, std::initializer_list<QRadioButton **> buttons,
                  std::initializer_list<const char *> texts, bool exclusive = true) {
    auto *g = new QGroupBox(title);
    auto *l = new QVBoxLayout(g);
    auto *grp = exclusive ? new QButtonGroup(g) : nullptr;
    auto t = texts.begin();
    for (QRadioButton **b : buttons) {
        *b = new QRadioButton(*t++);
        if (grp)
            grp->addButton(*b);
        else
            (*b)->setAutoExclusive(false);
        l->addWidget(*b);
    }
    return g;
}

QHBoxLayout *buttonrow(QPushButton **a, const char *atext, QPushButton **cancel) {
    auto *l = new QHBoxLayout;
    *a = new QPushButton(atext);
    *cancel = new QPushButton("Cancel");
    (*a)->setDefault(true);
    l->addStretch();
    l->addWidget(*a);
    l->addWidget(*cancel);
    return l;
}

// The refresh event: connect mode redraws its status line.
void refresh() {
    if (gui_connected) gui_feed(0);
}

}  // namespace

void gui_sethooks(const guihooks *h) { hooks = h; }
const guihooks *gui_hooks() { return hooks; }

// --- Terminal ---

termdlg::termdlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle("Terminal Emulation");
    auto *l = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(radios("Emulation:", {&vt100, &tek4014}, {"VT100", "Tektronix 4014"}));
    row->addWidget(radios("Byte size:", {&bits7, &bits8}, {"7bit", "8bit"}));
    row->addWidget(radios("Tektronix plot file format:", {&hpgl, &tekfile, &wp50},
                          {"HPGL", "Tektronix", "WordPerfect 5.0"}));
    l->addLayout(row);
    l->addLayout(buttonrow(&exitb, "Exit", &cancelb));
    connect(exitb, &QPushButton::clicked, this, [this] {
        if (exitstep()) accept();
    });
    connect(cancelb, &QPushButton::clicked, this, &QDialog::reject);
}

void termdlg::init() {
    guiterm t;
    if (hooks) hooks->getterm(&t);
    (t.tek ? tek4014 : vt100)->setChecked(true);
    (t.bits8 ? bits8 : bits7)->setChecked(true);
    if (t.format == 1) hpgl->setChecked(true);
    if (t.format == 2) wp50->setChecked(true);
    if (t.format == 3) tekfile->setChecked(true);
}

bool termdlg::exitstep() {
    guiterm t;
    t.format = tekfile->isChecked() ? 3 : wp50->isChecked() ? 2 : 1;
    t.tek = tek4014->isChecked();
    t.bits8 = bits8->isChecked();
    if (hooks && !hooks->setterm(t)) {
        gui_message(this, "Error!!", "The terminal is busy (its help or rollback is shown)");
        return false;
    }
    refresh();
    return true;
}

// --- Communications ---

comsdlg::comsdlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle("Communications");
    auto *l = new QVBoxLayout(this);
    auto *top = new QFormLayout;
    port = new QComboBox;
    port->setEditable(true);
    port->setMinimumContentsLength(40);
    baud = new QComboBox;
    baud->setEditable(true);
    top->addRow("Port:", port);
    top->addRow("Baud rate:", baud);
    l->addLayout(top);
    auto *row = new QHBoxLayout;
    row->addWidget(radios("Handshake:", {&odsr, &idsr, &octs}, {"odsr", "idsr", "octs"}, false));
    row->addWidget(radios("Parity:", {&even, &odd, &mark, &space, &nopar},
                          {"Even", "Odd", "Mark", "Space", "None"}));
    row->addWidget(radios("Flow control:", {&noflow, &xonxoff}, {"None", "Xon/Xoff"}));
    l->addLayout(row);
    l->addLayout(buttonrow(&exitb, "Exit", &cancelb));
    connect(exitb, &QPushButton::clicked, this, [this] {
        if (exitstep()) accept();
    });
    connect(cancelb, &QPushButton::clicked, this, &QDialog::reject);
}

void comsdlg::init() {
    guicoms c;
    if (!hooks) return;
    hooks->getcoms(&c);
    port->clear();
    for (const auto &p : hooks->ports()) {
        QString shown = QString::fromStdString(p.name);
        if (!p.target.empty()) shown += "  (" + QString::fromStdString(p.target) + ")";
        port->addItem(shown, QString::fromStdString(p.name));
    }
    const int at = port->findData(QString::fromStdString(c.port));
    if (at >= 0)
        port->setCurrentIndex(at);
    else
        port->setEditText(QString::fromStdString(c.port));
    baud->clear();
    for (long s : hooks->speeds()) baud->addItem(QString::number(s));
    baud->setEditText(c.speed < 0 ? QString() : QString::number(c.speed));
    switch (c.parity) {
    case 'e': even->setChecked(true); break;
    case 'o': odd->setChecked(true); break;
    case 'm': mark->setChecked(true); break;
    case 's': space->setChecked(true); break;
    default: nopar->setChecked(true);
    }
    (c.flow > 0 ? xonxoff : noflow)->setChecked(true);
    odsr->setChecked(c.odsr > 0);
    idsr->setChecked(c.idsr > 0);
    octs->setChecked(c.octs > 0);
}

bool comsdlg::exitstep() {
    guicoms c;
    // An item of the list stands for its name; anything typed is the name.
    const int at = port->findText(port->currentText());
    c.port =
        (at >= 0 ? port->itemData(at).toString() : port->currentText().trimmed()).toStdString();
    if (c.port.empty()) c.port = "ERR";
    bool ok = false;
    const long s = baud->currentText().trimmed().toLong(&ok);
    c.speed = ok ? s : 0;
    c.parity = even->isChecked()    ? 'e'
               : odd->isChecked()   ? 'o'
               : mark->isChecked()  ? 'm'
               : space->isChecked() ? 's'
                                    : 0;
    c.flow = noflow->isChecked() ? 0 : 1;
    c.odsr = odsr->isChecked();
    c.idsr = idsr->isChecked();
    c.octs = octs->isChecked();
    if (!hooks || !hooks->setcoms(c)) {
        gui_message(this, "Error!!", "Failed to open port");
        return false;
    }
    refresh();
    return true;
}

// --- Logs ---

// clang-format off
constexpr const char *logtitles[] = {"Session Log", "Transaction Log", "Debugging Log", "Packet Log"};
constexpr const char *logexts[] = {".ses", ".trn", ".dbg", ".pkt"};
// clang-format on
const char *logtitle(int type) { return logtitles[type & 3]; }
const char *logext(int type) { return logexts[type & 3]; }

logdlg::logdlg(int t, QWidget *parent) : QDialog(parent), type(t) {
    setWindowTitle(logtitle(type));
    auto *l = new QVBoxLayout(this);
    heading = new QLabel;
    l->addWidget(heading);
    auto *f = new QFormLayout;
    dir = new QLineEdit;
    dir->setMinimumWidth(320);
    name = new QLineEdit;
    f->addRow("Log file directory:", dir);
    f->addRow("Log filename:", name);
    l->addLayout(f);
    l->addWidget(new QLabel("Type log file name without extension."));
    auto *e = new QHBoxLayout;
    e->addWidget(new QLabel("Supplied extension is "));
    ext = new QLabel;
    e->addWidget(ext);
    e->addStretch();
    l->addLayout(e);
    l->addLayout(buttonrow(&openclose, "Open", &cancelb));
    connect(openclose, &QPushButton::clicked, this, [this] {
        exitstep();
        accept();
    });
    connect(cancelb, &QPushButton::clicked, this, &QDialog::reject);
}

void logdlg::init() {
    heading->setText(logtitle(type));
    std::string file;
    const bool open = hooks && hooks->getlog(type, &file);
    const std::string cwd = hooks ? hooks->cwd() : std::string();
    if (open) {
        // The open log's name, split into directory, name and extension.
        std::string d, n = file;
        if (const auto slash = file.rfind('/'); slash != std::string::npos) {
            d = file.substr(0, slash + 1);
            n = file.substr(slash + 1);
        }
        if (d.empty() || d[0] != '/') d = cwd + (cwd.empty() || cwd.back() == '/' ? "" : "/") + d;
        std::string x;
        if (const auto dot = n.rfind('.'); dot != std::string::npos && dot > 0) {
            x = n.substr(dot);
            n = n.substr(0, dot);
        }
        dir->setText(QString::fromStdString(d));
        name->setText(QString::fromStdString(n));
        ext->setText(QString::fromStdString(x));
        openclose->setText("Close");
    } else {
        dir->setText(QString::fromStdString(cwd));
        name->clear();
        ext->setText(logext(type));
        openclose->setText("Open");
    }
}

void logdlg::exitstep() {
    if (!hooks) return;
    if (openclose->text() == "Close") {
        hooks->setlog(type, std::string());
        return;
    }
    QString path = dir->text();
    if (!path.isEmpty() && !path.endsWith('/')) path += '/';
    path += name->text() + ext->text();
    hooks->setlog(type, path.toStdString());
}

}  // namespace plx
