// The permissions model on a fake platform and a mock clock: polling, the two requests with their
// throttles, the once-per-installation flags, the monitors' reinstall and the warm-up capture.
#include "engine/PermissionsModel.h"

#include "common/PermissionsTestFixture.h"
#include "common/RecordingSystemLog.h"
#include "common/TestMain.h"
#include "platform/PrivateFolder.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {
const QUrl accessibilityHelp(QStringLiteral("file:///help.html#accessibility"));
const QUrl screenHelp(QStringLiteral("file:///help.html#screen-recording"));
} // namespace

class TestPermissionsModel : public QObject, PermissionsTestFixture
{
    Q_OBJECT
    std::unique_ptr<RecordingSystemLog> m_log;

    // The monitors' reinstalls, as the hotkey manager logs them.
    int reinstalls() const
    {
        return int(m_log->lines.filter(QStringLiteral("Quorvel [info] Reveal shortcut: ")).size());
    }
    // A fresh process on the same installation: the stored flags stay.
    void restartProcess() { PermissionsModel::resetProcessState(); }
    void waitForCaptures(int count)
    {
        QTRY_COMPARE_WITH_TIMEOUT(m_platform->finishedCaptures(), count, 20000);
    }

private slots:
    void initTestCase() { setUpProcess(); }

    void init()
    {
        setUpTest();
        m_log = std::make_unique<RecordingSystemLog>();
    }

    void cleanup()
    {
        m_platform->releaseCapture(16);
        QTRY_COMPARE_WITH_TIMEOUT(PermissionsModel::isScreenRecordingRequestInFlight(), false, 20000);
        m_log.reset();
        tearDownTest();
    }

