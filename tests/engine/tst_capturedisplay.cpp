/*
 * Tests the display capture of OpenAIClient from end to end: an external capture program, here a
 * sh script written into a temporary folder, saves a PNG into a private temporary file, the
 * picture is read on the CaptureWorker, text near the pointer is recognised to pick an anchor
 * line, and a pink and white marker is drawn at the pointer. The cases cover the anchor choice,
 * the marker's geometry, each way the tool can fail and the line it logs, timeouts driven by
 * MockClock, cancellation at different moments, and how a private folder is chosen or refused.
 * Most cases install their own RecordingSystemLog and text recogniser for their duration, and
 * cleanup resets the program override, the timeout and AnswerServices so no case leaks into the
 * next. captureNow runs a capture coroutine while the event loop keeps serving events, as the
 * program does.
 */
#include "common/FakeTextRecognizer.h"
#include "common/FakeWindowStack.h"
#include "common/MockClock.h"
#include "common/RecordingSystemLog.h"
#include "common/TaskOutcome.h"
#include "common/TakenFolder.h"
#include "common/TestMain.h"
#include "engine/AnswerServices.h"
#include "engine/CaptureWorker.h"
#include "engine/LogStore.h"
#include "engine/MenuBarIconState.h"
#include "engine/OpenAIClient.h"
#include "engine/ScreenCaptureTool.h"

#include <QBuffer>
#include <QRasterWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <mutex>
#include <condition_variable>

using namespace std::chrono_literals;

using Target = OpenAIClient::CaptureTarget;
using Kind = OpenAIClient::OpenAIError::Kind;
// Registers the list type so QTest data columns can hold recognised lines.
Q_DECLARE_METATYPE(QList<RecognizedLine>)

