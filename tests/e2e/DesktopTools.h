#pragma once

#include <QProcess>
#include <QStringList>
#include <QtTest>

// Running the desktop's small tools (xdotool, xprop, xwininfo…) from the end-to-end tests.

// What a tool prints, trimmed; empty when it does not finish within 10 s.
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
