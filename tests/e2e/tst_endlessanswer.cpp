// Answers that never end, on the real program: a backend that streams well-formed events forever,
// far faster than the answer is typed, must not make the program's memory grow, and the hide
// shortcut still ends such an answer at once. Two programs run side by side on this display, one
// fed short events and one events of 2,000 characters, each from a backend of its own, and their
// resident memory is followed for one minute: the suite pays that minute, once, for both.
#include "account/AppServices.h"
#include "account/BackendSession.h"
#include "account/SessionStore.h"
#include "common/DesktopDriver.h"
#include "common/TaskOutcome.h"
#include "common/TestBackend.h"
#include "common/TestMain.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using namespace DesktopDriver;

// How long the memory is followed, and how much it may grow meanwhile. Typing goes on at 100
// characters a second for the whole minute, and the answer window keeps what it typed: a few
// megabytes at most. Text read faster than it is typed and kept grows by that much every few
// seconds.
constexpr int watchedSeconds = 60;
constexpr double allowedGrowthMegabytes = 24;

// The program's resident memory in megabytes; -1 when it cannot be read.
double residentMegabytes(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

QByteArray event(const QString &content)
{
    const QJsonObject choice{{"index", 0}, {"delta", QJsonObject{{"content", content}}}, {"finish_reason", QJsonValue()}};
    return "data: " + QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact)
           + "\n\n";
}

// Events whose text is `characters` long, for ever, a few kilobytes to a piece; `sent` counts the
// bytes given out.
std::function<QByteArray()> endlessEvents(int characters, std::shared_ptr<qint64> sent)
{
    QString text;
    while (text.size() < characters)
        text += QStringLiteral("word ");
    text.truncate(characters);
    const QByteArray one = event(text);
    QByteArray piece;
    while (piece.size() < 8 * 1024)
        piece += one;
    return [piece, sent] {
        *sent += piece.size();
        return piece;
    };
}

// One program with its own backend, folders and log.
struct Answerer
{
    QString name;
    int eventCharacters = 0;
    TestBackend backend;
    QTemporaryDir runtime;
    QTemporaryDir config;
    QProcess program;
    QStringList log;
    std::shared_ptr<qint64> sent = std::make_shared<qint64>(0);
    double atStart = 0;    // before the answer
    double baseline = 0;   // once the answer streams
    double highest = 0;

    bool logged(const QString &line) { return DesktopDriver::logged(program, log, line); }
    bool loggedStart(const QString &start)
    {
        logged(QString());
        return std::any_of(log.cbegin(), log.cend(), [&](const QString &line) { return line.startsWith(start); });
    }
    qint64 pid() const { return program.processId(); }
};

} // namespace

class TestEndlessAnswer : public QObject
{
    Q_OBJECT
    QProcess m_windowManager;
    QProcess m_tray;
    std::unique_ptr<Answerer> m_short;
    std::unique_ptr<Answerer> m_long;

    QList<Answerer *> answerers() const { return {m_short.get(), m_long.get()}; }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");

        // With a tray, a signed-in user past the permission screen sees no window at start.
        startWindowManager(m_windowManager);
        if (QTest::currentTestFailed())
            return;
        startTray(m_tray);
        if (QTest::currentTestFailed())
            return;

        const double now = Clock::instance().nowSeconds();
        const QByteArray session = TestBackend::sessionJson(QStringLiteral("access-endless"),
                                                            QStringLiteral("refresh-endless"), now + 3600);
        SessionStore store(SecretStore::instance(), QString::fromLatin1(keyringServiceIdentifier),
                           QString::fromLatin1(sessionStorageKey));
        store.save(BackendSession::decode(QJsonDocument::fromJson(session).object(), now));
        QVERIFY(finish(store.flushed())->done);

