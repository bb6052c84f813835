#include "core/city_directory.h"
// placeholder
namespace quarn {
const std::vector<CityCodeRow> &CityCodeTable() { static std::vector<CityCodeRow> t; return t; }
const QString &DomesticCityList() { static QString s; return s; }
const QString &InternationalCityList() { static QString s; return s; }
QString NormalizeCityName(const QString &text) { return text; }
QString GetCityCode(const QString &) { return {}; }
bool IsDomesticCity(const QString &) { return false; }
bool IsKnownCity(const QString &) { return false; }
bool IsDomesticRoute(const QString &a, const QString &b) { return IsDomesticCity(a) && IsDomesticCity(b); }
}
