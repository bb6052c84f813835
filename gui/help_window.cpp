#include "gui/help_window.h"

#include "core/error_boundary.h"
#include "core/help_text.h"
#include "gui/ui_metrics.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace quarn {

namespace {

// 0x00404000 in blue-green-red order: dark cyan.
const QColor kHelpColour(0x00, 0x40, 0x40);

} // namespace

HelpWindow::HelpWindow() : QWidget(nullptr)
{
    setObjectName("frmHelp");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("使用帮助"));
    setFont(SongFont(9));
    setFixedSize(7575 / 15, 6870 / 15);

    // cmdOK first, so it is first in the tab order and takes the focus.
    auto *okButton = new QPushButton(QStringLiteral("关 闭"), this);
    okButton->setObjectName("cmdOK");
    okButton->setGeometry(Twips(3195, 6360, 1260, 345));
    okButton->setDefault(true);

    auto *frame = new QGroupBox(QStringLiteral("帮 助"), this);
    frame->setObjectName("Frame1");
    frame->setGeometry(Twips(120, 120, 7335, 6015));
    frame->setStyleSheet(QStringLiteral("QGroupBox#Frame1 { color: %1; }").arg(kHelpColour.name()));

    auto *description = new QLabel(frame);
    description->setObjectName("lblDescription");
    description->setGeometry(Twips(120, 360, 7035, 5490));
    description->setFont(SongFont(10.5));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description->setTextFormat(Qt::PlainText);
    QPalette palette = description->palette();
    palette.setColor(QPalette::WindowText, kHelpColour);
    description->setPalette(palette);

    okButton->setFocus();
    connect(okButton, &QPushButton::clicked, this, GuardedHandler("close the help window", [this] { close(); }));
    // The window opens, with its button, even without its text.
    RunGuarded("show the help text", [description] { description->setText(HelpText()); });
}

} // namespace quarn
