// The program as the user meets it, on a private Xvfb with a tray: how long from the reveal
// shortcut's last key to the answer window on screen (mapped), from Return to the answer window's
// first frame showing "Thinking" (the program reports its frames when QUORVEL_TRACE_FRAMES is set),
// from Return to the answer request arriving at the backend, and what the program costs while it
// waits (CPU time, its busiest thread, resident memory) with its main window closed and open.
// The screen shows a question page of the capture fixtures with the pointer on an option, so that
// Return → request holds the whole capture: the tool, the recognition of the line under the
// pointer (each request's anchor is checked against the page's) and the marked picture.
//
// The program runs as it ships, with the renderer it chooses for itself, and beside that with Qt
// Quick's software renderer forced (QT_QUICK_BACKEND=software, as the tests run it). Other builds
// of the program given as arguments are measured the same way, in the same run:
//   bench/run-shell-bench.sh build [--rounds N] [PROGRAM…]
// Each round measures every column once, in turn; the figures are medians over the rounds (and,
// for the timings, over the answers of every round), in milliseconds and megabytes.
//
// Needs a session bus with an unlocked keyring (the answer needs a signed-in user) and trayer; run it
// on one core, as the slowest machines we support (the program, its capture tool, the X server and
// this benchmark then share it):
//   taskset -c 0 bench/run-shell-bench.sh build
//
// The keys are sent and the window's mapping is seen with Xlib directly, so that no helper
// process sits between the key and the clock.
#include "account/AppServices.h"
#include "account/BackendSession.h"
#include "account/SessionStore.h"
#include "common/TestBackend.h"
#include "ProcessStats.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

const int answers = 30;
const int earlyAnswers = 10; // memory after these, against after all: no growth between

// The question page on screen, the pointer on its option b, and the line the recogniser should
// find there (tests/engine/fixtures/question-pages/pages.tsv).
const char *const questionPage = QUORVEL_FIXTURES "/question-pages/lms-radio-light.png";
const int pointerX = 242, pointerY = 373;
const QString pageAnchor = QStringLiteral("b. the mitochondrion");

class PictureWindow : public QRasterWindow
{
public:
    explicit PictureWindow(QImage picture) : m_picture(std::move(picture)) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(QPoint(0, 0), m_picture); }

private:
    QImage m_picture;
};

// `shell_bench --show PICTURE`: the child that shows the page under everything else, as the window
// of the program the user answers in.
int showPicture(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QImage picture(QString::fromLocal8Bit(argv[2]));
    if (picture.isNull())
        return 1;
    PictureWindow window(picture);
    window.setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(QRect(QPoint(0, 0), picture.size()));
    window.show();
    return app.exec();
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Windows come and go between an event and the question about them (menus, the other instance's).
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

class Keyboard
{
public:
    explicit Keyboard(Display *display) : m_display(display) {}
    void press(KeySym sym) { send(sym, True); }
    void release(KeySym sym) { send(sym, False); }

private:
    void send(KeySym sym, Bool down)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), down, CurrentTime);
        XFlush(m_display);
    }
    Display *m_display;
};

// Waits for the next map (or unmap) of an override-redirect window of 460 × 460; returns the
// milliseconds from `since`, or -1.
double waitForAnswerWindow(Display *display, bool mapped, const QElapsedTimer &since, int timeoutMs)
{
    while (since.elapsed() < timeoutMs) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            const bool isMap = event.type == MapNotify && mapped;
            const bool isUnmap = event.type == UnmapNotify && !mapped;
            if (!isMap && !isUnmap)
                continue;
            const double at = since.nsecsElapsed() / 1e6;
            const Window window = isMap ? event.xmap.window : event.xunmap.window;
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, window, &attributes) && attributes.override_redirect
                && attributes.width == 460 && attributes.height == 460)
                return at;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return -1;
}

// Every thread's CPU seconds so far, by thread id, with its name.
QMap<QString, QPair<QString, double>> threadSeconds(qint64 pid)
{
    QMap<QString, QPair<QString, double>> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : tid;
        threads.insert(tid, {name, cpuSecondsOf(tasks.filePath(tid + QStringLiteral("/stat")))});
    }
    return threads;
}

double residentMegabytes(qint64 pid)
{
    return statusMegabytes(pid, "VmRSS");
}

struct Idle
{
    double cpuPercent = -1;
    double resident = -1;
    QString busiest; // the thread that used the most, and how much
};