        m_short = std::make_unique<Answerer>();
        m_short->name = QStringLiteral("short events");
        m_short->eventCharacters = 5;
        m_long = std::make_unique<Answerer>();
        m_long->name = QStringLiteral("2,000-character events");
        m_long->eventCharacters = 2000;
        for (Answerer *answerer : answerers()) {
            QVERIFY(answerer->backend.start());
            answerer->backend.fillAccount();
            answerer->backend.script(QStringLiteral("/functions/v1/openai-proxy"),
                                     TestBackend::Reply::streamed(200,
                                                                  {{"Content-Type", "text/event-stream"},
                                                                   {"X-Tavix-Remaining-Credits", "41"},
                                                                   {"X-Tavix-Usage-Source", "plan"}},
                                                                  endlessEvents(answerer->eventCharacters, answerer->sent)));
            QVERIFY(answerer->runtime.isValid() && answerer->config.isValid());
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QUORVEL_PROJECT_URL"), answerer->backend.baseUrl().toString());
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), answerer->config.path());
            QSettings(answerer->config.filePath(QStringLiteral("Quorvel/Quorvel.conf")), QSettings::IniFormat)
                .setValue(QStringLiteral("Quorvel.permissionOnboardingCompleted"), true);
            startProgram(answerer->program, QStringLiteral(QUORVEL_PROGRAM), environment, answerer->runtime.path());
            if (QTest::currentTestFailed())
                return;
        }
        for (Answerer *answerer : answerers())
            QTRY_VERIFY_WITH_TIMEOUT(answerer->logged("Quorvel [success] Global keyboard shortcuts installed."), 20000);
    }

    void endlessAnswerKeepsMemoryFlat()
    {
        for (Answerer *answerer : answerers())
            answerer->atStart = residentMegabytes(answerer->pid());

        // Both programs see the same keys: both windows open, and both answer.
        xdotool({"keydown", "ctrl", "keydown", "alt", "keydown", "super"});
        xdotool({"keyup", "super", "keyup", "alt", "keyup", "ctrl"});
        for (Answerer *answerer : answerers())
            QTRY_COMPARE(visibleQuorvelWindows(answerer->pid()).size(), 1);
        xdotool({"mousemove", "400", "400"});
        xdotool({"key", "Return"});
        for (Answerer *answerer : answerers()) {
            QTRY_VERIFY2_WITH_TIMEOUT(answerer->loggedStart(QStringLiteral("Quorvel [info] First token after ")),
                                      qPrintable(answerer->log.join('\n')), 30000);
        }

        // The first seconds bring up what every answer needs (the window's text, the reading);
        // from then on nothing should be kept that was not kept already.
        QTest::qWait(5000);
        for (Answerer *answerer : answerers()) {
            answerer->baseline = residentMegabytes(answerer->pid());
            answerer->highest = answerer->baseline;
            QVERIFY(answerer->baseline > 0);
        }
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < watchedSeconds * 1000) {
            QTest::qWait(1000);
            for (Answerer *answerer : answerers()) {
                const double now = residentMegabytes(answerer->pid());
                QVERIFY2(now > 0, qPrintable(answerer->name + QStringLiteral(": the program ended\n")
                                             + answerer->log.join('\n')));
                answerer->highest = std::max(answerer->highest, now);
#if !defined(__SANITIZE_ADDRESS__)
                // Freed memory waits in the sanitizer's quarantine there: the resident size tells
                // nothing about what the program keeps.
                QVERIFY2(now - answerer->baseline <= allowedGrowthMegabytes,
                         qPrintable(QStringLiteral("%1: %2 MB after %3 s, from %4 MB")
                                        .arg(answerer->name)
                                        .arg(now, 0, 'f', 1)
                                        .arg(watched.elapsed() / 1000)
                                        .arg(answerer->baseline, 0, 'f', 1)));
#endif
            }
        }
        for (Answerer *answerer : answerers()) {
            qInfo("%s: %.1f MB at start, %.1f MB once streaming, %.1f MB after %d s (highest %.1f MB); "
                  "%.1f MB of events sent",
                  qPrintable(answerer->name), answerer->atStart, answerer->baseline,
                  residentMegabytes(answerer->pid()), watchedSeconds, answerer->highest,
                  *answerer->sent / (1024.0 * 1024.0));
            // Still the same answer, alive: held back for a minute, not failed by a time-out.
            QVERIFY2(!answerer->loggedStart(QStringLiteral("Quorvel [error] Failed: ")),
                     qPrintable(answerer->log.join('\n')));
            QVERIFY(!answerer->loggedStart(QStringLiteral("Quorvel [success] Stream complete: ")));
            QVERIFY(answerer->backend.lastStream() && answerer->backend.lastStream()->isOpen());
            QCOMPARE(answerer->backend.requestsTo(QStringLiteral("/functions/v1/openai-proxy")).size(), 1);
        }
    }

    void hideShortcutEndsItAtOnce()
    {
        xdotool({"key", "alt+ctrl+minus"});
        for (Answerer *answerer : answerers()) {
            QTRY_VERIFY_WITH_TIMEOUT(visibleQuorvelWindows(answerer->pid()).isEmpty(), 2000);
            QTRY_VERIFY_WITH_TIMEOUT(!answerer->backend.lastStream()->isOpen(), 2000);
            QVERIFY(!answerer->loggedStart(QStringLiteral("Quorvel [error] Failed: ")));
        }
    }

    void cleanupTestCase()
    {
        for (Answerer *answerer : answerers()) {
            if (answerer)
                DesktopDriver::stopProcesses({&answerer->program});
        }
        DesktopDriver::stopProcesses({&m_tray, &m_windowManager});
    }
};

QUORVEL_TEST_MAIN(TestEndlessAnswer)
#include "tst_endlessanswer.moc"
