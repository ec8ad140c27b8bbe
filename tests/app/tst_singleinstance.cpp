#include "app/SingleInstance.h"

#include "common/MockClock.h"
#include "common/TakenFolder.h"
#include "engine/LogStore.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// The messages logged since `before` entries were there.
QStringList loggedSince(qsizetype before)
{
    QStringList messages;
    const QList<LogEntry> &entries = LogStore::shared().entries();
    for (qsizetype i = before; i < entries.size(); ++i)
        messages.append(entries[i].message);
    return messages;
}

// Another start of the program, asking the one that runs on `path` (the default path when empty).
// It runs in another process in real life; its blocking connect needs our event loop, so it runs on
// a thread here. Returns whether it claimed the instance for itself.
bool secondStart(const QString &path = {}, const std::optional<QUrl> &url = std::nullopt)
{
    bool claimed = true;
    QThread *thread = QThread::create([&] {
        SingleInstance second(path);
        claimed = second.claim(url);
    });
    thread->start();
    while (!thread->isFinished())
        QTest::qWait(10);
    delete thread;
    return claimed;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void secondStartActivatesTheFirst()
    {
        const QString path = m_dir.filePath(QStringLiteral("a.socket"));
        SingleInstance first(path);
        QVERIFY(first.claim());
        QSignalSpy activations(&first, &SingleInstance::activationRequested);

        QVERIFY(!secondStart(path));
        QTRY_COMPARE(activations.size(), 1);
    }

    // `quorvel <url>`: the address reaches the running instance whole, percent-encoding and all.
    void secondStartHandsOverItsAddress()
    {
        const QString path = m_dir.filePath(QStringLiteral("u.socket"));
        SingleInstance first(path);
        QVERIFY(first.claim());
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        QSignalSpy urls(&first, &SingleInstance::urlReceived);
        const QUrl url(QStringLiteral("com.googleusercontent.apps.1-abc:/oauth2redirect?state=a%2Bb%20c&code=4/0A")
                       + QString(1500, u'x'));

        QVERIFY(!secondStart(path, url));
        QTRY_COMPARE(urls.size(), 1);
        QCOMPARE(urls.first().first().toUrl(), url);
        QCOMPARE(activations.size(), 0);
    }

    // Whatever is not one of the two requests is dropped. Only a request too long to be read whole
    // is worth a log line, which leaves out what it held (an address may carry a sign-in code).
    void requestsAreCheckedAndBounded_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("handedOver");
        QTest::addColumn<bool>("logged");
        QTest::newRow("unknown") << QByteArray("open the pod bay doors\n") << false << false;
        QTest::newRow("an address without a scheme") << QByteArray("url just-words\n") << false << false;
        QTest::newRow("an address with a blank") << QByteArray("url a:b c\n") << false << false;
        QTest::newRow("too long") << "url a:/?code=" + QByteArray(9000, 'x') + '\n' << false << true;
        QTest::newRow("too long, no line end yet")
            << "url a:/?code=" + QByteArray(9000, 'x') << false << true;
        // The request's line of 8192 bytes, then its end.
        QTest::newRow("as long as can be") << "url a:/?code=" + QByteArray(8192 - 13, 'x') + '\n'
                                           << true << false;
        QTest::newRow("one byte longer") << "url a:/?code=" + QByteArray(8193 - 13, 'x') + '\n'
                                         << false << true;
    }
    void requestsAreCheckedAndBounded()
    {
        const QString path =
            m_dir.filePath(QStringLiteral("b-%1.socket").arg(QTest::currentDataTag()).replace(u' ', u'-'));
        SingleInstance first(path);
        QVERIFY(first.claim());
        QFETCH(QByteArray, request);
        QFETCH(bool, handedOver);
        QFETCH(bool, logged);
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        QSignalSpy urls(&first, &SingleInstance::urlReceived);
        const qsizetype before = LogStore::shared().entries().size();
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(1000));
        socket.write(request);
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(activations.size(), 0);
        QCOMPARE(urls.size(), handedOver ? 1 : 0);
        const QStringList lines = loggedSince(before);
        if (logged) {
            QCOMPARE(
                lines,
                QStringList{"A request from another start of Quorvel was longer than 8192 bytes — ignored."});
            QCOMPARE(LogStore::shared().entries().last().level, LogLevel::warning);
        } else {
            QCOMPARE(lines, QStringList());
        }
    }

    // A start that connects and says nothing, or stops half-way, is closed after a few seconds
    // (else each one would hold a connection for as long as we run).
    void silentConnectionIsClosed_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("half a request") << QByteArray("url com.example:/cb?co");
    }
    void silentConnectionIsClosed()
    {
        QFETCH(QByteArray, sent);
        MockClock clock;
        const QString path =
            m_dir.filePath(QStringLiteral("s-%1.socket").arg(QTest::currentDataTag()).replace(u' ', u'-'));
        SingleInstance first(path);
        QVERIFY(first.claim());
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(1000));
        if (!sent.isEmpty()) {
            socket.write(sent);
            QVERIFY(socket.waitForBytesWritten(1000));
        }
        // The running instance has taken the connection and waits for its request.
        QTRY_COMPARE(clock.sleeperCount(), 1);
        clock.advance(std::chrono::milliseconds(SingleInstance::requestTimeoutMs - 1));
        QTest::qWait(100);
        QCOMPARE(socket.state(), QLocalSocket::ConnectedState);
        clock.advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        // Nothing is left waiting on its behalf.
        QTRY_COMPARE(clock.sleeperCount(), 0);
    }

    // An answered request ends the connection's wait for it at once.
    void answeredConnectionLeavesNoWait()
    {
        MockClock clock;
        const QString path = m_dir.filePath(QStringLiteral("w.socket"));
        SingleInstance first(path);
        QVERIFY(first.claim());
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        QVERIFY(!secondStart(path));
        QTRY_COMPARE(activations.size(), 1);
        QTRY_COMPARE(clock.sleeperCount(), 0);
    }

    // A socket file left by an instance that died is taken over.
    void staleSocketIsReplaced()
    {
        const QString path = m_dir.filePath(QStringLiteral("c.socket"));
        {
            QLocalServer dead;
            QVERIFY(dead.listen(path));
            // Closing removes the file; put a dead one back in its place.
        }
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SingleInstance instance(path);
        QVERIFY(instance.claim());
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(1000));
    }

    // No runtime folder, and the one under our name in the shared temporary directory taken by
    // someone else first: the socket goes to the private folder in the user's cache, and a second
    // start still finds the first. With that one taken too, it says so in one line and runs.
    void takenTemporaryFolderStillKeepsOneInstance()
    {
        QTemporaryDir tmp;
        QTemporaryDir cache;
        qputenv("TMPDIR", tmp.path().toUtf8());
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        qunsetenv("XDG_RUNTIME_DIR");
        takeFolder(QDir(tmp.path()).filePath(QStringLiteral("quorvel-%1").arg(::getuid())));
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(SingleInstance::defaultSocketPath(),
                 QDir(cache.path()).filePath(QStringLiteral("quorvel/quorvel.socket")));
        {
            SingleInstance first;
            QVERIFY(first.claim());
            QSignalSpy activations(&first, &SingleInstance::activationRequested);
            QVERIFY(!secondStart());
            QTRY_COMPARE(activations.size(), 1);
        }

        QVERIFY(QDir(cache.path()).removeRecursively());
        takeFolder(QDir(cache.path()).filePath(QStringLiteral("quorvel")));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(SingleInstance::defaultSocketPath(), QString());
        const qsizetype before = LogStore::shared().entries().size();
        SingleInstance alone;
        QVERIFY(alone.claim());
        QCOMPARE(loggedSince(before),
                 QStringList{"No private folder for the instance socket — another start of "
                             "Quorvel will run beside this one."});
    }

    void defaultPathIsInTheRuntimeFolder()
    {
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toUtf8());
        QCOMPARE(SingleInstance::defaultSocketPath(), m_dir.filePath(QStringLiteral("quorvel.socket")));
    }

    // A runtime folder that takes no socket (a read-only mount; /proc/self/fd stands in, which
    // refuses new files even to root) must not let a second instance run: the socket goes to the
    // private folder under the temporary directory instead.
    void readOnlyRuntimeFolderStillKeepsOneInstance()
    {
        QTemporaryDir tmp;
        qputenv("TMPDIR", tmp.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", "/proc/self/fd");
        const QString path = SingleInstance::defaultSocketPath();
        QCOMPARE(path, QDir(tmp.path()).filePath(QStringLiteral("quorvel-%1/quorvel.socket").arg(::getuid())));
        SingleInstance first;
        QVERIFY(first.claim());
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        QVERIFY(!secondStart());
        QTRY_COMPARE(activations.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
