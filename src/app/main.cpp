#include "app/QuorvelApp.h"
#include "app/SingleInstance.h"
#include "account/AppServices.h"

#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <QUrl>

#include <cstdio>
#include <optional>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));
    // A tray program: closing the main window does not end it; "Quit" does.
    QApplication::setQuitOnLastWindowClosed(false);

    // A build or an environment with an unusable backend address stops here, with the reason.
    if (const auto error = configurationError()) {
        std::fprintf(stderr, "Quorvel: %s\n", qPrintable(*error));
        return 1;
    }

    // `quorvel <url>`: the desktop hands over an address of the sign-in's callback scheme.
    std::optional<QUrl> url;
    if (const QStringList arguments = QApplication::arguments(); arguments.size() > 1) {
        url = QUrl(arguments.at(1), QUrl::StrictMode);
        if (!url->isValid() || url->scheme().isEmpty()) {
            std::fprintf(stderr, "Quorvel: “%s” is not an address.\n", qPrintable(arguments.at(1)));
            return 2;
        }
    }

    SingleInstance instance;
    if (!instance.claim(url))
        return 0;

    QuorvelApp quorvel;
    QObject::connect(&instance, &SingleInstance::activationRequested, &quorvel, &QuorvelApp::openMainWindow);
    QObject::connect(&instance, &SingleInstance::urlReceived, &quorvel, &QuorvelApp::openURL);
    if (url)
        QMetaObject::invokeMethod(&quorvel, [&quorvel, url] { quorvel.openURL(*url); }, Qt::QueuedConnection);
    return app.exec();
}
