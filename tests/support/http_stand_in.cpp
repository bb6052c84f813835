#include "support/http_stand_in.h"

namespace quarn::test {

HttpStandIn::HttpStandIn(Answer answer) : answer(answer)
{
    if (!server_.listen(QHostAddress::LocalHost, 0))
        qFatal("the HTTP stand-in cannot listen: %s", qPrintable(server_.errorString()));
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server_.nextPendingConnection())
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket); });
    });
}

QString HttpStandIn::RefusingAddress(quint16 *port)
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 free = closed.serverPort();
    closed.close();
    if (port)
        *port = free;
    return QStringLiteral("http://127.0.0.1:%1/quarn-alerts").arg(free);
}

void HttpStandIn::take(QTcpSocket *socket)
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

} // namespace quarn::test
