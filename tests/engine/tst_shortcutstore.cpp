#include "engine/ShortcutStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestShortcutStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;

    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    }
    void store(const QString &key, const QVariant &value) const
    {
        auto s = settings();
        s->setValue(key, value);
        s->sync();
    }

private slots:
    void init()
    {
        static int n = 0;
        m_path = m_dir.filePath(QStringLiteral("settings-%1.ini").arg(++n));
    }

    void firstLaunchUsesDefaultsAndWritesNothing()
    {
        ShortcutStore store(settings());
        QCOMPARE(store.shortcut(), (Shortcut{0xFFFF, 0x1C0000}));
        QCOMPARE(store.toggleShortcut(), (Shortcut{27, 0x180000}));
        QCOMPARE(store.shortcutText(), QStringLiteral("⌃⌥⌘"));
        QVERIFY(settings()->allKeys().isEmpty());
    }

    void loading_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<qulonglong>("modifiers");
        const QString reveal = ShortcutStore::key;
        const QString hide = ShortcutStore::toggleKey;
        QTest::newRow("reveal stored") << reveal << QVariant(QByteArray(R"({"keyCode":49,"modifiers":262144})")) << 49 << 0x40000ull;
        QTest::newRow("earlier default replaced") << reveal << QVariant(QByteArray(R"({"keyCode":24,"modifiers":1572864})")) << 0xFFFF << 0x1C0000ull;
        QTest::newRow("key 24 with other modifiers kept") << reveal << QVariant(QByteArray(R"({"keyCode":24,"modifiers":1835008})")) << 24 << 0x1C0000ull;
        QTest::newRow("reveal lacking modifiers") << reveal << QVariant(QByteArray(R"({"keyCode":49})")) << 0xFFFF << 0x1C0000ull;
        QTest::newRow("reveal not JSON") << reveal << QVariant(QByteArray("garbage")) << 0xFFFF << 0x1C0000ull;
        QTest::newRow("reveal not data") << reveal << QVariant(QStringLiteral(R"({"keyCode":49,"modifiers":0})")) << 0xFFFF << 0x1C0000ull;
        QTest::newRow("reveal number") << reveal << QVariant(42) << 0xFFFF << 0x1C0000ull;
        QTest::newRow("hide stored") << hide << QVariant(QByteArray(R"({"keyCode":53,"modifiers":0})")) << 53 << 0ull;
        QTest::newRow("hide with the earlier reveal default is kept") << hide << QVariant(QByteArray(R"({"keyCode":24,"modifiers":1572864})")) << 24 << 0x180000ull;
        QTest::newRow("hide undecodable") << hide << QVariant(QByteArray(R"({"keyCode":65536,"modifiers":0})")) << 27 << 0x180000ull;
    }
    void loading()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(int, keyCode);
        QFETCH(qulonglong, modifiers);
        store(key, stored);
        ShortcutStore shortcuts(settings());
        const Shortcut loaded = key == ShortcutStore::key ? shortcuts.shortcut() : shortcuts.toggleShortcut();
        QCOMPARE(loaded, (Shortcut{quint16(keyCode), modifiers}));
        // Loading never rewrites what is stored.
        QCOMPARE(settings()->value(key), stored);
    }

    void assignmentSavesAndAnnounces()
    {
        ShortcutStore store(settings());
        QSignalSpy changed(&store, &ShortcutStore::shortcutChanged);
        QSignalSpy toggleChanged(&store, &ShortcutStore::toggleShortcutChanged);
        QSignalSpy saved(&store, &ShortcutStore::saved);

        store.setShortcut(Shortcut{49, 0x40000});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(settings()->value(ShortcutStore::key).toByteArray(), QByteArray(R"({"keyCode":49,"modifiers":262144})"));

        // The same value again: written and saved() again, but no change announced.
        settings()->remove(ShortcutStore::key);
        store.setShortcut(Shortcut{49, 0x40000});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(saved.count(), 2);
        QCOMPARE(settings()->value(ShortcutStore::key).toByteArray(), QByteArray(R"({"keyCode":49,"modifiers":262144})"));

        store.setToggleShortcut(store.toggleShortcut());
        QCOMPARE(toggleChanged.count(), 0);
        QCOMPARE(saved.count(), 3);
        QCOMPARE(settings()->value(ShortcutStore::toggleKey).toByteArray(), QByteArray(R"({"keyCode":27,"modifiers":1572864})"));
        QCOMPARE(changed.count(), 1);

        // A new store reads back what was saved.
        ShortcutStore reloaded(settings());
        QCOMPARE(reloaded.shortcut(), (Shortcut{49, 0x40000}));
    }

    void savingOverwritesAnUndecodableValue()
    {
        store(ShortcutStore::key, QByteArray("not json"));
        ShortcutStore shortcuts(settings());
        QCOMPARE(settings()->value(ShortcutStore::key).toByteArray(), QByteArray("not json"));
        shortcuts.setShortcut(shortcuts.shortcut());
        QCOMPARE(settings()->value(ShortcutStore::key).toByteArray(), QByteArray(R"({"keyCode":65535,"modifiers":1835008})"));
    }
};

QTEST_GUILESS_MAIN(TestShortcutStore)
#include "tst_shortcutstore.moc"
