#include "core/city_directory.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace quarn;

class tst_CityDirectory : public QObject {
    Q_OBJECT

private slots:
    void tableShape();
    void domesticListShape();
    void internationalListShape();
    void everyRowFindsItsOwnCode();
    void cityCode_data();
    void cityCode();
    void listMembership_data();
    void listMembership();
    void normalize_data();
    void normalize();
    void routeKind_data();
    void routeKind();
};

static QString Name(const CityCodeRow &row)
{
    return QString::fromUtf16(row.name);
}

void tst_CityDirectory::tableShape()
{
    const auto &table = CityCodeTable();
    QCOMPARE(table.size(), std::size_t(295));

    const QRegularExpression code(QStringLiteral("^[A-Z]{3}$"));
    const QRegularExpression han(QStringLiteral("^\\p{Han}{2,7}$"));
    for (const CityCodeRow &row : table) {
        QVERIFY2(code.match(QLatin1String(row.code)).hasMatch(), row.code);
        QVERIFY2(han.match(Name(row)).hasMatch(), qPrintable(Name(row)));
        if (Name(row) != u"芒市")
            QVERIFY2(!Name(row).endsWith(u'市'), qPrintable(Name(row)));
    }

    // Row boundaries (1-based in the comments): first and last of each half.
    QCOMPARE(Name(table[0]), QStringLiteral("哈尔滨"));       // 1
    QCOMPARE(Name(table[162]), QStringLiteral("那拉提"));     // 163
    QCOMPARE(Name(table[163]), QStringLiteral("香港"));       // 164
    QCOMPARE(Name(table[294]), QStringLiteral("阿比让"));     // 295
    QCOMPARE(Name(table[99]), QStringLiteral("福州"));        // 100
    QCOMPARE(Name(table[129]), QStringLiteral("重庆"));       // 130
    QCOMPARE(Name(table[193]), QStringLiteral("伊斯坦布尔")); // 194
    QCOMPARE(Name(table[252]), QStringLiteral("伊斯坦布尔")); // 253

    // The only repeated names and codes are the ones that belong to the data.
    QSet<QString> names;
    QStringList repeatedNames;
    QHash<QString, QStringList> byCode;
    for (const CityCodeRow &row : table) {
        if (names.contains(Name(row)))
            repeatedNames << Name(row);
        names.insert(Name(row));
        byCode[QLatin1String(row.code)] << Name(row);
    }
    QCOMPARE(repeatedNames, QStringList{QStringLiteral("伊斯坦布尔")});
    QStringList sharedCodes;
    for (auto it = byCode.cbegin(); it != byCode.cend(); ++it) {
        if (it.value().size() > 1)
            sharedCodes << it.key();
    }
    sharedCodes.sort();
    QCOMPARE(sharedCodes, (QStringList{"DEL", "HNL", "IST"}));
    QCOMPARE(byCode.value("DEL"), (QStringList{QStringLiteral("新德里"), QStringLiteral("德里")}));
    QCOMPARE(byCode.value("HNL"), (QStringList{QStringLiteral("火奴鲁鲁"), QStringLiteral("夏威夷")}));
}

void tst_CityDirectory::domesticListShape()
{
    const QString &list = DomesticCityList();
    QCOMPARE(list.size(), 524);
    QVERIFY(list.startsWith(QStringLiteral("哈尔滨;齐齐哈尔;牡丹江")));
    QVERIFY(list.endsWith(QStringLiteral("哈密;富蕴;那拉提")));
    QVERIFY(list.contains(QStringLiteral("康定;江北;万州;万县")));

    const QStringList names = list.split(u';');
    QCOMPARE(names.size(), 163);
    QVERIFY(!names.contains(QString()));
    QVERIFY(!names.contains(QStringLiteral("福州")));
    QVERIFY(!names.contains(QStringLiteral("重庆")));

    // Apart from the two differences, the domestic rows in table order.
    QStringList expected;
    const auto &table = CityCodeTable();
    for (std::size_t i = 0; i < 163; ++i) {
        const QString name = Name(table[i]);
        if (name == u"福州")
            continue;
        if (name == u"重庆")
            expected << QStringLiteral("江北") << QStringLiteral("万州");
        else
            expected << name;
    }
    QCOMPARE(names, expected);
}

