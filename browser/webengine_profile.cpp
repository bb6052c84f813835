#include "browser/webengine_profile.h"

#include <QWebEngineProfile>

namespace quarn {

QWebEngineProfile *NewQuarnProfile(QObject *parent)
{
    // A persistent profile keeps cookies like a browser does; the HTTP
    // cache is off, since every query wants today's fares.
    auto *profile = new QWebEngineProfile(QStringLiteral("Quarn"), parent);
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    // Every process on the profile is short-lived: a reader lives for one
    // query, the window until the user has passed a check. Session cookies,
    // which is what many verifications hand out, would die with the process
    // that earned them; kept on disk, they reach the next query's reader.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    return profile;
}

} // namespace quarn
