#pragma once

#include <QDir>
#include <QQuickWindow>
#include <QString>
#include <QtTest>

// With QUORVEL_RENDER_DIR set, saves what `window` shows there as the PNG file `fileName`, so
// that the screens a test goes through can be looked at; otherwise does nothing.
inline void saveRenderedWindow(QQuickWindow &window, const QString &fileName)
{
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    if (folder.isEmpty())
        return;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.grabWindow().save(QDir(folder).filePath(fileName)));
}
