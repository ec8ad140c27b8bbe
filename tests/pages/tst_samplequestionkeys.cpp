// The real program with real keys on a display of its own, its main window on the Mode page: Enter
// with the pointer on the sample question's white card (its margin included) is answered locally
// without a request; just outside the card, or once another page has replaced the Mode page, the
// same key sends a normal request to the (local test) backend.
#include "account/AppServices.h"
#include "account/BackendSession.h"
#include "account/SessionStore.h"
#include "common/DesktopDriver.h"
#include "common/TestBackend.h"
#include "common/TestMain.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"
#include "platform/TextRecognizer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using namespace DesktopDriver;

QImage grabScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The sample question's card: the one large pure-white area of the dark settings view, found
// from its top rows of at least 200 white pixels in a row; in screen coordinates.
QRect whiteCard(const QRect &window)
{
    const QImage image = grabScreen(window);
    const auto white = [&](int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF; };
    // The longest white run of a row: its start and length.
    const auto longestRun = [&](int y) {
        QPair<int, int> best{0, 0};
        int start = 0;
        for (int x = 0; x <= image.width(); ++x) {
            if (x < image.width() && white(x, y))
                continue;
            if (x - start > best.second)
                best = {start, x - start};
            start = x + 1;
        }
        return best;
    };
    for (int top = 0; top + 40 < image.height(); ++top) {
        if (longestRun(top).second < 200)
            continue;
        // Below the rounded corners, the run spans the card's whole width.
        const auto [left, width] = longestRun(top + 40);
        int bottom = top + 40;
        while (bottom + 1 < image.height() && white(left + 2, bottom + 1))
            ++bottom;
        return QRect(left, top, width, bottom - top + 1).translated(window.topLeft());
    }
    return {};
}

// The middle of the sidebar's first row, General, in screen coordinates: the row above the lit
// one, Mode, the second. Found from the lit row's fill rather than from the heading above the
// rows, whose height is the font's. Null when no row is lit.
QPoint generalRow(const QRect &window)
{
    // Right of every title, left of the rows' rounded ends: the fill's top edge is flat here.
    const int x = 240;
    const QImage image = grabScreen(window);
    const QRgb sidebar = image.pixel(x, 20);
    for (int y = 62; y < image.height(); ++y) {
        if (image.pixel(x, y) != sidebar)
            return window.topLeft() + QPoint(x - 100, y - 4 - 34 / 2); // rows 34 high, 4 apart
    }
    return {};
}

const QByteArray answerStream =
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"C. lambda\"},\"finish_reason\":null}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
    "data: [DONE]\n\n";

const QString localAnswerLine =
    QStringLiteral("Quorvel [info] Pointer is on the sample question — answering locally, no search used.");
const QString openedLine =
    QStringLiteral("Quorvel [success] Shortcut (⌃⌥⌘) matched — opening the answer window.");
const QString hiddenLine = QStringLiteral("Quorvel [success] Hide shortcut (⌥⌘-) matched — dismissing.");

} // namespace

