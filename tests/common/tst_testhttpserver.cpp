// The test server is what every network test relies on to see what was sent: check that it
// reports requests faithfully and delivers streamed replies piece by piece.
#include "common/TestHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

// Exercises TestHttpServer with a real QNetworkAccessManager client, each test starting its own
// server on a free port.
class TestTestHttpServer : public QObject
{
    Q_OBJECT
private slots:
    void recordsWhatWasSent()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setHandler([](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->respond(201, R"({"ok":true})", {{"Content-Type", "application/json"}, {"X-Extra", "1"}});
        });
        QNetworkAccessManager nam;
        // The encoded %2C and the unsorted b, a order check that rawQuery stays as sent while
        // query is decoded in the order sent.
        QNetworkRequest request(QUrl(server.baseUrl().toString() + "/rest/v1/profiles?select=id%2Cemail&b=2&a=1"));
        request.setRawHeader("Apikey", "key");
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = nam.post(request, QByteArray(R"({"x":1})"));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QCOMPARE(reply->rawHeader("X-Extra"), QByteArray("1"));
        QCOMPARE(reply->readAll(), QByteArray(R"({"ok":true})"));
        QCOMPARE(server.requests().size(), 1);
        const TestHttpRequest &seen = server.requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.path, QStringLiteral("/rest/v1/profiles"));
        QCOMPARE(seen.rawQuery, QByteArray("select=id%2Cemail&b=2&a=1"));
        const QList<QPair<QString, QString>> items{{"select", "id,email"}, {"b", "2"}, {"a", "1"}};
        QCOMPARE(seen.query, items);
        // Asked in lower case though sent as "Apikey", to check the case-insensitive lookup.
        QCOMPARE(seen.header("apikey"), QByteArray("key"));
        QCOMPARE(seen.body, QByteArray(R"({"x":1})"));
        reply->deleteLater();
    }

    void streamsPieceByPiece()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        std::shared_ptr<TestHttpResponder> held;
        server.setHandler([&](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->begin(200, {{"Content-Type", "text/event-stream"}});
            r->write("data: one\n");
            // Keeping the responder after the handler returns leaves the reply open for the writes
            // below.
            held = r;
        });
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(server.baseUrl()));
        QByteArray received;
        connect(reply, &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
        // The first piece must arrive while the reply is still running, which shows chunks reach
        // the client one by one and are not held back until finish().
        QTRY_COMPARE(received, QByteArray("data: one\n"));
        QVERIFY(reply->isRunning());
        held->write("data: two\n");
        held->finish();
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        // Bytes that arrived together with finished may not have been read by the readyRead slot
        // yet.
        received += reply->readAll();
        QCOMPARE(received, QByteArray("data: one\ndata: two\n"));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        reply->deleteLater();
    }

    void cutEndsTheReplyWithAnError()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setHandler([](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->begin(200);
            r->write("data: partial");
            // The delay lets the partial chunk reach the client first, so the error comes from the
            // cut and not from a missing reply.
            QTimer::singleShot(50, [r] { r->cut(); });
        });
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(server.baseUrl()));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        // cut() announces a chunk it never sends, so the client sees a truncated body and not a
        // clean end.
        QVERIFY(reply->error() != QNetworkReply::NoError);
        reply->deleteLater();
    }
};

// No GUI is needed here, only the network and the event loop.
QTEST_GUILESS_MAIN(TestTestHttpServer)
#include "tst_testhttpserver.moc"
