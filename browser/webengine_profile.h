#pragma once
// The one Qt WebEngine profile of Quarn's browsers: the page reader reads
// the site with it, and the verification window shows the site with it, so
// that what the user earns in the window (cookies) serves the next queries.
// Both make it here, so that its storage, cache and cookie policy cannot
// drift apart.

class QObject;
class QUrl;
class QWebEngineHttpRequest;
class QWebEngineProfile;

namespace quarn {

// Most a profile's HTTP cache may hold on disk.
inline constexpr int kHttpCacheBytes = 32 * 1024 * 1024;

// A new profile on Quarn's persistent storage. Its folder follows the
// application name, which must be "Quarn" in every process that makes it.
// Delete it before the application goes: its cookie store is written to
// disk as it is deleted. Everything it needs is settled when this returns:
// a page may load at once.
QWebEngineProfile *NewQuarnProfile(QObject *parent = nullptr);

// A load of the site's document that never comes from the cache, whatever
// the site said about keeping it: a query wants today's fares. What the
// page loads beside it may come from the cache.
QWebEngineHttpRequest FreshDocumentRequest(const QUrl &address);

} // namespace quarn
