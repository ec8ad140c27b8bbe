/*
 * Checks ShortcutStore against INI settings files in a temporary directory. Each test seeds raw
 * values through store(), builds a ShortcutStore over a QSettings of its own, then compares the
 * reveal and hide shortcuts it loaded, the lines a RecordingSystemLog caught, and what the file
 * holds afterwards. Loading is tried with well-formed, earlier-default, unreadable and refused
 * values. Saving is tried through the signals that setShortcut and setToggleShortcut emit and the
 * bytes they write. Stored values are JSON objects with keyCode and modifiers, the modifiers in
 * decimal (393216 is 0x60000), while expected Shortcut values give them in hex.
 */
#include "engine/ShortcutStore.h"

#include "common/RecordingSystemLog.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Lets Shortcut serve as a QTest data column and travel in a QVariant, as
// refusedStoredShortcutsGiveWay_data needs.
Q_DECLARE_METATYPE(Shortcut)

class TestShortcutStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the INI file for the current test or data row; init gives it a new name each time,
    // so no test sees values left by another.
    QString m_path;

    // Each call opens a new QSettings on the same file, so the store under test and the checks
    // meet only through the file on disk and never share one in-memory object; the caller owns the
    // result, and ShortcutStore is handed it.
    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    }
    // Syncs at once so that a ShortcutStore opened afterwards, on its own QSettings, reads the
    // value from the file.
    void store(const QString &key, const QVariant &value) const
    {
        auto s = settings();
        s->setValue(key, value);
        s->sync();
    }

