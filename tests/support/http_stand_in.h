#pragma once
// A stand-in for an ntfy server or a webhook receiver on loopback: it takes
// HTTP requests (headers and a Content-Length body), keeps them, and answers
// as the test asks: at once, with a server error, or never.

#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

namespace quarn::test {

class HttpStandIn : public QObject {
public:
    enum class Answer { Ok, ServerError, Hang };

    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit HttpStandIn(Answer answer = Answer::Ok);

    QString address(const QString &path = QStringLiteral("/quarn-alerts")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    quint16 port() const { return server_.serverPort(); }

    // A loopback address where nothing listens: connecting is refused.
    static QString RefusingAddress(quint16 *port = nullptr);

    Answer answer;
    QList<Request> requests;

private:
    void take(QTcpSocket *socket);

    QTcpServer server_;
    QMap<QTcpSocket *, QByteArray> buffers_;
};

} // namespace quarn::test
