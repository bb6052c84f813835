/*
 * Checks the built-in city table and the lookups built on it. The first 163 rows are domestic and
 * the remaining 132 international. DomesticCityList joins domestic names with ';', leaving out 福州
 * and 重庆 and adding 江北 and 万州; InternationalCityList writes each international row as name(CODE)
 * with nothing between. GetCityCode needs a whole table name, but IsDomesticCity and IsKnownCity
 * act as substring searches over those list texts, so fragments, the empty string and codes all
 * count as found. NormalizeCityName trims ordinary spaces and drops 市, mapping a bare 芒 back to
 * 芒市.
 */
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

// Table names are stored as UTF-16, so each is turned into a QString for comparing and printing.
static QString Name(const CityCodeRow &row)
{
    return QString::fromUtf16(row.name);
}

// Pins the row count and the shape of every row: a three-letter upper-case code and 2 to 7 Han
// characters. No name ends in 市 except 芒市, so NormalizeCityName, which drops 市, leaves table names
// as they are.
void tst_CityDirectory::tableShape()
{
    const auto &table = CityCodeTable();
    QCOMPARE(table.size(), std::size_t(295));

    const QRegularExpression code(QStringLiteral("^[A-Z]{3}$"));
    const QRegularExpression han(QStringLiteral("^\\p{Han}{2,7}$"));
    for (const CityCodeRow &row : table) {
        QVERIFY2(code.match(QLatin1String(row.code)).hasMatch(), row.code);
        QVERIFY2(han.match(Name(row)).hasMatch(), qPrintable(Name(row)));
        // Converts the text to GBK first, so each Han character becomes two bytes and each byte is
        // judged on its own. The data rows expect a character GBK cannot hold to come out as %3F.
        // This encoder is compared with UrlEncode only on table names.
        if (Name(row) != u"芒市")
            QVERIFY2(!Name(row).endsWith(u'市'), qPrintable(Name(row)));
    }

    // Row boundaries (1-based in the comments): first and last of each half.
    QCOMPARE(Name(table[0]), QStringLiteral("哈尔滨"));       // 1
    // Indices 162 and 163 mark where the domestic half ends and the international half begins.
    QCOMPARE(Name(table[162]), QStringLiteral("那拉提"));     // 163
    QCOMPARE(Name(table[163]), QStringLiteral("香港"));       // 164
    QCOMPARE(Name(table[294]), QStringLiteral("阿比让"));     // 295
    // 福州 and 重庆 sit inside the domestic half, at indices 99 and 129, and the domestic list treats
    // both specially. 伊斯坦布尔 fills two international rows.
    QCOMPARE(Name(table[99]), QStringLiteral("福州"));        // 100
    QCOMPARE(Name(table[129]), QStringLiteral("重庆"));       // 130
    QCOMPARE(Name(table[193]), QStringLiteral("伊斯坦布尔")); // 194
    QCOMPARE(Name(table[252]), QStringLiteral("伊斯坦布尔")); // 253

    // The only repeated names and codes are the ones that belong to the data.
    QSet<QString> names;
    QStringList repeatedNames;
    QHash<QString, QStringList> byCode;
    for (const CityCodeRow &row : table) {
        // A name seen before is added once per repeat, so a name found in three rows would appear
        // twice.
        if (names.contains(Name(row)))
            repeatedNames << Name(row);
        names.insert(Name(row));
        byCode[QLatin1String(row.code)] << Name(row);
    }
    // Only 伊斯坦布尔 repeats, and both its rows carry IST, which makes IST a shared code with a single
    // name.
    QCOMPARE(repeatedNames, QStringList{QStringLiteral("伊斯坦布尔")});
    QStringList sharedCodes;
    for (auto it = byCode.cbegin(); it != byCode.cend(); ++it) {
        if (it.value().size() > 1)
            sharedCodes << it.key();
    }
    sharedCodes.sort();
    QCOMPARE(sharedCodes, (QStringList{"DEL", "HNL", "IST"}));
    // DEL and HNL each join two different names, listed in table order.
    QCOMPARE(byCode.value("DEL"), (QStringList{QStringLiteral("新德里"), QStringLiteral("德里")}));
    QCOMPARE(byCode.value("HNL"), (QStringList{QStringLiteral("火奴鲁鲁"), QStringLiteral("夏威夷")}));
}

