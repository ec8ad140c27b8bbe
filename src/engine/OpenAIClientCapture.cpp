// The capture half of the answer client: the display capture, the anchor text and the pointer
// marker.

#include "engine/CaptureWorker.h"
#include "engine/FixedDecimals.h"
#include "engine/LogStore.h"
#include "engine/OpenAIClient.h"
#include "engine/ScreenCaptureTool.h"
#include "platform/FastPng.h"
#include "platform/FastPngImage.h"
#include "platform/ScreenLayout.h"
#include "platform/TextRecognizer.h"
#include "platform/WindowStack.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QUuid>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A line counts only when recognised with at least this confidence …
constexpr double minimumConfidence = 0.3;
// … and only when it lies this close to the pointer, as a share of the capture's height.
constexpr double anchorReach = 0.035;

QImage decodePng(const QByteArray &png)
{
    return FastPng::decodeImage(png);
}

// Log lines of work done off the main thread, written on the main thread afterwards, in order.
class DeferredLog
{
public:
    void log(LogLevel level, const QString &message) { m_lines.append({level, message}); }
    void replay() const
    {
        for (const auto &[level, message] : m_lines)
            LogStore::shared().log(level, message);
    }

private:
    QList<std::pair<LogLevel, QString>> m_lines;
};

// Touches no QObject: it runs on the capture worker.
std::optional<QString> anchorTextIn(const QImage &image, double xFraction, double yFractionFromTop,
                                    const QList<QRect> &blankRects, DeferredLog &log)
{
    if (image.isNull())
        return std::nullopt;
    const double width = image.width(), height = image.height();
    const TextRecognitionResult result = TextRecognizer::instance().recognizeLinesNear(
        image, QPointF(xFraction * width, yFractionFromTop * height), anchorReach * height, minimumConfidence,
        blankRects);
    if (!result.ok) {
        log.log(LogLevel::error, QStringLiteral("Text recognition failed: ") + result.errorDescription);
        return std::nullopt;
    }

    // The recogniser's boxes have their origin at the bottom-left, like the pointer here.
    const QPointF pointer(xFraction * width, (1 - yFractionFromTop) * height);
    const QString *best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const RecognizedLine &line : result.lines) {
        if (line.text.isEmpty() || line.confidence < minimumConfidence)
            continue;
        const QRectF box(line.boundingBox.x() * width, line.boundingBox.y() * height,
                         line.boundingBox.width() * width, line.boundingBox.height() * height);
        const double distance = distanceToBox(box, pointer);
        // On equal distances the line the recogniser gave first stays.
        if (!best || distance < bestDistance) {
            best = &line.text;
            bestDistance = distance;
        }
    }
    if (!best || bestDistance > anchorReach * height)
        return std::nullopt;
    return *best;
}

// Takes the picture by value: the capture hands over its only copy, which is then drawn on in place.
std::optional<QByteArray> markedPng(QImage image, double xFraction, double yFractionFromTop)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    const int width = image.width(), height = image.height();
    const bool opaque = !image.hasAlphaChannel();
    QImage canvas = std::move(image);
    const QImage::Format format = opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    if (canvas.format() != format)
        canvas = canvas.convertToFormat(format);
    if (canvas.isNull())
        return std::nullopt;
    {
        QPainter painter(&canvas);
        if (!painter.isActive())
            return std::nullopt;
        painter.setRenderHint(QPainter::Antialiasing);

        // Qt's y axis points down, so the centre is measured from the top.
        const QPointF centre(xFraction * width, yFractionFromTop * height);
        const double r = std::max(0.014 * std::min(width, height), 22.0);
        const QColor pink(255, 45, 85);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, qRound(0.95 * 255)), std::max(0.28 * r, 7.0), Qt::SolidLine,
                            Qt::FlatCap, Qt::MiterJoin));
        painter.drawEllipse(centre, r + 3, r + 3);
        const QPen pinkPen(pink, std::max(0.16 * r, 4.0), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        painter.setPen(pinkPen);
        painter.drawEllipse(centre, r, r);
        const double inner = 0.72 * r, outer = 1.45 * r;
        const double cx = centre.x(), cy = centre.y();
        QPainterPath crosshair;
        crosshair.moveTo(cx - outer, cy);
        crosshair.lineTo(cx - inner, cy);
        crosshair.moveTo(cx + inner, cy);
        crosshair.lineTo(cx + outer, cy);
        crosshair.moveTo(cx, cy + outer);
        crosshair.lineTo(cx, cy + inner);
        crosshair.moveTo(cx, cy - inner);
        crosshair.lineTo(cx, cy - outer);
        painter.drawPath(crosshair);
    }

    std::vector<std::uint8_t> bytes;
    bool encoded = false;
    if (opaque) {
        encoded = FastPng::encode(canvas.constBits(), width, height, std::size_t(canvas.bytesPerLine()),
                                  FastPng::Layout::bgrx, nullptr, &bytes);
    } else {
        const QImage straight = canvas.convertToFormat(QImage::Format_ARGB32);
        encoded = FastPng::encode(straight.constBits(), width, height, std::size_t(straight.bytesPerLine()),
                                  FastPng::Layout::bgra, nullptr, &bytes);
    }
    if (!encoded)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// What the worker needs for one capture: values only, gathered on the main thread before the hop.
