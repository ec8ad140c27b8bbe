// The stored session: what the keyring item holds, and that a keyring that cannot be read, written
// or cleared neither loses the session of this run nor leaks a token into the warnings.
#include "account/SessionStore.h"
#include "common/AccountTestFixture.h"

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
    QStringList warnings;

    // A store as a run of the program would make it (each run starts with nothing cached).
    std::unique_ptr<SessionStore> run()
    {
        auto store = std::make_unique<SessionStore>(secrets, "svc", "quorvel.auth.token");
        store->setWarningSink([this](const QString &line) { warnings.append(line); });
        return store;
    }

    bool warningsHoldNoToken() const
    {
        for (const QString &line : warnings) {
            if (line.contains("access-secret") || line.contains("refresh-secret") || line.contains('\n'))
                return false;
        }
        return true;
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
        s.run()->save(sampleSession());
        const QJsonObject item =
            QJsonDocument::fromJson(s.secrets.items.value({"svc", "quorvel.auth.token"})).object();
        QCOMPARE(item.value("access_token").toString(), QStringLiteral("access-secret-1"));
        QCOMPARE(item.value("refresh_token").toString(), QStringLiteral("refresh-secret-1"));
        QCOMPARE(item.value("expires_at").toDouble(), 1'800'003'600.0);
        QCOMPARE(item.value("user").toObject().value("app_metadata").toObject().value("provider").toString(),
                 QStringLiteral("google"));

        const auto loaded = s.run()->load();
        QVERIFY(loaded);
        QCOMPARE(loaded->accessToken, QStringLiteral("access-secret-1"));
        QCOMPARE(loaded->refreshToken, QStringLiteral("refresh-secret-1"));
        QCOMPARE(loaded->tokenType, QStringLiteral("bearer"));
        QCOMPARE(loaded->expiresIn, 3600.0);
        QCOMPARE(loaded->expiresAt, 1'800'003'600.0);
        QCOMPARE(loaded->user.id, QUuid(QString::fromLatin1(TestBackend::userId)));
        QCOMPARE(loaded->user.email, std::optional<QString>("ada@example.com"));
        QCOMPARE(loaded->user.createdAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));
        QVERIFY(s.warnings.isEmpty());
    }

    void unreadableKeyringCountsAsNoSessionUntilItAnswers()
    {
        Store s;
        s.run()->save(sampleSession());
        s.secrets.failReads = true;
        auto store = s.run();
        QVERIFY(!store->load());
        QVERIFY(!store->load());
        QCOMPARE(s.secrets.readCount, 2); // asked each time…
        QCOMPARE(s.warnings.size(), 1);   // …but said once
        QVERIFY(s.warningsHoldNoToken());
        s.secrets.failReads = false;
        QVERIFY(store->load()); // the failure was not remembered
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
        QVERIFY(!s.run()->load());
        QCOMPARE(s.warnings.size(), 1);
        QVERIFY(s.warningsHoldNoToken());
    }

    void unwritableKeyringKeepsTheSessionForThisRun()
    {
        Store s;
        s.secrets.failWrites = true;
        auto store = s.run();
        store->save(sampleSession());
        QCOMPARE(store->load()->accessToken, QStringLiteral("access-secret-1"));
        QCOMPARE(s.warnings.size(), 1);
        QVERIFY(s.warnings.first().contains("kept in memory"));
        QVERIFY(s.warningsHoldNoToken());
        QVERIFY(!s.run()->load()); // the next run finds nothing
    }

    void failedRemovalStillSignsOutThisRun()
    {
        Store s;
        auto store = s.run();
        store->save(sampleSession());
        s.secrets.failRemoves = true;
        store->remove();
        QVERIFY(!store->load());
        QCOMPARE(s.warnings.size(), 1);
        QVERIFY(s.warningsHoldNoToken());
    }

    void renewalWithAnUnwritableKeyringIsNotRepeated()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        QStringList warnings;
        f.auth().sessionStore().setWarningSink([&](const QString &line) { warnings.append(line); });
        f.storeSession("stored-access", "stored-refresh", 5);
        f.secrets.failWrites = true;
        for (int i = 0; i < 2; ++i) {
            auto outcome = start(f.auth().validSession());
            QTRY_VERIFY(outcome->done);
            QCOMPARE((*outcome->value).accessToken, QStringLiteral("renewed-access-1"));
        }
        QCOMPARE(f.backend.renewalCount(), 1);
        QCOMPARE(f.keyringAccessToken(), QStringLiteral("stored-access"));
        QCOMPARE(warnings.size(), 1);
        for (const QString &line : warnings)
            QVERIFY(!line.contains("access") && !line.contains("refresh-"));
    }
};

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_sessionstore.moc"
