// The real sink: each line reaches standard error once, as one line of text whatever it contains:
// control characters escaped, and cut with a marker when too long for the system log.
#include "platform/SystemLog.h"

#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <unistd.h>

class TestSystemLog : public QObject
{
    Q_OBJECT

    // Runs `write` with standard error sent to a file, and returns what was written there.
    static QByteArray captureStderr(const std::function<void()> &write)
    {
        QTemporaryFile file;
        if (!file.open())
            return "cannot open";
        // Flushing first keeps output buffered before the capture out of the file.
        std::fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        // STDERR_FILENO now refers to the temporary file; the original descriptor stays in saved.
        dup2(file.handle(), STDERR_FILENO);
        write();
        // Flushing again before restoring makes any buffered output land in the file and not on
        // the real standard error.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        // The descriptor shares its offset with the file, which sits at the end after the writes,
        // so it is rewound before reading.
        file.seek(0);
        return file.readAll();
    }

private slots:
    void writesOneLinePerEntry_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << "Quorvel [info] Ready." << QByteArray("Quorvel [info] Ready.\n");
        QTest::newRow("format directives stay literal")
            << "Quorvel [error] 100% %s %n %d %@" << QByteArray("Quorvel [error] 100% %s %n %d %@\n");
        QTest::newRow("embedded newline kept on one line")
            << "Quorvel [error] HTTP 500: a\nb\n" << QByteArray("Quorvel [error] HTTP 500: a b \n");
        QTest::newRow("non-ASCII in UTF-8") << "Quorvel [info] Capturing display 1…" << QByteArray("Quorvel [info] Capturing display 1\xE2\x80\xA6\n");
        QTest::newRow("terminal escape sequences are shown, not obeyed")
            << "Quorvel [error] HTTP 500: \x1B[2J\x1B]0;owned\x07\x1B[31mred"
            << QByteArray("Quorvel [error] HTTP 500: \\x1B[2J\\x1B]0;owned\\x07\\x1B[31mred\n");
        QTest::newRow("carriage return cannot overwrite the line")
            << "Quorvel [error] HTTP 500: a\rQuorvel [success] fake" << QByteArray("Quorvel [error] HTTP 500: a\\x0DQuorvel [success] fake\n");
        QTest::newRow("tab, delete and NUL") << QStringLiteral("Quorvel [info] a\tb\x7F") + QChar(0) + "c"
                                             << QByteArray("Quorvel [info] a\\x09b\\x7F\\x00c\n");
        QTest::newRow("C1 control introducer") << QStringLiteral("Quorvel [info] \u009B31m")
                                               << QByteArray("Quorvel [info] \\u{9B}31m\n");
        QTest::newRow("reordering and line-breaking characters")
            << QStringLiteral("Quorvel [info] a\u202Eb\u2028c\u2066d\u200Fe")
            << QByteArray("Quorvel [info] a\\u{202E}b\\u{2028}c\\u{2066}d\\u{200F}e\n");
        QTest::newRow("emoji and accents stay") << QStringLiteral("Quorvel [info] 👍🏽 e\u0301 한글")
                                                << QStringLiteral("Quorvel [info] 👍🏽 e\u0301 한글\n").toUtf8();
    }
    void writesOneLinePerEntry()
    {
        QFETCH(QString, line);
        QFETCH(QByteArray, written);
        QCOMPARE(captureStderr([&] { SystemLog::instance().write(line); }), written);
    }

    void aLongLineIsCutWithAMarker_data()
    {
        QTest::addColumn<QString>("filler");
        QTest::newRow("ASCII") << "x";
        QTest::newRow("three bytes a character") << "…";
        QTest::newRow("four bytes a character") << "👍";
        QTest::newRow("escapes") << "\x1B";
    }
    void aLongLineIsCutWithAMarker()
    {
        // A 2 MB reply body must not make a 2 MB line, which the system log would drop whole.
        QFETCH(QString, filler);
        // For the three-byte filler this is 2 Mi characters, 6 MiB in UTF-8. The emoji is two
        // UTF-16 units, so it is repeated 1 Mi times.
        const QString line = QStringLiteral("Quorvel [error] HTTP 500: ") + filler.repeated(2 * 1024 * 1024 / filler.size());
        const QByteArray written = captureStderr([&] { SystemLog::instance().write(line); });
        QVERIFY(written.endsWith(" more bytes]\n"));
        QCOMPARE(written.count('\n'), 1);
        const qsizetype marker = written.lastIndexOf(" \xE2\x80\xA6 [cut: ");
        QVERIFY(marker > 0);
        QVERIFY(marker <= SystemLog::maxLineBytes);
        // The cut must land within 8 bytes of the maximum, which is room for a character that does
        // not fit whole.
        QVERIFY(marker > SystemLog::maxLineBytes - 8);
        const QByteArray kept = written.left(marker);
        QVERIFY(kept.startsWith("Quorvel [error] HTTP 500: "));
        // Cut between characters: the kept part is whole UTF-8, and says how much is missing.
        QCOMPARE(QString::fromUtf8(kept).toUtf8(), kept);
        QVERIFY(!QString::fromUtf8(kept).contains(QChar::ReplacementCharacter));
        const qsizetype keptUnits = QString::fromUtf8(kept).size();
        // The tail " … [cut: N more bytes]\n" split on spaces gives "", "…", "[cut:", N and so on,
        // so item 3 is the count.
        const qsizetype missing = written.mid(marker).split(' ').value(3).toLongLong();
        QVERIFY(missing > 0);
        // An escaped ESC is 4 bytes from 1 character. The 26-byte prefix plus (keptUnits − 26) / 4
        // kept fillers gives the characters kept, and missing counts the input characters left
        // out.
        if (filler != "\x1B")
            QCOMPARE(missing, line.toUtf8().size() - kept.size());
        else
            QCOMPARE(missing, line.size() - (26 + (keptUnits - 26) / 4));
    }
};

QTEST_GUILESS_MAIN(TestSystemLog)
#include "tst_systemlog.moc"
