// Whether the main window opens by itself at launch: with a tray, only while no one is signed in
// or the permission screen is still to be done, decided once the stored session has been read,
// and never a second time; without a tray, always.
#include "app/ContentView.h"
#include "app/QuorvelApp.h"

#include "account/BackendAuthClient.h"
#include "account/BackendClient.h"
#include "common/FakeKeyMonitorPlatform.h"
#include "common/MemorySecretStore.h"
#include "common/TestBackend.h"
#include "common/TestMain.h"
#include "platform/Clock.h"

#include <QQuickView>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

namespace {
const QString service = QStringLiteral("test.quorvel.service");
const QString account = QStringLiteral("test.account");

bool isOpen(QuorvelApp &app)
{
    return app.mainWindow() && app.mainWindow()->isVisible();
}
} // namespace

class TestFirstLaunch : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;
    FakeKeyMonitorPlatform m_keys;
    TestBackend m_backend;
    MemorySecretStore m_secrets;
    // The keyring of one launch: a session in it when signed in.
    std::unique_ptr<BackendClient> m_client;
    std::weak_ptr<AuthStateSubscription> m_launchEvents;

    void launchKeyring(bool signedIn, QSemaphore *gate = nullptr)
    {
        m_client.reset();
        m_secrets.items.clear();
        m_secrets.readCount = 0;
        m_secrets.gate = gate;
        if (signedIn) {
            m_secrets.items.insert({service, account},
                                   TestBackend::sessionJson(QStringLiteral("access"),
                                                            QStringLiteral("refresh"),
                                                            Clock::instance().nowSeconds() + 3600));
        }
        m_client = std::make_unique<BackendClient>(m_backend.baseUrl(), QStringLiteral("key"), m_secrets,
                                                   service, account);
    }
    // A keyring without a session whose every call waits for `gate`, as a locked one does, until
    // the returned guard goes; also when a check fails, so its thread never waits past the test.
    [[nodiscard]] auto launchLockedKeyring(QSemaphore &gate)
    {
        launchKeyring(false, &gate);
        return qScopeGuard([this, &gate] {
            gate.release(100);
            m_client.reset();
            m_secrets.gate = nullptr;
        });
    }
    std::unique_ptr<QuorvelApp> launch(bool hasTray)
    {
        const auto authStateEvents = [this] {
            auto events = m_client->auth().stateEvents();
            m_launchEvents = events;
            return events;
        };
        return std::make_unique<QuorvelApp>(
            QuorvelApp::Desktop{[hasTray] { return hasTray; }, [] {}, authStateEvents});
    }
    // Whether the application has taken the first auth-state event, and with it its decision: it
    // lets go of the launch's subscription then, which it alone holds.
    bool launchDecided() const { return m_launchEvents.expired(); }
    static void setPermissionsDone(bool done)
    {
        QSettings().setValue(ContentView::permissionOnboardingCompletedKey, done);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        KeyMonitorPlatform::setInstance(&m_keys);
        QVERIFY(m_backend.start());
    }

    void opensAtLaunch_data()
    {
        QTest::addColumn<bool>("hasTray");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("permissionsDone");
        QTest::addColumn<bool>("opens");
        QTest::newRow("tray, signed out, permission screen to do") << true << false << false << true;
        QTest::newRow("tray, signed out, permission screen done") << true << false << true << true;
        QTest::newRow("tray, signed in, permission screen to do") << true << true << false << true;
        QTest::newRow("tray, signed in, permission screen done") << true << true << true << false;
        QTest::newRow("no tray, signed in, permission screen done") << false << true << true << true;
    }
    void opensAtLaunch()
    {
        QFETCH(bool, hasTray);
        QFETCH(bool, signedIn);
        QFETCH(bool, permissionsDone);
        QFETCH(bool, opens);
        launchKeyring(signedIn);
        setPermissionsDone(permissionsDone);
        const auto app = launch(hasTray);
        if (opens) {
            QTRY_VERIFY(isOpen(*app));
        } else {
            QTRY_VERIFY(launchDecided());
            QVERIFY(!app->mainWindow());
        }
    }

    // A keyring that keeps the session waiting keeps the decision waiting: the window opens once
    // the session turns out to be missing.
    void waitsForTheStoredSession()
    {
        QSemaphore gate;
        const auto unlock = launchLockedKeyring(gate);
        setPermissionsDone(true);
        const auto app = launch(true);
        // The session's read waits for the keyring, and with it the decision.
        QTRY_VERIFY(m_secrets.heldCalls() >= 1);
        QVERIFY(!launchDecided());
        QVERIFY(!app->mainWindow());
        gate.release(100);
        QTRY_VERIFY(isOpen(*app));
    }

    // Opened and closed again before the session was known: the user has seen it, and it stays
    // closed.
    void aWindowOpenedBeforeTheSessionIsKnownIsLeftAlone()
    {
        QSemaphore gate;
        const auto unlock = launchLockedKeyring(gate);
        setPermissionsDone(false);
        const auto app = launch(true);
        app->openMainWindow();
        QQuickView *window = app->mainWindow();
        app->closeMainWindow();
        QVERIFY(!window->isVisible());
        gate.release(100);
        // The missing session reaches the application on a later turn than the read.
        QTRY_VERIFY(launchDecided());
        QVERIFY(!window->isVisible());
        QCOMPARE(app->mainWindow(), window);
    }

    void cleanupTestCase()
    {
        m_client.reset();
        KeyMonitorPlatform::setInstance(nullptr);
    }
};

QUORVEL_TEST_MAIN(TestFirstLaunch)
#include "tst_firstlaunch.moc"
