#pragma once
// The cities Quarn knows: a name-to-code table and the two list texts in which
// a typed name is looked up. Pure functions over constant data.

#include <QString>
#include <utility>
#include <vector>

namespace quarn {

struct CityCodeRow {
    const char16_t *name;
    const char *code;
};

// The 295 rows in lookup order: 1-163 domestic, 164-295 international.
const std::vector<CityCodeRow> &CityCodeTable();

// 163 domestic names joined by ";" (524 characters).
const QString &DomesticCityList();
// 132 international entries "名称(COD)" with nothing between them (1072 characters).
const QString &InternationalCityList();

// Trims U+0020 at both ends, removes every "市", turns a bare "芒" back into "芒市".
QString NormalizeCityName(const QString &text);
// First row whose name equals the whole text; empty when none does.
QString GetCityCode(const QString &name);
// Substring tests on the list texts (so fragments and the empty name count).
bool IsDomesticCity(const QString &name);
bool IsKnownCity(const QString &name);
// Both names domestic.
bool IsDomesticRoute(const QString &from, const QString &to);

} // namespace quarn
