#pragma once
// What both browser adapters do alike before they reach their page: which
// addresses they take, and what a page that needs no renderer reads as.

#include "core/embedded_browser.h"

#include <QUrl>
#include <optional>

namespace quarn {

// What the page holds: nothing yet, the blank page that ends a query (no
// page, no renderer at all), or an address.
enum class PageContent { Nothing, Blank, Address };

struct Navigation {
    PageContent content = PageContent::Nothing;
    QUrl url; // the address to load, for PageContent::Address
};

// What navigate(address) asks for; nothing when the address is empty or no
// address at all, which a browser ignores. "about:blank" asks for the blank
// page. Tolerant parsing keeps the GBK percent-escapes of the search address
// as they are.
std::optional<Navigation> NavigationTo(const QString &address);

// What a read gives while the page holds no address: the blank page reads
// as blank, a page that never loaded as no document.
PageSnapshot SnapshotWithoutAddress(PageContent content);

} // namespace quarn