namespace {

// Encodes a single-colour picture as PNG bytes; the default grey (90, 90, 90) is the background
// the marker test compares against.
QByteArray pngOf(int width, int height, QColor color = QColor(90, 90, 90))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A line given in pixels with the origin at the bottom-left, as the recogniser reports it after
// scaling by the image size.
RecognizedLine line(const QString &text, double confidence, QRectF pixels, QSize size)
{
    // Each coordinate is divided by the picture's width or height, so QRectF(400, 990, 200, 20) on
    // 1000 × 2000 becomes (0.4, 0.495, 0.2, 0.01), still measured from the bottom.
    return {text, confidence,
            QRectF(pixels.x() / size.width(), pixels.y() / size.height(), pixels.width() / size.width(),
                   pixels.height() / size.height())};
}

// Stores either the capture or the exception it threw, then sets done on both paths, so the
// waiting loop in captureNow ends either way.
QCoro::Task<> runCapture(Target target, std::optional<OpenAIClient::ScreenshotCapture> *result,
                         std::exception_ptr *failure, bool *done)
{
    try {
        QCoro::Task<OpenAIClient::ScreenshotCapture> capturing = OpenAIClient::captureDisplay(target);
        *result = co_await capturing;
    } catch (...) {
        *failure = std::current_exception();
    }
    *done = true;
}

// Runs the capture to its end, with the event loop going on meanwhile as in the program; gives
// its result or throws what it threw.
OpenAIClient::ScreenshotCapture captureNow(const Target &target)
{
    std::optional<OpenAIClient::ScreenshotCapture> result;
    std::exception_ptr failure;
    bool done = false;
    runCapture(target, &result, &failure, &done);
    // Waits up to a minute, handling events in slices of at most 50 ms so the capture's
    // resumptions through the event loop can run.
    QDeadlineTimer deadline(60000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (failure)
        std::rethrow_exception(failure);
    // Neither a result nor a failure means the deadline ran out first.
    if (!result)
        throw std::runtime_error("the capture did not end within a minute");
    return *result;
}

// True only when the call throws an OpenAIError of kind captureFailed; a normal return gives
// false, and any other exception passes out of this function.
bool isCaptureFailed(const std::function<void()> &call)
{
    try {
        call();
    } catch (const OpenAIClient::OpenAIError &error) {
        return error.kind() == Kind::captureFailed;
    }
    return false;
}

// The pixel whose area holds the point.
QColor pixelAt(const QImage &image, QPointF point)
{
    // Flooring picks the pixel whose square holds the point, so (272.6, 480.2) reads pixel (272,
    // 480).
    return image.pixelColor(int(std::floor(point.x())), int(std::floor(point.y())));
}


// Holds every recognition until the test releases it, and notes the threads it ran on.
class BlockingTextRecognizer final : public TextRecognizer
{
public:
    // Registers itself as the recogniser on construction; the destructor releases any waiting
    // recognition before unregistering.
    BlockingTextRecognizer() { TextRecognizer::setInstance(this); }
    ~BlockingTextRecognizer() override
    {
        release();
        TextRecognizer::setInstance(nullptr);
    }

    TextRecognitionResult recognizeLines(const QImage &) override { return {}; }
    // Records the calling thread and counts the entry under the lock, then waits until release;
    // the predicate also lets a call made after release return at once. The arguments are ignored
    // and result is returned.
    TextRecognitionResult recognizeLinesNear(const QImage &, QPointF, double, double, const QList<QRect> &) override
    {
        std::unique_lock lock(m_mutex);
        m_threads.append(QThread::currentThread());
        ++m_entered;
        m_changed.wait(lock, [this] { return m_released; });
        return result;
    }

    // Release is permanent: every later recognition passes straight through.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int entered() const
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }
    QList<QThread *> threads() const
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

    TextRecognitionResult result; // set before the first recognition

private:
    // Mutable so the const accessors can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    int m_entered = 0;
    QList<QThread *> m_threads;
};

bool processExists(qint64 pid)
{
    // Signal 0 sends nothing; kill returns 0 only while a process with that id exists and may be
    // signalled.
    return ::kill(pid_t(pid), 0) == 0;
}

// Returns once every job given to the capture worker so far has ended and its coroutine resumed.
void drainCaptureWorker()
{
    // Runs an empty job on the capture worker and blocks until it is done; the event rounds
    // afterwards let the continuations of earlier jobs resume.
    auto job = CaptureWorker::shared().run([] { return 0; });
    QCoro::waitFor(job);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

void settle()
{
    // Ten rounds of event handling without waiting, so queued callbacks and timers already due can
    // run.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestCaptureDisplay : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tools;
    // A 1000 × 800 grey PNG, also saved as screen.png for the scripts to copy into the tool's
    // output path.
    QByteArray m_screenPng;

    // A stand-in capture tool: records its arguments, then runs `body` (sh).
    QString writeTool(const QString &name, const QString &body)
    {
        // The script first writes each argument on its own line into <name>.args, then runs body;
        // "$6" in bodies is the sixth argument, the output path. Only the owner may read, write
        // and execute it.
        const QString path = m_tools.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + m_tools.filePath(name + ".args")
                    + "'\n" + body + "\n")
                       .toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    QStringList argsOf(const QString &name)
    {
        QFile file(m_tools.filePath(name + ".args"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // A missing args file gives an empty list, meaning the script never ran; SkipEmptyParts
        // drops the final newline's empty part.
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // A tool that hangs: writes its pid and a partial picture, then sleeps (as itself, via exec).
    QString writeHangingTool(const QString &name)
    {
        // Writes "partial" to a file named after the output path plus a suffix, records its pid,
        // then execs sleep, so the recorded pid is the sleeping process itself.
        return writeTool(name, "printf partial > \"$6.Xy12Ab\"; echo $$ > '" + m_tools.filePath(name + ".pid")
                                   + "'; exec sleep 60");
    }
    qint64 pidOf(const QString &name)
    {
        QFile file(m_tools.filePath(name + ".pid"));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        // 0 means the pid file is not written yet, which the waits on pidOf poll for.
        return file.readAll().trimmed().toLongLong();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tools.isValid());
        m_screenPng = pngOf(1000, 800);
        QFile screen(m_tools.filePath("screen.png"));
        QVERIFY(screen.open(QIODevice::WriteOnly));
        screen.write(m_screenPng);
    }

    void cleanup()
    {
        // An empty override and 0 ms bring back the defaults; 0 ms reads back as 10000 ms, as
        // theTimeOutCanBeChanged checks.
        ScreenCaptureTool::setProgramOverride({});
        ScreenCaptureTool::setTimeout(0ms);
        AnswerServices::reset();
    }

    // --- the anchor text ---

    void anchor_data()
    {
        QTest::addColumn<QList<RecognizedLine>>("lines");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<QString>("expected"); // "-" for none

        // A capture 1000 × 2000: the reach is 0.035 × 2000 = 70 pixels. The pointer at (0.5, 0.5) is
        // at (500, 1000) from the bottom-left.
        const QSize size(1000, 2000);
        // The pointer (500, 1000) lies inside "under", which spans y 990 to 1010, at distance 0,
        // while "above" starts 2 pixels higher.
        QTest::newRow("a line holding the pointer beats an earlier nearby one")
            << QList<RecognizedLine>{line("above", 0.9, QRectF(100, 1002, 800, 20), size),
                                     line("under", 0.9, QRectF(400, 990, 200, 20), size)}
            << 0.5 << 0.5 << "under";
        QTest::newRow("nearest wins, wherever it comes in the order")
            << QList<RecognizedLine>{line("far", 0.9, QRectF(100, 1040, 800, 20), size),
                                     line("near", 0.9, QRectF(100, 1010, 800, 20), size)}
            << 0.5 << 0.5 << "near";
        // "first" begins 10 pixels above the pointer and "second" ends 10 pixels below it; the tie
        // keeps the earlier line.
        QTest::newRow("equal distances keep the first")
            << QList<RecognizedLine>{line("first", 0.9, QRectF(100, 1010, 800, 20), size),
                                     line("second", 0.9, QRectF(100, 970, 800, 20), size)}
            << 0.5 << 0.5 << "first";
        QTest::newRow("distance to a corner is diagonal")
            << QList<RecognizedLine>{line("straight", 0.9, QRectF(100, 1060, 800, 20), size),
                                     line("corner", 0.9, QRectF(540, 1030, 100, 20), size)}
            << 0.5 << 0.5 << "corner"; // 60 straight up against hypot(40, 30) = 50
        // The line's bottom at 1070 is exactly 70 pixels, the reach, from the pointer at 1000.
        QTest::newRow("exactly at the reach counts")
            << QList<RecognizedLine>{line("edge", 0.9, QRectF(100, 1070, 800, 20), size)} << 0.5 << 0.5 << "edge";
        // A bottom at 1070.5 is 70.5 pixels away, past the reach.
        QTest::newRow("just beyond the reach does not")
            << QList<RecognizedLine>{line("beyond", 0.9, QRectF(100, 1070.5, 800, 20), size)} << 0.5 << 0.5 << "-";
        // The line's height holds the pointer but its left edge at x 571 is 71 pixels to the
        // right.
        QTest::newRow("beyond the reach sideways")
            << QList<RecognizedLine>{line("side", 0.9, QRectF(571, 990, 300, 20), size)} << 0.5 << 0.5 << "-";
        QTest::newRow("confidence 0.29 is ignored even alone")
            << QList<RecognizedLine>{line("unsure", 0.29, QRectF(400, 990, 200, 20), size)} << 0.5 << 0.5 << "-";
        QTest::newRow("confidence 0.3 counts")
            << QList<RecognizedLine>{line("sure enough", 0.3, QRectF(400, 990, 200, 20), size)} << 0.5 << 0.5
            << "sure enough";
        // "unsure" holds the pointer but is dropped for confidence 0.1, so "sure", 30 pixels
        // above, is chosen.
        QTest::newRow("an unsure nearer line gives way to a sure one")
            << QList<RecognizedLine>{line("unsure", 0.1, QRectF(400, 990, 200, 20), size),
                                     line("sure", 0.8, QRectF(100, 1030, 800, 20), size)}
            << 0.5 << 0.5 << "sure";
        QTest::newRow("no lines") << QList<RecognizedLine>{} << 0.5 << 0.5 << "-";
        // y 0.05 from the top is 1900 pixels from the bottom of 2000, inside "top line" (1880 to
        // 1900); "bottom line" is far away.
        QTest::newRow("y is measured from the top")
            << QList<RecognizedLine>{line("top line", 0.9, QRectF(100, 1880, 800, 20), size),
                                     line("bottom line", 0.9, QRectF(100, 100, 800, 20), size)}
            << 0.5 << 0.05 << "top line";
        // Surrounding spaces are not trimmed.
        QTest::newRow("text is kept as recognised")
            << QList<RecognizedLine>{line("  B. print  ", 0.9, QRectF(400, 990, 200, 20), size)} << 0.5 << 0.5
            << "  B. print  ";
    }

    void anchor()
    {
        QFETCH(QList<RecognizedLine>, lines);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(QString, expected);
        FakeTextRecognizer recognizer;
        recognizer.result.lines = lines;

        // With pngOf(1000, 2000), the point the recogniser receives is (x × 1000, y × 2000), e.g.
        // (500, 1000) for the centre.
        const std::optional<QString> anchor = OpenAIClient::recognizeAnchorText(pngOf(1000, 2000), x, y);
        QCOMPARE(anchor.value_or("-"), expected);
        // The recogniser is told where to look, in its own pixels (origin top-left).
        QCOMPARE(recognizer.lastImageSize, QSize(1000, 2000));
        QCOMPARE(recognizer.lastPoint, QPointF(x * 1000, y * 2000));
        QCOMPARE(recognizer.lastReach, 70.0);
        QCOMPARE(recognizer.lastMinimumConfidence, 0.3);
    }

    // Our own visible windows on the display are handed to the recogniser to be blanked, in the
    // capture's pixels; hidden ones and other displays' are not. (What covers them: tst_ownwindows.)
    void ownWindowsAreBlanked()
    {
        // Both windows are frameless tool windows; only shown is ever shown.
        QRasterWindow shown, hidden;
        for (QRasterWindow *window : {&shown, &hidden})
            window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect display = screen->geometry();
        const QRect where(display.topLeft() + QPoint(200, 100), QSize(300, 150));
        shown.setGeometry(where);
        hidden.setGeometry(display.topLeft().x() + 40, display.topLeft().y() + 40, 80, 80);
        shown.show();
        QTRY_VERIFY(shown.isVisible());
        // The other tests' windows on this shared display stay out of it: nothing covers these two.
        FakeWindowStack stack;
        // FakeWindowStack gives each window a number and each number a rectangle, so hidden is
        // listed and can only be left out for being hidden.
        stack.numbers = {{&shown, 1}, {&hidden, 2}};
        // Turns a logical rectangle into device pixels, scaling its offset from the display's
        // origin by the ratio: at ratio 2 with origin (0, 0), (200, 100, 300, 150) becomes (400,
        // 200, 600, 300).
        const auto devicePixels = [screen](const QRect &rect) {
            const QPointF origin = screen->geometry().topLeft();
            return QRectF(origin + (QPointF(rect.topLeft()) - origin) * screen->devicePixelRatio(),
                          QSizeF(rect.size()) * screen->devicePixelRatio())
                .toAlignedRect();
        };
        stack.shown = {{1, devicePixels(shown.frameGeometry())}, {2, devicePixels(hidden.geometry())}};

        // Displays are numbered from 1 by their place in screens(); 0 and one past the count give
        // empty lists below.
        const int number = int(QGuiApplication::screens().indexOf(screen)) + 1;
        const QList<QRect> rects = OpenAIClient::ownWindowRects(number);
        const qreal ratio = screen->devicePixelRatio();
        // The expected rectangle is relative to the display's top-left and in device pixels.
        const QRect expected(QPoint(200, 100) * ratio, QSize(300, 150) * ratio);
        QVERIFY2(rects.contains(expected), qPrintable(QString::number(rects.size())));
        QVERIFY(!rects.contains(QRect(QPoint(40, 40) * ratio, QSize(80, 80) * ratio)));
        QVERIFY(OpenAIClient::ownWindowRects(0).isEmpty());
        QVERIFY(OpenAIClient::ownWindowRects(int(QGuiApplication::screens().size()) + 1).isEmpty());

        // The capture hands them on.
        FakeTextRecognizer recognizer;
        // Rectangles passed directly must reach the recogniser unchanged.
        OpenAIClient::recognizeAnchorText(pngOf(100, 100), 0.5, 0.5, {QRect(1, 2, 3, 4)});
        QCOMPARE(recognizer.lastBlanked, QList<QRect>{QRect(1, 2, 3, 4)});
    }

    void anchorFailures()
    {
        RecordingSystemLog log;
        FakeTextRecognizer recognizer;
        // A failed result with a message and no lines must give no anchor and log the recogniser's
        // message.
        recognizer.result = {false, QStringLiteral("models missing"), {}};
        QCOMPARE(OpenAIClient::recognizeAnchorText(pngOf(100, 100), 0.5, 0.5), std::nullopt);
        QCOMPARE(log.lines, QStringList{"Quorvel [error] Text recognition failed: models missing"});

        log.lines.clear();
        recognizer.calls = 0;
        // Bytes that do not decode stop before the recogniser and log nothing.
        QCOMPARE(OpenAIClient::recognizeAnchorText(QByteArray("not a png"), 0.5, 0.5), std::nullopt);
        QCOMPARE(recognizer.calls, 0);
        QVERIFY(log.lines.isEmpty());
    }

    // --- the marker ---

    void marker_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("whiteWidth");
        QTest::addColumn<double>("pinkWidth");
        // The rows agree with radius = max(22, 0.014 × smaller side), white width = max(7, 0.28 ×
        // radius) and pink width = max(4, 0.16 × radius): 2000 gives 28, 7.84 and 4.48, while 1000
        // gives 14, below the floor of 22.
        QTest::newRow("floor of 22 on 1000 pixels") << QSize(1500, 1000) << 22.0 << 7.0 << 4.0;
        QTest::newRow("28 on 3000 × 2000") << QSize(3000, 2000) << 28.0 << 7.84 << 4.48;
        QTest::newRow("grows with the smaller side") << QSize(4000, 5000) << 56.0 << 15.68 << 8.96;
    }

    void marker()
    {
        QFETCH(QSize, size);
        QFETCH(double, radius);
        QFETCH(double, whiteWidth);
        QFETCH(double, pinkWidth);
        const QColor background(90, 90, 90);
        const double x = 0.3, y = 0.25;
        const std::optional<QByteArray> png = OpenAIClient::drawPointerMarker(pngOf(size.width(), size.height()), x, y);
        QVERIFY(png);
        const QImage marked = QImage::fromData(*png, "PNG");
        QCOMPARE(marked.size(), size);
        // For 1500 × 1000 the centre is (450, 250) pixels from the top-left.
        const QPointF centre(x * size.width(), y * size.height()); // from the top-left

        const QColor pink(255, 45, 85), white(255, 255, 255);
        // Allows 14 per channel for antialiased edges.
        auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 14 && std::abs(a.green() - b.green()) <= 14
                   && std::abs(a.blue() - b.blue()) <= 14;
        };
        // Sample along the diagonals (clear of the crosshair) and along the axes.
        const double pinkInner = radius - pinkWidth / 2, pinkOuter = radius + pinkWidth / 2;
        // The white ring is centred 3 pixels outside the pink radius: radius 22 with white width 7
        // gives an outer edge at 22 + 3 + 3.5 = 28.5, and with pinkOuter 24 the white sample falls
        // at 26.25.
        const double whiteOuter = radius + 3 + whiteWidth / 2;
        const QList<QPointF> directions = {QPointF(M_SQRT1_2, M_SQRT1_2), QPointF(-M_SQRT1_2, M_SQRT1_2),
                                           QPointF(M_SQRT1_2, -M_SQRT1_2), QPointF(-M_SQRT1_2, -M_SQRT1_2)};
        for (const QPointF &d : directions) {
            auto at = [&](double r) { return pixelAt(marked, centre + d * r); };
            QVERIFY2(near(at(radius), pink), "pink ring at the radius");
            QVERIFY2(near(at(pinkInner + 1.5), pink), "pink ring, inner part");
            // Between the centre and the pink ring on a diagonal nothing is drawn.
            QVERIFY2(near(at(pinkInner - 2), background), "inside the rings, off the crosshair");
            QVERIFY2(near(at((pinkOuter + whiteOuter) / 2), white), "white ring outside the pink one");
            QVERIFY2(near(at(whiteOuter + 2), background), "outside the white ring");
        }
        // White alpha 0.95 over the background, not pure white.
        const QColor whitish = pixelAt(marked, centre + directions[0] * ((pinkOuter + whiteOuter) / 2));
        // White at alpha 0.95 over grey 90 gives 0.95 × 255 + 0.05 × 90 ≈ 247 red, inside [245,
        // 255).
        QVERIFY(whitish.red() < 255 && whitish.red() >= 245);

        const QList<QPointF> axes = {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)};
        for (const QPointF &d : axes) {
            auto at = [&](double r) { return pixelAt(marked, centre + d * r); };
            // The crosshair arms run from 0.72 × radius to 1.45 × radius along the axes (15.84 to
            // 31.9 at radius 22); the sample sits between the white ring's edge and the arm's end.
            QVERIFY2(near(at((whiteOuter + 1.45 * radius) / 2), pink), "crosshair arm beyond the rings");
            QVERIFY2(near(at(0.72 * radius - 2), background), "crosshair leaves the centre free");
            QVERIFY2(near(at(1.45 * radius + 2), background), "crosshair arm ends");
        }
        // The centre itself and a far corner stay background.
        QVERIFY(near(pixelAt(marked, centre), background));
        QVERIFY(near(marked.pixelColor(5, 5), background));
    }

    void markerOnUndecodableData()
    {
        // Bytes that begin like a PNG but do not decode, and an empty array, both give no marked
        // picture.
        QCOMPARE(OpenAIClient::drawPointerMarker(QByteArray("\x89PNG broken"), 0.5, 0.5), std::nullopt);
        QCOMPARE(OpenAIClient::drawPointerMarker(QByteArray(), 0.5, 0.5), std::nullopt);
    }

    // --- the capture ---

    void captureWithAnchor()
    {
        RecordingSystemLog log;
        FakeTextRecognizer recognizer;
        // In pixels from the bottom, y 300 to 330 of 800 is 470 to 500 from the top, holding the
        // pointer at 0.6 × 800 = 480.
        recognizer.result.lines = {line("B. print", 0.9, QRectF(100, 300, 400, 30), QSize(1000, 800))};
        // The script copies screen.png into the output path the capture passes as its sixth
        // argument.
        ScreenCaptureTool::setProgramOverride(writeTool("good", "cp '" + m_tools.filePath("screen.png") + "' \"$6\""));

        Target target;
        target.displayNumber = 2;
        target.xFraction = 0.25;
        target.yFractionFromTop = 0.6;
        target.isSampleQuestion = true;
        const OpenAIClient::ScreenshotCapture capture = captureNow(target);

        const QStringList args = argsOf("good");
        QCOMPARE(args.size(), 6);
        // The tool is called with -x, -D and the display number, -t png, then the output path.
        QCOMPARE(args.mid(0, 5), (QStringList{"-x", "-D", "2", "-t", "png"}));
        const QFileInfo file(args[5]);
        // With XDG_RUNTIME_DIR set, the temporary file is put directly in that folder.
        QCOMPARE(file.absolutePath(), QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).absoluteFilePath());
        // The name is a fixed prefix, an uppercase UUID and .png.
        QVERIFY2(QRegularExpression("^quorvel-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$")
                     .match(file.fileName())
                     .hasMatch(),
                 qPrintable(file.fileName()));
        QVERIFY2(!file.exists(), "the temporary file is deleted");

        // Only anchorText is added to the target that was passed in.
        Target expected = target;
        expected.anchorText = "B. print";
        QCOMPARE(capture.target, expected);
        QCOMPARE(log.lines, QStringList{"Quorvel [info] Selected OCR anchor: B. print"});
        const QImage marked = QImage::fromData(capture.pngData, "PNG");
        QCOMPARE(marked.size(), QSize(1000, 800));
        // The pointer is at (250, 480); on 1000 × 800 the smaller side gives the floor radius 22,
        // so pixel (272, 480) lies on the pink ring along the horizontal axis.
        QCOMPARE(marked.pixelColor(250 + 22, 480), QColor(255, 45, 85)); // the pink ring, r = 22
    }

