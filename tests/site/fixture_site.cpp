#include "tests/site/fixture_site.h"
// placeholder
#include <QHttpServer>
namespace quarn::test {
struct FixtureSite::Impl { };
FixtureSite::FixtureSite(QObject *parent) : QObject(parent), d(new Impl) {}
FixtureSite::~FixtureSite() = default;
bool FixtureSite::Listen(quint16) { return false; }
quint16 FixtureSite::Port() const { return 0; }
SiteConfig FixtureSite::Config() const { return SiteConfig::Fixture(Port()); }
void FixtureSite::SetMode(Mode) {}
void FixtureSite::SetFillDelayMs(int) {}
void FixtureSite::SetFlightCount(int) {}
void FixtureSite::SetFirstPrice(int) {}
void FixtureSite::SetDriftingPrices(bool) {}
QStringList FixtureSite::Requests() const { return {}; }
QByteArray FixtureSite::DomesticPage(int, int, int) { return {}; }
QByteArray FixtureSite::InternationalPage(int, int, int) { return {}; }
}
