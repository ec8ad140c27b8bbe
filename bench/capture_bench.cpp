// Time from Enter to a ready request body, stage by stage, on fixture screenshots shown by a
// private Xvfb. Run it on one core, as the slowest machines we support:
//   OMP_THREAD_LIMIT=1 taskset -c 0 build/bench/capture_bench
// Each figure is the median of several runs, in milliseconds. Capture tools alone, side by side:
//   taskset -c 0 build/bench/capture_bench --tools OLD-TOOL NEW-TOOL [--rounds N]
#include "FixturePages.h"
#include "ProcessStats.h"
#include "engine/OpenAIClient.h"
#include "engine/ScreenCaptureTool.h"
#include "platform/FastPngImage.h"
#include "platform/SystemLog.h"
#include "platform/TextRecognizer.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <functional>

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

// CPU milliseconds (user + system) a process has used so far.
double cpuMsOf(qint64 pid)
{
    return cpuSecondsOf(pid) * 1000.0;
}

// CPU milliseconds of this process's children that have ended.
double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// One capture, waited for here. QCoro::waitFor never returns when the task throws, so a failed
// capture (the display gone, the tool failing) would hang the benchmark: it ends it instead.
OpenAIClient::ScreenshotCapture captureOrExit(const OpenAIClient::CaptureTarget &target)
{
    std::optional<OpenAIClient::ScreenshotCapture> capture;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            capture = co_await OpenAIClient::captureDisplay(target);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "capture_bench: the capture failed: %s\n", error.what());
        }
    }());
    if (!capture)
        std::exit(1);
    return std::move(*capture);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

template <typename F> double timeMs(F &&f)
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

struct BenchPage
{
    QString name;
    std::function<QImage()> load; // painting needs the application, which needs the page's size
    QPointF pointer;              // pixels
    // The answer window as the program places it (logical pixels of a screen of `logical` size at
    // `scale`), or empty for the older pictures, which were painted without it.
    QRect window;
    QSize logical;
    double scale = 1;
};

// The older pictures, then the question pages (each with the answer window in the picture).
QList<BenchPage> pages()
{
    using namespace FixturePages;
    QList<BenchPage> list = {
        {"quiz 1920×1080",
         [] { return QImage(QUORVEL_FIXTURES "/quiz-light.png"); },
         QPointF(640, 531),
         {},
         {1920, 1080},
         1},
        {"dense 1920×1080",
         [] { return QImage(QUORVEL_FIXTURES "/dense-light.png"); },
         QPointF(500, 604),
         {},
         {1920, 1080},
         1},
        {"dense 3840×2160",
         [] { return render(Page::dense, Theme::light, 2.0); },
         QPointF(1000, 1208),
         {},
         {1920, 1080},
         2},
    };
    QFile table(QUORVEL_FIXTURES "/question-pages/pages.tsv");
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return list;
    while (!table.atEnd()) {
        const QStringList fields = QString::fromUtf8(table.readLine()).trimmed().split(QLatin1Char('\t'));
        if (fields.size() != 5 || fields[0].startsWith(QLatin1Char('#')))
            continue;
        const QString file = QUORVEL_FIXTURES "/question-pages/" + fields[0] + ".png";
        const QSize size = QImageReader(file).size();
        const double scale = size.width() > 1920 ? 2 : 1;
        const QSize logical(qRound(size.width() / scale), qRound(size.height() / scale));
        list.append({fields[0], [file] { return QImage(file); },
                     QPointF(fields[1].toDouble(), fields[2].toDouble()),
                     QRect(logical.width() - 16 - 460, 16, 460, 460), logical, scale});
    }
    return list;
}

struct Stages
{
    double tool = 0, xServer = 0, decode = 0, recognition = 0, marker = 0, base64 = 0, chain = 0, whole = 0;
    double command = 0; // the `tesseract` command on the whole picture, or 0 without it
};

// The `tesseract` command on the whole picture, with the languages the program reads, as someone
// would recognise a screenshot without the program: its models are loaded on every run.
double commandMs(const QString &picture)
{
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (tesseract.isEmpty())
        return 0;
    QList<double> runs;
    for (int i = 0; i < 2; ++i) {
        runs << timeMs([&] {
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            p.setStandardErrorFile(QProcess::nullDevice());
            p.start(tesseract, {picture, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("eng+kor")});
            p.waitForFinished(-1);
        });
    }
    return median(runs);
}

} // namespace

