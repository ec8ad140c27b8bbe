// The built program, run for real on a display of its own: without a display it says why in one
// line and ends; --help and --version answer and end, an unknown option gets the usage; a malformed
// address to hand over is refused without being echoed; with a display,
// it clears the captures an earlier run left behind, and Ctrl+Q ends it.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
QString xdotool(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Starts the built program on this display, its runtime and settings folders in `runtime`.
void startProgram(QProcess &program, const QTemporaryDir &runtime, const QStringList &arguments = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("XDG_CONFIG_HOME", runtime.filePath("config"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUORVEL_PROGRAM), arguments);
}
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void withoutADisplayItSaysSoAndEnds_data()
    {
        QTest::addColumn<QString>("display"); // empty: unset
        QTest::addColumn<QString>("line");
        QTest::newRow("DISPLAY unset") << QString()
                                       << "Quorvel needs a graphical X11 session, and DISPLAY is not set.\n";
        QTest::newRow("DISPLAY names no server")
            << ":12345" << "Quorvel needs a graphical X11 session, and the display :12345 cannot be opened.\n";
    }
    void withoutADisplayItSaysSoAndEnds()
    {
        QFETCH(QString, display);
        QFETCH(QString, line);
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("WAYLAND_DISPLAY");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        if (display.isEmpty())
            env.remove("DISPLAY");
        else
            env.insert("DISPLAY", display);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QUORVEL_PROGRAM), {});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), line);
        // It ended before anything was set up: no instance socket was made.
        QVERIFY(QDir(runtime.path()).isEmpty());
    }

    // A callback address that is not well-formed is refused without being echoed: it carries the
    // sign-in's authorisation code, which belongs on no terminal and in no log.
    void malformedAddressIsRefusedUnseen_data()
    {
        QTest::addColumn<QString>("argument");
        const QString callback =
            QStringLiteral("com.googleusercontent.apps.1-a:/oauth2redirect?state=s&code=");
        QTest::newRow("broken percent-encoding") << callback + "4/0SECRETCODE%zz";
        QTest::newRow("a blank") << callback + "4/0SECRET CODE";
        QTest::newRow("a lone percent sign") << callback + "4/0SECRETCODE%";
        QTest::newRow("no scheme") << QStringLiteral("code=4/0SECRETCODE");
    }
    void malformedAddressIsRefusedUnseen()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display");
        QFETCH(QString, argument);
        QTemporaryDir runtime;
        QProcess program;
        startProgram(program, runtime, {argument});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 2);
        const QString output =
            QString::fromUtf8(program.readAllStandardError() + program.readAllStandardOutput());
        QVERIFY2(!output.contains(QStringLiteral("SECRET")), qPrintable(output));
        QVERIFY2(output.endsWith(
                     QStringLiteral("Quorvel: the address it was started with is malformed (not shown: "
                                    "it may carry a sign-in code).\n")),
                 qPrintable(output));
    }

    // What the command line asks for, answered on the right channel with the right status; the
    // usage and the version need no display, and nothing is set up for them.
    void commandLineAnswers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("display");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // what standard output begins with
        QTest::addColumn<QString>("err"); // what standard error begins with
        const QString usage = QStringLiteral("Usage: quorvel [ADDRESS]\n");
        const QString version = QStringLiteral("Quorvel " QUORVEL_VERSION "\n");
        QTest::newRow("--help") << QStringList{"--help"} << true << 0 << usage << QString();
        QTest::newRow("-h") << QStringList{"-h"} << true << 0 << usage << QString();
        QTest::newRow("--help without a display") << QStringList{"--help"} << false << 0 << usage << QString();
        QTest::newRow("--help after an address") << QStringList{"com.example:/x", "--help"} << true << 0
                                                 << usage << QString();
        QTest::newRow("--version") << QStringList{"--version"} << true << 0 << version << QString();
        QTest::newRow("--version without a display")
            << QStringList{"--version"} << false << 0 << version << QString();
        QTest::newRow("--version after Qt's own option")
            << QStringList{"-platform", "xcb", "--version"} << true << 0 << version << QString();
        QTest::newRow("an unknown long option")
            << QStringList{"--frobnicate"} << true << 2 << QString()
            << QStringLiteral("Quorvel: unknown option --frobnicate\n\n") + usage;
        QTest::newRow("an unknown short option")
            << QStringList{"-x"} << true << 2 << QString() << QStringLiteral("Quorvel: unknown option -x\n\n") + usage;
        QTest::newRow("an unknown option without a display")
            << QStringList{"-style", "Fusion", "--frobnicate"} << false << 2 << QString()
            << QStringLiteral("Quorvel: unknown option --frobnicate\n\n") + usage;
        QTest::newRow("Qt's own options without a display")
            << QStringList{"-style", "Fusion", "-platform", "xcb", "-reverse"} << false << 1 << QString()
            << QStringLiteral("Quorvel needs a graphical X11 session, and DISPLAY is not set.\n");
        QTest::newRow("an unknown option after an address")
            << QStringList{"com.example:/x", "--verbose"} << true << 2 << QString()
            << QStringLiteral("Quorvel: unknown option --verbose\n\n") + usage;
    }
    void commandLineAnswers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, display);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        if (display && qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display");
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("XDG_CONFIG_HOME", runtime.filePath("config"));
        if (!display) {
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
        }
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QUORVEL_PROGRAM), arguments);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        const QString stdOut = QString::fromUtf8(program.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(program.exitCode() == exitCode, qPrintable(stdErr));
        if (out.isEmpty())
            QCOMPARE(stdOut, QString());
        else
            QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
        if (err.isEmpty())
            QCOMPARE(stdErr, QString());
        else
            QVERIFY2(stdErr.startsWith(err), qPrintable(stdErr));
        // It ended before anything was set up: no instance socket, no settings.
        QVERIFY(QDir(runtime.path()).isEmpty());
    }

    // Ctrl+Q, typed for real into the main window (which opens at launch on this display: it has
    // no tray), ends the program.
    void controlQInTheMainWindowEndsTheProgram()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display");
        QTemporaryDir runtime;
        QProcess program;
        startProgram(program, runtime);
        QVERIFY(program.waitForStarted());

        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = xdotool({"search", "--onlyvisible", "--name", "^Quorvel$"})).isEmpty(),
                                 60000);
        window = window.section(u'\n', 0, 0);
        xdotool({"windowfocus", "--sync", window});
        xdotool({"key", "ctrl+q"});
        const bool ended = program.waitForFinished(30000);
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        QVERIFY2(ended, "Ctrl+Q did not end the program");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // A settings file that cannot be read is set aside beside the new one, not written over, and
    // one line says which file and what was wrong; a stored value of the wrong type is said once.
    void unreadableSettingsAreKeptAndNamed_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<folder>": a folder in the file's place
        QTest::addColumn<QString>("reason");     // how the line about the file ends; empty: readable
        QTest::addColumn<QString>("valueLine");  // the line about a value, after the file's path
        const QByteArray readable("[General]\nQuorvel.permissionOnboardingCompleted=true\n");
        QTest::newRow("garbage before a readable line")
            << QByteArray("\x00\x9f\xfe\x01\x1b garbage\n", 14) + readable << "it holds bytes that are not text"
            << QString();
        QTest::newRow("a section that does not parse")
            << QByteArray("[Gen\n") + readable << "its lines could not be parsed" << QString();
        QTest::newRow("a folder in its place") << QByteArray("<folder>") << "a folder stands in its place" << QString();
        QTest::newRow("a FIFO in its place") << QByteArray("<fifo>") << "it is not a plain file" << QString();
        QTest::newRow("a quote left open")
            << QByteArray("[General]\nQuorvel.other=\"abc\n") + readable.mid(10)
            << "a quote opened on line 2 is not closed on that line" << QString();
        QTest::newRow("a flag that is no flag")
            << QByteArray("[General]\nQuorvel.permissionOnboardingCompleted=maybe\n") << QString()
            << "Quorvel.permissionOnboardingCompleted in %1 is not true or false — it counts as true.";
        QTest::newRow("a shortcut that is no shortcut")
            << QByteArray("[General]\nQuorvel.shortcut=ctrl+space\n") << QString()
            << "Quorvel.shortcut in %1 is not a shortcut — the default is used.";
    }
    void unreadableSettingsAreKeptAndNamed()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display");
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QFETCH(QString, valueLine);
        QTemporaryDir runtime;
        const QString folder = runtime.filePath("config/Quorvel");
        const QString path = folder + "/Quorvel.conf";
        QVERIFY(QDir().mkpath(folder));
        if (content == "<folder>") {
            QVERIFY(QDir().mkpath(path + "/inside"));
        } else if (content == "<fifo>") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QProcess program;
        program.setReadChannel(QProcess::StandardError);
        startProgram(program, runtime);
        QVERIFY(program.waitForStarted());
        const auto stop = qScopeGuard([&program] {
            program.terminate();
            if (!program.waitForFinished(10000)) {
                program.kill();
                program.waitForFinished();
            }
        });
        const QString expected =
            reason.isEmpty()
                ? "Quorvel [warning] The setting " + valueLine.arg(path)
                : "Quorvel [warning] The settings file " + path + " could not be read — kept as %1, Quorvel "
                                                                   "starts with the defaults: " + reason;
        QStringList lines;
        const auto readLines = [&] {
            while (program.canReadLine())
                lines << QString::fromUtf8(program.readLine()).trimmed();
            return lines;
        };
        const auto said = [&] {
            readLines();
            if (!reason.isEmpty()) {
                const QStringList kept =
                    QDir(folder).entryList({"Quorvel.conf.unreadable-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
                return kept.size() == 1 && lines.contains(expected.arg(kept.first()));
            }
            return lines.contains(expected);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(said(), qPrintable(lines.join('\n')), 60000);
        QCOMPARE(lines.filter("Quorvel [warning] The setting").size(), 1); // the file's line or the value's
        // Up and running on what it could read: the desktop's request to end ends it.
        QTRY_VERIFY_WITH_TIMEOUT(readLines().contains("Quorvel [success] Global keyboard shortcuts installed."), 60000);
        program.terminate();
        // A limit against a hang only: under the sanitizers the way out (every free through the slow
        // unwinder, then the leak check) can take tens of seconds on a busy machine.
        QVERIFY2(program.waitForFinished(90000), "SIGTERM did not end the program");
        if (reason.isEmpty()) {
            // A readable file stays where it is, with its lines.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains(content.mid(10)));
            return;
        }
        // What could not be read is kept as it was, beside the new file.
        const QString kept =
            QDir(folder).filePath(QDir(folder).entryList({"Quorvel.conf.unreadable-*"}, QDir::AllEntries | QDir::System).first());
        if (content == "<folder>") {
            QVERIFY(QFileInfo(kept + "/inside").isDir());
        } else if (content == "<fifo>") {
            QVERIFY(!QFileInfo(kept).isFile() && QFileInfo(kept).exists());
        } else {
            QFile file(kept);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
        }
        QVERIFY(!QFileInfo(path).isDir());
    }

    void startClearsLeftoverCaptures()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display");
        QTemporaryDir runtime;
        const QString leftover = runtime.filePath("quorvel-0F8FAD5B-D9CB-469F-A165-70867728950E.png");
        const QString warmup = runtime.filePath("quorvel-warmup-7C9E6679-7425-40DE-944B-E07FC1F90AE7.png");
        const QString other = runtime.filePath("notes.png");
        for (const QString &path : {leftover, warmup, other}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QProcess program;
        startProgram(program, runtime);
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(leftover) && !QFile::exists(warmup), 60000);
        QVERIFY(QFile::exists(other));
        QVERIFY(QFile::exists(runtime.filePath("quorvel.socket")));
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
