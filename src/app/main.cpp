#include "app/QuorvelApp.h"
#include "app/RendererChoice.h"
#include "app/SettingsFile.h"
#include "app/SingleInstance.h"
#include "app/StartArguments.h"
#include "account/AppServices.h"
#include "account/BackendAuthClient.h"
#include "account/BackendClient.h"
#include "engine/LogStore.h"
#include "engine/MenuBarIconState.h"
#include "platform/PrivateFolder.h"
#include "platform/TerminationRequests.h"
#include "platform/X11Session.h"

#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <QScopeGuard>
#include <QUrl>

#include <cstdio>
#include <optional>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

namespace {

// Says why a command line that asks for nothing runnable is refused; its exit status, or none.
std::optional<int> refusal(const StartArguments &arguments)
{
    if (arguments.request == StartArguments::Request::unknownOption) {
        std::fprintf(stderr, "Quorvel: unknown option %s\n\n%s", qPrintable(arguments.option),
                     qPrintable(StartArguments::usage()));
        return 2;
    }
    if (arguments.request == StartArguments::Request::malformedAddress) {
        // Not echoed: the browser's callback carries the sign-in's authorisation code.
        std::fprintf(stderr, "Quorvel: the address it was started with is malformed (not shown: it may "
                             "carry a sign-in code).\n");
        return 2;
    }
    return std::nullopt;
}

// The program, up to its last clean-up; `endingSignal` is set when a signal ended it.
int runProgram(int argc, char *argv[], int &endingSignal)
{
    // Usage and version need no display; Qt's own options are still on the line here, but these
    // two win over anything else on it.
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const StartArguments early = StartArguments::read(raw);
    if (early.request == StartArguments::Request::help) {
        std::fputs(qPrintable(StartArguments::usage()), stdout);
        return 0;
    }
    if (early.request == StartArguments::Request::version) {
        std::fputs(qPrintable(StartArguments::version()), stdout);
        return 0;
    }

    // Qt would abort without a display; say what is missing instead, unless the line itself is
    // wrong. Another platform asked for by name (offscreen…) is the asker's business.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform.startsWith("xcb")) {
        if (const auto problem = x11SessionProblem()) {
            if (const auto status = refusal(StartArguments::read(StartArguments::withoutToolkitOptions(raw))))
                return *status;
            std::fprintf(stderr, "%s\n", qPrintable(*problem));
            return 1;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));
    // A tray program: closing the main window does not end it; "Quit" does.
    QApplication::setQuitOnLastWindowClosed(false);
    // From here on, the desktop's request to end (at log-out), Ctrl+C and a closed terminal end the
    // program as "Quit" does, with its clean-up; one that arrives before the program is up is
    // taken once it is.
    UnixTerminationRequests termination;
    termination.listen();
    // Start-up waits in nested event loops (the keyring's, up to a second and a half), which read
    // the signals too.
    QuorvelApp *running = nullptr;
    QObject::connect(&termination, &TerminationRequests::requested, &app, [&running, &endingSignal](int number) {
        if (endingSignal)
            return;
        endingSignal = number;
        LogStore::shared().log(LogLevel::info,
                               TerminationRequests::signalName(number) + QStringLiteral(" received — quitting."));
        if (running)
            running->quit();
    });

    // A build or an environment with an unusable backend address stops here, with the reason.
    if (const auto error = configurationError()) {
        std::fprintf(stderr, "Quorvel: %s\n", qPrintable(*error));
        return 1;
    }

    // Qt has taken its own options (-platform…) out of the arguments by now.
    const StartArguments arguments = StartArguments::read(QApplication::arguments());
    if (const auto status = refusal(arguments))
        return *status;
    const std::optional<QUrl> url = arguments.url;

    SingleInstance instance;
    if (!instance.claim(url))
        return 0;
    SettingsFile::checkAtStart();
    // Only the one running instance may clear them: another one's capture could be under way.
    if (const int removed = removeLeftoverCaptures(privateRuntimeFolder()))
        LogStore::shared().log(LogLevel::info, QStringLiteral("Removed %1 capture file(s) left by an earlier run.").arg(removed));

    backendClient().auth().readStoredSessionAtStart();

    // Before the first window: the answer window is built at start, the main window may be too.
    applyRendererChoice();
    QuorvelApp quorvel;
    QObject::connect(&instance, &SingleInstance::activationRequested, &quorvel, &QuorvelApp::openMainWindow);
    QObject::connect(&instance, &SingleInstance::urlReceived, &quorvel, &QuorvelApp::openURL);
    if (url)
        QMetaObject::invokeMethod(&quorvel, [&quorvel, url] { quorvel.openURL(*url); }, Qt::QueuedConnection);
    running = &quorvel;
    const auto notRunning = qScopeGuard([&running] { running = nullptr; });
    if (endingSignal)
        QMetaObject::invokeMethod(&quorvel, [&quorvel] { quorvel.quit(); }, Qt::QueuedConnection);
    const int status = app.exec();
    // However the run ended: an answer under way ends with it (its capture tool is stopped), and no
    // screenshot outlives the program. The socket still keeps any other start from capturing here.
    MenuBarIconState::shared().dismiss();
    removeLeftoverCaptures(privateRuntimeFolder());
    // The client lives on to the process's end: give a session written just before quitting the
    // moment it needs to reach the keyring.
    backendClient().auth().sessionStore().waitForWrites(SessionStore::writeGrace);
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    int endingSignal = 0;
    const int status = runProgram(argc, argv, endingSignal);
    // Cleaned up: now ended by the signal, as whoever sent it, or started the program, expects.
    if (endingSignal)
        endProcessBy(endingSignal);
    return status;
}