// `capture_bench --page N`: measures page N alone, in a process whose (offscreen) screen is the
// page's, with a window of its own where the answer window is, so that the capture blanks it as the
// program's capture does. Prints one line of figures, then the anchor.
int measurePage(int argc, char *argv[], int index)
{
    const QList<BenchPage> all = pages();
    if (index < 0 || index >= all.size())
        return 2;
    const BenchPage &page = all[index];
    QImage image;
    QTemporaryDir scratch;
    // A desktop session keeps its runtime folder in memory (tmpfs); so does the benchmark.
    QTemporaryDir runtime(QFileInfo::exists("/dev/shm") ? "/dev/shm/quorvel-bench-XXXXXX" : QString());
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString config = scratch.filePath("screen.json");
    {
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(
            QString(
                R"({"screens":[{"name":"bench","x":0,"y":0,"width":%1,"height":%2,"logicalDpi":96,"logicalBaseDpi":96,"dpr":%3}]})")
                .arg(page.logical.width())
                .arg(page.logical.height())
                .arg(page.scale)
                .toUtf8());
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    QGuiApplication app(argc, argv);
    QuietLog quiet;
    SystemLog::setInstance(&quiet);
    ScreenCaptureTool::setProgramOverride(QStringLiteral(QUORVEL_SCREENCAPTURE));
    image = page.load();
    QRasterWindow window;
    if (!page.window.isEmpty()) {
        window.setFlags(Qt::Tool | Qt::FramelessWindowHint);
        window.setGeometry(page.window);
        window.show();
    }
    const int runs = 7;
    QTextStream out(stdout);

    const QString picture = scratch.filePath("picture.png");
    image.convertToFormat(QImage::Format_RGB32).save(picture, "PNG", 0);
    PrivateDisplay display;
    Fixture fixture{page.name, image, page.pointer};
    if (!display.start(fixture, picture, QCoreApplication::applicationFilePath())) {
        out << "could not start Xvfb\n";
        return 1;
    }
    OpenAIClient::CaptureTarget target;
    target.displayNumber = 1;
    target.xFraction = page.pointer.x() / image.width();
    target.yFractionFromTop = page.pointer.y() / image.height();
    const QList<QRect> blank = OpenAIClient::ownWindowRects(1);

    // Wait until the picture is on screen (the capture tool sees the page's own colours), and warm
    // the recogniser up.
    OpenAIClient::ScreenshotCapture capture;
    for (int i = 0; i < 100; ++i) {
        capture = captureOrExit(target);
        const QImage shot = QImage::fromData(capture.pngData, "PNG");
        if (shot.size() == image.size() && shot.pixel(5, 5) == image.pixel(5, 5) &&
            shot.pixel(image.width() - 5, image.height() - 5) ==
                image.pixel(image.width() - 5, image.height() - 5))
            break;
        QThread::msleep(100);
    }
    // Where the program's capture puts its file: the private runtime folder.
    const QString shot = QDir(runtime.path()).filePath("shot.png");
    QList<double> tool, decode, recognition, markerWithDecode, base64, chain, whole;
    QByteArray png;
    double xServerMs = 0;
    for (int i = 0; i < runs; ++i) {
        const double xBefore = cpuMsOf(display.xvfb.processId());
        // The tool alone, from its start to its exit.
        tool << timeMs([&] {
            QProcess p;
            p.start(ScreenCaptureTool::program(), {"-x", "-D", "1", "-t", "png", shot});
            p.waitForFinished(-1);
        });
        xServerMs += cpuMsOf(display.xvfb.processId()) - xBefore;
        // What the program does next with the tool's file: read it and decode it.
        QImage image;
        decode << timeMs([&] {
            QString readError;
            qint64 size = 0;
            image = FastPng::decodeCaptureFile(shot, &readError, &size);
        });
        {
            QFile f(shot);
            f.open(QIODevice::ReadOnly);
            png = f.readAll();
        }
        QFile::remove(shot);
        // The recogniser's call decodes the PNG itself, checksums checked: that decoding, timed just
        // before it on the same bytes, is taken off each run's time. Both decode into memory kept
        // from the decoding before, as the program's captures do one after another: into fresh
        // memory a 4K picture costs some 30 ms of page faults more.
        image = QImage();
        FastPng::decodeImage(png);
        const double itsDecode = timeMs([&] { FastPng::decodeImage(png); });
        recognition << timeMs([&] {
            OpenAIClient::recognizeAnchorText(png, target.xFraction, target.yFractionFromTop, blank);
        }) - itsDecode;
        markerWithDecode << timeMs(
            [&] { OpenAIClient::drawPointerMarker(png, target.xFraction, target.yFractionFromTop); });
        base64 << timeMs([&] { capture.pngData.toBase64(); });
        chain << timeMs([&] {
            capture = captureOrExit(target);
            capture.pngData.toBase64();
        });
    }
    const QImage decoded = FastPng::decodeImage(png, FastPng::Checksums::skip);
    for (int i = 0; i < 3; ++i)
        whole << timeMs([&] { TextRecognizer::instance().recognizeLines(decoded); });
    {
        QFile f(shot);
        f.open(QIODevice::WriteOnly);
        f.write(png);
    }
    const double command = commandMs(shot);
    out << "RESULT " << median(tool) << ' ' << xServerMs / runs << ' ' << median(decode) << ' '
        << median(recognition) << ' ' << median(markerWithDecode) << ' '
        << median(base64) << ' ' << median(chain) << ' ' << median(whole) << ' ' << command << '\n'
        << "ANCHOR " << capture.target.anchorText << " | request image " << capture.pngData.size() / 1024
        << " KB\n";
    return 0;
}

// `capture_bench --recognition N`: the recognition stage of page N alone, without a display: the
// anchor's median over 9 readings and the whole picture's over 3, in milliseconds. Quick enough to
// compare two builds page by page, turn about, on a busy machine.
int measureRecognition(int argc, char *argv[], int index)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QuietLog quiet;
    SystemLog::setInstance(&quiet);
    const QList<BenchPage> all = pages();
    if (index < 0 || index >= all.size())
        return 2;
    const BenchPage &page = all[index];
    const QImage image = page.load();
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    const double scale = page.scale;
    const QList<QRect> blank = page.window.isEmpty()
                                   ? QList<QRect>()
                                   : QList<QRect>{QRect(page.window.topLeft() * scale, page.window.size() * scale)};
    const double x = page.pointer.x() / image.width(), y = page.pointer.y() / image.height();
    std::optional<QString> anchor = OpenAIClient::recognizeAnchorText(png, x, y, blank);
    QList<double> anchorMs, whole;
    for (int i = 0; i < 9; ++i) {
        // The call decodes the PNG itself: that decoding, timed just before it, is taken off.
        const double itsDecode = timeMs([&] { FastPng::decodeImage(png); });
        anchorMs << timeMs([&] { anchor = OpenAIClient::recognizeAnchorText(png, x, y, blank); }) - itsDecode;
    }
    for (int i = 0; i < 3; ++i)
        whole << timeMs([&] { TextRecognizer::instance().recognizeLines(image); });
    QTextStream(stdout) << page.name << ' ' << median(anchorMs) << ' ' << median(whole) << ' '
                        << anchor.value_or(QStringLiteral("(none)")) << '\n';
    return 0;
}

