// The answer stream's own HTTP/1.1 client against local servers: what it sends, when a reply
// ends or fails (never waiting for a time-out a framing already settled), and HTTPS that
// verifies its peer.
#include "platform/NetworkFailure.h"
#include "platform/StreamOnce.h"

#include "common/TestHttpServer.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QtTest>

using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {

// Resolves the name inside the folder given by QUORVEL_TLS_FIXTURES. A file that cannot be opened
// yields an empty array, so the certificate or key built from it is null and start() returns
// false.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(QUORVEL_TLS_FIXTURES "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything a reply gave, read as it arrived.
struct Received
{
    // The readyRead connection uses the reply as its context, so each chunk is appended to body as
    // it arrives. body therefore holds what came even when the test never calls readAll before the
    // reply finishes.
    explicit Received(QNetworkReply *reply) : reply(reply), finished(reply, &QNetworkReply::finished)
    {
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { body += this->reply->readAll(); });
    }
    // An earlier finished signal is counted first, because QSignalSpy::wait only sees signals
    // emitted after it starts. Without that check, a reply that failed inside send would make the
    // wait run its full 10 s and return false.
    bool wait() { return finished.count() > 0 || finished.wait(10000); }
    QNetworkReply *reply;
    QSignalSpy finished;
    QByteArray body;
};

// An HTTPS server on 127.0.0.1 with the fixture's self-signed certificate. It answers every
// request with a short event stream.
class TlsServer : public QSslServer
{
public:
    int connections = 0; // TLS sessions that were established
    // The head of each request, up to but not including the blank line, in arrival order.
    QList<QByteArray> requestHeads;

    bool start()
    {
        const QSslCertificate certificate(fixture("localhost-cert.pem"), QSsl::Pem);
        const QSslKey key(fixture("localhost-key.pem"), QSsl::Ec, QSsl::Pem);
        if (certificate.isNull() || key.isNull())
            return false;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate);
        configuration.setPrivateKey(key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate
        setSslConfiguration(configuration);
        // One notification can stand for several sockets, so the queue is drained until
        // nextPendingConnection returns null.
        connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port; baseUrl reads it back through serverPort.
        return listen(QHostAddress::LocalHost, 0);
    }
    QUrl baseUrl() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(serverPort())); }

private:
    void serve(QTcpSocket *socket)
    {
        ++connections;
        // The shared buffer belongs to this socket's lambda, so head bytes that arrive in pieces
        // accumulate across readyRead calls of one connection.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            // Only the head terminator is awaited and any request body is ignored, so the answer
            // goes out as soon as the head is complete.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            requestHeads.append(buffer->left(end));
            buffer->clear();
            // The chunk size e is hexadecimal for 14, the length of "data: [DONE]\n\n". The
            // zero-size chunk then ends the body, which is the exact body that
            // httpsVerifiesThePeer expects.
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n"
                "e\r\ndata: [DONE]\n\n\r\n0\r\n\r\n");
            // The disconnect that follows the write triggers the deleteLater connected above.
            socket->disconnectFromHost();
        });
    }
};

} // namespace

class TestStreamOnce : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHttpServer> server;
    // Passed as the first argument of sendStreamOnce; it is reset in cleanup before the server.
    std::unique_ptr<QObject> owner;

    // With no arguments beyond the URL, this is a POST of "{}" with a 60 s transfer time-out.
    QNetworkReply *send(const QUrl &url, const Headers &headers = {}, const QByteArray &body = "{}",
                        int timeoutMilliseconds = 60000)
    {
        QNetworkRequest request(url);
        request.setTransferTimeout(timeoutMilliseconds);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        return sendStreamOnce(owner.get(), request, "POST", body);
    }

    QUrl serverUrl(const QString &path = QStringLiteral("/functions/v1/openai-proxy")) const
    {
        QUrl url = server->baseUrl();
        url.setPath(path);
        return url;
    }