// Lets the program settle, then watches it for ten seconds.
Idle idleCost(qint64 pid)
{
    QThread::msleep(2000);
    QCoreApplication::processEvents();
    const double start = cpuSecondsOf(pid);
    const auto threadsBefore = threadSeconds(pid);
    QThread::msleep(10000);
    const double used = cpuSecondsOf(pid) - start;
    Idle idle;
    idle.cpuPercent = used * 10.0;
    idle.resident = residentMegabytes(pid);
    double most = -1;
    for (const auto &[tid, thread] : threadSeconds(pid).asKeyValueRange()) {
        const double spent = thread.second - threadsBefore.value(tid, {thread.first, 0}).second;
        if (spent > most) {
            most = spent;
            idle.busiest = QStringLiteral("%1 %2 %").arg(thread.first).arg(spent * 10.0, 0, 'f', 1);
        }
    }
    return idle;
}

// One column: a program and the renderer it is given.
struct Column
{
    QString title;
    QString program;
    bool softwareForced = false;
};

// What one run of one column measured.
struct Run
{
    double startup = -1;
    Idle idleClosed, idleAfterAnswers, idleOpen;
    double residentAfterEarly = -1, residentAfterAll = -1;
    QList<double> mapped, thinking, request, unmapped;
    int anchored = 0; // requests that carried the page's line under the pointer
    QStringList errors; // the program's error lines, which explain missing figures
};

class Bench
{
public:
    bool start()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) {
            std::fprintf(stderr, "shell_bench: no X display\n");
            return false;
        }
        XSetErrorHandler(ignoreErrors);
        // The keys typed here go, as on a desktop, to an application: this one. The X server sends
        // what it records for the program's key monitor only when it next sends something to a
        // client; a key that no client takes would reach the program late, with the next one.
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask | KeyPressMask | KeyReleaseMask);
        // A tray, as on a desktop: the main window then stays closed until asked for.
        m_tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request",
                                                "--height", "32", "--SetDockType", "true", "--expand", "false"});
        if (!m_tray.waitForStarted()) {
            std::fprintf(stderr, "shell_bench: trayer could not be started\n");
            return false;
        }
        QThread::msleep(1000);

        m_page.start(QCoreApplication::applicationFilePath(), {"--show", QString::fromUtf8(questionPage)});
        if (!m_page.waitForStarted()) {
            std::fprintf(stderr, "shell_bench: the question page could not be shown\n");
            return false;
        }
        QThread::msleep(1000);
        if (m_page.state() != QProcess::Running) {
            std::fprintf(stderr, "shell_bench: the question page could not be shown: %s\n", questionPage);
            return false;
        }
        XWarpPointer(m_display, None, DefaultRootWindow(m_display), 0, 0, 0, 0, pointerX, pointerY);
        XFlush(m_display);

        if (!m_backend.start())
            return false;
        m_backend.fillAccount();
        const QByteArray stream =
            "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"B. def\"},\"finish_reason\":null}]}\n\n"
            "data: [DONE]\n\n";
        TestBackend::Reply answer(200, stream, {{"Content-Type", "text/event-stream"}});
        answer.repeat = true;
        m_backend.script(QStringLiteral("/functions/v1/openai-proxy"), answer);
        const double now = Clock::instance().nowSeconds();
        SessionStore(SecretStore::instance(), QString::fromLatin1(keyringServiceIdentifier),
                     QString::fromLatin1(sessionStorageKey))
            .save(BackendSession::decode(
                QJsonDocument::fromJson(TestBackend::sessionJson("access-bench", "refresh-bench", now + 3600)).object(),
                now));
        // Past the permission screen: the main window opens on the settings.
        QSettings(QStringLiteral("Quorvel"), QStringLiteral("Quorvel"))
            .setValue(QStringLiteral("Quorvel.permissionOnboardingCompleted"), true);
        return true;
    }

    ~Bench()
    {
        for (QProcess *process : {&m_page, &m_tray}) {
            process->terminate();
            process->waitForFinished(5000);
        }
        if (m_display)
            XCloseDisplay(m_display);
    }

    std::optional<Run> measure(const Column &column)
    {
        Run run;
        QProcess quorvel;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVEL_PROJECT_URL"), m_backend.baseUrl().toString());
        environment.insert(QStringLiteral("QUORVEL_TRACE_FRAMES"), QStringLiteral("1"));
        environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
        if (column.softwareForced)
            environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        quorvel.setProcessEnvironment(environment);
        quorvel.setReadChannel(QProcess::StandardError);
        QElapsedTimer launch;
        launch.start();
        quorvel.start(column.program, {});
        if (!quorvel.waitForStarted())
            return std::nullopt;
        bool installed = false;
        waitFor(
            [&] {
                while (quorvel.canReadLine())
                    installed = installed || quorvel.readLine().contains("Global keyboard shortcuts installed.");
                return installed;
            },
            20000);
        if (!installed) {
            std::fprintf(stderr, "shell_bench: %s did not install its shortcuts\n", qPrintable(column.program));
            return std::nullopt;
        }
        run.startup = launch.nsecsElapsed() / 1e6;
        const qint64 pid = quorvel.processId();
        run.idleClosed = idleCost(pid);

        for (int answer = 0; answer < answers; ++answer) {
            answerOnce(quorvel, run);
            if (answer + 1 == earlyAnswers)
                run.residentAfterEarly = residentMegabytes(pid);
        }
        run.residentAfterAll = residentMegabytes(pid);
        run.idleAfterAnswers = idleCost(pid);

        // Started again, the program brings its running instance's main window forward.
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(column.program, {});
        second.waitForFinished(20000);
        run.idleOpen = idleCost(pid);

        quorvel.terminate();
        quorvel.waitForFinished(5000);
        return run;
    }