// `capture_bench --tools TOOL… [--rounds N]`: capture tools side by side, taking turns, on a
// private Xvfb showing the dense page at 1920 × 1080 and at 3840 × 2160: each tool's run (from
// start to exit), its own CPU time and the X server's CPU time during it, as medians over the
// rounds; and whether they all wrote the same file. Two builds of the tool (before and after a
// change) are compared in one run this way, on a busy machine too.
int compareTools(int argc, char *argv[], const QStringList &tools, int rounds)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir scratch;
    // A desktop session keeps its runtime folder in memory (tmpfs); so does the benchmark.
    QTemporaryDir runtime(QFileInfo::exists("/dev/shm") ? "/dev/shm/quorvel-bench-XXXXXX" : QString());
    out << "medians over " << rounds << " rounds, the tools taking turns; ms\n";
    for (int t = 0; t < tools.size(); ++t)
        out << "tool " << t + 1 << ": " << tools[t] << "\n";
    out << QString("%1 %2 %3 %4 %5 %6\n")
               .arg("screen", -12)
               .arg("tool", 5)
               .arg("run", 8)
               .arg("its CPU", 8)
               .arg("X CPU", 8)
               .arg("same PNG", 9);
    for (const double scale : {1.0, 2.0}) {
        const QImage page = FixturePages::render(FixturePages::Page::dense, FixturePages::Theme::light, scale)
                                .convertToFormat(QImage::Format_RGB32);
        const QString picture = scratch.filePath("page.png");
        page.save(picture, "PNG", 0);
        PrivateDisplay display;
        if (!display.start(Fixture{"dense", page, {}}, picture, QCoreApplication::applicationFilePath())) {
            out << "could not start Xvfb\n";
            return 1;
        }
        const QString shot = QDir(runtime.path()).filePath("shot.png");
        const auto capture = [&](const QString &tool) {
            QProcess p;
            p.start(tool, {"-x", "-D", "1", "-t", "png", shot});
            p.waitForFinished(-1);
            QFile f(shot);
            f.open(QIODevice::ReadOnly);
            const QByteArray png = f.readAll();
            QFile::remove(shot);
            return png;
        };
        for (int i = 0; i < 100; ++i) { // until the page is on screen
            const QImage shown = QImage::fromData(capture(tools.first()), "PNG");
            if (shown.size() == page.size() && shown.pixel(5, 5) == page.pixel(5, 5)
                && shown.pixel(page.width() - 5, page.height() - 5) == page.pixel(page.width() - 5, page.height() - 5))
                break;
            QThread::msleep(100);
        }
        QList<QList<double>> run(tools.size()), own(tools.size()), server(tools.size());
        QList<QByteArray> files(tools.size());
        for (int round = 0; round < rounds; ++round) {
            for (int t = 0; t < tools.size(); ++t) {
                const double xBefore = cpuMsOf(display.xvfb.processId()), ownBefore = childrenCpuMs();
                QProcess p;
                QElapsedTimer timer;
                timer.start();
                p.start(tools[t], {"-x", "-D", "1", "-t", "png", shot});
                p.waitForFinished(-1);
                run[t] << timer.nsecsElapsed() / 1e6;
                own[t] << childrenCpuMs() - ownBefore;
                server[t] << cpuMsOf(display.xvfb.processId()) - xBefore;
                QFile f(shot);
                f.open(QIODevice::ReadOnly);
                files[t] = f.readAll();
                QFile::remove(shot);
            }
        }
        for (int t = 0; t < tools.size(); ++t) {
            out << QString("%1 %2 %3 %4 %5 %6\n")
                       .arg(QString("%1×%2").arg(page.width()).arg(page.height()), -12)
                       .arg(t + 1, 5)
                       .arg(median(run[t]), 8, 'f', 1)
                       .arg(median(own[t]), 8, 'f', 1)
                       .arg(median(server[t]), 8, 'f', 1)
                       .arg(files[t] == files.first() && !files[t].isEmpty() ? "yes" : "no", 9);
        }
        out.flush();
    }
    return 0;
}

