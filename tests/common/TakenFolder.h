#pragma once

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Makes `path` a folder that we may not use as our own private one: made first by another user
// (as root, it is handed to one), or, where we cannot hand it over, open to everyone.
inline void takeFolder(const QString &path)
{
    QVERIFY(QDir().mkpath(path));
    const QByteArray native = QFile::encodeName(path);
    if (::getuid() == 0)
        QCOMPARE(::chown(native.constData(), 4242, 4242), 0);
    else
        QCOMPARE(::chmod(native.constData(), 0777), 0);
}

// Why takeFolder()'s folder is refused, as the refusal says it.
inline QString takenFolderReason()
{
    return ::getuid() == 0 ? QStringLiteral("it belongs to another user (uid 4242)")
                           : QStringLiteral("others can open it (mode 777)");
}
