#pragma once
// The one Qt WebEngine profile of Quarn's browsers: the page reader reads
// the site with it, and the verification window shows the site with it, so
// that what the user earns in the window (cookies) serves the next queries.
// Both make it here, so that its storage, cache and cookie policy cannot
// drift apart.

class QObject;
class QWebEngineProfile;

namespace quarn {

// A new profile on Quarn's persistent storage. Its folder follows the
// application name, which must be "Quarn" in every process that makes it.
// Delete it before the application goes: its cookie store is written to
// disk as it is deleted.
QWebEngineProfile *NewQuarnProfile(QObject *parent = nullptr);

} // namespace quarn