void tst_CityDirectory::internationalListShape()
{
    const QString &list = InternationalCityList();
    QCOMPARE(list.size(), 1072);
    QVERIFY(list.startsWith(QStringLiteral("香港(HKG)新加坡(SIN)首尔(SEL)")));
    QVERIFY(list.endsWith(QStringLiteral("马普托(MPM)阿比让(ABJ)")));
    QVERIFY(!list.contains(u';'));

    // Every international row, as name(CODE), in table order with nothing between.
    const auto &table = CityCodeTable();
    qsizetype at = 0;
    int entries = 0;
    for (std::size_t i = 163; i < table.size(); ++i) {
        const QString entry = Name(table[i]) + u'(' + QLatin1String(table[i].code) + u')';
        QVERIFY2(QStringView(list).mid(at).startsWith(entry), qPrintable(entry));
        at += entry.size();
        ++entries;
    }
    QCOMPARE(entries, 132);
    QCOMPARE(at, list.size());
    QCOMPARE(list.count(QStringLiteral("伊斯坦布尔(IST)")), 2);
}

// Every name of the table is a fixed point of the normalisation and finds its
// code; each list holds exactly its own half's names.
void tst_CityDirectory::everyRowFindsItsOwnCode()
{
    const auto &table = CityCodeTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const QString name = Name(table[i]);
        QCOMPARE(NormalizeCityName(name), name);
        QCOMPARE(GetCityCode(name), QLatin1String(table[i].code));
        if (name == u"福州" || name == u"重庆")
            continue;
        QVERIFY2(IsKnownCity(name), qPrintable(name));
        QCOMPARE(IsDomesticCity(name), i < 163);
    }
}

void tst_CityDirectory::cityCode_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");

    QTest::newRow("北京") << QStringLiteral("北京") << "BJS";
    QTest::newRow("上海") << QStringLiteral("上海") << "SHA";
    QTest::newRow("芒市") << QStringLiteral("芒市") << "LUM";
    QTest::newRow("香港") << QStringLiteral("香港") << "HKG";
    QTest::newRow("阿比让, last row") << QStringLiteral("阿比让") << "ABJ";
    QTest::newRow("伊斯坦布尔, twice") << QStringLiteral("伊斯坦布尔") << "IST";
    QTest::newRow("德里") << QStringLiteral("德里") << "DEL";
    QTest::newRow("新德里") << QStringLiteral("新德里") << "DEL";
    QTest::newRow("夏威夷") << QStringLiteral("夏威夷") << "HNL";
    QTest::newRow("重庆, not listed") << QStringLiteral("重庆") << "CKG";
    QTest::newRow("福州, not listed") << QStringLiteral("福州") << "FOC";
    QTest::newRow("上海市 not normalised") << QStringLiteral("上海市") << "";
    QTest::newRow("spaces not trimmed") << QStringLiteral(" 北京") << "";
    QTest::newRow("fragment 哈尔") << QStringLiteral("哈尔") << "";
    QTest::newRow("prefix of a longer name") << QStringLiteral("新德") << "";
    QTest::newRow("江北, listed only") << QStringLiteral("江北") << "";
    QTest::newRow("万州, listed only") << QStringLiteral("万州") << "";
    QTest::newRow("empty") << QString() << "";
    QTest::newRow("code is not a name") << QStringLiteral("HKG") << "";
}

void tst_CityDirectory::cityCode()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QCOMPARE(GetCityCode(name), code);
}

