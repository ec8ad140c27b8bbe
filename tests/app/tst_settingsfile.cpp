// The look at the preferences file at start: a file that QSettings would read wrong or not at all is
// set aside with one warning, before anything reads it; one that it reads right, every file that
// QSettings itself writes among them, stays where it is and reads as before.
#include "app/SettingsFile.h"
#include "common/RecordingSystemLog.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestSettingsFile : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;

    QString path() const { return m_config.filePath(QStringLiteral("Quorvel/Quorvel.conf")); }

    QStringList setAside() const
    {
        return QDir(m_config.filePath(QStringLiteral("Quorvel")))
            .entryList({QStringLiteral("Quorvel.conf.unreadable-*")}, QDir::AllEntries | QDir::System);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Before any QSettings: it takes its folders once per process.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
        QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
    }

    void init()
    {
        QDir(m_config.filePath(QStringLiteral("Quorvel"))).removeRecursively();
        QVERIFY(QDir().mkpath(m_config.filePath(QStringLiteral("Quorvel"))));
    }

    // The file looked at is the one the program's settings read and write.
    void itIsTheProgramsFile() { QCOMPARE(SettingsFile::fileName(), QSettings().fileName()); }

    // What QSettings writes reads back the same after the look, from the same file.
    void whatQSettingsWritesStays_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("plain text") << QVariant(QStringLiteral("hello"));
        QTest::newRow("commas") << QVariant(QStringLiteral("a, b, c"));
        QTest::newRow("quotes") << QVariant(QStringLiteral("say \"hi\" and \"bye"));
        QTest::newRow("a lone quote") << QVariant(QStringLiteral("\""));
        QTest::newRow("backslashes") << QVariant(QStringLiteral("C:\\path\\ to\\"));
        QTest::newRow("line ends") << QVariant(QStringLiteral("one\ntwo\r\nthree\""));
        QTest::newRow("semicolons and equals") << QVariant(QStringLiteral("a;b = \"c;d\""));
        QTest::newRow("spaces around") << QVariant(QStringLiteral("  padded \"  "));
        QTest::newRow("Unicode") << QVariant(QStringLiteral("합성량 — it’s ③ …"));
        QTest::newRow("a shortcut's JSON")
            << QVariant(QByteArray(R"({"keyCode":65535,"modifiers":1835008})"));
        QTest::newRow("bytes") << QVariant(QByteArray("\"\\\n;\x01\xff", 7));
        QTest::newRow("a list") << QVariant(QStringList{"a\"", "b,c", "\n"});
        QTest::newRow("a flag") << QVariant(true);
    }
    void whatQSettingsWritesStays()
    {
        QFETCH(QVariant, value);
        {
            QSettings settings(path(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("Quorvel.other"), value);
            settings.setValue(QStringLiteral("Quorvel.permissionOnboardingCompleted"), true);
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        RecordingSystemLog log;
        SettingsFile::checkAtStart();
        QCOMPARE(log.lines, QStringList());
        QCOMPARE(setAside(), QStringList());
        const QSettings settings(path(), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("Quorvel.other")), value);
        QCOMPARE(settings.value(QStringLiteral("Quorvel.permissionOnboardingCompleted")).toBool(), true);
    }

    // A file written by hand: set aside with the reason when QSettings would lose lines of it or
    // could not open it, kept when QSettings reads every line of it right.
    void handWrittenFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<fifo>": a FIFO in the file's place
        QTest::addColumn<QString>("reason");     // empty: kept
        const QByteArray flag("Quorvel.permissionOnboardingCompleted=true\n");
        QTest::newRow("a quote left open")
            << "[General]\nQuorvel.other=\"abc\n" + flag << "a quote opened on line 2 is not closed on that line";
        QTest::newRow("a quote left open, closed lines later")
            << "[General]\nQuorvel.other=\"abc\n" + flag + "Quorvel.more=\"x\"\n"
            << "a quote opened on line 2 is not closed on that line";
        QTest::newRow("a quote left open on the last line")
            << "[General]\n" + flag + "Quorvel.other=\"abc\n" << "a quote opened on line 3 is not closed on that line";
        QTest::newRow("a quote left open, Windows line ends")
            << QByteArray("[General]\r\n\r\nQuorvel.other=x\"y\r\n") + flag
            << "a quote opened on line 3 is not closed on that line";
        QTest::newRow("a FIFO") << QByteArray("<fifo>") << "it is not a plain file";
        QTest::newRow("quotes closed on their line")
            << "[General]\nQuorvel.other=\"a\", \"b\"\n" + flag << QString();
        QTest::newRow("an escaped quote") << "[General]\nQuorvel.other=say \\\"hi\n" + flag << QString();
        QTest::newRow("a quote in a comment") << "; don't \"quote me\n[General]\n" + flag << QString();
        QTest::newRow("a quote in a comment after a value")
            << "[General]\nQuorvel.other=1 ; \"two\n" + flag << QString();
        QTest::newRow("a line joined to the next by a backslash")
            << "[General]\nQuorvel.other=\"one \\\n two\"\n" + flag << QString();
    }
    void handWrittenFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        if (content == "<fifo>") {
            QCOMPARE(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
        } else {
            QFile file(path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        RecordingSystemLog log;
        SettingsFile::checkAtStart();
        if (reason.isEmpty()) {
            QCOMPARE(log.lines, QStringList());
            QCOMPARE(setAside(), QStringList());
            // Kept only where QSettings reads the line after it.
            QVERIFY(QSettings(path(), QSettings::IniFormat)
                        .value(QStringLiteral("Quorvel.permissionOnboardingCompleted"))
                        .toBool());
            return;
        }
        const QStringList kept = setAside();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(log.lines, QStringList{"Quorvel [warning] The settings file " + path() + " could not be read — kept as " +
                                        kept.first() + ", Quorvel starts with the defaults: " + reason});
        QVERIFY(!QFileInfo::exists(path()));
        if (content != "<fifo>") {
            QFile file(QFileInfo(path()).dir().filePath(kept.first()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
        }
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
