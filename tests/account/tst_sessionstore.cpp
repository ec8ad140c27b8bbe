// The stored session: what the keyring item holds, and that a keyring that cannot be read, written
// or cleared neither loses the session of this run nor leaks a token into the log, where it says
// so once, as a warning.
#include "account/SessionStore.h"
#include "common/AccountTestFixture.h"
#include "common/RecordingSystemLog.h"

#include <QSemaphore>
#include <QTimer>

#include <QtTest>

namespace {

BackendSession sampleSession(const QString &access = "access-secret-1",
                             const QString &refresh = "refresh-secret-1")
{
    return BackendSession::decode(
        JsonDecoding::parse(TestBackend::sessionJson(access, refresh, 1'800'003'600)), 0);
}

struct Store
{
    MemorySecretStore secrets;
    RecordingSystemLog log;
    const QStringList &warnings() const { return log.lines; }

    // A store as a run of the program would make it (each run starts with nothing cached).
    std::unique_ptr<SessionStore> run()
    {
        return std::make_unique<SessionStore>(secrets, "svc", "quorvel.auth.token");
    }

    // What the store gives for a load, waiting for the keyring.
    static std::optional<BackendSession> load(SessionStore &store)
    {
        const auto outcome = finish(store.load());
        if (!outcome->done)
            qFatal("the keyring read did not finish");
        return *outcome->value;
    }
    static void flush(SessionStore &store)
    {
        if (!finish(store.flushed())->done)
            qFatal("the keyring writes did not finish");
    }
};

} // namespace

class TestSessionStore : public QObject
{
    Q_OBJECT
private slots:
    void sessionSurvivesTheRun()
    {
        Store s;
        {
            auto first = s.run();
            first->save(sampleSession());
            Store::flush(*first);
        }
        const QJsonObject item =
            QJsonDocument::fromJson(s.secrets.items.value({"svc", "quorvel.auth.token"})).object();
        QCOMPARE(item.value("access_token").toString(), QStringLiteral("access-secret-1"));
        QCOMPARE(item.value("refresh_token").toString(), QStringLiteral("refresh-secret-1"));
        QCOMPARE(item.value("expires_at").toDouble(), 1'800'003'600.0);
        QCOMPARE(item.value("user").toObject().value("app_metadata").toObject().value("provider").toString(),
                 QStringLiteral("google"));

        auto second = s.run();
        const auto loaded = Store::load(*second);
        QVERIFY(loaded);
        QCOMPARE(loaded->accessToken, QStringLiteral("access-secret-1"));
        QCOMPARE(loaded->refreshToken, QStringLiteral("refresh-secret-1"));
        QCOMPARE(loaded->tokenType, QStringLiteral("bearer"));
        QCOMPARE(loaded->expiresIn, 3600.0);
        QCOMPARE(loaded->expiresAt, 1'800'003'600.0);
        QCOMPARE(loaded->user.id, QUuid(QString::fromLatin1(TestBackend::userId)));
        QCOMPARE(loaded->user.email, std::optional<QString>("ada@example.com"));
        QCOMPARE(loaded->user.createdAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));
        QVERIFY(s.warnings().isEmpty());
    }

    void unreadableKeyringCountsAsNoSessionUntilItAnswers()
    {
        Store s;
        s.run()->save(sampleSession()); // the store waits for its write as it goes
        s.secrets.failReads = true;
        auto store = s.run();
        QVERIFY(!Store::load(*store));
        QVERIFY(!Store::load(*store));
        QCOMPARE(s.secrets.readCount, 2); // asked each time…
        // …but said once
        QCOMPARE(s.warnings(),
                 QStringList{"Quorvel [warning] The keyring could not be read — continuing without a "
                             "stored session: keyring unreachable"});
        s.secrets.failReads = false;
        QVERIFY(Store::load(*store)); // the failure was not remembered
    }

    void unreadableItemCountsAsNoSession_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::newRow("not JSON") << QByteArray("access-secret-1");
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("no user") << QByteArray(
            R"({"access_token":"access-secret-1","token_type":"bearer","expires_in":1,"expires_at":2,"refresh_token":"r"})");
        QTest::newRow("expiry in quotes") << QByteArray(TestBackend::sessionJson("access-secret-1", "r", 5))
                                                 .replace(R"("expires_in":3600)", R"("expires_in":"3600")");
        QTest::newRow("empty") << QByteArray();
    }
    void unreadableItemCountsAsNoSession()
    {
        QFETCH(QByteArray, item);
        Store s;
        s.secrets.items.insert({"svc", "quorvel.auth.token"}, item);
        auto store = s.run();
        QVERIFY(!Store::load(*store));
        QCOMPARE(s.warnings(),
                 QStringList{"Quorvel [warning] The session stored in the keyring is unreadable — "
                             "continuing without it."});
    }

    void unwritableKeyringKeepsTheSessionForThisRun()
    {
        Store s;
        s.secrets.failWrites = true;
        auto store = s.run();
        store->save(sampleSession());
        QCOMPARE(Store::load(*store)->accessToken, QStringLiteral("access-secret-1"));
        Store::flush(*store);
        QTRY_COMPARE(s.warnings(),
                     QStringList{"Quorvel [warning] The keyring could not store the session — it is "
                                 "kept in memory until Quorvel quits: keyring unreachable"});
        auto next = s.run();
        QVERIFY(!Store::load(*next)); // the next run finds nothing
    }

    void failedRemovalStillSignsOutThisRun()
    {
        Store s;
        auto store = s.run();
        store->save(sampleSession());
        s.secrets.failRemoves = true;
        store->remove();
        QVERIFY(!Store::load(*store));
        Store::flush(*store);
        QTRY_COMPARE(s.warnings(),
                     QStringList{"Quorvel [warning] The keyring could not delete the stored session — "
                                 "this run is signed out all the same: keyring unreachable"});
    }

    // Each renewal writes the session again; a keyring that keeps refusing is said once per kind of
    // failure, and said again only after a write got through in between.
    void repeatedWriteFailuresAreSaidOnceUntilAWriteSucceeds()
    {
        Store s;
        auto store = s.run();
        const QString storeLine = "Quorvel [warning] The keyring could not store the session — it is kept in "
                                  "memory until Quorvel quits: keyring unreachable";
        const QString removeLine = "Quorvel [warning] The keyring could not delete the stored session — this "
                                   "run is signed out all the same: keyring unreachable";
        s.secrets.failWrites = true;
        s.secrets.failRemoves = true;
        for (int i = 0; i < 3; ++i)
            store->save(sampleSession(QStringLiteral("access-secret-%1").arg(i)));
        store->remove();
        store->remove();
        store->save(sampleSession());
        Store::flush(*store);
        QTRY_COMPARE(s.secrets.writeCount, 4);
        QTRY_COMPARE(s.warnings(), (QStringList{storeLine, removeLine}));

        s.secrets.failWrites = false;
        store->save(sampleSession());
        Store::flush(*store);
        s.secrets.failWrites = true;
        store->save(sampleSession());
        store->save(sampleSession());
        Store::flush(*store);
        QTRY_COMPARE(s.secrets.writeCount, 7);
        QTRY_COMPARE(s.warnings(), (QStringList{storeLine, removeLine, storeLine}));
        QVERIFY(!s.warnings().join('\n').contains("access-secret"));
    }

    // A keyring that holds every call (locked, its unlock dialog up) holds no renewal: the renewed
    // session is handed out, and timers keep running, while its write waits; the write lands once
    // the keyring answers.
    void renewalGoesOnWhileTheKeyringWaits()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", 5);
        QSemaphore keyring;
        f.secrets.gate = &keyring;

        auto outcome = start(f.auth().validSession());
        bool timerFired = false;
        QTimer::singleShot(0, [&] { timerFired = true; });
        QTRY_VERIFY(outcome->done && timerFired);
        QCOMPARE((*outcome->value).accessToken, QStringLiteral("renewed-access-1"));
        QCOMPARE(f.secrets.calls(), (QStringList{"read test.account"})); // the write still waits
        QCOMPARE(f.auth().storedSession()->accessToken, QStringLiteral("renewed-access-1"));

        keyring.release(1000);
        QCOMPARE(f.keyringAccessToken(), QStringLiteral("renewed-access-1"));
        f.secrets.gate = nullptr;
    }

    // Writes reach the keyring in the order they were made, however long each one waits; a read
    // made after them finds the last.
    void writesKeepTheirOrder()
    {
        Store s;
        QSemaphore keyring;
        s.secrets.gate = &keyring;
        auto store = s.run();
        store->save(sampleSession("access-1"));
        store->save(sampleSession("access-2"));
        store->remove();
        store->save(sampleSession("access-3"));
        QCOMPARE(Store::load(*store)->accessToken, QStringLiteral("access-3")); // this run knows at once
        for (int i = 0; i < 4; ++i) {
            keyring.release(); // one call at a time, with the main thread turning in between
            QCoreApplication::processEvents();
        }
        Store::flush(*store);
        QStringList order;
        for (const QString &call : s.secrets.calls()) {
            const QJsonObject item = QJsonDocument::fromJson(call.mid(6).toUtf8()).object();
            order << (call.startsWith("write ") ? item.value("access_token").toString() : call);
        }
        QCOMPARE(order, (QStringList{"access-1", "access-2", "remove quorvel.auth.token", "access-3"}));
        s.secrets.gate = nullptr;
        auto next = s.run();
        QCOMPARE(Store::load(*next)->accessToken, QStringLiteral("access-3"));
        QVERIFY(s.warnings().isEmpty());
    }

    // A read that the keyring holds leaves the main thread free, and a session saved meanwhile is
    // newer than whatever the read then finds.
    void aSaveWhileTheReadWaitsWins()
    {
        Store s;
        s.secrets.items.insert({"svc", "quorvel.auth.token"},
                               QJsonDocument(sampleSession("old-access").toJson()).toJson(QJsonDocument::Compact));
        QSemaphore keyring;
        s.secrets.gate = &keyring;
        auto store = s.run();
        auto read = start(store->load());
        bool timerFired = false;
        QTimer::singleShot(0, [&] { timerFired = true; });
        QTRY_VERIFY(timerFired);
        QVERIFY(!read->done);
        QVERIFY(!store->isKnown());
        store->save(sampleSession("new-access"));
        keyring.release(1000);
        QTRY_VERIFY(read->done);
        QCOMPARE((*read->value)->accessToken, QStringLiteral("new-access"));
        Store::flush(*store);
        s.secrets.gate = nullptr;
    }

    // At the start of the program the keyring is given a moment; one that does not answer in it
    // is logged once, and the session it holds is announced when it does answer.
    void lockedKeyringAtStartIsLoggedAndTheSessionFollows()
    {
        RecordingSystemLog log;
        AccountTestFixture g;
        g.storeSession("stored-access", "stored-refresh", 3600); // left by an earlier run
        QVERIFY(g.start());
        QSemaphore keyring;
        g.secrets.gate = &keyring;
        g.auth().readStoredSessionAtStart(std::chrono::milliseconds(0));
        QCOMPARE(log.lines.size(), 1);
        QCOMPARE(log.lines.first(),
                 QStringLiteral("Quorvel [warning] The keyring has not answered within 0 ms (it may be locked); "
                                "Quorvel starts signed out and signs in once it answers."));
        QVERIFY(!g.auth().storedSession());

        auto subscription = g.auth().stateEvents();
        keyring.release(1000);
        const auto event = AccountTestFixture::nextEvent(*subscription);
        QVERIFY(event);
        QCOMPARE(event->event, AuthStateEvent::initialSession);
        QCOMPARE(event->session ? event->session->accessToken : QString(), QStringLiteral("stored-access"));
        QCOMPARE(g.auth().storedSession()->accessToken, QStringLiteral("stored-access"));
        QCOMPARE(log.lines.size(), 1);
        g.secrets.gate = nullptr;
    }

    void renewalWithAnUnwritableKeyringIsNotRepeated()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        RecordingSystemLog log;
        f.storeSession("stored-access", "stored-refresh", 5);
        f.secrets.failWrites = true;
        for (int i = 0; i < 2; ++i) {
            auto outcome = start(f.auth().validSession());
            QTRY_VERIFY(outcome->done);
            QCOMPARE((*outcome->value).accessToken, QStringLiteral("renewed-access-1"));
        }
        QCOMPARE(f.backend.renewalCount(), 1);
        QCOMPARE(f.keyringAccessToken(), QStringLiteral("stored-access"));
        QTRY_COMPARE(log.lines,
                     QStringList{"Quorvel [warning] The keyring could not store the session — it is kept "
                                 "in memory until Quorvel quits: keyring unreachable"});
    }
};

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_sessionstore.moc"
