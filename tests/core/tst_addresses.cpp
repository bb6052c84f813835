// Percent-encoding of city names and the addresses the start command builds.

#include "core/addresses.h"
#include "core/city_directory.h"

#include <QStringEncoder>
#include <QTest>

using namespace quarn;

namespace {

// A reference encoder written from the rule, not from UrlEncode: GBK bytes,
// ASCII letters kept, every other byte as %XX.
QString ReferenceEncode(const QString &text)
{
    QStringEncoder gbk("GBK");
    const QByteArray bytes = gbk.encode(text);
    QString out;
    for (char c : bytes) {
        // char may be signed, so the byte is widened to 0–255 first. Otherwise a GBK byte such as
        // 0xB1 would be negative, and %02X would print more than two hex digits.
        const auto b = quint8(c);
        // isLetter alone would also keep Latin-1 letters from 0xC0 up, which here are halves of
        // double-byte characters. The bound leaves only A–Z and a–z, so digits, spaces and marks
        // such as . _ ~ are all escaped.
        if (QChar(b).isLetter() && b < 0x80)
            out += QChar(b);
        else
            out += QString::asprintf("%%%02X", b);
    }
    return out;
}

} // namespace

class tst_Addresses : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the exact string UrlEncode must return, with hex in upper case. The
    // letter-bounds row brackets A–Z and a–z with the ASCII characters just outside them, pinning
    // the kept range at both ends.
    void urlEncode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("芒市") << QStringLiteral("芒市") << "%C3%A2%CA%D0";
        QTest::newRow("江北") << QStringLiteral("江北") << "%BD%AD%B1%B1";
        // Unlike common URL encoding, digits and the dash are escaped here; only ASCII letters
        // pass as they are.
        QTest::newRow("letters pass, digits and dash do not") << "abc-Z09"
                                                              << "abc%2DZ%30%39";
        QTest::newRow("unreserved marks are encoded too") << "._~ "
                                                          << "%2E%5F%7E%20";
        QTest::newRow("letter bounds") << "@AZ[`az{"
                                       << "%40AZ%5B%60az%7B";
        QTest::newRow("mixed") << QStringLiteral("Tokyo 东京") << "Tokyo%20%B6%AB%BE%A9";
        QTest::newRow("full-width comma") << QStringLiteral("，") << "%A3%AC";
        // Hangul is not in GBK: the character goes out as "?".
        QTest::newRow("character GBK lacks") << QStringLiteral("한") << "%3F";
        // A character GBK lacks takes a single byte and leaves the bytes of its neighbours intact.
        QTest::newRow("lacking character among others") << QStringLiteral("北한京") << "%B1%B1%3F%BE%A9";
    }
    void urlEncode()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        QCOMPARE(UrlEncode(text), encoded);
    }

    // Runs every table name through both encoders, so a mismatch reports which city it is. The
    // emptiness check keeps an empty table from passing without testing anything.
    void urlEncodeAgreesWithGbkForEveryCity()
    {
        const auto &table = CityCodeTable();
        QVERIFY(!table.empty());
        for (const CityCodeRow &row : table) {
            const QString name = QString::fromUtf16(row.name);
            QCOMPARE(UrlEncode(name), ReferenceEncode(name));
        }
    }

    // Each address is built here with the production SiteConfig and compared whole in addresses.
    // The two shared query tails differ only in the arrival city's name and code, and arrDate is
    // expected to be empty in both.
    void addresses_data()
    {
        const SiteConfig c = SiteConfig::production();
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");

        const Route beijingShanghai{QStringLiteral("北京"), QStringLiteral("上海"), "2016-05-01"};
        const Route beijingHongKong{QStringLiteral("北京"), QStringLiteral("香港"), "2016-05-01"};
        const QString domesticKeys = "&depCityName=%B1%B1%BE%A9&depCity=BJS&depDate=2016-05-01"
                                     "&arrCityName=%C9%CF%BA%A3&arrCity=SHA&arrDate=";
        const QString internationalKeys = "&depCityName=%B1%B1%BE%A9&depCity=BJS&depDate=2016-05-01"
                                          "&arrCityName=%CF%E3%B8%DB&arrCity=HKG&arrDate=";

        // The bool picks domestic (true) or international. The two searches go to different hosts
        // and paths. Bookings append "&tripType=0" straight to the configured click link, which
        // must therefore already hold a query.
        QTest::newRow("domestic search") << SearchAddress(c, true, beijingShanghai)
                                         << "http://sjipiao.alitrip.com/homeow/trip_flight_search.htm?tripType=0" +
                                                domesticKeys;
        QTest::newRow("international search")
            << SearchAddress(c, false, beijingHongKong)
            << "http://ijipiao.alitrip.com/ie/flight_searcher.htm?tripType=0" + internationalKeys;
        QTest::newRow("domestic booking")
            << BookingAddress(c, true, beijingShanghai) << c.domesticClickLink + "&tripType=0" + domesticKeys;
        QTest::newRow("international booking") << BookingAddress(c, false, beijingHongKong)
                                               << c.internationalClickLink + "&tripType=0" + internationalKeys;
        // A fragment of a city name has no code: the code stays empty.
        QTest::newRow("name without a code")
            << SearchAddress(c, true, Route{QStringLiteral("哈尔"), QString(), "2016-05-01"})
            << "http://sjipiao.alitrip.com/homeow/trip_flight_search.htm?tripType=0"
               "&depCityName=%B9%FE%B6%FB&depCity=&depDate=2016-05-01&arrCityName=&arrCity=&arrDate=";
        // The deals query starts with "?" and stops at the arrival code.
        QTest::newRow("ali flight deals")
            << AliFlightDealsAddress(c, beijingShanghai)
            << c.aliFlightClickLink + "?depCityName=%B1%B1%BE%A9&depCity=BJS&depDate=2016-05-01"
                                      "&arrCityName=%C9%CF%BA%A3&arrCity=SHA";
    }
    // The address was already built in the _data function and arrives as a column, so this test
    // only compares strings.
    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QCOMPARE(address, expected);
    }
};

// Builds a main that runs every private slot without a GUI application, each _data function
// feeding its test row by row.
QTEST_GUILESS_MAIN(tst_Addresses)
#include "tst_addresses.moc"
