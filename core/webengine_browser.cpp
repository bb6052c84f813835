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
#include <QWidget>

namespace quarn {

namespace {

// One pass over the document: the address, every tag name in document order
// joined by spaces (a tag name never holds one), and for each td its markup
// and rendered text. Runs in an isolated world, so nothing the page does to
// its own globals or prototypes can change the answer.
//
// The answer is one string of length-prefixed parts ("<length>:<text>",
// lengths in UTF-16 units): a single string crosses into this process and
// converts in one go, where a list of thousands of strings would be turned
// into as many variants on the UI thread.
const QString kSnapshotScript = QStringLiteral(R"JS(
(function () {
    var all = document.getElementsByTagName('*');
    var n = all.length, tags = new Array(n), out = [];
    function put(text) { out.push(text.length + ':', text); }
    for (var i = 0; i < n; ++i)
        tags[i] = all[i].tagName;
    put(document.URL);
    put(tags.join(' '));
    for (var j = 0; j < n; ++j) {
        var e = all[j], t = tags[j];
        if (t.length === 2 && t.toLowerCase() === 'td') {
            put(e.outerHTML);
            put(e.innerText.replace(/\n/g, '\r\n'));
        }
    }
    return out.join('');
})()
)JS");

const QStringList kSwitches = {
    // The page is never shown, and Chromium slows down the timers of hidden
    // pages: a chain of timers runs on whole-second wake-ups from the start,
    // and on one wake-up a minute once the page has been hidden for five
    // minutes. The result pages fill their table from a timer. The first
    // switch is the one that lifts both; the others keep the renderer from
    // being treated as a background process, and the intensive stage is
    // switched off by name as well (below).
    QStringLiteral("--disable-background-timer-throttling"),
    QStringLiteral("--disable-renderer-backgrounding"),
    QStringLiteral("--disable-backgrounding-occluded-windows"),
    // No update checks or other traffic that nobody asked for.
    QStringLiteral("--disable-background-networking"),
    // Only renderers are ever started: Qt WebEngine runs the network service
    // and the GPU thread inside this process. The second, unsandboxed zygote
    // that Chromium keeps ready for other kinds of helper would only hold
    // memory (about 12 MB); a helper that needs it is started directly instead.
    QStringLiteral("--no-unsandboxed-zygote"),
};
const QString kDisableFeatures = QStringLiteral("--disable-features=");
// A load whose site has not answered by then is made again, once.
constexpr int kUnansweredLoadMs = 10000;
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

// Takes the next "<length>:<text>" part of a snapshot answer; false when the
// answer ends or is malformed there.
bool NextPart(QStringView answer, qsizetype &pos, QStringView &part)
{
    const qsizetype colon = answer.indexOf(u':', pos);
    if (colon <= pos)
        return false;
    bool ok = false;
    const qlonglong length = answer.sliced(pos, colon - pos).toLongLong(&ok);
    if (!ok || length < 0 || length > answer.size() - colon - 1)
        return false;
    part = answer.sliced(colon + 1, qsizetype(length));
    pos = colon + 1 + qsizetype(length);
    return true;
}

PageSnapshot ToSnapshot(const QVariant &answer)
{
    PageSnapshot page;
    if (answer.typeId() != QMetaType::QString)
        return page;
    const QString text = answer.toString();
    qsizetype pos = 0;
    QStringView url, tags;
    if (!NextPart(text, pos, url) || !NextPart(text, pos, tags))
        return page;
    page.url = url.toString();
    page.hasDocument = true;

    TagNames names;
    page.elements.reserve(tags.count(u' ') + 1);
    for (const QStringView tag : tags.tokenize(u' ', Qt::SkipEmptyParts)) {
        PageElement element{names.Get(tag), {}, {}};
        QStringView html, inner;
        if (tag.compare(u"td", Qt::CaseInsensitive) == 0 && NextPart(text, pos, html) && NextPart(text, pos, inner)) {
            element.outerHTML = html.toString();
            element.innerText = inner.toString();
        }
        page.elements.push_back(std::move(element));
    }
    return page;
}

// What a read of "about:blank" gives, without a renderer to ask.
PageSnapshot BlankSnapshot()
{
    PageSnapshot page;
    page.url = QStringLiteral("about:blank");
    page.hasDocument = true;
    for (const char *tag : {"HTML", "HEAD", "BODY"})
        page.elements.push_back({QString::fromLatin1(tag), QString(), QString()});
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
    for (const QString &flag : kSwitches)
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
    // What the page holds. A blank page is not loaded at all: dropping the
    // page lets its renderer process go, which is most of the memory a query
    // leaves behind, and a new page starts a new renderer at the next load.
    enum class Content { Nothing, Blank, Address };

    int readTimeoutMs = 5000;
    bool silent = true;
    QWebEngineProfile *profile = nullptr;
    // Stands where the browser control sits in the window; the page itself is
    // never shown, so it never renders. The window takes the widget in among
    // its children and may delete it.
    QPointer<QWidget> widget;
    SilentPage *page = nullptr;
    Content content = Content::Nothing;
    // The latest load, and whether the site has answered it yet.
    quint64 loads = 0;
    bool loadAnswered = false;
    QList<QPointer<QWebEnginePage>> retiredPages;
    // Shared with every pending read: false once the browser is gone, so that
    // answers arriving while its pages are torn down reach nobody.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

WebEngineBrowser::WebEngineBrowser(int readTimeoutMs, QObject *parent) : QObject(parent), d(new Impl)
{
    d->readTimeoutMs = readTimeoutMs;
    d->profile = AcquireProfile();
    d->widget = new QWidget;
    d->widget->setObjectName(QStringLiteral("webQuarn"));
    d->widget->resize(17, 17);
    d->widget->setFocusPolicy(Qt::NoFocus);
    d->widget->setContextMenuPolicy(Qt::NoContextMenu);
    RecreatePage();
}

WebEngineBrowser::~WebEngineBrowser()
{
    *d->alive = false;
    delete d->widget;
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
    d->content = Impl::Content::Nothing;
    const auto answered = [this, page = d->page] {
        if (page == d->page)
            d->loadAnswered = true;
    };
    connect(d->page, &QWebEnginePage::loadProgress, this, [answered](int progress) {
        if (progress > 0)
            answered();
    });
    connect(d->page, &QWebEnginePage::loadFinished, this, answered);
    connect(d->page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                // A dead renderer never answers again; a fresh page gets a new
                // one. Reads still pending on the old page end empty when it goes.
                if (status != QWebEnginePage::NormalTerminationStatus)
                    QTimer::singleShot(0, this, [this] { RecreatePage(); });
            });
}

void WebEngineBrowser::Navigate(const QString &address)
{
    if (address.isEmpty())
        return;
    // Tolerant parsing keeps the GBK percent-escapes of the search address as they are.
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid())
        return;
    if (url == QUrl(QStringLiteral("about:blank"))) {
        if (d->content == Impl::Content::Address)
            RecreatePage();
        d->content = Impl::Content::Blank;
        return;
    }
    d->content = Impl::Content::Address;
    d->page->load(url);

    // Now and then Qt WebEngine never sends the first request made soon
    // after its profile has come into being: the page reports a load that
    // never goes anywhere. Asking once more gets it going; a site that has
    // not answered at all in this time is asked again as a person would.
    const quint64 load = ++d->loads;
    d->loadAnswered = false;
    QTimer::singleShot(kUnansweredLoadMs, this, [this, load, url, page = QPointer<QWebEnginePage>(d->page)] {
        if (load == d->loads && page == d->page && !d->loadAnswered)
            d->page->load(url);
    });
}

void WebEngineBrowser::SetSilent(bool silent)
{
    d->silent = silent;
    d->page->SetSilent(silent);
}

void WebEngineBrowser::SendToBack()
{
    if (d->widget)
        d->widget->lower();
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
    // With no address loaded there is no document to ask a renderer about.
    if (d->content != Impl::Content::Address) {
        const PageSnapshot page = d->content == Impl::Content::Blank ? BlankSnapshot() : PageSnapshot();
        QTimer::singleShot(0, this, [done = std::move(done), page] { done(page); });
        return;
    }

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
    return d->widget;
}

} // namespace quarn
