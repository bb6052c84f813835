/*
 * Makes a web page that refuses everything a site might ask of its user, and, while silent is set,
 * drops what the page's scripts would show. The constructor's refusals (certificates, logins,
 * permissions, full screen, sound) hold whatever the flag says; only the overridden dialog,
 * console and file-chooser hooks read silent_, and they defer to QWebEnginePage when it is off, so
 * setSilent changes them between loads.
 */
#include "browser/silent_page.h"

#include <QAuthenticator>
#include <QWebEngineCertificateError>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineSettings>

namespace quarn {

SilentPage::SilentPage(QWebEngineProfile *profile, bool silent) : QWebEnginePage(profile), silent_(silent)
{
    settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    setAudioMuted(true);

    connect(this, &QWebEnginePage::certificateError,
            [](const QWebEngineCertificateError &error) { QWebEngineCertificateError(error).rejectCertificate(); });
    connect(this, &QWebEnginePage::authenticationRequired,
            [](const QUrl &, QAuthenticator *authenticator) { *authenticator = QAuthenticator(); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired,
            [](const QUrl &, QAuthenticator *authenticator, const QString &) { *authenticator = QAuthenticator(); });
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fullScreenRequested, [](QWebEngineFullScreenRequest request) { request.reject(); });
}

void SilentPage::javaScriptAlert(const QUrl &origin, const QString &message)
{
    if (!silent_)
        QWebEnginePage::javaScriptAlert(origin, message);
}

bool SilentPage::javaScriptConfirm(const QUrl &origin, const QString &message)
{
    // Silent, a confirm answers false, as if the user had pressed Cancel; a prompt likewise leaves
    // result untouched.
    return !silent_ && QWebEnginePage::javaScriptConfirm(origin, message);
}

bool SilentPage::javaScriptPrompt(const QUrl &origin, const QString &message, const QString &defaultValue,
                                  QString *result)
{
    return !silent_ && QWebEnginePage::javaScriptPrompt(origin, message, defaultValue, result);
}

void SilentPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                          const QString &source)
{
    if (!silent_)
        QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
}

QStringList SilentPage::chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                                    const QStringList &acceptedMimeTypes)
{
    // An empty list chooses no file, so no upload is made.
    return silent_ ? QStringList() : QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
}

} // namespace quarn
