// The program as the user meets it, on a private Xvfb: how long from the reveal shortcut's last
// key to the answer window on screen (mapped), from Return to the answer window's first frame
// showing "Thinking" (the program reports its frames when QUORVEL_TRACE_FRAMES is set), from
// Return to the answer request arriving at the backend, and what the program costs while it
// waits (CPU time, resident memory).
//
// Needs a session bus with an unlocked keyring (the answer needs a signed-in user); run it as
//   bench/run-shell-bench.sh build
// and on one core, as the slowest machines we support (the program, its capture tool, the X server
// and this benchmark then share it):
//   taskset -c 0 bench/run-shell-bench.sh build
// Figures are medians (and the slowest) of several runs, in milliseconds.
//
// The keys are sent and the window's mapping is seen with Xlib directly, so that no helper
// process sits between the key and the clock.
#include "account/AppServices.h"
#include "account/BackendSession.h"
#include "account/SessionStore.h"
#include "common/TestBackend.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

struct Stats
{
    QList<double> values;
    QString text() const
    {
        if (values.isEmpty())
            return QStringLiteral("no samples");
        QList<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return QStringLiteral("median %1 ms, slowest %2 ms (%3 runs)")
            .arg(sorted[sorted.size() / 2], 0, 'f', 1)
            .arg(sorted.last(), 0, 'f', 1)
            .arg(sorted.size());
    }
};

void waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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

// CPU seconds (user + system) the process has used so far.
double cpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

double residentMegabytes(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Lets the program settle, then watches it for ten seconds.
void printIdleCost(qint64 pid, const char *label)
{
    QThread::msleep(2000);
    QCoreApplication::processEvents();
    const double start = cpuSeconds(pid);
    QThread::msleep(10000);
    const double used = cpuSeconds(pid) - start;
    std::printf("%s: %.3f s CPU in 10 s (%.2f %%), resident %.1f MB\n", label, used, used * 10.0,
                residentMegabytes(pid));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString program = QStringLiteral(QUORVEL_PROGRAM);
    const int runs = 15;

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "shell_bench: no X display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    Keyboard keys(display);

    TestBackend backend;
    if (!backend.start())
        return 1;
    backend.fillAccount();
    const QByteArray stream = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"B. def\"},\"finish_reason\":null}]}\n\n"
                              "data: [DONE]\n\n";
    TestBackend::Reply answer(200, stream, {{"Content-Type", "text/event-stream"}});
    answer.repeat = true;
    backend.script(QStringLiteral("/functions/v1/openai-proxy"), answer);
    const double now = Clock::instance().nowSeconds();
    SessionStore(SecretStore::instance(), QString::fromLatin1(keyringServiceIdentifier),
                 QString::fromLatin1(sessionStorageKey))
        .save(BackendSession::decode(
            QJsonDocument::fromJson(TestBackend::sessionJson("access-bench", "refresh-bench", now + 3600)).object(), now));

    QProcess quorvel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_PROJECT_URL"), backend.baseUrl().toString());
    environment.insert(QStringLiteral("QUORVEL_TRACE_FRAMES"), QStringLiteral("1"));
    quorvel.setProcessEnvironment(environment);
    quorvel.setReadChannel(QProcess::StandardError);
    QElapsedTimer launch;
    launch.start();
    quorvel.start(program, {});
    if (!quorvel.waitForStarted())
        return 1;
    bool installed = false;
    waitFor([&] {
        while (quorvel.canReadLine())
            installed = installed || quorvel.readLine().contains("Global keyboard shortcuts installed.");
        return installed;
    }, 20000);
    if (!installed) {
        std::fprintf(stderr, "shell_bench: the program did not install its shortcuts\n");
        return 1;
    }
    std::printf("start-up to shortcuts installed: %.0f ms\n", launch.nsecsElapsed() / 1e6);

    printIdleCost(quorvel.processId(), "idle after start-up");

    Stats mapped, unmapped, request, thinking;
    for (int run = 0; run < runs; ++run) {
        keys.press(XK_Control_L);
        keys.press(XK_Alt_L);
        QElapsedTimer since;
        since.start();
        keys.press(XK_Super_L);
        const double shown = waitForAnswerWindow(display, true, since, 3000);
        keys.release(XK_Super_L);
        keys.release(XK_Alt_L);
        keys.release(XK_Control_L);
        if (shown >= 0)
            mapped.values << shown;
        QThread::msleep(300);

        const qsizetype before = backend.requestsTo(QStringLiteral("/functions/v1/openai-proxy")).size();
        quorvel.readAll(); // what the program said before Return
        double thinkingDrawn = -1;
        const auto watchFrames = [&] {
            while (thinkingDrawn < 0 && quorvel.canReadLine()) {
                if (quorvel.readLine().startsWith("quorvel-frame: mode loading drawn"))
                    thinkingDrawn = since.nsecsElapsed() / 1e6;
            }
        };
        since.restart();
        keys.press(XK_Return);
        keys.release(XK_Return);
        waitFor([&] {
            watchFrames();
            return backend.requestsTo(QStringLiteral("/functions/v1/openai-proxy")).size() > before;
        }, 10000);
        if (backend.requestsTo(QStringLiteral("/functions/v1/openai-proxy")).size() > before)
            request.values << since.nsecsElapsed() / 1e6;
        waitFor([&] {
            watchFrames();
            return thinkingDrawn >= 0;
        }, 2000);
        if (thinkingDrawn >= 0)
            thinking.values << thinkingDrawn;
        waitFor([] { return false; }, 400); // the answer is typed

        keys.press(XK_Alt_L);
        keys.press(XK_Control_L);
        since.restart();
        keys.press(XK_minus);
        const double hidden = waitForAnswerWindow(display, false, since, 3000);
        keys.release(XK_minus);
        keys.release(XK_Control_L);
        keys.release(XK_Alt_L);
        if (hidden >= 0)
            unmapped.values << hidden;
        QThread::msleep(200);
    }
    std::printf("reveal shortcut → answer window mapped: %s\n", qPrintable(mapped.text()));
    std::printf("Return → \"Thinking\" drawn in the answer window: %s\n", qPrintable(thinking.text()));
    std::printf("Return → answer request at the backend: %s\n", qPrintable(request.text()));
    std::printf("hide shortcut → answer window unmapped (0.18 s fade): %s\n", qPrintable(unmapped.text()));

    printIdleCost(quorvel.processId(), qPrintable(QStringLiteral("idle after %1 answers").arg(runs)));

    quorvel.terminate();
    quorvel.waitForFinished(5000);
    XCloseDisplay(display);
    return 0;
}
