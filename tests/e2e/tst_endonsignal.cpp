// The real program asked to end by a signal (the desktop's SIGTERM at log-out, Ctrl+C's SIGINT, a
// closed terminal's SIGHUP) in the middle of a capture: it ends as its Quit ends it, within a
// couple of seconds, with the capture tool stopped and nothing of its own left in its private
// folder (no screenshot, no instance socket). The display is an 8K one, so that the capture's
// picture is large and takes a while. A signal during the start, while the keyring is awaited, ends
// the program too, once it is up.
#include "common/DesktopDriver.h"
#include "common/PrivateSessionBus.h"
#include "common/TestBackend.h"
#include "common/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Everything runs several times slower there, and the leak check at exit walks the whole heap,
// which after an 8K capture took 10–17 s on an 8-core machine.
constexpr int endWithinMs = 40000;
#else
constexpr int endWithinMs = 2000;
#endif

const QRegularExpression captureFile(QStringLiteral("^quorvel-.*\\.png"));

// The processes `pid` started that still run, as the kernel lists them, with their names.
QHash<qint64, QString> childrenOf(qint64 pid)
{
    QHash<qint64, QString> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/children")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : file.readAll().split(' ')) {
            if (child.trimmed().isEmpty())
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(child.trimmed())));
            comm.open(QIODevice::ReadOnly);
            children.insert(child.trimmed().toLongLong(), QString::fromUtf8(comm.readAll()).trimmed());
        }
    }
    return children;
}

// Whether a process still runs (a zombie waiting for its parent has ended).
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

} // namespace

class TestEndOnSignal : public QObject
{
    Q_OBJECT
    QProcess m_xvfb;
    QString m_display;
    TestBackend m_backend;
    QTemporaryDir m_config;

    // One xdotool command on the large display, which must succeed.
    void xdotool(const QStringList &args)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("xdotool"), args);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
    }

    // Starts the program on the large display with its private folder `runtime`, with the signals
    // as a desktop's program gets them (a background job of a shell that is not interactive starts
    // with SIGINT ignored, and so would this test's program); `env` options come first.
    void startProgram(QProcess &program, const QTemporaryDir &runtime, const QStringList &envOptions = {},
                      const QString &bus = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("QUORVEL_PROJECT_URL"), m_backend.baseUrl().toString());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        if (!bus.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        program.setProcessEnvironment(environment);
        program.setReadChannel(QProcess::StandardError);
        program.start(QStringLiteral("env"),
                      QStringList{"--default-signal=INT,TERM,HUP"} + envOptions + QStringList{QUORVEL_PROGRAM});
    }

