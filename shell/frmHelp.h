#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;

namespace quarn {

// The four help paragraphs joined by blank lines (CR LF CR LF).
QString HelpText();

// The help window: non-modal, without an owner, deleted when closed.
class frmHelp : public QWidget {
    Q_OBJECT
public:
    frmHelp();

    QGroupBox *Frame1;
    QLabel *lblDescription;
    QPushButton *cmdOK;

private:
    void Form_Load();
    void cmdOK_Click();
};

} // namespace quarn
