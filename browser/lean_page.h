#pragma once
// A hidden page that loads only what reading the flights needs. The page is
// never shown and its text is all that is read, so pictures, video, web
// fonts, icons, analytics beacons and prefetches only cost memory, CPU and
// traffic. Scripts, stylesheets, XHR/fetch and the documents still load:
// they build the table and decide what its text shows.

#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;
class QWebEngineSettings;

namespace quarn {

// Refuses the requests that cannot change a page's text.
class LeanRequestFilter : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    // Whether a request of this kind is refused.
    static bool refuses(QWebEngineUrlRequestInfo::ResourceType type);
};

// Installs the filter on the profile (owned by it) and turns off what the
// profile would otherwise run for every page, such as the spell checker.
void MakeLean(QWebEngineProfile *profile);

// Stops image loading, plugins, WebGL, accelerated canvas, the PDF viewer,
// icons, DNS prefetching and hyperlink pings for the pages of these settings.
void MakeLean(QWebEngineSettings *settings);

} // namespace quarn
