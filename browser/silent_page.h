#pragma once

#include <QWebEnginePage>

namespace quarn {

// A page that keeps quiet: no dialogs, no console output, no prompts of any
// kind, no sound, no full screen, every permission refused.
class SilentPage : public QWebEnginePage {
    Q_OBJECT
public:
    SilentPage(QWebEngineProfile *profile, bool silent);
    void setSilent(bool silent) { silent_ = silent; }

protected:
    void javaScriptAlert(const QUrl &origin, const QString &message) override;
    bool javaScriptConfirm(const QUrl &origin, const QString &message) override;
    bool javaScriptPrompt(const QUrl &origin, const QString &message, const QString &defaultValue,
                          QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;

private:
    bool silent_;
};

} // namespace quarn
