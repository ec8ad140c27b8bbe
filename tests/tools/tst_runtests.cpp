// tools/run-tests.sh on a build folder that holds no tests (the one `setup.sh run` makes, also over
// one `setup.sh test` made, an empty one, none at all) fails and says how to build them, instead of
// passing an empty run; asked for tests that match none, it says so and fails. It fails before it
// starts anything (display, session bus, keyring).
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString script = QStringLiteral(QUORVEL_SOURCE_DIR "/tools/run-tests.sh");

struct Outcome
{
    int exitCode = -1;
    QString errors;
};

Outcome run(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}
} // namespace

class TestRunTests : public QObject
{
    Q_OBJECT
    QTemporaryDir m_scratch;

private slots:
    void aBuildWithoutTestsFails_data()
    {
        QTest::addColumn<QString>("folder"); // under the scratch folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("built as `setup.sh run` builds")
            << "run-build" << "was built without tests (QUORVEL_BUILD_TESTS=OFF, as ./tools/setup.sh run builds)";
        QTest::newRow("built with tests, then as `setup.sh run` builds")
            << "test-then-run-build" << "was built without tests (QUORVEL_BUILD_TESTS=OFF, as ./tools/setup.sh run builds)";
        QTest::newRow("an empty folder") << "empty" << "has no tests";
        QTest::newRow("no folder") << "missing" << "there is no build folder";
    }
    void aBuildWithoutTestsFails()
    {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        const QString path = m_scratch.filePath(folder);
        if (folder.endsWith(QLatin1String("run-build"))) {
            // Configured as `setup.sh run` configures it (after `setup.sh test`, whose list of tests
            // stays behind); building adds no test, so it is not built.
            QStringList settings{"-DQUORVEL_BUILD_TESTS=OFF"};
            if (folder.startsWith(QLatin1String("test-then")))
                settings.prepend("-DQUORVEL_BUILD_TESTS=ON");
            for (const QString &setting : settings) {
                const Outcome configured =
                    run(QStringLiteral("cmake"), {"-S", QUORVEL_SOURCE_DIR, "-B", path, "-G", QUORVEL_CMAKE_GENERATOR,
                                                  setting, "-DQUORVEL_BUILD_BENCH=OFF"});
                QVERIFY2(configured.exitCode == 0, qPrintable(configured.errors));
            }
        } else if (folder == QLatin1String("empty")) {
            QVERIFY(QDir().mkpath(path));
        }
        const Outcome outcome = run(QStringLiteral("bash"), {script, path});
        QVERIFY2(outcome.exitCode != 0, qPrintable(outcome.errors));
        QVERIFY2(outcome.errors.contains(reason), qPrintable(outcome.errors));
        QVERIFY2(outcome.errors.contains(QStringLiteral("Build the tests with ./tools/setup.sh test, or with\n"
                                                        "  cmake -S . -B %1 -DQUORVEL_BUILD_TESTS=ON && "
                                                        "cmake --build %1\n")
                                             .arg(path)),
                 qPrintable(outcome.errors));
        QVERIFY2(!outcome.errors.contains(QStringLiteral("No tests were found")), qPrintable(outcome.errors));
    }

    // A choice of tests that matches none fails with its own message, before anything starts.
    void aChoiceMatchingNoTestFails()
    {
        const QString build = QStringLiteral(QUORVEL_BINARY_DIR);
        const Outcome outcome = run(QStringLiteral("bash"), {script, build, "-R", "^no-such-test$"});
        QVERIFY2(outcome.exitCode == 1, qPrintable(outcome.errors));
        QCOMPARE(outcome.errors, QStringLiteral("run-tests: no test of %1 matches -R ^no-such-test$.\n").arg(build));
    }
};

QTEST_GUILESS_MAIN(TestRunTests)
#include "tst_runtests.moc"
