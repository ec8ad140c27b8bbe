// The X11 key monitors against a real X server with real (XTEST) key presses. Runs on a display of
// its own (see run-on-own-display.sh): RECORD sees every client of the server, and other tests'
// keys must not show up here.
#include "platform/X11KeyMonitor.h"

#include "common/TestMain.h"
#include "engine/Shortcut.h"

#include <QProcess>
#include <QRasterWindow>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {
constexpr quint64 shift = 0x20000, control = 0x40000, option = 0x80000, command = 0x100000,
                  otherModifier = 0x1000000;

KeyEvent flags(quint64 modifiers)
{
    return KeyEvent{KeyEvent::Type::flagsChanged, 0, modifiers};
}
KeyEvent down(quint16 keyCode, quint64 modifiers)
{
    return KeyEvent{KeyEvent::Type::keyDown, keyCode, modifiers};
}

void xdotool(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    QVERIFY2(process.waitForFinished(), "xdotool did not finish");
    QCOMPARE(process.exitCode(), 0);
}

// The recorded key codes of modifier keys depend on the key table; the rules only read their
// modifiers, so compare those.
QList<KeyEvent> withoutModifierKeyCodes(QList<KeyEvent> events)
{
    for (KeyEvent &event : events) {
        if (event.type == KeyEvent::Type::flagsChanged)
            event.keyCode = 0;
    }
    return events;
}

QString describe(const QList<KeyEvent> &events)
{
    QStringList parts;
    for (const KeyEvent &event : events) {
        parts << QStringLiteral("%1 %2 0x%3")
                     .arg(event.type == KeyEvent::Type::keyDown ? "down" : "flags")
                     .arg(event.keyCode)
                     .arg(event.modifierFlags, 0, 16);
    }
    return parts.join(QStringLiteral(", "));
}

class KeyWindow : public QRasterWindow
{
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};
} // namespace

