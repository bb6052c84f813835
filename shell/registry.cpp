#include "shell/registry.h"
// placeholder
namespace quarn {
Registry::Registry(QString c, QString p) : configHome_(c), programPath_(p) {}
QString Registry::GetRegString(quint32, const QString &, const QString &) const { return {}; }
qint32 Registry::GetRegDword(quint32, const QString &, const QString &) const { return 0; }
void Registry::SetAutoStart() {}
void Registry::RemoveAutoStart() {}
void Registry::SetBrowserEmulation() {}
QString Registry::BrowserEmulationValueName() const { return {}; }
QString Registry::AutoStartEntryPath() const { return {}; }
QString Registry::KeyFilePath() const { return {}; }
bool Registry::SetValue(quint32, const QString &, const QString &, Type, const QByteArray &) { return false; }
QString DesktopEntryExec(const QString &p) { return p; }
}
