#include "core/webengine_browser.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace quarn {

namespace {

// One pass over the document: the address, every tag name in document order
// joined by spaces (a tag name never holds one), and for each td its markup
// and rendered text. Runs in an isolated world, so nothing the page does to
// its own globals or prototypes can change the answer.
const QString kSnapshotScript = QStringLiteral(R"JS(
(function () {
    var all = document.getElementsByTagName('*');
    var n = all.length, tags = new Array(n), cells = [];
    for (var i = 0; i < n; ++i) {
        var e = all[i], t = e.tagName;
        tags[i] = t;
        if (t.length === 2 && t.toLowerCase() === 'td')
            cells.push(e.outerHTML, e.innerText.replace(/\n/g, '\r\n'));
    }
    return [document.URL, tags.join(' '), cells];
})()
)JS");

const QStringList kQuietSwitches = {
    // The view is never shown, and Chromium slows down the timers of hidden
    // pages: once a second at first, once a minute after five minutes. The
    // result pages fill their table from a timer.
    QStringLiteral("--disable-background-timer-throttling"),
    QStringLiteral("--disable-renderer-backgrounding"),
    QStringLiteral("--disable-backgrounding-occluded-windows"),
    // No update checks or other traffic that nobody asked for.
    QStringLiteral("--disable-background-networking"),
};
const QString kDisableFeatures = QStringLiteral("--disable-features=");
const QString kIntensiveThrottling = QStringLiteral("IntensiveWakeUpThrottling");

// A page that keeps quiet: no dialogs, no console output, no prompts of any kind.
class SilentPage : public QWebEnginePage {
public:
    SilentPage(QWebEngineProfile *profile, bool silent) : QWebEnginePage(profile), silent_(silent)
    {
        settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
        setAudioMuted(true);

        connect(this, &QWebEnginePage::certificateError,
                [](const QWebEngineCertificateError &error) { QWebEngineCertificateError(error).rejectCertificate(); });
        connect(this, &QWebEnginePage::authenticationRequired,
                [](const QUrl &, QAuthenticator *authenticator) { *authenticator = QAuthenticator(); });
        connect(
            this, &QWebEnginePage::proxyAuthenticationRequired,
            [](const QUrl &, QAuthenticator *authenticator, const QString &) { *authenticator = QAuthenticator(); });
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                    setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
        connect(this, &QWebEnginePage::fullScreenRequested,
                [](QWebEngineFullScreenRequest request) { request.reject(); });
    }

    void SetSilent(bool silent) { silent_ = silent; }

protected:
    void javaScriptAlert(const QUrl &origin, const QString &message) override
    {
        if (!silent_)
            QWebEnginePage::javaScriptAlert(origin, message);
    }
    bool javaScriptConfirm(const QUrl &origin, const QString &message) override
    {
        return !silent_ && QWebEnginePage::javaScriptConfirm(origin, message);
    }
    bool javaScriptPrompt(const QUrl &origin, const QString &message, const QString &defaultValue,
                          QString *result) override
    {
        return !silent_ && QWebEnginePage::javaScriptPrompt(origin, message, defaultValue, result);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override
    {
        if (!silent_)
            QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
    }
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override
    {
        return silent_ ? QStringList() : QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
    }

private:
    bool silent_;
};

// Every browser of the process shares one profile: two profiles on the same
// storage would fight over its files. It goes when the last browser goes.
QWebEngineProfile *sharedProfile = nullptr;
int profileUsers = 0;

QWebEngineProfile *AcquireProfile()
{
    if (!sharedProfile) {
        // A persistent profile keeps cookies like a browser does; the HTTP
        // cache is off, since every query wants today's fares and an
        // in-memory cache would grow inside Quarn's own process.
        sharedProfile = new QWebEngineProfile(QStringLiteral("Quarn"));
        sharedProfile->setHttpCacheType(QWebEngineProfile::NoCache);
    }
    ++profileUsers;
    return sharedProfile;
}

void ReleaseProfile()
{
    if (--profileUsers == 0) {
        delete sharedProfile;
        sharedProfile = nullptr;
    }
}

// Interns tag names so that thousands of elements share a handful of strings.
class TagNames {
public:
    QString Get(QStringView name)
    {
        for (const QString &known : names_)
            if (known == name)
                return known;
        names_ << name.toString();
        return names_.constLast();
    }

private:
    QStringList names_;
};

PageSnapshot ToSnapshot(const QVariant &answer)
{
    PageSnapshot page;
    const QVariantList parts = answer.toList();
    if (parts.size() != 3)
        return page;
    page.url = parts[0].toString();
    page.hasDocument = true;

    const QString tags = parts[1].toString();
    const QVariantList cells = parts[2].toList();
    TagNames names;
    qsizetype cell = 0;
    page.elements.reserve(tags.count(QLatin1Char(' ')) + 1);
    for (const QStringView tag : QStringView(tags).tokenize(u' ', Qt::SkipEmptyParts)) {
        PageElement element{names.Get(tag), {}, {}};
        if (tag.compare(u"td", Qt::CaseInsensitive) == 0 && cell + 1 < cells.size()) {
            element.outerHTML = cells[cell].toString();
            element.innerText = cells[cell + 1].toString();
            cell += 2;
        }
        page.elements.push_back(std::move(element));
    }
    return page;
}

} // namespace

void PrepareWebEngineEnvironment()
{
    // Qt WebEngine shares OpenGL contexts with the application; this must be
    // said before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    const QString current = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
    QStringList flags = current.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &flag : kQuietSwitches)
        if (!flags.contains(flag))
            flags << flag;

