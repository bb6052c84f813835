#pragma once
// A settings file of Quarn's own (INI, through QSettings) as one table:
// each row names a key and the field of a plain struct it fills, and the
// struct's own initial values are the defaults. Reading and writing go
// through the same table, so that a key is spelled once; a new setting is a
// field and one row.

#include <QSettings>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <span>
#include <type_traits>
#include <variant>

namespace quarn {

template <typename Values> struct SettingsKey {
    const char *key; // "group/name"
    std::variant<QString Values::*, int Values::*, bool Values::*> field;
    // A number read below it is read as it.
    int minimum = std::numeric_limits<int>::min();
};

// Every key of the table; a key the file lacks keeps its default.
template <typename Values> Values ReadSettings(const QSettings &ini, std::span<const SettingsKey<Values>> table)
{
    Values values;
    for (const SettingsKey<Values> &row : table)
        std::visit(
            [&](auto field) {
                using Type = std::remove_reference_t<decltype(values.*field)>;
                const QVariant read = ini.value(QLatin1String(row.key), values.*field);
                if constexpr (std::is_same_v<Type, int>)
                    values.*field = std::max(row.minimum, read.toInt());
                else
                    values.*field = read.template value<Type>();
            },
            row.field);
    return values;
}

template <typename Values>
void WriteSettings(QSettings &ini, const Values &values, std::span<const SettingsKey<Values>> table)
{
    for (const SettingsKey<Values> &row : table)
        std::visit([&](auto field) { ini.setValue(QLatin1String(row.key), values.*field); }, row.field);
}

} // namespace quarn
