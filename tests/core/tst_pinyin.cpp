/*
 * Checks the conversion of Chinese text to toneless pinyin through GBK codes. The table holds
 * syllables in rising code order, each with the first GBK code it covers. A character takes the
 * syllable of the last entry whose code does not exceed its own, within the first-level block up
 * to 0xD7F9. The data rows show the rest: ASCII passes through unchanged, and characters outside
 * that block, or outside GBK, give nothing. The last test runs every city of the directory through
 * the same conversion.
 */
#include "core/city_directory.h"
#include "core/gbk.h"
#include "core/pinyin.h"

#include <QRegularExpression>
#include <QtTest>

using namespace quarn;

// Each slot checks one side of the pinyin conversion: the table, single conversions, or every city
// name.
class tst_Pinyin : public QObject {
    Q_OBJECT

private slots:
    void tableShape();
    void convert_data();
    void convert();
    void cityNames();
};

// The character behind a two-byte GBK code.
static QString GbkChar(int code)
{
    // The high byte goes first: 0xB0A1 becomes the bytes 0xB0, 0xA1, which FromGbk then decodes as
    // one character.
    QByteArray bytes;
    bytes.append(char(code >> 8));
    bytes.append(char(code & 0xFF));
    return FromGbk(bytes);
}

// Linear search by byte comparison of the syllable; returns -1 when the syllable is absent.
static int IndexOf(const char *syllable)
{
    const auto &table = PinyinTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (qstrcmp(table[i].syllable, syllable) == 0)
            return int(i);
    }
    return -1;
}

void tst_Pinyin::tableShape()
{
    const auto &table = PinyinTable();
    // 396 entries, from "a" at 0xB0A1 to "zuo" at 0xD7F2. A change to the table must keep these
    // ends.
    QCOMPARE(table.size(), std::size_t(396));
    QCOMPARE(QByteArray(table.front().syllable), QByteArray("a"));
    QCOMPARE(table.front().code, 0xB0A1);
    QCOMPARE(QByteArray(table.back().syllable), QByteArray("zuo"));
    QCOMPARE(table.back().code, 0xD7F2);

    const QRegularExpression lower(QStringLiteral("^[a-z]+$"));
    for (std::size_t i = 0; i < table.size(); ++i) {
        QVERIFY2(lower.match(QLatin1String(table[i].syllable)).hasMatch(), table[i].syllable);
        // Codes must rise strictly, which also rules out two syllables sharing a code; the lookup
        // by boundary depends on this order.
        if (i > 0)
            QVERIFY2(table[i - 1].code < table[i].code, table[i].syllable);
    }

    // The two places where code order is not alphabetical.
    QVERIFY(IndexOf("lv") >= 0);
    QCOMPARE(IndexOf("luan"), IndexOf("lv") + 1);
    QVERIFY(IndexOf("nv") >= 0);
    QCOMPARE(IndexOf("nuan"), IndexOf("nv") + 1);
}

void tst_Pinyin::convert_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pinyin");

    QTest::newRow("上海") << QStringLiteral("上海") << "shanghai";
    QTest::newRow("东京") << QStringLiteral("东京") << "dongjing";
    QTest::newRow("伊斯坦布尔") << QStringLiteral("伊斯坦布尔") << "yisitanbuer";
    QTest::newRow("乌鲁木齐") << QStringLiteral("乌鲁木齐") << "wulumuqi";
    QTest::newRow("芒市") << QStringLiteral("芒市") << "mangshi";
    // Each character gets exactly one syllable, from the range its code falls in; the reading
    // never depends on the neighbouring character.
    QTest::newRow("重庆, one reading per character") << QStringLiteral("重庆") << "zhongqing";
    // The first character lies outside the first-level block, so it adds nothing and only the
    // second character's syllable is left.
    QTest::newRow("亳州, second-level character dropped") << QStringLiteral("亳州") << "zhou";
    QTest::newRow("ASCII passes") << QStringLiteral("Tokyo 1") << "Tokyo 1";
    QTest::newRow("mixed") << QStringLiteral("A上-海") << "Ashang-hai";
    // Full-width punctuation and spaces lie below 0xB0A1, so they vanish rather than pass through
    // as ASCII does.
    QTest::newRow("full-width comma") << QStringLiteral("，") << "";
    QTest::newRow("full-width space") << QStringLiteral("\u3000") << "";
    QTest::newRow("character outside GBK") << QStringLiteral("\u00E9") << "";
    QTest::newRow("empty") << QString() << "";
    QTest::newRow("0xB0A1 first boundary") << GbkChar(0xB0A1) << "a";
    // 0xB0A2 falls between the "a" boundary at 0xB0A1 and the next one at 0xB0A3, so it still
    // reads "a".
    QTest::newRow("0xB0A2 just below a boundary") << GbkChar(0xB0A2) << "a";
    QTest::newRow("0xB0A3 on a boundary") << GbkChar(0xB0A3) << "ai";
    QTest::newRow("0xC2BF lv before luan") << GbkChar(0xC2BF) << "lv";
    QTest::newRow("0xC2CD luan") << GbkChar(0xC2CD) << "luan";
    QTest::newRow("0xD7F2 last boundary") << GbkChar(0xD7F2) << "zuo";
    // The last table code is 0xD7F2, but the block runs to 0xD7F9, so every code in between maps
    // to "zuo".
    QTest::newRow("0xD7F9 end of the block") << GbkChar(0xD7F9) << "zuo";
    QTest::newRow("0xD8A1 second-level block") << GbkChar(0xD8A1) << "";
    QTest::newRow("0xD7FA just above the block") << GbkChar(0xD7FA) << "";
    QTest::newRow("0xA1A1 below the block") << GbkChar(0xA1A1) << "";
}

void tst_Pinyin::convert()
{
    QFETCH(QString, text);
    QFETCH(QString, pinyin);
    QCOMPARE(ToPinyin(text), pinyin);
}

// Every city of the directory converts to lower-case letters only; only a
// name with a character outside the first-level block may lose syllables.
void tst_Pinyin::cityNames()
{
    const QRegularExpression lower(QStringLiteral("^[a-z]*$"));
    for (const CityCodeRow &row : CityCodeTable()) {
        // The table stores UTF-16 names, converted here for ToPinyin.
        const QString name = QString::fromUtf16(row.name);
        const QString pinyin = ToPinyin(name);
        QVERIFY2(lower.match(pinyin).hasMatch(), qPrintable(name + u' ' + pinyin));
        bool allFirstLevel = true;
        for (QChar c : name) {
            // Only the low 16 bits are compared with the block limits, 0xB0A1 to 0xD7F9.
            const int code = GbkCode(c) & 0xFFFF;
            allFirstLevel = allFirstLevel && code >= 0xB0A1 && code <= 0xD7F9;
        }
        // Every first-level character yields at least one letter, so the result is at least as
        // long as the name. Names with other characters are only checked for letters.
        if (allFirstLevel)
            QVERIFY2(pinyin.size() >= name.size(), qPrintable(name + u' ' + pinyin));
    }
}

QTEST_GUILESS_MAIN(tst_Pinyin)
#include "tst_pinyin.moc"
