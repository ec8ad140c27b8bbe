// Key names must follow the layout the X server uses right now, not the one it had at start-up.
#include "engine/Shortcut.h"
#include "platform/KeyCodes.h"
#include "platform/KeyboardLayout.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

// The layout is read from a private Xvfb server, so switching that server's layout affects only
// this test.
class TestX11KeyboardLayout : public QObject
{
    Q_OBJECT

    QProcess m_xvfb;
    QString m_display;

    // Waits up to 10 seconds. It returns true only if the program exits normally with exit code 0;
    // a timeout, a crash or a nonzero exit code all give false.
    bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty())
            QSKIP("Xvfb and setxkbmap are needed");
        // A display of our own, so that switching its layout cannot disturb other tests.
        for (int n = 200; n < 260 && m_display.isEmpty(); ++n) {
            // A display number counts as free when the server lock file for it is missing; the
            // first free number from 200 to 259 is used.
            if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                m_display = QStringLiteral(":%1").arg(n);
        }
        // Fails when all 60 numbers are taken.
        QVERIFY(!m_display.isEmpty());
        // -noreset stops the server from resetting when its last client disconnects, and -nolisten
        // tcp leaves only the local socket open.
        m_xvfb.start(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp")});
        QVERIFY(m_xvfb.waitForStarted());
        // waitForStarted only shows that the process launched. A successful xdpyinfo shows that
        // the server accepts connections, and it is retried for up to 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), m_display}), 10000);
    }
    void cleanupTestCase()
    {
        m_xvfb.terminate();
        m_xvfb.waitForFinished();
    }

    void followsTheServersCurrentLayout()
    {
        // Sets a known starting layout, whatever the server began with.
        QVERIFY(run(QStringLiteral("setxkbmap"), {QStringLiteral("-display"), m_display, QStringLiteral("us")}));
        auto layout = KeyboardLayout::fromX11Display(m_display);
        QVERIFY(layout);
        // The current layout is only borrowed from layout, so it is set back to nullptr at the
        // end, before layout is destroyed.
        KeyboardLayout::setCurrent(layout.get());
        QCOMPARE(keyName(0), QStringLiteral("A"));
        QCOMPARE(keyName(27), QStringLiteral("-"));

        // The same layout object, which is not read again, has to reflect the switch: key 0 turns
        // from A into Q.
        QVERIFY(run(QStringLiteral("setxkbmap"), {QStringLiteral("-display"), m_display, QStringLiteral("fr")}));
        QCOMPARE(keyName(0), QStringLiteral("Q"));
        QCOMPARE(keyName(27), QStringLiteral(")"));
        // Space keeps its name under both layouts.
        QCOMPARE(keyName(49), QStringLiteral("Space"));
        KeyboardLayout::setCurrent(nullptr);
    }

    void unreachableDisplayGivesNoLayout()
    {
        // With nothing to connect to, fromX11Display returns an empty result instead of a layout.
        QVERIFY(!KeyboardLayout::fromX11Display(QStringLiteral(":4999")));
    }
};

QTEST_GUILESS_MAIN(TestX11KeyboardLayout)
#include "tst_x11keyboardlayout.moc"
