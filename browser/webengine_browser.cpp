#include "browser/webengine_browser.h"

#include "browser/lean_page.h"
#include "browser/page_content.h"
#include "browser/silent_page.h"
#include "browser/snapshot_decoder.h"
#include "browser/snapshot_script.h"
#include "browser/webengine_profile.h"
#include "core/stage_log.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>

namespace quarn {

namespace {

// A load whose site has not answered by then is made again, once, as a
// person would press reload.
constexpr int kUnansweredLoadMs = 10000;

// Every browser of the process shares one profile: two profiles on the same
// storage would fight over its files. It goes when the last browser goes.
QWebEngineProfile *sharedProfile = nullptr;
int profileUsers = 0;

QWebEngineProfile *AcquireProfile()
{
    if (!sharedProfile) {
        // The reader's page loads only what its text needs; the verification
        // window, on the same profile, shows the whole page.
        sharedProfile = NewQuarnProfile();
        MakeLean(sharedProfile);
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

} // namespace

struct WebEngineBrowser::Impl {
    // What the page holds. A blank page is not loaded at all: dropping the
    // page lets its renderer process go, which is most of the memory a query
    // leaves behind, and a new page starts a new renderer at the next load.
    using Content = PageContent;

    int readTimeoutMs = 5000;
    int unansweredLoadMs = kUnansweredLoadMs;
    bool silent = true;
    QWebEngineProfile *profile = nullptr;
    SilentPage *page = nullptr;
    Content content = Content::Nothing;
    // The latest load, and whether the site has answered it yet.
    quint64 loads = 0;
    bool loadAnswered = false;
    // How the latest load went, as Chromium told it.
    LoadState load = LoadState::None;
    int httpStatus = 0;
    QString loadError;
    QList<QPointer<QWebEnginePage>> retiredPages;
    // Shared with every pending read: false once the browser is gone, so that
    // answers arriving while its pages are torn down reach nobody.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

WebEngineBrowser::WebEngineBrowser(int readTimeoutMs, QObject *parent) : QObject(parent), d(new Impl)
{
    d->readTimeoutMs = readTimeoutMs;
    d->profile = AcquireProfile();
    recreatePage();
}

WebEngineBrowser::~WebEngineBrowser()
{
    *d->alive = false;
    for (const QPointer<QWebEnginePage> &page : std::as_const(d->retiredPages))
        delete page.data();
    delete d->page;
    ReleaseProfile();
}

void WebEngineBrowser::recreatePage()
{
    // The old page goes later: this may run inside one of its own signals.
    if (d->page) {
        d->page->disconnect(this);
        d->page->deleteLater();
        d->retiredPages.removeIf([](const QPointer<QWebEnginePage> &page) { return page.isNull(); });
        d->retiredPages << d->page;
    }
    d->page = new SilentPage(d->profile, d->silent);
    MakeLean(d->page->settings());
    d->content = Impl::Content::Nothing;
    const auto answered = [this, page = d->page] {
        if (page == d->page && !d->loadAnswered) {
            d->loadAnswered = true;
            MarkStage("reader-response");
        }
    };
    connect(d->page, &QWebEnginePage::loadProgress, this, [answered](int progress) {
        if (progress > 0)
            answered();
    });
    connect(d->page, &QWebEnginePage::loadFinished, this, [answered] {
        answered();
        MarkStage("reader-loaded");
    });
    connect(d->page, &QWebEnginePage::loadingChanged, this, [this, page = d->page](const QWebEngineLoadingInfo &info) {
        if (page != d->page || info.url() == QUrl(QStringLiteral("about:blank")))
            return;
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            d->load = LoadState::Loading;
            d->httpStatus = 0;
            d->loadError.clear();
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            d->load = LoadState::Loaded;
            emit documentLoaded({0, d->load, d->httpStatus});
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // An HTTP error status still brings the site's own page; it is
            // read like any other, and the status tells a block from an outage.
            d->load = LoadState::Failed;
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
                d->httpStatus = info.errorCode();
            d->loadError = info.errorString();
            emit documentLoaded({0, d->load, d->httpStatus});
            break;
        }
    });
    connect(d->page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                // A dead renderer never answers again; a fresh page gets a new
                // one. Reads still pending on the old page end empty when it goes.
                if (status != QWebEnginePage::NormalTerminationStatus)
                    QTimer::singleShot(0, this, [this] { recreatePage(); });
            });
}

void WebEngineBrowser::navigate(const QString &address)
{
    const std::optional<Navigation> navigation = NavigationTo(address);
    if (!navigation)
        return;
    if (navigation->content == PageContent::Blank) {
        if (d->content == Impl::Content::Address)
            recreatePage();
        d->content = Impl::Content::Blank;
        return;
    }
    const QUrl url = navigation->url;
    d->content = Impl::Content::Address;
    d->load = LoadState::Loading;
    d->httpStatus = 0;
    d->loadError.clear();
    d->page->load(FreshDocumentRequest(url));

    // A watchdog: a site that has not answered at all in this time is asked
    // again, as a person would press reload.
    const quint64 load = ++d->loads;
    d->loadAnswered = false;
    QTimer::singleShot(d->unansweredLoadMs, this, [this, load, url, page = QPointer<QWebEnginePage>(d->page)] {
        if (load == d->loads && page == d->page && !d->loadAnswered) {
            MarkStage("reader-load-made-again");
            d->page->load(FreshDocumentRequest(url));
        }
    });
}

void WebEngineBrowser::setUnansweredLoadMs(int ms)
{
    d->unansweredLoadMs = ms;
}

void WebEngineBrowser::setSilent(bool silent)
{
    d->silent = silent;
    d->page->setSilent(silent);
}

void WebEngineBrowser::readSnapshot(std::function<void(PageSnapshot)> done)
{
    // With no address loaded there is no document to ask a renderer about.
    if (d->content != Impl::Content::Address) {
        const PageSnapshot page = SnapshotWithoutAddress(d->content);
        QTimer::singleShot(0, this, [done = std::move(done), page] { done(page); });
        return;
    }
    readSnapshotAnswer([done = std::move(done)](const SnapshotAnswer &answer) {
        PageSnapshot page = DecodeSnapshot(answer.text);
        page.load = answer.load;
        page.httpStatus = answer.httpStatus;
        page.loadError = answer.loadError;
        done(std::move(page));
    });
}

void WebEngineBrowser::readSnapshotAnswer(std::function<void(SnapshotAnswer)> done)
{
    struct Read {
        std::function<void(SnapshotAnswer)> done;
        SnapshotAnswer load; // how the load stood when the read was asked for
        bool answered = false;
        void answer(const QString &text)
        {
            if (answered)
                return;
            answered = true;
            load.text = text;
            done(load);
        }
    };
    if (d->content != Impl::Content::Address) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(SnapshotAnswer()); });
        return;
    }

    auto read = std::make_shared<Read>();
    read->done = std::move(done);
    read->load.load = d->load;
    read->load.httpStatus = d->httpStatus;
    read->load.loadError = d->loadError;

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
            recreatePage();
        read->answer(QString());
    });
    timeout->start(d->readTimeoutMs);

    QPointer<QTimer> timer(timeout);
    const std::shared_ptr<bool> alive = d->alive;
    d->page->runJavaScript(SnapshotScript(), QWebEngineScript::ApplicationWorld,
                           [read, timer, alive](const QVariant &answer) {
                               if (!*alive)
                                   return;
                               MarkStage("reader-snapshot-taken");
                               if (timer) {
                                   timer->stop();
                                   timer->deleteLater();
                               }
                               read->answer(answer.typeId() == QMetaType::QString ? answer.toString() : QString());
                           });
}

} // namespace quarn