private:
    void answerOnce(QProcess &quorvel, Run &run)
    {
        Keyboard keys(m_display);
        keys.press(XK_Control_L);
        keys.press(XK_Alt_L);
        QElapsedTimer since;
        since.start();
        keys.press(XK_Super_L);
        const double shown = waitForAnswerWindow(m_display, true, since, 3000);
        keys.release(XK_Super_L);
        keys.release(XK_Alt_L);
        keys.release(XK_Control_L);
        if (shown >= 0)
            run.mapped << shown;
        QThread::msleep(300);

        const QString proxy = QStringLiteral("/functions/v1/openai-proxy");
        const qsizetype before = m_backend.requestsTo(proxy).size();
        quorvel.readAll(); // what the program said before Return
        double thinkingDrawn = -1;
        const auto watchFrames = [&] {
            while (thinkingDrawn < 0 && quorvel.canReadLine()) {
                const QByteArray line = quorvel.readLine();
                if (line.startsWith("quorvel-frame: mode loading drawn"))
                    thinkingDrawn = since.nsecsElapsed() / 1e6;
                if (line.startsWith("Quorvel [error]") && !run.errors.contains(QString::fromUtf8(line).trimmed()))
                    run.errors << QString::fromUtf8(line).trimmed();
            }
        };
        since.restart();
        keys.press(XK_Return);
        keys.release(XK_Return);
        waitFor(
            [&] {
                watchFrames();
                return m_backend.requestsTo(proxy).size() > before;
            },
            3000);
        if (m_backend.requestsTo(proxy).size() > before) {
            run.request << since.nsecsElapsed() / 1e6;
            const QJsonObject target =
                QJsonDocument::fromJson(m_backend.requestsTo(proxy).last().body).object().value("target").toObject();
            run.anchored += target.value("anchor").toString() == pageAnchor;
        }
        waitFor(
            [&] {
                watchFrames();
                return thinkingDrawn >= 0;
            },
            2000);
        if (thinkingDrawn >= 0)
            run.thinking << thinkingDrawn;
        waitFor([] { return false; }, 400); // the answer is typed

        // The hide shortcut, ⌥⌘-: Alt+Ctrl+minus. Builds from before the modifier keys followed Qt's
        // convention took ⌘ for Super; they are sent that too, untimed, when the first did nothing.
        const auto hide = [&](KeySym command, int timeoutMs) {
            keys.press(XK_Alt_L);
            keys.press(command);
            since.restart();
            keys.press(XK_minus);
            const double hidden = waitForAnswerWindow(m_display, false, since, timeoutMs);
            keys.release(XK_minus);
            keys.release(command);
            keys.release(XK_Alt_L);
            return hidden;
        };
        const double hidden = hide(XK_Control_L, 1500);
        if (hidden >= 0)
            run.unmapped << hidden;
        else
            hide(XK_Super_L, 3000);
        QThread::msleep(200);
    }

    Display *m_display = nullptr;
    QProcess m_tray, m_page;
    TestBackend m_backend;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && QByteArray(argv[1]) == "--show")
        return showPicture(argc, argv);
    QCoreApplication app(argc, argv);
    QStringList programs{QStringLiteral(QUORVEL_PROGRAM)};
    int rounds = 1;
    const QStringList arguments = app.arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--rounds") && i + 1 < arguments.size())
            rounds = std::max(1, arguments[++i].toInt());
        else
            programs << arguments[i];
    }
    QList<Column> columns;
    for (const QString &program : programs) {
        const QString name = programs.size() > 1 ? QStringLiteral(" #%1").arg(columns.size() / 2 + 1) : QString();
        columns << Column{QStringLiteral("as shipped") + name, program, false}
                << Column{QStringLiteral("software") + name, program, true};
    }

    Bench bench;
    if (!bench.start())
        return 1;
    QList<QList<Run>> runs(columns.size());
    for (int round = 0; round < rounds; ++round) {
        for (int c = 0; c < columns.size(); ++c) {
            const std::optional<Run> run = bench.measure(columns[c]);
            if (!run)
                return 1;
            runs[c] << *run;
        }
    }

    for (int c = 0; c < columns.size(); ++c)
        std::printf("%-16s %s\n", qPrintable(columns[c].title + ':'), qPrintable(columns[c].program));
    std::printf("medians over %d round(s); timings also over the %d answers of each\n", rounds, answers);
    std::printf("%-44s", "");
    for (const Column &column : columns)
        std::printf(" %16s", qPrintable(column.title));
    std::printf("\n");
    const auto row = [&](const char *label, const std::function<double(const Run &)> &value, const char *format) {
        std::printf("%-44s", label);
        for (const QList<Run> &column : runs) {
            QList<double> values;
            for (const Run &run : column)
                values << value(run);
            std::printf(format, median(values));
        }
        std::printf("\n");
    };
    const auto timings = [&](const char *label, QList<double> Run::*samples) {
        std::printf("%-44s", label);
        for (const QList<Run> &column : runs) {
            QList<double> values;
            double slowest = -1;
            for (const Run &run : column) {
                values << run.*samples;
                for (double value : run.*samples)
                    slowest = std::max(slowest, value);
            }
            std::printf(" %7.1f (%6.1f)", median(values), slowest);
        }
        std::printf("\n");
    };
    const auto busiest = [&](const char *label, Idle Run::*idle) {
        std::printf("%-44s", label);
        for (const QList<Run> &column : runs)
            std::printf(" %16s", qPrintable((column.last().*idle).busiest));
        std::printf("\n");
    };
    row("start-up to shortcuts installed, ms", [](const Run &r) { return r.startup; }, " %16.0f");
    row("idle, main window closed: CPU %", [](const Run &r) { return r.idleClosed.cpuPercent; }, " %16.2f");
    busiest("  busiest thread (last round)", &Run::idleClosed);
    row("  resident MB after start", [](const Run &r) { return r.idleClosed.resident; }, " %16.1f");
    std::printf("median (slowest), ms:\n");
    timings("reveal shortcut → answer window mapped", &Run::mapped);
    timings("Return → \"Thinking\" drawn", &Run::thinking);
    timings("Return → answer request at the backend", &Run::request);
    row(qPrintable(QStringLiteral("  requests with the page's anchor, of %1").arg(answers)),
        [](const Run &r) { return double(r.anchored); }, " %16.0f");
    timings("hide shortcut → unmapped (0.18 s fade)", &Run::unmapped);
    row(qPrintable(QStringLiteral("resident MB after %1 answers").arg(earlyAnswers)),
        [](const Run &r) { return r.residentAfterEarly; }, " %16.1f");
    row(qPrintable(QStringLiteral("resident MB after %1 answers").arg(answers)),
        [](const Run &r) { return r.residentAfterAll; }, " %16.1f");
    row("idle after the answers: CPU %", [](const Run &r) { return r.idleAfterAnswers.cpuPercent; }, " %16.2f");
    busiest("  busiest thread (last round)", &Run::idleAfterAnswers);
    row("  resident MB", [](const Run &r) { return r.idleAfterAnswers.resident; }, " %16.1f");
    row("idle, main window open: CPU %", [](const Run &r) { return r.idleOpen.cpuPercent; }, " %16.2f");
    busiest("  busiest thread (last round)", &Run::idleOpen);
    row("  resident MB", [](const Run &r) { return r.idleOpen.resident; }, " %16.1f");
    for (int c = 0; c < columns.size(); ++c) {
        for (const Run &run : runs[c]) {
            for (const QString &error : run.errors)
                std::printf("%s: %s\n", qPrintable(columns[c].title), qPrintable(error));
        }
    }
    return 0;
}
