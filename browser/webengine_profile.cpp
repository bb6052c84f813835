#include "browser/webengine_profile.h"

#include <QUrl>
#include <QWebEngineHttpRequest>
#include <QWebEngineProfile>

namespace quarn {

QWebEngineProfile *NewQuarnProfile(QObject *parent)
{
    auto *profile = new QWebEngineProfile(QStringLiteral("Quarn"), parent);
    // Every query starts a fresh reader, so nothing a page fetched or
    // compiled last time helps it now, unless it is on disk: the profile
    // keeps the disk cache it has by default (scripts, stylesheets and the
    // script engine's compiled code), bounded, in the user's cache folder.
    // The document itself is always asked of the site (FreshDocumentRequest).
    //
    // Each setting that differs from the profile's default rebuilds its
    // network context. These two do so at once, before any page exists.
    // Switching the cache off must not be done: it clears the cache in the
    // background and rebuilds the network context once that is over, which
    // drops whatever load is under way by then, typically the query's.
    profile->setHttpCacheMaximumSize(kHttpCacheBytes);
    // Every process on the profile is short-lived: a reader lives for one
    // query, the window until the user has passed a check. Session cookies,
    // which is what many verifications hand out, would die with the process
    // that earned them; kept on disk, they reach the next query's reader.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    return profile;
}

QWebEngineHttpRequest FreshDocumentRequest(const QUrl &address)
{
    QWebEngineHttpRequest request(address);
    // Chromium takes this header on a request as "bypass the cache", and the
    // site sees it as a reload.
    request.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    return request;
}

} // namespace quarn