int main(int argc, char *argv[])
{
    if (argc >= 3 && QByteArray(argv[1]) == "--tools") {
        QStringList tools;
        int rounds = 9;
        for (int i = 2; i < argc; ++i) {
            if (QByteArray(argv[i]) == "--rounds" && i + 1 < argc)
                rounds = std::max(1, QByteArray(argv[++i]).toInt());
            else
                tools << QString::fromLocal8Bit(argv[i]);
        }
        return compareTools(argc, argv, tools, rounds);
    }
    if (argc == 3 && QByteArray(argv[1]) == "--show")
        return showPicture(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--recognition")
        return measureRecognition(argc, argv, QByteArray(argv[2]).toInt());
    if (argc == 3 && QByteArray(argv[1]) == "--page")
        return measurePage(argc, argv, QByteArray(argv[2]).toInt());
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << "stage medians in ms over 7 runs (whole-image recognition: 3 runs), one process per page\n"
        << "tool is the capture tool's run alone, from its start to its exit, writing into the private\n"
        << "runtime folder as the program's capture does; X cpu the X server's CPU time during it (mean,\n"
        << "in ticks of the system's clock); decode reads the tool's file and decodes it, as the program\n"
        << "does next (checksums skipped); recog is the anchor's recognition without the decoding that its\n"
        << "call does (timed just before it on the same bytes and taken off, run by run);\n"
        << "mark+png is the marker call whole (decode, draw, encode);\n"
        << "chain is the whole capture (tool to marked PNG) plus Base64; whole is the whole picture's\n"
        << "recognition; w/recog and w/chain are whole divided by recog and by chain.\n"
        << "cmd is the `tesseract` command on the whole picture (models loaded each time; eng+kor),\n"
        << "when it is installed, and c/chain that divided by chain.\n"
        << "The question pages hold the answer window; the capture blanks it for recognition.\n";
    out << QString("%1 %2 %3 %4 %5 %6 %7 %8 | %9 %10 %11 | %12 %13\n")
               .arg("page", -24)
               .arg("tool", 7)
               .arg("X cpu", 6)
               .arg("decode", 7)
               .arg("recog", 7)
               .arg("mark+png", 8)
               .arg("base64", 7)
               .arg("chain", 7)
               .arg("whole", 7)
               .arg("w/recog", 7)
               .arg("w/chain", 7)
               .arg("cmd", 7)
               .arg("c/chain", 7);
    out.flush();
    const QList<BenchPage> all = pages();
    struct Row
    {
        QString name;
        bool large;
        bool questionPage;
        Stages stages;
    };
    QList<Row> rows;
    for (int i = 0; i < all.size(); ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--page", QString::number(i)});
        child.waitForFinished(-1);
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        const QString result = lines.value(0);
        if (!result.startsWith("RESULT ")) {
            out << all[i].name << ": " << lines.join(" ") << "\n";
            continue;
        }
        const QStringList f = result.mid(7).split(QLatin1Char(' '));
        Stages st{f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble(), f[4].toDouble(),
                  f[5].toDouble(), f[6].toDouble(), f[7].toDouble(), f.value(8).toDouble()};
        rows.append({all[i].name, all[i].scale > 1, !all[i].window.isEmpty(), st});
        out << QString("%1 %2 %3 %4 %5 %6 %7 %8 | %9 %10 %11 | %12 %13\n")
                   .arg(all[i].name, -24)
                   .arg(st.tool, 7, 'f', 1)
                   .arg(st.xServer, 6, 'f', 0)
                   .arg(st.decode, 7, 'f', 1)
                   .arg(st.recognition, 7, 'f', 1)
                   .arg(st.marker, 8, 'f', 1)
                   .arg(st.base64, 7, 'f', 1)
                   .arg(st.chain, 7, 'f', 1)
                   .arg(st.whole, 7, 'f', 1)
                   .arg(st.whole / st.recognition, 7, 'f', 1)
                   .arg(st.whole / st.chain, 7, 'f', 1)
                   .arg(st.command, 7, 'f', 1)
                   .arg(st.command / st.chain, 7, 'f', 1);
        out << "  " << lines.value(1).mid(7) << "\n";
        out.flush();
    }
    // The goals are for the question pages (each with the answer window in the picture).
    for (const bool large : {false, true}) {
        QList<double> chains, ratios, recognitionRatios, commandRatios;
        QString worst;
        double worstChain = -1;
        int threeTimes = 0;
        for (const Row &row : rows) {
            if (row.large != large || !row.questionPage)
                continue;
            chains << row.stages.chain;
            ratios << row.stages.whole / row.stages.chain;
            threeTimes += row.stages.whole >= 3 * row.stages.chain;
            recognitionRatios << row.stages.whole / row.stages.recognition;
            if (row.stages.command > 0)
                commandRatios << row.stages.command / row.stages.chain;
            if (row.stages.chain > worstChain) {
                worstChain = row.stages.chain;
                worst = row.name;
            }
        }
        if (chains.isEmpty())
            continue;
        out << "question pages at " << (large ? "3840×2160" : "1920×1080") << " (" << chains.size()
            << "): chain median " << QString::number(median(chains), 'f', 1) << " ms, worst "
            << QString::number(worstChain, 'f', 1) << " ms (" << worst << "); smallest whole/recog "
            << QString::number(*std::min_element(recognitionRatios.begin(), recognitionRatios.end()), 'f', 1)
            << ", smallest whole/chain " << QString::number(*std::min_element(ratios.begin(), ratios.end()), 'f', 1)
            << " (at least 3 on " << threeTimes << " of " << chains.size() << ")";
        if (!commandRatios.isEmpty())
            out << ", smallest cmd/chain "
                << QString::number(*std::min_element(commandRatios.begin(), commandRatios.end()), 'f', 1);
        out << "\n";
    }
    return 0;
}
