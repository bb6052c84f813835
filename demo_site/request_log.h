#pragma once
// What the fixture site answered: every request in order, with what it asked
// for and the bytes of the body sent back, so that tests and benchmarks can
// tell what a browser fetched. Written by the site's thread, read by whoever
// measures, from any thread.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

namespace quarn {

// What a request asked for, by the site's own layout of its paths.
enum class SiteResource {
    Page,       // a result page, or any other page
    Stylesheet, // the heavy page's stylesheet
    Script,     // a page's script, the third-party widget, a JSONP answer
    Image,      // a picture of the heavy page
    ImagePing,  // an analytics pixel (an image whose picture nobody sees)
    Font,       // a web font of the stylesheet
    Media,      // the heavy page's video
    Favicon,    // /favicon.ico
    Prefetch,   // the page that the heavy page prefetches
    Beacon,     // navigator.sendBeacon of the analytics script
};
// One answered request: its host (with port), path with query, what it
// asked for, the bytes of the body sent back, when it came (milliseconds
// since the epoch) and its method.
struct ServedRequest {
    QString host;
    QString path;
    SiteResource resource = SiteResource::Page;
    qint64 bytes = 0;
    qint64 atMs = 0;
    QByteArray method = "GET";
};

class RequestLog {
public:
    void add(const ServedRequest &request);
    // Every request so far, in order.
    QList<ServedRequest> all() const;
    // Body bytes sent so far, over every request.
    qint64 bytes() const;

private:
    mutable QMutex mutex_;
    QList<ServedRequest> requests_;
    qint64 bytes_ = 0;
};

} // namespace quarn
