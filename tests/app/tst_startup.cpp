// The built program, run for real on a display of its own: without a display it says why in one
// line and ends; a malformed address to hand over is refused without being echoed; with a display,
// it clears the captures an earlier run left behind, and Ctrl+Q ends it.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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
