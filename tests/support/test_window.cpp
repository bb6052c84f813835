/*
 * TestDesktop makes its folders and builds Services from its doubles. Because it is the base, it
 * is fully built before WindowOnDoubles hands those services to a new MainWindow.
 */
#include "support/test_window.h"

#include "core/route_choices.h"

namespace quarn::test {

QStringList ListLines(const QListWidget *list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

TestDesktop::TestDesktop(EmbeddedBrowser &browser, SecretStore *secretStore, PageVerifier *pageVerifier,
                         EmbeddedBrowser *nearby)
    : browser(browser), secrets(secretStore ? *secretStore : memorySecrets)
{
    // The state folder is named in the paths but not created here.
    for (const char *folder : {"program", "config", "desktop"})
        QDir(root.path()).mkpath(QString::fromLatin1(folder));
    services = ServicesOf(*this, DesktopPaths{.programPath = root.filePath("program/quarn"),
                                              .configHome = root.filePath("config"),
                                              .desktopDir = root.filePath("desktop"),
                                              .stateHome = root.filePath("state"),
                                              .watchName = {}});
    // These replace the recording verifier or nearbyBrowser that ServicesOf just wired in, so they
    // must come after it.
    if (pageVerifier)
        services.verifier = pageVerifier;
    if (nearby)
        services.nearbyBrowser = nearby;
}

AutoStartEntry TestDesktop::autoStart() const
{
    // Built from the same paths as the services, so it sees the entry a window on them writes.
    return AutoStartEntry(services.paths.configHome, services.paths.programPath, services.paths.watchName);
}

WindowOnDoubles::WindowOnDoubles(EmbeddedBrowser &browser, double timerScale, const SiteConfig &config,
                                 SecretStore *secretStore, PageVerifier *pageVerifier, EmbeddedBrowser *nearby)
    : TestDesktop(browser, secretStore, pageVerifier, nearby),
      window(std::make_unique<MainWindow>(config, services, timerScale))
{
}

WindowOnDoubles::~WindowOnDoubles() = default;

void WindowOnDoubles::setHistoricalLow(const QString &low)
{
    // Copies the current prices and changes only the low, so the other prices stay as they are
    // when shown again.
    WatchPrices prices = state().prices;
    prices.historicalLow = low;
    setPrices(prices);
}

void WindowOnDoubles::fillLists(const QDate &date, const QString &interval)
{
    // The choices are built from the test clock's date, not the real one, so the lists do not
    // change with the day the test runs.
    window->fillChoiceLists(ChoiceListsFor(clock.now().date()));
    window->selectDate(date);
    window->selectInterval(interval);
}

} // namespace quarn::test
