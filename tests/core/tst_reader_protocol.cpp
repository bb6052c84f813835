// The channel to the page reader: frames survive any split of the byte
// stream, and anything that is not a frame breaks the channel for good.

#include "core/reader_protocol.h"

#include <QTest>

using namespace quarn;

class tst_ReaderProtocol : public QObject {
    Q_OBJECT

private slots:
    void framesInAnySplit_data();
    void framesInAnySplit();
    void notAFrame_data();
    void notAFrame();
    void loadBody_data();
    void loadBody();
    void pageFrames_data();
    void pageFrames();
    void loadedAndSnapshotHeaders();
};

void tst_ReaderProtocol::framesInAnySplit_data()
{
    QTest::addColumn<int>("chunk");
    QTest::newRow("one byte at a time") << 1;
    QTest::newRow("three bytes") << 3;
    QTest::newRow("a pipe's worth") << 65536;
    // 0 means the whole stream in one append.
    QTest::newRow("all at once") << 0;
}

void tst_ReaderProtocol::framesInAnySplit()
{
    QFETCH(int, chunk);
    // The page body is longer than 65,536 bytes, so in the pipe-sized row it spans two appends.
    const QByteArray page = QStringLiteral("19:http://a.localhost/4:HTML").toUtf8() + QByteArray(70000, 'x');
    const QByteArray stream = EncodeReaderFrame("hello", "1") + EncodeReaderFrame("snapshot", page) +
                              EncodeReaderFrame("snapshot") + EncodeReaderFrame("read");
    ReaderFrameReader reader;
    QList<ReaderMessage> messages;
    const int step = chunk == 0 ? int(stream.size()) : chunk;
    for (qsizetype at = 0; at < stream.size(); at += step) {
        reader.append(stream.mid(at, step));
        // Every complete frame is drained after each append. A frame split across appends yields
        // nothing until its last byte arrives.
        while (auto message = reader.next())
            messages << *message;
    }
    QVERIFY(!reader.isBroken());
    QCOMPARE(messages.size(), 4);
    QCOMPARE(messages[0].verb, QByteArray("hello"));
    QCOMPARE(messages[0].body, QByteArray("1"));
    QCOMPARE(messages[1].verb, QByteArray("snapshot"));
    QCOMPARE(messages[1].body, page);
    QCOMPARE(messages[2].verb, QByteArray("snapshot"));
    QVERIFY(messages[2].body.isEmpty());
    QCOMPARE(messages[3].verb, QByteArray("read"));
}

void tst_ReaderProtocol::notAFrame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The first four bytes read as a length too large to accept, so the reader breaks at once
    // rather than waiting for more bytes.
    QTest::newRow("length beyond any page") << QByteArray("\xff\xff\xff\xffnot a frame", 15);
    // Four zero bytes give a zero-length frame, which is refused too.
    QTest::newRow("empty frame") << QByteArray("\0\0\0\0", 4);
    // A verb must be a word; markup in its place breaks the channel.
    QTest::newRow("verb not a word") << EncodeReaderFrame("<html>", "x");
    QTest::newRow("no verb") << EncodeReaderFrame("", "body");
}

void tst_ReaderProtocol::notAFrame()
{
    QFETCH(QByteArray, bytes);
    ReaderFrameReader reader;
    reader.append(bytes);
    QVERIFY(!reader.next());
    QVERIFY(reader.isBroken());
    // A good frame after the garbage is not taken either.
    reader.append(EncodeReaderFrame("hello", "1"));
    // The broken state stays: a well-formed frame appended afterwards is still not returned.
    QVERIFY(!reader.next());
}

