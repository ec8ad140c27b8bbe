// Typing of a long answer: what each typed character costs as the answer grows.
//
// 1. The cursor that finds the next character: it looks only around its position, so its cost
//    stays flat however long the answer has grown (no display needed).
// 2. The answer window (the program's own OverlayController and OverlayContentView.qml) while a
//    character is typed every 10 ms, as the answer session types: one answer grows, typed as fast
//    as the window takes it, to each length in turn, and there 500 characters are typed at the
//    session's pace. Per character:
//    the main thread's CPU time, the whole process's (rendering included, whichever thread does
//    it), and the pace actually kept (10 ms when the main thread keeps up). Two shapes of answer:
//    paragraphs of about 400 characters, and one paragraph without a line break.
//
// The window needs a display. It draws with the renderer the program would choose on this display
// (Qt Quick's software renderer where OpenGL is only a software rasteriser), and says which and
// why; the environment forces another, as it does the program's:
//   xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" build/bench/typing_bench
//   QSG_RHI_BACKEND=opengl xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" build/bench/typing_bench
// Without a display only the first part runs.
#include "app/RendererChoice.h"
#include "engine/FakeAnswerSession.h"
#include "engine/Graphemes.h"
#include "engine/OverlayController.h"
#include "engine/ShortcutStore.h"
#include "platform/GraphicsProbe.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

namespace {

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Lets the event loop run (and wait, idle, for its next event) for a while.
void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void benchCursor()
{
    const QString unit = QStringLiteral("The answer is B. 👍🏽 e\u0301 🇰🇷 각 ");
    std::printf("The cursor that finds the next character\n");
    std::printf("%12s %22s %22s\n", "answer size", "cursor µs/character", "whole-text µs/character");
    for (const qsizetype size : {qsizetype(10'000), qsizetype(1'000'000), qsizetype(10'000'000)}) {
        const QString text = unit.repeated(size / unit.size() + 1);
        constexpr int steps = 2000;

        // The cursor after typing all but the last `steps` characters' worth of text.
        Graphemes::Cursor cursor;
        while (cursor.position() < text.size() - 4 * steps)
            cursor.advance(text);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < steps; ++i)
            cursor.advance(text);
        const double cursorMicros = timer.nsecsElapsed() / 1000.0 / steps;

        // What each step cost before: a boundary finder over the whole text.
        constexpr int wholeSteps = 20;
        qsizetype position = cursor.position();
        timer.restart();
        for (int i = 0; i < wholeSteps; ++i) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
            finder.setPosition(position);
            position = finder.toNextBoundary();
        }
        const double wholeMicros = timer.nsecsElapsed() / 1000.0 / wholeSteps;
        std::printf("%12lld %22.2f %22.1f\n", static_cast<long long>(text.size()), cursorMicros, wholeMicros);
    }
}

QString rendererName(QQuickWindow *window)
{
    const QSGRendererInterface *renderer = window->rendererInterface();
    if (!renderer)
        return QStringLiteral("unknown");
    if (renderer->graphicsApi() == QSGRendererInterface::Software)
        return QStringLiteral("software");
    QString name = QStringLiteral("OpenGL");
    QOpenGLContext probe;
    if (probe.create()) {
        QOffscreenSurface surface;
        surface.create();
        if (probe.makeCurrent(&surface)) {
            const auto *text = reinterpret_cast<const char *>(probe.functions()->glGetString(GL_RENDERER));
            if (text)
                name += QStringLiteral(" (%1)").arg(QString::fromLatin1(text));
            probe.doneCurrent();
        }
    }
    return name;
}

// Tells Qt Quick what the program would choose here, as the program does before its first window,
// and says which renderer that is and why.
QString chooseRendererAsTheProgramDoes()
{
    const RendererChoice choice =
        chooseRenderer([](const char *name) { return qEnvironmentVariable(name); }, GraphicsProbe::instance());
    if (choice.renderer == Renderer::software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (choice.renderer != Renderer::environment)
        return QStringLiteral("the program's choice here: ") + choice.reason;
    const RendererChoice own = chooseRenderer([](const char *) { return QString(); }, GraphicsProbe::instance());
    return choice.reason + QStringLiteral(" Not the program's choice, unless the environment sets it: ")
           + own.reason;
}

void benchWindow(const QString &why)
{
    QTemporaryDir settingsFolder;
    ShortcutStore shortcuts(
        std::make_unique<QSettings>(settingsFolder.filePath(QStringLiteral("s.ini")), QSettings::IniFormat));
    FakeAnswerSession session;
    OverlayController overlay(&session, &shortcuts);
    overlay.show();
    runFor(500);
    const QString renderer = rendererName(overlay.panel());
    std::printf("\nThe answer window, one character every 10 ms, drawn by the %s renderer\n(%s)\n",
                qPrintable(renderer), qPrintable(why));
    std::printf("%-14s %12s %20s %22s %16s  (%s)\n", "answer", "length", "main thread ms/char",
                "whole process ms/char", "pace ms/char", qPrintable(renderer));

    const QString sentence =
        QStringLiteral("The answer is B, because the loop prints each item once — é, 👍🏽. ");
    constexpr int typed = 500;
    const QList<int> lengths{1'000, 5'000, 10'000, 20'000, 50'000};
    for (const bool paragraphs : {true, false}) {
        QString text;
        while (text.size() < lengths.last() + (typed + 1) * lengths.size() * 2) {
            text += sentence;
            if (paragraphs && text.size() % 400 < sentence.size())
                text += QLatin1Char('\n');
        }
        // One answer that grows through every length, as the session would type it.
        session.setMode(MenuBarIconMode::streaming);
        session.setDisplayedText(QString());
        Graphemes::Cursor cursor;
        const auto typeNext = [&] {
            const qsizetype from = cursor.position();
            session.appendDisplayedText(text.sliced(from, cursor.advance(text) - from));
        };
        for (const int length : lengths) {
            // Up to the length at once, drawing now and then on the way.
            for (int count = 0; cursor.position() < length; ++count) {
                typeNext();
                if (count % 20 == 0)
                    QCoreApplication::processEvents();
            }
            runFor(1000);

            int count = 0;
            QEventLoop typing;
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            tick.setInterval(10);
            QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
                typeNext();
                if (++count == typed) {
                    tick.stop();
                    typing.quit();
                }
            });
            QElapsedTimer wall;
            const double thread = threadCpuMs();
            const double process = processCpuMs();
            wall.start();
            tick.start();
            typing.exec();
            runFor(20); // the last frame
            std::printf("%-14s %12d %20.3f %22.3f %16.2f\n", paragraphs ? "paragraphs" : "one paragraph",
                        length, (threadCpuMs() - thread) / typed, (processCpuMs() - process) / typed,
                        double(wall.elapsed()) / typed);
            std::fflush(stdout);
        }
    }
    overlay.releasePanel();
}

} // namespace

int main(int argc, char *argv[])
{
    benchCursor();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::printf("\nNo display: the answer window is not measured.\n");
        return 0;
    }
    QGuiApplication app(argc, argv);
    benchWindow(chooseRendererAsTheProgramDoes());
    return 0;
}

