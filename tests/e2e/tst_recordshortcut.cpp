// Recording a new reveal shortcut in the real program's main window with real keys, on a display
// of its own with a window manager and a tray: the keys pressed while recording never reach the
// window, the accepted combination is stored and opens the answer window at once, Escape gives up
// without changing anything, and closing or minimising the window ends the recording. Return with
// the answer window open answers and presses nothing in the main window.
#include "common/DesktopDriver.h"
#include "settings/SettingsFixture.h"

#include "account/AppServices.h"
#include "account/BackendSession.h"
#include "account/SessionStore.h"
#include "common/TestBackend.h"
#include "common/TestMain.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QSettings>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

using namespace DesktopDriver;

namespace {

QImage grab(const QRect &rect)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage();
}

const QByteArray shellQml = R"(
    import QtQuick
    import Quorvel
    TavixSettingsShell {}
)";

} // namespace

class TestRecordShortcut : public QObject
{
    Q_OBJECT
    QProcess m_windowManager;
    QProcess m_tray;
    QProcess m_program;
    QProcessEnvironment m_environment;
    QStringList m_log;
    TestBackend m_backend;
    QTemporaryDir m_config;
    QString m_mainWindow;
    QRect m_main;
    // Where the General row and the record button lie in the main window, measured on the same
    // views built here at the same size.
    QPoint m_generalRow;
    QRect m_recordButton;
    // And, on the Mode page, the Mode row and a point on the sample question's white card.
    QPoint m_modeRow;
    QPoint m_sampleQuestion;
    // The card's subtitle, which reads differently while recording; and how it looks when idle.
    QRect m_subtitle;
    QImage m_idleSubtitle;

