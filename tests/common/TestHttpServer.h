#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>

// One request as it arrived, kept so that tests can check exactly what the program sent.
struct TestHttpRequest
{
    QByteArray method;
    QString path;                           // decoded path, e.g. "/auth/v1/token"
    QByteArray rawQuery;                    // as sent, still percent-encoded
    QList<QPair<QString, QString>> query;   // decoded items, in the order sent
    QList<QPair<QByteArray, QByteArray>> headers; // in the order sent
    QByteArray body;

    // The value of the first header with this name (case-insensitive), or a null array.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // The value of the first query item with this name, or a null string.
    QString queryValue(const QString &name) const;
};

class QTcpSocket;

// The reply side of one request. A handler either calls respond() once, or begin() followed by
// any number of write() calls (now or later, from timers) and then finish() or cut().
class TestHttpResponder
{
public:
    explicit TestHttpResponder(QTcpSocket *socket);

    void respond(int status, const QByteArray &body,
                 const QList<QPair<QByteArray, QByteArray>> &headers = {{"Content-Type", "application/json"}});
    // Starts a chunked reply; the body follows in write() calls.
    void begin(int status, const QList<QPair<QByteArray, QByteArray>> &headers = {});
    void write(const QByteArray &bytes);
    void finish();
    // Drops the connection without ending the reply.
    void cut();
    // Drops the connection before any reply.
    void drop();
    // Sends these bytes as the whole reply (status line and headers included), then closes.
    void respondRaw(const QByteArray &bytes);
    // Sends these bytes as they are, framing and all, and keeps the connection open.
    void writeRaw(const QByteArray &bytes);
    // After begin(): sends the pieces `next` gives, one chunk each, as fast as the client takes
    // them and no faster (a new piece only once the connection has taken nearly all of the last
    // ones), then finishes when `next` gives an empty piece. The sender's memory stays small
    // however long the body.
    void stream(std::function<QByteArray()> next);
    // Bytes the connection has taken so far (head included); what still waits in the sender's
    // own buffer does not count.
    qint64 bytesTaken() const { return *m_taken; }
    bool isOpen() const;

private:
    QPointer<QTcpSocket> m_socket;
    std::shared_ptr<qint64> m_taken = std::make_shared<qint64>(0);
};

using TestHttpHandler = std::function<void(const TestHttpRequest &, std::shared_ptr<TestHttpResponder>)>;

// A small HTTP/1.1 server on 127.0.0.1 that runs on the test's own event loop.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit TestHttpServer(QObject *parent = nullptr);

    // Listens on a free port of 127.0.0.1; fails the test's QVERIFY if it cannot.
    bool start();
    quint16 port() const { return m_server.serverPort(); }
    QUrl baseUrl() const;

    // The handler for every request; without one every request is answered 404.
    void setHandler(TestHttpHandler handler) { m_handler = std::move(handler); }

    const QList<TestHttpRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const TestHttpRequest &request);

private:
    void onConnection();
    void onReadyRead(QTcpSocket *socket);

    QTcpServer m_server;
    TestHttpHandler m_handler;
    QList<TestHttpRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
