#include "platform/Clock.h"

#include "common/TestMain.h"

#include <QtTest>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

struct Outcome
{
    std::optional<bool> ranOut; // set when the sleep has ended
};

QCoro::Task<> sleepAndRecord(std::shared_ptr<Outcome> outcome, const QObject *owner, std::chrono::milliseconds duration)
{
    outcome->ranOut = co_await Clock::instance().sleepWhile(owner, duration);
}

} // namespace

class TestClock : public QObject
{
    Q_OBJECT
private slots:
    // The system clock's sleep runs out with its owner alive (or without one), and ends at once,
    // inside the owner's destruction, when the owner goes first: no event loop needs to turn, as
    // none does when the program quits.
    void sleepWhileOwnerLives_data()
    {
        QTest::addColumn<bool>("hasOwner");
        QTest::addColumn<int>("sleepMs");
        QTest::addColumn<int>("ownerGoesAfterMs"); // -1: the owner outlives the test
        QTest::addColumn<bool>("ranOut");
        QTest::newRow("owner outlives the sleep") << true << 20 << -1 << true;
        QTest::newRow("no owner") << false << 20 << -1 << true;
        QTest::newRow("owner goes first") << true << 3600'000 << 0 << false;
        QTest::newRow("owner goes during the sleep") << true << 3600'000 << 30 << false;
        QTest::newRow("owner goes after the sleep") << true << 10 << 200 << true;
    }
    void sleepWhileOwnerLives()
    {
        QFETCH(bool, hasOwner);
        QFETCH(int, sleepMs);
        QFETCH(int, ownerGoesAfterMs);
        QFETCH(bool, ranOut);

        auto owner = std::make_unique<QObject>();
        auto outcome = std::make_shared<Outcome>();
        sleepAndRecord(outcome, hasOwner ? owner.get() : nullptr, std::chrono::milliseconds(sleepMs));
        QVERIFY(!outcome->ranOut);

        if (ownerGoesAfterMs >= 0) {
            QTest::qWait(ownerGoesAfterMs);
            const bool endedBefore = outcome->ranOut.has_value();
            owner.reset();
            if (!endedBefore) {
                // Resumed inside the destruction itself.
                QVERIFY(outcome->ranOut.has_value());
            }
        }
        QTRY_VERIFY(outcome->ranOut.has_value());
        QCOMPARE(*outcome->ranOut, ranOut);
    }

    // The plain sleep is the owner-less one.
    void plainSleepEnds()
    {
        bool done = false;
        [](bool &done) -> QCoro::Task<> {
            co_await Clock::instance().sleep(10ms);
            done = true;
        }(done);
        QVERIFY(!done);
        QTRY_VERIFY(done);
    }
};

QUORVEL_TEST_MAIN(TestClock)
#include "tst_clock.moc"