struct CaptureJob
{
    QString path; // the tool's picture; the worker reads it and removes it
    double xFraction = 0;
    double yFractionFromTop = 0;
    QList<QRect> blankRects; // our own windows, in pixels of the picture
};

// What the worker hands back; the main thread logs and decides.
struct CaptureWork
{
    std::optional<QString> anchor;
    std::optional<QByteArray> markedPng;
    DeferredLog log; // the recognition's own lines, to be written before the anchor's
    std::optional<QString> readError; // set when the tool's picture could not be read
    qint64 capturedBytes = 0;
};

// Runs on the capture worker: one decoding serves both the recognition and the marker. The file
// is removed once read, whether or not it could be.
CaptureWork processCapture(CaptureJob job)
{
    CaptureWork work;
    QString readError;
    QImage image = FastPng::decodeCaptureFile(job.path, &readError, &work.capturedBytes);
    QFile::remove(job.path);
    if (!readError.isEmpty()) {
        work.readError = readError;
        return work;
    }
    work.anchor = anchorTextIn(image, job.xFraction, job.yFractionFromTop, job.blankRects, work.log);
    work.markedPng = markedPng(std::move(image), job.xFraction, job.yFractionFromTop);
    return work;
}

void logCaptureFailure(const QString &why)
{
    LogStore::shared().log(LogLevel::error, why);
}

// The tool writes its picture under a temporary name beside `path` and renames it when complete;
// a tool stopped half-way may leave either behind.
void removeCaptureFiles(const QString &path)
{
    QFile::remove(path);
    const QFileInfo info(path);
    QDir folder = info.absoluteDir();
    for (const QString &name :
         folder.entryList({info.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden))
        folder.remove(name);
}

} // namespace

QString OpenAIClient::CaptureTarget::summary() const
{
    return QStringLiteral("x=") + fixedDecimals(xFraction * 100, 1) + QStringLiteral("% from the left, y=")
           + fixedDecimals(yFractionFromTop * 100, 1) + QStringLiteral("% from the top");
}

std::optional<QString> OpenAIClient::recognizeAnchorText(const QByteArray &png, double xFraction,
                                                         double yFractionFromTop, const QList<QRect> &blankRects)
{
    DeferredLog log;
    std::optional<QString> anchor = anchorTextIn(decodePng(png), xFraction, yFractionFromTop, blankRects, log);
    log.replay();
    return anchor;
}