private slots:
    void initTestCase()
    {
        // A display of its own, 7680 × 4320: its capture is a picture of about 100 MB.
        m_xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "7680x4320x24", "-noreset",
                                              "-nolisten", "tcp"});
        QVERIFY(m_xvfb.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine(), 20000);
        m_display = QLatin1Char(':') + QString::fromLatin1(m_xvfb.readLine().trimmed());
        QVERIFY(m_backend.start());
        QVERIFY(m_config.isValid());
        QSettings(m_config.filePath(QStringLiteral("Quorvel/Quorvel.conf")), QSettings::IniFormat)
            .setValue(QStringLiteral("Quorvel.permissionOnboardingCompleted"), true);
    }

    void endsCleanlyDuringACapture_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<bool>("whileToolRuns"); // else once the tool's picture is there
        for (const auto &[number, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
            QTest::addRow("%s while the capture tool runs", name) << number << QString::fromLatin1(name) << true;
            QTest::addRow("%s once the picture is written", name) << number << QString::fromLatin1(name) << false;
        }
    }

    void endsCleanlyDuringACapture()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, signalName);
        QFETCH(bool, whileToolRuns);

        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcess program;
        startProgram(program, runtime);
        QVERIFY(program.waitForStarted());
        QStringList log;
        const auto logged = [&](const QString &line) { return DesktopDriver::logged(program, log, line); };
        const auto cleanup = qScopeGuard([&] { DesktopDriver::stopProcesses({&program}); });

        QTRY_VERIFY_WITH_TIMEOUT(logged("Quorvel [success] Global keyboard shortcuts installed."), 20000);
        const QDir folder(runtime.path());
        QVERIFY(folder.exists(QStringLiteral("quorvel.socket")));

        // Away from the main window, which may be open: Return goes to no window of ours.
        xdotool({"mousemove", "6000", "3000"});
        xdotool({"keydown", "ctrl", "keydown", "alt", "keydown", "super"});
        xdotool({"keyup", "super", "keyup", "alt", "keyup", "ctrl"});
        QTRY_VERIFY(logged("Quorvel [success] Shortcut (⌃⌥⌘) matched — opening the answer window."));

        QFileSystemWatcher watcher({runtime.path()});
        bool sent = false;
        QElapsedTimer sinceSignal;
        const auto sendSignal = [&] {
            if (sent)
                return;
            sent = true;
            sinceSignal.start();
            QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
        };
        qint64 took = -1;
        connect(&program, &QProcess::finished, this, [&] { took = sinceSignal.elapsed(); });
        qint64 tool = 0;
        if (!whileToolRuns) {
            // The tool names its picture only once it is whole; the program then reads it.
            connect(&watcher, &QFileSystemWatcher::directoryChanged, this, [&] {
                if (!folder.entryList(QDir::Files).filter(captureFile).isEmpty())
                    sendSignal();
            });
        }
        xdotool({"key", "Return"});
        if (whileToolRuns) {
            const auto findTool = [&] {
                const QHash<qint64, QString> children = childrenOf(program.processId());
                for (auto child = children.cbegin(); child != children.cend(); ++child) {
                    if (child.value().startsWith(QLatin1String("quorvel-screenc")))
                        tool = child.key();
                }
                return tool != 0;
            };
            QTRY_VERIFY_WITH_TIMEOUT(findTool(), 20000);
            sendSignal();
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(sent, 30000);
        }

        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 30000);
        logged(QString());
        log << QString::fromUtf8(program.readAll()).trimmed();
        const QString output = log.join('\n');
        QVERIFY2(log.contains(QStringLiteral("Quorvel [info] Check mode — capture + streaming answer.")),
                 qPrintable(output));
        if (tool)
            QTRY_VERIFY_WITH_TIMEOUT(!running(tool), 2000);
        const QStringList left = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        qInfo("%s: ended %lld ms after the signal, leaving %s", qPrintable(signalName), took,
              left.isEmpty() ? "nothing" : qPrintable(left.join(QLatin1String(", "))));
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1String(", ")) + QLatin1Char('\n') + output));
        QVERIFY2(took <= endWithinMs, qPrintable(QStringLiteral("%1 ms\n").arg(took) + output));
        // Ended by the signal, as whoever sent it expects, after its own clean-up.
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), signalNumber);
        QVERIFY2(log.contains(QStringLiteral("Quorvel [info] %1 received — quitting.").arg(signalName)),
                 qPrintable(output));
    }

    // Started with a signal ignored (a background job's SIGINT, nohup's SIGHUP), the program keeps
    // ignoring it: only the SIGTERM sent after it ends the program.
    void aSignalIgnoredAtStartStaysIgnored_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("signalName");
        QTest::newRow("SIGINT") << int(SIGINT) << QStringLiteral("INT");
        QTest::newRow("SIGHUP") << int(SIGHUP) << QStringLiteral("HUP");
    }

    void aSignalIgnoredAtStartStaysIgnored()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, signalName);

        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcess program;
        startProgram(program, runtime, {"--ignore-signal=" + signalName});
        QVERIFY(program.waitForStarted());
        QStringList log;
        const auto cleanup = qScopeGuard([&] { DesktopDriver::stopProcesses({&program}); });
        QTRY_VERIFY_WITH_TIMEOUT(DesktopDriver::logged(program, log, "Quorvel [success] Global keyboard shortcuts installed."),
                                 20000);

        QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 10000);
        DesktopDriver::logged(program, log, QString());
        log << QString::fromUtf8(program.readAll()).trimmed();
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), int(SIGTERM));
        QVERIFY2(log.contains(QStringLiteral("Quorvel [info] SIGTERM received — quitting.")), qPrintable(log.join('\n')));
        QVERIFY(!log.contains(QStringLiteral("Quorvel [info] SIG%1 received — quitting.").arg(signalName)));
        QVERIFY(QDir(runtime.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }

    // A signal that comes while the start waits for the keyring (locked, or its daemon not
    // answering: stopped here) is not lost in that wait: the program ends by it as soon as it is up,
    // with nothing left behind.
    void aSignalWhileTheKeyringIsAwaitedEndsOnceUp_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("signalName");
        QTest::newRow("SIGTERM") << int(SIGTERM) << QStringLiteral("SIGTERM");
        QTest::newRow("SIGHUP") << int(SIGHUP) << QStringLiteral("SIGHUP");
    }

    void aSignalWhileTheKeyringIsAwaitedEndsOnceUp()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, signalName);

        // A session bus of its own, with a keyring on it that takes the messages and never answers.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess bus, keyring, program;
        const auto cleanup = qScopeGuard([&] {
            if (keyring.state() != QProcess::NotRunning)
                ::kill(pid_t(keyring.processId()), SIGCONT);
            DesktopDriver::stopProcesses({&program, &keyring, &bus});
        });
        QString address;
        PrivateSessionBus::start(bus, dir.path(), address);
        if (QTest::currentTestFailed())
            return;
        PrivateSessionBus::startKeyring(keyring, dir.path(), address, "quorvel-tests");
        if (QTest::currentTestFailed())
            return;
        const auto keyringOnTheBus = [&] {
            return DesktopDriver::run(QStringLiteral("dbus-send"),
                                      {"--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                       "string:org.freedesktop.secrets"})
                .contains(QLatin1String("boolean true"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(keyringOnTheBus(), 20000);
        QCOMPARE(::kill(pid_t(keyring.processId()), SIGSTOP), 0);

        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        startProgram(program, runtime, {}, address);
        QVERIFY(program.waitForStarted());
        // The socket is made after the signals are listened to and before the keyring is asked.
        const QDir folder(runtime.path());
        QTRY_VERIFY_WITH_TIMEOUT(folder.exists(QStringLiteral("quorvel.socket")), 20000);
        QStringList log;
        const QString waitEnded = QStringLiteral(
            "Quorvel [warning] The keyring has not answered within 1500 ms (it may be locked); Quorvel starts "
            "signed out and signs in once it answers.");
        QVERIFY2(!DesktopDriver::logged(program, log, waitEnded), "the keyring's wait ended before the signal");
        QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);

        QTRY_VERIFY_WITH_TIMEOUT(DesktopDriver::logged(program, log, waitEnded), 20000);
        QElapsedTimer sinceWait;
        sinceWait.start();
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 20000);
        const qint64 took = sinceWait.elapsed();
        DesktopDriver::logged(program, log, QString());
        log << QString::fromUtf8(program.readAll()).trimmed();
        const QString output = log.join('\n');
        qInfo("%s: ended %lld ms after the keyring's wait", qPrintable(signalName), took);
        QVERIFY2(took <= std::max(3000, endWithinMs), qPrintable(QStringLiteral("%1 ms\n").arg(took) + output));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), signalNumber);
        QVERIFY2(log.contains(QStringLiteral("Quorvel [info] %1 received — quitting.").arg(signalName)),
                 qPrintable(output));
        const QStringList left = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1String(", ")) + QLatin1Char('\n') + output));
    }

    void cleanupTestCase() { DesktopDriver::stopProcesses({&m_xvfb}); }
};

QUORVEL_TEST_MAIN(TestEndOnSignal)
#include "tst_endonsignal.moc"
