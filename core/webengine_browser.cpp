#include "core/webengine_browser.h"
// placeholder
#include <QWebEngineView>
namespace quarn {
struct WebEngineBrowser::Impl { QWebEngineView *view = nullptr; };
void PrepareWebEngineEnvironment() {}
WebEngineBrowser::WebEngineBrowser(int, QObject *parent) : QObject(parent), d(new Impl) { d->view = new QWebEngineView; }
WebEngineBrowser::~WebEngineBrowser() = default;
void WebEngineBrowser::Navigate(const QString &) {}
void WebEngineBrowser::SetSilent(bool) {}
void WebEngineBrowser::SendToBack() {}
void WebEngineBrowser::ReadSnapshot(std::function<void(PageSnapshot)> done) { done({}); }
QWidget *WebEngineBrowser::Widget() { return d->view; }
}
