// The capture tool against a real X server: a private Xvfb showing a known picture.
#include <QtTest>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <signal.h>

#include <memory>
#include <vector>

namespace {

// Every 8 × 8 block has its own colour, so a picture taken from the wrong place never matches; each
// X screen shows its own variant.
QImage pattern(QSize size, int variant = 0)
{
    // Captures are converted to Format_RGB32 before they are compared, the same format used here.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Colours change per 8 × 8 block: pixel (300, 20) lies in block (37, 2), so for
            // variant 0 red is 37 × 7 = 259 % 256 = 3, green 22 and blue 37 / 32 × 50 = 50;
            // variant 1 adds 101, giving red 104.
            const int bx = x / 8, by = y / 8;
            // Blue steps every 32 blocks (256 pixels) in each direction, so regions far apart
            // differ even where red and green repeat.
            line[x] =
                qRgb((bx * 7 + variant * 101) % 256, (by * 11) % 256, (bx / 32 * 50 + by / 32 * 30) % 256);
        }
    }
    return image;
}

// Whether the process `pid` has ended (gone, or a zombie nobody has reaped yet).
bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A missing /proc entry means the process is reaped or never existed, so it counts as ended.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // /proc stat reads "pid (name) state ...": the state letter sits two characters after the last
    // ')', which is searched from the end because the name itself may contain parentheses.
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// Outcome of one run of the capture tool.
struct Run
{
    // Stays -1 unless the tool exited normally.
    int exitCode = -1;
    QString stderrText;
};

} // namespace

class TestScreenCaptureTool : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_xvfb;
    // Held through unique_ptr because QProcess can be neither copied nor moved, so the vector
    // cannot hold it by value.
    std::vector<std::unique_ptr<QProcess>> m_pictures; // one per X screen
    // ":N" of the private server, found by startServer.
    QString m_display;

    // Every child process talks to the private server instead of the session's own.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        return env;
    }

    Run run(const QStringList &arguments, const QString &display = {})
    {
        QProcess tool;
        QProcessEnvironment env = environment();
        // A null display keeps the private server; only the "no X server" refusal passes one.
        if (!display.isNull())
            env.insert("DISPLAY", display);
        tool.setProcessEnvironment(env);
        tool.start(QUORVEL_SCREENCAPTURE, arguments);
        tool.waitForFinished(30000);
        // A crashed or killed tool reports -1, so it can never pass as exit code 0 or 1.
        return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
                QString::fromLocal8Bit(tool.readAllStandardError())};
    }

    bool command(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        // Succeeds only when the program started, finished within 30 s, exited normally and
        // returned 0.
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }

    // Starts a private Xvfb with one X screen of each size, each showing its pattern.
    bool startServer(const QList<QSize> &sizes)
    {
        // For sizes {1280×720, 640×480} this gives "-screen 0 1280x720x24 -screen 1 640x480x24".
        QStringList arguments;
        for (int i = 0; i < sizes.size(); ++i)
            arguments << "-screen" << QString::number(i)
                      << QString("%1x%2x24").arg(sizes[i].width()).arg(sizes[i].height());
        arguments << "-noreset"
                  << "-nolisten"
                  << "tcp";
        // The first number tried depends on the test's process id, spreading concurrent test runs
        // over the range: pid 12345 starts at 180 + 45 = 225 and goes on up to 399.
        for (int n = 180 + (QCoreApplication::applicationPid() % 50); n < 400; ++n) {
            // A lock file or socket for the number means another server holds it.
            if (QFile::exists(QString("/tmp/.X%1-lock").arg(n)) || QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            m_display = QString(":%1").arg(n);
            m_xvfb.start("Xvfb", QStringList{m_display} + arguments);
            if (!m_xvfb.waitForStarted())
                return false;
            QElapsedTimer waited;
            waited.start();
            // Polls xdpyinfo every 50 ms for up to 10 s, stopping early if Xvfb has already
            // exited.
            while (waited.elapsed() < 10000 && m_xvfb.state() == QProcess::Running) {
                if (command("xdpyinfo", {}))
                    break;
                QTest::qWait(50);
            }
            // Checked again because the loop may have ended on the time-out rather than on an
            // answer.
            if (m_xvfb.state() == QProcess::Running && command("xdpyinfo", {})) {
                for (int i = 0; i < sizes.size(); ++i) {
                    const QString picture = m_dir.filePath(QString("pattern-%1.png").arg(i));
                    pattern(sizes[i], i).save(picture);
                    QProcessEnvironment env = environment();
                    // ":N.i" sends the helper to X screen i, which then shows pattern variant i.
                    env.insert("DISPLAY", QString("%1.%2").arg(m_display).arg(i));
                    auto &shown = m_pictures.emplace_back(std::make_unique<QProcess>());
                    shown->setProcessEnvironment(env);
                    shown->start(QUORVEL_SHOW_PICTURE, {picture});
                    if (!shown->waitForStarted())
                        return false;
                }
                return true;
            }
            // This number failed: stop this server and try the next number.
            m_xvfb.kill();
            m_xvfb.waitForFinished();
        }
        // No number in the range gave a server that answered.
        return false;
    }
    bool startServer(QSize size) { return startServer(QList<QSize>{size}); }

    void stopServer()
    {
        std::vector<QProcess *> processes;
        for (auto &picture : m_pictures)
            processes.push_back(picture.get());
        // The server goes last, after the picture helpers that are its clients.
        processes.push_back(&m_xvfb);
        for (QProcess *p : processes) {
            if (p->state() != QProcess::NotRunning) {
                ::kill(pid_t(p->processId()), SIGCONT); // a test may have stopped it
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished();
                }
            }
        }
        // Drops the ended helpers, so the next startServer starts with an empty list.
        m_pictures.clear();
    }

    // Captures `display` until the picture is on screen (the helper paints shortly after start).
    QImage captureWhenShown(int display, const QImage &expected)
    {
        const QString path = m_dir.filePath(QString("display-%1.png").arg(display));
        QImage image;
        QElapsedTimer waited;
        waited.start();
        do {
            // Removing the old file keeps an earlier capture from being read as this one.
            QFile::remove(path);
            const Run result = run({"-x", "-D", QString::number(display), "-t", "png", path});
            // A failing tool ends the wait at once with a null image.
            if (result.exitCode != 0)
                return {};
            image = QImage(path).convertToFormat(QImage::Format_RGB32);
            if (image == expected)
                break;
            QTest::qWait(50);
        } while (waited.elapsed() < 15000);
        // On time-out the last capture is returned, so the caller's comparison fails.
        return image;
    }

