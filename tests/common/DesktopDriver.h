#pragma once

#include "platform/TextRecognizer.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <initializer_list>

// Driving a real program on an X display from a test: running the desktop's command-line tools,
// typing and pointing with xdotool, and reading text back from the screen.
namespace DesktopDriver {

// The standard output of a program, trimmed; waits up to 10 s for it to end.
inline QString run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// One xdotool command, which must succeed.
inline void xdotool(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

// Starts openbox on the test's display and waits until it manages the screen.
inline void startWindowManager(QProcess &windowManager)
{
    windowManager.start(QStringLiteral("openbox"), {"--sm-disable"});
    QVERIFY(windowManager.waitForStarted());
    QTRY_VERIFY(!run(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("not found"));
}

// Starts a system tray (trayer, at the top right) and waits until its window is there.
inline void startTray(QProcess &tray)
{
    tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                                          "32", "--SetDockType", "true", "--expand", "false"});
    QVERIFY(tray.waitForStarted());
    QTRY_VERIFY(!run(QStringLiteral("xdotool"), {"search", "--class", "trayer"}).isEmpty());
}

// Starts `executable` with `environment` and the private runtime folder `runtimeFolder` (made if
// need be): another test's instance, running beside this one, then neither answers for it nor gives
// way to it. Its standard error is the channel read.
inline void startProgram(QProcess &program, const QString &executable, QProcessEnvironment environment,
                         const QString &runtimeFolder)
{
    QVERIFY(QDir().mkpath(runtimeFolder));
    QVERIFY(QFile::setPermissions(runtimeFolder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.setReadChannel(QProcess::StandardError);
    program.start(executable, {});
    QVERIFY(program.waitForStarted());
}

// Ends each process still running, in the order given: asked first, killed after 5 s.
inline void stopProcesses(std::initializer_list<QProcess *> processes)
{
    for (QProcess *process : processes) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
        }
    }
}

// Whether a line is one of Qt's warnings that an object was used from a thread it does not belong
// to (a timer stopped, a child made, a notifier touched from another thread): a fault of the
// program, whatever the test is about.
inline bool isThreadWarning(const QString &line)
{
    static const QRegularExpression warning(
        QStringLiteral("another thread|different thread|Timers? "
                       "cannot|QObject::(startTimer|killTimer)|QThread: |QSocketNotifier: "));
    return warning.match(line).hasMatch();
}

// Adds the lines `program` has finished writing to `log`, trimmed; whether `line` is among the
// lines read so far. A warning about threads or timers among them fails the test.
inline bool logged(QProcess &program, QStringList &log, const QString &line)
{
    while (program.canReadLine()) {
        log << QString::fromUtf8(program.readLine()).trimmed();
        if (isThreadWarning(log.last()))
            QTest::qFail(qPrintable(QStringLiteral("the program warned: ") + log.last()), __FILE__, __LINE__);
    }
    return log.contains(line);
}

// The visible top-level windows of the program `pid` titled "Quorvel", as X window ids.
inline QStringList visibleQuorvelWindows(qint64 pid)
{
    const QString found = run(QStringLiteral("xdotool"), {"search", "--all", "--onlyvisible", "--pid",
                                                          QString::number(pid), "--name", "^Quorvel$"});
    return found.isEmpty() ? QStringList{} : found.split(QLatin1Char('\n'));
}

// An X window's position and size on the screen.
inline QRect windowGeometry(const QString &window)
{
    const QString shell = run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", window});
    QHash<QString, int> values;
    for (const QString &line : shell.split(QLatin1Char('\n'))) {
        const auto parts = line.split(QLatin1Char('='));
        if (parts.size() == 2)
            values.insert(parts[0], parts[1].toInt());
    }
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

// Ends the program as its user does, with the tray menu's "Quit" (Ctrl+Q while the menu is open),
// and reads what it writes on its way out into `log` like the rest.
inline void quitFromTrayMenu(QProcess &program, QStringList &log)
{
    if (program.state() != QProcess::Running)
        return; // never started: the test was skipped or failed before
    const auto windows = [&program] {
        return run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid",
                                               QString::number(program.processId()), "--class", "quorvel"})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const QStringList icons = windows();
    QCOMPARE(icons.size(), 1); // the tray icon, with every window of the program closed
    const QRect icon = windowGeometry(icons.first());
    xdotool(
        {"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y()), "click", "1"});
    QTRY_COMPARE(windows().size(), 2); // the icon and its menu
    xdotool({"key", "ctrl+q"});
    QVERIFY(program.waitForFinished(30000));
    logged(program, log, QString());
    const QString rest = QString::fromUtf8(program.readAll()).trimmed();
    if (!rest.isEmpty())
        log << rest;
    QVERIFY2(!isThreadWarning(rest), qPrintable(rest));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
}

// A window's inside on the screen, as xwininfo reports it: under a window manager's frame,
// xdotool's position of a managed window is off by the frame.
inline QRect clientArea(const QString &window)
{
    const QString info = run(QStringLiteral("xwininfo"), {"-id", window});
    QHash<QString, int> values;
    for (QString line : info.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            values.insert(line.left(colon), line.mid(colon + 1).trimmed().toInt());
    }
    return QRect(values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
                 values["Height"]);
}

// The lines of light text on a dark image.
inline QString readText(QImage image)
{
    // The recogniser reads dark on light best, and small type near an edge poorly: invert,
    // enlarge, and add a margin.
    image = image.convertToFormat(QImage::Format_RGB32);
    image.invertPixels();
    QImage page(image.size() * 3 + QSize(120, 120), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter(&page).drawImage(
        QPoint(60, 60), image.scaled(image.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QStringList lines;
    for (const RecognizedLine &line : TextRecognizer::instance().recognizeLines(page).lines)
        lines << line.text;
    return lines.join(QLatin1Char('\n'));
}

} // namespace DesktopDriver