private slots:
    // QtTest runs init before every test function and every data row; the static counter numbers
    // the files settings-1.ini, settings-2.ini and so on, inside the one directory that goes away
    // with m_dir.
    void init()
    {
        static int n = 0;
        m_path = m_dir.filePath(QStringLiteral("settings-%1.ini").arg(++n));
    }

    // With an empty file the defaults serve, and reading them must not write them: the file still
    // has no keys afterwards.
    void firstLaunchUsesDefaultsAndWritesNothing()
    {
        ShortcutStore store(settings());
        QCOMPARE(store.shortcut(), (Shortcut{0xFFFF, 0x1C0000}));
        QCOMPARE(store.toggleShortcut(), (Shortcut{27, 0x180000}));
        QCOMPARE(store.shortcutText(), QStringLiteral("⌃⌥⌘"));
        QVERIFY(settings()->allKeys().isEmpty());
    }

    // Each row stores one value under the reveal or hide key and gives the shortcut expected back.
    // Unreadable values (no modifiers, not JSON, a string instead of bytes, a number, keyCode
    // 65536, which does not fit 16 bits) give that key's default. Key 24 with 1572864 (0x180000)
    // is replaced only under the reveal key; the same bytes under the hide key, or key 24 with
    // 0x1C0000, are kept.
    void loading_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<qulonglong>("modifiers");
        // The settings key names under which the reveal and hide shortcuts are kept.
        const QString reveal = ShortcutStore::key;
        const QString hide = ShortcutStore::toggleKey;
        QTest::newRow("reveal stored")
            << reveal << QVariant(QByteArray(R"({"keyCode":49,"modifiers":393216})")) << 49 << 0x60000ull;
        QTest::newRow("earlier default replaced") << reveal << QVariant(QByteArray(R"({"keyCode":24,"modifiers":1572864})")) << 0xFFFF << 0x1C0000ull;
        QTest::newRow("key 24 with other modifiers kept") << reveal << QVariant(QByteArray(R"({"keyCode":24,"modifiers":1835008})")) << 24 << 0x1C0000ull;
        QTest::newRow("reveal lacking modifiers") << reveal << QVariant(QByteArray(R"({"keyCode":49})")) << 0xFFFF << 0x1C0000ull;
        QTest::newRow("reveal not JSON") << reveal << QVariant(QByteArray("garbage")) << 0xFFFF << 0x1C0000ull;
        QTest::newRow("reveal not data") << reveal << QVariant(QStringLiteral(R"({"keyCode":49,"modifiers":0})")) << 0xFFFF << 0x1C0000ull;
        QTest::newRow("reveal number") << reveal << QVariant(42) << 0xFFFF << 0x1C0000ull;
        QTest::newRow("hide stored") << hide << QVariant(QByteArray(R"({"keyCode":53,"modifiers":786432})"))
                                     << 53 << 0xC0000ull;
        QTest::newRow("hide with the earlier reveal default is kept") << hide << QVariant(QByteArray(R"({"keyCode":24,"modifiers":1572864})")) << 24 << 0x180000ull;
        QTest::newRow("hide undecodable") << hide << QVariant(QByteArray(R"({"keyCode":65536,"modifiers":0})")) << 27 << 0x180000ull;
    }
    void loading()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(int, keyCode);
        QFETCH(qulonglong, modifiers);
        // The value is on disk before the store is built over a fresh QSettings.
        store(key, stored);
        RecordingSystemLog log;
        ShortcutStore shortcuts(settings());
        // Reads back through the getter that belongs to the key this row stored under.
        const Shortcut loaded = key == ShortcutStore::key ? shortcuts.shortcut() : shortcuts.toggleShortcut();
        // The cast is needed because brace initialisation refuses the narrowing conversion from
        // int.
        QCOMPARE(loaded, (Shortcut{quint16(keyCode), modifiers}));
        // Loading never rewrites what is stored, and a value that cannot be read is passed over
        // in silence.
        QCOMPARE(settings()->value(key), stored);
        // Even the rows with unreadable values expect an empty log.
        QCOMPARE(log.lines, QStringList());
    }

    // A hand-edited shortcut that the recorder would refuse fires on ordinary typing: it is
    // ignored with one log line, and the default serves.
    void refusedStoredShortcutsGiveWay_data()
    {
        // Raw bytes for each key, where a null array means nothing is stored, then the shortcuts
        // expected back and the exact warning lines expected, in order.
        QTest::addColumn<QByteArray>("reveal");
        QTest::addColumn<QByteArray>("hide");
        QTest::addColumn<Shortcut>("loadedReveal");
        QTest::addColumn<Shortcut>("loadedHide");
        QTest::addColumn<QStringList>("logged");
        // Expected results for rows whose stored value is refused.
        const Shortcut dflt = ShortcutStore::defaultShortcut, dfltHide = ShortcutStore::defaultToggleShortcut;
        const QString ignoredReveal = QStringLiteral(
            "Quorvel [warning] Ignoring the stored reveal shortcut %1 and using the default, ⌃⌥⌘. %2");
        // The hide shortcut's key is named by the current layout ("-" on a US one).
        const QString hideText = ShortcutStore::defaultToggleShortcut.displayText();
        const QString ignoredHide = QStringLiteral(
            "Quorvel [warning] Ignoring the stored hide shortcut %1 and using the default, %2. %3");
        const QString two = QStringLiteral("Hold at least two modifier keys, such as ⌃⌥.");
        const QString include =
            QStringLiteral("Include ⌃ or ⌥ so it doesn't clash with other apps' shortcuts.");
        // A null QByteArray: the test then stores nothing under that key, and the absent key reads
        // back as null again at the end.
        const QByteArray none;
        const QByteArray noModifiers = R"({"keyCode":65535,"modifiers":0})";
        const QByteArray shiftAlone = R"({"keyCode":65535,"modifiers":131072})";
        const QByteArray bareReturn = R"({"keyCode":36,"modifiers":0})";
        const QByteArray ctrlA = R"({"keyCode":0,"modifiers":1048576})";
        const QByteArray superSpace = R"({"keyCode":49,"modifiers":262144})";
        const QByteArray superAltK = R"({"keyCode":40,"modifiers":786432})";
        const QByteArray hideDefault = R"({"keyCode":27,"modifiers":1572864})";
        const QByteArray revealDefault = R"({"keyCode":65535,"modifiers":1835008})";
        // What superAltK decodes to: keyCode 40, modifiers 786432, which is 0xC0000.
        const Shortcut kept{40, 0xC0000};

        QTest::newRow("reveal of no modifiers")
            << noModifiers << none << dflt << dfltHide
            << QStringList{ignoredReveal.arg(QString::fromUtf8(noModifiers), two)};
        QTest::newRow("reveal of Shift alone")
            << shiftAlone << none << dflt << dfltHide
            << QStringList{ignoredReveal.arg(QString::fromUtf8(shiftAlone), two)};
        QTest::newRow("reveal of a bare Return")
            << bareReturn << none << dflt << dfltHide
            << QStringList{ignoredReveal.arg(QString::fromUtf8(bareReturn), include)};
        QTest::newRow("reveal of Ctrl+A")
            << ctrlA << none << dflt << dfltHide
            << QStringList{ignoredReveal.arg(QString::fromUtf8(ctrlA), include)};
        QTest::newRow("reveal that switches the input source")
            << superSpace << none << dflt << dfltHide
            << QStringList{ignoredReveal.arg(
                   QString::fromUtf8(superSpace),
                   QStringLiteral("That switches the input source. Try another combination."))};
        // A reveal equal to the hide shortcut in use is refused, and the reason names the hide
        // shortcut by its display text.
        QTest::newRow("reveal equal to the default hide")
            << hideDefault << none << dflt << dfltHide
            << QStringList{
                   ignoredReveal.arg(QString::fromUtf8(hideDefault),
                                     QStringLiteral("That's already the hide shortcut (%1).").arg(hideText))};
        // The stored hide shortcut is accepted and kept, so an identical reveal is refused; the
        // message spells it as ⌃⌥ followed by keyName(40).
        QTest::newRow("reveal equal to the stored hide")
            << superAltK << superAltK << dflt << kept
            << QStringList{ignoredReveal.arg(
                   QString::fromUtf8(superAltK),
                   QStringLiteral("That's already the hide shortcut (⌃⌥%1).").arg(keyName(40)))};
        QTest::newRow("hide of no modifiers")
            << none << noModifiers << dflt << dfltHide
            << QStringList{ignoredHide.arg(QString::fromUtf8(noModifiers), hideText, two)};
        QTest::newRow("hide of a bare Return")
            << none << bareReturn << dflt << dfltHide
            << QStringList{ignoredHide.arg(QString::fromUtf8(bareReturn), hideText, include)};
        // Both refused: each says so once, and the reveal is checked against the hide in use.
        QTest::newRow("both refused")
            << hideDefault << bareReturn << dflt << dfltHide
            << QStringList{
                   ignoredHide.arg(QString::fromUtf8(bareReturn), hideText, include),
                   ignoredReveal.arg(QString::fromUtf8(hideDefault),
                                     QStringLiteral("That's already the hide shortcut (%1).").arg(hideText))};
        // A hide shortcut equal to the default reveal gives way when the default reveal is used,
        // and stays beside a reveal shortcut of the user's own.
        QTest::newRow("hide equal to the default reveal, no reveal stored")
            << none << revealDefault << dflt << dfltHide
            << QStringList{ignoredHide.arg(QString::fromUtf8(revealDefault), hideText,
                                           QStringLiteral("It is the reveal shortcut (⌃⌥⌘)."))};
        // Beside a reveal of the user's own, the hide shortcut is loaded as the reveal default
        // (dflt) and nothing is logged.
        QTest::newRow("hide equal to the default reveal, beside another reveal")
            << superAltK << revealDefault << kept << dflt << QStringList();
        // Neither clashes with the other, so both load and nothing is logged.
        QTest::newRow("Super+Alt+K and the default hide")
            << superAltK << hideDefault << kept << dfltHide << QStringList();
        // Two modifiers held with no key are accepted, although the reveal-of-Shift-alone row
        // above is refused.
        QTest::newRow("Super+Shift held alone")
            << QByteArray(R"({"keyCode":65535,"modifiers":393216})") << none << Shortcut{0xFFFF, 0x60000}
            << dfltHide << QStringList();
    }
    void refusedStoredShortcutsGiveWay()
    {
        QFETCH(QByteArray, reveal);
        QFETCH(QByteArray, hide);
        QFETCH(Shortcut, loadedReveal);
        QFETCH(Shortcut, loadedHide);
        QFETCH(QStringList, logged);
        // A null row stores nothing, so the key stays absent.
        if (!reveal.isNull())
            store(ShortcutStore::key, reveal);
        if (!hide.isNull())
            store(ShortcutStore::toggleKey, hide);
        RecordingSystemLog log;
        ShortcutStore shortcuts(settings());
        QCOMPARE(shortcuts.shortcut(), loadedReveal);
        QCOMPARE(shortcuts.toggleShortcut(), loadedHide);
        QCOMPARE(log.lines, logged);
        // What was stored stays until the next save.
        QCOMPARE(settings()->value(ShortcutStore::key).toByteArray(), reveal);
        QCOMPARE(settings()->value(ShortcutStore::toggleKey).toByteArray(), hide);
    }

    void assignmentSavesAndAnnounces()
    {
        ShortcutStore store(settings());
        QSignalSpy changed(&store, &ShortcutStore::shortcutChanged);
        QSignalSpy toggleChanged(&store, &ShortcutStore::toggleShortcutChanged);
        QSignalSpy saved(&store, &ShortcutStore::saved);

        // Written as 393216, the decimal form of 0x60000.
        store.setShortcut(Shortcut{49, 0x60000});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(settings()->value(ShortcutStore::key).toByteArray(),
                 QByteArray(R"({"keyCode":49,"modifiers":393216})"));

        // The same value again: written and saved() again, but no change announced.
        settings()->remove(ShortcutStore::key);
        // The key was removed from the file, so finding it again proves this call wrote it.
        store.setShortcut(Shortcut{49, 0x60000});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(saved.count(), 2);
        QCOMPARE(settings()->value(ShortcutStore::key).toByteArray(),
                 QByteArray(R"({"keyCode":49,"modifiers":393216})"));

        // The hide shortcut is still the default; setting it to that value writes the default's
        // bytes explicitly, with no toggle change announced.
        store.setToggleShortcut(store.toggleShortcut());
        QCOMPARE(toggleChanged.count(), 0);
        QCOMPARE(saved.count(), 3);
        QCOMPARE(settings()->value(ShortcutStore::toggleKey).toByteArray(), QByteArray(R"({"keyCode":27,"modifiers":1572864})"));
        // A hide save leaves the reveal's change count where it was.
        QCOMPARE(changed.count(), 1);

        // A new store reads back what was saved.
        ShortcutStore reloaded(settings());
        // Proves the JSON written above decodes back to the same shortcut.
        QCOMPARE(reloaded.shortcut(), (Shortcut{49, 0x60000}));
    }

    // A hand-edited hide shortcut equal to the default reveal stays beside a reveal of the user's
    // own; once the reveal is put back to that default, the hide shortcut gives way at once, as it
    // does when loaded, rather than at the next start.
    void hideGivesWayWhenTheRevealBecomesIt()
    {
        // The bytes of the reveal default, written here as the hide shortcut.
        const QByteArray revealDefault = R"({"keyCode":65535,"modifiers":1835008})";
        // A reveal of the user's own, keyCode 40 with 0xC0000, beside which that hide value is
        // allowed to stay.
        store(ShortcutStore::key, QByteArray(R"({"keyCode":40,"modifiers":786432})"));
        store(ShortcutStore::toggleKey, revealDefault);
        ShortcutStore shortcuts(settings());
        // Loaded as stored: the hide shortcut equals the reveal default.
        QCOMPARE(shortcuts.toggleShortcut(), ShortcutStore::defaultShortcut);
        QSignalSpy toggleChanged(&shortcuts, &ShortcutStore::toggleShortcutChanged);
        // The monitors reinstall on saved(): by then they must find the hide shortcut in use.
        QList<Shortcut> hideWhenSaved;
        // Records the hide shortcut in use at the moment saved() fires, so the test can show it
        // was replaced before that signal.
        connect(&shortcuts, &ShortcutStore::saved, this,
                [&] { hideWhenSaved << shortcuts.toggleShortcut(); });
        RecordingSystemLog log;

        // Moves the reveal onto the value the hide shortcut holds.
        shortcuts.setShortcut(ShortcutStore::defaultShortcut);
        QCOMPARE(shortcuts.shortcut(), ShortcutStore::defaultShortcut);
        QCOMPARE(shortcuts.toggleShortcut(), ShortcutStore::defaultToggleShortcut);
        // The hide shortcut's replacement is announced exactly once.
        QCOMPARE(toggleChanged.count(), 1);
        QCOMPARE(hideWhenSaved, QList<Shortcut>{ShortcutStore::defaultToggleShortcut});
        QCOMPARE(log.lines,
                 QStringList{QStringLiteral("Quorvel [warning] Ignoring the stored hide shortcut %1 and using the "
                                            "default, %2. It is the reveal shortcut (⌃⌥⌘).")
                                 .arg(QString::fromUtf8(revealDefault),
                                      ShortcutStore::defaultToggleShortcut.displayText())});
        // As on loading, the stored hide shortcut is left as it was; the next start agrees.
        QCOMPARE(settings()->value(ShortcutStore::toggleKey).toByteArray(), revealDefault);
        // A fresh load reaches the same pair from the file.
        ShortcutStore reloaded(settings());
        QCOMPARE(reloaded.shortcut(), ShortcutStore::defaultShortcut);
        QCOMPARE(reloaded.toggleShortcut(), ShortcutStore::defaultToggleShortcut);
    }

    // Saving writes JSON over an unreadable value, which loading left untouched.
    void savingOverwritesAnUndecodableValue()
    {
        store(ShortcutStore::key, QByteArray("not json"));
        ShortcutStore shortcuts(settings());
        // Building the store rewrote nothing.
        QCOMPARE(settings()->value(ShortcutStore::key).toByteArray(), QByteArray("not json"));
        // The default reveal goes back through setShortcut, which writes its JSON, the same bytes
        // as revealDefault above, in place of the text that could not be read.
        shortcuts.setShortcut(shortcuts.shortcut());
        QCOMPARE(settings()->value(ShortcutStore::key).toByteArray(), QByteArray(R"({"keyCode":65535,"modifiers":1835008})"));
    }
};

// Runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestShortcutStore)
#include "tst_shortcutstore.moc"
