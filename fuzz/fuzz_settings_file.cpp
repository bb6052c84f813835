// The state file reader on arbitrary bytes, and the writer fed with what the
// reader gave: whatever a damaged or hand-edited log.dat holds, reading must
// give cleaned values, and values that survive a write must read back alike.

#include "core/gbk.h"
#include "core/settings_file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quarn;

namespace {

[[noreturn]] void Fail(const char *what, const QByteArray &bytes)
{
    std::fprintf(stderr, "invariant broken: %s\ninput: %s\n", what, bytes.toHex(' ').constData());
    std::abort();
}

#define CHECK(condition, bytes)                                                                                        \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            Fail(#condition, bytes);                                                                                   \
    } while (false)

const QStringList kKeys = {QStringLiteral("date:"),  QStringLiteral("from:"),  QStringLiteral("to:"),
                           QStringLiteral("price:"), QStringLiteral("alarm:"), QStringLiteral("finterval:")};

bool IsTrimmed(const QString &value)
{
    return !value.startsWith(QLatin1Char(' ')) && !value.endsWith(QLatin1Char(' '));
}

// What every read value looks like, whatever the file held.
void CheckCleaned(const SavedValues &saved, const QByteArray &bytes)
{
    for (const QString *value :
         {&saved.date, &saved.fromCity, &saved.toCity, &saved.price, &saved.alarm, &saved.interval}) {
        // Lines end at CR, so no value can hold one.
        CHECK(!value->contains(QLatin1Char('\r')), bytes);
        CHECK(value->toLower() == *value, bytes);
    }
    // The cities are trimmed before "市" goes, so only the others are
    // certain to have no spaces at the ends.
    for (const QString *value : {&saved.date, &saved.price, &saved.alarm, &saved.interval})
        CHECK(IsTrimmed(*value), bytes);
    CHECK(!saved.fromCity.contains(u'市'), bytes);
    CHECK(!saved.toCity.contains(u'市'), bytes);
}

// A value that a write and a read give back unchanged: no key inside it that
// the reader would find, nothing at the ends that trimming would take, and
// characters that GBK holds.
bool Survives(const QString &value)
{
    for (const QString &key : kKeys)
        if (value.contains(key))
            return false;
    return IsTrimmed(value) && value.toLower() == value && FromGbk(ToGbk(value)) == value;
}

QString KeptIfLong(const QString &value)
{
    return value.size() > 1 ? value : QString();
}

// The same lines with every line ending written as CR LF.
QByteArray WithFullLineEndings(const QByteArray &bytes)
{
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        out += bytes[i];
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
            out += '\n';
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const SavedValues saved = ParseSettingsFile(bytes);
    CheckCleaned(saved, bytes);

    // CR LF and a CR alone both end a line; the reader must not tell them apart.
    const SavedValues full = ParseSettingsFile(WithFullLineEndings(bytes));
    CHECK(full.date == saved.date && full.fromCity == saved.fromCity && full.toCity == saved.toCity &&
              full.price == saved.price && full.alarm == saved.alarm && full.interval == saved.interval,
          bytes);

    const SettingsToSave toSave{saved.date, saved.fromCity, saved.toCity, saved.price, saved.alarm, saved.interval};
    const QByteArray written = FormatSettingsFile(toSave);
    CHECK(written.startsWith("Date: "), bytes);
    CHECK(written.endsWith("\r\n"), bytes);
    // One line for the date and one per value longer than one character,
    // each ended by CR LF and holding no other CR.
    qsizetype lines = 1;
    for (const QString *value : {&saved.fromCity, &saved.toCity, &saved.price, &saved.alarm, &saved.interval})
        lines += value->size() > 1 ? 1 : 0;
    CHECK(written.count('\r') == lines, bytes);
    CHECK(written.count("\r\n") == lines, bytes);

    const SavedValues reread = ParseSettingsFile(written);
    CheckCleaned(reread, bytes);
    bool allSurvive = true;
    for (const QString *value :
         {&saved.date, &saved.fromCity, &saved.toCity, &saved.price, &saved.alarm, &saved.interval})
        allSurvive = allSurvive && Survives(*value);
    if (allSurvive) {
        CHECK(reread.date == saved.date, bytes);
        CHECK(reread.fromCity == KeptIfLong(saved.fromCity), bytes);
        CHECK(reread.toCity == KeptIfLong(saved.toCity), bytes);
        CHECK(reread.price == KeptIfLong(saved.price), bytes);
        CHECK(reread.alarm == KeptIfLong(saved.alarm), bytes);
        CHECK(reread.interval == KeptIfLong(saved.interval), bytes);
    }
    return 0;
}
