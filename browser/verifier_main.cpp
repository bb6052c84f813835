// quarn-verifier: the window in which the user passes a site's robot check
// by hand. Quarn starts it with the address the site answered with a
// verification page; it shows that address in a visible browser on the page
// reader's own profile, so that the cookies the user earns here serve the
// next queries' readers. It ends when its window is closed, when it is told
// to end (SIGTERM, SIGINT, SIGHUP: the window closes as if by hand) and when
// Quarn goes.

#include "browser/webengine_profile.h"
#include "core/app_identity.h"
#include "core/chromium_flags.h"
#include "core/termination_signals.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QUrl>
#include <QWebEngineHttpRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace quarn;

// A watchdog: a load the site has not answered by then is made again, as a
// person would press reload, once.
constexpr int kUnansweredLoadMs = 10000;
constexpr int kLoadAttempts = 2;

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fputs("usage: quarn-verifier <address>\n", stderr);
        return 2;
    }
    // Ends with Quarn, closing its window as a signal does, so that the
    // cookies earned so far are kept.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1)
        return 0;
    // The window is shown on the user's window system, so no platform is
    // forced here. The profile's folder follows the application name: the
    // same as the reader's.
    QCoreApplication::setApplicationName(QStringLiteral("Quarn"));
    PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    // The title says it all; no application name is added to it.
    app.setApplicationDisplayName(QString());
    app.setQuitOnLastWindowClosed(true);
    // One of Quarn's windows to the desktop, with Quarn's icon where it is installed.
    app.setDesktopFileName(kAppId);
    app.setWindowIcon(QIcon::fromTheme(kAppId));

    const QStringList arguments = app.arguments().mid(1);
    const QUrl address(arguments.value(0), QUrl::TolerantMode);
    if (arguments.size() != 1 || !address.isValid() || address.isRelative()) {
        std::fputs("usage: quarn-verifier <address>\n", stderr);
        return 2;
    }

    // Made before the view and deleted after it: a page must not outlive its
    // profile, and the profile writes its cookie store to disk as it goes.
    QWebEngineProfile *profile = NewQuarnProfile();
    auto *view = new QWebEngineView;
    auto *page = new QWebEnginePage(profile, view);
    view->setPage(page);
    view->setWindowTitle(QStringLiteral("打开网页验证 - Quarn"));
    view->resize(1024, 768);
    // A check that opens a page of its own (a help link, a second step)
    // opens it here: the user has one window to deal with.
    QObject::connect(page, &QWebEnginePage::newWindowRequested, view,
                     [view](QWebEngineNewWindowRequest &request) { view->load(request.requestedUrl()); });
    QObject::connect(page, &QWebEnginePage::windowCloseRequested, view, &QWidget::close);

    // Quarn's end or a close on request closes the window, as the user
    // would, so that the profile writes its cookie store.
    InstallTerminationSignals([view] { view->close(); });

    bool answered = false;
    QObject::connect(page, &QWebEnginePage::loadProgress, view, [&answered](int progress) {
        if (progress > 0)
            answered = true;
    });
    QObject::connect(page, &QWebEnginePage::loadFinished, view, [&answered] { answered = true; });
    QTimer unanswered;
    unanswered.setInterval(kUnansweredLoadMs);
    int attempts = 1;
    QObject::connect(&unanswered, &QTimer::timeout, view, [&] {
        if (answered || attempts == kLoadAttempts)
            return unanswered.stop();
        ++attempts;
        view->load(FreshDocumentRequest(address));
    });

    view->load(FreshDocumentRequest(address));
    unanswered.start();
    view->show();
    const int code = app.exec();
    delete view;
    delete profile;
    return code;
}
