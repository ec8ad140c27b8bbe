// The capture worker's thread at the program's end: stopped with everything it started, whether or
// not the program quits while the worker still keeps memory for the next capture.
#include "engine/CaptureWorker.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <QCoroTask>

namespace {

QCoro::Task<int> oneJob()
{
    auto job = CaptureWorker::shared().run([] { return 42; });
    co_return co_await job;
}

// `tst_captureworker --one-job-then-quit`: a program that runs one job, then ends at once.
int oneJobThenQuit(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int result = QCoro::waitFor(oneJob());
    return result == 42 ? 0 : 2;
}

} // namespace

class TestCaptureWorker : public QObject
{
    Q_OBJECT
private slots:
    // The worker keeps the last capture's memory for a while on a timer of its own thread; a program
    // that quits in that while stops that timer there, and Qt has nothing to say about it.
    void quittingRightAfterAJobIsQuiet()
    {
        QProcess program;
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one-job-then-quit")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), QString());
    }
};

int main(int argc, char *argv[])
{
    if (argc == 2 && QByteArray(argv[1]) == "--one-job-then-quit")
        return oneJobThenQuit(argc, argv);
    QCoreApplication app(argc, argv);
    TestCaptureWorker test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_captureworker.moc"