private slots:
    // Without Xvfb the whole test case is skipped.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            QSKIP("Xvfb is not installed");
        QVERIFY(m_dir.isValid());
    }

    // Runs after each test, so every test starts its own server.
    void cleanup() { stopServer(); }

    void singleScreen()
    {
        const QSize size(1280, 720);
        QVERIFY(startServer(size));
        // Displays are numbered from 1, so display 1 is the only screen here.
        const QImage captured = captureWhenShown(1, pattern(size));
        QCOMPARE(captured.size(), size);
        QVERIFY(captured == pattern(size));
        // The capture file must be readable and writable by its owner alone.
        QVERIFY(QFileInfo(m_dir.filePath("display-1.png")).permissions() == (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser));

        // With one screen and one monitor, display 2 does not exist: the tool fails and writes
        // nothing.
        const Run second = run({"-x", "-D", "2", "-t", "png", m_dir.filePath("none.png")});
        QVERIFY(second.exitCode > 0);
        QVERIFY(!QFile::exists(m_dir.filePath("none.png")));
    }

    void twoMonitors_data()
    {
        // Without a primary monitor (Xvfb marks none) the server's order counts.
        QTest::addColumn<bool>("rightFirst");
        QTest::newRow("left declared first") << false;
        QTest::newRow("right declared first") << true;
    }

    void twoMonitors()
    {
        QFETCH(bool, rightFirst);
        const QSize size(2560, 720);
        QVERIFY(startServer(size));
        // xrandr geometry "1280/338x720/190+0+0" is 1280 pixels (338 mm) by 720 pixels (190 mm) at
        // (0, 0); the right monitor starts at x = 1280, so together they cover the 2560-wide
        // screen.
        const QStringList leftMonitor = {"--setmonitor", "LEFT", "1280/338x720/190+0+0", rightFirst ? "none" : "screen"};
        const QStringList rightMonitor = {"--setmonitor", "RIGHT", "1280/338x720/190+1280+0", rightFirst ? "screen" : "none"};
        // The monitor declared first must become display 1.
        QVERIFY(command("xrandr", rightFirst ? rightMonitor : leftMonitor));
        QVERIFY(command("xrandr", rightFirst ? leftMonitor : rightMonitor));

        const QImage whole = pattern(size);
        const QImage left = whole.copy(0, 0, 1280, 720), right = whole.copy(1280, 0, 1280, 720);
        const QImage first = captureWhenShown(1, rightFirst ? right : left);
        QVERIFY(first == (rightFirst ? right : left));
        const QImage second = captureWhenShown(2, rightFirst ? left : right);
        QVERIFY(second == (rightFirst ? left : right));

        const Run third = run({"-x", "-D", "3", "-t", "png", m_dir.filePath("third.png")});
        // Only two displays exist, so 3 is refused with exit code 1 and a message naming it.
        QCOMPARE(third.exitCode, 1);
        QVERIFY(third.stderrText.contains("no display 3"));
        QVERIFY(!QFile::exists(m_dir.filePath("third.png")));
    }

    // Two X screens (":N.0" and ":N.1") each have coordinates from (0, 0). With the pointer on the
    // second, the program asks for the display that the tool then captures: the second X screen,
    // whole, at its own size.
    void pointerOnTheSecondXScreen()
    {
        const QSize first(1280, 720), second(640, 480);
        QVERIFY(startServer(QList<QSize>{first, second}));
        // Waits until the first X screen is painted, which also shows that display 1 is X screen
        // 0.
        QVERIFY(captureWhenShown(1, pattern(first, 0)) == pattern(first, 0));
        // (320, 120) on the 640 × 480 second screen is at fractions 320 / 640 = 0.5 and 120 / 480
        // = 0.25.
        QVERIFY(command("xdotool", {"mousemove", "--screen", "1", "320", "120"}));

        QProcess reader;
        reader.setProcessEnvironment(environment());
        reader.start(QUORVEL_POINTER_TARGET, {});
        QVERIFY(reader.waitForFinished(30000));
        // The output is "display x y", with the pointer's place as fractions of that display.
        const QStringList target = QString::fromUtf8(reader.readAllStandardOutput()).split(' ');
        QCOMPARE(target.size(), 3);
        QCOMPARE(target[0], QStringLiteral("2"));
        QCOMPARE(target[1].toDouble(), 0.5);
        QCOMPARE(target[2].toDouble(), 0.25);
        QVERIFY(captureWhenShown(2, pattern(second, 1)) == pattern(second, 1));

        // And the other way round, from a program started on the second X screen: it comes first.
        QVERIFY(command("xdotool", {"mousemove", "--screen", "0", "640", "360"}));
        QProcessEnvironment onSecond = environment();
        onSecond.insert("DISPLAY", m_display + ".1");
        reader.setProcessEnvironment(onSecond);
        reader.start(QUORVEL_POINTER_TARGET, {});
        QVERIFY(reader.waitForFinished(30000));
        // (640, 360) on the 1280 × 720 first screen gives 0.5 and 0.5; seen from ":N.1", its own
        // screen is display 1, so the first X screen becomes display 2.
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(),
                 QStringLiteral("2 0.500000 0.500000"));
        QFile::remove(m_dir.filePath("display-2.png"));
        QProcess tool;
        tool.setProcessEnvironment(onSecond);
        // Run directly under ":N.1", so display 2 here is X screen 0 and must show variant 0 of
        // the first pattern.
        tool.start(QUORVEL_SCREENCAPTURE, {"-x", "-D", "2", "-t", "png", m_dir.filePath("display-2.png")});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        QVERIFY(QImage(m_dir.filePath("display-2.png")).convertToFormat(QImage::Format_RGB32) ==
                pattern(first, 0));
    }

    // A program that is killed takes its capture tool with it: the tool, held up by an X server that
    // does not answer, is gone when the server answers again, and has written nothing.
    void endsWithTheProgramThatStartedIt()
    {
        QVERIFY(startServer(QSize(640, 480)));
        QTemporaryDir folder;
        const QString out = folder.filePath("out.png");
        // With the server stopped, the tool blocks on its first request to it.
        QVERIFY(::kill(pid_t(m_xvfb.processId()), SIGSTOP) == 0);
        QProcess parent; // stands in for the program
        parent.setProcessEnvironment(environment());
        // sh starts the tool in the background, prints its pid from $! and waits for it; $0 and $1
        // take the tool's path and the output file.
        parent.start("sh",
                     {"-c", "\"$0\" -x -D 1 -t png \"$1\" & echo $!; wait", QUORVEL_SCREENCAPTURE, out});
        QVERIFY(parent.waitForReadyRead(10000));
        const qint64 tool = parent.readLine().trimmed().toLongLong();
        QVERIFY(tool > 0);
        QTest::qWait(300); // the tool waits for the server now
        QVERIFY(!hasEnded(tool));
        // QProcess::kill sends SIGKILL, so the shell gets no chance to end the tool itself.
        parent.kill();
        QVERIFY(parent.waitForFinished(10000));
        QVERIFY(::kill(pid_t(m_xvfb.processId()), SIGCONT) == 0);
        // After the server resumes, the tool must end within 10 s; a zombie counts as ended.
        QTRY_VERIFY_WITH_TIMEOUT(hasEnded(tool), 10000);
        QTest::qWait(500); // what a tool that went on would have written by now
        QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("display");
        // "OUT" stands for the output file; refusals() turns it, "missing/…" and "folder" into
        // paths in each row's temporary folder.
        const QString out = "OUT";
        QTest::newRow("no arguments") << QStringList() << QString();
        QTest::newRow("missing -x") << QStringList{"-D", "1", "-t", "png", out} << QString();
        QTest::newRow("extra argument") << QStringList{"-x", "-D", "1", "-t", "png", out, "more"} << QString();
        QTest::newRow("other format") << QStringList{"-x", "-D", "1", "-t", "jpg", out} << QString();
        QTest::newRow("display 0") << QStringList{"-x", "-D", "0", "-t", "png", out} << QString();
        QTest::newRow("display not a number") << QStringList{"-x", "-D", "one", "-t", "png", out} << QString();
        QTest::newRow("display with trailing text") << QStringList{"-x", "-D", "1x", "-t", "png", out} << QString();
        QTest::newRow("unknown display") << QStringList{"-x", "-D", "9", "-t", "png", out} << QString();
        // Display ":399" is expected to have no server.
        QTest::newRow("no X server") << QStringList{"-x", "-D", "1", "-t", "png", out} << QString(":399");
        QTest::newRow("folder missing") << QStringList{"-x", "-D", "1", "-t", "png", "missing/out.png"} << QString();
        QTest::newRow("target is a folder") << QStringList{"-x", "-D", "1", "-t", "png", "folder"} << QString();
    }

    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, display);
        QVERIFY(startServer(QSize(640, 480)));
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir("folder"));
        // Rewrites the placeholders so that no row writes outside its own temporary folder.
        for (QString &argument : arguments) {
            if (argument == "OUT" || argument.startsWith("missing/") || argument == "folder")
                argument = folder.filePath(argument == "OUT" ? "out.png" : argument);
        }
        const Run result = run(arguments, display);
        QCOMPARE(result.exitCode, 1);
        // Each refusal gives exactly one line, starting with the tool's name.
        QVERIFY2(result.stderrText.startsWith("quorvel-screencapture: ") && result.stderrText.count('\n') == 1,
                 qPrintable(result.stderrText));
        // Nothing written, not even a partial file.
        QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"folder"});
    }
};

// The tests need no GUI application, only an event loop for QProcess and the waits.
QTEST_GUILESS_MAIN(TestScreenCaptureTool)
#include "tst_screencapturetool.moc"