    // Chromium takes the last --disable-features it sees, so a list already
    // given is extended rather than overridden.
    bool listed = false;
    for (QString &flag : flags) {
        if (!flag.startsWith(kDisableFeatures))
            continue;
        listed = true;
        const QStringList features = flag.mid(kDisableFeatures.size()).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (!features.contains(kIntensiveThrottling))
            flag = kDisableFeatures + (features + QStringList{kIntensiveThrottling}).join(QLatin1Char(','));
    }
    if (!listed)
        flags << kDisableFeatures + kIntensiveThrottling;

    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.join(QLatin1Char(' ')).toLocal8Bit());
}

struct WebEngineBrowser::Impl {
    int readTimeoutMs = 5000;
    bool silent = true;
    QWebEngineProfile *profile = nullptr;
    // The window takes the view in among its children and may delete it.
    QPointer<QWebEngineView> view;
    SilentPage *page = nullptr;
    QList<QPointer<QWebEnginePage>> retiredPages;
    // Shared with every pending read: false once the browser is gone, so that
    // answers arriving while its pages are torn down reach nobody.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

WebEngineBrowser::WebEngineBrowser(int readTimeoutMs, QObject *parent) : QObject(parent), d(new Impl)
{
    d->readTimeoutMs = readTimeoutMs;
    d->profile = AcquireProfile();
    d->view = new QWebEngineView;
    d->view->resize(17, 17);
    d->view->setFocusPolicy(Qt::NoFocus);
    d->view->setContextMenuPolicy(Qt::NoContextMenu);
    RecreatePage();
}

WebEngineBrowser::~WebEngineBrowser()
{
    *d->alive = false;
    delete d->view;
    for (const QPointer<QWebEnginePage> &page : std::as_const(d->retiredPages))
        delete page.data();
    delete d->page;
    ReleaseProfile();
}

void WebEngineBrowser::RecreatePage()
{
    // The old page goes later: this may run inside one of its own signals.
    if (d->page) {
        d->page->disconnect(this);
        d->page->deleteLater();
        d->retiredPages.removeIf([](const QPointer<QWebEnginePage> &page) { return page.isNull(); });
        d->retiredPages << d->page;
    }
    d->page = new SilentPage(d->profile, d->silent);
    connect(d->page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                // A dead renderer never answers again; a fresh page gets a new
                // one. Reads still pending on the old page end empty when it goes.
                if (status != QWebEnginePage::NormalTerminationStatus)
                    QTimer::singleShot(0, this, [this] { RecreatePage(); });
            });
    if (d->view)
        d->view->setPage(d->page);
}

void WebEngineBrowser::Navigate(const QString &address)
{
    if (address.isEmpty())
        return;
    // Tolerant parsing keeps the GBK percent-escapes of the search address as they are.
    const QUrl url(address, QUrl::TolerantMode);
    if (url.isValid())
        d->page->load(url);
}

void WebEngineBrowser::SetSilent(bool silent)
{
    d->silent = silent;
    d->page->SetSilent(silent);
}

void WebEngineBrowser::SendToBack()
{
    if (d->view)
        d->view->lower();
}

void WebEngineBrowser::ReadSnapshot(std::function<void(PageSnapshot)> done)
{
    struct Read {
        std::function<void(PageSnapshot)> done;
        bool answered = false;
        void Answer(PageSnapshot page)
        {
            if (answered)
                return;
            answered = true;
            done(std::move(page));
        }
    };
    auto read = std::make_shared<Read>();
    read->done = std::move(done);

    // Qt WebEngine never answers when the renderer dies; the time-out keeps
    // the caller going. Whichever comes second is dropped. A renderer that
    // stays silent that long is stuck (a page script that never returns) and
    // would never load another page either, so the page is replaced.
    auto *timeout = new QTimer(this);
    timeout->setSingleShot(true);
    const QPointer<QWebEnginePage> asked(d->page);
    connect(timeout, &QTimer::timeout, this, [this, read, timeout, asked] {
        timeout->deleteLater();
        // Replaced first, so that whatever the caller does next goes to the new page.
        if (asked && asked == d->page)
            RecreatePage();
        read->Answer(PageSnapshot());
    });
    timeout->start(d->readTimeoutMs);

    QPointer<QTimer> timer(timeout);
    const std::shared_ptr<bool> alive = d->alive;
    d->page->runJavaScript(kSnapshotScript, QWebEngineScript::ApplicationWorld,
                           [read, timer, alive](const QVariant &answer) {
                               if (!*alive)
                                   return;
                               if (timer) {
                                   timer->stop();
                                   timer->deleteLater();
                               }
                               read->Answer(ToSnapshot(answer));
                           });
}

QWidget *WebEngineBrowser::Widget()
{
    return d->view;
}

} // namespace quarn
