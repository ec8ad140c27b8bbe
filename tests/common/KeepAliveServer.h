#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>

// An HTTP/1.1 server on 127.0.0.1 that keeps its connections alive, to see which connection a
// request goes out on. Every request is answered 200 with the body that `answer` gives for its
// request line ("POST /auth/v1/token?grant_type=refresh_token"). A second request on a
// connection that already served one is met by closing that connection without a reply: the
// server ending an idle connection just as the client reuses it.
class KeepAliveServer : public QObject
{
public:
    std::function<QByteArray(const QByteArray &requestLine)> answer = [](const QByteArray &) {
        return QByteArray("{}");
    };
    QList<QByteArray> requestLines; // every request received, in order
    int connections = 0;

    bool start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

private:
    void serve(QTcpSocket *socket)
    {
        ++connections;
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        auto served = std::make_shared<int>(0);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, served] {
            *buffer += socket->readAll();
            while (true) {
                const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                if (headEnd < 0)
                    return;
                const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
                qsizetype contentLength = 0;
                for (const QByteArray &line : lines) {
                    if (line.toLower().startsWith("content-length:"))
                        contentLength = line.mid(15).trimmed().toLongLong();
                }
                if (buffer->size() < headEnd + 4 + contentLength)
                    return;
                buffer->remove(0, headEnd + 4 + contentLength);
                const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
                requestLines.append(parts.value(0) + ' ' + parts.value(1));
                if (++*served > 1) {
                    socket->disconnectFromHost();
                    return;
                }
                const QByteArray body = answer(requestLines.last());
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
            }
        });
    }

    QTcpServer m_server;
};
