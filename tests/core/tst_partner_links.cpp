// The hex and %u forms behind the travel-guide query.

#include "core/partner_links.h"

#include <QTest>

using namespace quarn;

class tst_PartnerLinks : public QObject {
    Q_OBJECT

private slots:
    void escapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("query");
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        // Low byte first; a byte below 0x10 keeps its leading zero.
        QTest::newRow("ASCII") << "A"
                               << "4100"
                               << "%u0041";
        QTest::newRow("control character") << QString(QChar(0x01)) << "0100"
                                           << "%u0001";
        QTest::newRow("北京") << QStringLiteral("北京") << "1753AC4E"
                              << "%u5317%u4EAC";
        QTest::newRow("芒市") << QStringLiteral("芒市") << "9282025E"
                              << "%u8292%u5E02";
        QTest::newRow("upper-case digits") << QString(QChar(0xABCD)) << "CDAB"
                                           << "%uABCD";
        // Outside the BMP each UTF-16 unit gets its own %u.
        QTest::newRow("surrogate pair") << QString::fromUtf8("😀") << "3DD800DE"
                                        << "%uD83D%uDE00";
    }
    void escapes()
    {
        QFETCH(QString, text);
        QFETCH(QString, hex);
        QFETCH(QString, query);
        QCOMPARE(StrToHex(text), hex);
        QCOMPARE(TravelGuideQuery(text), query);
    }
};

QTEST_GUILESS_MAIN(tst_PartnerLinks)
#include "tst_partner_links.moc"