class TestSampleQuestionKeys : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QProcess m_windowManager;
    QProcess m_program;
    QStringList m_log;
    TestBackend m_backend;
    QString m_mainWindow;
    QRect m_card;
    const QString m_proxy = QStringLiteral("/functions/v1/openai-proxy");

    bool logged(const QString &line) { return DesktopDriver::logged(m_program, m_log, line); }
    int loggedCount(const QString &line)
    {
        logged(line);
        return int(m_log.count(line));
    }

    // The reveal shortcut, with the answer window closed: it opens the window.
    void reveal()
    {
        const int opened = loggedCount(openedLine);
        xdotool({"keydown", "ctrl", "keydown", "alt", "keydown", "super"});
        xdotool({"keyup", "super", "keyup", "alt", "keyup", "ctrl"});
        QTRY_COMPARE_WITH_TIMEOUT(loggedCount(openedLine), opened + 1, 10000);
        QTRY_VERIFY(answerWindow().isValid());
    }
    // The hide shortcut, and the wait until the window has faded out and gone. Until then the
    // session is not idle, and the reveal shortcut would close the window instead of opening it;
    // the program takes the window off the screen and turns the session idle in one step.
    void hide()
    {
        const int hidden = loggedCount(hiddenLine);
        xdotool({"key", "alt+ctrl+minus"});
        QTRY_COMPARE_WITH_TIMEOUT(loggedCount(hiddenLine), hidden + 1, 10000);
        QTRY_VERIFY(!answerWindow().isValid());
    }

    // The answer window, when it is shown.
    QRect answerWindow()
    {
        for (const QString &window : visibleQuorvelWindows(m_program.processId())) {
            const QRect geometry = windowGeometry(window);
            if (geometry.size() == QSize(460, 460))
                return geometry;
        }
        return {};
    }
    // Its typing area, read back from the screen.
    QString answerWindowText()
    {
        const QRect window = answerWindow();
        return window.isValid() ? readText(grabScreen(QRect(window.x() + 16, window.y() + 30, 428, 60)))
                                : QString();
    }

    void pressReturnAt(QPoint point)
    {
        xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
        xdotool({"key", "Return"});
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

        // A signed-in user who went through the first-run screens, on a local backend.
        QVERIFY(m_backend.start());
        m_backend.fillAccount();
        m_backend.script(m_proxy,
                         TestBackend::Reply(200, answerStream, {{"Content-Type", "text/event-stream"}}));
        const double now = Clock::instance().nowSeconds();
        const QByteArray session = TestBackend::sessionJson(QStringLiteral("access-mode"),
                                                            QStringLiteral("refresh-mode"), now + 3600);
        SessionStore store(SecretStore::instance(), QString::fromLatin1(keyringServiceIdentifier),
                           QString::fromLatin1(sessionStorageKey));
        store.save(BackendSession::decode(QJsonDocument::fromJson(session).object(), now));
        QVERIFY(store.waitForWrites(std::chrono::seconds(10)));
        QSettings(m_config.filePath("Quorvel/Quorvel.conf"), QSettings::IniFormat)
            .setValue("Quorvel.permissionOnboardingCompleted", true);

        // Without a tray the program opens its main window at once.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVEL_PROJECT_URL"), m_backend.baseUrl().toString());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        // A runtime folder of its own, so that another instance of the program, started by a
        // test running beside this one, neither answers for it nor gives way to it.
        QVERIFY(m_runtime.isValid());
        startProgram(m_program, QStringLiteral(QUORVEL_PROGRAM), environment, m_runtime.path());
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(logged("Quorvel [success] Global keyboard shortcuts installed."), 20000);

        QTRY_COMPARE_WITH_TIMEOUT(visibleQuorvelWindows(m_program.processId()).size(), 1, 20000);
        m_mainWindow = visibleQuorvelWindows(m_program.processId()).first();
        xdotool({"windowmove", m_mainWindow, "40", "40"});
        // The settings view, on Mode, once the account has loaded.
        QTRY_VERIFY_WITH_TIMEOUT((m_card = whiteCard(clientArea(m_mainWindow))).isValid(), 20000);
        if (const QString folder = qEnvironmentVariable("QUORVEL_PAGES_PNG"); !folder.isEmpty())
            grabScreen(QGuiApplication::primaryScreen()->geometry()).save(folder + "/keys-mode.png");
        QVERIFY2(m_card.width() > 400,
                 qPrintable(QStringLiteral("%1×%2").arg(m_card.width()).arg(m_card.height())));
    }

    void returnOnTheCardsMarginIsAnsweredLocally()
    {
        reveal();
        if (QTest::currentTestFailed())
            return;
        // Inside the card's 22-point margin, left of the question's text.
        pressReturnAt(QPoint(m_card.left() + 8, m_card.top() + 40));
        QTRY_VERIFY2_WITH_TIMEOUT(logged(localAnswerLine),
                                  qPrintable(QStringLiteral("card %1,%2 %3×%4\n")
                                                 .arg(m_card.x())
                                                 .arg(m_card.y())
                                                 .arg(m_card.width())
                                                 .arg(m_card.height()) +
                                             m_log.join('\n')),
                                  20000);
        QTRY_VERIFY_WITH_TIMEOUT(answerWindowText().contains(QStringLiteral("B. print")), 10000);
        QCOMPARE(m_backend.requestsTo(m_proxy).size(), 0);
    }

    void returnJustOutsideTheCardSendsARequest()
    {
        QVERIFY(answerWindow().isValid());
        pressReturnAt(QPoint(m_card.left() - 4, m_card.top() + 40));
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.requestsTo(m_proxy).size(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(answerWindowText().contains(QStringLiteral("C. lambda")), 10000);
        QCOMPARE(loggedCount(localAnswerLine), 1);
        hide();
    }

    void returnWhereTheCardWasOnAnotherPageSendsARequest()
    {
        const QRect window = clientArea(m_mainWindow);
        const QPoint general = generalRow(window);
        QVERIFY(!general.isNull());
        xdotool({"mousemove", QString::number(general.x()), QString::number(general.y()), "click", "1"});
        QTRY_VERIFY(!whiteCard(window).isValid());

        reveal();
        if (QTest::currentTestFailed())
            return;
        pressReturnAt(QPoint(m_card.left() + 8, m_card.top() + 40));
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.requestsTo(m_proxy).size(), 2, 30000);
        QCOMPARE(loggedCount(localAnswerLine), 1);
        hide();
    }

    void cleanupTestCase()
    {
        DesktopDriver::stopProcesses({&m_program, &m_windowManager});
    }
};

QUORVEL_TEST_MAIN(TestSampleQuestionKeys)
#include "tst_samplequestionkeys.moc"