void tst_CityDirectory::domesticListShape()
{
    const QString &list = DomesticCityList();
    // The size counts characters, including the 162 separators between the 163 names.
    QCOMPARE(list.size(), 524);
    QVERIFY(list.startsWith(QStringLiteral("哈尔滨;齐齐哈尔;牡丹江")));
    QVERIFY(list.endsWith(QStringLiteral("哈密;富蕴;那拉提")));
    QVERIFY(list.contains(QStringLiteral("康定;江北;万州;万县")));

    const QStringList names = list.split(u';');
    QCOMPARE(names.size(), 163);
    // No empty entry means no doubled, leading or trailing ';'.
    QVERIFY(!names.contains(QString()));
    QVERIFY(!names.contains(QStringLiteral("福州")));
    QVERIFY(!names.contains(QStringLiteral("重庆")));

    // The domestic rows in table order, but for 福州, left out, and 重庆,
    // listed as 江北 and 万州.
    const QString expected = QStringLiteral("哈尔滨;齐齐哈尔;牡丹江;佳木斯;黑河;依兰;长春;延吉;吉林;大连;沈阳;锦州;"
                                            "丹东;朝阳;鞍山;长海;呼和浩特;包头;乌兰浩特;海拉尔;锡林浩特;赤峰;通辽;"
                                            "乌海;鄂尔多斯;北京;天津;石家庄;秦皇岛;太原;大同;长治;运城;郑州;洛阳;"
                                            "南阳;安阳;武汉;荆州;襄樊;宜昌;恩施;张家界;长沙;常德;衡阳;怀化;永州;"
                                            "广州;梅县;珠海;汕头;深圳;湛江;惠州;佛山;兴宁;海口;三亚;南宁;桂林;北海;"
                                            "柳州;梧州;百色;济南;威海;青岛;潍坊;烟台;临沂;泗水;济宁;东营;南昌;九江;"
                                            "景德镇;赣州;井冈山;黄山屯;合肥;安庆;阜阳;杭州;温州;舟山;宁波;义乌;台州;"
                                            "衢州;南京;徐州;连云港;盐城;常州;南通;无锡;上海;厦门;晋江;武夷山;连城;"
                                            "昆明;丽江;西双版纳;大理;芒市;迪庆;思茅;保山;昭通;临沧;元谋;拉萨;昌都;"
                                            "林芝;成都;绵阳;宜宾;泸州;九寨沟;攀枝花;西昌;达县;南充;广汉;广元;康定;"
                                            "江北;万州;万县;贵阳;铜仁;遵义;安顺;兴义;西安;汉中;延安;安康;榆林;兰州;"
                                            "敦煌;嘉峪关;庆阳;酒泉;西宁;格尔木;银川;乌鲁木齐;和田;伊宁;克拉玛依;"
                                            "塔城;阿勒泰;阿克苏;库尔勒;库车;喀什;且末;哈密;富蕴;那拉提");
    // Compared as lists, so a mismatch names its entry. 161 table rows plus 江北 and 万州 make the
    // same 163 names as the domestic half, with 万县 a row of its own after them.
    QCOMPARE(names, expected.split(u';'));
}