    void captureWithoutAnchor()
    {
        RecordingSystemLog log;
        FakeTextRecognizer recognizer;
        ScreenCaptureTool::setProgramOverride(writeTool("good", "cp '" + m_tools.filePath("screen.png") + "' \"$6\""));
        Target target;
        target.displayNumber = 1;
        const OpenAIClient::ScreenshotCapture capture = captureNow(target);
        // Without an anchor the target comes back unchanged and the capture still succeeds, with a
        // warning.
        QCOMPARE(capture.target, target);
        QVERIFY(!capture.pngData.isEmpty());
        QCOMPARE(log.lines,
                 QStringList{"Quorvel [warning] No OCR text near pointer — sending coordinates and marker only."});
    }

    void captureFailures_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("fileLeft");  // the tool's file is still there afterwards
        QTest::addColumn<QStringList>("log");
        const QString screen = m_tools.filePath("screen.png");
        // Each failure says why in one line of its own; the answer then adds the user's sentence.
        QTest::newRow("non-zero exit: nothing read, nothing deleted")
            << QString("cp '%1' \"$6\"; exit 3").arg(screen) << true
            << QStringList{"Quorvel [error] The capture tool exited with status 3: nothing on its error output"};
        // Only the last non-empty line of the error output is logged, with its spaces trimmed.
        QTest::newRow("non-zero exit with a message: its last line is logged")
            << QString("echo 'first line' >&2; printf '  no display 2 (there are 1)  \\n\\n' >&2; exit 1") << false
            << QStringList{"Quorvel [error] The capture tool exited with status 1: no display 2 (there are 1)"};
        // kill -9 $$ kills the script's own shell after it copied the picture, so the file is left
        // unread.
        QTest::newRow("killed by a signal")
            << QString("cp '%1' \"$6\"; echo 'about to die' >&2; kill -9 $$").arg(screen) << true
            << QStringList{"Quorvel [error] The capture tool crashed: about to die"};
        QTest::newRow("success without a file")
            << QString("exit 0") << false
            << QStringList{"Quorvel [error] The capture tool’s picture could not be read: No such file or directory"};
        // An empty file is read without error, so the no-anchor warning comes first and the decode
        // failure reports 0 bytes.
        QTest::newRow("empty file: read, then undecodable")
            << QString(": > \"$6\"") << false
            << QStringList{"Quorvel [warning] No OCR text near pointer — sending coordinates and marker only.",
                           "Quorvel [error] The captured picture (0 bytes) could not be decoded."};
        // "not a png" is 9 bytes.
        QTest::newRow("corrupt PNG") << QString("printf 'not a png' > \"$6\"") << false
                                     << QStringList{"Quorvel [warning] No OCR text near pointer — sending coordinates "
                                                    "and marker only.",
                                                    "Quorvel [error] The captured picture (9 bytes) could not be decoded."};
    }

    void captureFailures()
    {
        QFETCH(QString, script);
        QFETCH(bool, fileLeft);
        QFETCH(QStringList, log);
        RecordingSystemLog systemLog;
        FakeTextRecognizer recognizer;
        // The data tag, with spaces and colons made hyphens, names the script so each row has its
        // own args file.
        const QString name = QString("tool-%1").arg(QTest::currentDataTag()).replace(' ', '-').replace(':', '-');
        ScreenCaptureTool::setProgramOverride(writeTool(name, script));

        QVERIFY(isCaptureFailed([] { captureNow(Target()); }));
        const QStringList args = argsOf(name);
        QCOMPARE(args.size(), 6);
        // The file is left only where the tool failed before its picture was read; there the
        // recogniser must not have run, and the test removes the leftover.
        QCOMPARE(QFileInfo::exists(args[5]), fileLeft);
        QCOMPARE(systemLog.lines, log);
        if (fileLeft) {
            QCOMPARE(recognizer.calls, 0);
            QFile::remove(args[5]);
        }
    }

    void toolThatCannotStart()
    {
        RecordingSystemLog log;
        FakeTextRecognizer recognizer;
        // A program path that does not exist; the start error's own wording is not fixed, so only
        // the log line's start is compared.
        ScreenCaptureTool::setProgramOverride(m_tools.filePath("no-such-tool"));
        QVERIFY(isCaptureFailed([] { captureNow(Target()); }));
        QCOMPARE(log.lines.size(), 1);
        QVERIFY2(log.lines[0].startsWith("Quorvel [error] The capture tool " + m_tools.filePath("no-such-tool")
                                         + " could not be started: "),
                 qPrintable(log.lines[0]));
        QCOMPARE(recognizer.calls, 0);
        // Nothing of ours is left in the temporary folder either.
        const QStringList left = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).entryList({"quorvel-*.png"});
        QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
    }

    // --- the tool in time, and the main thread meanwhile ---

    void aHangingToolIsStoppedAfterTenSeconds()
    {
        RecordingSystemLog log;
        FakeTextRecognizer recognizer;
        // MockClock drives the timeout: 9999 ms stays short of the default 10 s, and one more
        // millisecond reaches it.
        MockClock clock;
        ScreenCaptureTool::setProgramOverride(writeHangingTool("hang"));
        const auto outcome = start(OpenAIClient::captureDisplay(Target()));
        QTRY_VERIFY_WITH_TIMEOUT(pidOf("hang") > 0, 20000);
        const qint64 pid = pidOf("hang");
        const QString path = argsOf("hang").value(5);
        // The partial file exists before the stop, so its absence later shows the stop removes it.
        QVERIFY(QFile::exists(path + ".Xy12Ab"));

        // The event loop goes on while the tool runs.
        bool ticked = false;
        // A zero-delay timer firing shows the event loop runs while the tool hangs.
        QTimer::singleShot(0, [&ticked] { ticked = true; });
        QTRY_VERIFY(ticked);
        clock.advance(9999ms);
        settle();
        QVERIFY(!outcome->done);
        QVERIFY(processExists(pid));

        clock.advance(1ms);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        // The user sees the captureFailed description; the log holds the reason.
        QCOMPARE(outcome->errorText(), OpenAIClient::OpenAIError(Kind::captureFailed).errorDescription());
        QCOMPARE(log.lines,
                 QStringList{"Quorvel [error] The capture tool did not finish within 10 s and was stopped."});
        QVERIFY(!processExists(pid));
        QVERIFY2(!QFile::exists(path + ".Xy12Ab"), "what the stopped tool wrote is removed");
        QVERIFY(!QFile::exists(path));
        QCOMPARE(recognizer.calls, 0);
    }

    void theTimeOutCanBeChanged()
    {
        RecordingSystemLog log;
        MockClock clock;
        // With 1.5 s set, 1499 ms is not enough and 1500 ms is; the log prints the limit as "1.5
        // s".
        ScreenCaptureTool::setTimeout(1500ms);
        ScreenCaptureTool::setProgramOverride(writeHangingTool("hang-short"));
        const auto outcome = start(OpenAIClient::captureDisplay(Target()));
        QTRY_VERIFY_WITH_TIMEOUT(pidOf("hang-short") > 0, 20000);
        clock.advance(1499ms);
        settle();
        QVERIFY(!outcome->done);
        clock.advance(1ms);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        QCOMPARE(log.lines,
                 QStringList{"Quorvel [error] The capture tool did not finish within 1.5 s and was stopped."});
        ScreenCaptureTool::setTimeout(0ms);
        // Setting 0 ms goes back to the default of 10000 ms.
        QCOMPARE(ScreenCaptureTool::timeout(), 10000ms);
    }

    void cancellingStopsTheToolAndLeavesNothing()
    {
        RecordingSystemLog log;
        FakeTextRecognizer recognizer;
        ScreenCaptureTool::setProgramOverride(writeHangingTool("cancelled"));
        CancellationToken cancel;
        const auto outcome = start(OpenAIClient::captureDisplay(Target(), cancel));
        QTRY_VERIFY_WITH_TIMEOUT(pidOf("cancelled") > 0, 20000);
        const qint64 pid = pidOf("cancelled");
        const QString path = argsOf("cancelled").value(5);

        // Cancelling ends the capture as "Cancelled" with nothing logged, the process gone and
        // both files removed.
        cancel.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        QCOMPARE(outcome->errorText(), QString("Cancelled"));
        QVERIFY(log.lines.isEmpty());
        QVERIFY(!processExists(pid));
        QVERIFY(!QFile::exists(path + ".Xy12Ab"));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(recognizer.calls, 0);
    }

    // Cancelled while the worker reads the tool's picture: whatever the worker then finds, the
    // capture ends as cancelled and logs nothing.
    void cancellingWhileThePictureIsReadLeavesNoTrace_data()
    {
        QTest::addColumn<QString>("script");
        const QString screen = m_tools.filePath("screen.png");
        QTest::newRow("picture that cannot be read") << QString("exit 0");
        QTest::newRow("picture that cannot be decoded") << QString("printf 'not a png' > \"$6\"");
        QTest::newRow("good picture") << QString("cp '%1' \"$6\"").arg(screen);
    }
    void cancellingWhileThePictureIsReadLeavesNoTrace()
    {
        QFETCH(QString, script);
        RecordingSystemLog log;
        FakeTextRecognizer recognizer;
        const QString name = QString("read-%1").arg(QTest::currentDataTag()).replace(' ', '-');
        ScreenCaptureTool::setProgramOverride(
            writeTool(name, "echo $$ > '" + m_tools.filePath(name + ".pid") + "'; " + script));
        // The worker is kept busy, so the capture waits for it once the tool has exited.
        QSemaphore worker;
        // The semaphore starts with no permits, so this job blocks the worker; the scope guard
        // releases it if the test leaves early.
        CaptureWorker::shared().post([&worker] { worker.acquire(); });
        auto releaseWorker = qScopeGuard([&worker] { worker.release(); });

        CancellationToken cancel;
        const auto outcome = start(OpenAIClient::captureDisplay(Target(), cancel));
        // Waits until the tool has written its pid and exited, so the capture is waiting for the
        // worker to read the picture.
        QTRY_VERIFY_WITH_TIMEOUT(pidOf(name) > 0 && !processExists(pidOf(name)), 20000);
        settle();
        cancel.cancel();
        settle();
        QVERIFY2(!outcome->done, "the capture should be waiting for the worker");

        releaseWorker.dismiss();
        worker.release();
        // After the worker is freed, every row must end as "Cancelled", log nothing and leave no
        // temporary file.
        drainCaptureWorker();
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        QCOMPARE(outcome->errorText(), QString("Cancelled"));
        QCOMPARE(log.lines, QStringList());
        QVERIFY(!QFile::exists(argsOf(name).value(5)));
    }

    // The whole answer with the real capture: loading shows and the event loop runs while the
    // recognition works on its own thread; a dismissal meanwhile leaves no trace.
    void theSessionStaysResponsiveWhileRecognitionWorks()
    {
        RecordingSystemLog log;
        BlockingTextRecognizer recognizer;
        recognizer.result.lines = {line("B. print", 0.9, QRectF(100, 300, 400, 30), QSize(1000, 800))};
        ScreenCaptureTool::setProgramOverride(writeTool("good", "cp '" + m_tools.filePath("screen.png") + "' \"$6\""));
        AnswerServices::reset();
        // The session is opened before run, and runs the answer with the real capture and the
        // BlockingTextRecognizer.
        MenuBarIconState session;
        session.open();
        Target target;
        target.xFraction = 0.25; // on the line
        target.yFractionFromTop = 0.6;
        target.isSampleQuestion = true; // answered locally: nothing is sent anywhere
        session.run(target);

        // Waits until recognition has started and is held; meanwhile the session shows loading and
        // recognition runs off the main thread.
        QTRY_COMPARE_WITH_TIMEOUT(recognizer.entered(), 1, 20000);
        QCOMPARE(session.mode(), MenuBarIconMode::loading);
        QVERIFY(recognizer.threads().value(0) != QThread::currentThread());
        bool ticked = false;
        QTimer::singleShot(0, [&ticked] { ticked = true; });
        QTRY_VERIFY(ticked);
        const QStringList started{
            "Quorvel [info] Check mode — capture + streaming answer.",
            "Quorvel [info] Capturing display 1; saved pointer target: x=25.0% from the left, y=60.0% from the top…"};
        QCOMPARE(log.lines, started);

        session.dismiss(); // no window: idle at once
        QCOMPARE(session.mode(), MenuBarIconMode::idle);
        // Released only after the dismissal, so the recognition's late result must add no log
        // line, error or text.
        recognizer.release();
        drainCaptureWorker();
        settle();
        QCOMPARE(log.lines, started);
        QVERIFY(!session.lastError());
        QCOMPARE(session.mode(), MenuBarIconMode::idle);
        QVERIFY(session.pendingText().isEmpty());

        // Not dismissed, the same road commits its lines in their order, and recognition stays on
        // the same thread.
        log.lines.clear();
        session.run(target);
        QTRY_COMPARE_WITH_TIMEOUT(session.pendingText(), QString("B. print"), 20000);
        // The second run also recognised once, on the same thread as the first.
        QCOMPARE(recognizer.threads().size(), 2);
        QCOMPARE(recognizer.threads()[1], recognizer.threads()[0]);
        QCOMPARE(log.lines.mid(0, 3),
                 (QStringList{"Quorvel [info] Check mode — capture + streaming answer.",
                              "Quorvel [info] Capturing display 1; saved pointer target: x=25.0% from the left, "
                              "y=60.0% from the top…",
                              "Quorvel [info] Selected OCR anchor: B. print"}));
        // The fourth line only has a fixed start.
        QVERIFY2(log.lines.value(3).startsWith("Quorvel [info] Full-display capture ready: "), qPrintable(log.lines.value(3)));
        session.dismiss();
    }

    void defaultToolLivesBesideTheProgram()
    {
        // By default the tool is a program in the application's own folder; an override replaces
        // the path.
        QCOMPARE(ScreenCaptureTool::program(), QCoreApplication::applicationDirPath() + "/quorvel-screencapture");
        ScreenCaptureTool::setProgramOverride("/elsewhere/tool");
        QCOMPARE(ScreenCaptureTool::program(), QString("/elsewhere/tool"));
    }

    void temporaryFolderIsPrivate()
    {
        // TMPDIR serves once XDG_RUNTIME_DIR is unset; the saved values are put back at the end.
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        QTemporaryDir tmp;
        QTemporaryDir cache;
        qputenv("TMPDIR", tmp.path().toUtf8());
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        qunsetenv("XDG_RUNTIME_DIR");
        const QString folder = ScreenCaptureTool::temporaryDirectory();
        QCOMPARE(QFileInfo(folder).absolutePath(), QFileInfo(tmp.path()).absoluteFilePath());
        // Only the user may enter it (QFileDevice's group and other bits are 0x0077).
        QCOMPARE(int(QFileInfo(folder).permissions() & 0x0077), 0);
        // The owner must be able to enter the folder.
        QVERIFY(QFileInfo(folder).permissions() & QFileDevice::ExeOwner);
        // A folder that others may read is not used: the private one in the user's cache serves.
        QVERIFY(QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ReadOther
                                                  | QFileDevice::ExeOther));
        // After the temporary folder is opened to others, the subfolder in XDG_CACHE_HOME is
        // chosen instead.
        QCOMPARE(ScreenCaptureTool::temporaryDirectory(),
                 QDir(cache.path()).filePath(QStringLiteral("quorvel")));
        qputenv("XDG_RUNTIME_DIR", saved);
        qputenv("XDG_CACHE_HOME", savedCache);
        qunsetenv("TMPDIR");
    }

    // With no private folder to be had, the capture fails before the tool runs, and the log says
    // which folders were refused and why, each time.
    void refusedFoldersAreNamedEachTime_data()
    {
        QTest::addColumn<QString>("cacheFolder"); // what stands at <cache>/quorvel
        QTest::newRow("cache folder a symbolic link") << "link";
        QTest::newRow("cache folder open to others") << "open";
    }
    void refusedFoldersAreNamedEachTime()
    {
        QFETCH(QString, cacheFolder);
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        // Puts the environment back on every way out of the test.
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            qputenv("XDG_CACHE_HOME", savedCache);
            qunsetenv("TMPDIR");
        });
        QTemporaryDir tmp;
        QTemporaryDir cache;
        QTemporaryDir elsewhere;
        qputenv("TMPDIR", tmp.path().toUtf8());
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        qunsetenv("XDG_RUNTIME_DIR");
        // The temporary folder's name ends in the user id; takeFolder occupies it so it is refused
        // for takenFolderReason().
        const QString temporary = QDir(tmp.path()).filePath(QStringLiteral("quorvel-%1").arg(::getuid()));
        takeFolder(temporary);
        const QString cached = QDir(cache.path()).filePath(QStringLiteral("quorvel"));
        QString cacheReason;
        if (cacheFolder == u"link") {
            QVERIFY(QFile::link(elsewhere.path(), cached));
            cacheReason = QStringLiteral("it is a symbolic link");
        } else {
            QVERIFY(QDir().mkdir(cached));
            QVERIFY(QFile::setPermissions(cached, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                      | QFileDevice::ExeOther));
            // Mode 705 is owner read, write and execute and others read and execute.
            cacheReason = QStringLiteral("others can open it (mode 705)");
        }
        // Stops here if setting up the cache folder failed.
        if (QTest::currentTestFailed())
            return;

        RecordingSystemLog log;
        FakeTextRecognizer recognizer;
        // This script must never run; an empty args list below proves it.
        ScreenCaptureTool::setProgramOverride(writeTool(QStringLiteral("unreached-tool"), QStringLiteral("exit 0")));
        const QStringList expected{
            "Quorvel [warning] Not using " + temporary + " as a private folder — " + takenFolderReason() + ".",
            "Quorvel [warning] Not using " + cached + " as a private folder — " + cacheReason + ".",
            "Quorvel [error] No private folder for the capture file."};
        QVERIFY(isCaptureFailed([] { captureNow(Target()); }));
        QCOMPARE(log.lines, expected);
        // A second capture refuses both folders again and logs the same three lines again.
        QVERIFY(isCaptureFailed([] { captureNow(Target()); }));
        QCOMPARE(log.lines, expected + expected);
        QVERIFY(argsOf(QStringLiteral("unreached-tool")).isEmpty());
        // Nothing was written through the symbolic link into the folder it points to.
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }
};

QUORVEL_TEST_MAIN(TestCaptureDisplay)
#include "tst_capturedisplay.moc"
