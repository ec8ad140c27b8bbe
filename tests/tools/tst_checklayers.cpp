// tools/check-layers.sh on small source trees: it passes includes that go down the layers
// (platform → account → engine → onboarding, settings → app) and fails, naming the file and line,
// on one that goes up or sideways, or on the desktop's libraries included outside platform/.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestCheckLayers : public QObject
{
    Q_OBJECT
private slots:
    // `holds` means the script is expected to exit with 0.
    void checksTheDirectionOfIncludes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("include");
        QTest::addColumn<bool>("holds");
        // Includes within one layer or going down the layers pass, as do library headers such as
        // Qt's.
        QTest::newRow("its own room") << "platform/A.cpp" << "#include \"platform/B.h\"" << true;
        QTest::newRow("account on platform") << "account/A.cpp" << "#include \"platform/B.h\"" << true;
        QTest::newRow("engine on account") << "engine/A.h" << "#include \"account/B.h\"" << true;
        QTest::newRow("app on settings") << "app/A.cpp" << "#include \"settings/B.h\"" << true;
        QTest::newRow("Qt") << "account/A.cpp" << "#include <QString>" << true;
        QTest::newRow("X11 in platform") << "platform/A.cpp" << "#include <X11/Xlib.h>" << true;
        QTest::newRow("platform on engine") << "platform/A.cpp" << "#include \"engine/B.h\"" << false;
        QTest::newRow("account on engine") << "account/A.cpp" << "#include \"engine/LogStore.h\"" << false;
        // Spaces between # and include still count as an include.
        QTest::newRow("engine on app") << "engine/A.h" << "#  include \"app/B.h\"" << false;
        QTest::newRow("settings on onboarding") << "settings/A.cpp" << "#include \"onboarding/B.h\"" << false;
        // A file in a folder that belongs to no layer fails on the file itself, not on a line.
        QTest::newRow("a room of no layer") << "extra/A.cpp" << "#include \"platform/B.h\"" << false;
        QTest::newRow("X11 in engine") << "engine/A.cpp" << "#include <X11/Xlib.h>" << false;
        QTest::newRow("Tesseract in account") << "account/A.cpp" << "#include <tesseract/baseapi.h>" << false;
        QTest::newRow("libsecret in app") << "app/A.cpp" << "#include <libsecret/secret.h>" << false;
    }
    void checksTheDirectionOfIncludes()
    {
        QFETCH(QString, file);
        QFETCH(QString, include);
        QFETCH(bool, holds);
        // The temporary folder is the root of the tree handed to the script, and it is deleted
        // when the test ends.
        QTemporaryDir src;
        const QString path = src.filePath(file);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile source(path);
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("#pragma once\n\n" + include.toUtf8() + "\n\nint f();\n");
        source.close();

        QProcess check;
        // The channels are merged, so the script's error text lands in the output checked below.
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(QStringLiteral(QUORVEL_SOURCE_DIR "/tools/check-layers.sh"), {src.path()});
        QVERIFY(check.waitForFinished(60000));
        const QString output = QString::fromUtf8(check.readAll());
        QCOMPARE(check.exitStatus(), QProcess::NormalExit);
        // Exit code 0 must coincide with `holds`; on a mismatch, the output is printed.
        QVERIFY2((check.exitCode() == 0) == holds, qPrintable(output));
        if (!holds)
            QVERIFY2(output.contains(file + (file.startsWith("extra/") ? ":" : ":3:")), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestCheckLayers)
#include "tst_checklayers.moc"
