// The Terminal, Communications and Log dialogs.  Each reads the settings
// afresh when it opens (init) and writes them back on Exit, or Open/Close
// (exitstep), through the hooks; Cancel changes nothing.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace plx {

class termdlg : public QDialog {
  public:
    explicit termdlg(QWidget *parent = nullptr);
    void init();
    bool exitstep();  // false: the terminal was busy, nothing changed
    QRadioButton *vt100, *tek4014, *bits7, *bits8, *hpgl, *tekfile, *wp50;
    QPushButton *exitb, *cancelb;
};

class comsdlg : public QDialog {
  public:
    explicit comsdlg(QWidget *parent = nullptr);
    void init();
    bool exitstep();  // false: the port could not be opened, nothing changed
    QComboBox *port, *baud;
    QRadioButton *odsr, *idsr, *octs;  // toggles with a radio button's look
    QRadioButton *even, *odd, *mark, *space, *nopar;
    QRadioButton *noflow, *xonxoff;
    QPushButton *exitb, *cancelb;
};

class logdlg : public QDialog {
  public:
    logdlg(int type, QWidget *parent = nullptr);
    void init();
    void exitstep();
    int type;
    QLabel *heading, *ext;
    QLineEdit *dir, *name;
    QPushButton *openclose, *cancelb;
};

// The log types' titles and default extensions.
const char *logtitle(int type);
const char *logext(int type);

}  // namespace plx
