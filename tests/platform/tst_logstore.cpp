/*
 * Tests the shared log store: level names convert to and from their raw text, each logged entry is
 * kept and also sent as one "Quorvel [level] message" line to the system log that a
 * RecordingSystemLog records, only the newest 500 entries are kept, and every entry gets its own
 * id. All tests use the one LogStore::shared() instance, so entries pile up across tests and each
 * check looks only at the newest entries.
 */
#include "platform/LogStore.h"

#include "common/RecordingSystemLog.h"

#include <QSignalSpy>
#include <QtTest>

class TestLogStore : public QObject
{
    Q_OBJECT
private slots:
    // Only the four lowercase names parse; a capital letter, surrounding whitespace, an empty
    // string or an unknown name gives an empty optional.
    void levelRawValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("info") << "info" << true;
        QTest::newRow("success") << "success" << true;
        QTest::newRow("warning") << "warning" << true;
        QTest::newRow("error") << "error" << true;
        QTest::newRow("capitalised") << "Error" << false;
        QTest::newRow("padded") << " info" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("debug") << "debug" << false;
    }
    void levelRawValues()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // For a valid name, converting the level back with rawValue must give the very same text.
        const auto level = logLevelFromRawValue(text);
        QCOMPARE(level.has_value(), valid);
        if (valid)
            QCOMPARE(rawValue(*level), text);
    }

    void systemLogLine_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        // Each row's line is the exact text the sink must record: the program name, the level in
        // brackets, then the message.
        QTest::newRow("success") << int(LogLevel::success) << "Global keyboard shortcuts installed."
                                 << "Quorvel [success] Global keyboard shortcuts installed.";
        QTest::newRow("info") << int(LogLevel::info) << "a" << "Quorvel [info] a";
        QTest::newRow("warning") << int(LogLevel::warning) << "a" << "Quorvel [warning] a";
        QTest::newRow("error") << int(LogLevel::error) << "a" << "Quorvel [error] a";
        QTest::newRow("empty message keeps the blank") << int(LogLevel::info) << "" << "Quorvel [info] ";
        // Messages go out as given, with no printf-style handling of the % sequences.
        QTest::newRow("percent signs stay literal")
            << int(LogLevel::error) << "100% done %s %d %@ %n" << "Quorvel [error] 100% done %s %d %@ %n";
    }
    void systemLogLine()
    {
        QFETCH(int, level);
        QFETCH(QString, message);
        QFETCH(QString, line);
        // The sink is made per row, so its lines hold only what this row logged.
        RecordingSystemLog sink;
        LogStore::shared().log(LogLevel(level), message);
        QCOMPARE(sink.lines, QStringList{line});
        QCOMPARE(LogStore::shared().entries().last().message, message);
        QCOMPARE(int(LogStore::shared().entries().last().level), level);
    }

    void keepsTheNewest500()
    {
        RecordingSystemLog sink;
        LogStore &store = LogStore::shared();
        for (int i = 0; i < 500; ++i)
            store.log(LogLevel::info, QStringLiteral("entry %1").arg(i));
        QCOMPARE(store.entries().size(), 500);
        // The 500 new entries have pushed out those of earlier tests, so "entry 0" comes first.
        QCOMPARE(store.entries().first().message, QStringLiteral("entry 0"));

        QSignalSpy changes(&store, &LogStore::entriesChanged);
        // The 501st entry drops the oldest: 501 − 1 = 500 remain, now starting at "entry 1".
        store.log(LogLevel::warning, QStringLiteral("entry 500"));
        QCOMPARE(store.entries().size(), 500);
        QCOMPARE(store.entries().first().message, QStringLiteral("entry 1"));
        QCOMPARE(store.entries().last().message, QStringLiteral("entry 500"));
        QCOMPARE(changes.count(), 2); // the append, then the trim
        // The system log gets every line, including the one for the entry later trimmed from the
        // store.
        QCOMPARE(sink.lines.size(), 501);
        QCOMPARE(sink.lines.last(), QStringLiteral("Quorvel [warning] entry 500"));
    }

    void sameInstantSameTextDifferentIds()
    {
        RecordingSystemLog sink;
        LogStore &store = LogStore::shared();
        store.log(LogLevel::info, QStringLiteral("twice"));
        store.log(LogLevel::info, QStringLiteral("twice"));
        const auto &entries = store.entries();
        // Two entries with the same text and level, logged back to back, still get different ids.
        QVERIFY(entries.at(entries.size() - 1).id != entries.at(entries.size() - 2).id);
        QVERIFY(!entries.last().id.isNull());
    }
};

QTEST_GUILESS_MAIN(TestLogStore)
#include "tst_logstore.moc"
