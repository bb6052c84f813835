#include "core/platform.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

namespace quarn {

XdgUrlOpener::XdgUrlOpener(QString program) : program_(std::move(program)) {}

void XdgUrlOpener::Open(const QString &address)
{
    // Never through QUrl: it would re-encode links that mix %uXXXX with GBK escapes.
    QProcess::startDetached(program_, {address});
}

void QtMessageBoxes::Show(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, "Quarn", text, QMessageBox::Ok, parent);
    box.exec();
}

DesktopPaths SystemDesktopPaths()
{
    DesktopPaths paths;
    paths.programPath = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    paths.configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    paths.desktopDir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return paths;
}

} // namespace quarn
