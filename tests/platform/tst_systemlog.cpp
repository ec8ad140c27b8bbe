// The real sink: each line reaches standard error once, unchanged, whatever it contains.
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
        std::fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        dup2(file.handle(), STDERR_FILENO);
        write();
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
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
    }
    void writesOneLinePerEntry()
    {
        QFETCH(QString, line);
        QFETCH(QByteArray, written);
        QCOMPARE(captureStderr([&] { SystemLog::instance().write(line); }), written);
    }
};

QTEST_GUILESS_MAIN(TestSystemLog)
#include "tst_systemlog.moc"
