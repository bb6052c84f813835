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

    explicit HttpStandIn(Answer answer = Answer::Ok) : answer(answer)
    {
        if (!server_.listen(QHostAddress::LocalHost, 0))
            qFatal("the HTTP stand-in cannot listen: %s", qPrintable(server_.errorString()));
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket); });
        });
    }

    QString address(const QString &path = QStringLiteral("/quarn-alerts")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    quint16 port() const { return server_.serverPort(); }

    // A loopback address where nothing listens: connecting is refused.
    static QString RefusingAddress(quint16 *port = nullptr)
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 free = closed.serverPort();
        closed.close();
        if (port)
            *port = free;
        return QStringLiteral("http://127.0.0.1:%1/quarn-alerts").arg(free);
    }

    Answer answer;
    QList<Request> requests;

private:
    void take(QTcpSocket *socket)
    {
        QByteArray &buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length").toLongLong();
        if (buffer.size() - headerEnd - 4 < length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffers_.remove(socket);
        requests << request;
        switch (answer) {
        case Answer::Ok:
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            socket->disconnectFromHost();
            break;
        case Answer::ServerError:
            socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            break;
        case Answer::Hang:
            break;
        }
    }

    QTcpServer server_;
    QMap<QTcpSocket *, QByteArray> buffers_;
};

} // namespace quarn::test