class TestX11KeyMonitor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
    }

    void globalMonitorReportsEveryKeyInOrder()
    {
        X11KeyMonitorPlatform platform;
        QVERIFY(platform.isGlobalMonitoringAvailable());
        QList<KeyEvent> seen;
        const auto handle = platform.addGlobalMonitor([&](const KeyEvent &event) { seen.append(event); });
        QVERIFY(handle.has_value());

        // Ctrl is command and Super control, as Qt has them.
        xdotool({"keydown", "ctrl", "keydown", "alt", "keydown", "super"});
        xdotool({"keyup", "super", "keyup", "alt", "keyup", "ctrl"});
        xdotool({"key", "Return", "key", "KP_Enter", "key", "shift+Return"});
        QTRY_COMPARE(seen.size(), 11);
        const QList<KeyEvent> expected{flags(command),
                                       flags(command | option),
                                       flags(control | option | command),
                                       flags(command | option),
                                       flags(command),
                                       flags(0),
                                       down(36, 0),
                                       down(76, 0),
                                       flags(shift),
                                       down(36, shift),
                                       flags(0)};
        QVERIFY2(withoutModifierKeyCodes(seen) == expected, qPrintable(describe(seen)));
        platform.removeMonitor(*handle);
    }

    // Each modifier key pressed for real with a letter, in any program and in our own window: the
    // key it is reported as and the glyph it stands for follow Qt (Ctrl ⌘, Super ⌃, Alt ⌥). Only
    // the left keys: xdotool presses the left key of a modifier along with the right one.
    void modifierKeysFollowQt_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("ownWindow");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<QString>("symbol");
        for (const bool own : {false, true}) {
            const char *where = own ? "own window" : "any program";
            QTest::addRow("%s: Control_L", where) << "Control_L" << own << 55 << command << "⌘";
            QTest::addRow("%s: Super_L", where) << "Super_L" << own << 59 << control << "⌃";
            QTest::addRow("%s: Alt_L", where) << "Alt_L" << own << 58 << option << "⌥";
            QTest::addRow("%s: Shift_L", where) << "Shift_L" << own << 56 << shift << "⇧";
        }
    }
    void modifierKeysFollowQt()
    {
        QFETCH(QString, key);
        QFETCH(bool, ownWindow);
        QFETCH(int, keyCode);
        QFETCH(quint64, modifiers);
        QFETCH(QString, symbol);
        X11KeyMonitorPlatform platform;
        QList<KeyEvent> seen;
        std::optional<KeyMonitorPlatform::Handle> handle;
        KeyWindow window;
        if (ownWindow) {
            // What the recorder sees of the keys typed into our windows.
            window.resize(200, 200);
            window.show();
            window.requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            handle = platform.addInterceptingMonitor([&](const KeyEvent &event) {
                seen.append(event);
                return false;
            });
        } else {
            handle = platform.addGlobalMonitor([&](const KeyEvent &event) { seen.append(event); });
        }
        QVERIFY(handle.has_value());

        xdotool({"keydown", key, "key", "a", "keyup", key});
        QTRY_COMPARE(seen.size(), 3);
        const QList<KeyEvent> expected{KeyEvent{KeyEvent::Type::flagsChanged, quint16(keyCode), modifiers},
                                       down(0, modifiers),
                                       KeyEvent{KeyEvent::Type::flagsChanged, quint16(keyCode), 0}};
        QVERIFY2(seen == expected, qPrintable(describe(seen)));
        QCOMPARE(modifierSymbols(seen[1].modifierFlags), symbol);
        platform.removeMonitor(*handle);
    }

    // AltGr (ISO_Level3_Shift, Mod5 on the stock key table) is reported as held, so that Return
    // typed with it is not a plain Return.
    void altGrIsAModifier()
    {
        X11KeyMonitorPlatform platform;
        QList<KeyEvent> seen;
        const auto handle = platform.addGlobalMonitor([&](const KeyEvent &event) { seen.append(event); });
        QVERIFY(handle.has_value());
        xdotool({"keydown", "ISO_Level3_Shift", "key", "Return", "keyup", "ISO_Level3_Shift"});
        QTRY_COMPARE(seen.size(), 3);
        const QList<KeyEvent> expected{flags(otherModifier), down(36, otherModifier), flags(0)};
        QVERIFY2(withoutModifierKeyCodes(seen) == expected, qPrintable(describe(seen)));
        platform.removeMonitor(*handle);
    }

    void removedMonitorFallsSilent()
    {
        X11KeyMonitorPlatform platform;
        QList<KeyEvent> first, second;
        const auto firstHandle = platform.addGlobalMonitor([&](const KeyEvent &event) { first.append(event); });
        QVERIFY(firstHandle.has_value());
        platform.removeMonitor(*firstHandle);
        platform.removeMonitor(*firstHandle); // removing twice is harmless
        const auto secondHandle = platform.addGlobalMonitor([&](const KeyEvent &event) { second.append(event); });
        QVERIFY(secondHandle.has_value());
        xdotool({"key", "Escape"});
        QTRY_COMPARE(second.size(), 1);
        QCOMPARE(second.first(), down(53, 0));
        QVERIFY(first.isEmpty());
    }

    // A key typed into our own window reaches the window, and the monitors report it exactly once,
    // whether RECORD is running or only the local monitor is.
    void ownWindowKeysReachTheWindowAndAreReportedOnce_data()
    {
        QTest::addColumn<bool>("withGlobal");
        QTest::newRow("global and local monitor") << true;
        QTest::newRow("local monitor alone") << false;
    }
    void ownWindowKeysReachTheWindowAndAreReportedOnce()
    {
        QFETCH(bool, withGlobal);
        X11KeyMonitorPlatform platform;
        QList<KeyEvent> seen;
        std::optional<KeyMonitorPlatform::Handle> global;
        if (withGlobal) {
            global = platform.addGlobalMonitor([&](const KeyEvent &event) { seen.append(event); });
            QVERIFY(global.has_value());
        }
        const auto local = platform.addLocalMonitor([&](const KeyEvent &event) { seen.append(event); });

        KeyWindow window;
        window.resize(200, 200);
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        xdotool({"key", "Return", "key", "a"});
        QTRY_VERIFY(window.keys.contains(Qt::Key_A) && !seen.isEmpty() && seen.last().keyCode != 36);
        QCOMPARE(window.keys, (QList<int>{Qt::Key_Return, Qt::Key_A}));
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.first(), down(36, 0));

        platform.removeMonitor(local);
        if (global)
            platform.removeMonitor(*global);
    }

    // A server without RECORD: no global monitor, and the availability check says so.
    void withoutRecordThereIsNoGlobalMonitor()
    {
        QProcess server;
        QByteArray display;
        for (int number = 310; number < 400 && display.isEmpty(); ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
                continue;
            server.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(number), "-extension", "RECORD",
                                                  "-noreset", "-nolisten", "tcp"});
            QVERIFY(server.waitForStarted());
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            QTRY_VERIFY(QFile::exists(socket) || server.state() == QProcess::NotRunning);
            if (server.state() == QProcess::Running)
                display = ":" + QByteArray::number(number);
        }
        QVERIFY(!display.isEmpty());
        // Asked once a second by the permission screen: Xlib must not complain on standard error
        // at each look.
        QTemporaryFile errors;
        QVERIFY(errors.open());
        std::fflush(stderr);
        const int savedStderr = ::dup(STDERR_FILENO);
        ::dup2(errors.handle(), STDERR_FILENO);
        bool available = true;
        bool monitored = true;
        {
            X11KeyMonitorPlatform platform(display);
            available = platform.isGlobalMonitoringAvailable() || platform.isGlobalMonitoringAvailable();
            monitored = platform.addGlobalMonitor([](const KeyEvent &) {}).has_value();
        }
        std::fflush(stderr);
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
        QVERIFY(!available);
        QVERIFY(!monitored);
        errors.seek(0);
        const QByteArray said = errors.readAll();
        QVERIFY2(said.isEmpty(), said.constData());
        server.terminate();
        server.waitForFinished();
    }
};

QUORVEL_TEST_MAIN(TestX11KeyMonitor)
#include "tst_x11keymonitor.moc"
