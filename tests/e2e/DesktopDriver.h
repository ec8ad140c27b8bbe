#pragma once

// Small helpers for driving the real program on its X display: tools run to their end, xdotool
// commands that must succeed, and a window's geometry as xdotool reports it.
#include <QHash>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace DesktopDriver {

inline QString run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline void xdotool(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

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

// The visible top-level windows of the program under test titled "Quorvel", as X window ids.
inline QStringList visibleQuorvelWindows(qint64 pid)
{
    const QString found = run(QStringLiteral("xdotool"), {"search", "--all", "--onlyvisible", "--pid",
                                                          QString::number(pid), "--name", "^Quorvel$"});
    return found.isEmpty() ? QStringList{} : found.split(QLatin1Char('\n'));
}

} // namespace DesktopDriver
