// Time from Enter to a ready request body, stage by stage, on fixture screenshots shown by a
// private Xvfb. Run it on one core, as the slowest machines we support:
//   OMP_THREAD_LIMIT=1 taskset -c 0 build/bench/capture_bench
// Each figure is the median of several runs, in milliseconds.
#include "FixturePages.h"
#include "engine/OpenAIClient.h"
#include "engine/ScreenCaptureTool.h"
#include "platform/FastPngImage.h"
#include "platform/SystemLog.h"
#include "platform/TextRecognizer.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

class QuietLog final : public SystemLog
{
public:
    void write(const QString &) override {}
};

class PictureWindow : public QRasterWindow
{
public:
    explicit PictureWindow(QImage picture) : m_picture(std::move(picture)) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(QPoint(0, 0), m_picture); }

private:
    QImage m_picture;
};

// `capture_bench --show PICTURE`: the child that puts the picture on the private display.
int showPicture(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    PictureWindow window{QImage(QString::fromLocal8Bit(argv[2]))};
    window.setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(QRect(QPoint(0, 0), QImage(QString::fromLocal8Bit(argv[2])).size()));
    window.show();
    return app.exec();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

template<typename F>
double timeMs(F &&f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return timer.nsecsElapsed() / 1e6;
}

struct Fixture
{
    QString name;
    QImage image;
    QPointF pointer; // pixels
};

class PrivateDisplay
{
public:
    bool start(const Fixture &fixture, const QString &picturePath, const QString &self)
    {
        for (int n = 300; n < 400; ++n) {
            if (QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
                continue;
            name = QString(":%1").arg(n);
            xvfb.start("Xvfb", {name, "-screen", "0",
                                QString("%1x%2x24").arg(fixture.image.width()).arg(fixture.image.height()),
                                "-noreset", "-nolisten", "tcp"});
            if (!xvfb.waitForStarted())
                return false;
            for (int i = 0; i < 100 && !QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)); ++i)
                QThread::msleep(50);
            if (xvfb.state() != QProcess::Running)
                continue;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DISPLAY", name);
            viewer.setProcessEnvironment(env);
            viewer.start(self, {"--show", picturePath});
            qputenv("DISPLAY", name.toLocal8Bit());
            return viewer.waitForStarted();
        }
        return false;
    }
    ~PrivateDisplay()
    {
        for (QProcess *p : {&viewer, &xvfb}) {
            p->terminate();
            p->waitForFinished(3000);
        }
    }
    QString name;
    QProcess xvfb, viewer;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && QByteArray(argv[1]) == "--show")
        return showPicture(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A desktop session keeps its runtime folder in memory (tmpfs); so does the benchmark.
    QTemporaryDir runtime(QFileInfo::exists("/dev/shm") ? "/dev/shm/quorvel-bench-XXXXXX" : QString());
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QGuiApplication app(argc, argv);
    QuietLog quiet;
    SystemLog::setInstance(&quiet);
    ScreenCaptureTool::setProgramOverride(QStringLiteral(QUORVEL_SCREENCAPTURE));
    QTextStream out(stdout);
    const int runs = 11;

    using namespace FixturePages;
    const QList<Fixture> fixtures = {
        {"quiz 1920×1080", QImage(QUORVEL_FIXTURES "/quiz-light.png"), QPointF(640, 531)},
        {"dense 1920×1080", QImage(QUORVEL_FIXTURES "/dense-light.png"), QPointF(500, 604)},
        {"dense 3840×2160", render(Page::dense, Theme::light, 2.0), QPointF(1000, 1208)},
    };
    QTemporaryDir scratch;
    out << "stage medians in ms over " << runs << " runs (whole-image recognition: 3 runs)\n"
        << "recog excludes the PNG decode; mark+png is the marker call whole (decode, draw, encode);\n"
        << "chain is the whole capture (tool to marked PNG) plus Base64; ratio is whole / recog\n";
    out << QString("%1 %2 %3 %4 %5 %6 %7 | %8 %9\n")
               .arg("fixture", -16).arg("tool", 7).arg("decode", 7).arg("recog", 7).arg("mark+png", 7)
               .arg("base64", 7).arg("chain", 7).arg("whole", 7).arg("ratio", 6);
    out.flush();
    for (const Fixture &fixture : fixtures) {
        const QString picture = scratch.filePath("picture.png");
        fixture.image.convertToFormat(QImage::Format_RGB32).save(picture, "PNG", 0);
        PrivateDisplay display;
        if (!display.start(fixture, picture, QCoreApplication::applicationFilePath())) {
            out << fixture.name << ": could not start Xvfb\n";
            return 1;
        }
        OpenAIClient::CaptureTarget target;
        target.displayNumber = 1;
        target.xFraction = fixture.pointer.x() / fixture.image.width();
        target.yFractionFromTop = fixture.pointer.y() / fixture.image.height();

        // Wait until the picture is on screen, and warm the recogniser up.
        OpenAIClient::ScreenshotCapture capture;
        for (int i = 0; i < 100; ++i) {
            capture = QCoro::waitFor(OpenAIClient::captureDisplay(target));
            if (!capture.target.anchorText.isEmpty())
                break;
            QThread::msleep(100);
        }
        const QString shot = scratch.filePath("shot.png");
        QList<double> tool, decode, recognitionWithDecode, markerWithDecode, base64, chain, whole;
        QByteArray png;
        for (int i = 0; i < runs; ++i) {
            tool << timeMs([&] {
                QProcess p;
                p.start(ScreenCaptureTool::program(), {"-x", "-D", "1", "-t", "png", shot});
                p.waitForFinished(-1);
                QFile f(shot);
                f.open(QIODevice::ReadOnly);
                png = f.readAll();
                QFile::remove(shot);
            });
            QImage image;
            decode << timeMs([&] { image = FastPng::decodeImage(png); });
            // Both calls decode the PNG themselves; the decoding's median is taken off below.
            recognitionWithDecode << timeMs([&] {
                OpenAIClient::recognizeAnchorText(png, target.xFraction, target.yFractionFromTop);
            });
            markerWithDecode << timeMs([&] {
                OpenAIClient::drawPointerMarker(png, target.xFraction, target.yFractionFromTop);
            });
            base64 << timeMs([&] { capture.pngData.toBase64(); });
            chain << timeMs([&] {
                capture = QCoro::waitFor(OpenAIClient::captureDisplay(target));
                capture.pngData.toBase64();
            });
        }
        for (int i = 0; i < 3; ++i)
            whole << timeMs([&] { TextRecognizer::instance().recognizeLines(FastPng::decodeImage(png)); })
                         - median(decode);
        out << QString("%1 %2 %3 %4 %5 %6 %7 | %8 %9\n")
                   .arg(fixture.name, -16)
                   .arg(median(tool), 7, 'f', 1)
                   .arg(median(decode), 7, 'f', 1)
                   .arg(median(recognitionWithDecode) - median(decode), 7, 'f', 1)
                   .arg(median(markerWithDecode), 7, 'f', 1)
                   .arg(median(base64), 7, 'f', 1)
                   .arg(median(chain), 7, 'f', 1)
                   .arg(median(whole), 7, 'f', 1)
                   .arg(median(whole) / (median(recognitionWithDecode) - median(decode)), 6, 'f', 1);
        out << "  anchor: " << capture.target.anchorText << " | request image " << capture.pngData.size() / 1024
            << " KB\n";
        out.flush();
    }
    return 0;
}
