#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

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

        // The second start runs in another process in real life; its blocking connect needs the
        // first one's event loop, so it runs on a thread here.
        bool secondClaimed = true;
        QThread *thread = QThread::create([&] {
            SingleInstance second(path);
            secondClaimed = second.claim();
        });
        thread->start();
        QTRY_VERIFY(thread->isFinished());
        delete thread;
        QVERIFY(!secondClaimed);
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

        bool secondClaimed = true;
        QThread *thread = QThread::create([&] {
            SingleInstance second(path);
            secondClaimed = second.claim(url);
        });
        thread->start();
        QTRY_VERIFY(thread->isFinished());
        delete thread;
        QVERIFY(!secondClaimed);
        QTRY_COMPARE(urls.size(), 1);
        QCOMPARE(urls.first().first().toUrl(), url);
        QCOMPARE(activations.size(), 0);
    }

    void anythingElseIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("unknown") << QByteArray("open the pod bay doors\n");
        QTest::newRow("an address without a scheme") << QByteArray("url just-words\n");
        QTest::newRow("an address with a blank") << QByteArray("url a:b c\n");
        QTest::newRow("too long") << "url a:" + QByteArray(9000, 'x') + '\n';
    }
    void anythingElseIsIgnored()
    {
        const QString path = m_dir.filePath(QStringLiteral("b-%1.socket").arg(QTest::currentDataTag()).replace(u' ', u'-'));
        SingleInstance first(path);
        QVERIFY(first.claim());
        QFETCH(QByteArray, request);
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        QSignalSpy urls(&first, &SingleInstance::urlReceived);
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(1000));
        socket.write(request);
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(activations.size(), 0);
        QCOMPARE(urls.size(), 0);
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
        bool secondClaimed = true;
        QThread *thread = QThread::create([&] {
            SingleInstance second;
            secondClaimed = second.claim();
        });
        thread->start();
        QTRY_VERIFY(thread->isFinished());
        delete thread;
        QVERIFY(!secondClaimed);
        QTRY_COMPARE(activations.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
