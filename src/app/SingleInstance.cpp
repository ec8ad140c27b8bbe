#include "app/SingleInstance.h"

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QLocalSocket>

namespace {
constexpr char activateMessage[] = "activate\n";
constexpr int connectTimeoutMs = 1000;
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath))
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the one known request does anything; whatever else arrives is dropped.
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 64)
                        socket->disconnectFromServer();
                    return;
                }
                if (socket->readLine(64) == activateMessage)
                    emit activationRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance()
{
    m_server.close();
}

QString SingleInstance::defaultSocketPath()
{
    // A private folder, so that no other user can stand in for the running instance.
    const QString folder = privateRuntimeFolder();
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QStringLiteral("quorvel.socket"));
}

bool SingleInstance::askRunningInstance()
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(activateMessage);
    socket.waitForBytesWritten(connectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::claim()
{
    if (askRunningInstance())
        return false;
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server.listen(m_socketPath))
        return true;
    // A socket left behind by an instance that ended without closing it answers nobody.
    if (m_server.serverError() == QAbstractSocket::AddressInUseError) {
        if (askRunningInstance())
            return false;
        QLocalServer::removeServer(m_socketPath);
        if (m_server.listen(m_socketPath))
            return true;
    }
    qWarning("Quorvel: cannot listen on %s: %s", qPrintable(m_socketPath), qPrintable(m_server.errorString()));
    // Without the socket we cannot tell other starts apart; run all the same.
    return true;
}
