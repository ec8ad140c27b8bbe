#include "app/MenuBarLabel.h"

#include "common/MockClock.h"
#include "common/RecordingSystemLog.h"
#include "common/TestMain.h"
#include "engine/AnswerServices.h"
#include "engine/MenuBarIconState.h"

#include <QtTest>

namespace {
QImage pixels(const QIcon &icon)
{
    return icon.pixmap(QSize(22, 22)).toImage();
}

// A session that takes an hour on the installed clock, or fails when `lifetime` goes first.
QCoro::Task<QString> tokenAfterAnHour(const QObject *lifetime)
{
    const bool ranOut = co_await Clock::instance().sleepWhile(lifetime, std::chrono::hours(1));
    if (!ranOut)
        throw std::runtime_error("the test ended");
    co_return QStringLiteral("token");
}
} // namespace

class TestMenuBarLabel : public QObject
{
    Q_OBJECT
private slots:
    void theThreeDotsLightUpInTurnAndDifferFromTheCap()
    {
        const QImage cap = pixels(MenuBarLabel::capIcon());
        QVERIFY(!cap.isNull());
        const QList<QImage> frames{pixels(MenuBarLabel::ellipsisIcon(0)), pixels(MenuBarLabel::ellipsisIcon(1)),
                                   pixels(MenuBarLabel::ellipsisIcon(2))};
        for (int i = 0; i < 3; ++i) {
            QVERIFY(frames[i] != cap);
            QVERIFY(frames[i] != frames[(i + 1) % 3]);
        }
        // The lit dot is brighter than the dimmed ones.
        const auto brightness = [](const QImage &image, int third) {
            qint64 sum = 0;
            for (int x = third * image.width() / 3; x < (third + 1) * image.width() / 3; ++x) {
                for (int y = 0; y < image.height(); ++y)
                    sum += qAlpha(image.pixel(x, y));
            }
            return sum;
        };
        for (int lit = 0; lit < 3; ++lit) {
            for (int other = 0; other < 3; ++other) {
                if (other != lit)
                    QVERIFY(brightness(frames[lit], lit) > brightness(frames[lit], other));
            }
        }
    }

    // The animation runs only while an answer is loading: no timer ticks otherwise.
    void animatesOnlyWhileLoading()
    {
        RecordingSystemLog log;
        MockClock clock;
        // The session is slow to come: the answer stays in loading until the test moves time.
        AnswerServices &services = AnswerServices::current();
        services.captureDisplay = [](OpenAIClient::CaptureTarget target,
                                     CancellationToken) -> QCoro::Task<OpenAIClient::ScreenshotCapture> {
            co_return OpenAIClient::ScreenshotCapture{QByteArray("\x89PNG\r\n\x1a\n", 8), target};
        };
        // Ends the wait when the test ends, so that no waiting answer outlives it.
        QObject testLifetime;
        services.accessToken = [&testLifetime] { return tokenAfterAnHour(&testLifetime); };

        MenuBarIconState session;
        MenuBarLabel label(session);
        const QImage cap = pixels(MenuBarLabel::capIcon());
        QCOMPARE(pixels(label.icon()), cap);
        QVERIFY(!label.isAnimating());

        session.open();
        QVERIFY(!label.isAnimating());
        session.run(OpenAIClient::CaptureTarget{});
        QTRY_COMPARE(session.mode(), MenuBarIconMode::loading);
        QVERIFY(label.isAnimating());
        QCOMPARE(pixels(label.icon()), pixels(MenuBarLabel::ellipsisIcon(0)));
        QTRY_COMPARE(label.frame(), 1);
        QCOMPARE(pixels(label.icon()), pixels(MenuBarLabel::ellipsisIcon(1)));

        session.dismiss();
        QTRY_COMPARE(session.mode(), MenuBarIconMode::idle);
        QVERIFY(!label.isAnimating());
        QCOMPARE(pixels(label.icon()), cap);
        AnswerServices::reset();
    }
};

QUORVEL_TEST_MAIN(TestMenuBarLabel)
#include "tst_menubarlabel.moc"
