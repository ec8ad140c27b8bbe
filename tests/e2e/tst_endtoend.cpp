// The real program with real keys, on a display of its own with a window manager and a tray: the
// reveal shortcut, an answer for the option under the pointer against a local test backend, the
// hide shortcut, the log and the tray menu. The question sits in a window of this test, which
// stays in front throughout.
#include "account/AppServices.h"
#include "account/BackendSession.h"
#include "account/SessionStore.h"
#include "common/DesktopDriver.h"
#include "common/TaskOutcome.h"
#include "common/TestBackend.h"
#include "common/TestMain.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"
#include "platform/TextRecognizer.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using namespace DesktopDriver;

// A quiz page: a question and four options in large type, one per line.
class QuestionWindow final : public QRasterWindow
{
public:
    static inline const QStringList lines{"Which keyword defines a function in Python?", "A. func",
                                          "B. def", "C. lambda", "D. fn"};
    int returns = 0;

    // A point on the given line's text (in its first letters), in global coordinates.
    QPoint onLine(int index) const { return mapToGlobal(QPoint(70, 80 + index * 70)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
        QFont font = painter.font();
        font.setPixelSize(30);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QRect(40, 60 + i * 70, 900, 40), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return)
            ++returns;
    }
};

const QByteArray answerStream = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"B. \"},\"finish_reason\":null}]}\n\n"
                                "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"def\"},\"finish_reason\":null}]}\n\n"
                                "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
                                "data: [DONE]\n\n";

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT
    QProcess m_windowManager;
    QProcess m_tray;
    QProcess m_program;
    QTemporaryDir m_runtime; // the program's own runtime folder, with its one-instance socket
    QTemporaryDir m_config;  // its settings: past the permission screen
    QStringList m_log;
    TestBackend m_backend;
    QuestionWindow m_questions;
    QString m_answerWindow;

    bool logged(const QString &line) { return DesktopDriver::logged(m_program, m_log, line); }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");

        startWindowManager(m_windowManager);
        if (QTest::currentTestFailed())
            return;
        startTray(m_tray);
        if (QTest::currentTestFailed())
            return;

        // A signed-in user, on a local backend that answers with a stream.
        QVERIFY(m_backend.start());
        m_backend.fillAccount();
        m_backend.script(QStringLiteral("/functions/v1/openai-proxy"),
                         TestBackend::Reply(200, answerStream,
                                            {{"Content-Type", "text/event-stream"},
                                             {"X-Tavix-Remaining-Credits", "41"},
                                             {"X-Tavix-Usage-Source", "plan"}}));
        const double now = Clock::instance().nowSeconds();
        const QByteArray session = TestBackend::sessionJson(QStringLiteral("access-e2e"), QStringLiteral("refresh-e2e"),
                                                            now + 3600);
        SessionStore store(SecretStore::instance(), QString::fromLatin1(keyringServiceIdentifier),
                           QString::fromLatin1(sessionStorageKey));
        store.save(BackendSession::decode(QJsonDocument::fromJson(session).object(), now));
        QVERIFY(finish(store.flushed())->done);
        const auto stored = finish(store.load());
        QVERIFY(stored->done && stored->value && stored->value->has_value());

        m_questions.setTitle(QStringLiteral("Quiz"));
        m_questions.setGeometry(40, 60, 1300, 900);
        m_questions.show();
        m_questions.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&m_questions));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVEL_PROJECT_URL"), m_backend.baseUrl().toString());
        QVERIFY(m_config.isValid());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        QSettings(m_config.filePath(QStringLiteral("Quorvel/Quorvel.conf")), QSettings::IniFormat)
            .setValue(QStringLiteral("Quorvel.permissionOnboardingCompleted"), true);
        // Another test's program, running beside this one, must neither answer for it nor give way.
        QVERIFY(m_runtime.isValid());
        startProgram(m_program, QStringLiteral(QUORVEL_PROGRAM), environment, m_runtime.path());
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(logged("Quorvel [success] Global keyboard shortcuts installed."), 20000);
        QVERIFY(m_questions.isActive());
        // Signed in and past the permission screen, with a tray: nothing but the tray icon opens.
        QVERIFY(visibleQuorvelWindows(m_program.processId()).isEmpty());
    }

    void revealShortcutOpensTheAnswerWindowWithoutTakingFocus()
    {
        xdotool({"keydown", "ctrl", "keydown", "alt", "keydown", "super"});
        xdotool({"keyup", "super", "keyup", "alt", "keyup", "ctrl"});
        QTRY_COMPARE(visibleQuorvelWindows(m_program.processId()).size(), 1);
        m_answerWindow = visibleQuorvelWindows(m_program.processId()).first();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(windowGeometry(m_answerWindow), QRect(area.right() + 1 - 16 - 460, area.top() + 16, 460, 460));
        QCOMPARE(run("xdotool", {"getwindowfocus"}).toULongLong(), quint64(m_questions.winId()));
        QVERIFY(m_questions.isActive());
    }

    void returnOverAnOptionSendsOneRequestAndTypesTheAnswer()
    {
        const QPoint option = m_questions.onLine(2);
        xdotool({"mousemove", QString::number(option.x()), QString::number(option.y())});
        xdotool({"key", "Return"});

        const QString proxy = QStringLiteral("/functions/v1/openai-proxy");
        QTRY_VERIFY_WITH_TIMEOUT(m_backend.requestsTo(proxy).size() == 1, 30000);
        QTRY_COMPARE(m_questions.returns, 1); // the program in front got its Return too

        const TestHttpRequest request = m_backend.requestsTo(proxy).first();
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer access-e2e"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QJsonObject target = body.value("target").toObject();
        logged(QString());
        QVERIFY2(target.value("anchor").toString() == QStringLiteral("B. def"),
                 qPrintable(target.value("anchor").toString() + "\n---\n" + m_log.join('\n')));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QVERIFY(qAbs(target.value("x").toDouble() - double(option.x()) / screen.width()) < 0.002);
        QVERIFY(qAbs(target.value("y").toDouble() - double(option.y()) / screen.height()) < 0.002);

        const QImage image = QImage::fromData(QByteArray::fromBase64(body.value("image").toString().toLatin1()), "PNG");
        QCOMPARE(image.size(), screen.size());
        // The marker's pink ring around the pointer.
        const QColor ring = image.pixelColor(option + QPoint(22, 0));
        QVERIFY2(ring.red() > 200 && ring.green() < 110 && ring.blue() < 140, qPrintable(ring.name()));

        // Typed into the window: read it back from the screen.
        const QRect window = windowGeometry(m_answerWindow);
        QTRY_VERIFY_WITH_TIMEOUT(
            readText(QGuiApplication::primaryScreen()->grabWindow(0, window.x() + 16, window.y() + 30, 428, 60).toImage())
                .contains(QStringLiteral("B. def")),
            10000);
        QCOMPARE(m_backend.requestsTo(proxy).size(), 1);
    }

    void hideShortcutClosesIt()
    {
        xdotool({"key", "alt+ctrl+minus"});
        QTRY_VERIFY(visibleQuorvelWindows(m_program.processId()).isEmpty());
        QVERIFY(m_questions.isActive());
    }

    // A normal window raised over the answer window's place stays beneath it.
    void answerWindowFloatsAboveARaisedWindow()
    {
        xdotool({"keydown", "ctrl", "keydown", "alt", "keydown", "super"});
        xdotool({"keyup", "super", "keyup", "alt", "keyup", "ctrl"});
        QTRY_COMPARE(visibleQuorvelWindows(m_program.processId()).size(), 1);
        const QRect panel = windowGeometry(visibleQuorvelWindows(m_program.processId()).first());

        QuestionWindow cover; // white where it has no text
        cover.setTitle(QStringLiteral("Cover"));
        cover.setGeometry(panel.adjusted(-40, 40, 0, 0));
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        xdotool({"windowraise", QString::number(cover.winId())});
        cover.raise();
        // A spot inside both, away from any text: the answer window's dark plate must show.
        const QPoint inside = panel.center() + QPoint(150, 60);
        const auto shade = [&] {
            return QGuiApplication::primaryScreen()->grabWindow(0, inside.x(), inside.y(), 1, 1).toImage().pixelColor(0, 0);
        };
        QTRY_VERIFY(cover.isExposed());
        QVERIFY2(shade().lightness() < 60, qPrintable(shade().name()));
        cover.close();

        xdotool({"key", "alt+ctrl+minus"});
        QTRY_VERIFY(visibleQuorvelWindows(m_program.processId()).isEmpty());
        m_questions.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&m_questions));
    }

    void logLinesComeInOrder()
    {
        const QStringList expected{
            "Quorvel [info] HotkeyManager.start() — installing global keyboard shortcuts.",
            "Quorvel [info] AXIsProcessTrusted = true.",
            "Quorvel [info] Reveal shortcut: ⌃⌥⌘; hide shortcut: ⌥⌘-.",
            "Quorvel [success] Global keyboard shortcuts installed.",
            "Quorvel [success] Shortcut (⌃⌥⌘) matched — opening the answer window.",
            "Quorvel [success] Enter pressed with the answer window open — saving the pointer target and capturing its display.",
            "Quorvel [info] Check mode — capture + streaming answer.",
            "Quorvel [success] Hide shortcut (⌥⌘-) matched — dismissing.",
        };
        QTRY_VERIFY(logged(expected.last()));
        qsizetype at = 0;
        for (const QString &line : expected) {
            const qsizetype found = m_log.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable(line + "\n---\n" + m_log.join('\n')));
            at = found + 1;
        }
        const auto received = std::find_if(m_log.begin(), m_log.end(), [](const QString &line) {
            return line.startsWith("Quorvel [success] Answer received (in ");
        });
        QVERIFY2(received != m_log.end(), qPrintable(m_log.join('\n')));
    }

    // The tray icon's menu, popped up by a click on the icon, against the same menu drawn here.
    void trayMenuShowsTheRevealShortcut()
    {
        // With the answer window closed, the program's one visible window is its tray icon.
        const QStringList windows = run("xdotool", {"search", "--onlyvisible", "--pid",
                                                    QString::number(m_program.processId()), "--class", "quorvel"})
                                        .split('\n', Qt::SkipEmptyParts);
        QCOMPARE(windows.size(), 1);
        const QRect icon = windowGeometry(windows.first());
        xdotool({"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y()), "click", "1"});
        // The program's visible windows are the tray icon and, once it is up, the menu.
        QRect menu;
        const auto findMenu = [&] {
            const QString found = run("xdotool", {"search", "--onlyvisible", "--pid",
                                                  QString::number(m_program.processId()), "--class", "quorvel"});
            for (const QString &window : found.split('\n', Qt::SkipEmptyParts)) {
                const QRect geometry = windowGeometry(window);
                if (geometry.height() > 40)
                    menu = geometry;
            }
            return menu.isValid();
        };
        QTRY_VERIFY(findMenu());
        xdotool({"mousemove", "10", "700"});

        QMenu reference;
        reference.addAction(QStringLiteral("Open Answer Window (⌃⌥⌘)"));
        reference.addSeparator();
        reference.addAction(QStringLiteral("Open Quorvel…"));
        reference.addSeparator();
        reference.addAction(QStringLiteral("Quit"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
        reference.ensurePolished();
        reference.adjustSize();
        const QImage expected = reference.grab().toImage().convertToFormat(QImage::Format_RGB32);

        QCOMPARE(menu.size(), expected.size());
        QTRY_COMPARE(QGuiApplication::primaryScreen()->grabWindow(0, menu.x(), menu.y(), menu.width(), menu.height())
                         .toImage()
                         .convertToFormat(QImage::Format_RGB32),
                     expected);
        xdotool({"key", "Escape"});
    }

    // After the answer, the main window ("quorvel" started again brings it) hides at every close
    // request of the window manager, Alt+F4 or a pager's, each time within a short while.
    void mainWindowHidesAtEveryCloseRequest()
    {
        const qint64 pid = m_program.processId();
        for (int round = 0; round < 20; ++round) {
            QProcess again;
            again.setProcessEnvironment(m_program.processEnvironment());
            again.start(QStringLiteral(QUORVEL_PROGRAM), {});
            QVERIFY(again.waitForFinished(10000));
            QCOMPARE(again.exitCode(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(visibleQuorvelWindows(pid).size(), 1, 10000);
            const QString window = visibleQuorvelWindows(pid).first();
            if (round % 2 == 0) {
                // Openbox's Alt+F4 closes the window that has the focus.
                QTRY_COMPARE_WITH_TIMEOUT(run("xdotool", {"getwindowfocus"}), window, 10000);
                xdotool({"key", "alt+F4"});
            } else {
                QCOMPARE(QProcess::execute(QStringLiteral("wmctrl"), {"-i", "-c", window}), 0);
            }
            QTRY_VERIFY2_WITH_TIMEOUT(
                visibleQuorvelWindows(pid).isEmpty(),
                qPrintable(QStringLiteral("round %1: the close was ignored").arg(round)), 5000);
        }
    }

    void cleanupTestCase()
    {
        // Within seconds of the last answer: what the program leaves running then ends with it.
        DesktopDriver::quitFromTrayMenu(m_program, m_log);
        DesktopDriver::stopProcesses({&m_program, &m_tray, &m_windowManager});
    }
};

QUORVEL_TEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
