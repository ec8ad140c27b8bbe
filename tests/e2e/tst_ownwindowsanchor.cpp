// The real program as a new user starts it (signed in, the permission screen not done yet, so its
// main window opens by itself), on a display of its own with a window manager, beside a quiz page
// in a window of this test. Whatever the main window's place in the stack, the anchor sent for a
// Return over the page is the page's line: the main window behind a full-screen page, beside it,
// and half covered by it. Where the main window is seen, none of its text is read.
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

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using namespace DesktopDriver;

// A quiz page, drawn `offset` pixels into the window (white around it).
class PageWindow final : public QRasterWindow
{
public:
    QImage page;
    QPoint offset;

    // The window's picture at its size now.
    QImage rendering() const
    {
        QImage image(size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter(&image).drawImage(offset, page);
        return image;
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, rendering()); }
};

// Where the main window is put: its lower left part under the page's options when the page is
// drawn 600 pixels to the right.
const QPoint mainWindowPlace(700, 250);
const QSize mainWindowSize(1024, 662);
constexpr int pageShift = 600;
// On the page picture: a point on the text of its second option, and that option as read.
const QPoint secondOption(300, 373);
const QString secondOptionText = QStringLiteral("b. the mitochondrion");

const QByteArray answerStream = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"b\"},\"finish_reason\":null}]}\n\n"
                                "data: [DONE]\n\n";

} // namespace

class TestOwnWindowsAnchor : public QObject
{
    Q_OBJECT
    QProcess m_windowManager;
    QProcess m_program;
    QTemporaryDir m_runtime;
    QTemporaryDir m_config;
    QStringList m_log;
    TestBackend m_backend;
    PageWindow m_page;
    QString m_mainWindow;

    bool logged(const QString &line) { return DesktopDriver::logged(m_program, m_log, line); }
    QString logText()
    {
        logged(QString());
        return m_log.join(QLatin1Char('\n'));
    }

    QImage screenshot(const QRect &area) const
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Whether the screen shows the page window's own picture at `area` (global coordinates).
    bool pageShownAt(const QRect &area) const
    {
        const QRect inWindow = area.translated(-m_page.position());
        return screenshot(area) == m_page.rendering().copy(inWindow);
    }

    // Waits until the page's own picture shows at `area`, raising the page again while it does not:
    // a program that starts slowly (a sanitized build, a loaded machine) may still bring its main
    // window forward after the page came to the front. The wait is by the clock, not by a count of
    // tries, since one comparison of two screen-sized pictures takes long in such a build.
    bool waitForPageInFront(const QRect &area)
    {
        QDeadlineTimer deadline(60000);
        while (!pageShownAt(area)) {
            if (deadline.hasExpired())
                return false;
            m_page.raise();
            m_page.requestActivate();
            QTest::qWait(200);
        }
        return true;
    }

