#pragma once
// The embedded browser on Qt WebEngine: a page that is never shown, read with
// one runJavaScript call per snapshot, and dropped with its renderer process
// whenever the blank page is asked for.

#include "core/embedded_browser.h"

#include <QObject>
#include <memory>

namespace quarn {

// Chromium switches Quarn needs (no throttling of the hidden page's timers,
// no background networking, no idle helper processes); call before the
// QApplication is created.
void PrepareWebEngineEnvironment();

class WebEngineBrowser : public QObject, public EmbeddedBrowser {
    Q_OBJECT
public:
    // readTimeoutMs: a read with no answer by then yields an empty snapshot.
    explicit WebEngineBrowser(int readTimeoutMs = 5000, QObject *parent = nullptr);
    ~WebEngineBrowser() override;

    void Navigate(const QString &address) override;
    void SetSilent(bool silent) override;
    void SendToBack() override;
    void ReadSnapshot(std::function<void(PageSnapshot)> done) override;
    QWidget *Widget() override;

private:
    void RecreatePage();

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quarn
