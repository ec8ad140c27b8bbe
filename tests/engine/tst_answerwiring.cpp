// The answer client on its real wiring: the configured backend, the session stored in the
// keyring and the account that counts the answers. Only the display capture is a fake.
#include "account/AccountSession.h"
#include "account/AppServices.h"
#include "engine/AnswerServices.h"
#include "engine/OpenAIClient.h"

#include "common/MemorySecretStore.h"
#include "common/RecordingSystemLog.h"
#include "common/TaskOutcome.h"
#include "common/TestBackend.h"
#include "platform/Clock.h"

#include <QtTest>

// Runs one answer through AnswerServices with only the display capture replaced, then checks what
// the TestBackend received and how the shared account's credit figures changed.
class TestAnswerWiring : public QObject
{
    Q_OBJECT

    TestBackend backend;
    MemorySecretStore secrets;
    // Keeps every system log line written while this test object lives.
    RecordingSystemLog log;

private slots:
    void initTestCase()
    {
        // The backend must be listening before its URL is put into the environment.
        QVERIFY(backend.start());
        // Read once, on first use: set before anything asks.
        qputenv("QUORVEL_PROJECT_URL", backend.baseUrl().toString().toUtf8());
        qputenv("QUORVEL_PUBLISHABLE_KEY", "sb_publishable_wiringTestKey000000000000000000");
        // secrets becomes the process-wide SecretStore and holds a session under the keyring
        // service and session key, expiring 3600 seconds after the clock's now, so it is still
        // valid when the account loads it.
        SecretStore::setInstance(&secrets);
        secrets.items.insert(
            {QString::fromLatin1(keyringServiceIdentifier), QString::fromLatin1(sessionStorageKey)},
            TestBackend::sessionJson(QStringLiteral("stored-access-token"),
                                     QStringLiteral("stored-refresh-token"),
                                     Clock::instance().nowSeconds() + 3600));
        backend.fillAccount();
        // The capture gives back fixed bytes and the target it was asked for, so no display is
        // needed.
        AnswerServices::current().captureDisplay =
            [](OpenAIClient::CaptureTarget target, CancellationToken) -> QCoro::Task<OpenAIClient::ScreenshotCapture> {
            co_return OpenAIClient::ScreenshotCapture{QByteArray("png bytes"), target};
        };
    }
    void cleanupTestCase()
    {
        // Services and the secret store are reset before the members they point at are destroyed
        // with this object.
        AnswerServices::reset();
        SecretStore::setInstance(nullptr);
    }

    void theRequestCarriesTheStoredSessionAndTheUsageReachesTheAccount()
    {
        // The proxy answers with an event stream holding one content delta, "C. 42", then the end
        // marker; its headers report 37 remaining credits drawn from credits.
        backend.script(QStringLiteral("/functions/v1/openai-proxy"),
                       TestBackend::Reply(
                           200, "data: {\"choices\":[{\"delta\":{\"content\":\"C. 42\"}}]}\ndata: [DONE]\n",
                           {{"Content-Type", "text/event-stream"},
                            {"X-Tavix-Remaining-Credits", "37"},
                            {"X-Tavix-Usage-Source", "credits"}}));
        AccountSession &account = AccountSession::shared();
        // The account's own first refresh (from the stored session) is over before the answer.
        QTRY_VERIFY_WITH_TIMEOUT(account.profile() && !account.isLoading() && !account.isWorking(), 20000);
        // The balance before the answer is 120, so the later 37 can only come from the reply's
        // header.
        QCOMPARE(account.creditBalance(), 120);
        const qint64 creditsUsedBefore = account.creditsUsedThisMonth();

        QStringList tokens;
        // start runs the answer task and gives back an outcome that is polled until done; each
        // streamed token is collected in order.
        auto outcome = start(OpenAIClient::answer(OpenAIClient::CaptureTarget{},
                                                  [&tokens](const QString &token) { tokens << token; }));
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        QCOMPARE(outcome->errorText(), QString());
        QCOMPARE(tokens, QStringList{"C. 42"});

        const QList<TestHttpRequest> sent = backend.requestsTo(QStringLiteral("/functions/v1/openai-proxy"));
        QCOMPARE(sent.size(), 1);
        // The bearer token is the one stored in the keyring and the apikey header is the
        // publishable key set in initTestCase.
        QCOMPARE(sent.first().header("Authorization"), QByteArray("Bearer stored-access-token"));
        QCOMPARE(sent.first().header("apikey"), QByteArray("sb_publishable_wiringTestKey000000000000000000"));
        QCOMPARE(account.creditBalance(), 37);
        // One answer adds exactly one to the month's used credits, while the balance takes the
        // header's value rather than 120 − 1.
        QCOMPARE(account.creditsUsedThisMonth(), creditsUsedBefore + 1);
    }
};

QTEST_GUILESS_MAIN(TestAnswerWiring)
#include "tst_answerwiring.moc"
