#pragma once

#include <QHash>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QtTest>

// The desktop's command-line tools, for tests that drive real windows on their own X display.

// Runs a program to its end (10 s at most) and answers its trimmed standard output.
inline QString run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Runs xdotool and fails the test when it does not succeed.
inline void xdotool(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

// Where the X server has the window (an X window id) now.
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
