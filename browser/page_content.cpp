/*
 * Turns a requested address into what the page should hold, and gives the snapshot for pages
 * holding no address.
 */
#include "browser/page_content.h"

#include "browser/snapshot_decoder.h"

namespace quarn {

std::optional<Navigation> NavigationTo(const QString &address)
{
    if (address.isEmpty())
        return std::nullopt;
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    // Only this address skips loading; any other valid one is loaded.
    if (url == QUrl(QStringLiteral("about:blank")))
        return Navigation{PageContent::Blank, {}};
    return Navigation{PageContent::Address, url};
}

PageSnapshot SnapshotWithoutAddress(PageContent content)
{
    // A page that never loaded gives a default snapshot.
    return content == PageContent::Blank ? BlankSnapshot() : PageSnapshot();
}

} // namespace quarn
