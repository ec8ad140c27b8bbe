#pragma once

// What a running process has used, read from /proc: CPU time and memory.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

// CPU seconds (user + system) from a stat file: a process's (/proc/PID/stat) or one of its
// threads' (/proc/PID/task/TID/stat). -1 when it cannot be read.
inline double cpuSecondsOf(const QString &statPath)
{
    QFile file(statPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The fields after the command's name, which is in brackets and may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

inline double cpuSecondsOf(qint64 pid)
{
    return cpuSecondsOf(QStringLiteral("/proc/%1/stat").arg(pid));
}

// A field of /proc/PID/status in megabytes ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline double statusMegabytes(qint64 pid, const QByteArray &field)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}