    bool logged(const QString &line) { return DesktopDriver::logged(m_program, m_log, line); }
    QString storedShortcut()
    {
        QSettings settings(m_config.filePath(QStringLiteral("config/Quorvel/Quorvel.conf")),
                           QSettings::IniFormat);
        return settings.value(QStringLiteral("Quorvel.shortcut")).toString();
    }
    // The answer window: the program's visible window named "Quorvel" that is not the main window
    // (nor the tray icon's).
    bool answerWindowShown()
    {
        const QString found =
            run(QStringLiteral("xdotool"), {"search", "--all", "--onlyvisible", "--pid",
                                            QString::number(m_program.processId()), "--name", "^Quorvel$"});
        // The tray icon's window is named so too, until the tray takes it in: it is far smaller.
        for (const QString &window : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QSize size = windowGeometry(window).size();
            if (window != m_mainWindow && size.width() >= 200 && size.height() >= 200)
                return true;
        }
        return false;
    }
    void click(QPoint inWindow)
    {
        const QPoint at = m_main.topLeft() + inWindow;
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }
    QImage subtitle() { return grab(m_subtitle.translated(m_main.topLeft())); }
    bool mainWindowShown() { return visibleQuorvelWindows(m_program.processId()).contains(m_mainWindow); }
    // Started again, the program brings the running one's main window forward and ends.
    void openMainWindow()
    {
        QProcess second;
        startProgram(second, QStringLiteral(QUORVEL_PROGRAM), m_environment,
                     m_config.filePath(QStringLiteral("runtime")));
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
    }
    // Clicks the record button and waits until the card shows that it records.
    void startRecording()
    {
        QTRY_COMPARE(subtitle(), m_idleSubtitle);
        click(m_recordButton.center());
        QTRY_VERIFY(subtitle() != m_idleSubtitle);
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        QVERIFY(m_config.isValid());

        startWindowManager(m_windowManager);
        if (QTest::currentTestFailed())
            return;
        // With a tray, closing the main window leaves the program running.
        startTray(m_tray);
        if (QTest::currentTestFailed())
            return;

        // A signed-in user on a local backend.
        QVERIFY(m_backend.start());
        m_backend.fillAccount();
        const double now = Clock::instance().nowSeconds();
        // The keyring is shared with the other end-to-end test, which may run at the same time:
        // store the very session it stores.
        const QByteArray session =
            TestBackend::sessionJson(QStringLiteral("access-e2e"), QStringLiteral("refresh-e2e"), now + 3600);
        SessionStore store(SecretStore::instance(), QString::fromLatin1(keyringServiceIdentifier),
                           QString::fromLatin1(sessionStorageKey));
        store.save(BackendSession::decode(QJsonDocument::fromJson(session).object(), now));

        // The settings and the runtime folder (with the one-instance socket) of this run are its
        // own, apart from other tests' programs.
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("QUORVEL_PROJECT_URL"), m_backend.baseUrl().toString());
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.filePath(QStringLiteral("config")));
        // Past the first-run permission screen: the settings are the main window's page.
        QSettings(m_config.filePath(QStringLiteral("config/Quorvel/Quorvel.conf")), QSettings::IniFormat)
            .setValue(QStringLiteral("Quorvel.permissionOnboardingCompleted"), true);
        // A hand-edited reveal shortcut of modifiers alone with no modifier in it.
        QSettings(m_config.filePath(QStringLiteral("config/Quorvel/Quorvel.conf")), QSettings::IniFormat)
            .setValue(QStringLiteral("Quorvel.shortcut"), QByteArray(R"({"keyCode":65535,"modifiers":0})"));
        startProgram(m_program, QStringLiteral(QUORVEL_PROGRAM), m_environment,
                     m_config.filePath(QStringLiteral("runtime")));
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(logged("Quorvel [success] Global keyboard shortcuts installed."), 20000);
        openMainWindow();
        if (QTest::currentTestFailed())
            return;
        // The program's visible windows named "Quorvel" include its tray icon's: the main window is
        // the one of the main window's size. A slow build may map it only later, and sized later still.
        const auto findMainWindow = [this] {
            for (const QString &window : visibleQuorvelWindows(m_program.processId())) {
                const QRect area = clientArea(window);
                if (area.width() >= 1020 && area.height() >= 600) {
                    m_mainWindow = window;
                    m_main = area;
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(findMainWindow(), 30000);

        {
            // The same views at the same size, here, to find the row and the button.
            SettingsModels models;
            QVERIFY(models.start());
            QmlScene scene(shellQml, m_main.size(), models.properties());
            QVERIFY(scene.ok);
            QQuickItem *general = scene.find("row_general");
            m_generalRow = QmlScene::centre(general);
            m_modeRow = QmlScene::centre(scene.find("row_mode"));
            QVERIFY(scene.settle());
            QQuickItem *sample = scene.find("sampleQuestion");
            QVERIFY(sample);
            // Inside the card's margin, near its top: in sight at the window's first size.
            m_sampleQuestion = sample->mapToScene(QPointF(12, 12)).toPoint();
            QVERIFY(m_sampleQuestion.y() < m_main.height());
            scene.click(general);
            QQuickItem *page = scene.find("page")->property("item").value<QQuickItem *>();
            QVERIFY(page);
            QTRY_VERIFY(!models.account.session->isLoading());
            QVERIFY(scene.settle());
            QQuickItem *button = QmlScene::findIn(page, QStringLiteral("recordButton"));
            m_recordButton = button->mapRectToScene(button->boundingRect()).toAlignedRect();
            QQuickItem *pair = QmlScene::findIn(page, QStringLiteral("shortcutText"));
            QQuickItem *text = QmlScene::findIn(pair, QStringLiteral("pairSubtitle"));
            m_subtitle = text->mapRectToScene(text->boundingRect()).toAlignedRect();
        }

        // Keys go to the window in front: the main window.
        xdotool({"windowactivate", "--sync", m_mainWindow});
        click(m_generalRow);
        // The General page is up when the record button's place is no longer the Mode page's.
        QTRY_VERIFY(
            grab(m_recordButton.translated(m_main.topLeft())).pixelColor(m_recordButton.width() / 2, 2) !=
            QColor(26, 26, 26));
        m_idleSubtitle = subtitle();
    }

    // The reveal shortcut stored before the start has no modifier in it: it would open or close
    // the answer window each time the last held modifier is let go (every Shift typed). It is
    // ignored with one line, and the default serves.
    void aStoredShortcutTheRecorderWouldRefuseIsIgnored()
    {
        QVERIFY(logged(QStringLiteral("Quorvel [warning] Ignoring the stored reveal shortcut "
                                      "{\"keyCode\":65535,\"modifiers\":0} and using the default, ⌃⌥⌘. "
                                      "Hold at least two modifier keys, such as ⌃⌥.")));
        QVERIFY(logged(QStringLiteral("Quorvel [info] Reveal shortcut: ⌃⌥⌘; hide shortcut: ⌥⌘-.")));
        xdotool({"key", "shift"});
        // Had the Shift opened the window, the reveal shortcut would now close it.
        xdotool({"keydown", "ctrl", "keydown", "alt", "keydown", "super"});
        xdotool({"keyup", "super", "keyup", "alt", "keyup", "ctrl"});
        QTRY_VERIFY(answerWindowShown());
        xdotool({"key", "alt+ctrl+minus"});
        QTRY_VERIFY(!answerWindowShown());
        logged(QString());
        QCOMPARE(m_log.filter(QStringLiteral("matched — opening the answer window")).size(), 1);
        QVERIFY(m_log.filter(QStringLiteral("closing it")).isEmpty());
    }

    // Return while the answer window is open is the answer's, also with the keyboard's focus on a
    // control of the main window: with the focus on the General row and the pointer on the Mode
    // page's sample question, it answers locally and leaves the page as it is. With the answer
    // window closed, Return presses the row again.
    void returnWithTheAnswerWindowOpenPressesNothingInTheMainWindow()
    {
        const auto onSampleQuestion = [this] {
            return grab(QRect(m_main.topLeft() + m_sampleQuestion, QSize(1, 1))).pixelColor(0, 0) ==
                   QColor(Qt::white);
        };
        click(m_modeRow);
        QTRY_VERIFY(onSampleQuestion());
        // From no focus, the first Tab reaches the first row: General.
        xdotool({"key", "Tab"});
        const QPoint pointer = m_main.topLeft() + m_sampleQuestion;
        xdotool({"mousemove", QString::number(pointer.x()), QString::number(pointer.y())});
        xdotool({"keydown", "ctrl", "keydown", "alt", "keydown", "super"});
        xdotool({"keyup", "super", "keyup", "alt", "keyup", "ctrl"});
        QTRY_VERIFY(answerWindowShown());

        xdotool({"key", "Return"});
        QTRY_VERIFY2_WITH_TIMEOUT(
            (logged(QString()), !m_log.filter(QStringLiteral("Quorvel [success] Answer received (in ")).isEmpty()),
            qPrintable(m_log.mid(qMax(0, m_log.size() - 6)).join(u'\n')), 20000);
        QVERIFY(logged(QStringLiteral(
            "Quorvel [info] Pointer is on the sample question — answering locally, no search used.")));
        QVERIFY(m_backend.requestsTo(QStringLiteral("/functions/v1/openai-proxy")).isEmpty());
        QVERIFY(onSampleQuestion());

        xdotool({"key", "alt+ctrl+minus"});
        QTRY_VERIFY(!answerWindowShown());
        xdotool({"key", "Return"});
        QTRY_VERIFY(!onSampleQuestion());
        // The General page again, as the tests below expect it.
        QTRY_COMPARE(subtitle(), m_idleSubtitle);
    }

    // Keys pressed while recording go to the recorder only: Ctrl+Q, the main window's quit key (⌘Q,
    // refused as a shortcut), does not quit; Return is refused like any key without ⌃ or ⌥; and
    // recording goes on until Super+W (⌃W) is taken.
    void keysWhileRecordingDoNotReachTheWindow()
    {
        startRecording();
        xdotool({"key", "x"});
        xdotool({"key", "Return"});
        xdotool({"key", "ctrl+q"});
        xdotool({"key", "super+w"});
        QTRY_VERIFY(logged(QStringLiteral("Quorvel [info] Reveal shortcut: ⌃W; hide shortcut: ⌥⌘-.")));
        QVERIFY(m_program.state() == QProcess::Running);
        QCOMPARE(storedShortcut(), QStringLiteral("{\"keyCode\":13,\"modifiers\":262144}"));
    }

    void superAltKBecomesTheRevealShortcut()
    {
        startRecording();
        // Space typed with Super and Alt held is refused (it switches the input source) and
        // empties the held modifiers: letting go of them records nothing.
        xdotool({"keydown", "super", "keydown", "alt", "key", "space", "keyup", "alt", "keyup", "super"});
        xdotool({"key", "super+alt+k"});
        QTRY_VERIFY(logged(QStringLiteral("Quorvel [info] Reveal shortcut: ⌃⌥K; hide shortcut: ⌥⌘-.")));
        QCOMPARE(storedShortcut(), QStringLiteral("{\"keyCode\":40,\"modifiers\":786432}"));
        QVERIFY(m_log.filter(QStringLiteral("Reveal shortcut: ⌃⌥;")).isEmpty());

        // The new shortcut opens the answer window; the hide shortcut closes it.
        xdotool({"key", "super+alt+k"});
        QTRY_VERIFY2(answerWindowShown(), qPrintable((logged(QString()), m_log.join('\n'))));
        xdotool({"key", "alt+ctrl+minus"});
        QTRY_VERIFY(!answerWindowShown());

        // The old one no longer does: pressed before the new one, it would have opened the window
        // and the new one would have closed it again.
        xdotool({"keydown", "ctrl", "keydown", "alt", "keydown", "super"});
        xdotool({"keyup", "super", "keyup", "alt", "keyup", "ctrl"});
        xdotool({"key", "super+alt+k"});
        const QString opened =
            QStringLiteral("Quorvel [success] Shortcut (⌃⌥K) matched — opening the answer window.");
        QTRY_COMPARE((logged(QString()), m_log.count(opened)), 2);
        QVERIFY(answerWindowShown());
        // The hide shortcut is handled after every key before it: then the log is complete.
        const QString hidden = QStringLiteral("Quorvel [success] Hide shortcut (⌥⌘-) matched — dismissing.");
        const qsizetype hiddenBefore = m_log.count(hidden);
        xdotool({"key", "alt+ctrl+minus"});
        QTRY_COMPARE((logged(QString()), m_log.count(hidden)), hiddenBefore + 1);
        QCOMPARE(m_log.count(opened), 2);
        QVERIFY(!m_log.join('\n').contains(QStringLiteral("closing it")));
        QTRY_VERIFY(!answerWindowShown());
    }

    void escapeAloneStopsAndKeepsTheShortcut()
    {
        startRecording();
        xdotool({"key", "Escape"});
        QTRY_COMPARE(subtitle(), m_idleSubtitle);
        // No longer recording: a good combination now is an ordinary key press, not a new shortcut.
        xdotool({"key", "super+alt+j"});
        xdotool({"key", "super+alt+k"});
        QTRY_VERIFY(answerWindowShown());
        xdotool({"key", "alt+ctrl+minus"});
        QTRY_VERIFY(!answerWindowShown());
        QCOMPARE(storedShortcut(), QStringLiteral("{\"keyCode\":40,\"modifiers\":786432}"));
        QCOMPARE(subtitle(), m_idleSubtitle);
    }

    // Recording never outlives the card: the window closed (the window manager's close, Alt+F4)
    // or minimised while recording ends it, so the reveal shortcut works again at once, and the
    // card is idle when the window is back.
    void leavingTheScreenWithTheWindowStopsRecording_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("closed") << true;
        QTest::newRow("minimised") << false;
    }
    void leavingTheScreenWithTheWindowStopsRecording()
    {
        QFETCH(bool, close);
        const QString shortcut = storedShortcut();
        startRecording();
        if (close)
            xdotool({"key", "alt+F4"});
        else
            xdotool({"windowminimize", "--sync", m_mainWindow});
        QTRY_VERIFY(!mainWindowShown());

        // The hotkey manager listens again: the reveal shortcut (⌃⌥K since the test above) opens
        // the answer window and the hide shortcut closes it.
        xdotool({"key", "super+alt+k"});
        QTRY_VERIFY2(answerWindowShown(), qPrintable((logged(QString()), m_log.join('\n'))));
        xdotool({"key", "alt+ctrl+minus"});
        QTRY_VERIFY(!answerWindowShown());
        QCOMPARE(storedShortcut(), shortcut);

        if (close)
            openMainWindow();
        else
            xdotool({"windowactivate", "--sync", m_mainWindow});
        QTRY_VERIFY(mainWindowShown());
        xdotool({"windowactivate", "--sync", m_mainWindow});
        m_main = clientArea(m_mainWindow); // the window manager may place it anew
        QTRY_COMPARE(subtitle(), m_idleSubtitle);
    }

    void cleanupTestCase() { DesktopDriver::stopProcesses({&m_program, &m_tray, &m_windowManager}); }
};

QUORVEL_TEST_MAIN(TestRecordShortcut)
#include "tst_recordshortcut.moc"