    // A model made while both are granted is current at once and reinstalls nothing; the warm-up
    // captures display 1 silently into a private file with its own name, then deletes the file.
    void newModelWithBothGranted()
    {
        m_platform->accessibility = true;
        m_platform->screen = true;
        PermissionsModel model;
        QVERIFY(model.accessibilityGranted());
        QVERIFY(model.screenGranted());
        QCOMPARE(reinstalls(), 0);
        QVERIFY(QSettings().value(QStringLiteral("Quorvel.screenCaptureWarmedUp")).toBool());

        waitForCaptures(1);
        const QStringList arguments = m_platform->captures().value(0);
        QCOMPARE(arguments.mid(0, 5), (QStringList{"-x", "-D", "1", "-t", "png"}));
        QCOMPARE(arguments.size(), 6);
        const QFileInfo file(arguments[5]);
        QCOMPARE(file.absolutePath(), QFileInfo(privateRuntimeFolder()).absoluteFilePath());
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^quorvel-warmup-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.png$"))
                     .match(file.fileName())
                     .hasMatch(),
                 qPrintable(file.fileName()));
        QCOMPARE(m_platform->writtenFiles(), QStringList{arguments[5]});
        QVERIFY(!QFileInfo::exists(arguments[5]));
    }

    // Once per installation: not again in this process, not after a restart, and only once when
    // several models see the permission at the same moment.
    void warmUpRunsOncePerInstallation()
    {
        PermissionsModel first;
        PermissionsModel second;
        QVERIFY(!first.screenGranted());
        m_platform->screen = true;
        advance(1s); // both models poll
        QVERIFY(first.screenGranted() && second.screenGranted());
        waitForCaptures(1);

        PermissionsModel third;
        restartProcess();
        PermissionsModel afterRestart;
        advance(3s);
        QTest::qWait(50);
        QCOMPARE(m_platform->captures().size(), 1);

        // A new installation (no stored flag) warms up again, once.
        QSettings().clear();
        restartProcess();
        PermissionsModel onNewInstallation;
        waitForCaptures(2);
    }

    // Granted in the desktop while the model runs: the next poll sees it and the monitors are
    // reinstalled once; a model polls until the first wake-up after it is gone.
    void pollSeesAccessibilityTurnGranted()
    {
        auto model = std::make_unique<PermissionsModel>();
        QSignalSpy changes(model.get(), &PermissionsModel::accessibilityGrantedChanged);
        m_platform->accessibility = true;
        advance(999ms);
        QVERIFY(!model->accessibilityGranted());
        QCOMPARE(reinstalls(), 0);
        advance(1ms);
        QVERIFY(model->accessibilityGranted());
        QCOMPARE(changes.size(), 1);
        QCOMPARE(reinstalls(), 1);
        QVERIFY(
            m_log->lines.contains(QStringLiteral("Quorvel [success] Global keyboard shortcuts installed.")));
        advance(5s);
        QCOMPARE(reinstalls(), 1);
        QCOMPARE(changes.size(), 1);

        // Revoked, then granted again: a reinstall each time it turns granted.
        m_platform->accessibility = false;
        advance(1s);
        QVERIFY(!model->accessibilityGranted());
        m_platform->accessibility = true;
        advance(1s);
        QCOMPARE(reinstalls(), 2);

        // The poll's wait ends with the model, not a second later.
        model.reset();
        QCOMPARE(m_clock->sleeperCount(), 0);
        const int checks = m_platform->accessibilityChecks;
        advance(5s);
        QCOMPARE(m_platform->accessibilityChecks, checks);
    }

    // The program becoming active reads the permissions at once, without waiting for the poll.
    void activationRefreshes()
    {
        auto model = std::make_unique<PermissionsModel>();
        m_platform->accessibility = true;
        m_platform->screen = true;
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        QVERIFY(!model->accessibilityGranted());
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(model->accessibilityGranted());
        QVERIFY(model->screenGranted());
        QCOMPARE(reinstalls(), 1);

        // A model that is gone does nothing on activation.
        model.reset();
        const int checks = m_platform->accessibilityChecks;
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(m_platform->accessibilityChecks, checks);
        waitForCaptures(1); // the warm-up
    }

    // A model whose view is off the screen asks nothing, neither on its poll nor on activation;
    // shown again, it asks at once and polls again.
    void pollsOnlyWhileShown()
    {
        PermissionsModel model;
        QSignalSpy shownChanges(&model, &PermissionsModel::shownChanged);
        QVERIFY(model.shown());
        advance(2s);
        QCOMPARE(m_platform->accessibilityChecks, 1 + 1 + 2); // made (read twice), then two polls

        model.setShown(false);
        QCOMPARE(shownChanges.size(), 1);
        QCOMPARE(m_clock->sleeperCount(), 0); // the poll's wait ended with it
        const int accessibilityChecks = m_platform->accessibilityChecks;
        const int screenChecks = m_platform->screenChecks;
        m_platform->accessibility = true;
        advance(5s);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(m_platform->accessibilityChecks, accessibilityChecks);
        QCOMPARE(m_platform->screenChecks, screenChecks);
        QVERIFY(!model.accessibilityGranted());
        model.setShown(false);
        QCOMPARE(shownChanges.size(), 1);

        model.setShown(true);
        QCOMPARE(shownChanges.size(), 2);
        QVERIFY(model.accessibilityGranted());
        QCOMPARE(reinstalls(), 1);
        QCOMPARE(m_platform->accessibilityChecks, accessibilityChecks + 1);
        model.setShown(true); // no second poll
        QCOMPARE(m_clock->sleeperCount(), 1);
        advance(3s);
        QCOMPARE(m_platform->accessibilityChecks, accessibilityChecks + 1 + 3);
        QCOMPARE(m_platform->screenChecks, screenChecks + 1 + 3);
    }

    // Several models live at once: each polls and each reinstalls when it sees the change.
    void severalModelsEachReinstall()
    {
        PermissionsModel first;
        PermissionsModel second;
        QCOMPARE(m_clock->sleeperCount(), 2);
        m_platform->accessibility = true;
        advance(1s);
        QVERIFY(first.accessibilityGranted() && second.accessibilityGranted());
        QCOMPARE(reinstalls(), 2);
    }

    // First press on an installation: our prompt; a press within 2 s: nothing; later presses, also
    // after a restart: the help page.
    void accessibilityRequests()
    {
        PermissionsModel model;
        model.requestAccessibility();
        QCOMPARE(m_platform->prompts, 1);
        QVERIFY(m_opener->opened.isEmpty());
        QVERIFY(QSettings().value(QStringLiteral("Quorvel.accessibilityRequested")).toBool());

        advance(1999ms);
        model.requestAccessibility();
        QCOMPARE(m_platform->prompts, 1);
        QVERIFY(m_opener->opened.isEmpty());

        advance(1ms);
        model.requestAccessibility();
        QCOMPARE(m_platform->prompts, 1);
        QCOMPARE(m_opener->opened, QList<QUrl>{accessibilityHelp});

        // A throttled press does not move the throttle on.
        advance(1s);
        model.requestAccessibility();
        advance(1s);
        model.requestAccessibility();
        QCOMPARE(m_opener->opened.size(), 2);

        restartProcess();
        PermissionsModel afterRestart;
        afterRestart.requestAccessibility();
        QCOMPARE(m_platform->prompts, 1);
        QCOMPARE(m_opener->opened.size(), 3);

        // Granted meanwhile: the press only reads the state again.
        m_platform->accessibility = true;
        advance(3s);
        const int checks = m_platform->accessibilityChecks;
        afterRestart.requestAccessibility();
        QVERIFY(afterRestart.accessibilityGranted());
        QCOMPARE(m_platform->accessibilityChecks, checks + 1);
        QCOMPARE(m_opener->opened.size(), 3);
        QCOMPARE(m_platform->prompts, 1);
    }

    // The throttle is shared by the models of the process.
    void accessibilityThrottleIsSharedByModels()
    {
        PermissionsModel first;
        PermissionsModel second;
        first.requestAccessibility();
        second.requestAccessibility();
        QCOMPARE(m_platform->prompts, 1);
        QVERIFY(m_opener->opened.isEmpty());
    }

    // Two quick presses start one request; while it runs every press does nothing; when it ends
    // still denied, the help page opens; the throttle counts from the end.
    void screenRecordingRequests()
    {
        m_platform->holdCaptures = true;
        PermissionsModel model;
        PermissionsModel other;
        model.requestScreenRecording();
        QVERIFY(PermissionsModel::isScreenRecordingRequestInFlight());
        model.requestScreenRecording();
        advance(3s);
        other.requestScreenRecording();
        QTRY_COMPARE(m_platform->captures().size(), 1);
        const QStringList arguments = m_platform->captures().first();
        QCOMPARE(arguments.mid(0, 5), (QStringList{"-x", "-D", "1", "-t", "png"}));
        QVERIFY(QFileInfo(arguments[5]).fileName().startsWith(QStringLiteral("quorvel-")));
        QVERIFY(m_opener->opened.isEmpty());

        m_platform->releaseCapture();
        QTRY_VERIFY_WITH_TIMEOUT(!PermissionsModel::isScreenRecordingRequestInFlight(), 20000);
        QCOMPARE(m_opener->opened, QList<QUrl>{screenHelp});
        QVERIFY(!QFileInfo::exists(arguments[5]));

        // 1.999 s after the end (5 s after the start) nothing happens; at 2 s a new request starts.
        advance(1999ms);
        model.requestScreenRecording();
        QVERIFY(!PermissionsModel::isScreenRecordingRequestInFlight());
        advance(1ms);
        model.requestScreenRecording();
        QVERIFY(PermissionsModel::isScreenRecordingRequestInFlight());
        m_platform->releaseCapture();
        QTRY_VERIFY_WITH_TIMEOUT(!PermissionsModel::isScreenRecordingRequestInFlight(), 20000);
        QCOMPARE(m_platform->captures().size(), 2);
        QCOMPARE(m_opener->opened.size(), 2);
    }

    // Granted during the trial capture: the request ends without opening the help page.
    void screenRecordingGrantedDuringTheRequest()
    {
        m_platform->holdCaptures = true;
        PermissionsModel model;
        QSignalSpy changes(&model, &PermissionsModel::screenGrantedChanged);
        model.requestScreenRecording();
        QTRY_COMPARE(m_platform->captures().size(), 1);
        m_platform->screen = true;
        m_platform->releaseCapture(2); // the trial, then the warm-up
        QTRY_VERIFY_WITH_TIMEOUT(!PermissionsModel::isScreenRecordingRequestInFlight(), 20000);
        QVERIFY(model.screenGranted());
        QCOMPARE(changes.size(), 1);
        QVERIFY(m_opener->opened.isEmpty());
    }

    // Already granted: the button only reads the state again.
    void screenRecordingAlreadyGranted()
    {
        m_platform->screen = true;
        PermissionsModel model;
        waitForCaptures(1); // the warm-up
        const int checks = m_platform->screenChecks;
        model.requestScreenRecording();
        QVERIFY(!PermissionsModel::isScreenRecordingRequestInFlight());
        QCOMPARE(m_platform->screenChecks, checks + 1);
        QTest::qWait(50);
        QCOMPARE(m_platform->captures().size(), 1);
        QVERIFY(m_opener->opened.isEmpty());
    }

    void cleanupTestCase() { KeyMonitorPlatform::setInstance(nullptr); }
};

QUORVEL_TEST_MAIN(TestPermissionsModel)
#include "tst_permissionsmodel.moc"
