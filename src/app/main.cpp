#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    QTextStream(stderr) << "Quorvel " << QCoreApplication::applicationVersion()
                        << ": this build holds the core library only; the tray and the answer window "
                           "are not part of it yet.\n";
    return 0;
}
