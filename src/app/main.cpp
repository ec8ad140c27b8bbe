#include "app/QuorvelApp.h"
#include "app/SingleInstance.h"
#include "account/AppServices.h"

#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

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

    SingleInstance instance;
    if (!instance.claim())
        return 0;

    QuorvelApp quorvel;
    QObject::connect(&instance, &SingleInstance::activationRequested, &quorvel, &QuorvelApp::openMainWindow);
    return app.exec();
}