    // Puts the page at `geometry` (full screen when null), drawn `shift` pixels to the right, in
    // front and focused, and waits until the window manager has done it.
    void showPage(const QRect &geometry, int shift)
    {
        m_page.offset = QPoint(shift, 0);
        if (geometry.isNull()) {
            m_page.showFullScreen();
        } else {
            m_page.showNormal();
            m_page.setGeometry(geometry);
        }
        m_page.requestUpdate();
        const QRect wanted = geometry.isNull() ? QGuiApplication::primaryScreen()->geometry() : geometry;
        QTRY_COMPARE_WITH_TIMEOUT(clientArea(QString::number(m_page.winId())), wanted, 20000);
        m_page.raise();
        m_page.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&m_page, 20000));
        m_page.update();
    }

    // The anchor the program sends for a Return with the pointer at `point`: the answer window is
    // opened first and closed again after.
    QString anchorAt(QPoint point)
    {
        const qsizetype before = m_backend.requestsTo(QStringLiteral("/functions/v1/openai-proxy")).size();
        const qint64 pid = m_program.processId();
        const qsizetype windows = visibleQuorvelWindows(pid).size();
        xdotool({"keydown", "ctrl", "keydown", "alt", "keydown", "super"});
        xdotool({"keyup", "super", "keyup", "alt", "keyup", "ctrl"});
        [&] { QTRY_COMPARE_WITH_TIMEOUT(visibleQuorvelWindows(pid).size(), windows + 1, 20000); }();
        xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
        xdotool({"key", "Return"});
        const auto requests = [&] { return m_backend.requestsTo(QStringLiteral("/functions/v1/openai-proxy")); };
        [&] { QTRY_VERIFY_WITH_TIMEOUT(requests().size() == before + 1, 60000); }();
        xdotool({"key", "alt+ctrl+minus"});
        [&] { QTRY_COMPARE_WITH_TIMEOUT(visibleQuorvelWindows(pid).size(), windows, 20000); }();
        if (requests().size() != before + 1)
            return QStringLiteral("(no request)");
        const QJsonObject body = QJsonDocument::fromJson(requests().last().body).object();
        const QString anchor = body.value("target").toObject().value("anchor").toString();
        qInfo("Return at %d, %d: anchor “%s”", point.x(), point.y(), qPrintable(anchor));
        return anchor;
    }

    // A point on a line of the main window's text that lies inside `seen` (global coordinates), well
    // away from its edges, and is read there, with the text: the pointer on it must not bring it back
    // as the anchor.
    std::pair<QPoint, QString> mainWindowLineIn(const QRect &seen)
    {
        const QImage shown = screenshot(seen);
        for (bool inverted : {false, true}) {
            QImage picture = shown;
            if (inverted)
                picture.invertPixels();
            for (const RecognizedLine &line : TextRecognizer::instance().recognizeLines(picture).lines) {
                const QRectF box(line.boundingBox.x() * seen.width(),
                                 (1 - line.boundingBox.bottom()) * seen.height(),
                                 line.boundingBox.width() * seen.width(), line.boundingBox.height() * seen.height());
                const QString text = line.text.simplified();
                const qsizetype letters = std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
                const bool inside = QRectF(QPointF(), QSizeF(seen.size())).adjusted(60, 60, -60, -60).contains(box.center());
                if (line.confidence >= 0.6 && letters >= 5 && box.width() > 40 && inside)
                    return {seen.topLeft() + box.center().toPoint(), text};
            }
        }
        return {};
    }

    void placeMainWindow()
    {
        xdotool({"windowmove", m_mainWindow, QString::number(mainWindowPlace.x()), QString::number(mainWindowPlace.y())});
        QTRY_COMPARE_WITH_TIMEOUT(clientArea(m_mainWindow), QRect(mainWindowPlace, mainWindowSize), 20000);
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));
        QVERIFY(m_page.page.load(QStringLiteral(QUORVEL_QUIZ_PAGE)));
        QCOMPARE(m_page.page.size(), QSize(1920, 1080));

        startWindowManager(m_windowManager);
        if (QTest::currentTestFailed())
            return;
        // A plain desktop, as a wallpaper would be: the server's default stipple reads as noise.
        QCOMPARE(QProcess::execute(QStringLiteral("xsetroot"), {"-solid", "#3b4252"}), 0);

        // A signed-in user, on a local backend that answers every request.
        QVERIFY(m_backend.start());
        m_backend.fillAccount();
        TestBackend::Reply answer(200, answerStream,
                                  {{"Content-Type", "text/event-stream"},
                                   {"X-Tavix-Remaining-Credits", "41"},
                                   {"X-Tavix-Usage-Source", "plan"}});
        answer.repeat = true;
        m_backend.script(QStringLiteral("/functions/v1/openai-proxy"), answer);
        const double now = Clock::instance().nowSeconds();
        const QByteArray session =
            TestBackend::sessionJson(QStringLiteral("access-own"), QStringLiteral("refresh-own"), now + 3600);
        SessionStore store(SecretStore::instance(), QString::fromLatin1(keyringServiceIdentifier),
                           QString::fromLatin1(sessionStorageKey));
        store.save(BackendSession::decode(QJsonDocument::fromJson(session).object(), now));
        QVERIFY(finish(store.flushed())->done);

        m_page.setTitle(QStringLiteral("Quiz: Cell biology"));
        m_page.setFlags(Qt::Window | Qt::FramelessWindowHint);
        showPage(QRect(0, 0, 650, 1080), 0);
        if (QTest::currentTestFailed())
            return;

        // The permission screen is not done: the main window opens at launch.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVEL_PROJECT_URL"), m_backend.baseUrl().toString());
        QVERIFY(m_config.isValid());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        QVERIFY(m_runtime.isValid());
        startProgram(m_program, QStringLiteral(QUORVEL_PROGRAM), environment, m_runtime.path());
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(logged("Quorvel [success] Global keyboard shortcuts installed."), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(visibleQuorvelWindows(m_program.processId()).size(), 1, 30000);
        m_mainWindow = visibleQuorvelWindows(m_program.processId()).first();
        QTRY_COMPARE_WITH_TIMEOUT(clientArea(m_mainWindow).size(), mainWindowSize, 20000);
        placeMainWindow();
    }

    // The main window open behind a page that fills the screen: the page's line is read where the
    // main window lies beneath it.
    void mainWindowBehindAFullScreenPage()
    {
        showPage(QRect(), pageShift);
        const QRect mainArea(mainWindowPlace, mainWindowSize);
        QVERIFY(waitForPageInFront(mainArea));
        const QPoint option = secondOption + QPoint(pageShift, 0);
        QVERIFY(mainArea.contains(option));

        const QString anchor = anchorAt(option);
        QVERIFY2(anchor == secondOptionText, qPrintable(anchor + "\n---\n" + logText()));
    }

    // The main window beside the page: the page is read, the main window's text is not.
    void mainWindowBesideThePage()
    {
        const QRect pageArea(0, 0, 650, 1080);
        showPage(pageArea, 0);
        QVERIFY(waitForPageInFront(pageArea));
        std::pair<QPoint, QString> line;
        QTRY_VERIFY2_WITH_TIMEOUT(!(line = mainWindowLineIn(QRect(mainWindowPlace, mainWindowSize))).first.isNull(),
                                  "the main window shows no line to point at", 20000);
        const auto [onMain, mainText] = line;
        qInfo("a line of the main window at %d, %d: “%s”", onMain.x(), onMain.y(), qPrintable(mainText));

        QCOMPARE(anchorAt(secondOption), secondOptionText);
        const QString anchor = anchorAt(onMain);
        QVERIFY2(anchor.isEmpty(), qPrintable(QStringLiteral("pointed at “%1”, read “%2”").arg(mainText, anchor)));
    }

    // The page in front of the main window's left part: the page is read over the hidden part, and
    // nothing of the main window where it is seen.
    void mainWindowHalfCovered()
    {
        const QRect pageArea(0, 0, 1100, 1080);
        showPage(pageArea, pageShift);
        const QRect mainArea(mainWindowPlace, mainWindowSize);
        const QRect seenPart = mainArea.intersected(QRect(pageArea.right() + 1, 0, 1920, 1080));
        QVERIFY(waitForPageInFront(pageArea.intersected(mainArea)));

        const QPoint option = secondOption + QPoint(pageShift, 0);
        QVERIFY(mainArea.contains(option) && pageArea.contains(option));
        const QString anchor = anchorAt(option);
        QVERIFY2(anchor == secondOptionText, qPrintable(anchor + "\n---\n" + logText()));

        std::pair<QPoint, QString> line;
        QTRY_VERIFY2_WITH_TIMEOUT(!(line = mainWindowLineIn(seenPart)).first.isNull(),
                                  "the main window's seen part shows no line to point at", 20000);
        const auto [onMain, mainText] = line;
        qInfo("a line of the main window at %d, %d: “%s”", onMain.x(), onMain.y(), qPrintable(mainText));
        const QString onMainAnchor = anchorAt(onMain);
        QVERIFY2(onMainAnchor.isEmpty(),
                 qPrintable(QStringLiteral("pointed at “%1”, read “%2”").arg(mainText, onMainAnchor)));
    }

    void cleanupTestCase()
    {
        DesktopDriver::stopProcesses({&m_program, &m_windowManager});
    }
};

QUORVEL_TEST_MAIN(TestOwnWindowsAnchor)
#include "tst_ownwindowsanchor.moc"
