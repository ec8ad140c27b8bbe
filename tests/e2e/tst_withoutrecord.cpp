// The real program on an X server without the RECORD extension: Xlib says nothing about the missing
// extension on standard error, neither while the permission screen is up nor with the main window
// closed (where nothing asks for the permissions at all).
#include "account/AppServices.h"
#include "account/BackendSession.h"
#include "account/SessionStore.h"
#include "common/DesktopDriver.h"
#include "common/TaskOutcome.h"
#include "common/TestBackend.h"
#include "common/TestMain.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
using namespace DesktopDriver;
} // namespace

class TestWithoutRecord : public QObject
{
    Q_OBJECT
    QProcess m_windowManager;
    QProcess m_tray; // closing the main window then leaves the program running
    QProcess m_program;
    QTemporaryDir m_runtime;
    QTemporaryDir m_config; // its settings: the permission screen still to be done
    QStringList m_log;
    TestBackend m_backend;

    // What the program has written to standard error so far, about a missing extension.
    QStringList extensionComplaints()
    {
        DesktopDriver::logged(m_program, m_log, QString());
        return m_log.filter(QStringLiteral("extension"), Qt::CaseInsensitive);
    }
    // Watches standard error for `seconds`: an observation over a stretch of time, not a wait for
    // something to happen.
    void watch(int seconds)
    {
        QDeadlineTimer until(seconds * 1000);
        while (!until.hasExpired()) {
            QTest::qWait(100);
            QVERIFY2(extensionComplaints().isEmpty(), qPrintable(extensionComplaints().join('\n')));
        }
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        QVERIFY2(!run(QStringLiteral("xdpyinfo"), {"-queryExtensions"}).contains(QStringLiteral("RECORD")),
                 "this X server has RECORD");
        startWindowManager(m_windowManager);
        if (QTest::currentTestFailed())
            return;
        startTray(m_tray);
        if (QTest::currentTestFailed())
            return;

        // A signed-in user with an account, so that the permission screen comes up.
        QVERIFY(m_backend.start());
        m_backend.fillAccount();
        const double now = Clock::instance().nowSeconds();
        const QByteArray session = TestBackend::sessionJson(QStringLiteral("access-norecord"),
                                                            QStringLiteral("refresh-norecord"), now + 3600);
        SessionStore store(SecretStore::instance(), QString::fromLatin1(keyringServiceIdentifier),
                           QString::fromLatin1(sessionStorageKey));
        store.save(BackendSession::decode(QJsonDocument::fromJson(session).object(), now));
        QVERIFY(finish(store.flushed())->done);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVEL_PROJECT_URL"), m_backend.baseUrl().toString());
        QVERIFY(m_config.isValid());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        QVERIFY(m_runtime.isValid());
        startProgram(m_program, QStringLiteral(QUORVEL_PROGRAM), environment, m_runtime.path());
    }

    void noWordOfTheMissingExtension()
    {
        const qint64 pid = m_program.processId();
        // With the permission screen still to be done the main window opens at launch; signed in,
        // with the account loaded, it shows that screen, whose model asks once a second.
        QTRY_COMPARE_WITH_TIMEOUT(visibleQuorvelWindows(pid).size(), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_backend.requestsTo(QStringLiteral("/rest/v1/profiles")).isEmpty(), 60000);
        watch(4);

        const QString window = visibleQuorvelWindows(pid).first();
        QCOMPARE(QProcess::execute(QStringLiteral("wmctrl"), {"-i", "-c", window}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(visibleQuorvelWindows(pid).isEmpty(), 10000);
        watch(4);
        QCOMPARE(m_program.state(), QProcess::Running);
    }

    void cleanupTestCase()
    {
        DesktopDriver::stopProcesses({&m_program, &m_tray, &m_windowManager});
        if (!m_log.isEmpty())
            qInfo("%s", qPrintable(m_log.join('\n')));
    }
};

QUORVEL_TEST_MAIN(TestWithoutRecord)
#include "tst_withoutrecord.moc"