void tst_ReaderProtocol::loadBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("silent");
    // The address keeps its percent escapes; DecodeLoad must hand them back unchanged, not decode
    // them.
    const QString search = QStringLiteral("http://sjipiao.alitrip.com/homeow/trip_flight_search.htm?tripType=0"
                                          "&depCityName=%B1%B1%BE%A9&depCity=BJS");
    QTest::newRow("silent, GBK escapes kept") << EncodeLoad(search, true) << true << search << true;
    QTest::newRow("not silent") << EncodeLoad("http://a.localhost/", false) << true << "http://a.localhost/" << false;
    // A body must start with a flag, then a space, then the address, as the "a load" row of
    // pageFrames shows. An address alone is invalid.
    QTest::newRow("no flag") << QByteArray("http://a.localhost/") << false << QString() << false;
    // A flag with nothing after the space is invalid too.
    QTest::newRow("no address") << QByteArray("1 ") << false << QString() << false;
}

void tst_ReaderProtocol::loadBody()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(QString, address);
    QFETCH(bool, silent);
    const auto load = DecodeLoad(body);
    QCOMPARE(load.has_value(), valid);
    if (load) {
        QCOMPARE(load->address, address);
        QCOMPARE(load->silent, silent);
    }
}

void tst_ReaderProtocol::pageFrames_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("page"); // -1: not a page's frame
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("a load") << WithPage(3, EncodeLoad("http://a.localhost/?q=1 2", true)) << 3
                            << QByteArray("1 http://a.localhost/?q=1 2");
    // A page number with nothing after it gives an empty rest.
    QTest::newRow("a read: the page alone") << WithPage(12) << 12 << QByteArray();
    // The rest is kept byte for byte, trailing space included.
    QTest::newRow("an answer of spaces") << WithPage(0, "2 0 0 ") << 0 << QByteArray("2 0 0 ");
    QTest::newRow("no number") << QByteArray("x 1 http://a/") << -1 << QByteArray();
    // A leading minus sign means there is no page number, so the frame is refused.
    QTest::newRow("a negative page") << QByteArray("-1 read") << -1 << QByteArray();
    QTest::newRow("empty") << QByteArray() << -1 << QByteArray();
}

void tst_ReaderProtocol::pageFrames()
{
    QFETCH(QByteArray, body);
    QFETCH(int, page);
    QFETCH(QByteArray, rest);
    const std::optional<PageFrame> frame = TakePage(body);
    QCOMPARE(frame.has_value(), page >= 0);
    if (frame) {
        QCOMPARE(frame->page, page);
        QCOMPARE(frame->rest, rest);
    }
}

// How a page's document came, and how its answer went, are read without
// taking the answer apart.
void tst_ReaderProtocol::loadedAndSnapshotHeaders()
{
    // A loaded answer round-trips its load number, state and HTTP status.
    const std::optional<LoadedAnswer> loaded = DecodeLoaded(EncodeLoaded({4, LoadState::Failed, 429}));
    QVERIFY(loaded);
    QCOMPARE(loaded->loadNumber, 4);
    QCOMPARE(loaded->load, LoadState::Failed);
    QCOMPARE(loaded->httpStatus, 429);
    // Both texts must decode to nothing: one has only two fields, the other has a second field
    // that the decoder refuses.
    QVERIFY(!DecodeLoaded("4 9 0"));
    QVERIFY(!DecodeLoaded("4 2"));

    const QByteArray answer =
        EncodeSnapshotAnswer({LoadState::Loaded, 0, QStringLiteral("出错"), QStringLiteral("19:http://a.localhost/")});
    // Only the header is read: the state and the byte count of the answer, which here equals the
    // size of the last field.
    const std::optional<SnapshotHeader> header = PeekSnapshotAnswer(answer);
    QVERIFY(header);
    QCOMPARE(header->load, LoadState::Loaded);
    QCOMPARE(header->answerBytes, qsizetype(QByteArray("19:http://a.localhost/").size()));
    // The header claims 99 answer bytes, but only five follow, so no header is returned.
    QVERIFY(!PeekSnapshotAnswer("2 0 99 short"));
}

QTEST_GUILESS_MAIN(tst_ReaderProtocol)
#include "tst_reader_protocol.moc"