private slots:
    // QtTest runs init before each test function and each data row. A fresh server therefore means
    // requests() holds only this row's requests.
    void init()
    {
        server = std::make_unique<TestHttpServer>();
        QVERIFY(server->start());
        owner = std::make_unique<QObject>();
    }
    void cleanup()
    {
        // The owner is reset before the server, so objects created under it go while the server
        // they talk to still exists.
        owner.reset();
        server.reset();
    }

    void sendsOneRequestWithItsHeadersAndBody()
    {
        server->setHandler([](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->begin(200, {{"Content-Type", "text/event-stream"}, {"X-Tavix-Usage-Source", "plan"}});
            r->write("data: [DONE]\n");
            r->finish();
        });
        const QByteArray body = R"({"task":"answer","target":{"anchor":"2. Which keyword?"}})";
        QUrl url = serverUrl();
        // The %20 checks that the query reaches the server exactly as set: rawQuery is compared
        // byte for byte.
        url.setQuery(QStringLiteral("a=1&b=%20"));
        Received received(send(url,
                               {{"Content-Type", "application/json"},
                                {"apikey", "sb_publishable_key"},
                                {"Authorization", "Bearer token.1"},
                                {"Content-Length", "999"}},
                               body));
        QVERIFY(received.wait());
        QCOMPARE(received.reply->error(), QNetworkReply::NoError);
        QCOMPARE(received.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // Queried in lower case while the server sent mixed case, so the lookup must ignore the
        // case of the name.
        QCOMPARE(received.reply->rawHeader("x-tavix-usage-source"), QByteArray("plan"));
        QCOMPARE(received.body, QByteArray("data: [DONE]\n"));

        QCOMPARE(server->requests().size(), 1);
        const TestHttpRequest &seen = server->requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.path, QStringLiteral("/functions/v1/openai-proxy"));
        QCOMPARE(seen.rawQuery, QByteArray("a=1&b=%20"));
        QCOMPARE(seen.body, body);
        QCOMPARE(seen.header("Host"), QStringLiteral("127.0.0.1:%1").arg(server->port()).toLatin1());
        // The caller's length cannot disagree with the body sent.
        QCOMPARE(seen.header("Content-Length"), QByteArray::number(body.size()));
        QCOMPARE(seen.header("Connection"), QByteArray("close"));
        QCOMPARE(seen.header("Accept-Encoding"), QByteArray("identity"));
        QList<QByteArray> names;
        for (const auto &header : seen.headers)
            names.append(header.first);
        // Host comes first, then the caller's headers in their given order. Content-Length keeps
        // its slot with a corrected value, and Accept-Encoding and Connection are appended last.
        QCOMPARE(names, (QList<QByteArray>{"Host", "Content-Type", "apikey", "Authorization",
                                           "Content-Length", "Accept-Encoding", "Connection"}));
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer token.1"));
    }

    // Each row is a whole reply after which the server closes the connection, or keeps it
    // open; either way the reply must be settled at once, by its framing or by the close.
    void replyEnds_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("close");
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentence"); // what the user reads of the failure

        const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        const QString lost = QStringLiteral("The network connection was lost.");
        // One 2-byte chunk and the last chunk make a complete body, so the reply must end although
        // the server keeps the connection open.
        QTest::newRow("chunks, kept open")
            << chunked + "2\r\nab\r\n0\r\n\r\n"
            << false << QNetworkReply::NoError << QByteArray("ab") << QString();
        // XY is not a hexadecimal size. Whether the server closes or not, the reply ends with
        // RemoteHostClosedError and keeps the 2 bytes it already had.
        QTest::newRow("broken chunk size, closed")
            << chunked + "2\r\nab\r\nXY" << true << QNetworkReply::RemoteHostClosedError << QByteArray("ab")
            << lost;
        QTest::newRow("broken chunk size, kept open")
            << chunked + "2\r\nab\r\nXY" << false << QNetworkReply::RemoteHostClosedError << QByteArray("ab")
            << lost;
        QTest::newRow("no last chunk, closed")
            << chunked + "2\r\nab\r\n"
            << true << QNetworkReply::RemoteHostClosedError << QByteArray("ab") << lost;
        QTest::newRow("length, kept open")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab") << false << QNetworkReply::NoError
            << QByteArray("ab") << QString();
        // The header announces 9 bytes but only 2 arrive before the close, so the close is a
        // failure.
        QTest::newRow("length not reached, closed")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab") << true
            << QNetworkReply::RemoteHostClosedError << QByteArray("ab") << lost;
        // With neither a length nor chunking, the body runs until the close, so here the close is
        // a normal end.
        QTest::newRow("until closed") << QByteArray("HTTP/1.1 200 OK\r\n\r\nab") << true
                                      << QNetworkReply::NoError << QByteArray("ab") << QString();
        // An HTTP error status is not a network error; the reply succeeds and delivers the body.
        QTest::newRow("failing status with a body")
            << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops") << false
            << QNetworkReply::NoError << QByteArray("oops") << QString();
        // A first line that is not an HTTP status line gives ProtocolFailure and no body.
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-server\r\n") << false
                                  << QNetworkReply::ProtocolFailure << QByteArray()
                                  << QStringLiteral("The server’s response could not be read.");
        QTest::newRow("nothing, closed")
            << QByteArray() << true << QNetworkReply::RemoteHostClosedError << QByteArray() << lost;
    }
    void replyEnds()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, close);
        QFETCH(QNetworkReply::NetworkError, error);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentence);
        // Holding the responder keeps the connection open for rows whose close column is false, so
        // only the reply's own framing or failure can end it.
        std::shared_ptr<TestHttpResponder> held;
        server->setHandler([&](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            if (close) {
                r->respondRaw(reply);
            } else {
                r->writeRaw(reply);
                held = r;
            }
        });
        Received received(send(serverUrl()));
        QVERIFY(received.wait());
        QCOMPARE(received.reply->error(), error);
        // Bytes still unread at finished are added to what readyRead collected.
        QCOMPARE(received.body + received.reply->readAll(), body);
        if (error != QNetworkReply::NoError)
            QCOMPARE(networkFailureSentence(error, received.reply->errorString()), sentence);
        // The connection goes with the reply's end, whoever closed it.
        if (held)
            QTRY_VERIFY_WITH_TIMEOUT(!held->isOpen(), 10000);
        // Exactly one request: the client does not retry after a failed reply.
        QCOMPARE(server->requests().size(), 1);
    }

    // A sender faster than the reader is held back: while the caller does not read, the reply
    // keeps no more than its bound of the body and the server comes to a stop (which is not the
    // server's silence: the transfer does not time out); read, the body arrives whole and in
    // order, the bound kept all along.
    void aFastSenderIsHeldBackUntilTheBodyIsRead()
    {
        // 64 MiB in 16 KiB pieces, so the producer below is called 4096 times before it returns
        // empty.
        static constexpr qint64 total = 64 * 1024 * 1024;
        static constexpr qint64 piece = 16 * 1024;
        // Each byte depends on its absolute offset, so a lost, repeated or reordered piece shows
        // up as a mismatch in the check below.
        const auto byteAt = [](qint64 offset) { return char(offset % 251); };
        std::shared_ptr<TestHttpResponder> held;
        server->setHandler([&](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->begin(200, {{"Content-Type", "text/event-stream"}});
            // produced lives in the mutable lambda and advances with each byte. Once it reaches
            // total, end equals produced and an empty array is returned.
            r->stream([byteAt, produced = qint64(0)]() mutable {
                QByteArray bytes;
                for (qint64 end = qMin(total, produced + piece); produced < end; ++produced)
                    bytes.append(byteAt(produced));
                return bytes;
            });
            held = r;
        });
        // A 1000 ms transfer time-out, shorter than the 1500 ms wait below.
        QNetworkReply *reply = send(serverUrl(), {}, "{}", 1000);
        QTRY_VERIFY_WITH_TIMEOUT(held, 10000);
        // A still-running reply after this wait shows that a transfer stalled by an unread buffer
        // is not counted as silence.
        QTest::qWait(1500); // longer than the time-out
        QVERIFY(reply->isRunning());
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QVERIFY2(reply->bytesAvailable() <= streamOnceBufferBytes,
                 qPrintable(QString::number(reply->bytesAvailable())));
        // What the connections' buffers hold in between, and no more.
        QVERIFY2(held->bytesTaken() < total / 4, qPrintable(QString::number(held->bytesTaken())));

        qint64 received = 0;
        // -1 means no mismatch was found; otherwise this holds the offset of the first wrong byte.
        qint64 misplaced = -1;
        QDeadlineTimer deadline(120000);
        // The loop ends once the reply is finished and drained, or after two minutes.
        while ((!reply->isFinished() || reply->bytesAvailable() > 0) && !deadline.hasExpired()) {
            QVERIFY(reply->bytesAvailable() <= streamOnceBufferBytes);
            const QByteArray bytes = reply->read(1024 * 1024);
            for (qsizetype i = 0; i < bytes.size() && misplaced < 0; ++i) {
                if (bytes[i] != byteAt(received + i))
                    misplaced = received + i;
            }
            received += bytes.size();
            // When nothing was read, events are processed for up to 50 ms so the reply can receive
            // more data; without this the loop would spin until the deadline.
            if (bytes.isEmpty())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(misplaced, qint64(-1));
        QCOMPARE(received, total);
    }

    void aSilentTransferTimesOut()
    {
        std::shared_ptr<TestHttpResponder> held;
        server->setHandler([&](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->begin(200, {{"Content-Type", "text/event-stream"}});
            r->write("data: x\n");
            held = r;
        });
        // One line is written and then nothing more, with a 1000 ms time-out. The reply must fail
        // with TimeoutError yet keep the line it received.
        Received received(send(serverUrl(), {}, "{}", 1000));
        QVERIFY(received.wait());
        QCOMPARE(received.reply->error(), QNetworkReply::TimeoutError);
        QCOMPARE(networkFailureSentence(received.reply->error(), received.reply->errorString()),
                 QStringLiteral("The request timed out."));
        QCOMPARE(received.body, QByteArray("data: x\n"));
        QTRY_VERIFY_WITH_TIMEOUT(!held->isOpen(), 10000);
    }

    void abortEndsTheTransfer()
    {
        std::shared_ptr<TestHttpResponder> held;
        server->setHandler([&](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->begin(200, {{"Content-Type", "text/event-stream"}});
            held = r;
        });
        QNetworkReply *reply = send(serverUrl());
        // Waiting for the head means abort comes in the middle of an open body rather than before
        // the response starts.
        QSignalSpy head(reply, &QNetworkReply::metaDataChanged);
        QVERIFY(head.wait(10000));
        QVERIFY(reply->isRunning());
        QSignalSpy finished(reply, &QNetworkReply::finished);
        reply->abort();
        // finished has been emitted by the time abort returns, since no event loop ran in between.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QTRY_VERIFY_WITH_TIMEOUT(!held->isOpen(), 10000);
        // Written after the connection has closed, to show that nothing reaches the aborted reply
        // and finished does not fire again.
        held->write("data: late\n");
        QTest::qWait(50);
        QCOMPARE(reply->bytesAvailable(), 0);
        QCOMPARE(finished.count(), 1);
    }

    void aHeaderThatWouldEndItsLineIsNotSent_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        // Each row tries to add a line to the request head, either through a line break in a value
        // or through a colon in a name.
        QTest::newRow("carriage return and line feed in a value")
            << QByteArray("Authorization") << QByteArray("Bearer t\r\nX-Admin: 1");
        QTest::newRow("line feed in a value") << QByteArray("apikey") << QByteArray("key\nX-Admin: 1");
        QTest::newRow("colon in a name") << QByteArray("X-A: b") << QByteArray("c");
    }
    void aHeaderThatWouldEndItsLineIsNotSent()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        Received received(send(serverUrl(), {{name, value}}));
        QVERIFY(received.wait());
        QCOMPARE(received.reply->error(), QNetworkReply::ProtocolInvalidOperationError);
        QCOMPARE(networkFailureSentence(received.reply->error(), received.reply->errorString()),
                 QStringLiteral("The request has a header that cannot be sent."));
        QVERIFY(!received.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
        QTest::qWait(100);
        // The 100 ms wait gives a request time to arrive; none may, because the reply fails before
        // anything is sent.
        QVERIFY(server->requests().isEmpty());
    }

    void otherSchemesAndNoServer_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        // Listening and then closing yields a local port with nothing behind it, so a connection
        // to it is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QUrl refused(QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort()));
        closed.close();
        // A file URL is not HTTP or HTTPS and fails with ProtocolUnknownError without any
        // connection.
        QTest::newRow("file") << QUrl(QStringLiteral("file:///nonexistent/project"))
                              << QNetworkReply::ProtocolUnknownError;
        QTest::newRow("nothing listening") << refused << QNetworkReply::ConnectionRefusedError;
    }
    void otherSchemesAndNoServer()
    {
        QFETCH(QUrl, url);
        QFETCH(QNetworkReply::NetworkError, error);
        Received received(send(url));
        QVERIFY(received.wait());
        QCOMPARE(received.reply->error(), error);
        QVERIFY(!received.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    }

    // The peer's certificate is verified against the trusted authorities, always: the local
    // server's self-signed one is refused until the test itself trusts it.
    void httpsVerifiesThePeer_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("self-signed, not trusted") << false;
        QTest::newRow("trusted by this test") << true;
    }
    void httpsVerifiesThePeer()
    {
        QFETCH(bool, trusted);
        TlsServer tls;
        QVERIFY(tls.start());
        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        // The guard restores the default configuration on every exit, including a failed QVERIFY,
        // so the added authority does not carry over to the next row.
        auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(original); });
        if (trusted) {
            QSslConfiguration withLocalAuthority = original;
            // The server's self-signed certificate is added as an authority, so its handshake can
            // be verified.
            withLocalAuthority.addCaCertificate(QSslCertificate(fixture("localhost-cert.pem"), QSsl::Pem));
            QSslConfiguration::setDefaultConfiguration(withLocalAuthority);
        }

        QUrl url = tls.baseUrl();
        url.setPath(QStringLiteral("/functions/v1/openai-proxy"));
        // The token is what the untrusted row proves never left the client.
        Received received(send(url, {{"Authorization", "Bearer secret-token"}}));
        QVERIFY(received.wait());
        if (trusted) {
            QCOMPARE(received.reply->error(), QNetworkReply::NoError);
            QCOMPARE(received.body, QByteArray("data: [DONE]\n\n"));
            QCOMPARE(tls.requestHeads.size(), 1);
            QVERIFY(tls.requestHeads.first().startsWith("POST /functions/v1/openai-proxy HTTP/1.1\r\n"));
        } else {
            QCOMPARE(received.reply->error(), QNetworkReply::SslHandshakeFailedError);
            QCOMPARE(networkFailureSentence(received.reply->error(), received.reply->errorString()),
                     QStringLiteral("A secure connection to the server could not be made."));
            QTest::qWait(100);
            // The token never left: no session was established, no request arrived.
            QCOMPARE(tls.connections, 0);
            QVERIFY(tls.requestHeads.isEmpty());
        }
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestStreamOnce)
#include "tst_streamonce.moc"
