// What a long reply costs the program as the user runs it, on a private Xvfb with a stand-in
// backend: an answer of 200 MB on one line that never ends, and a failing answer (HTTP 500) with a
// body of 200 MB, after a short answer that brings up everything an answer needs (the capture,
// the text recognition) so that it does not count against them. For each: the program's resident memory
// before Return, its peak while the reply arrives, and its resident memory a few seconds after the answer has
// failed; how long the reply took to end; and the longest time its main thread took to answer a
// window-manager ping of the answer window (sent every 20 ms while the reply arrives), which is how long the
// program could not react to anything.
//
// Needs a session bus with an unlocked keyring (the answer needs a signed-in user); run it as
//   bench/run-shell-bench.sh build long_reply_bench
#include "account/AppServices.h"
#include "account/BackendSession.h"
#include "account/SessionStore.h"
#include "common/TestBackend.h"
#include "ProcessStats.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qsizetype replyBytes = 200 * 1024 * 1024;

void waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void key(Display *display, KeySym sym, bool down)
{
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down ? True : False, CurrentTime);
    XFlush(display);
}

// The default reveal shortcut, ⌃⌥⌘ (Ctrl, Alt and Super held together).
void pressRevealShortcut(Display *display)
{
    for (const KeySym sym : {XK_Control_L, XK_Alt_L, XK_Super_L})
        key(display, sym, true);
    for (const KeySym sym : {XK_Super_L, XK_Alt_L, XK_Control_L})
        key(display, sym, false);
}

// The peak (VmHWM) starts again from the current resident size.
void resetPeak(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

// Waits for the map of the 460 × 460 override-redirect answer window; its id, or 0.
Window waitForAnswerWindow(Display *display, int timeoutMs)
{
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < timeoutMs) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify)
                continue;
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, event.xmap.window, &attributes) &&
                attributes.override_redirect && attributes.width == 460 && attributes.height == 460)
                return event.xmap.window;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return 0;
}

// Sends a window-manager ping to `window` and waits for the program to return it to the root
// window; the milliseconds it took, or -1 when it did not come back within `timeoutMs`. The
// backend keeps being served meanwhile.
double ping(Display *display, Window window, long serial, int timeoutMs)
{
    static const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    static const Atom pingAtom = XInternAtom(display, "_NET_WM_PING", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(pingAtom);
    event.xclient.data.l[1] = serial;
    event.xclient.data.l[2] = long(window);
    QElapsedTimer since;
    since.start();
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    while (since.elapsed() < timeoutMs) {
        while (XPending(display)) {
            XEvent reply;
            XNextEvent(display, &reply);
            if (reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                reply.xclient.data.l[0] == long(pingAtom) && reply.xclient.data.l[1] == serial)
                return since.nsecsElapsed() / 1e6;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return -1;
}

struct Case
{
    const char *name;
    TestBackend::Reply reply;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "long_reply_bench: no X display\n");
        return 1;
    }
    // Map notifications of the answer window, and the pings the program returns to the root window.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask | StructureNotifyMask);

    TestBackend backend;
    if (!backend.start())
        return 1;
    backend.fillAccount();
    const double now = Clock::instance().nowSeconds();
    SessionStore(SecretStore::instance(), QString::fromLatin1(keyringServiceIdentifier),
                 QString::fromLatin1(sessionStorageKey))
        .save(BackendSession::decode(
            QJsonDocument::fromJson(TestBackend::sessionJson("access-bench", "refresh-bench", now + 3600))
                .object(),
            now));

    QProcess quorvel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_PROJECT_URL"), backend.baseUrl().toString());
    quorvel.setProcessEnvironment(environment);
    quorvel.setReadChannel(QProcess::StandardError);
    quorvel.start(QStringLiteral(QUORVEL_PROGRAM), {});
    if (!quorvel.waitForStarted())
        return 1;
    QByteArray said;
    waitFor(
        [&] {
            said += quorvel.readAll();
            return said.contains("Global keyboard shortcuts installed.");
        },
        20000);
    if (!said.contains("Global keyboard shortcuts installed.")) {
        std::fprintf(stderr, "long_reply_bench: the program did not install its shortcuts\n");
        return 1;
    }
    QThread::msleep(2000);
    const qint64 pid = quorvel.processId();

    const QByteArray line = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"";
    QByteArray endless = line;
    endless.resize(replyBytes, 'x');
    const QList<Case> cases{
        {"a short answer, the first", TestBackend::Reply(200, line + "B. print\"}}]}\n\ndata: [DONE]\n\n",
                                                         {{"Content-Type", "text/event-stream"}})},
        {"200 MB answer on one line",
         TestBackend::Reply(200, endless, {{"Content-Type", "text/event-stream"}})},
        {"200 MB error body (HTTP 500)",
         TestBackend::Reply(500, QByteArray(replyBytes, 'e'), {{"Content-Type", "text/plain"}})},
    };
    long serial = 1;
    for (const Case &answer : cases) {
        backend.script(QStringLiteral("/functions/v1/openai-proxy"), answer.reply);

        pressRevealShortcut(display);
        const Window window = waitForAnswerWindow(display, 5000);
        if (!window) {
            std::fprintf(stderr, "long_reply_bench: the answer window did not appear\n");
            return 1;
        }
        waitFor([] { return false; }, 500);

        const double before = statusMegabytes(pid, "VmRSS");
        resetPeak(pid);
        said = quorvel.readAll();
        QElapsedTimer since;
        since.start();
        key(display, XK_Return, true);
        key(display, XK_Return, false);
        double longestPing = 0;
        int pings = 0;
        const QList<QByteArray> outcomes{"[error] Failed:", "[warning] No answer text returned.",
                                         "[success] Answer received"};
        const auto ended = [&] {
            return std::any_of(outcomes.begin(), outcomes.end(),
                               [&](const QByteArray &o) { return said.contains(o); });
        };
        while (!ended() && since.elapsed() < 300000) {
            const double took = ping(display, window, serial++, 60000);
            longestPing = qMax(longestPing, took < 0 ? 60000.0 : took);
            ++pings;
            said += quorvel.readAll();
            waitFor([] { return false; }, 20);
        }
        const double elapsed = since.nsecsElapsed() / 1e6;
        const double peak = statusMegabytes(pid, "VmHWM");
        waitFor([] { return false; }, 3000);
        const double after = statusMegabytes(pid, "VmRSS");
        qsizetype at = -1;
        for (const QByteArray &o : outcomes)
            at = at < 0 ? said.indexOf(o) : at;
        const QByteArray outcome =
            at < 0 ? QByteArray("no outcome logged") : said.mid(at, said.indexOf('\n', at) - at);
        std::printf("%s:\n  %s\n  resident before %.1f MB, peak %.1f MB (+%.1f), after %.1f MB (+%.1f)\n"
                    "  Return → outcome %.0f ms; longest main-thread ping %.0f ms (%d pings)\n",
                    answer.name, outcome.left(150).constData(), before, peak, peak - before, after,
                    after - before, elapsed, longestPing, pings);
        std::fflush(stdout);

        // The reveal shortcut closes the open window.
        pressRevealShortcut(display);
        waitFor([] { return false; }, 1000);
    }

    quorvel.terminate();
    quorvel.waitForFinished(5000);
    XCloseDisplay(display);
    return 0;
}
