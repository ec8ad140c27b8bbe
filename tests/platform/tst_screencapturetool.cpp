// The capture tool against a real X server: a private Xvfb showing a known picture.
#include <QtTest>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Every 8 × 8 block has its own colour, so a picture taken from the wrong place never matches.
QImage pattern(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int bx = x / 8, by = y / 8;
            line[x] = qRgb((bx * 7) % 256, (by * 11) % 256, (bx / 32 * 50 + by / 32 * 30) % 256);
        }
    }
    return image;
}

struct Run
{
    int exitCode = -1;
    QString stderrText;
};

} // namespace

class TestScreenCaptureTool : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_xvfb;
    QProcess m_picture;
    QString m_display;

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
        if (!display.isNull())
            env.insert("DISPLAY", display);
        tool.setProcessEnvironment(env);
        tool.start(QUORVEL_SCREENCAPTURE, arguments);
        tool.waitForFinished(30000);
        return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
                QString::fromLocal8Bit(tool.readAllStandardError())};
    }

    bool command(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }

    // Starts a private Xvfb of the given size showing the pattern.
    bool startServer(QSize size)
    {
        for (int n = 180 + (QCoreApplication::applicationPid() % 50); n < 400; ++n) {
            if (QFile::exists(QString("/tmp/.X%1-lock").arg(n)) || QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            m_display = QString(":%1").arg(n);
            m_xvfb.start("Xvfb", {m_display, "-screen", "0", QString("%1x%2x24").arg(size.width()).arg(size.height()),
                                  "-noreset", "-nolisten", "tcp"});
            if (!m_xvfb.waitForStarted())
                return false;
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 10000 && m_xvfb.state() == QProcess::Running) {
                if (command("xdpyinfo", {}))
                    break;
                QTest::qWait(50);
            }
            if (m_xvfb.state() == QProcess::Running && command("xdpyinfo", {})) {
                const QString picture = m_dir.filePath("pattern.png");
                pattern(size).save(picture);
                m_picture.setProcessEnvironment(environment());
                m_picture.start(QUORVEL_SHOW_PICTURE, {picture});
                return m_picture.waitForStarted();
            }
            m_xvfb.kill();
            m_xvfb.waitForFinished();
        }
        return false;
    }

    void stopServer()
    {
        for (QProcess *p : {&m_picture, &m_xvfb}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished();
                }
            }
        }
    }

    // Captures `display` until the picture is on screen (the helper paints shortly after start).
    QImage captureWhenShown(int display, const QImage &expected)
    {
        const QString path = m_dir.filePath(QString("display-%1.png").arg(display));
        QImage image;
        QElapsedTimer waited;
        waited.start();
        do {
            QFile::remove(path);
            const Run result = run({"-x", "-D", QString::number(display), "-t", "png", path});
            if (result.exitCode != 0)
                return {};
            image = QImage(path).convertToFormat(QImage::Format_RGB32);
            if (image == expected)
                break;
            QTest::qWait(50);
        } while (waited.elapsed() < 15000);
        return image;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            QSKIP("Xvfb is not installed");
        QVERIFY(m_dir.isValid());
    }

    void cleanup() { stopServer(); }

    void singleScreen()
    {
        const QSize size(1280, 720);
        QVERIFY(startServer(size));
        const QImage captured = captureWhenShown(1, pattern(size));
        QCOMPARE(captured.size(), size);
        QVERIFY(captured == pattern(size));
        QVERIFY(QFileInfo(m_dir.filePath("display-1.png")).permissions() == (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser));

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
        const QStringList leftMonitor = {"--setmonitor", "LEFT", "1280/338x720/190+0+0", rightFirst ? "none" : "screen"};
        const QStringList rightMonitor = {"--setmonitor", "RIGHT", "1280/338x720/190+1280+0", rightFirst ? "screen" : "none"};
        QVERIFY(command("xrandr", rightFirst ? rightMonitor : leftMonitor));
        QVERIFY(command("xrandr", rightFirst ? leftMonitor : rightMonitor));

        const QImage whole = pattern(size);
        const QImage left = whole.copy(0, 0, 1280, 720), right = whole.copy(1280, 0, 1280, 720);
        const QImage first = captureWhenShown(1, rightFirst ? right : left);
        QVERIFY(first == (rightFirst ? right : left));
        const QImage second = captureWhenShown(2, rightFirst ? left : right);
        QVERIFY(second == (rightFirst ? left : right));

        const Run third = run({"-x", "-D", "3", "-t", "png", m_dir.filePath("third.png")});
        QCOMPARE(third.exitCode, 1);
        QVERIFY(third.stderrText.contains("no display 3"));
        QVERIFY(!QFile::exists(m_dir.filePath("third.png")));
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("display");
        const QString out = "OUT";
        QTest::newRow("no arguments") << QStringList() << QString();
        QTest::newRow("missing -x") << QStringList{"-D", "1", "-t", "png", out} << QString();
        QTest::newRow("extra argument") << QStringList{"-x", "-D", "1", "-t", "png", out, "more"} << QString();
        QTest::newRow("other format") << QStringList{"-x", "-D", "1", "-t", "jpg", out} << QString();
        QTest::newRow("display 0") << QStringList{"-x", "-D", "0", "-t", "png", out} << QString();
        QTest::newRow("display not a number") << QStringList{"-x", "-D", "one", "-t", "png", out} << QString();
        QTest::newRow("display with trailing text") << QStringList{"-x", "-D", "1x", "-t", "png", out} << QString();
        QTest::newRow("unknown display") << QStringList{"-x", "-D", "9", "-t", "png", out} << QString();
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
        for (QString &argument : arguments) {
            if (argument == "OUT" || argument.startsWith("missing/") || argument == "folder")
                argument = folder.filePath(argument == "OUT" ? "out.png" : argument);
        }
        const Run result = run(arguments, display);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.stderrText.startsWith("quorvel-screencapture: ") && result.stderrText.count('\n') == 1,
                 qPrintable(result.stderrText));
        // Nothing written, not even a partial file.
        QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"folder"});
    }
};

QTEST_GUILESS_MAIN(TestScreenCaptureTool)
#include "tst_screencapturetool.moc"
