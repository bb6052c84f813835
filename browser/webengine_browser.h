#pragma once
// The embedded browser on Qt WebEngine: a page that is never shown, read with
// one runJavaScript call per snapshot, and dropped with its renderer process
// whenever the blank page is asked for.

#include "core/embedded_browser.h"
#include "core/reader_protocol.h"

#include <QObject>
#include <memory>

namespace quarn {

class WebEngineBrowser : public QObject, public EmbeddedBrowser {
    Q_OBJECT
public:
    // readTimeoutMs: a read with no answer by then yields an empty snapshot.
    explicit WebEngineBrowser(int readTimeoutMs = 5000, QObject *parent = nullptr);
    ~WebEngineBrowser() override;

    void navigate(const QString &address) override;
    void setSilent(bool silent) override;
    void readSnapshot(std::function<void(PageSnapshot)> done) override;
    // A load the site has not answered by then is made once more (10 s
    // unless told otherwise).
    void setUnansweredLoadMs(int ms);
    // How the page's load went, and the page as the snapshot script answers
    // it (DecodeSnapshot reads it): empty while no address is loaded or when
    // the page gives no answer in time.
    void readSnapshotAnswer(std::function<void(SnapshotAnswer)> done);

signals:
    // The document of the latest load came (or failed): how, and its HTTP
    // error status.
    void documentLoaded(quarn::LoadedAnswer answer);

private:
    void recreatePage();

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quarn