void tst_CityDirectory::listMembership_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("domestic");
    QTest::addColumn<bool>("known");

    QTest::newRow("北京") << QStringLiteral("北京") << true << true;
    QTest::newRow("江北") << QStringLiteral("江北") << true << true;
    QTest::newRow("万州") << QStringLiteral("万州") << true << true;
    QTest::newRow("香港") << QStringLiteral("香港") << false << true;
    QTest::newRow("阿比让") << QStringLiteral("阿比让") << false << true;
    QTest::newRow("重庆") << QStringLiteral("重庆") << false << false;
    QTest::newRow("福州") << QStringLiteral("福州") << false << false;
    QTest::newRow("fragment 哈尔") << QStringLiteral("哈尔") << true << true;
    QTest::newRow("fragment 北") << QStringLiteral("北") << true << true;
    QTest::newRow("fragment 京") << QStringLiteral("京") << true << true;
    QTest::newRow("fragment of an international name") << QStringLiteral("加坡") << false << true;
    QTest::newRow("empty") << QString() << true << true;
    QTest::newRow("across a separator") << QStringLiteral("滨;齐") << true << true;
    QTest::newRow("a code") << QStringLiteral("HKG") << false << true;
    QTest::newRow("a code in brackets") << QStringLiteral("(SIN)") << false << true;
    QTest::newRow("lower-case code") << QStringLiteral("hkg") << false << false;
    QTest::newRow("上海市") << QStringLiteral("上海市") << false << false;
    QTest::newRow("full-width space before 北京") << QStringLiteral("\u3000北京") << false << false;
    QTest::newRow("unknown") << QStringLiteral("火星") << false << false;
}

void tst_CityDirectory::listMembership()
{
    QFETCH(QString, name);
    QFETCH(bool, domestic);
    QFETCH(bool, known);
    QCOMPARE(IsDomesticCity(name), domestic);
    QCOMPARE(IsKnownCity(name), known);
}

void tst_CityDirectory::normalize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << QStringLiteral("北京") << QStringLiteral("北京");
    QTest::newRow("final 市") << QStringLiteral("上海市") << QStringLiteral("上海");
    QTest::newRow("spaces around") << QStringLiteral("  北京 ") << QStringLiteral("北京");
    QTest::newRow("inner space stays") << QStringLiteral("北 京") << QStringLiteral("北 京");
    QTest::newRow("full-width space stays") << QStringLiteral("\u3000北京") << QStringLiteral("\u3000北京");
    QTest::newRow("tab stays") << QStringLiteral("\t北京") << QStringLiteral("\t北京");
    QTest::newRow("芒市 kept") << QStringLiteral("芒市") << QStringLiteral("芒市");
    QTest::newRow("芒市市") << QStringLiteral("芒市市") << QStringLiteral("芒市");
    QTest::newRow("bare 芒") << QStringLiteral("芒") << QStringLiteral("芒市");
    QTest::newRow("芒市 with spaces") << QStringLiteral(" 芒市 ") << QStringLiteral("芒市");
    QTest::newRow("芒 inside a longer name") << QStringLiteral("芒果") << QStringLiteral("芒果");
    QTest::newRow("leading 市") << QStringLiteral("市中心") << QStringLiteral("中心");
    QTest::newRow("市 alone") << QStringLiteral("市") << QString();
    QTest::newRow("spaces only") << QStringLiteral("   ") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("latin passes") << QStringLiteral(" Tokyo ") << QStringLiteral("Tokyo");
}

void tst_CityDirectory::normalize()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QCOMPARE(NormalizeCityName(text), name);
}

void tst_CityDirectory::routeKind_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("domestic");

    QTest::newRow("北京-上海") << QStringLiteral("北京") << QStringLiteral("上海") << true;
    QTest::newRow("江北-万州") << QStringLiteral("江北") << QStringLiteral("万州") << true;
    QTest::newRow("北京-东京") << QStringLiteral("北京") << QStringLiteral("东京") << false;
    QTest::newRow("东京-北京") << QStringLiteral("东京") << QStringLiteral("北京") << false;
    QTest::newRow("东京-首尔") << QStringLiteral("东京") << QStringLiteral("首尔") << false;
    QTest::newRow("北京-香港") << QStringLiteral("北京") << QStringLiteral("香港") << false;
    QTest::newRow("北京-重庆") << QStringLiteral("北京") << QStringLiteral("重庆") << false;
}

void tst_CityDirectory::routeKind()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, domestic);
    QCOMPARE(IsDomesticRoute(from, to), domestic);
}

QTEST_GUILESS_MAIN(tst_CityDirectory)
#include "tst_city_directory.moc"