// Compared as one string, since the entries have no separator and the text cannot be split on ';'.
void tst_CityDirectory::internationalListShape()
{
    const QString &list = InternationalCityList();
    QCOMPARE(list.size(), 1072);
    QVERIFY(list.startsWith(QStringLiteral("香港(HKG)新加坡(SIN)首尔(SEL)")));
    QVERIFY(list.endsWith(QStringLiteral("马普托(MPM)阿比让(ABJ)")));
    QVERIFY(!list.contains(u';'));

    // Every international row, as name(CODE), in table order with nothing between.
    const QString expected =
        QStringLiteral("香港(HKG)新加坡(SIN)首尔(SEL)曼谷(BKK)吉隆坡(KUL)东京(TYO)台北(TPE)悉尼(SYD)"
                       "澳门(MFM)普吉(HKT)墨尔本(MEL)胡志明(SGN)大阪(OSA)巴厘岛(DPS)马尼拉(MNL)河内(HAN)"
                       "加德满都(KTM)金边(PNH)雅加达(JKT)马累(MLE)暹粒(REP)迪拜(DXB)釜山(PUS)名古屋(NGO)"
                       "奥克兰(AKL)布里斯班(BNE)槟城(PEN)高雄(KHH)新德里(DEL)济州岛(CJU)"
                       "伊斯坦布尔(IST)清迈(CNX)苏梅岛(USM)福冈(FUK)德里(DEL)札幌(SPK)乌兰巴托(ULN)"
                       "孟买(BOM)珀斯(PER)阿德莱德(ADL)惠林顿(HLG)堪培拉(CPR)凯恩斯(CNS)南迪(NAN)"
                       "黄金海岸(OOL)帕皮提(PPT)纽约(NYC)洛杉矶(LAX)多伦多(YTO)温哥华(YVR)旧金山(SFO)"
                       "芝加哥(CHI)华盛顿(WAS)西雅图(SEA)波士顿(BOS)底特律(DTT)亚特兰大(ATL)"
                       "蒙特利尔(YMQ)休斯敦(HOU)火奴鲁鲁(HNL)夏威夷(HNL)达拉斯(DFW)拉斯维加斯(LAS)"
                       "费城(PHI)圣保罗(SAO)明尼阿波利斯(MSP)渥太华(YOW)凤凰城(PHX)墨西哥城(MEX)"
                       "迈阿密(MIA)丹佛(DEN)奥兰多(ORL)卡尔加里(YYC)埃德蒙顿(YEA)布宜诺斯艾利斯(BUE)"
                       "里约热内卢(RIO)匹兹堡(PIT)波特兰(PDX)伦敦(LON)巴黎(PAR)法兰克福(FRA)"
                       "莫斯科(MOS)阿姆斯特丹(AMS)罗马(ROM)米兰(MIL)马德里(MAD)慕尼黑(MUC)柏林(BER)"
                       "斯德哥尔摩(STO)伊斯坦布尔(IST)伯明翰(BHX)巴塞罗那(BCN)雅典(ATH)哥本哈根(CPH)"
                       "苏黎世(ZRH)布鲁塞尔(BRU)赫尔辛基(HEL)爱丁堡(EDI)维也纳(VIE)格拉斯哥(GLA)"
                       "日内瓦(GVA)圣彼得堡(LED)都柏林(DUB)汉堡(HAM)杜塞尔多夫(DUS)布拉格(PRG)"
                       "布达佩斯(BUD)基辅(IEV)里昂(LYS)曼彻斯特(MAN)开罗(CAI)约翰内斯堡(JNB)"
                       "内罗毕(NBO)开普敦(CPT)毛里求斯(MRU)拉各斯(LOS)喀土穆(KRT)亚的斯亚贝巴(ADD)"
                       "阿克拉(ACC)达累斯萨拉姆(DAR)塞舌尔(SEZ)阿尔及尔(ALG)的黎波里(TIP)阿布贾(ABV)"
                       "卡萨布兰卡(CAS)突尼斯(TUN)罗安达(LAD)德班(DUR)卢萨卡(LUN)哈拉雷(HRE)"
                       "马普托(MPM)阿比让(ABJ)");
    QCOMPARE(list, expected);
    // One '(' per international row: indices 163 to 294 are 132 rows.
    QCOMPARE(list.count(u'('), 132);
    // Both 伊斯坦布尔 rows are listed, so the same entry appears twice.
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
        // 福州 and 重庆 resolve to codes but are in neither list, so the list checks skip them.
        if (name == u"福州" || name == u"重庆")
            continue;
        QVERIFY2(IsKnownCity(name), qPrintable(name));
        // This must be false for every international name, so none may occur anywhere inside the
        // domestic list text.
        QCOMPARE(IsDomesticCity(name), i < 163);
    }
}

// GetCityCode matches whole table names only. 上海市, a leading space, fragments, prefixes and the
// list-only 江北 and 万州 all give an empty code, and a code is not a name. Names that share a code
// each give it.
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

// domestic and known behave as substring searches over the list texts, as the fragment, empty and
// separator-spanning rows show. A code appears only in the international list, so it is known but
// not domestic. No normalisation or case folding happens first.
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
    // These two have codes yet appear in neither list, so both are unknown.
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

// Only ordinary spaces are trimmed; a tab, a full-width space and inner spaces stay.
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
    // Stripping 市 from 芒市 would leave 芒, so a bare 芒 maps back to 芒市. 芒果 shows that a longer name
    // starting with 芒 is not mapped.
    QTest::newRow("芒市市") << QStringLiteral("芒市市") << QStringLiteral("芒市");
    QTest::newRow("bare 芒") << QStringLiteral("芒") << QStringLiteral("芒市");
    QTest::newRow("芒市 with spaces") << QStringLiteral(" 芒市 ") << QStringLiteral("芒市");
    QTest::newRow("芒 inside a longer name") << QStringLiteral("芒果") << QStringLiteral("芒果");
    // 市 is removed at the start as well as at the end. 市 alone and spaces alone reduce to nothing.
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

// A route is domestic only when both ends are domestic. 香港 is international, and 重庆, in neither
// list, makes its route international too.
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