QList<QRect> OpenAIClient::ownWindowRects(int displayNumber)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (displayNumber < 1 || displayNumber > screens.size())
        return {};
    QList<QWindow *> shown;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->windowState() != Qt::WindowMinimized)
            shown.append(window);
    }
    if (shown.isEmpty())
        return {};

    // What of our windows the capture holds: each one's stacked window (its frame, under a window
    // manager, whose title bar is no question either) less what is stacked above it. A window that
    // the stack does not show (another desktop, iconified, not mapped yet) holds nothing. A tray
    // icon docked in another program's panel blanks that panel: no question is asked there.
    const WindowStack &stack = WindowStack::instance();
    const QList<WindowStack::ShownWindow> stacked =
        stack.shownWindows(ScreenLayout::instance().xScreens().value(displayNumber - 1, 0));
    QRegion seen;
    for (QWindow *window : std::as_const(shown)) {
        const quint64 number = stack.windowNumber(window);
        const auto at = std::find_if(stacked.begin(), stacked.end(),
                                     [number](const WindowStack::ShownWindow &w) { return w.number == number; });
        if (number == 0 || at == stacked.end())
            continue;
        QRegion part(at->bounds);
        for (auto above = at + 1; above != stacked.end() && !part.isEmpty(); ++above)
            part -= above->bounds;
        seen += part;
    }

    // The stack counts device pixels. Qt scales each screen about its top-left corner, which keeps
    // its place, so the display's device pixels start there too.
    const QScreen *screen = screens[displayNumber - 1];
    const QRect display = screen->geometry();
    const QRect devicePixels =
        QRectF(QPointF(display.topLeft()), QSizeF(display.size()) * screen->devicePixelRatio()).toAlignedRect();
    seen = seen.intersected(devicePixels).translated(-display.topLeft());
    return QList<QRect>(seen.begin(), seen.end());
}

std::optional<QByteArray> OpenAIClient::drawPointerMarker(const QByteArray &png, double xFraction,
                                                          double yFractionFromTop)
{
    return markedPng(decodePng(png), xFraction, yFractionFromTop);
}


void OpenAIClient::warmUpRecognition()
{
    CaptureWorker::shared().post([] { TextRecognizer::instance(); });
}

QCoro::Task<OpenAIClient::ScreenshotCapture> OpenAIClient::captureDisplay(CaptureTarget target,
                                                                          CancellationToken cancel)
{
    const QString folder = ScreenCaptureTool::temporaryDirectory();
    if (folder.isEmpty()) {
        logCaptureFailure(QStringLiteral("No private folder for the capture file."));
        throw OpenAIError(OpenAIError::Kind::captureFailed);
    }
    // Our own windows are on the capture, but never part of the question.
    const QList<QRect> ownWindows = ownWindowRects(target.displayNumber);
    const QString path = QDir(folder).filePath(QStringLiteral("quorvel-")
                                               + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                               + QStringLiteral(".png"));

    // The tool runs while the main thread goes on; a dismiss stops it and removes what it wrote.
    const QStringList arguments{QStringLiteral("-x"), QStringLiteral("-D"), QString::number(target.displayNumber),
                                QStringLiteral("-t"), QStringLiteral("png"), path};
    ScreenCaptureTool::Outcome tool;
    try {
        QCoro::Task<ScreenCaptureTool::Outcome> running = ScreenCaptureTool::run(arguments, cancel);
        tool = co_await running;
    } catch (const Cancelled &) {
        removeCaptureFiles(path);
        throw;
    }
    if (!tool.succeeded) {
        // A tool that failed by itself keeps its file (it may tell what went wrong); one we stopped
        // does not.
        if (tool.stopped)
            removeCaptureFiles(path);
        logCaptureFailure(tool.failure);
        throw OpenAIError(OpenAIError::Kind::captureFailed);
    }

    // Everything the worker needs from the main thread is gathered here, before the hop.
    CaptureJob job{path, target.xFraction, target.yFractionFromTop, ownWindows};
    auto working = CaptureWorker::shared().run([job = std::move(job)]() mutable { return processCapture(std::move(job)); });
    CaptureWork work = co_await working;
    // A dismissed answer leaves no trace, whatever became of its picture.
    cancel.throwIfCancelled();
    if (work.readError) {
        logCaptureFailure(QStringLiteral("The capture tool’s picture could not be read: ") + *work.readError);
        throw OpenAIError(OpenAIError::Kind::captureFailed);
    }

    work.log.replay();
    ScreenshotCapture capture;
    capture.target = target;
    if (work.anchor) {
        LogStore::shared().log(LogLevel::info, QStringLiteral("Selected OCR anchor: ") + *work.anchor);
        capture.target.anchorText = *work.anchor;
    } else {
        LogStore::shared().log(LogLevel::warning,
                               QStringLiteral("No OCR text near pointer — sending coordinates and marker only."));
    }
    if (!work.markedPng) {
        logCaptureFailure(QStringLiteral("The captured picture (%1 bytes) could not be decoded.").arg(work.capturedBytes));
        throw OpenAIError(OpenAIError::Kind::captureFailed);
    }
    capture.pngData = std::move(*work.markedPng);
    co_return capture;
}
